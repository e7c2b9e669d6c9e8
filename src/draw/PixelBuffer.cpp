// CPixelBuffer: blank and read-back frames.
#include "draw/PixelBuffer.h"

#include <cstring>

void CPixelBuffer::InitBlank(int32_t w, int32_t h)
{
    width = w < 1 ? 1 : w;
    height = h < 1 ? 1 : h;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
    byteSize = width * height * 4;
    valid = true;
}

void CPixelBuffer::InitFromPixels(const uint8_t* source, int32_t w, int32_t h, int32_t stride)
{
    *this = CPixelBuffer();
    if (!source || w <= 0 || h <= 0) return;
    width = w;
    height = h;
    byteSize = w * h * 4;
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], source + static_cast<size_t>(y) * static_cast<size_t>(stride),
               static_cast<size_t>(w) * 4);
    valid = true;
}
