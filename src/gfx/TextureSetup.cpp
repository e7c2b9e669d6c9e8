// Device textures made from a texture's source when first needed: its CPU
// block, its encoded data (decoded here and dropped again once uploaded),
// or nothing for render targets. Mip levels are made on the CPU.
#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/BlockDecode.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureData.h"
#include "gfx/gl/GLBackend.h"
#include "os/MessageBox.h"
#include "startup/Options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Gives a NativeTexture its device resources when something first prepares it. PrepareTexture asks
// NeedsSetup, and SetupD3DTexture then makes a render target, a depth texture or a sampled one,
// the last from the caller's pixels, the CPU block or an image decoded on the spot. For sampled
// textures LevelCount fixes the number of levels, and SetupSampled creates level 0 and uploads the
// rest from the texture's own levels or from halved copies. The outcome is kept in the texture's
// flags, which later calls read to decide whether to try again. UpdateTextureRect carries later
// changes of the CPU block to an existing device texture.
int32_t FullChain(int32_t width, int32_t height)
{
    int32_t levels = 1;
    for (int32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
    return levels;
}

void ReportTooLarge(const NativeTexture* texture)
{
    // The text goes to the console when no dialog can be shown. SetupD3DTexture marks the texture
    // as failed afterwards, so later prepares without pixels do not repeat the message.
    char text[256];
    snprintf(text, sizeof text,
             "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the maximum "
             "allowable dimension (%d)\n",
             texture->width, texture->height, kTextureHardCap);
    if (g_ProgramOptions.headless || !Platform_DialogsVisible()) {
        g_OutputConsole.Output("%s", text);
    } else {
        Platform_ShowMessage(text);
    }
}

// One level down from 32-bit RGBA: 2 x 2 averages, or pairs along the one side left.
void Downsize(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh)
{
    // A side already at 1 has step 0, leaving pairs along the other: 5 x 1 becomes 2 x 1 from
    // texels 0-1 and 2-3, and the odd fifth is left out. Averages round down, so 10 and 11 give
    // 10.
    const int32_t stepX = sw > 1 ? 1 : 0, stepY = sh > 1 ? 1 : 0;
    const int32_t count = (stepX && stepY) ? 4 : 2;
    for (int32_t y = 0; y < dh; ++y) {
        for (int32_t x = 0; x < dw; ++x) {
            const uint8_t* a = src + (static_cast<size_t>(y * (stepY + 1)) * sw + x * (stepX + 1)) * 4;
            const uint8_t* b = a + stepX * 4;
            const uint8_t* c = a + static_cast<size_t>(stepY) * sw * 4;
            const uint8_t* d = c + stepX * 4;
            uint8_t* out = dst + (static_cast<size_t>(y) * dw + x) * 4;
            for (int32_t ch = 0; ch < 4; ++ch) {
                const int32_t sum = count == 4 ? a[ch] + b[ch] + c[ch] + d[ch] : a[ch] + (stepX ? b[ch] : c[ch]);
                out[ch] = static_cast<uint8_t>(sum / count);
            }
        }
    }
}

void UploadGeneratedMips(NativeTexture* texture, const uint8_t* pixels, int32_t levels)
{
    int32_t w = texture->width, h = texture->height;
    std::vector<uint8_t> previous(pixels, pixels + static_cast<size_t>(w) * h * 4), next;
    // Level 0 went up in GL_CreateSampled. Each further level is made from the one before: 8 x 2
    // gives 4 x 1, 2 x 1 and 1 x 1, where the loop ends even if more levels were asked for.
    for (int32_t level = 1; level < levels && (w > 1 || h > 1); ++level) {
        const int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        next.resize(static_cast<size_t>(nw) * nh * 4);
        Downsize(previous.data(), w, h, next.data(), nw, nh);
        GL_UploadLevel(texture, level, nw, nh, next.data(), static_cast<int64_t>(next.size()));
        previous.swap(next);
        w = nw;
        h = nh;
    }
}

void UploadOwnMips(NativeTexture* texture, const uint8_t* data, int32_t levels)
{
    int32_t w = texture->width, h = texture->height;
    for (int32_t level = 0; level < levels; ++level) {
        const int64_t bytes = Graphics::LevelBytes(texture->format, w, h);
        // The levels lie one after another in the data, so level 0 is stepped over though it is
        // not uploaded again.
        if (level > 0) GL_UploadLevel(texture, level, w, h, data, bytes);
        data += bytes;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

int32_t LevelCount(NativeTexture* texture, int32_t mipMode)
{
    // The flag is worked out afresh at each setup, because NeedsSetup later compares it with the
    // mip mode asked for.
    texture->flags &= ~TEXFLAG_HAS_MIPS;
    if (texture->flags & TEXFLAG_OWN_MIPS) {
        texture->flags |= TEXFLAG_HAS_MIPS;
        return std::max(1, texture->mipCount);
    }
    const bool capable = texture->format == TEXFORMAT_RGBA8;
    const bool wanted = mipMode == 1 || (mipMode == 2 && (texture->flags & TEXFLAG_MARKED_MIPS));
    if (!capable || !wanted) return 1;
    int32_t levels = FullChain(texture->width, texture->height);
    // Here mipCount counts the levels below the first, while for own mips above it is the total:
    // 256 x 256 has a chain of 9, and a mipCount of 3 cuts it to 4.
    if (texture->mipCount > 0) levels = std::min(levels, texture->mipCount + 1);
    if (levels > 1) texture->flags |= TEXFLAG_HAS_MIPS;
    return levels;
}

// The driver lacks the block format: every level is decoded here and goes
// up as RGBA8. The blocks were checked against the data's size on decoding.
void SetupDecoded(NativeTexture* texture, int32_t levels, const uint8_t* blocks)
{
    int32_t w = texture->width, h = texture->height;
    std::vector<uint8_t> rgba;
    for (int32_t level = 0; level < levels; ++level) {
        rgba.resize(static_cast<size_t>(w) * h * 4);
        BlockDecode_Level(texture->format, blocks, w, h, rgba.data());
        if (level == 0) {
            if (!GL_CreateSampled(texture, levels, rgba.data(), true)) return;
        } else {
            GL_UploadLevel(texture, level, w, h, rgba.data(), static_cast<int64_t>(rgba.size()));
        }
        // The source moves on by the level's size in its block format, not by the size of the
        // decoded texels.
        blocks += Graphics::LevelBytes(texture->format, w, h);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

void SetupSampled(NativeTexture* texture, int32_t mipMode, const uint8_t* pixels)
{
    const int32_t levels = LevelCount(texture, mipMode);
    if (BlockDecode_Handles(texture->format) && !GL_FormatHasDeviceFormat(texture->format)) {
        SetupDecoded(texture, levels, pixels);
        return;
    }
    if (!GL_CreateSampled(texture, levels, pixels, false)) return;
    if (texture->flags & TEXFLAG_OWN_MIPS) {
        UploadOwnMips(texture, pixels, levels);
    } else if (levels > 1) {
        UploadGeneratedMips(texture, pixels, levels);
    }
}

bool NeedsSetup(const NativeTexture* texture, int32_t mipMode, bool pixelsGiven)
{
    // A failed setup is not tried again until the caller brings pixels.
    if (!texture->resources) return pixelsGiven || !(texture->flags & TEXFLAG_SETUP_FAILED);
    const uint32_t f = texture->flags;
    const bool mips = f & TEXFLAG_HAS_MIPS;
    // With a device texture in place, only a mismatch in mip levels counts. Mode 2 wants them for
    // marked textures but leaves a texture's own levels alone; other modes, such as the -1 passed
    // for decoded requests, accept what is there.
    switch (mipMode) {
    case 0: return mips;
    case 1: return !mips && (f & TEXFLAG_WANTS_MIPS);
    case 2: return ((f & TEXFLAG_MARKED_MIPS) && !mips) || (mips && !(f & (TEXFLAG_MARKED_MIPS | TEXFLAG_OWN_MIPS)));
    default: return false;
    }
}

}  // namespace

void Graphics::SetupD3DTexture(NativeTexture* texture, int32_t mipMode, const void* pixels, int32_t width,
                               int32_t height)
{
    if (texture->resources || !GR_HasDevice()) return;
    if (texture->flags & TEXFLAG_TARGET) {
        if (texture->width > 0 && texture->height > 0) GL_CreateTarget(texture, g_Display.multisampleLevel);
    } else if (texture->flags & TEXFLAG_DEPTH) {
        if (texture->width > 0 && texture->height > 0) GL_CreateDepthTexture(texture, g_Display.multisampleLevel);
    } else {
        DecodedImage decoded;
        const uint8_t* source = texture->pixels;
        // Pixels handed in replace decoding and bring their own size; they are used only for a
        // texture with encoded data, and otherwise the CPU block is the source.
        if (texture->data && pixels) {
            source = static_cast<const uint8_t*>(pixels);
            texture->width = width;
            texture->height = height;
        } else if (texture->data) {
            if (Image_DecodeForTexture(texture, &decoded)) {
                source = decoded.pixels;
                texture->width = decoded.width;
                texture->height = decoded.height;
            }
        }
        // The cap is tested only now because the branches above may have just changed the size.
        if (texture->width > kTextureHardCap || texture->height > kTextureHardCap) {
            ReportTooLarge(texture);
        } else if (source && texture->width > 0 && texture->height > 0) {
            SetupSampled(texture, mipMode, source);
        }
        // Freed after the upload, since source may point into the decoded image.
        Image_FreeDecoded(&decoded);
    }
    if (!texture->resources) {
        texture->flags |= TEXFLAG_SETUP_FAILED;
        return;
    }
    MarkUnpacked(texture);
}

void Graphics::MarkUnpacked(NativeTexture* texture)
{
    if (texture->flags & TEXFLAG_RESIDENT) return;
    texture->flags |= TEXFLAG_RESIDENT;
    Texture_ReportResidency(texture, "unpacked");
}

bool Graphics::PrepareTexture(NativeTexture* texture, bool resolve, int32_t mipMode, const void* pixels, int32_t width,
                              int32_t height)
{
    if (GR_HasDevice() && NeedsSetup(texture, mipMode, pixels != nullptr)) {
        FlushTexture(texture);
        SetupD3DTexture(texture, mipMode, pixels, width, height);
    }
    if (resolve && texture->resources) GL_Resolve(texture);
    return texture->resources != nullptr;
}

bool Graphics::UpdateTextureRect(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!texture || !texture->pixels) return false;
    // There is no device texture to refresh yet, and this counts as success.
    if (!texture->resources) return true;
    // The rectangle is clipped to the texture: x of -4 with width 10 gives columns 0 to 5. The
    // texture's full width goes along with the first texel, as the rows in the CPU block are that
    // far apart.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + width, texture->width), y1 = std::min(y + height, texture->height);
    if (x1 <= x0 || y1 <= y0) return true;
    const size_t bpp = static_cast<size_t>(FormatBytesPerPixel(texture->format));
    const uint8_t* first = texture->pixels + (static_cast<size_t>(y0) * texture->width + x0) * bpp;
    GL_UploadRect(texture, x0, y0, x1 - x0, y1 - y0, first, texture->width);
    return true;
}
