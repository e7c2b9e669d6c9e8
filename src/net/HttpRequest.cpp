/*
 * Creates request records and gets them running. Each public function opens the session first,
 * builds a record and passes it to Start with a worker body and a matching wait state; Start
 * copies the body in and either launches a worker or parks the request. The wait state is what the
 * worker table later uses to pick the body again, so the two must agree with the hooks filled by
 * HttpRequest_Install. The library entry points mark HTTP as used and then take the same path.
 */
#include "net/HttpRequest.h"

#include "net/HttpHeaders.h"
#include "net/HttpSession.h"
#include "net/HttpThreads.h"
#include "net/HttpTransfer.h"
#include "world/AsyncDispatch.h"

#include "core/Error.h"
#include "platform/ExtensionCallbacks.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A new request starts now or, with eight workers running, waits in the
// state that names its worker.
bool Start(HttpRequest* request, const void* body, int32_t bodySize, HttpThreadProc proc, int32_t waitState)
{
    // The body has to be in the record before the thread starts, because the worker may run at
    // once.
    if (!request->SetBody(body, bodySize)) {
        // Measured again only for the message. The body cannot be null here, as SetBody accepts a
        // null one without failing.
        const size_t size = bodySize < 0 ? strlen(static_cast<const char*>(body)) : size_t(bodySize);
        AsyncRequest_Remove(request);
        Error_Raise("Memory allocation failed: Attempting to allocate %llu bytes\n", static_cast<unsigned long long>(size));
        return false;
    }
    // False means only that the table is full, so the request still exists and can be parked.
    // After true it must not be touched: it may be running already, or have been removed because
    // no thread could be created.
    if (!HTTP_StartThread(request, proc)) request->m_state = waitState;
    return true;
}

}  // namespace

HttpRequest::HttpRequest(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData,
                         int32_t connectTimeout)
    : AsyncRequest(url, 0, completion, freeCallback, userData, false), m_connectTimeout(connectTimeout)
{
}

// Returns the request's share of the common memory budget, so that later bodies can use it.
HttpRequest::~HttpRequest() { HTTP_BodiesInMemory().GiveBack(m_heldInMemory); }

bool HttpRequest::SetBody(const void* body, int32_t bodySize)
{
    if (!body) return true;
    const size_t length = bodySize < 0 ? strlen(static_cast<const char*>(body)) : size_t(bodySize);
    // Lengths and capacities are stored as int32_t, so a longer body is refused before anything is
    // allocated.
    if (length > size_t(INT32_MAX)) return false;
    // The test for a missing block matters for an empty body: 0 > 0 is false, yet a one-byte block
    // is still made, so m_data is not null and the recorded capacity is 0.
    if (length > size_t(m_dataCapacity) || !m_data) {
        void* larger = malloc(length ? length : 1);
        if (!larger) return false;
        // The old block is released only once the new one exists, so a failed allocation leaves
        // the record as it was. Its contents need no copying, since the new body replaces them.
        free(m_data);
        m_data = static_cast<uint8_t*>(larger);
        m_dataCapacity = static_cast<int32_t>(length);
    }
    if (length) memcpy(m_data, body, length);
    m_bodyLength = static_cast<int32_t>(length);
    return true;
}

// Method and headers are copied into strings the request owns, so the caller's text may go once
// this returns; null becomes an empty string.
HttpGenericRequest::HttpGenericRequest(const char* url, const char* method, const char* headers,
                                       AsyncCompletion completion, AsyncCallback freeCallback, void* userData,
                                       int32_t connectTimeout, bool noCookies)
    : HttpRequest(url, completion, freeCallback, userData, connectTimeout),
      m_method(method ? method : ""),
      m_headers(headers ? headers : ""),
      m_noCookies(noCookies)
{
}

HttpSettings& HTTP_Settings()
{
    static HttpSettings settings;
    return settings;
}

HttpTestSettings& HTTP_TestSettings()
{
    static HttpTestSettings settings;
    return settings;
}

bool HTTP_Get(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData)
{
    // Failing before a record exists means that no completion will follow; the caller learns of it
    // from the result alone.
    if (!HttpSession_Open()) return false;
    // The time-out is fixed here, so a later change of the setting does not affect a request that
    // is already waiting.
    auto* r = new HttpRequest(url, completion, freeCallback, userData, HTTP_Settings().connectTimeout);
    return Start(r, nullptr, -1, HTTP_GetThreadProc, HTTP_WAIT_GET);
}

bool HTTP_GetFile(const char* url, const std::string& path, AsyncCompletion completion, AsyncCallback freeCallback,
                  void* userData)
{
    if (!HttpSession_Open()) return false;
    auto* r = new HttpRequest(url, completion, freeCallback, userData, HTTP_Settings().connectTimeout);
    // Set before Start, since the worker may look at it as soon as it runs.
    r->m_streamFile = path;
    return Start(r, nullptr, -1, HTTP_GetThreadProc, HTTP_WAIT_GET);
}

bool HTTP_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCallback freeCallback,
               void* userData)
{
    if (!HttpSession_Open()) return false;
    auto* r = new HttpRequest(url, completion, freeCallback, userData, HTTP_Settings().connectTimeout);
    // A null body becomes an empty text, so a POST has a data block of length 0 rather than none.
    return Start(r, body ? body : "", -1, HTTP_PostThreadProc, HTTP_WAIT_POST);
}

bool HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                  AsyncCompletion completion, AsyncCallback freeCallback, void* userData, int32_t connectTimeout,
                  int32_t bodySize, bool noCookies)
{
    if (!HttpSession_Open()) return false;
    auto* r = new HttpGenericRequest(url, method, headers, completion, freeCallback, userData, connectTimeout,
                                     noCookies);
    return Start(r, body, bodySize, HTTP_RequestThreadProc, HTTP_WAIT_REQUEST);
}

namespace {

// Entries 34-36 of the extension callback table: a library's requests count
// as using HTTP, and a general one takes its header lines from a ds_map and
// the current connect time-out.
bool LibraryGet(const char* url, AsyncCompletion completion, AsyncCallback cleanup, void* user)
{
    HTTP_Settings().used = true;
    return HTTP_Get(url, completion, cleanup, user);
}

bool LibraryPost(const char* url, const char* body, AsyncCompletion completion, AsyncCallback cleanup, void* user)
{
    HTTP_Settings().used = true;
    return HTTP_Post(url, body, completion, cleanup, user);
}

bool LibraryRequest(const char* url, const char* method, int32_t headerMap, const void* body, int32_t bodyLength,
                    AsyncCompletion completion, AsyncCallback cleanup, void* user)
{
    HTTP_Settings().used = true;
    int32_t announced = -1;
    bool noCookies = false;
    // The block lives only in this function, which is enough because the request copies it before
    // HTTP_Request returns.
    const std::string headers = HTTP_BuildRequestHeaders(headerMap, &announced, &noCookies);
    return HTTP_Request(url, method, headers.c_str(), body, completion, cleanup, user, HTTP_Settings().connectTimeout,
                        bodyLength, false);
}

}  // namespace

void HttpRequest_Install()
{
    ExtensionHttpHooks& library = Extension_HttpHooks();
    library.get = LibraryGet;
    library.post = LibraryPost;
    library.request = LibraryRequest;
    HttpWorkerHooks& workers = HTTP_WorkerHooks();
    // These serve requests that had to wait; they must be the same bodies the functions above pass
    // to Start, or a parked request would be handled differently from one started at once.
    workers.get = HTTP_GetThreadProc;
    workers.post = HTTP_PostThreadProc;
    workers.request = HTTP_RequestThreadProc;
    // Images loaded from the web count as using HTTP.
    Async_NetHooks().httpGet = [](const char* url, AsyncCompletion completion, AsyncCallback freeCallback,
                                  void* userData) {
        HTTP_Settings().used = true;
        return HTTP_Get(url, completion, freeCallback, userData);
    };
}
