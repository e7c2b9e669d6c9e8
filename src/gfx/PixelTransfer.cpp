// Pixels between device textures and memory, and the textured blit of
// surface copies. Every transfer flushes the batch and makes (and resolves)
// the texture's device objects first.
#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Flushing first lets quads already batched reach the texture before it is read or overwritten.
bool Ready(NativeTexture* texture)
{
    if (!texture || !GR_HasDevice()) return false;
    Graphics::Flush();
    return Graphics::PrepareTexture(texture, true);
}

// The part of [at, at + size) that lies on [0, side), as the count copied.
int32_t Copied(int32_t at, int32_t size, int32_t side)
{
    // With a side of 64, at -2 and size 10 give 8, and at 60 and size 10 give 4. At -2 with size
    // 100 gives 64, as both ends are cut. A range wholly outside gives zero or less, which callers
    // take as nothing to copy.
    return at + size > side ? side - std::max(at, 0) : size + std::min(at, 0);
}

}  // namespace

// Returns a block of the full requested size, even when the rectangle hangs over the texture's
// edge. Only the overlapping part is read and copied into its place in the block. The caller takes
// over the block; null means nothing was read.
uint8_t* Graphics::ReadTexturePixels(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!Ready(texture) || width <= 0 || height <= 0) return nullptr;
    const int32_t cw = Copied(x, width, texture->width), ch = Copied(y, height, texture->height);
    if (cw <= 0 || ch <= 0) return nullptr;
    const size_t bpp = static_cast<size_t>(FormatBytesPerPixel(texture->format));
    // Read into a temporary first, so a failed read returns before the result block is allocated.
    std::vector<uint8_t> staging(static_cast<size_t>(cw) * ch * bpp);
    if (!GL_ReadRect(texture, std::max(x, 0), std::max(y, 0), cw, ch, staging.data())) return nullptr;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * bpp;
    auto* out = static_cast<uint8_t*>(MemoryManager::AllocOrRaise(bytes, __FILE__, __LINE__, true));
    // A negative origin shifts the copy inwards: x of -2 and width 4 put the two readable pixels
    // in columns 2 and 3 of each row.
    const size_t column = static_cast<size_t>(x < 0 ? -x : 0), firstRow = static_cast<size_t>(y < 0 ? -y : 0);
    for (int32_t i = 0; i < ch; ++i)
        memcpy(out + ((firstRow + static_cast<size_t>(i)) * width + column) * bpp,
               staging.data() + static_cast<size_t>(i) * cw * bpp, static_cast<size_t>(cw) * bpp);
    return out;
}

// Refuses multisampled textures, testing that before Ready so a refused call flushes nothing.
float* Graphics::ReadDepthPixels(NativeTexture* texture)
{
    if (!texture || texture->sampleCount > 1 || !Ready(texture)) return nullptr;
    const size_t count = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height);
    std::vector<uint32_t> words(count);
    if (!GL_ReadDepthWords(texture, words.data())) return nullptr;
    auto* out = static_cast<float*>(MemoryManager::AllocOrRaise(count * sizeof(float), __FILE__, __LINE__, true));
    // Depth is the low 24 bits of each word, scaled so that 0xFFFFFF becomes 1.0; the top 8 bits
    // are ignored.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(words[i] & 0xFFFFFFu) / static_cast<float>(0xFFFFFF);
    return out;
}

void Graphics::WriteTexturePixels(const void* pixels, NativeTexture* texture, int32_t width, int32_t height)
{
    if (!pixels || !Ready(texture)) return;
    const int32_t w = std::min(texture->width, width), h = std::min(texture->height, height);
    if (w <= 0 || h <= 0) return;
    // The unclipped width goes along because the source rows keep that length: 100-pixel rows
    // written to a 64-wide texture use 64 pixels each but still step by 100.
    GL_UploadRect(texture, 0, 0, w, h, pixels, width);
}

bool Graphics::WriteDepthPixels(const float* values, NativeTexture* texture)
{
    if (!values || !texture || texture->sampleCount > 1 || !Ready(texture)) return false;
    const size_t count = static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height);
    std::vector<uint32_t> words(count);
    // Clamping keeps the result within 24 bits. The cast truncates, so 0.5 becomes 8388607, and
    // the top 8 bits are zero.
    for (size_t i = 0; i < count; ++i)
        words[i] = static_cast<uint32_t>(std::clamp(values[i], 0.0f, 1.0f) * static_cast<float>(0xFFFFFF));
    GL_WriteDepthWords(texture, words.data());
    return true;
}

// Draws a source rectangle as a white-tinted quad. The target only supplies the size of the view;
// it is not bound here, so the caller must have made it the render target.
void Graphics::BlitTexture(NativeTexture* target, float dx, float dy, NativeTexture* source, float sx, float sy,
                           float width, float height)
{
    if (!target || !source || source->width <= 0 || source->height <= 0) return;
    // Draws what is batched under the old matrices before they are replaced.
    Flush();
    const Matrix view = g_Transforms.view, projection = g_Transforms.projection, world = g_Transforms.world;
    const ViewRect savedRect = g_ViewRect;
    SetOrthoView(0, 0, static_cast<float>(target->width), static_cast<float>(target->height), 0);
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    // Texture coordinates are fractions of the source: sx 16 and width 32 in a 64-wide source run
    // from 0.25 to 0.75.
    GR_Texture_DrawQuad(source, dx, dy, dx + width, dy, dx + width, dy + height, dx, dy + height, sx / sw, sy / sh,
                        (sx + width) / sw, (sy + height) / sh, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad must be drawn while the orthographic view is still set, so this comes before the
    // matrices are put back.
    Flush();
    g_ViewRect = savedRect;
    SetMatrix(MATRIX_VIEW, view);
    SetMatrix(MATRIX_PROJECTION, projection);
    SetMatrix(MATRIX_WORLD, world);
    const Viewport v = g_DeviceViewport;
    GR_D3D_SetViewport(v.x, v.y, v.width, v.height);
}
