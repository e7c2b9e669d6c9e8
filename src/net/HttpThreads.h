// The HTTP worker table: at most eight threads at once, each serving one
// request; requests that find the table full wait in the asynchronous
// request list until a worker ends. The main thread owns the table; a
// worker writes only its own request and sets its ended flag last.
#pragma once

#include "net/HttpRequest.h"

#include <cstdint>

// States of a request waiting for a worker, by the worker it needs.
enum HttpWaitState : int32_t {
    HTTP_WAIT_POST = 8,
    HTTP_WAIT_GET = 9,
    HTTP_WAIT_REQUEST = 10,
};

using HttpThreadProc = void (*)(HttpRequest* request);

// The worker bodies by the waiting state they serve. Unfilled: the worker
// ends at once without a transfer.
struct HttpWorkerHooks {
    HttpThreadProc post = nullptr;
    HttpThreadProc get = nullptr;
    HttpThreadProc request = nullptr;
};
HttpWorkerHooks& HTTP_WorkerHooks();

// Requests that hold a place at once; a slow transfer (HttpRequest's
// m_slow) holds none while there is room for it among the workers kept for
// slow transfers, so never more than kHttpWorkerLimit workers run and the
// eight places stay for transfers that are not slow. A transfer that turns
// slow while that room is full keeps its place, but is told to end
// (m_makeRoom) as soon as a request waits for one.
constexpr int32_t kHttpThreadLimit = 8;
constexpr int32_t kHttpWorkerLimit = 32;
constexpr int32_t kHttpSlowWorkerLimit = kHttpWorkerLimit - kHttpThreadLimit;

// Runs proc on the request in a worker thread: false, and nothing else,
// while the places are taken. A thread that cannot be made is reported with
// "Create Http Thread" and its request deleted without an event (true).
bool HTTP_StartThread(HttpRequest* request, HttpThreadProc proc);
// Once a frame, before the request list is walked: each ended worker is
// joined, its error logged and its request finished; the table's last entry
// takes its place. Transfers that turned slow take the room kept for slow
// ones while there is some. While places are free, waiting requests start,
// the one nearest the list's tail first; when none is free and one waits,
// the slow transfers that hold a place are told to end.
void HTTP_ServiceThreads();
int32_t HTTP_ThreadCount();
// Game end: running transfers are told to give up, every worker is waited
// for and the table emptied, so that no worker writes into a request the
// list then frees.
void HTTP_JoinThreads();

// Fills the asynchronous step's hook, the game end's join, the workers and
// the http_* built-ins.
void Http_Install();
