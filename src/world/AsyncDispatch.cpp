#include "world/AsyncDispatch.h"

#include "core/DebugConsole.h"
#include "world/AsyncPost.h"
#include "world/AsyncRequest.h"
#include "startup/Program.h"
#include "world/EventBuiltins.h"
#include "world/FrameLoop.h"
#include "world/GameFrame.h"
#include "world/OverlayCalls.h"

namespace {

constexpr int32_t kEventHttp = 62;
constexpr int32_t kFirstAsyncEvent = 60;

int32_t g_ownSlot = -1;

// The payload as ds_map_destroy would: a script that destroyed async_load
// in its event is told, not destroyed again.
void DestroyPayload()
{
    int32_t& slot = Async_PayloadSlot();
    if (slot >= 0) {
        const AsyncPayloadHooks& h = Async_PayloadHooks();
        if (!h.destroyMap || !h.destroyMap(slot))
            g_DebugConsole.Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", slot);
    }
    slot = -1;
}

int32_t CreateMap(int32_t count, const AsyncMapPair* pairs)
{
    const AsyncPayloadHooks& h = Async_PayloadHooks();
    return h.createMap ? h.createMap(count, pairs) : -1;
}

// A transfer in progress: one event 62 per frame; the request stays.
void FireProgress(const AsyncRequest* r)
{
    const AsyncMapPair pairs[] = {
        {"id", double(r->m_id), nullptr},
        {"status", 1.0, nullptr},
        {"url", 0.0, r->m_url ? r->m_url : ""},
        {"contentLength", double(r->m_contentLength), nullptr},
        {"sizeDownloaded", double(r->m_dataLength), nullptr},
    };
    int32_t& slot = Async_PayloadSlot();
    slot = -1;
    slot = CreateMap(5, pairs);
    Event_PerformAsyncAll(kEventHttp);
    DestroyPayload();
}

// An unlinked complete request: its event, then it is gone.
void Dispatch(AsyncRequest* r)
{
    int32_t& slot = Async_PayloadSlot();
    slot = -1;
    if (r->m_completion) {
        const int32_t number = r->m_completion(r, r->m_userData, &slot);
        if (number >= kFirstAsyncEvent) Event_PerformAsyncAll(number);
    }
    DestroyPayload();
    if (r->m_free) r->m_free(r);
    delete r;
}

// One request of the walk.
void Visit(AsyncRequest* r)
{
    if (r->m_tick) r->m_tick(r);
    if (r->m_state == ASYNC_PROGRESS && r->m_completion) {
        FireProgress(r);
    } else if (r->m_state == ASYNC_COMPLETE) {
        AsyncRequest_Unlink(r);
        Dispatch(r);
    }
}

void ResetAtGameEnd()
{
    ValueList_Clear();
    AsyncRequest_ResetList();
    Async_PayloadSlot() = -1;
}

}  // namespace

AsyncPayloadHooks& Async_PayloadHooks()
{
    static AsyncPayloadHooks hooks;
    return hooks;
}

int32_t& Async_PayloadSlot()
{
    int32_t* slot = Async_PayloadHooks().payloadSlot;
    return slot ? *slot : g_ownSlot;
}

AsyncNetHooks& Async_NetHooks()
{
    static AsyncNetHooks hooks;
    return hooks;
}

AsyncLoadHooks& Async_LoadHooks()
{
    static AsyncLoadHooks hooks;
    return hooks;
}

void Async_DispatchAll()
{
    if (Async_NetHooks().serviceThreads) Async_NetHooks().serviceThreads();
    if (Async_LoadHooks().stepLoads) Async_LoadHooks().stepLoads();
    // Held for the whole walk, also while events run scripts.
    AsyncListLockScope lock;
    ValueList_RunAll();
    // Ids count up, so what events post from here on has this id or more
    // and waits for the next frame, wherever it was linked; an event that
    // posts again each time cannot keep the walk going. Events take no
    // older request out of the list, so the next one survives them.
    const int32_t firstPosted = AsyncRequest_NextId();
    for (AsyncRequest* r = AsyncRequest_Head(); r;) {
        AsyncRequest* next = r->m_next;
        if (r->m_enabled && r->m_id < firstPosted) Visit(r);
        r = next;
    }
}

void Async_Install()
{
    FrameLoop_Hooks().dispatchAsync = Async_DispatchAll;
    World_EventBuiltinHooks().postAsync = Async_PostEvent;
    Program_Steps().freeGame.Add(ResetAtGameEnd);
}
