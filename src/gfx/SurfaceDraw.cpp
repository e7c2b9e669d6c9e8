// What surfaces answer and how they are drawn and read: format names and
// checks, the texture id and format, the drawing forms through the texture
// table, a rectangle read back as RGBA bytes and one pixel as a script value.
#include "gfx/Surface.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "gfx/Builtins3D.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDegToRad = 0.017453292f;

// The exponent is 5 bits biased by 15 and the mantissa 10 bits. For 0x3C00 the exponent is 15 and
// the mantissa 0, so the last branch gives 1024 * 2^-10 = 1.
float HalfToFloat(uint16_t h)
{
    const int32_t exponent = (h >> 10) & 0x1F;
    const float mantissa = static_cast<float>(h & 0x3FF);
    float v;
    // Exponent 0 holds zero and the subnormals, which have no implied leading bit, so the 1024 is
    // not added.
    if (exponent == 0)
        v = std::ldexp(mantissa, -24);
    else if (exponent == 31)
        v = mantissa != 0 ? NAN : INFINITY;
    else
        v = std::ldexp(mantissa + 1024.0f, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// Copies the bytes instead of casting the pointer, since a pixel's address need not be aligned for
// T.
template <class T>
T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void SetNumber(RValue& result, double value)
{
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = value;
}

// rgba4 pixels keep red in bits 8-11, green 4-7, blue 0-3, alpha 12-15.
double Rgba4Word(uint16_t p)
{
    // Indexed by output byte, so red lands in the lowest byte and alpha in the highest.
    // Multiplying by 17 repeats a nibble, which stretches 0-15 over 0-255: 0xF800 has red 8 and
    // alpha 15 and becomes 0xFF000088.
    const int shifts[4] = {8, 4, 0, 12};
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= (17u * ((p >> shifts[i]) & 0xFu)) << (8 * i);
    return word;
}

}  // namespace


bool GR_Surface_IsFormatValid(int32_t format) { return format == 6 || (format >= 9 && format <= 15); }

int32_t GR_Surface_GetTexture(int32_t id)
{
    const Surface* s = GR_Surface_Get(id);
    return s ? s->texture : -1;
}

int32_t GR_Surface_GetDepthTexture(int32_t id)
{
    const Surface* s = GR_Surface_Get(id);
    return s ? s->depthTexture : -1;
}

int32_t GR_Surface_GetFormat(int32_t id)
{
    const NativeTexture* n = GR_Surface_GetNative(id);
    return n ? n->format : 0;
}

void GR_Surface_DrawExt(int32_t id, float x, float y, float xScale, float yScale, float angle, uint32_t colour,
                        float alpha)
{
    const Surface* s = GR_Surface_Get(id);
    // A missing surface draws nothing and raises no error, unlike GR_Surface_DrawPart. The texture
    // table takes the angle in radians.
    if (s) GR_Texture_DrawExt(s->texture, 0, 0, x, y, xScale, yScale, angle * kDegToRad, colour, alpha);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, uint32_t colour, float alpha)
{
    const Surface* s = GR_Surface_Get(id);
    if (!s) {
        Error_Raise("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawPart(s->texture, left, top, width, height, x, y, xScale, yScale, 0, colour, alpha);
}

void GR_Surface_DrawTiled(int32_t id, float x, float y, float xScale, float yScale, float left, float top, float width,
                          float height, uint32_t colour, float alpha)
{
    const Surface* s = GR_Surface_Get(id);
    if (s)
        GR_Texture_DrawTiled(s->texture, 0, 0, x, y, xScale, yScale, true, true, left, top, width, height, colour,
                             alpha);
}

uint8_t* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!GR_HasDevice()) return nullptr;
    NativeTexture* n = GR_Surface_GetNative(id);
    if (!n || width <= 0 || height <= 0) return nullptr;
    if (n->format != TEXFORMAT_RGBA8) {
        g_DebugConsole.Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                              GR_Surface_FormatName(n->format), GR_Surface_FormatName(TEXFORMAT_RGBA8));
        return nullptr;
    }
    // The product is taken in 64 bits so that two large sides cannot wrap past the limit.
    if (static_cast<int64_t>(width) * height > int64_t{kTextureHardCap} * kTextureHardCap) return nullptr;
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + width > n->width || static_cast<int64_t>(y) + height > n->height)
        g_DebugConsole.Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                              width, height);
    // Only the part inside the surface is read; the rest stays zero.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The right and bottom edges are added in 64 bits because x + width may exceed 32. With x = -2
    // and width = 10 on a surface 100 wide, x0 is 0 and x1 is 8, so eight columns are read.
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, n->width));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, n->height));
    auto* out = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    // A rectangle wholly outside the surface still yields a block, so null is left for refused
    // requests and failed reads.
    if (x1 <= x0 || y1 <= y0) return out;
    // Batched draws have to reach the surface before its pixels are read.
    Graphics::Flush();
    uint8_t* read = Graphics::ReadTexturePixels(n, x0, y0, x1 - x0, y1 - y0);
    if (!read) {
        MemoryManager::Free(out);
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    // The two buffers have different row lengths: the block is width pixels wide, the read-back
    // only x1 - x0. With x = -2 each row is written from the block's third pixel on.
    for (int32_t row = y0; row < y1; ++row)
        memcpy(out + (static_cast<size_t>(row - y) * width + (x0 - x)) * 4, read + static_cast<size_t>(row - y0) * rowBytes,
               rowBytes);
    MemoryManager::Free(read);
    return out;
}

int32_t Surface_PixelToValue(RValue& result, const uint8_t* pixel, int32_t format)
{
    // Set first, so the caller finds the number 0 when the answer is 0 or -1.
    SetNumber(result, 0);
    if (!pixel) return 0;
    double four[4] = {0, 0, 0, 0};
    switch (format) {
    // The four bytes are taken as one number, not as an array; on a little-endian machine red is
    // the lowest byte, the same layout Rgba4Word builds.
    case 6: SetNumber(result, Load<uint32_t>(pixel)); return 1;
    case 11: SetNumber(result, Rgba4Word(Load<uint16_t>(pixel))); return 1;
    case 12: SetNumber(result, pixel[0]); return 1;
    case 13: SetNumber(result, Load<uint16_t>(pixel)); return 1;
    // One-channel float formats fill only the first of the four values and leave the others 0, so
    // every float format gives four reals.
    case 9: four[0] = HalfToFloat(Load<uint16_t>(pixel)); break;
    case 10: four[0] = Load<float>(pixel); break;
    case 14:
        for (int i = 0; i < 4; ++i) four[i] = HalfToFloat(Load<uint16_t>(pixel + 2 * i));
        break;
    case 15:
        for (int i = 0; i < 4; ++i) four[i] = Load<float>(pixel + 4 * i);
        break;
    default: return -1;
    }
    Result_Reals(result, four, 4);
    return 1;
}
