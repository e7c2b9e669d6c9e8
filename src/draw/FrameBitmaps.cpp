// Frame bitmaps read back from a bitmap sprite's textures, for the work
// that needs a frame's pixels on the CPU (hulls, masks, copies).
#include "draw/Sprite.h"

#include "core/Error.h"
#include "core/MemoryManager.h"
#include "gfx/Surface.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kReadableFormat = "surface_rgba8unorm";

// Where the crop lands in the untrimmed frame and how it scales from the
// stored rectangle (a page may hold a frame at another resolution).
struct FramePlacement {
    int32_t width, height;  // the bitmap
    int32_t x, y;           // the crop's corner in it
    float sx, sy;           // crop size / stored size
    float fx, fy;           // fractional start of the sampling
};

int32_t Pulled(int32_t at, int32_t crop, int32_t side) { return at + crop > side ? side - crop : at; }

FramePlacement Place(const TPE& e)
{
    FramePlacement p;
    p.sx = static_cast<float>(e.cropWidth) / static_cast<float>(e.w);
    p.sy = static_cast<float>(e.cropHeight) / static_cast<float>(e.h);
    p.width = std::max(static_cast<int32_t>(static_cast<float>(e.untrimmedWidth) * p.sx), static_cast<int32_t>(e.cropWidth));
    p.height = std::max(static_cast<int32_t>(static_cast<float>(e.untrimmedHeight) * p.sy), static_cast<int32_t>(e.cropHeight));
    const float tx = static_cast<float>(e.xOffset) * p.sx, ty = static_cast<float>(e.yOffset) * p.sy;
    p.x = Pulled(static_cast<int32_t>(tx), e.cropWidth, p.width);
    p.y = Pulled(static_cast<int32_t>(ty), e.cropHeight, p.height);
    p.fx = tx - std::floor(tx);
    p.fy = ty - std::floor(ty);
    return p;
}

// Nearest sampling of the stored rectangle into the crop area.
void Sample(const uint32_t* source, const TPE& e, const FramePlacement& p, std::vector<uint32_t>* out)
{
    const float stepX = p.sx > 0 ? 1.0f / p.sx : 1.0f, stepY = p.sy > 0 ? 1.0f / p.sy : 1.0f;
    for (int32_t r = 0; r < e.cropHeight; ++r) {
        const int32_t row = std::min(static_cast<int32_t>(p.fy + static_cast<float>(r) * stepY), e.h - 1);
        for (int32_t c = 0; c < e.cropWidth; ++c) {
            const int32_t column = std::min(static_cast<int32_t>(p.fx + static_cast<float>(c) * stepX), e.w - 1);
            (*out)[static_cast<size_t>(p.y + r) * static_cast<size_t>(p.width) + static_cast<size_t>(p.x + c)] =
                source[static_cast<size_t>(row) * static_cast<size_t>(e.w) + static_cast<size_t>(column)];
        }
    }
}

}  // namespace

std::unique_ptr<CPixelBuffer> CSprite::GenerateBitmapDataForFrame(int32_t frame) const
{
    if (kind != SPRITE_BITMAP || frame < 0 || frame >= frameCount || static_cast<size_t>(frame) >= tpes.size()) return nullptr;
    const TPE* e = tpes[static_cast<size_t>(frame)];
    if (!e || e->w <= 0 || e->h <= 0 || e->cropWidth <= 0 || e->cropHeight <= 0) return nullptr;
    NativeTexture* texture = GR_Texture_GetNative(e->texturePage);
    if (!texture) return nullptr;
    if (texture->format != TEXFORMAT_RGBA8) {
        Error_Raise("GenerateBitmapDataForFrame() - can't use texture with format %s, must be %s",
                    GR_Surface_FormatName(texture->format), kReadableFormat);
        return nullptr;
    }
    auto* read = reinterpret_cast<uint32_t*>(Graphics::ReadTexturePixels(texture, e->x, e->y, e->w, e->h));
    if (!read) return nullptr;
    const FramePlacement p = Place(*e);
    std::vector<uint32_t> pixels(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
    Sample(read, *e, p, &pixels);
    MemoryManager::Free(read);
    auto bitmap = std::make_unique<CPixelBuffer>();
    bitmap->InitFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), p.width, p.height, p.width * 4);
    return bitmap;
}

bool CSprite::GenerateFrameBitmaps()
{
    if (kind != SPRITE_BITMAP) return false;
    frameBitmaps.clear();
    for (int32_t i = 0; i < frameCount; ++i) {
        std::unique_ptr<CPixelBuffer> bitmap = GenerateBitmapDataForFrame(i);
        if (!bitmap) return false;
        frameBitmaps.push_back(std::move(bitmap));
    }
    return true;
}
