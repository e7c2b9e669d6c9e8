// A plain 32-bit pixel array with a validity flag: sprites keep their frame
// copies in it. Pixels are row by row, top row first, each 0xAABBGGRR as a
// little-endian word (alpha 0 is fully transparent). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CPixelBuffer {
public:
    CPixelBuffer() = default;
    virtual ~CPixelBuffer() = default;

    // Valid, each side at least 1, every pixel opaque black.
    void InitBlank(int32_t width, int32_t height);
    // Rows of 32-bit pixels `stride` bytes apart, alpha kept. Invalid for a
    // null block or a size that is not positive.
    void InitFromPixels(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride);

    // The smallest box (inclusive: left, top, right, bottom) around the
    // pixels whose alpha word (pixel & 0xFF000000) exceeds `above`; false
    // when none does or the buffer is invalid.
    bool AlphaBounds(uint32_t above, int32_t box[4]) const;
    // The smallest box (inclusive) around the pixels whose alpha is not 0;
    // all 0 for an invalid or empty buffer or one without such a pixel.
    void GetOpaqueBounds(float* left, float* top, float* right, float* bottom) const;

    uint32_t At(int32_t x, int32_t y) const
    {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }

    bool valid = false;
    int32_t width = 0, height = 0;
    int32_t byteSize = 0;
    std::vector<uint32_t> pixels;
};
