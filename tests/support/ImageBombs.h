// Small image files whose headers claim huge images, for the tests of the
// decoders' bounds.
#pragma once

#include <string>

namespace image_bombs {

using Bytes = std::string;

inline void Le16(Bytes* b, int v) { *b += static_cast<char>(v & 0xFF), *b += static_cast<char>(v >> 8 & 0xFF); }
inline void Be16(Bytes* b, int v) { *b += static_cast<char>(v >> 8 & 0xFF), *b += static_cast<char>(v & 0xFF); }

// A GIF whose logical screen is w x h around one 1 x 1 image.
inline Bytes Gif(int w, int h)
{
    Bytes b = "GIF89a";
    Le16(&b, w);
    Le16(&b, h);
    b += Bytes("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
    b += Bytes("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
    return b;
}

inline void Segment(Bytes* b, int marker, const Bytes& body)
{
    *b += '\xff';
    *b += static_cast<char>(marker);
    Be16(b, static_cast<int>(body.size()) + 2);
    *b += body;
}

// A grey baseline JPEG whose frame says w x h, with 8 bytes of scan data
// and then its end: the decoder reports the data cut short.
inline Bytes CutJpeg(int w, int h)
{
    Bytes b("\xff\xd8", 2);
    Segment(&b, 0xDB, Bytes(1, '\0') + Bytes(64, '\x01'));
    Bytes frame(1, '\x08');
    Be16(&frame, h);
    Be16(&frame, w);
    frame += Bytes("\x01\x01\x11\x00", 4);
    Segment(&b, 0xC0, frame);
    const Bytes counts = Bytes(1, '\x01') + Bytes(15, '\0');
    Segment(&b, 0xC4, Bytes(1, '\x00') + counts + Bytes(1, '\0') + Bytes(1, '\x10') + counts + Bytes(1, '\0'));
    Segment(&b, 0xDA, Bytes("\x01\x01\x00\x00\x3f\x00", 6));
    return b + Bytes(8, '\0') + Bytes("\xff\xd9", 2);
}

}  // namespace image_bombs
