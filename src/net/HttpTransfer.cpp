#include "net/HttpTransfer.h"

#include "net/CurlLibrary.h"
#include "net/HttpHeaders.h"
#include "net/HttpSession.h"
#include "net/HttpUrl.h"
#include "platform/Files.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> g_abort{false};

constexpr long kReadBlock = 0x8000;
constexpr long kMostRedirects = 10;
// Header lines of one response beyond this end the transfer.
constexpr size_t kHeaderBlockLimit = 1 << 20;

enum class Method { Get, Post, Generic };

struct Transfer {
    Transfer(HttpRequest* r, const CurlLibrary& library) : request(r), api(library) {}
    ~Transfer()
    {
        HTTP_FilesBeingWritten().GiveBack(written);
        if (file >= 0) close(file);
        if (!part.empty()) unlink(part.c_str());
        api.slistFreeAll(headers);
        if (curl) api.easyCleanup(curl);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    HttpRequest* request;
    const CurlLibrary& api;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::string block;        // header lines of the response being read
    bool statusSeen = false;  // a status line arrived
    bool outOfMemory = false;
    bool tooLarge = false;    // the body passed the in-memory limit
    std::string refused;      // why the transfer was ended from here
    int file = -1;            // the streamed body's part file, once bytes came
    int64_t written = 0;      // bytes of the streamed body: its share of the files being written
    std::string part;         // its name; empty once renamed or removed
    // What the last window of kHttpSlowSeconds received.
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t windowBytes = 0;
    char error[CURL_ERROR_SIZE] = {};
};

void Fail(HttpRequest* r, const char* operation, const std::string& message)
{
    r->m_error = std::string(operation) + ": " + message + "\n";
}

// Makes the data block exactly `size` bytes when it is smaller.
bool Enlarge(HttpRequest* r, int64_t size)
{
    if (r->m_data && size <= r->m_dataCapacity) return true;
    if (size > INT32_MAX) return false;
    void* larger = realloc(r->m_data, static_cast<size_t>(size));
    if (!larger) return false;
    r->m_data = static_cast<uint8_t*>(larger);
    r->m_dataCapacity = static_cast<int32_t>(size);
    return true;
}

// Room for `needed` bytes, growing by half at a time.
bool Reserve(HttpRequest* r, int64_t needed)
{
    if (r->m_data && needed <= r->m_dataCapacity) return true;
    int64_t capacity = std::max<int64_t>(r->m_dataCapacity, kHttpDataSize);
    while (capacity < needed) capacity += capacity / 2;
    return Enlarge(r, std::min<int64_t>(capacity, INT32_MAX)) && needed <= r->m_dataCapacity;
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix)
{
    return strncasecmp(text.c_str() + at, prefix, strlen(prefix)) == 0;
}

// A redirect that libcurl goes on to follow names its target.
bool HasLocation(const std::string& block)
{
    for (size_t at = 0; at < block.size(); at = block.find('\n', at) + 1) {
        if (StartsWithNoCase(block, at, "Location:")) return true;
        if (block.find('\n', at) == std::string::npos) break;
    }
    return false;
}

// The headers of one response are in. Its status is what the request
// reports, also when it is a redirect whose target then fails; the final
// one's headers and announced length go into the request too, which from
// then on reports its progress.
void HeadersDone(Transfer& t)
{
    long code = 0;
    t.api.easyGetinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return;
    HttpRequest* r = t.request;
    r->m_status = static_cast<int32_t>(code);
    if (code >= 300 && code < 400 && HasLocation(t.block)) return;
    AsyncRequest_SetResponseHeaders(r, t.block.data(), t.block.size());
    curl_off_t announced = -1;
    t.api.easyGetinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0) {
        r->m_contentLength = static_cast<int32_t>(std::min<curl_off_t>(announced, INT32_MAX));
        // Set aside up front, but no more than a sane amount for a number a
        // server may make up.
        if (r->m_streamFile.empty() && announced >= r->m_dataCapacity &&
            !Enlarge(r, std::min<int64_t>(announced + 1, kHttpUpFrontLimit)))
            t.outOfMemory = true;
    }
    r->m_state = ASYNC_PROGRESS;
}

// Transfer-codings other than "chunked" were never asked for: a server
// that sends one anyway could make a small answer decode to any size.
std::string UnrequestedCoding(const std::string& block)
{
    for (size_t at = 0; at < block.size(); at = block.find('\n', at) + 1) {
        if (StartsWithNoCase(block, at, "Transfer-Encoding:")) {
            const size_t end = block.find('\n', at);
            const std::string value = block.substr(at + 18, end == std::string::npos ? end : end - at - 18);
            for (size_t from = 0; from <= value.size();) {
                size_t comma = value.find(',', from);
                if (comma == std::string::npos) comma = value.size();
                std::string coding = value.substr(from, comma - from);
                const size_t first = coding.find_first_not_of(" \t\r"), last = coding.find_last_not_of(" \t\r");
                coding = first == std::string::npos ? "" : coding.substr(first, last - first + 1);
                if (!coding.empty() && strcasecmp(coding.c_str(), "chunked") != 0) return coding;
                from = comma + 1;
            }
        }
        if (block.find('\n', at) == std::string::npos) break;
    }
    return "";
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n >= 5 && memcmp(data, "HTTP/", 5) == 0) {
        t.block.clear();
        t.statusSeen = true;
    }
    if (t.block.size() + n > kHeaderBlockLimit) return 0;
    t.block.append(data, n);
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (blank) {
        const std::string coding = UnrequestedCoding(t.block);
        if (!coding.empty()) {
            t.refused = "unrequested transfer-coding '" + coding.substr(0, 64) + "' refused";
            return 0;
        }
        HeadersDone(t);
    }
    return t.outOfMemory ? 0 : n;
}

// A streamed body goes to a fresh file beside its own, which takes its
// place only once the whole body came: a failed transfer leaves the old
// file as it was, and two downloads to one name never share a part file.
bool OpenPart(Transfer& t)
{
    if (t.file < 0) t.file = File_CreateTemporaryBeside(t.request->m_streamFile, &t.part);
    if (t.file < 0) t.part.clear();
    return t.file >= 0;
}

bool WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t wrote = write(fd, data, n);
        if (wrote <= 0) return false;
        data += wrote;
        n -= size_t(wrote);
    }
    return true;
}

// A chunk that ends the transfer: the body goes without reaching the
// script, so its shares of the totals are given back at once.
size_t Refuse(Transfer& t)
{
    HTTP_BodiesInMemory().GiveBack(t.request->m_heldInMemory);
    HTTP_FilesBeingWritten().GiveBack(t.written);
    return 0;
}

// The body goes straight to the part file; the data block only counts it.
size_t StreamBody(Transfer& t, const char* data, size_t n)
{
    HttpRequest* r = t.request;
    const HttpTestSettings& bounds = HTTP_TestSettings();
    if (t.written + int64_t(n) > bounds.fileLimit) {
        t.refused = "the file passes the limit of " + std::to_string(bounds.fileLimit) + " bytes";
        return Refuse(t);
    }
    if (!HTTP_FilesBeingWritten().Take(t.written, int64_t(n), bounds.allFilesLimit)) {
        t.refused = "the files of all requests pass the limit of " + std::to_string(bounds.allFilesLimit) +
                    " bytes being written";
        return Refuse(t);
    }
    if (!OpenPart(t) || !WriteAll(t.file, data, n)) return Refuse(t);
    r->m_dataLength = int32_t(std::min<int64_t>(t.written, INT32_MAX));
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    HttpRequest* r = t.request;
    const size_t n = size * count;
    if (!r->m_streamFile.empty()) return StreamBody(t, data, n);
    const int64_t needed = int64_t{r->m_dataLength} + static_cast<int64_t>(n);
    const HttpTestSettings& bounds = HTTP_TestSettings();
    if (needed > bounds.bodyLimit) {
        t.tooLarge = true;
        return Refuse(t);
    }
    if (!HTTP_BodiesInMemory().Take(r->m_heldInMemory, int64_t(n), bounds.allBodiesLimit)) {
        t.refused = "the bodies of all requests pass the limit of " + std::to_string(bounds.allBodiesLimit) +
                    " bytes kept in memory";
        return Refuse(t);
    }
    if (!Reserve(r, needed)) {
        t.outOfMemory = true;
        return Refuse(t);
    }
    memcpy(r->m_data + r->m_dataLength, data, n);
    r->m_dataLength = static_cast<int32_t>(needed);
    return n;
}

// About once a second: a transfer that received too little in its last
// window is marked slow, so that it does not hold up waiting requests. One
// the worker table told to make room ends here.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (now - t.windowStart >= std::chrono::seconds(kHttpSlowSeconds)) {
        t.request->m_slow.store(received - t.windowBytes < kHttpSlowBytes, std::memory_order_relaxed);
        t.windowStart = now;
        t.windowBytes = received;
    }
    if (t.request->m_makeRoom.load(std::memory_order_relaxed)) {
        t.refused = "fewer than " + std::to_string(kHttpSlowBytes) + " bytes in " + std::to_string(kHttpSlowSeconds) +
                    " s while every worker for slow transfers was taken and requests waited";
        return 1;
    }
    return g_abort.load() ? 1 : 0;
}

void AddHeaderLines(Transfer& t, const std::string& block)
{
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        if (end == std::string::npos) end = block.size();
        if (end > start) t.headers = t.api.slistAppend(t.headers, block.substr(start, end - start).c_str());
        start = end + 2;
    }
}

void SetCommonOptions(Transfer& t, const CrackedUrl& url, bool cookies)
{
    CURL* c = t.curl;
    HttpRequest* r = t.request;
    t.api.easySetopt(c, CURLOPT_URL, HTTP_TransferUrl(url).c_str());
    if (!url.user.empty()) t.api.easySetopt(c, CURLOPT_USERNAME, url.user.c_str());
    if (!url.password.empty()) t.api.easySetopt(c, CURLOPT_PASSWORD, url.password.c_str());
    t.api.easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    t.api.easySetopt(c, CURLOPT_USERAGENT, kHttpAgent);
    t.api.easySetopt(c, CURLOPT_ERRORBUFFER, t.error);
    t.api.easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->m_connectTimeout));
    t.api.easySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    t.api.easySetopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(HTTP_TestSettings().stallSeconds));
    t.api.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    t.api.easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    t.api.easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    t.api.easySetopt(c, CURLOPT_MAXREDIRS, kMostRedirects);
    t.api.easySetopt(c, CURLOPT_BUFFERSIZE, kReadBlock);
    if (!HTTP_TestSettings().caFile.empty()) t.api.easySetopt(c, CURLOPT_CAINFO, HTTP_TestSettings().caFile.c_str());
    if (cookies && HttpSession_Share()) {
        t.api.easySetopt(c, CURLOPT_SHARE, HttpSession_Share());
        t.api.easySetopt(c, CURLOPT_COOKIEFILE, "");  // the in-memory store, nothing on disk
    }
    t.api.easySetopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    t.api.easySetopt(c, CURLOPT_HEADERDATA, &t);
    t.api.easySetopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    t.api.easySetopt(c, CURLOPT_WRITEDATA, &t);
    t.api.easySetopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    t.api.easySetopt(c, CURLOPT_XFERINFODATA, &t);
    t.api.easySetopt(c, CURLOPT_NOPROGRESS, 0L);
}

// The library sends a copy of the body, and the data block goes: a server
// may answer while the body is still going out, and its answer is
// received into a fresh block, which never moves or overwrites bytes that
// are yet to be sent. False when the copy cannot be had.
bool SetBody(Transfer& t)
{
    HttpRequest* r = t.request;
    t.api.easySetopt(t.curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r->m_bodyLength));
    // Never null: libcurl would read the body from the standard input then.
    static const char kNone[] = "";
    const void* body = r->m_data ? static_cast<const void*>(r->m_data) : kNone;
    if (t.api.easySetopt(t.curl, CURLOPT_COPYPOSTFIELDS, body) != CURLE_OK) return false;
    free(r->m_data);
    r->m_data = nullptr;
    r->m_dataCapacity = 0;
    return true;
}

// The method, body and header lines; the state says the request is opened.
// False when the body cannot be handed over.
bool SetMethod(Transfer& t, Method method)
{
    HttpRequest* r = t.request;
    if (method == Method::Get) {
        t.api.easySetopt(t.curl, CURLOPT_HTTPGET, 1L);
        r->m_state = HTTP_OPENING;
        return true;
    }
    if (method == Method::Post) {
        if (!SetBody(t)) return false;
        AddHeaderLines(t, "Content-Type: application/x-www-form-urlencoded\r\n");
        r->m_state = HTTP_OPENING;
    } else {
        const auto& g = static_cast<const HttpGenericRequest&>(*r);
        if (g.m_method == "POST") r->m_state = HTTP_OPENING_POST;
        if (g.m_method == "GET") r->m_state = HTTP_OPENING;
        if ((r->m_bodyLength > 0 || g.m_method == "POST") && !SetBody(t)) return false;
        if (g.m_method == "HEAD") t.api.easySetopt(t.curl, CURLOPT_NOBODY, 1L);
        if (!g.m_method.empty()) t.api.easySetopt(t.curl, CURLOPT_CUSTOMREQUEST, g.m_method.c_str());
        AddHeaderLines(t, g.m_headers);
    }
    // Bodies go out at once, without waiting for a go-ahead.
    t.headers = t.api.slistAppend(t.headers, "Expect:");
    return true;
}

// Which step failed, by the names the log has always used.
const char* FailedOperation(const Transfer& t, CURLcode rc)
{
    if (t.statusSeen || t.outOfMemory || t.tooLarge || !t.refused.empty()) return "InternetReadFile";
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return "InternetConnect";
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        t.api.easyGetinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connected);
        return connected > 0 ? "HttpSendRequest" : "InternetConnect";
    }
    default:
        return "HttpSendRequest";
    }
}

// An empty body still leaves its (empty) file; a failed one leaves none.
void FinishFile(Transfer& t, bool whole)
{
    HttpRequest* r = t.request;
    if (whole) OpenPart(t);
    const bool closed = t.file >= 0 && close(t.file) == 0;
    t.file = -1;
    r->m_streamWritten = whole && closed && rename(t.part.c_str(), r->m_streamFile.c_str()) == 0;
    if (!r->m_streamWritten && !t.part.empty()) unlink(t.part.c_str());
    t.part.clear();
}

// A body kept in memory gets its terminating zero here, off the main
// thread; one that a bound ended is let go, so no part of it reaches the
// script.
void FinishMemory(Transfer& t)
{
    HttpRequest* r = t.request;
    if (!t.tooLarge && !t.outOfMemory && t.refused.empty()) {
        const int32_t length = r->m_dataLength;
        r->m_bodyTerminated = Enlarge(r, int64_t{length} + 1);
        if (r->m_bodyTerminated) r->m_data[length] = 0;
        return;
    }
    r->m_dataLength = 0;
    free(r->m_data);
    r->m_data = nullptr;
    r->m_dataCapacity = 0;
    HTTP_BodiesInMemory().GiveBack(r->m_heldInMemory);
}

void Perform(Transfer& t)
{
    if (t.headers) t.api.easySetopt(t.curl, CURLOPT_HTTPHEADER, t.headers);
    const CURLcode rc = t.api.easyPerform(t.curl);
    HttpRequest* r = t.request;
    if (!r->m_streamFile.empty()) FinishFile(t, rc == CURLE_OK);
    else FinishMemory(t);
    if (rc == CURLE_OK) {
        r->m_finished = true;
        return;
    }
    std::string message = t.outOfMemory ? "out of memory" : t.api.easyStrerror(rc);
    if (t.tooLarge)
        message = "body passes the limit of " + std::to_string(HTTP_TestSettings().bodyLimit) + " bytes kept in memory";
    else if (!t.refused.empty())
        message = t.refused;
    else if (t.error[0] && !t.outOfMemory) message += std::string(" (") + t.error + ")";
    Fail(t.request, FailedOperation(t, rc), message);
}

void Run(HttpRequest* r, Method method)
{
    const CurlLibrary* api = Curl_Library();
    if (!api) return Fail(r, "InternetOpen", "the HTTP library cannot be loaded");
    CrackedUrl url;
    HTTP_CrackUrl(r->m_url, url);
    if (url.host.empty()) return Fail(r, "InternetConnect", api->easyStrerror(CURLE_URL_MALFORMAT));
    Transfer t(r, *api);
    t.curl = api->easyInit();
    if (!t.curl) return Fail(r, "InternetConnect", api->easyStrerror(CURLE_OUT_OF_MEMORY));
    const auto* generic = dynamic_cast<const HttpGenericRequest*>(r);
    if (method == Method::Generic && !generic) return Fail(r, "HttpOpenRequest", "not a request of its own method");
    SetCommonOptions(t, url, !(generic && generic->m_noCookies));
    if (!SetMethod(t, method)) return Fail(r, "HttpSendRequest", api->easyStrerror(CURLE_OUT_OF_MEMORY));
    Perform(t);
}

}  // namespace

void HTTP_GetThreadProc(HttpRequest* request) { Run(request, Method::Get); }
void HTTP_PostThreadProc(HttpRequest* request) { Run(request, Method::Post); }
void HTTP_RequestThreadProc(HttpRequest* request) { Run(request, Method::Generic); }

void HTTP_AbortTransfers(bool abort) { g_abort = abort; }

bool HttpTotal::Take(int64_t& share, int64_t n, int64_t limit)
{
    int64_t bytes = m_bytes.load();
    bool fits = false;
    do {
        fits = n <= limit - bytes;
    } while (!m_bytes.compare_exchange_weak(bytes, fits ? bytes + n : bytes - share));
    share = fits ? share + n : 0;
    return fits;
}

void HttpTotal::GiveBack(int64_t& share)
{
    m_bytes -= share;
    share = 0;
}

HttpTotal& HTTP_BodiesInMemory()
{
    static HttpTotal total;
    return total;
}

HttpTotal& HTTP_FilesBeingWritten()
{
    static HttpTotal total;
    return total;
}
