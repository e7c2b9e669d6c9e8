// The http_* built-ins: each checks its URL, starts a request and returns
// its id at once; the result arrives as event 62, after one progress event
// per frame while the body downloads.
#include "net/HttpBuiltins.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "ds/BufferTable.h"
#include "ds/DSMap.h"
#include "net/HttpHeaders.h"
#include "net/HttpRequest.h"
#include "platform/Files.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Options.h"
#include "stdlib/Results.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

#define HTTP_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, \
              [[maybe_unused]] RValue* args)

constexpr int32_t kEventHttp = 62;
constexpr int32_t kMostConnectTimeout = 600000;

// Refused in a live wallpaper (the raise ends the call); otherwise the
// call counts as using HTTP.
bool Refused(const char* name)
{
    if (g_ProgramOptions.wallpaper) {
        Error_Raise("Error :: %s invalid in a Live Wallpaper\n", name);
        return true;
    }
    HTTP_Settings().used = true;
    return false;
}

bool IsWebUrl(const char* url)
{
    return url && (strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0);
}

int32_t Status(const AsyncRequest* r) { return r->m_finished ? 0 : -1; }

// The keys every result has, around the completion's own ones.
int32_t ResultMap(const AsyncRequest* r, double number, const char* text, const DSMapPair* extra, int32_t extraCount,
                  int32_t status)
{
    DSMapPair pairs[8] = {{"id", double(r->m_id), nullptr},
                          {"url", 0, r->m_url ? r->m_url : ""},
                          {"result", number, text},
                          {"http_status", double(r->m_status), nullptr},
                          {"response_headers", double(r->m_headersMap), nullptr}};
    int32_t count = 5;
    for (int32_t i = 0; i < extraCount; ++i) pairs[count++] = extra[i];
    pairs[count++] = {"status", double(status), nullptr};
    return DSMap_CreateFromPairs(count, pairs);
}

int32_t OnStringResult(AsyncRequest* r, void*, int32_t* payload)
{
    // The text ends at the first zero byte of what arrived; the worker
    // ended it with one, so it is read where it lies.
    const auto* http = static_cast<const HttpRequest*>(r);
    if (r->m_data && http->m_bodyTerminated) {
        *payload = ResultMap(r, 0, reinterpret_cast<const char*>(r->m_data), nullptr, 0, Status(r));
        return kEventHttp;
    }
    std::string body;
    if (r->m_data) body.assign(reinterpret_cast<const char*>(r->m_data), size_t(r->m_dataLength));
    *payload = ResultMap(r, 0, body.c_str(), nullptr, 0, Status(r));
    return kEventHttp;
}

int32_t OnFileResult(AsyncRequest* r, void* user, int32_t* payload)
{
    const char* name = static_cast<const char*>(user);
    const bool written = static_cast<const HttpRequest*>(r)->m_streamWritten;
    // A failed transfer says so even when what arrived was written.
    *payload = ResultMap(r, 0, name, nullptr, 0, written && r->m_finished ? 0 : -1);
    return kEventHttp;
}

void FreeFileName(AsyncRequest* r)
{
    free(r->m_userData);
    r->m_userData = nullptr;
}

int32_t OnBufferResult(AsyncRequest* r, void* user, int32_t* payload)
{
    const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
    const int32_t received = r->m_data ? int32_t(r->m_dataLength) : 0;
    int32_t end = 0;
    if (IBuffer* b = Buffer_Get(id)) {
        // The request lets the buffer go first: a grow buffer is enlarged
        // for the response only once nothing else holds it.
        if (--b->m_refCount < 0) g_DebugConsole.Output("Decrementing buffer ref count to less than zero\n");
        const int32_t copied = Buffer_CopyFromMemory(b, r->m_data, received, 0, received, b->m_position, true,
                                                     b->m_type == BUFFER_WRAP, false);
        end = std::max(copied, 0);
        b->Seek(0, end);
    }
    const DSMapPair sizes[] = {{"contentLength", double(received), nullptr},
                               {"sizeDownloaded", double(received), nullptr}};
    *payload = ResultMap(r, double(end), nullptr, sizes, 2, Status(r));
    return kEventHttp;
}

// Starts a request and answers its id, or -1 when the URL is not for the
// web. A request that could not be made is only logged: no event comes for
// its id.
template <class StartFn>
void Answer(RValue& result, const char* url, StartFn start)
{
    Result_Real(result, -1);
    if (!IsWebUrl(url)) return;
    Result_Real(result, AsyncRequest_NextId());
    start();
}

HTTP_BUILTIN(F_HttpGet)
{
    if (Refused("http_get")) return;
    const char* url = QZGS(args, 0);
    Answer(result, url, [url] { return HTTP_Get(url, OnStringResult, nullptr, nullptr); });
}

HTTP_BUILTIN(F_HttpPostString)
{
    if (Refused("http_post_string")) return;
    const char* url = QZGS(args, 0);
    const std::string body = QZGS(args, 1);
    Answer(result, url, [&] { return HTTP_Post(url, body.c_str(), OnStringResult, nullptr, nullptr); });
}

HTTP_BUILTIN(F_HttpGetFile)
{
    if (Refused("http_get_file")) return;
    const std::string url = QZGS(args, 0);
    std::string path;
    File_ResolveSavePath(path, QZGS(args, 1));
    Answer(result, url.c_str(), [&] {
        const std::string folder = Path_GetDirectory(path, false);
        if (!folder.empty()) File_CreateDirectoryChain(folder);
        char* name = strdup(path.c_str());
        if (!name || HTTP_GetFile(url.c_str(), path, OnFileResult, FreeFileName, name)) return;
        free(name);
    });
}

// The fourth argument of http_request: a text with something in it, or a
// buffer (reference or index) whose used bytes are the body.
struct RequestBody {
    std::string text;
    IBuffer* buffer = nullptr;
    int32_t bufferId = -1;
    int32_t contentLength = -1;
};

RequestBody ReadBody(const RValue* args)
{
    RequestBody body;
    // An empty text is no body, not a buffer index of the wrong type.
    if (RValue_GetKind(args + 3) == RV_STRING) {
        body.text = QZGS(args, 3);
        return body;
    }
    body.bufferId = QZGRef(args, 3, REFKIND_BUFFER, true);
    body.buffer = Buffer_Get(body.bufferId);
    if (body.buffer && body.buffer->m_usedSize > 0) body.contentLength = body.buffer->m_usedSize;
    return body;
}

bool StartRequest(const char* url, const char* method, const std::string& headers, RequestBody& body,
                  bool noCookies)
{
    const int32_t timeout = HTTP_Settings().connectTimeout;
    if (!body.text.empty())
        return HTTP_Request(url, method, headers.c_str(), body.text.c_str(), OnStringResult, nullptr, nullptr, timeout,
                            -1, noCookies);
    if (body.buffer && body.buffer->m_usedSize > 0)
        return HTTP_Request(url, method, headers.c_str(), body.buffer->m_data, OnStringResult, nullptr, nullptr,
                            timeout, body.contentLength, noCookies);
    if (body.buffer) {
        // The empty buffer receives the response; it cannot be deleted meanwhile.
        ++body.buffer->m_refCount;
        void* user = reinterpret_cast<void*>(intptr_t{body.bufferId});
        if (HTTP_Request(url, method, headers.c_str(), nullptr, OnBufferResult, nullptr, user, timeout, -1, noCookies))
            return true;
        --body.buffer->m_refCount;
        return false;
    }
    return HTTP_Request(url, method, headers.c_str(), nullptr, OnStringResult, nullptr, nullptr, timeout,
                        body.contentLength, noCookies);
}

HTTP_BUILTIN(F_HttpRequest)
{
    if (Refused("http_request")) return;
    const std::string url = QZGS(args, 0);
    const std::string method = QZGS(args, 1);
    const int32_t headerMap = QZGI32(args, 2);
    RequestBody body = ReadBody(args);
    bool noCookies = false;
    const std::string headers = HTTP_BuildRequestHeaders(headerMap, &body.contentLength, &noCookies);
    // A length the header asked for never reaches past the buffer's bytes.
    if (body.buffer && body.buffer->m_usedSize > 0)
        body.contentLength = std::min(body.contentLength, body.buffer->m_usedSize);
    Answer(result, url.c_str(), [&] { return StartRequest(url.c_str(), method.c_str(), headers, body, noCookies); });
}

HTTP_BUILTIN(F_HttpGetRequestCrossorigin)
{
    if (Refused("http_get_request_crossorigin")) return;
    RValue_InitString(&result, "");
}

HTTP_BUILTIN(F_HttpSetRequestCrossorigin) { Refused("http_set_request_crossorigin"); }

HTTP_BUILTIN(F_HttpGetConnectTimeout)
{
    if (Refused("http_get_connect_timeout")) return;
    Result_Int32(result, HTTP_Settings().connectTimeout);
}

HTTP_BUILTIN(F_HttpSetConnectTimeout)
{
    if (Refused("http_set_connect_timeout")) return;
    HTTP_Settings().connectTimeout = std::clamp(QZGI32(args, 0), 1, kMostConnectTimeout);
}

void InitHttpFunctions()
{
    Function_Add("http_get", F_HttpGet, 1);
    Function_Add("http_get_file", F_HttpGetFile, 2);
    Function_Add("http_post_string", F_HttpPostString, 2);
    Function_Add("http_request", F_HttpRequest, 4);
    Function_Add("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0);
    Function_Add("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1);
    Function_Add("http_get_connect_timeout", F_HttpGetConnectTimeout, 0);
    Function_Add("http_set_connect_timeout", F_HttpSetConnectTimeout, 1);
}

}  // namespace

void HttpBuiltins_Install() { Builtins_AddRegistrar(BUILTINS_NETWORKING, InitHttpFunctions); }
