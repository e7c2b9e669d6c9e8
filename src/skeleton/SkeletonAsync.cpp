// The background load of a skeleton sprite, as steps of its sprite load job:
// the two texts are read (the save area's at once, the bundle's on jobs),
// parsed on a worker, the atlas pages read and (with the decode flag)
// decoded by the texture load manager with the completions here, and the
// page textures made on the main thread when the sprite is completed.
// Workers reach the job only by id under the manager's lock; a step whose
// job has gone frees what it was given.
#include "skeleton/SkeletonAsync.h"

#include "skeleton/SkeletonAsset.h"

#include "core/DebugConsole.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "draw/ImageDecode.h"
#include "gfx/Texture.h"
#include "gfx/TextureLoadManager.h"
#include "gfx/TextureTable.h"
#include "platform/FileAsync.h"
#include "platform/Files.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

void* AsArgument(int32_t jobId) { return reinterpret_cast<void*>(static_cast<intptr_t>(jobId)); }
int32_t JobOf(void* argument) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(argument)); }

// Under the manager's lock: the job by id, or null when it has gone.
SpriteLoadJob* Find(int32_t jobId) { return TextureLoadManager::FindRequest(jobId); }

void Requeue(JobFunc step, int32_t jobId)
{
    if (g_pJobManager) g_pJobManager->AddJob(step, AsArgument(jobId));
}

// The page paths met while an atlas is read on this thread.
thread_local std::vector<std::string>* t_recordedPages = nullptr;

// Page reads held back by a test until released.
struct HeldRead {
    uint8_t* data;
    int32_t size;
    void* user;
};
struct ReadHold {
    std::mutex lock;
    bool on = false;
    std::vector<HeldRead> reads;
};
ReadHold& Hold()
{
    static ReadHold hold;
    return hold;
}

// --- The texts --------------------------------------------------------------------------

void StoreText(int32_t jobId, bool atlas, uint8_t* data, int32_t size)
{
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(jobId);
    if (!job || !data || size <= 0) MemoryManager::Free(data);
    if (!job) return;
    if (data && size > 0) {
        (atlas ? job->atlasText : job->jsonText) = data;
        (atlas ? job->atlasLength : job->jsonLength) = size;
    }
    --job->pagesOutstanding;
}

void OnAtlasRead(uint8_t* data, int32_t size, void* user) { StoreText(JobOf(user), true, data, size); }
void OnJsonRead(uint8_t* data, int32_t size, void* user) { StoreText(JobOf(user), false, data, size); }

// A text in the save area is read at once, one in the bundle on a job; one
// in neither place counts as read without text (the parse then fails).
void StartText(int32_t jobId, const std::string& name, bool atlas)
{
    std::string path;
    const bool saved = File_ResolveSavePath(path, name.c_str()) == 0 && File_ExistsAtPath(path);
    const bool found = saved || (File_ResolveBundlePath(path, name.c_str()) == 0 && File_ExistsAtPath(path));
    if (found && !saved && File_LoadWholeAsync(path, atlas ? OnAtlasRead : OnJsonRead, AsArgument(jobId))) return;
    int32_t size = 0;
    uint8_t* data = found ? File_LoadWhole(path, &size) : nullptr;
    StoreText(jobId, atlas, data, size);
}

// --- The parse --------------------------------------------------------------------------

struct Texts {
    CSkeletonAsset* asset = nullptr;
    uint8_t* atlas = nullptr;
    uint8_t* json = nullptr;
    int32_t atlasLength = 0;
    std::string directory;
    void* renderer = nullptr;

    ~Texts()
    {
        MemoryManager::Free(atlas);
        MemoryManager::Free(json);
    }
};

void FreeAsset(void* asset) { CSkeletonAsset::Free(static_cast<CSkeletonAsset*>(asset)); }

// Assets go on the main thread only (their pages may hold textures).
void FreeOnMainThread(CSkeletonAsset* asset)
{
    if (!g_pJobManager || g_pJobManager->AddJob(FreeAsset, asset, -1, nullptr, 0, true) < 0) FreeAsset(asset);
}

bool Parse(const Texts& t, std::vector<std::string>* pages)
{
    CSkeletonAsset* a = t.asset;
    t_recordedPages = pages;
    a->atlas = Atlas_Create(reinterpret_cast<const char*>(t.atlas), t.atlasLength, t.directory.c_str(), t.renderer,
                            SkeletonAsset_PageHooks());
    t_recordedPages = nullptr;
    a->json = SkeletonJson_Create(a->atlas);
    a->skeletonData = SkeletonJson_ReadSkeletonData(a->json, reinterpret_cast<const char*>(t.json));
    if (a->skeletonData) return true;
    g_OutputConsole.Output("Error: %s\n", a->json->error ? a->json->error : "");
    return false;
}

// Under the lock: takes the asset and texts out of the job for the parse,
// or ends the job when something is missing. False when there is nothing
// to parse (yet).
bool TakeTexts(int32_t jobId, Texts* t)
{
    SpriteLoadJob* job = Find(jobId);
    if (!job) return false;
    if (job->pagesOutstanding > 0) {
        Requeue(SkeletonAsync_ParseJob, jobId);
        return false;
    }
    if (!job->atlasText || !job->jsonText) return job->state = SPRITELOAD_LOAD_FAILED, false;
    if (!job->skeleton) return job->state = SPRITELOAD_NO_SPRITE, false;
    t->asset = static_cast<CSkeletonAsset*>(job->skeleton);
    job->skeleton = nullptr;
    t->atlas = job->atlasText.exchange(nullptr);
    t->json = job->jsonText.exchange(nullptr);
    t->atlasLength = job->atlasLength;
    t->directory = job->directory;
    t->renderer = job;
    return true;
}

// --- Pages ------------------------------------------------------------------------------

SkeletonPageRef TakeRef(void* user)
{
    auto* ref = static_cast<SkeletonPageRef*>(user);
    const SkeletonPageRef r = *ref;
    delete ref;
    return r;
}

void OnPageRead(uint8_t* data, int32_t size, void* user)
{
    {
        ReadHold& hold = Hold();
        std::lock_guard<std::mutex> held(hold.lock);
        if (hold.on) return hold.reads.push_back({data, size, user});
    }
    const SkeletonPageRef ref = TakeRef(user);
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(ref.jobId);
    const bool slot = job && ref.page >= 0 && static_cast<size_t>(ref.page) < job->pageData.size();
    if (slot && data && size > 0) {
        job->pageData[static_cast<size_t>(ref.page)] = data;
        job->pageSizes[static_cast<size_t>(ref.page)] = size;
    } else {
        MemoryManager::Free(data);
    }
    if (job) --job->pagesOutstanding;
}

void OnPageDecoded(uint8_t* pixels, int32_t width, int32_t height, void* user)
{
    const SkeletonPageRef ref = TakeRef(user);
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(ref.jobId);
    const size_t i = static_cast<size_t>(ref.page);
    if (!job || !pixels || width <= 0 || height <= 0 || ref.page < 0 || i >= job->pagePixels.size())
        return MemoryManager::Free(pixels);
    job->pagePixels[i] = pixels;
    job->pageWidths[i] = width;
    job->pageHeights[i] = height;
}

// The decoders by the image's first bytes; other pages decode when made.
bool DecodePage(const uint8_t* p, int32_t n, void* user, int32_t token)
{
    if (!p || n < 4) return false;
    if (p[0] == 0x89 && memcmp(p + 1, "PNG", 3) == 0) return Image_ReadPNGAsync(p, n, OnPageDecoded, user, token);
    if (memcmp(p, "fioq", 4) == 0 || memcmp(p, "2zoq", 4) == 0)
        return Image_ReadQoifAsync(p, n, OnPageDecoded, user, token);
    if (memcmp(p, "GIF8", 4) == 0) return Image_ReadGIFAsync(p, n, OnPageDecoded, user, token);
    if (p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Image_ReadJPEGAsync(p, n, OnPageDecoded, user, token);
    return false;
}

void WaitPageReads(void* argument)
{
    const int32_t id = JobOf(argument);
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(id);
    if (!job) return;
    // A cancelled job does not wait: its late pages find it gone.
    if (job->cancelled || job->failed) return void(job->state = SPRITELOAD_BUILD);
    if (job->pagesOutstanding > 0) return Requeue(WaitPageReads, id);
    job->state = job->prefetch ? SPRITELOAD_PAGE_DECODE : SPRITELOAD_BUILD;
}

void WaitPageDecodes(void* argument)
{
    Guard lock(TextureLoadManager::Lock());
    if (SpriteLoadJob* job = Find(JobOf(argument))) job->state = SPRITELOAD_BUILD;
}

// The texture of one page from its fetched file, which the texture keeps as
// its image, made resident now (from the worker's pixels when it decoded
// them); a page of another kind is decoded here. An unread page gets none.
void MakePageTexture(SpriteLoadJob* job, AtlasPage* page, size_t i)
{
    uint8_t* data = i < job->pageData.size() ? job->pageData[i] : nullptr;
    if (!data) return;
    int32_t id = GR_Texture_CreateFromImage(data, job->pageSizes[i]);
    if (id >= 0) {
        job->pageData[i] = nullptr;
        NativeTexture* native = GR_Texture_Entry(id)->native;
        native->ownsData = true;
        if (i < job->pagePixels.size() && job->pagePixels[i])
            Graphics::PrepareTexture(native, true, -1, job->pagePixels[i], job->pageWidths[i], job->pageHeights[i]);
        else
            Graphics::PrepareTexture(native);
    } else {
        int32_t w = 0, h = 0;
        uint8_t* pixels = SkeletonPage_Decode(data, job->pageSizes[i], page->width, page->height, &w, &h);
        if (!pixels) return;
        id = GR_Texture_CreateFromMemory(w, h, pixels, w * h * 4, TEXFORMAT_RGBA8, 0);
        MemoryManager::Free(pixels);
        if (id < 0) return;
    }
    auto* texture = new SkeletonPageTexture;
    texture->textureId = id;
    page->rendererObject = texture;
    page->width = GR_Texture_Entry(id)->width;
    page->height = GR_Texture_Entry(id)->height;
}

}  // namespace

void SkeletonAsync_ParseJob(void* argument)
{
    const int32_t id = JobOf(argument);
    Texts texts;
    {
        Guard lock(TextureLoadManager::Lock());
        if (!TakeTexts(id, &texts)) return;
    }
    std::vector<std::string> pages;
    const bool parsed = Parse(texts, &pages);
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(id);
    if (!job) return FreeOnMainThread(texts.asset);
    job->skeleton = texts.asset;
    job->pageNames = std::move(pages);
    job->state = parsed ? SPRITELOAD_ATLAS_PAGES : SPRITELOAD_LOAD_FAILED;
}

bool SkeletonAsync_LoadFiles(CSkeletonAsset* asset, const char* baseName, const char* directory, int32_t jobId)
{
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(jobId);
    if (!job) return false;
    job->skeleton = asset;
    job->directory = directory;
    job->pagesOutstanding = 2;
    const std::string stem = std::string(directory) + baseName;
    StartText(jobId, stem + ".atlas", true);
    StartText(jobId, stem + ".json", false);
    if (!g_pJobManager || g_pJobManager->AddJob(SkeletonAsync_ParseJob, AsArgument(jobId)) < 0)
        job->state = SPRITELOAD_LOAD_FAILED;
    return true;
}

void SkeletonAsync_RecordPage(AtlasPage*, const char* path)
{
    if (t_recordedPages) t_recordedPages->push_back(path ? path : "");
}

CSkeletonAsset* SkeletonAsync_SetupAtlasTextures(int32_t jobId)
{
    Guard lock(TextureLoadManager::Lock());
    SpriteLoadJob* job = Find(jobId);
    auto* asset = job ? static_cast<CSkeletonAsset*>(job->skeleton) : nullptr;
    if (!asset || !asset->atlas || asset->atlas->rendererObject != job) return nullptr;
    size_t i = 0;
    for (AtlasPage* page = asset->atlas->pages; page; page = page->next, ++i) MakePageTexture(job, page, i);
    asset->atlas->rendererObject = nullptr;
    job->skeleton = nullptr;
    return asset;
}

void SkeletonAsync_HoldPageReads(bool hold)
{
    std::vector<HeldRead> reads;
    {
        std::lock_guard<std::mutex> held(Hold().lock);
        Hold().on = hold;
        if (hold) return;
        reads.swap(Hold().reads);
    }
    for (const HeldRead& r : reads) OnPageRead(r.data, r.size, r.user);
}

int32_t SkeletonAsync_HeldPageReadCount()
{
    std::lock_guard<std::mutex> held(Hold().lock);
    return static_cast<int32_t>(Hold().reads.size());
}

void SkeletonAsync_Install()
{
    SkeletonLoadHooks& h = Skeleton_LoadHooks();
    h.hasSkeleton = [](const SpriteLoadJob* job) { return job->skeleton != nullptr; };
    h.onPageRead = OnPageRead;
    h.waitPageReads = WaitPageReads;
    h.decodePage = DecodePage;
    h.waitPageDecodes = WaitPageDecodes;
    h.freeSkeleton = FreeAsset;
}
