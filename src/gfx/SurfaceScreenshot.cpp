/*
 * Reads a rectangle of an rgba8 surface into a newly allocated RGBA block of the requested size.
 * The rectangle is clipped to the texture, the clipped part is read back after a flush, and its
 * rows are copied to their place in the block.
 */
#include "gfx/SurfaceScreenshot.h"

#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/VertexBatch.h"

#include <algorithm>
#include <cstring>

uint8_t* GR_Surface_Screenshot_Part(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    NativeTexture* texture = GR_Surface_Exists(surface) ? GR_Surface_GetNative(surface) : nullptr;
    if (!texture || texture->format != TEXFORMAT_RGBA8 || width <= 0 || height <= 0) return nullptr;
    if (static_cast<int64_t>(width) * height > int64_t{kTextureHardCap} * kTextureHardCap) return nullptr;
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // With x = 95 and width = 10 on a texture 100 wide, x1 is 100 and five columns are read.
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, texture->width));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, texture->height));
    auto* out = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    // Nothing overlaps the surface, so the block is returned without a read-back.
    if (x1 <= x0 || y1 <= y0) return out;
    Graphics::Flush();
    uint8_t* read = Graphics::ReadTexturePixels(texture, x0, y0, x1 - x0, y1 - y0);
    if (!read) {
        MemoryManager::Free(out);
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(x1 - x0) * 4;
    for (int32_t row = y0; row < y1; ++row)
        memcpy(out + (static_cast<size_t>(row - y) * width + (x0 - x)) * 4, read + static_cast<size_t>(row - y0) * rowBytes,
               rowBytes);
    MemoryManager::Free(read);
    return out;
}
