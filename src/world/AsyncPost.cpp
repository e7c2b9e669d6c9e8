/*
 * Turns a finished result into a request that is complete from the start, so the next eligible
 * walk dispatches it. Complete hands over the map and event number, the event runs, then Free
 * releases the buffer before the record is deleted.
 */
#include "world/AsyncPost.h"

#include "core/BlockPool.h"
#include "world/AsyncDispatch.h"
#include "world/AsyncRequest.h"

namespace {

// Declared early: the class allocates from the pool, whose block size needs the complete class.
BlockPool& PostedPool();

// A posted event is a request that carries its payload; its records come
// from a pool, as events are posted many a frame.
class PostedEvent final : public AsyncRequest {
public:
    BLOCK_POOL_ALLOCATION(PostedPool())

    PostedEvent(int32_t payloadMap, int32_t buffer, int32_t eventNumber)
        : AsyncRequest(nullptr, 0, Complete, Free, nullptr, true),
          m_map(payloadMap),
          m_eventNumber(eventNumber),
          m_buffer(buffer)
    {
    }

private:
    static int32_t Complete(AsyncRequest* request, void*, int32_t* payloadMap)
    {
        const auto* posted = static_cast<const PostedEvent*>(request);
        *payloadMap = posted->m_map;
        return posted->m_eventNumber;
    }
    static void Free(AsyncRequest* request)
    {
        auto* posted = static_cast<PostedEvent*>(request);
        void (*freeBuffer)(int32_t) = Async_PayloadHooks().freeBuffer;
        // A negative buffer means the event owns none.
        if (posted->m_buffer >= 0 && freeBuffer) freeBuffer(posted->m_buffer);
        posted->m_buffer = -1;
    }

    int32_t m_map;
    int32_t m_eventNumber;
    int32_t m_buffer;
};

BlockPool& PostedPool()
{
    // Never destroyed, so records can still be returned during program exit.
    static BlockPool& pool = *new BlockPool(sizeof(PostedEvent), kPostedEventPoolKeep);
    return pool;
}

}  // namespace

void Async_PostEventWithBuffer(int32_t payloadMap, int32_t buffer, int32_t eventNumber)
{
    // Held until the state is set, so a walk under this lock cannot meet the request before it is
    // complete.
    AsyncRequest_LockList();
    auto* request = new PostedEvent(payloadMap, buffer, eventNumber);
    request->m_state = ASYNC_COMPLETE;
    AsyncRequest_UnlockList();
}

void Async_PostEvent(int32_t payloadMap, int32_t eventNumber) { Async_PostEventWithBuffer(payloadMap, -1, eventNumber); }
