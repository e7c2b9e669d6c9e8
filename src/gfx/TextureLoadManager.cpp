#include "gfx/TextureLoadManager.h"

#include "core/MemoryManager.h"
#include "gfx/TextureTable.h"
#include "startup/Program.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncPost.h"

#include <algorithm>

namespace {

constexpr int32_t kImageLoadEvent = 60;

struct Manager {
    std::recursive_mutex lock;
    std::vector<SpriteLoadJob*> jobs;
    int32_t nextId = 0;
};
Manager g_manager;

// The status the finished job reports, having filled its sprite when it can.
int32_t Finish(SpriteLoadJob* job)
{
    const TextureLoadHooks& hooks = TextureLoad_Hooks();
    if (job->spriteDeleted) return -2;
    switch (job->state.load()) {
    case SPRITELOAD_LOAD_FAILED: return -4;
    case SPRITELOAD_DECODE_FAILED: return -5;
    default: break;
    }
    if (!hooks.spriteExists || !hooks.spriteExists(job->spriteIndex)) return -3;
    return hooks.finish && hooks.finish(job) ? 0 : -6;
}

bool Done(const SpriteLoadJob* job)
{
    const int32_t state = job->state.load();
    if (job->decoding) return false;
    return job->spriteDeleted || job->orphaned || state == SPRITELOAD_DECODED || state == SPRITELOAD_LOAD_FAILED ||
           state == SPRITELOAD_DECODE_FAILED;
}

}  // namespace

SpriteLoadJob::~SpriteLoadJob()
{
    MemoryManager::Free(data);
    MemoryManager::Free(pixels);
    for (TPE* e : entries) delete e;
}

TextureLoadHooks& TextureLoad_Hooks()
{
    static TextureLoadHooks hooks;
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
    Async_PostEvent(createMap ? createMap(4, pairs) : -1, kImageLoadEvent);
}

namespace TextureLoadManager {

std::recursive_mutex& Lock() { return g_manager.lock; }

int32_t ProcessJob(SpriteLoadJob* job)
{
    std::lock_guard<std::recursive_mutex> lock(g_manager.lock);
    job->id = g_manager.nextId++;
    g_manager.jobs.push_back(job);
    return job->id;
}

SpriteLoadJob* FindJob(int32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(g_manager.lock);
    for (SpriteLoadJob* job : g_manager.jobs)
        if (job->id == id) return job;
    return nullptr;
}

void MarkSpriteDeleted(int32_t spriteIndex)
{
    std::lock_guard<std::recursive_mutex> lock(g_manager.lock);
    for (SpriteLoadJob* job : g_manager.jobs)
        if (job->spriteIndex == spriteIndex) job->spriteDeleted = true;
}

void Step()
{
    std::vector<SpriteLoadJob*> done;
    {
        std::lock_guard<std::recursive_mutex> lock(g_manager.lock);
        auto split = std::stable_partition(g_manager.jobs.begin(), g_manager.jobs.end(),
                                           [](const SpriteLoadJob* j) { return !Done(j); });
        done.assign(split, g_manager.jobs.end());
        g_manager.jobs.erase(split, g_manager.jobs.end());
    }
    for (SpriteLoadJob* job : done) {
        if (job->orphaned) {
            delete job;
            continue;
        }
        const int32_t status = Finish(job);
        SpriteLoad_PostEvent(job->fileName.c_str(), job->spriteIndex, job->httpStatus, status);
        delete job;
    }
}

void Clear()
{
    std::lock_guard<std::recursive_mutex> lock(g_manager.lock);
    // Jobs still being decoded are left to end; the next step drops them.
    auto busy = std::stable_partition(g_manager.jobs.begin(), g_manager.jobs.end(),
                                      [](const SpriteLoadJob* j) { return j->decoding; });
    for (auto it = busy; it != g_manager.jobs.end(); ++it) delete *it;
    g_manager.jobs.erase(busy, g_manager.jobs.end());
    for (SpriteLoadJob* job : g_manager.jobs) job->orphaned = true;
}

int32_t JobCount()
{
    std::lock_guard<std::recursive_mutex> lock(g_manager.lock);
    return static_cast<int32_t>(g_manager.jobs.size());
}

}  // namespace TextureLoadManager

void TextureLoadManager_Install()
{
    Async_LoadHooks().stepLoads = TextureLoadManager::Step;
    Program_Steps().freeGame.Add(TextureLoadManager::Clear);
}
