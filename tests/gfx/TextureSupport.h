// What the texture tests share: pictures as RGBA bytes, encoded images of
// every kind the texture layer reads, and a frame check.
#pragma once

#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "builder/TextureChunks.h"

#include <cstdint>
#include <vector>

namespace texture_test {

// A w x h picture whose pixel (x, y) is (40 + 10x, 60 + 10y, 200 - 5x, 255).
inline std::vector<uint8_t> Pattern(int32_t w, int32_t h)
{
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int v : {40 + 10 * x, 60 + 10 * y, 200 - 5 * x, 255}) rgba.push_back(static_cast<uint8_t>(v));
    return rgba;
}

inline std::vector<uint8_t> Png(int32_t w, int32_t h, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    PNG_EncodeRGBA(rgba.data(), w, h, &out, nullptr);
    return out;
}

inline void PutU32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    if (out->size() < at + 4) out->resize(at + 4);
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DDS header (with the DX10 block when dxgi is not 0) and `payload` bytes.
inline std::vector<uint8_t> Dds(uint32_t width, uint32_t height, const char* fourCC, uint32_t dxgi, size_t payload,
                                uint32_t mips = 1)
{
    std::vector<uint8_t> d(128, 0);
    d[0] = 'D', d[1] = 'D', d[2] = 'S', d[3] = ' ';
    PutU32(&d, 4, 124);
    PutU32(&d, 12, height);
    PutU32(&d, 16, width);
    PutU32(&d, 28, mips);
    PutU32(&d, 76, 32);
    PutU32(&d, 80, 4);
    for (int i = 0; i < 4; ++i) d[84 + i] = static_cast<uint8_t>(fourCC[i]);
    if (dxgi) PutU32(&d, 128, dxgi), d.resize(148);
    d.resize(d.size() + payload, 0x55);
    return d;
}

inline void Release(int32_t id) { GR_Texture_Free(id); }

}  // namespace texture_test
