/*
 * Splits a URL into its parts with libcurl's URL parser, and joins such parts again into the URL a
 * transfer opens. User and password stay out of the joined URL.
 */
#include "net/HttpUrl.h"

#include "core/DebugConsole.h"
#include "net/CurlLibrary.h"

#include <cstdlib>

namespace {

// Owns one parser handle, so every return path frees it; a copy would free it twice.
class UrlHandle {
public:
    explicit UrlHandle(const CurlLibrary& curl) : m_curl(curl), m_handle(curl.url()) {}
    ~UrlHandle() { m_curl.urlCleanup(m_handle); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    CURLU* get() const { return m_handle; }

    // The part as text; "" when the URL has none.
    std::string Part(CURLUPart part, unsigned flags = 0) const
    {
        char* text = nullptr;
        if (m_curl.urlGet(m_handle, part, &text, flags) != CURLUE_OK || !text) return "";
        std::string copy(text);
        // The text was allocated by libcurl, so it goes back through the library once copied.
        m_curl.release(text);
        return copy;
    }

private:
    const CurlLibrary& m_curl;
    CURLU* m_handle;
};

}  // namespace

bool HTTP_CrackUrl(const char* url, CrackedUrl& out)
{
    const CurlLibrary* curl = Curl_Library();
    if (!curl) return false;
    UrlHandle h(*curl);
    const CURLUcode rc = h.get() ? curl->urlSet(h.get(), CURLUPART_URL, url ? url : "", CURLU_ALLOW_SPACE)
                                 : CURLUE_OUT_OF_MEMORY;
    if (rc != CURLUE_OK) {
        g_DebugConsole.Output("InternetCanonicalizeUrl: %s\n", curl->urlStrerror(rc));
        return false;
    }
    // Written only after a successful parse: a failure leaves a fresh `out` with the empty host
    // that Run checks for.
    out.scheme = h.Part(CURLUPART_SCHEME) == "https" ? HTTP_SCHEME_HTTPS : HTTP_SCHEME_HTTP;
    out.host = h.Part(CURLUPART_HOST);
    out.user = h.Part(CURLUPART_USER, CURLU_URLDECODE);
    out.password = h.Part(CURLUPART_PASSWORD, CURLU_URLDECODE);
    out.path = h.Part(CURLUPART_PATH);
    const std::string query = h.Part(CURLUPART_QUERY);
    if (!query.empty()) out.path += "?" + query;
    const long port = strtol(h.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str(), nullptr, 10);
    out.port = static_cast<uint16_t>(port > 0 && port <= 65535 ? port : 0);
    return true;
}

std::string HTTP_TransferUrl(const CrackedUrl& url)
{
    const bool secure = url.scheme == HTTP_SCHEME_HTTPS || url.port == 443;
    return std::string(secure ? "https://" : "http://") + url.host + ":" + std::to_string(url.port) +
           (url.path.empty() ? "/" : url.path);
}
