/*
 * Performs blocking libcurl GETs on worker threads and gathers each response in its request
 * record. HTTP_Get creates the record and offers it to the worker table with GetWorker, which
 * drives one transfer while Append receives the body piece by piece. HttpGet_Install hands the
 * same GetWorker to the table, so a request that had to wait runs exactly like one that started at
 * once.
 */
#include "net/HttpGet.h"

#include "net/HttpThreads.h"
#include "world/AsyncDispatch.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The body is appended to the request's own block (freed with free()).
size_t Append(char* bytes, size_t size, size_t count, void* user)
{
    auto* request = static_cast<HttpRequest*>(user);
    const size_t n = size * count;
    const int64_t needed = static_cast<int64_t>(request->m_dataLength) + static_cast<int64_t>(n);
    // Returning fewer bytes than were offered makes libcurl end the transfer with a write error,
    // which GetWorker then stores in m_error.
    if (needed > INT32_MAX) return 0;
    if (needed > request->m_dataCapacity) {
        // At least doubling keeps the number of reallocations low: with capacity 100, a need of
        // 150 gives 200, while a need of 500 gives 500.
        const int64_t capacity = needed > 2 * int64_t{request->m_dataCapacity} ? needed : 2 * int64_t{request->m_dataCapacity};
        void* grown = realloc(request->m_data, static_cast<size_t>(capacity));
        if (!grown) return 0;
        request->m_data = static_cast<uint8_t*>(grown);
        request->m_dataCapacity = static_cast<int32_t>(capacity);
    }
    memcpy(request->m_data + request->m_dataLength, bytes, n);
    request->m_dataLength = static_cast<int32_t>(needed);
    return n;
}

void GetWorker(HttpRequest* request)
{
    CURL* curl = curl_easy_init();
    if (!curl) {
        request->m_error = "curl_easy_init failed";
        request->m_status = 0;
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, request->m_url);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // Without this libcurl may use signals for its time-outs, which does not work in a process
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, request);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Asked for even after a failure; the status stays 0 when no response code arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    request->m_status = static_cast<int32_t>(status);
    if (rc != CURLE_OK) request->m_error = curl_easy_strerror(rc);
    curl_easy_cleanup(curl);
}

}  // namespace

bool HTTP_Get(const char* url, AsyncCompletion completion, AsyncCallback freeCallback, void* userData)
{
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    AsyncRequest_LockList();
    auto* request = new HttpRequest(url, completion, freeCallback, userData);
    request->m_status = 0;
    request->m_state = ASYNC_PENDING;
    AsyncRequest_UnlockList();
    // A full table leaves it waiting for the next worker that ends.
    if (!HTTP_StartThread(request, GetWorker)) request->m_state = HTTP_WAIT_GET;
    return true;
}

void HttpGet_Install()
{
    HTTP_WorkerHooks().get = GetWorker;
    Async_NetHooks().httpGet = HTTP_Get;
}
