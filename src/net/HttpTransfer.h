// The worker side of an HTTP request: one libcurl transfer on the
// worker's own thread, which writes only its own request.
#pragma once

#include "net/HttpRequest.h"

// The states of a request while its worker opens it.
enum HttpOpenState : int32_t {
    HTTP_OPENING = 5,      // a GET, a POST, or a request of the method "GET"
    HTTP_OPENING_POST = 6  // a request of the method "POST"
};

// At most this much is set aside up front for an announced body; beyond it
// the block grows by half as the bytes arrive.
constexpr int64_t kHttpUpFrontLimit = 64 << 20;

void HTTP_GetThreadProc(HttpRequest* request);
void HTTP_PostThreadProc(HttpRequest* request);
void HTTP_RequestThreadProc(HttpRequest* request);

// Game end: running transfers give up at their next progress report, so
// that their workers can be joined. Cleared again once they were.
void HTTP_AbortTransfers(bool abort);
