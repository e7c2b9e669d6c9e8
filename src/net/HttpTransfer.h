// The worker side of an HTTP request: one libcurl transfer on the
// worker's own thread, which writes only its own request.
#pragma once

#include "net/HttpRequest.h"

#include <atomic>
#include <cstdint>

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

// The totals that HTTP requests share: the bytes of the bodies kept in
// memory, from the first byte until the request is handed to the game, and
// the bytes running transfers have written to part files. Each request
// holds a share of a total; a chunk that would carry the total past its
// bound is refused and never counted, and the request it came with gives
// its whole share back in the same step, since it ends without its body.
// The other requests go on as if it had never run.
class HttpTotal {
public:
    // Adds n to the total and to `share`, unless the total would pass
    // `limit`: then false, and `share` leaves the total at once (no other
    // request's chunk is refused because of it).
    bool Take(int64_t& share, int64_t n, int64_t limit);
    // Takes `share` off the total and clears it.
    void GiveBack(int64_t& share);
    int64_t Bytes() const { return m_bytes.load(); }

private:
    std::atomic<int64_t> m_bytes{0};
};

HttpTotal& HTTP_BodiesInMemory();
HttpTotal& HTTP_FilesBeingWritten();
