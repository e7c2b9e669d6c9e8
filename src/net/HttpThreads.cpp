#include "net/HttpThreads.h"

#include "net/HttpBuiltins.h"
#include "net/HttpTransfer.h"

#include "core/DebugConsole.h"
#include "startup/Program.h"
#include "world/AsyncDispatch.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

struct Worker {
    std::thread thread;
    HttpRequest* request = nullptr;
    bool slowRoom = false;  // holds one of the workers kept for slow transfers, not a place
};

struct WorkerTable {
    Worker entries[kHttpWorkerLimit];
    int32_t count = 0;
    bool someWaiting = false;  // a request was turned away since the list was last found without one
};
WorkerTable g_workers;

bool Slow(const Worker& w) { return w.request->m_slow.load(std::memory_order_relaxed); }

// The running workers that hold one of the eight places: all but the slow
// ones that fit in the room kept for them.
int32_t PlacesTaken()
{
    int32_t running = 0, slow = 0;
    for (int32_t i = 0; i < g_workers.count; ++i) {
        const Worker& w = g_workers.entries[i];
        if (w.request->m_ended.load(std::memory_order_acquire)) continue;
        ++running;
        slow += Slow(w);
    }
    return running - std::min(slow, kHttpSlowWorkerLimit);
}

// Which slow transfers have the room: a transfer that is no longer slow
// gives it back; one that turned slow takes some while some is left, the
// earliest in the table first. The others are the ones told to end.
void SortSlowTransfers()
{
    int32_t inRoom = 0;
    for (int32_t i = 0; i < g_workers.count; ++i) {
        Worker& w = g_workers.entries[i];
        w.slowRoom = w.slowRoom && Slow(w);
        inRoom += w.slowRoom;
    }
    for (int32_t i = 0; i < g_workers.count && inRoom < kHttpSlowWorkerLimit; ++i) {
        Worker& w = g_workers.entries[i];
        if (w.slowRoom || !Slow(w)) continue;
        w.slowRoom = true;
        ++inRoom;
    }
}

// Slow transfers that hold a place end while a request waits for one.
void MakeRoom()
{
    for (int32_t i = 0; i < g_workers.count; ++i) {
        const Worker& w = g_workers.entries[i];
        if (!w.slowRoom && Slow(w)) w.request->m_makeRoom.store(true, std::memory_order_relaxed);
    }
}

bool Full() { return g_workers.count == kHttpWorkerLimit || PlacesTaken() >= kHttpThreadLimit; }

void Run(HttpRequest* request, HttpThreadProc proc)
{
    if (proc) proc(request);
    request->m_ended.store(true, std::memory_order_release);
}

HttpThreadProc ProcFor(int32_t state)
{
    const HttpWorkerHooks& h = HTTP_WorkerHooks();
    return state == HTTP_WAIT_POST ? h.post : state == HTTP_WAIT_GET ? h.get : h.request;
}

// The waiting request nearest the list's tail: the oldest, as requests are
// linked at the head.
HttpRequest* OldestWaiting()
{
    HttpRequest* found = nullptr;
    AsyncRequest_LockList();
    for (AsyncRequest* r = AsyncRequest_Head(); r; r = r->m_next) {
        const bool waiting = r->m_state >= HTTP_WAIT_POST && r->m_state <= HTTP_WAIT_REQUEST;
        if (!r->m_enabled || !waiting) continue;
        if (auto* http = dynamic_cast<HttpRequest*>(r)) found = http;
    }
    AsyncRequest_UnlockList();
    return found;
}

void StartWaiting()
{
    while (g_workers.someWaiting && !Full()) {
        HttpRequest* r = OldestWaiting();
        if (!r) {
            g_workers.someWaiting = false;
            return;
        }
        const HttpThreadProc proc = ProcFor(r->m_state);
        r->m_state = ASYNC_PENDING;
        HTTP_StartThread(r, proc);
    }
}

// Joins the worker in slot i and moves the last entry there.
void Reap(int32_t i)
{
    Worker& w = g_workers.entries[i];
    w.thread.join();
    if (!w.request->m_error.empty() && HTTP_Settings().used)
        g_DebugConsole.Output("HttpError:%s\n", w.request->m_error.c_str());
    w.request->m_state = ASYNC_COMPLETE;
    const int32_t last = --g_workers.count;
    if (i != last) w = std::move(g_workers.entries[last]);
    g_workers.entries[last] = Worker();
}

}  // namespace

HttpWorkerHooks& HTTP_WorkerHooks()
{
    static HttpWorkerHooks hooks;
    return hooks;
}

bool HTTP_StartThread(HttpRequest* request, HttpThreadProc proc)
{
    if (Full()) {
        g_workers.someWaiting = true;
        return false;
    }
    try {
        g_workers.entries[g_workers.count].thread = std::thread(Run, request, proc);
    } catch (const std::system_error& e) {
        g_DebugConsole.Output("Create Http Thread: %s\n", e.what());
        AsyncRequest_Remove(request);
        return true;
    }
    g_workers.entries[g_workers.count++].request = request;
    return true;
}

void HTTP_ServiceThreads()
{
    // A moved entry lands on a slot already looked at: the next frame sees it.
    for (int32_t i = 0; i < g_workers.count; ++i) {
        if (!g_workers.entries[i].request->m_ended.load(std::memory_order_acquire)) continue;
        Reap(i);
    }
    SortSlowTransfers();
    StartWaiting();
    if (g_workers.someWaiting && Full()) MakeRoom();
}

int32_t HTTP_ThreadCount() { return g_workers.count; }

void HTTP_JoinThreads()
{
    HTTP_AbortTransfers(true);
    for (int32_t i = 0; i < g_workers.count; ++i) g_workers.entries[i].thread.join();
    HTTP_AbortTransfers(false);
    for (Worker& w : g_workers.entries) w = Worker();
    g_workers.count = 0;
    g_workers.someWaiting = false;
}

void Http_Install()
{
    Async_NetHooks().serviceThreads = HTTP_ServiceThreads;
    Program_Steps().freeGame.Add(HTTP_JoinThreads);
    HttpRequest_Install();
    HttpBuiltins_Install();
}
