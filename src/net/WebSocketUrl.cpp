/*
 * Splits a WebSocket address into security, host, port and path, reading from left to right with
 * one position handed from step to step. The result is built in a local value, so a refused
 * address leaves the caller's `out` as it was.
 */
#include "net/WebSocketUrl.h"

namespace {

constexpr int kMaxPort = 65535;

bool ParseScheme(const std::string& url, bool secureByDefault, bool& secure, size_t& hostStart)
{
    const size_t separator = url.find("://");
    if (separator == std::string::npos) {
        secure = secureByDefault;
        hostStart = 0;
        return true;
    }
    const std::string scheme = url.substr(0, separator);
    if (scheme != "ws" && scheme != "wss") return false;
    secure = scheme == "wss";
    hostStart = url.find_first_not_of('/', separator + 1);
    if (hostStart == std::string::npos) hostStart = url.size();
    return true;
}

// The digits after ':' at `at`; `at` ends after them.
bool ParsePort(const std::string& url, size_t& at, int& port)
{
    const size_t first = ++at;
    long value = 0;
    // Digits past the limit are stepped over but no longer added, so a long run of them cannot
    // overflow `value`.
    for (; at < url.size() && url[at] >= '0' && url[at] <= '9'; ++at)
        if (value <= kMaxPort) value = value * 10 + (url[at] - '0');
    if (at == first || value > kMaxPort) return false;
    port = int(value);
    return true;
}

bool ParseParts(const std::string& url, bool secureByDefault, WebSocketUrl& out)
{
    size_t at = 0;
    if (!ParseScheme(url, secureByDefault, out.secure, at)) return false;
    const size_t hostEnd = std::min(url.find_first_of(":/", at), url.size());
    if (hostEnd == at) return false;
    out.host = url.substr(at, hostEnd - at);
    at = hostEnd;
    // The scheme's default port stands unless ParsePort replaces it.
    out.port = out.secure ? 443 : 80;
    if (at < url.size() && url[at] == ':' && !ParsePort(url, at, out.port)) return false;
    if (at == url.size()) return true;  // the path stays "/"
    if (url[at] != '/') return false;
    out.path = url.substr(at);
    return true;
}

}  // namespace

bool WebSocketUrl_Parse(const std::string& url, bool secureByDefault, WebSocketUrl& out, std::string& error)
{
    WebSocketUrl parsed;
    if (!ParseParts(url, secureByDefault, parsed)) {
        error = "Invalid WebSocket URL '" + url + "'";
        return false;
    }
    out = std::move(parsed);
    return true;
}
