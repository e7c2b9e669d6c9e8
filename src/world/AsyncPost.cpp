#include "world/AsyncPost.h"

#include "world/AsyncDispatch.h"
#include "world/AsyncRequest.h"

namespace {

struct AsyncPostedEvent {
    int32_t map;
    int32_t eventNumber;
    int32_t buffer;
};

int32_t PostedEvent_Complete(AsyncRequest*, void* userData, int32_t* payloadMap)
{
    const auto* posted = static_cast<const AsyncPostedEvent*>(userData);
    *payloadMap = posted->map;
    return posted->eventNumber;
}

void PostedEvent_Free(AsyncRequest* request)
{
    auto* posted = static_cast<AsyncPostedEvent*>(request->m_userData);
    if (!posted) return;
    void (*freeBuffer)(int32_t) = Async_PayloadHooks().freeBuffer;
    if (posted->buffer >= 0 && freeBuffer) freeBuffer(posted->buffer);
    delete posted;
    request->m_userData = nullptr;
}

}  // namespace

void Async_PostEventWithBuffer(int32_t payloadMap, int32_t buffer, int32_t eventNumber)
{
    auto* posted = new AsyncPostedEvent{payloadMap, eventNumber, buffer};
    AsyncRequest_LockList();
    auto* request = new AsyncRequest(nullptr, 0, PostedEvent_Complete, PostedEvent_Free, posted, true);
    request->m_state = ASYNC_COMPLETE;
    AsyncRequest_UnlockList();
}

void Async_PostEvent(int32_t payloadMap, int32_t eventNumber) { Async_PostEventWithBuffer(payloadMap, -1, eventNumber); }
