// CPixelBuffer: blank and read-back frames, and their opaque bounds.
#include "draw/PixelBuffer.h"

#include <algorithm>
#include <cstring>

void CPixelBuffer::InitBlank(int32_t w, int32_t h)
{
    // Sides below 1 are raised to 1, so 0 x 5 becomes 1 x 5.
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
    // Copied row by row because stride may be larger than the row: with w 3 and stride 16, the
    // last 4 bytes of each row are skipped.
    for (int32_t y = 0; y < h; ++y)
        memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], source + static_cast<size_t>(y) * static_cast<size_t>(stride),
               static_cast<size_t>(w) * 4);
    valid = true;
}

bool CPixelBuffer::AlphaBounds(uint32_t above, int32_t box[4]) const
{
    // At does no bounds check, so the array must hold width * height pixels before the scan.
    if (!valid || width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    // The box starts inside out, so the first match sets all four sides: at width 4, a match at x
    // 2 turns 3 and 0 into 2 and 2.
    int32_t l = width - 1, t = height - 1, r = 0, b = 0;
    bool any = false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if ((At(x, y) & 0xFF000000u) > above) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
                any = true;
            }
    box[0] = l, box[1] = t, box[2] = r, box[3] = b;
    return any;
}

void CPixelBuffer::GetOpaqueBounds(float* left, float* top, float* right, float* bottom) const
{
    int32_t box[4];
    // After false, box may be unset or still inside out.
    if (!AlphaBounds(0, box)) box[0] = box[1] = box[2] = box[3] = 0;
    *left = static_cast<float>(box[0]), *top = static_cast<float>(box[1]);
    *right = static_cast<float>(box[2]), *bottom = static_cast<float>(box[3]);
}
