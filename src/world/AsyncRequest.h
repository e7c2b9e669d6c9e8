// The shared list of asynchronous requests: work that finishes outside the
// script's call reports back through one record per request. The frame
// loop's asynchronous step walks the list; creators complete requests by
// setting the state to 7. The list lock is re-entrant.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class AsyncRequest;

// (request, user data, payload map id out) -> event number.
using AsyncCompletion = int32_t (*)(AsyncRequest* request, void* userData, int32_t* payloadMap);
using AsyncCallback = void (*)(AsyncRequest* request);

enum AsyncRequestState : int32_t {
    ASYNC_PENDING = 1,
    ASYNC_PROGRESS = 3,  // a transfer reports its progress each frame
    ASYNC_COMPLETE = 7,
};

class AsyncRequest {
public:
    AsyncRequest(const char* url, int32_t dataSize, AsyncCompletion completion, AsyncCallback freeCallback,
                 void* userData, bool atTail);
    virtual ~AsyncRequest();
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;

    AsyncRequest* m_next = nullptr;
    uint8_t* m_data = nullptr;
    void* m_userData = nullptr;
    char* m_url = nullptr;
    AsyncCompletion m_completion = nullptr;
    AsyncCallback m_free = nullptr;
    AsyncCallback m_tick = nullptr;
    bool m_enabled = true;
    // What a worker thread writes while the main thread reads it (progress
    // events, the walk) is atomic.
    std::atomic<int32_t> m_state{ASYNC_PENDING};
    int32_t m_id = 0;
    std::atomic<bool> m_finished{false};
    std::atomic<int32_t> m_status{200};
    // An empty ds_map the request owns from construction (an HTTP
    // transfer's response headers); -1 when the data structures are not
    // installed.
    int32_t m_headersMap = -1;
    int32_t m_dataCapacity = 0;
    std::atomic<int32_t> m_dataLength{0};
    std::atomic<int32_t> m_contentLength{-1};
};

void AsyncRequest_LockList();
void AsyncRequest_UnlockList();
// Holds the list lock for a scope, also when it is left by an exception.
class AsyncListLockScope {
public:
    AsyncListLockScope() { AsyncRequest_LockList(); }
    ~AsyncListLockScope() { AsyncRequest_UnlockList(); }
    AsyncListLockScope(const AsyncListLockScope&) = delete;
    AsyncListLockScope& operator=(const AsyncListLockScope&) = delete;
};
// The head of the list (under the lock).
AsyncRequest* AsyncRequest_Head();
// The id the next request will take.
int32_t AsyncRequest_NextId();
// Where that id is kept (native libraries read it to learn their request's id).
const int32_t* AsyncRequest_NextIdAddress();
AsyncRequest* AsyncRequest_Find(int32_t id);
// Takes the request out of the list without deleting it; false when it
// was not listed.
bool AsyncRequest_Unlink(AsyncRequest* request);
// Unlinks and deletes without any event; nothing for a request not listed.
void AsyncRequest_Remove(AsyncRequest* request);
// Game end: what the list held is freed (free callback, then the request)
// without any event, so that no result of the old game reaches the next.
void AsyncRequest_ResetList();
