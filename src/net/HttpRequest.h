// HTTP requests on libcurl. Each request is a record of the asynchronous
// request list that one worker thread of the HTTP table serves: the body
// goes out of the record's data block, and the response comes back into
// that same block (m_data, m_dataLength), its headers into the record's
// headers map and its status into m_status. The completion runs on the
// main thread in the frame's asynchronous step. A request without a body
// has no data block until the first bytes of its response arrive, so
// requests that wait for a worker hold little memory.
#pragma once

#include "world/AsyncRequest.h"

#include <atomic>
#include <cstdint>
#include <string>

// The data block a response is first received into.
constexpr int32_t kHttpDataSize = 0x20000;
constexpr int32_t kHttpDefaultConnectTimeout = 60000;

class HttpRequest : public AsyncRequest {
public:
    HttpRequest(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData,
                int32_t connectTimeout = kHttpDefaultConnectTimeout);
    ~HttpRequest() override;

    // Copies the body into a data block of exactly its size. bodySize < 0:
    // a text of its own length. False when that block cannot be had.
    bool SetBody(const void* body, int32_t bodySize);

    int32_t m_bodyLength = 0;
    int32_t m_connectTimeout = kHttpDefaultConnectTimeout;
    std::string m_error;               // "operation: message\n" of the failure; empty when none
    // The file the body streams to as it arrives (http_get_file); empty:
    // the body is kept in the data block.
    std::string m_streamFile;
    bool m_streamWritten = false;      // every byte that arrived reached the file
    // A body kept in memory is followed by a zero byte (set by the worker
    // once the whole body came), so it can be read as text where it lies.
    bool m_bodyTerminated = false;
    // The body's share of the bodies all requests keep in memory (taken by
    // the worker as bytes arrive), given back when the request goes.
    int64_t m_heldInMemory = 0;
    // The transfer receives too little to hold one of the eight places: a
    // waiting request may start beside it (set by the worker).
    std::atomic<bool> m_slow{false};
    // Set by the worker table: the transfer is slow while every worker kept
    // for slow ones is taken and requests wait; it ends to make room.
    std::atomic<bool> m_makeRoom{false};
    std::atomic<bool> m_ended{false};  // the worker is done with the request
};

// A request of any method with its own header block (lines ending in CR LF).
class HttpGenericRequest : public HttpRequest {
public:
    HttpGenericRequest(const char* url, const char* method, const char* headers, AsyncCompletion completion,
                       AsyncCallback freeCallback, void* userData, int32_t connectTimeout, bool noCookies);

    std::string m_method;
    std::string m_headers;
    bool m_noCookies = false;
};

struct HttpSettings {
    int32_t connectTimeout = kHttpDefaultConnectTimeout;  // milliseconds, for requests started later
    // Set by the first http_* call or image load from a URL; until then the
    // errors of ended workers are not logged.
    bool used = false;
};
HttpSettings& HTTP_Settings();

// A body kept in memory ends its request past this many bytes (logged); a
// failed request keeps none of its body.
constexpr int64_t kHttpBodyLimit = 256 << 20;
// The bodies that all requests keep in memory together, until each is
// handed to the game.
constexpr int64_t kHttpAllBodiesLimit = 512 << 20;
// http_get_file ends its request when the file would pass this size,
constexpr int64_t kHttpFileLimit = int64_t{1} << 30;
// or when the files of all running requests would pass this size together.
constexpr int64_t kHttpAllFilesLimit = int64_t{4} << 30;
// A transfer that receives no byte for this long fails.
constexpr int32_t kHttpStallSeconds = 30;
// A transfer that received fewer than kHttpSlowBytes in its last
// kHttpSlowSeconds no longer holds one of the eight places.
constexpr int32_t kHttpSlowSeconds = 3;
constexpr int64_t kHttpSlowBytes = 8 << 10;

// In-process settings of the tests; no option of the program reaches them.
struct HttpTestSettings {
    std::string caFile;        // certificate authorities besides the system's
    int32_t stallSeconds = kHttpStallSeconds;
    int64_t bodyLimit = kHttpBodyLimit;
    int64_t allBodiesLimit = kHttpAllBodiesLimit;
    int64_t fileLimit = kHttpFileLimit;
    int64_t allFilesLimit = kHttpAllFilesLimit;
};
HttpTestSettings& HTTP_TestSettings();

// Each returns false when no request was made (the session could not be
// opened); otherwise the request runs now or waits for a worker. A body
// that cannot be copied raises the memory error.
bool HTTP_Get(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData);
// A GET whose body streams into `path` (already resolved) as it arrives.
bool HTTP_GetFile(const char* url, const std::string& path, AsyncCompletion completion, AsyncCallback freeCallback,
                  void* userData);
bool HTTP_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCallback freeCallback,
               void* userData);
bool HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  AsyncCompletion completion, AsyncCallback freeCallback, void* userData, int32_t connectTimeout,
                  int32_t bodySize, bool noCookies);

// Fills the worker bodies and the image loads' GET hook.
void HttpRequest_Install();
