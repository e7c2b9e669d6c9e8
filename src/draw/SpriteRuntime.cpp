/*
 * Adds, replaces, duplicates and deletes sprites in the table while the game runs. A new sprite
 * takes its slot before its pixels are loaded, gets its index and name afterwards, and loses the
 * slot again if an immediate load fails. Downloads carry an ImageRequest through the async layer:
 * one callback looks the sprite up by index and fills it, and another deletes the record.
 * Extension libraries are handed the same two callbacks, so their downloads finish in the same
 * way.
 */
#include "draw/SpriteRuntime.h"

#include "draw/Sprite.h"
#include "draw/SpriteRuntimeInternal.h"
#include "draw/SpriteTableInternal.h"

#include "core/DebugConsole.h"
#include "gfx/DrawColour.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "platform/ExtensionCallbacks.h"
#include "world/AsyncDispatch.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int32_t kImageLoadEvent = 60;

// Separate bits that add up in ImageRequest::flags: with background removal and smoothing both on,
// Sprite_Add sends 2 + 4 = 6 and Sprite_Replace sends 15.
enum : int32_t { kPrecise = 1, kRemoveBack = 2, kSmooth = 4, kReplace = 8 };

// What a download of sprite_add or sprite_replace loads into its sprite.
struct ImageRequest {
    // The sprite is held by index and not by pointer, because it may be deleted before the
    // download ends.
    int32_t index, frames, originX, originY, flags;
};

CSprite* NewSpriteAt(int32_t index)
{
    auto* s = new CSprite();
    SpriteTable_Place(index, s);
    return s;
}

// Runs for failed downloads as well as good ones. It reads the record but doesn't free it; that is
// left to Sprite_OnImageRequestFreed.
int32_t Sprite_OnImageDownloaded(AsyncRequest* request, void* user, int32_t* payloadMap)
{
    const auto* r = static_cast<const ImageRequest*>(user);
    const bool arrived = request->m_data && request->m_dataLength > 0;
    // The status pair tells only whether bytes came. A 404 reply with a body reports status 0 and
    // http_status 404, and the test further down keeps that body from being decoded.
    const AsyncMapPair pairs[] = {
        {"filename", 0, request->m_url ? request->m_url : ""},
        {"id", static_cast<double>(r->index), nullptr},
        {"http_status", static_cast<double>(request->m_status), nullptr},
        {"status", arrived ? 0.0 : -1.0, nullptr},
    };
    auto createMap = Async_PayloadHooks().createMap;
    *payloadMap = createMap ? createMap(4, pairs) : -1;
    // Looked up only now, since the slot may have been emptied while the download ran; the event
    // still goes out in that case.
    CSprite* s = Sprite_Get(r->index);
    if (request->m_status == 200 && arrived && s) {
        const bool removeBack = r->flags & kRemoveBack;
        if (!s->LoadFromMemory(request->m_data, request->m_dataLength, r->frames, r->flags & kPrecise, removeBack,
                               r->flags & kSmooth, r->originX, r->originY, !removeBack))
            g_OutputConsole.Output("Failed to decode data in Sprite_Add %s\n", request->m_url ? request->m_url : "");
    }
    if (s) {
        s->index = r->index;
        s->name = Sprite_GetName(r->index);
        Sprite_RefreshInstanceBBoxes(r->index);
    }
    return kImageLoadEvent;
}

// Clearing the pointer after the delete makes a repeated call harmless, as deleting null does
// nothing.
void Sprite_OnImageRequestFreed(AsyncRequest* request)
{
    delete static_cast<ImageRequest*>(request->m_userData);
    request->m_userData = nullptr;
}

bool StartDownload(const char* url, const ImageRequest& record)
{
    auto get = Async_NetHooks().httpGet;
    // The caller's record is a temporary, so the download gets a heap copy. Once the request has
    // started, the freed callback owns it; if it can't start, the copy is deleted here.
    auto* r = new ImageRequest(record);
    if (get && get(url, Sprite_OnImageDownloaded, Sprite_OnImageRequestFreed, r)) return true;
    delete r;
    return false;
}

// A file or "data:" URL read at once (".qzs" names as vector sprites).
bool LoadLocal(CSprite* s, const char* path, int32_t frames, bool removeBack, bool smooth, int32_t xOrigin,
               int32_t yOrigin)
{
    std::string resolved;
    bool fromBundle = false;
    const bool local = !Sprite_IsDataURL(path);
    // A "data:" URL carries its content in itself, so it skips both the file lookup and the
    // extension test.
    if (local && !Sprite_ResolveLocal(path, &resolved, &fromBundle)) return false;
    if (local && Sprite_HasExtension(path, ".qzs")) return s->LoadVectorFile(resolved.c_str(), xOrigin, yOrigin);
    return s->LoadFromFile(path, frames, false, removeBack, smooth, xOrigin, yOrigin, !removeBack);
}

// A sprite an extension library downloads: a new empty one and the record
// its download completes, as a download of sprite_add makes them.
void* CreateForLibrary(int32_t* index, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags)
{
    const int32_t added = Sprite_AddNew(nullptr);
    if (index) *index = added;
    // Only the three loading bits are kept, so flags of 15 become 7. The library hands this record
    // back to the complete and cleanup hooks.
    return new ImageRequest{added, frames, xOrigin, yOrigin, flags & (kPrecise | kRemoveBack | kSmooth)};
}

}  // namespace

void Sprite_InstallLibraryDownloads()
{
    ExtensionSpriteHooks& hooks = Extension_SpriteHooks();
    hooks.create = CreateForLibrary;
    hooks.complete = Sprite_OnImageDownloaded;
    hooks.cleanup = Sprite_OnImageRequestFreed;
}

int32_t Sprite_AddNew(const char* name)
{
    // The slot is appended first because its index is needed to place the sprite in it.
    const int32_t index = SpriteTable_Append(name);
    NewSpriteAt(index);
    return index;
}

bool Sprite_MakeCirclePlaceholder(int32_t index)
{
    constexpr int32_t kSize = 64;
    CSprite* s = Sprite_Get(index);
    if (!s) return false;
    // The low 24 bits of the draw colour are kept and alpha is forced to full: 0x0000FF gives
    // 0xFF0000FF.
    const uint32_t colour = (g_DrawColour.drawColour & 0xFFFFFFu) | 0xFF000000u;
    std::vector<uint32_t> pixels(kSize * kSize, 0);
    const float r = kSize / 2.0f;
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            // Distances are taken from pixel centres, with r = 32. The corner pixel is 31.5 away
            // on both axes, giving 1984.5, which is over 1024, so it stays transparent; the pixel
            // at x 31, y 0 gives 992.5 and is filled.
            const float dx = x + 0.5f - r, dy = y + 0.5f - r;
            if (dx * dx + dy * dy <= r * r) pixels[static_cast<size_t>(y * kSize + x)] = colour;
        }
    }
    const bool ok = s->LoadFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), kSize, kSize, 1, false, false,
                                      false, 0, 0, true);
    if (ok) {
        s->index = index;
        s->name = Sprite_GetName(index);
    }
    return ok;
}

int32_t Sprite_Add(const char* path, int32_t frames, bool removeBack, bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    if (!path) return -1;
    const int32_t index = Sprite_AddNew(nullptr);
    CSprite* s = Sprite_Get(index);
    if (Sprite_IsDownload(path)) {
        const int32_t flags = (removeBack ? kRemoveBack : 0) | (smooth ? kSmooth : 0);
        // The index goes back to the script while the sprite is still empty. If the request can't
        // start, no event will follow, so the slot is returned at once.
        if (StartDownload(path, {index, frames, xOrigin, yOrigin, flags})) return index;
        SpriteTable_GiveBack(index);
        return -1;
    }
    bool ok = false;
    try {
        ok = LoadLocal(s, path, frames, removeBack, smooth, xOrigin, yOrigin);
    } catch (...) {
        // A decoder's script error leaves no half-made sprite behind.
        SpriteTable_GiveBack(index);
        // Rethrown so that the script's error still surfaces once the slot is given back.
        throw;
    }
    if (!ok) {
        SpriteTable_GiveBack(index);
        return -1;
    }
    s->index = index;
    s->name = Sprite_GetName(index);
    return index;
}

bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool removeBack, bool smooth, int32_t xOrigin,
                    int32_t yOrigin)
{
    if (index < 0 || index >= Sprite_Count() || !path) return false;
    if (Sprite_IsDownload(path)) {
        // An empty slot within the table is allowed. It gets a sprite now, because the download
        // callback fills only a sprite it can find.
        if (!Sprite_Get(index)) NewSpriteAt(index);
        const int32_t flags = kPrecise | (removeBack ? kRemoveBack : 0) | (smooth ? kSmooth : 0) | kReplace;
        StartDownload(path, {index, frames, xOrigin, yOrigin, flags});
        return false;
    }
    std::string resolved;
    bool fromBundle = false;
    // Checked before a sprite is made, so a file that can't be found leaves an empty slot empty
    // and an existing sprite unchanged.
    if (!Sprite_IsDataURL(path) && !Sprite_ResolveLocal(path, &resolved, &fromBundle)) return false;
    CSprite* s = Sprite_Get(index) ? Sprite_Get(index) : NewSpriteAt(index);
    const bool ok = s->LoadFromFile(path, frames, true, removeBack, smooth, xOrigin, yOrigin, !removeBack);
    s->index = index;
    s->name = Sprite_GetName(index);
    Sprite_RefreshInstanceBBoxes(index);
    return ok;
}

bool Sprite_Delete(int32_t index)
{
    if (!Sprite_Get(index)) return false;
    // The load manager is told first, while the index still stands for this sprite; then the
    // contents are cleared and the slot is deleted.
    TextureLoadManager::MarkSpriteDeleted(index);
    Sprite_Get(index)->Clear();
    SpriteTable_Delete(index);
    return true;
}

int32_t Sprite_Duplicate(int32_t index)
{
    const CSprite* source = Sprite_Get(index);
    if (!source) return -1;
    const int32_t copyIndex = Sprite_AddNew(nullptr);
    CSprite* copy = Sprite_Get(copyIndex);
    // The source is fetched again by index, so the copy doesn't depend on a pointer taken before
    // the table grew.
    copy->Assign(*Sprite_Get(index));
    if (copy->frameBitmaps.empty() && copy->GenerateFrameBitmaps()) {
        // The old entries are saved by value, because the copy's list is rebuilt below and their
        // proportions are still needed. Entries the copy doesn't own are only dropped from its
        // list, which leaves them intact for the source.
        std::vector<TPE> saved;
        for (const TPE* e : copy->tpes) saved.push_back(e ? *e : TPE());
        if (!copy->ownsTpes) copy->tpes.clear();
        copy->CreateTextures(false, false);
        copy->CreateTexturePageEntries();
        for (size_t i = 0; i < copy->tpes.size() && i < saved.size(); ++i) {
            // A page stored at a lower resolution gives frames larger than their texture.
            int16_t k = saved[i].w > 0 ? static_cast<int16_t>(saved[i].cropWidth / saved[i].w) : 1;
            if (k < 1) k = 1;  // a page stored larger than its frames: entries keep their size
            // With a saved crop width of 128 stored as 64 texels, k is 2, so a new entry 64 wide
            // is set back to 128. The same factor serves the height.
            TPE* e = copy->tpes[i];
            e->cropWidth = static_cast<int16_t>(e->cropWidth * k);
            e->cropHeight = static_cast<int16_t>(e->cropHeight * k);
            e->untrimmedWidth = e->cropWidth;
            e->untrimmedHeight = e->cropHeight;
        }
    }
    // Set last, because Assign took its values from the source and the copy needs an identity of
    // its own.
    copy->index = copyIndex;
    copy->name = Sprite_GetName(copyIndex);
    return copyIndex;
}
