/*
 * Creates, fills, binds and frees native textures, which are all linked into one list from
 * creation until they are freed. Binding goes through PrepareTexture, and a small per-stage record
 * of what is bound lets repeated binds be skipped, so code that releases a texture must also clear
 * it from that record. Release comes in three depths: flushing drops the GL resources, evicting
 * also makes the batch and the render targets let go, and freeing ends the record itself.
 */
#include "gfx/Texture.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "gfx/DeviceState.h"
#include "gfx/FrameStats.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "gfx/gl/GLBackend.h"

#include <algorithm>
#include <cstring>

NativeTexture* g_TextureList = nullptr;
NativeTexture* g_WhiteTexture = nullptr;
NativeTexture* g_BackBufferTarget = nullptr;
TextureStats g_TextureStats;

namespace {

// What each stage holds. Null also stands for a stage on which the white texture was bound as a
// fallback.
NativeTexture* g_bound[8] = {};

void Link(NativeTexture* texture)
{
    texture->next = g_TextureList;
    g_TextureList = texture;
}

void Unlink(NativeTexture* texture)
{
    // Walks the links rather than the nodes, so removing the head needs no case of its own. A
    // texture not in the list changes nothing.
    for (NativeTexture** p = &g_TextureList; *p; p = &(*p)->next) {
        if (*p == texture) {
            *p = texture->next;
            return;
        }
    }
}

// Looks at the colour targets of every level, the base level 0 included; depth attachments do not
// count.
bool IsTargetOnStack(const NativeTexture* texture)
{
    for (int32_t level = 0; level <= g_TargetLevel; ++level) {
        for (NativeTexture* c : g_TargetStack[level].colour)
            if (c == texture) return true;
    }
    return false;
}

// Refuses a texture that the current (pushed) target level draws into.
bool BoundAsTarget(const NativeTexture* texture)
{
    // Level 0 is not checked, and of the pushed levels only the topmost is.
    if (g_TargetLevel <= 0 || !texture) return false;
    const RenderTargetLevel& level = g_TargetStack[g_TargetLevel];
    if (level.depth == texture && (texture->flags & TEXFLAG_DEPTH)) {
        g_OutputConsole.Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
        return true;
    }
    for (NativeTexture* c : level.colour) {
        if (c == texture) {
            g_OutputConsole.Output("Trying to set texture that is also bound as surface - bailing...\n");
            return true;
        }
    }
    return false;
}

}  // namespace

bool Graphics::FormatIsBlockCompressed(int32_t format) { return (format >= 1 && format <= 5) || format == 16; }

int64_t Graphics::LevelBytes(int32_t format, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return 0;
    if (!FormatIsBlockCompressed(format))
        return static_cast<int64_t>(FormatBytesPerPixel(format)) * width * height;
    // Compressed formats are stored in 4 x 4 blocks and partial blocks count as whole ones: 5 x 5
    // pixels of format 1 take 2 x 2 blocks of 8 bytes, 32 in all.
    const int64_t blockBytes = format <= 2 ? 8 : 16;
    return blockBytes * ((width + 3) / 4) * ((height + 3) / 4);
}

// Makes only the linked record; no pixel memory is allocated here.
NativeTexture* Graphics::InitTexture(int32_t width, int32_t height, int32_t mipCount)
{
    auto* texture = new NativeTexture();
    texture->width = width;
    texture->height = height;
    texture->mipCount = mipCount;
    Link(texture);
    return texture;
}

int32_t Graphics::FormatBytesPerPixel(int32_t format)
{
    switch (format) {
    case 6: case 8: case 10: return 4;
    case 9: case 11: case 13: return 2;
    case 12: return 1;
    case 14: return 8;
    case 15: return 16;
    // Block-compressed codes also end up here, which is why LevelBytes sorts them out before it
    // asks for a pixel size.
    default: return 1;
    }
}

NativeTexture* Graphics::CreateTexture(int32_t width, int32_t height, int32_t mipCount, uint32_t creationFlags,
                                       int32_t format)
{
    auto* texture = new NativeTexture();
    texture->format = format;
    const bool target = creationFlags & TEXCREATE_TARGET;
    // The depth flag has two meanings: together with the target flag it asks for a colour target
    // with depth, alone it makes the texture itself a depth texture.
    const bool depth = !target && (creationFlags & TEXCREATE_DEPTH);
    if (target) texture->flags |= TEXFLAG_TARGET | ((creationFlags & TEXCREATE_DEPTH) ? static_cast<uint32_t>(TEXFLAG_TARGET_DEPTH) : 0u);
    if (depth) texture->flags |= TEXFLAG_DEPTH;
    if (creationFlags & TEXCREATE_MIPS) texture->flags |= TEXFLAG_MARKED_MIPS;
    if (creationFlags & TEXCREATE_KEEP) texture->flags |= TEXFLAG_KEEP;
    if (width > 0 && height > 0) {
        if (!target && !depth) {
            // Only ordinary textures are clamped and given CPU pixels. The result can be smaller
            // than requested, so read the size from the texture afterwards.
            width = std::min(width, g_Display.maxTextureSize);
            height = std::min(height, g_Display.maxTextureSize);
            const size_t bytes = static_cast<size_t>(LevelBytes(format, width, height));
            texture->pixels = static_cast<uint8_t*>(MemoryManager::AllocOrRaise(bytes, __FILE__, __LINE__, true));
            texture->mipCount = mipCount;
        }
        texture->width = width;
        texture->height = height;
    }
    Link(texture);
    return texture;
}

bool Graphics::CopySurface(NativeTexture* texture, int32_t width, int32_t height, const void* pixels, int32_t byteCount,
                           int32_t format)
{
    // An empty source or destination counts as success, with nothing copied or uploaded.
    if (!texture->width || !texture->height || !width || !height) return true;
    if (format != texture->format) {
        g_OutputConsole.Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const int32_t bpp = FormatBytesPerPixel(format);
    const int32_t rows = std::min(texture->height, height);
    // Only the rows that will be copied must be present, but at the source's full width: a 32 x 20
    // rgba8 source for a texture 16 high needs 4 * 16 * 32 = 2048 bytes.
    if (static_cast<int64_t>(byteCount) < static_cast<int64_t>(bpp) * rows * width) {
        g_OutputConsole.Output("Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    const int32_t columns = std::min(texture->width, width);
    const size_t pitch = static_cast<size_t>(texture->width) * static_cast<size_t>(bpp);
    const size_t rowBytes = static_cast<size_t>(columns) * static_cast<size_t>(bpp);
    uint8_t* out = texture->pixels;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* row = out + pitch * static_cast<size_t>(y);
        memcpy(row, static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(width) * bpp,
               rowBytes);
        // One replicated pixel past the source's edge keeps filtered edges from sampling garbage.
        if (columns < texture->width) memcpy(row + rowBytes, row + rowBytes - bpp, static_cast<size_t>(bpp));
    }
    // The last copied row is repeated once below, along with its replicated pixel. A 10 x 10 rgba8
    // source in a 16 x 16 texture copies 40 + 4 bytes from row 9 to row 10.
    if (rows < texture->height) {
        const size_t copy = std::min(rowBytes + (columns < texture->width ? bpp : 0), pitch);
        memcpy(out + pitch * static_cast<size_t>(rows), out + pitch * static_cast<size_t>(rows - 1), copy);
    }
    GL_UploadTexture(texture);
    return true;
}

NativeTexture* Graphics::CreateWhiteTexture()
{
    NativeTexture* texture = CreateTexture(16, 16, 1, 0, TEXFORMAT_RGBA8);
    uint8_t white[16 * 16 * 4];
    memset(white, 0xFF, sizeof white);
    CopySurface(texture, 16, 16, white, sizeof white, TEXFORMAT_RGBA8);
    return texture;
}

NativeTexture* Graphics::CreateBackBufferTarget()
{
    // At least one pixel each way, because CreateTexture leaves the size unset when a side is
    // zero.
    const int32_t width = std::max(g_Display.backBufferWidth, 1);
    const int32_t height = std::max(g_Display.backBufferHeight, 1);
    NativeTexture* texture =
        CreateTexture(width, height, 0, TEXCREATE_TARGET | TEXCREATE_DEPTH | TEXCREATE_KEEP, TEXFORMAT_RGBA8);
    PrepareTexture(texture);
    return texture;
}

// Forcing skips both the already-bound test and the refusal of a texture that is being drawn into.
void Graphics::SetTexture(int32_t stage, NativeTexture* texture, bool force)
{
    if (stage < 0 || stage > 7) return;
    if (!force) {
        if (g_bound[stage] == texture) return;
        if (BoundAsTarget(texture)) return;
    }
    if (!GR_HasDevice()) return;
    ++g_GfxFrameStats.textureSwaps;
    const int32_t mipMode = static_cast<int32_t>(g_RenderStateManager.AppliedSamplerState(stage, SS_MIPENABLE));
    if (texture && PrepareTexture(texture, true, mipMode)) {
        // A stage going from no texture to one has its sampler state marked for applying again;
        // each stage has its own dirty bit.
        if (!g_bound[stage]) g_DeviceDirty |= DIRTY_SAMPLER0 << stage;
        g_bound[stage] = texture;
        GL_BindTexture(stage, texture);
        return;
    }
    // Reached for a null texture and for one that could not be prepared. The stage then samples
    // white, and the null record means the next bind of a real texture is not skipped.
    g_bound[stage] = nullptr;
    if (g_WhiteTexture) PrepareTexture(g_WhiteTexture);
    GL_BindTexture(stage, g_WhiteTexture);
}

void Graphics::ResetTextures()
{
    for (int32_t stage = 0; stage < 8; ++stage) {
        // The record is cleared even without a device; only the GL binding depends on one.
        g_bound[stage] = nullptr;
        if (!GR_HasDevice()) continue;
        ++g_GfxFrameStats.textureSwaps;
        if (g_WhiteTexture) PrepareTexture(g_WhiteTexture);
        GL_BindTexture(stage, g_WhiteTexture);
    }
}

NativeTexture* Graphics::BoundDeviceTexture(int32_t stage) { return g_bound[stage]; }

// Clears the record without touching GL, so the next SetTexture of a real texture binds it again.
void Graphics::ForgetBoundTextures()
{
    for (NativeTexture*& t : g_bound) t = nullptr;
}

void Texture_ReportResidency(const NativeTexture* texture, const char* change)
{
    const int32_t id = texture->textureId;
    if (id < 0) return;
    // Level 1 reports only textures that belong to a group, level 2 and up also those without one.
    const int32_t level = TextureLoadManager::Config().debugMessages;
    if (level > 0) {
        if (const TextureGroup* group = GR_TextureGroup_FindByTexture(id))
            g_DebugConsole.Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", change,
                                  group->name.c_str(), id, texture->width, texture->height);
        else if (level > 1)
            g_DebugConsole.Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", change, id,
                                  texture->width, texture->height);
    }
    const TexturePage* page = GR_Texture_Entry(id);
    // The group's status is updated whatever the message level is.
    if (page && page->inUse) GR_TextureGroup_UpdateStatus(page->group);
}

void Graphics::FlushTexture(NativeTexture* texture)
{
    if (!texture->resources) return;
    if (texture->flags & TEXFLAG_RESIDENT) {
        // Cleared before the report, so that the group update it triggers already finds the
        // texture non-resident.
        texture->flags &= ~TEXFLAG_RESIDENT;
        Texture_ReportResidency(texture, "flushed");
    }
    // A record left here would make a later SetTexture of the same texture return early, although
    // its GL resources are gone.
    for (NativeTexture*& t : g_bound)
        if (t == texture) t = nullptr;
    GL_ReleaseTexture(texture);
}

// The record, its list entry and its CPU pixels stay. The batch and the targets let go first,
// before the GL resources are released.
void Graphics::EvictTexture(NativeTexture* texture)
{
    VertexBatch_ForgetTexture(texture);
    Graphics_ForgetTarget(texture);
    FlushTexture(texture);
}

void Graphics::FreeTexture(NativeTexture* texture)
{
    if (!texture) return;
    g_RenderStateManager.ForgetTexture(texture);
    VertexBatch_ForgetTexture(texture);
    // Refused while any level draws into it, and the texture then stays alive. The back buffer
    // target is exempt; the loop below takes it off the levels instead.
    if (texture != g_BackBufferTarget && IsTargetOnStack(texture)) {
        Error_Raise("Cannot free this surface - call surface_reset_target before calling surface_free\n");
        return;
    }
    for (int32_t level = 0; level <= g_TargetLevel; ++level) {
        RenderTargetLevel& l = g_TargetStack[level];
        for (NativeTexture*& c : l.colour)
            if (c == texture) c = nullptr;
        // Being a depth attachment does not block the free, so the pointer is cleared here.
        if (l.depth == texture) l.depth = nullptr;
    }
    for (int32_t stage = 0; stage < 8; ++stage) {
        if (g_bound[stage] != texture) continue;
        // The render state drops its pointer too, then SetTexture puts the white fallback on the
        // stage.
        g_RenderStateManager.BoundTexture(stage) = nullptr;
        SetTexture(stage, nullptr, false);
    }
    // Must come before the delete, since it reports and releases through the record.
    FlushTexture(texture);
    // The data pointer may belong to someone else and is freed only when owned; the pixels are
    // freed in either case.
    if (texture->ownsData) MemoryManager::Free(const_cast<uint8_t*>(texture->data));
    MemoryManager::Free(texture->pixels);
    Unlink(texture);
    // The globals are reset so that null tests such as the one in SetTexture keep working.
    if (texture == g_WhiteTexture) g_WhiteTexture = nullptr;
    if (texture == g_BackBufferTarget) g_BackBufferTarget = nullptr;
    delete texture;
}
