// Compares a captured frame with a reference picture: exactly (integer
// positions, point sampling), within 1 per channel (blending), or within 2
// with at most 0.5 % of the pixels (the edges of turned or filtered quads)
// further off. Pictures are RGBA rows from the top.
#pragma once

#include "draw/PNGReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct RgbaPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // The pixel at (x, y) as its four bytes read little-endian (0xAABBGGRR).
    uint32_t At(int32_t x, int32_t y) const
    {
        uint32_t v;
        memcpy(&v, &rgba[(static_cast<size_t>(y) * width + x) * 4], 4);
        return v;
    }
};

enum class CaptureMatch { Exact, Blended, Filtered };

// Reads a PNG file whole; an empty picture when it cannot.
inline RgbaPicture LoadPngPicture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RgbaPicture picture;
    const uint8_t* pixels =
        Image_ReadPNG(bytes.data(), static_cast<int32_t>(bytes.size()), &picture.width, &picture.height, false);
    if (pixels) picture.rgba.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 4);
    Image_FreePNGReader();
    if (!pixels) picture.width = picture.height = 0;
    return picture;
}

// "" when the capture matches; else what differs first and how often.
inline std::string CompareCapture(const RgbaPicture& capture, const RgbaPicture& reference, CaptureMatch match)
{
    if (capture.width != reference.width || capture.height != reference.height || capture.rgba.empty()) {
        std::ostringstream s;
        s << "size " << capture.width << "x" << capture.height << " against " << reference.width << "x"
          << reference.height;
        return s.str();
    }
    const int tolerance = match == CaptureMatch::Exact ? 0 : match == CaptureMatch::Blended ? 1 : 2;
    const size_t pixels = static_cast<size_t>(capture.width) * capture.height;
    size_t off = 0, first = pixels;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(capture.rgba[i * 4 + c] - reference.rgba[i * 4 + c]) <= tolerance) continue;
            if (first == pixels) first = i;
            ++off;
            break;
        }
    }
    const size_t allowed = match == CaptureMatch::Filtered ? pixels / 200 : 0;
    if (off <= allowed) return "";
    std::ostringstream s;
    const uint8_t* a = &capture.rgba[first * 4];
    const uint8_t* b = &reference.rgba[first * 4];
    s << off << " pixels differ; first at (" << first % capture.width << ", " << first / capture.width << "): "
      << +a[0] << "," << +a[1] << "," << +a[2] << "," << +a[3] << " against " << +b[0] << "," << +b[1] << ","
      << +b[2] << "," << +b[3];
    return s.str();
}
