/*
 * Drives the background loading of texture pages, texture groups and sprites as three lists of
 * records under one recursive lock. A request enters its list on its first step, or is run to its
 * end by the caller without being listed; Update then moves each listed record one state further
 * and deletes the finished ones. Cancelling sets flags that later steps act on, so a record stays
 * valid while a worker still knows its id. Sprite jobs alternate between worker states, which
 * Update leaves alone, and main-thread states handled in StepJob, which also posts the result
 * event. What needs sprite or skeleton code goes through two hook tables, and an unfilled hook
 * ends the job with a failure status.
 */
#include "gfx/TextureLoadManager.h"

#include "core/DebugConsole.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoadManagerInternal.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "platform/FileAsync.h"
#include "platform/Files.h"
#include "startup/Program.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncPost.h"

#include <algorithm>

namespace {

constexpr int32_t kImageLoadEvent = 60;

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

SpriteLoadJob::~SpriteLoadJob()
{
    // A finished sprite keeps copies of the image and takes the entries it
    // uses; the atlas pages' bytes become the skeleton's.
    if (!handedOver)
        for (uint8_t* page : pageData) MemoryManager::Free(page);
    if (skeleton && Skeleton_LoadHooks().freeSkeleton) Skeleton_LoadHooks().freeSkeleton(skeleton);
    MemoryManager::Free(atlasText.load());
    MemoryManager::Free(jsonText.load());
    MemoryManager::Free(data);
    for (TPE* e : entries) delete e;
    MemoryManager::Free(pixels);
    for (uint8_t* page : pagePixels) MemoryManager::Free(page);
}

TextureLoadHooks& TextureLoad_Hooks()
{
    // Built on first use, so another module may fill the hooks during start-up whatever the order
    // of static construction.
    static TextureLoadHooks hooks;
    return hooks;
}

SkeletonLoadHooks& Skeleton_LoadHooks()
{
    static SkeletonLoadHooks hooks;
    return hooks;
}

void SpriteLoad_PostEvent(const char* fileName, int32_t id, int32_t httpStatus, int32_t status)
{
    auto createMap = Async_PayloadHooks().createMap;
    const AsyncMapPair pairs[] = {
        {"filename", 0, fileName ? fileName : ""},
        {"id", static_cast<double>(id), nullptr},
        {"http_status", static_cast<double>(httpStatus), nullptr},
        {"status", static_cast<double>(status), nullptr},
    };
    // Without a map builder the event is still posted, with -1 in place of the map.
    Async_PostEvent(createMap ? createMap(4, pairs) : -1, kImageLoadEvent);
}

namespace TextureLoadManager {

State& Queues()
{
    static State state;
    return state;
}

int32_t NextId(int32_t* counter)
{
    // The caller holds the lock. Ids count up and wrap to 0: after 2147483647 comes 0, not a
    // negative number, so -1 can keep meaning "none".
    const int32_t id = *counter;
    *counter = id == INT32_MAX ? 0 : id + 1;
    return id;
}

std::recursive_mutex& Lock() { return Queues().lock; }
Settings& Config() { return Queues().settings; }

// --- Group requests ---------------------------------------------------------------------

namespace {

// State 0: a texture request for every page of the group inside the table.
void StartGroup(TextureGroupRequest* g, bool oneStep)
{
    const TextureGroup* group = GR_TextureGroup_Get(g->group);
    if (!group) {
        g->state = GROUPREQ_BAD_GROUP;
    } else {
        // A copy, so the loop stays valid even if processing a request changes the group's own
        // list.
        const std::vector<int32_t> textures = group->textures;
        for (int32_t id : textures) {
            if (!GR_Texture_Entry(id)) continue;
            TextureRequest* r = NewTextureRequest(id, g->prefetch);
            ProcessTextureRequest(r, oneStep);
            // Stepped requests belong to the queue, which deletes them when finished; one run to
            // completion was never queued and is freed here.
            if (!oneStep) delete r;
        }
        // No finished page request may ever take the status again (a group
        // without pages): the wait starts from the pages as they stand.
        GR_TextureGroup_UpdateStatus(g->group);
        g->state = GROUPREQ_WAITING;
    }
    // Queued only after its state has left GROUPREQ_NEW, so Update never starts it a second time.
    // A bad group is queued too and finishes on a later step.
    if (oneStep) Queues().groups.push_back(g);
}

// Whether every page of the group can still load: one outside the table
// never will, so the request does not wait for it.
bool AllPagesExist(const TextureGroup* group)
{
    // An empty group passes this test, so a synchronous wait on one that does not count as loaded
    // ends as GROUPREQ_PAGE_FAILED.
    return std::all_of(group->textures.begin(), group->textures.end(),
                       [](int32_t id) { return GR_Texture_Entry(id) != nullptr; });
}

void WaitGroup(TextureGroupRequest* g, bool oneStep)
{
    // The order of the tests matters: cancelling wins even when the group is gone, and a failed
    // page wins over a loaded group. A group that is loaded but not resident satisfies a plain
    // request, while a prefetch keeps waiting.
    const TextureGroup* group = GR_TextureGroup_Get(g->group);
    if (g->cancelled) g->state = GROUPREQ_CANCELLED;
    else if (!group) g->state = GROUPREQ_BAD_GROUP;
    else if (group->failed) g->state = GROUPREQ_PAGE_FAILED;
    else if (group->loaded && (!g->prefetch || group->resident)) g->state = GROUPREQ_LOADED;
    // Run to completion every page has had its turn: waiting longer would spin.
    else if (!oneStep) g->state = AllPagesExist(group) ? GROUPREQ_PAGE_FAILED : GROUPREQ_BAD_GROUP;
}

bool StepGroupRequest(TextureGroupRequest* g, bool oneStep)
{
    // The outcome has a state of its own for one step, and leaving it gives the result: a good
    // load runs 0, 1, 2, 4 and returns true, a failed page runs 0, 1, 6, 4 and returns false.
    // Until then true only means "still going", and a cancelled request also ends with true.
    switch (g->state.load()) {
    case GROUPREQ_NEW: StartGroup(g, oneStep); return true;
    case GROUPREQ_WAITING: WaitGroup(g, oneStep); return true;
    case GROUPREQ_LOADED:
    case GROUPREQ_CANCELLED: g->state = GROUPREQ_FINISHED; return true;
    case GROUPREQ_BAD_GROUP:
    case GROUPREQ_PAGE_FAILED: g->state = GROUPREQ_FINISHED; return false;
    default: return true;
    }
}

}  // namespace

bool ProcessGroupRequest(TextureGroupRequest* request, bool oneStep)
{
    Guard lock(Queues().lock);
    if (oneStep) return StepGroupRequest(request, true);
    // Only the last step's result survives the loop. The loop ends because WaitGroup without
    // oneStep always picks an outcome.
    bool ok = true;
    while (request->state != GROUPREQ_FINISHED) ok = StepGroupRequest(request, false);
    return ok;
}

TextureGroupRequest* NewGroupRequest(int32_t group, bool prefetch)
{
    // The record is in no list yet: the caller owns it until a one-step ProcessGroupRequest queues
    // it.
    auto* g = new TextureGroupRequest();
    Guard lock(Queues().lock);
    g->id = NextId(&Queues().nextGroup);
    g->group = group;
    g->prefetch = prefetch;
    return g;
}

int32_t FindGroupRequest(int32_t group, int32_t prefetch)
{
    Guard lock(Queues().lock);
    for (const TextureGroupRequest* g : Queues().groups) {
        if (g->group != group || g->state == GROUPREQ_FINISHED) continue;
        // A prefetch of 0 matches either kind, since a pending prefetch also covers a plain load;
        // a nonzero one matches prefetch requests only.
        if (prefetch == 0 || g->prefetch == (prefetch != 0)) return g->id;
    }
    return -1;
}

namespace {

void CancelPages(int32_t group)
{
    // The caller holds the lock. Requests are only flagged here and end in their own steps.
    const TextureGroup* g = GR_TextureGroup_Get(group);
    if (!g) return;
    for (TextureRequest* r : Queues().textures)
        if (std::find(g->textures.begin(), g->textures.end(), r->textureId) != g->textures.end()) r->cancelled = true;
}

}  // namespace

void CancelGroupRequest(int32_t group)
{
    Guard lock(Queues().lock);
    for (TextureGroupRequest* g : Queues().groups)
        if (g->group == group) g->cancelled = true;
    // Pages loading one by one (without a group request) stop too.
    CancelPages(group);
}

void CancelTexture(int32_t textureId)
{
    Guard lock(Queues().lock);
    for (TextureRequest* r : Queues().textures)
        if (r->textureId == textureId) r->cancelled = true;
    const TexturePage* page = GR_Texture_Entry(textureId);
    // Stopping one page stops its whole group: with three pages loading, cancelling one flags the
    // requests of the other two as well. The lock is taken again inside, which the recursive mutex
    // allows.
    if (page && page->group >= 0) CancelGroupRequest(page->group);
}

bool LoadGroup(int32_t index, bool prefetch, bool oneStep)
{
    const TextureGroup* group = GR_TextureGroup_Get(index);
    if (!group) {
        g_OutputConsole.Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", index);
        return false;
    }
    if (group->loadType == TEXGROUP_IN_FILE) {
        g_OutputConsole.Output("TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with "
                               "texturegroup_load() - \"%s\" is of type Default\n",
                               group->name.c_str());
        return true;
    }
    if (group->loaded && (!prefetch || group->resident)) return true;
    // A pending request that already covers this one is not doubled; false here means "not loaded
    // yet", not an error.
    if (FindGroupRequest(index, prefetch ? 1 : 0) != -1) return false;
    TextureGroupRequest* g = NewGroupRequest(index, prefetch);
    const bool ok = ProcessGroupRequest(g, oneStep);
    // The queue owns the request from here on, so it must not be deleted. True only says that its
    // first step was taken.
    if (oneStep) return ok;
    delete g;
    group = GR_TextureGroup_Get(index);
    // Judged by the group's own status, looked up again after the run, because a request can end
    // with true without having loaded anything.
    return group && group->loaded && (group->resident || !prefetch);
}

bool UnloadGroup(int32_t index)
{
    const TextureGroup* group = GR_TextureGroup_Get(index);
    if (!group) {
        g_OutputConsole.Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", index);
        return false;
    }
    if (group->loadType == TEXGROUP_IN_FILE) {
        g_OutputConsole.Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                               group->name.c_str());
        return false;
    }
    // Cancelled first, so that requests under way do not go on to load the pages freed below.
    CancelGroupRequest(index);
    // Batched vertices may still refer to these textures and have to be drawn before the textures
    // are freed.
    Graphics::Flush();
    for (int32_t id : group->textures) {
        const TexturePage* page = GR_Texture_Entry(id);
        if (page && page->inUse) GR_Texture_Free(id);
    }
    GR_TextureGroup_UpdateStatus(index);
    return true;
}

// --- Sprite jobs ------------------------------------------------------------------------

namespace {

int32_t SpriteStatus(int32_t state)
{
    // Only the four failure states get here, so the default is SPRITELOAD_BUILD_FAILED. Success is
    // 0 and a deleted sprite -2, both passed to Report directly.
    switch (state) {
    case SPRITELOAD_NO_SPRITE: return -3;
    case SPRITELOAD_LOAD_FAILED: return -4;
    case SPRITELOAD_DECODE_FAILED: return -5;
    default: return -6;
    }
}

// Held before states 2, 4 and 6: a cancelled or failed job goes at once.
bool Interrupted(SpriteLoadJob* job)
{
    // Cancelling is tested first: a job that is both cancelled and failed finishes silently, while
    // a failed one alone posts status -2.
    if (job->cancelled) job->state = SPRITELOAD_CANCELLED;
    else if (job->failed) job->state = SPRITELOAD_DELETED;
    else return false;
    return true;
}

// The job's id travels in the pointer itself instead of the job's address, so a worker has to look
// the job up and can find it gone.
void* AsJobArgument(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }

// One atlas page file: the save area's copy at once, the bundle's on a job
// (at once when that can't start); one in neither counts as read without data.
void ReadAtlasPage(SpriteLoadJob* job, int32_t i, FileLoadedCallback onRead)
{
    const char* name = job->pageNames[static_cast<size_t>(i)].c_str();
    std::string path;
    // A file in the save area hides one of the same name in the bundle.
    const bool saved = File_ResolveSavePath(path, name) == 0 && File_ExistsAtPath(path);
    if (!saved && !(File_ResolveBundlePath(path, name) == 0 && File_ExistsAtPath(path))) {
        --job->pagesOutstanding;
        return;
    }
    if (!saved) {
        // Once the read has started, the ref belongs to its completion, which also counts the page
        // off; if it does not start, the ref is freed here and the page is read at once below.
        auto* ref = new SkeletonPageRef{job->id, i};
        if (File_LoadWholeAsync(path, onRead, ref)) return;
        delete ref;
    }
    int32_t size = 0;
    uint8_t* data = File_LoadWhole(path, &size);
    if (data && size > 0) {
        job->pageData[static_cast<size_t>(i)] = data;
        job->pageSizes[static_cast<size_t>(i)] = size;
    } else {
        // An empty file is treated like a missing one: the page keeps its null data and
        // DecodeAtlasPages skips it.
        MemoryManager::Free(data);
    }
    --job->pagesOutstanding;
}

// State 2: the atlas pages are read; the skeleton code waits for them.
void ReadAtlasPages(SpriteLoadJob* job)
{
    const SkeletonLoadHooks& hooks = Skeleton_LoadHooks();
    if (Interrupted(job)) return;
    if (!hooks.hasSkeleton || !hooks.hasSkeleton(job) || job->pageNames.empty() || !hooks.waitPageReads ||
        !hooks.onPageRead)
        return void(job->state = SPRITELOAD_NO_SPRITE);
    const size_t n = job->pageNames.size();
    job->pageData.assign(n, nullptr);
    job->pageSizes.assign(n, 0);
    // The full count is set before the first read starts. Counted up page by page, it could fall
    // to 0 after the first of three pages and end the wait too early.
    job->pagesOutstanding = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) ReadAtlasPage(job, static_cast<int32_t>(i), hooks.onPageRead);
    // Set before the wait job is added: that job may run at once on a worker and move the state
    // on, which a later store here would undo.
    job->state = SPRITELOAD_PAGE_WAIT;
    if (!g_pJobManager || g_pJobManager->AddJob(hooks.waitPageReads, AsJobArgument(job->id)) < 0)
        job->state = SPRITELOAD_LOAD_FAILED;
}

// State 4: the skeleton code decodes the pages and then moves the job to 6.
void DecodeAtlasPages(SpriteLoadJob* job)
{
    const SkeletonLoadHooks& hooks = Skeleton_LoadHooks();
    if (Interrupted(job)) return;
    if (!hooks.hasSkeleton || !hooks.hasSkeleton(job) || job->pageNames.empty() || !hooks.waitPageDecodes ||
        !hooks.decodePage)
        return void(job->state = SPRITELOAD_NO_SPRITE);
    if (!g_pJobManager) return void(job->state = SPRITELOAD_DECODE_FAILED);
    const size_t n = job->pageData.size();
    job->pagePixels.assign(n, nullptr);
    job->pageWidths.assign(n, 0);
    job->pageHeights.assign(n, 0);
    // The decodes hold the token; the wait job starts once it is gone.
    const int32_t token = g_pJobManager->CreateTaskToken();
    for (size_t i = 0; i < n; ++i) {
        // A page without data gets no decode, and its pixels stay null with size 0 x 0.
        if (!job->pageData[i]) continue;
        auto* ref = new SkeletonPageRef{job->id, static_cast<int32_t>(i)};
        if (!hooks.decodePage(job->pageData[i], job->pageSizes[i], ref, token)) delete ref;
    }
    job->state = SPRITELOAD_PAGE_DECODING;
    if (g_pJobManager->AddJob(hooks.waitPageDecodes, AsJobArgument(job->id), -1, &token, 1) < 0)
        job->state = SPRITELOAD_DECODE_FAILED;
    // Released only after the wait job has been added with the token as its dependency.
    g_pJobManager->ReleaseTaskToken(token);
}

void BuildSprite(SpriteLoadJob* job)
{
    const TextureLoadHooks& hooks = TextureLoad_Hooks();
    if (Interrupted(job)) return;
    // The sprite may have gone while the files were loading, so its slot is checked again just
    // before it is filled.
    if (!hooks.spriteExists || !hooks.spriteExists(job->spriteIndex)) return void(job->state = SPRITELOAD_NO_SPRITE);
    job->state = hooks.finish && hooks.finish(job) ? SPRITELOAD_DONE : SPRITELOAD_BUILD_FAILED;
}

void Report(SpriteLoadJob* job, int32_t status, int32_t next)
{
    SpriteLoad_PostEvent(job->fileName.c_str(), job->spriteIndex, job->httpStatus, status);
    job->state = next;
}

void StepJob(SpriteLoadJob* job)
{
    // One state a frame: a build that succeeds in one update posts its event in the next and is
    // removed in that same pass. A failed one posts, rests in SPRITELOAD_REPORTED for a frame so
    // that the event goes out once, and then finishes.
    switch (job->state.load()) {
    case SPRITELOAD_ATLAS_PAGES: ReadAtlasPages(job); break;
    case SPRITELOAD_PAGE_DECODE: DecodeAtlasPages(job); break;
    case SPRITELOAD_BUILD: BuildSprite(job); break;
    case SPRITELOAD_DONE:
        // Tells the destructor to leave the atlas page bytes alone, as they now belong to the
        // skeleton.
        job->handedOver = true;
        Report(job, 0, SPRITELOAD_FINISHED);
        break;
    case SPRITELOAD_DELETED: Report(job, -2, SPRITELOAD_FINISHED); break;
    case SPRITELOAD_CANCELLED:
    case SPRITELOAD_REPORTED: job->state = SPRITELOAD_FINISHED; break;
    case SPRITELOAD_NO_SPRITE:
    case SPRITELOAD_LOAD_FAILED:
    case SPRITELOAD_DECODE_FAILED:
    case SPRITELOAD_BUILD_FAILED:
        // A decode still reading the job's bytes keeps it until it reports.
        if (job->decoding) break;
        // A job left by an ended game finishes without an event, even if it had failed before.
        if (job->cancelled) job->state = SPRITELOAD_FINISHED;
        else Report(job, SpriteStatus(job->state), SPRITELOAD_REPORTED);
        break;
    default: break;  // fetching, waiting for pages or decodes
    }
}

}  // namespace

int32_t ProcessJob(SpriteLoadJob* job)
{
    Guard lock(Queues().lock);
    job->id = NextId(&Queues().nextJob);
    job->state = SPRITELOAD_FETCHING;
    // The list owns the job from here and Update deletes it, so it must have been allocated with
    // new.
    Queues().jobs.push_back(job);
    return job->id;
}

SpriteLoadJob* FindRequest(int32_t id)
{
    // This lock ends with the call. A caller that uses the returned job must hold Lock() itself,
    // or Update may delete the job meanwhile.
    Guard lock(Queues().lock);
    for (SpriteLoadJob* job : Queues().jobs)
        if (job->id == id) return job;
    return nullptr;
}

void MarkSpriteDeleted(int32_t spriteIndex)
{
    Guard lock(Queues().lock);
    for (SpriteLoadJob* job : Queues().jobs)
        if (job->spriteIndex == spriteIndex) job->failed = true;
}

// --- The frame step ---------------------------------------------------------------------

namespace {

// One step of each record (the list may grow meanwhile), then the finished ones go.
template <typename T, typename Step, typename Done>
void Pass(std::vector<T*>& list, Step step, Done done)
{
    Guard lock(Queues().lock);
    // By index with the size read each time, because a step may append and move the vector's
    // storage. Records appended meanwhile get their step in the same pass.
    for (size_t i = 0; i < list.size(); ++i) step(list[i]);
    // A partition keeps every finished pointer for the deletes below, where remove_if could
    // overwrite some. With A and C finished, A B C becomes B A C; B stays, and survivors keep
    // their order.
    auto split = std::stable_partition(list.begin(), list.end(), [&](T* r) { return !done(r); });
    for (auto it = split; it != list.end(); ++it) delete *it;
    list.erase(split, list.end());
}

}  // namespace

void Update()
{
    constexpr int32_t kUploadsPerFrame = 2;
    State& q = Queues();
    // Set afresh on each call, so uploads not used in one frame do not add up for the next.
    q.uploadsLeft = kUploadsPerFrame;
    // Textures are stepped before groups, so a waiting group can see the pages that finished in
    // this same update.
    Pass(q.textures, [](TextureRequest* r) { StepTextureRequest(r, true); },
         [](TextureRequest* r) { return r->state == TEXREQ_FINISHED; });
    // A finished job whose decode is still running stays listed, because its destructor would free
    // the bytes being read.
    Pass(q.jobs, StepJob, [](SpriteLoadJob* j) { return j->state == SPRITELOAD_FINISHED && !j->decoding; });
    Pass(q.groups, [](TextureGroupRequest* g) { StepGroupRequest(g, true); },
         [](TextureGroupRequest* g) { return g->state == GROUPREQ_FINISHED; });
}

void Clear()
{
    Guard lock(Queues().lock);
    // Records a worker may still write to are cancelled and end in later steps.
    // The next game's texture table replaces the pages they point at.
    for (TextureRequest* r : Queues().textures) {
        r->cancelled = true;
        r->page = nullptr;
    }
    for (TextureGroupRequest* g : Queues().groups) g->cancelled = true;
    for (SpriteLoadJob* job : Queues().jobs) job->cancelled = true;
}

int32_t JobCount()
{
    // Includes cancelled jobs that Update has not removed yet, so the count need not be 0 right
    // after Clear.
    Guard lock(Queues().lock);
    return static_cast<int32_t>(Queues().jobs.size());
}

int32_t TextureRequestCount()
{
    Guard lock(Queues().lock);
    return static_cast<int32_t>(Queues().textures.size());
}

int32_t GroupRequestCount()
{
    Guard lock(Queues().lock);
    return static_cast<int32_t>(Queues().groups.size());
}

}  // namespace TextureLoadManager

void TextureLoadManager_Install()
{
    Async_LoadHooks().stepLoads = TextureLoadManager::Update;
    // Group requests outlive the groups cleared next, which is why Clear flags them: WaitGroup
    // tests the flag before it looks at the group.
    Program_Steps().freeGame.Add(TextureLoadManager::Clear);
    Program_Steps().freeGame.Add(GR_TextureGroup_Clear);
}
