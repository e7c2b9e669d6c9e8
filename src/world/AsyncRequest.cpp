/*
 * Keeps the requests in one linked list behind a re-entrant lock. A request links itself in and
 * takes its id while it is constructed, all under that lock. The destructor frees what the request
 * owns but does not unlink it, so a listed request must leave through Remove or ResetList, or be
 * unlinked before it is deleted.
 */
#include "world/AsyncRequest.h"

#include "world/AsyncDispatch.h"

#include <cstdlib>
#include <cstring>

namespace {

std::recursive_mutex& ListLock()
{
    static std::recursive_mutex lock;
    return lock;
}

AsyncRequest* g_head = nullptr;
// The last request, so that posting at the tail does not walk the list.
AsyncRequest* g_tail = nullptr;
int32_t g_counter = 0;

}  // namespace

void AsyncRequest_LockList() { ListLock().lock(); }
void AsyncRequest_UnlockList() { ListLock().unlock(); }
AsyncRequest* AsyncRequest_Head() { return g_head; }
int32_t AsyncRequest_NextId() { return g_counter; }
const int32_t* AsyncRequest_NextIdAddress() { return &g_counter; }

AsyncRequest::AsyncRequest(const char* url, int32_t dataSize, AsyncCompletion completion, AsyncCallback freeCallback,
                           void* userData, bool atTail)
    : m_userData(userData), m_completion(completion), m_free(freeCallback)
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    if (dataSize > 0) {
        m_data = static_cast<uint8_t*>(malloc(size_t(dataSize)));
        if (m_data) {
            memset(m_data, 0xFF, size_t(dataSize));
            m_dataCapacity = dataSize;
        }
    }
    if (url) m_url = strdup(url);
    // A tail post to an empty list takes the other branch too: m_next becomes null, and head and
    // tail both become this request.
    if (atTail && g_head) {
        g_tail->m_next = this;
        g_tail = this;
    } else {
        m_next = g_head;
        g_head = this;
        if (!m_next) g_tail = this;
    }
    m_id = g_counter++;
    // Taken under the list lock: the list lock comes before the data
    // structures' lock, which the hook takes.
    if (int32_t (*create)() = Async_PayloadHooks().createEmptyMap) m_headersMap = create();
}

AsyncRequest::~AsyncRequest()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    free(m_data);
    free(m_url);
    if (m_headersMap >= 0 && Async_PayloadHooks().destroyMap) Async_PayloadHooks().destroyMap(m_headersMap);
    m_headersMap = -1;
}

AsyncRequest* AsyncRequest_Find(int32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    for (AsyncRequest* r = g_head; r; r = r->m_next)
        if (r->m_id == id) return r;
    return nullptr;
}

bool AsyncRequest_Unlink(AsyncRequest* request)
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    AsyncRequest* previous = nullptr;
    // link is the address of the pointer that leads to the current request, so the head needs no
    // special case. With A then B listed, unlinking B stops with previous at A, which becomes the
    // tail.
    for (AsyncRequest** link = &g_head; *link; previous = *link, link = &(*link)->m_next) {
        if (*link != request) continue;
        *link = request->m_next;
        if (g_tail == request) g_tail = previous;
        request->m_next = nullptr;
        return true;
    }
    return false;
}

void AsyncRequest_Remove(AsyncRequest* request)
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    if (AsyncRequest_Unlink(request)) delete request;
}

void AsyncRequest_ResetList()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    while (AsyncRequest* r = g_head) {
        // Taken off the list before its callback runs, so a callback that looks it up or calls
        // Remove on it finds nothing.
        g_head = r->m_next;
        if (!g_head) g_tail = nullptr;
        if (r->m_free) r->m_free(r);
        delete r;
    }
}
