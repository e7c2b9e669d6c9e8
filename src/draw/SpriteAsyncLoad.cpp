// sprite_add_ext: the sprite's index at once, its image read (or downloaded)
// and decoded off the main thread into one texture with a trimmed entry per
// frame, and the sprite filled by the texture load manager's step, which
// posts event 60. Job threads touch a job only through the manager's lock.
#include "draw/Font.h"
#include "draw/ImageDecode.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntime.h"
#include "draw/SpriteRuntimeInternal.h"
#include "draw/SpriteSkeletonHooks.h"
#include "draw/SpriteTableInternal.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/Texture.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "platform/FileAsync.h"
#include "platform/Files.h"
#include "startup/Tileset.h"
#include "world/AsyncDispatch.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void* AsUser(int32_t jobId) { return reinterpret_cast<void*>(static_cast<intptr_t>(jobId)); }
int32_t JobOf(void* user) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(user)); }

void OnDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user);

// Under the lock: a background decode chosen by the data's leading bytes.
void StartDecode(SpriteLoadJob* job)
{
    const uint8_t* p = job->data;
    const int32_t n = job->dataSize;
    using Starter = bool (*)(const void*, int32_t, ImageDecodeCallback, void*, int32_t);
    Starter start = nullptr;
    const char* failure = nullptr;
    if (n >= 4 && memcmp(p, "GIF8", 4) == 0) {
        start = Image_ReadGIFAsync, failure = "sprite_add_ext() - couldn't decompress GIF\n";
    } else if (n >= 4 && p[0] == 0x89 && memcmp(p + 1, "PNG", 3) == 0) {
        start = Image_ReadPNGAsync, failure = "sprite_add_ext() - couldn't decompress PNG\n";
    } else if (n >= 4 && (memcmp(p, "fioq", 4) == 0 || memcmp(p, "2zoq", 4) == 0)) {
        start = Image_ReadQoifAsync, failure = "sprite_add_ext() - couldn't decompress QIOF\n";
    } else if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        start = Image_ReadJPEGAsync, failure = "sprite_add_ext() - couldn't decompress JPEG\n";
    }
    if (!start) {
        job->state = SPRITELOAD_DECODE_FAILED;
        return;
    }
    job->decoding = true;
    if (start(p, n, OnDecoded, AsUser(job->id), -1)) return;
    job->decoding = false;
    g_OutputConsole.Output("%s", failure);
    job->state = SPRITELOAD_DECODE_FAILED;
}

// Under the lock: the bytes (taken over) go into the job and are decoded.
void Deliver(SpriteLoadJob* job, uint8_t* data, int32_t size)
{
    if (!data || size <= 0) {
        MemoryManager::Free(data);
        job->state = SPRITELOAD_LOAD_FAILED;
        return;
    }
    job->data = data;
    job->dataSize = size;
    StartDecode(job);
}

void OnFileLoaded(uint8_t* data, int32_t size, void* user)
{
    Lock lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = TextureLoadManager::FindRequest(JobOf(user));
    if (!job) return MemoryManager::Free(data);
    Deliver(job, data, size);
}

int32_t OnDownloaded(AsyncRequest* request, void* user, int32_t*)
{
    Lock lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = TextureLoadManager::FindRequest(JobOf(user));
    if (!job) return 0;
    job->httpStatus = request->m_status;
    const bool usable = request->m_status == 200 && request->m_data && request->m_dataLength > 0;
    uint8_t* copy = nullptr;
    if (usable) {
        copy = static_cast<uint8_t*>(MM_ALLOC(static_cast<size_t>(request->m_dataLength)));
        memcpy(copy, request->m_data, static_cast<size_t>(request->m_dataLength));
    }
    Deliver(job, copy, usable ? int32_t(request->m_dataLength) : 0);
    return 0;  // the manager posts the event
}

void OnRequestFreed(AsyncRequest*) {}

// One frame's extent: the smallest and largest opaque column and row.
struct Extent {
    int32_t left, top, right, bottom;
};

Extent FrameExtent(const uint8_t* pixels, int32_t imageWidth, int32_t x0, int32_t fw, int32_t h)
{
    Extent e{INT32_MAX, INT32_MAX, -1, -1};
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels + (static_cast<size_t>(y) * imageWidth + x0) * 4;
        for (int32_t x = 0; x < fw; ++x) {
            if (!row[x * 4 + 3]) continue;
            e.left = std::min(e.left, x0 + x), e.right = std::max(e.right, x0 + x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        }
    }
    // A frame without an opaque pixel keeps a 1 x 1 entry at its corner.
    if (e.right < 0) e = {x0, 0, x0, 0};
    return e;
}

std::vector<TPE*> TrimmedEntries(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, float box[4])
{
    const int32_t fw = w / frames;
    std::vector<TPE*> entries;
    box[0] = box[1] = 1e30f;
    box[2] = box[3] = -1e30f;
    for (int32_t i = 0; i < frames; ++i) {
        const Extent e = FrameExtent(pixels, w, i * fw, fw, h);
        TPE* t = new TPE();
        t->x = static_cast<int16_t>(e.left), t->y = static_cast<int16_t>(e.top);
        t->w = t->cropWidth = static_cast<int16_t>(e.right - e.left + 1);
        t->h = t->cropHeight = static_cast<int16_t>(e.bottom - e.top + 1);
        t->xOffset = static_cast<int16_t>(e.left - i * fw), t->yOffset = static_cast<int16_t>(e.top);
        t->untrimmedWidth = static_cast<int16_t>(fw), t->untrimmedHeight = static_cast<int16_t>(h);
        t->texturePage = -1;
        box[0] = std::min(box[0], static_cast<float>(t->xOffset));
        box[1] = std::min(box[1], static_cast<float>(e.top));
        box[2] = std::max(box[2], static_cast<float>(e.right - i * fw));
        box[3] = std::max(box[3], static_cast<float>(e.bottom));
        entries.push_back(t);
    }
    return entries;
}

void OnDecoded(uint8_t* pixels, int32_t w, int32_t h, void* user)
{
    int32_t frames = 1;
    {
        Lock lock(TextureLoadManager::Lock());
        SpriteLoadJob* job = TextureLoadManager::FindRequest(JobOf(user));
        if (job) job->decoding = false;
        if (!job || !pixels || w / std::max(job->frames, 1) <= 0 || w > kTextureHardCap || h > kTextureHardCap) {
            if (job) job->state = SPRITELOAD_DECODE_FAILED;
            return MemoryManager::Free(pixels);
        }
        frames = std::max(job->frames, 1);
    }
    float box[4];
    std::vector<TPE*> entries = TrimmedEntries(pixels, w, h, frames, box);
    Lock lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = TextureLoadManager::FindRequest(JobOf(user));
    if (!job) {
        for (TPE* e : entries) delete e;
        return MemoryManager::Free(pixels);
    }
    job->entries = std::move(entries);
    job->boxLeft = box[0], job->boxTop = box[1], job->boxRight = box[2], job->boxBottom = box[3];
    job->width = w;
    job->height = h;
    if (job->keepPixels) {
        job->pixels = pixels;
    } else {
        MemoryManager::Free(pixels);
    }
    job->state = SPRITELOAD_BUILD;
}

SpriteLoadJob* NewJob(const char* path, int32_t index, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch)
{
    auto* job = new SpriteLoadJob();
    job->fileName = path;
    job->spriteIndex = index;
    job->frames = frames > 0 ? frames : 1;
    job->originX = xOrigin;
    job->originY = yOrigin;
    job->prefetch = prefetch;
    return job;
}

bool StartAsyncLoad(int32_t index, const char* path, const std::string& resolved, int32_t frames, int32_t xOrigin,
                    int32_t yOrigin, bool prefetch, bool fromBundle)
{
    SpriteLoadJob* job = NewJob(path, index, frames, xOrigin, yOrigin, prefetch);
    Lock lock(TextureLoadManager::Lock());
    const int32_t id = TextureLoadManager::ProcessJob(job);
    if (Sprite_HasExtension(path, ".json")) {
        // The skeleton's texts and pages are read by its own steps.
        const auto load = Sprite_SkeletonHooks().loadFile;
        if (!load || !load(nullptr, path, id)) job->state = SPRITELOAD_LOAD_FAILED;
        return true;
    }
    if (fromBundle) {
        if (!File_LoadWholeAsync(resolved, OnFileLoaded, AsUser(id))) job->state = SPRITELOAD_LOAD_FAILED;
        return true;
    }
    int32_t size = 0;
    uint8_t* data = File_LoadWhole(resolved, &size);
    Deliver(job, data, data ? size : 0);
    return true;
}

// The sprite from a decoded job: one texture of the whole image, the trimmed entries on it.
bool LoadFromAsyncResult(SpriteLoadJob* job)
{
    CSprite* s = Sprite_Get(job->spriteIndex);
    if (!s) return false;
    s->Clear();
    if (job->skeleton) {
        const auto setup = Sprite_SkeletonHooks().setupAsync;
        if (!setup || !setup(s, job->id)) return false;
        s->index = job->spriteIndex;
        s->name = Sprite_GetName(job->spriteIndex);
        Sprite_RefreshInstanceBBoxes(job->spriteIndex);
        return true;
    }
    s->transparent = false;
    s->smooth = false;
    s->frameCount = job->frames;
    s->width = job->width / job->frames;
    s->height = job->height;
    s->bboxMode = 0;
    s->preload = true;
    s->collisionKind = 0;
    s->originX = job->originX;
    s->originY = job->originY;
    const int32_t texture = GR_Texture_CreateFromMemory(job->width, job->height, job->pixels,
                                                        job->width * job->height * 4, TEXFORMAT_RGBA8, TEXCREATE_RAW_COPY);
    if (texture < 0) return false;
    s->ownedTextures.assign(1, texture);
    for (TPE* e : job->entries) {
        e->texturePage = static_cast<int16_t>(texture);
        TPE_Register(e);
    }
    s->tpes = std::move(job->entries);
    job->entries.clear();
    s->ownsTpes = true;
    s->ownedTpeCount = s->frameCount;
    s->ComputeCullRadius();
    s->bboxLeft = job->boxLeft, s->bboxTop = job->boxTop, s->bboxRight = job->boxRight, s->bboxBottom = job->boxBottom;
    s->index = job->spriteIndex;
    s->name = Sprite_GetName(job->spriteIndex);
    Sprite_RefreshInstanceBBoxes(job->spriteIndex);
    return true;
}

// The page of a sprite's first frame (the placeholder of pages still loading).
int32_t FirstTexture(int32_t index)
{
    const CSprite* s = Sprite_Get(index);
    if (!s) return -1;
    if (!s->tpes.empty() && s->tpes[0]) return s->tpes[0]->texturePage;
    return s->ownedTextures.empty() ? -1 : s->ownedTextures[0];
}

}  // namespace

int32_t Sprite_AddExt(const char* path, int32_t frames, int32_t xOrigin, int32_t yOrigin, bool prefetch)
{
    if (!path) return -1;
    const int32_t index = Sprite_AddNew(nullptr);
    if (Sprite_IsDownload(path)) {
        SpriteLoadJob* job = NewJob(path, index, frames, xOrigin, yOrigin, prefetch);
        const int32_t id = TextureLoadManager::ProcessJob(job);
        auto get = Async_NetHooks().httpGet;
        if (!get || !get(path, OnDownloaded, OnRequestFreed, AsUser(id))) job->state = SPRITELOAD_LOAD_FAILED;
        return index;
    }
    std::string resolved;
    bool fromBundle = false;
    if (!Sprite_ResolveLocal(path, &resolved, &fromBundle)) {
        SpriteLoad_PostEvent(path, -1, 0, -3);
        SpriteTable_GiveBack(index);
        return -1;
    }
    CSprite* s = Sprite_Get(index);
    const bool ok = Sprite_HasExtension(path, ".qzs")
                        ? s->LoadVectorFile(resolved.c_str(), xOrigin, yOrigin)
                        : StartAsyncLoad(index, path, resolved, frames, xOrigin, yOrigin, prefetch, fromBundle);
    if (!ok) {
        SpriteLoad_PostEvent(path, -1, 0, -4);
        SpriteTable_GiveBack(index);
        return -1;
    }
    return index;
}

void Draw_InstallSpriteLoads()
{
    TextureLoadHooks& hooks = TextureLoad_Hooks();
    hooks.spriteExists = [](int32_t index) { return Sprite_Get(index) != nullptr; };
    hooks.finish = LoadFromAsyncResult;
    hooks.spriteFirstTexture = FirstTexture;
    TextureGroupAssetHooks& assets = TextureGroup_AssetHooks();
    assets.deleteSprite = [](int32_t index) { Sprite_Delete(index); };
    assets.deleteFont = [](int32_t index) { Font_Delete(index); };
    assets.deleteTileset = [](int32_t index) { Background_Delete(index); };
    TextureLoadManager_Install();
    Sprite_InstallLibraryDownloads();
}
