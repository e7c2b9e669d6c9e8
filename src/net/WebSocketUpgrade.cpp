/*
 * Builds and checks the text of the HTTP upgrade for both ends of a WebSocket connection. A server
 * first finds the end of the head with WebSocket_HeadLength, then checks that head and answers
 * with a value derived from the client's key. A client sends its request, parses the response and
 * compares the returned value with one it computes from the same key. One line splitter serves
 * both directions, and nothing is remembered between calls, so the caller keeps the key and the
 * partial input.
 */
#include "net/WebSocketUpgrade.h"

#include "net/WebSocketUrl.h"
#include "stdlib/Base64.h"
#include "stdlib/Digest.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The fixed text RFC 6455 has both sides append to the key. With any other text the accept values
// of the two sides would no longer match.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Calls `line` for every line of the text, split at CR or LF (CR LF ends one line).
template <typename Line>
void ForEachLine(std::string_view text, Line line)
{
    size_t start = 0;
    // The index runs one past the last character so that a final line without a line break is
    // delivered too. For "a", CR, LF, "b" the lines are "a" and "b"; text that ends in a line
    // break gives one more, empty line.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
        line(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
}

// A header line's name and value: the value begins two characters after the colon.
bool SplitHeader(std::string_view line, std::string_view* name, std::string_view* value)
{
    // The first colon splits the line, so "Host: a:80" keeps "a:80" as its value. A line without a
    // colon, such as the blank one, is no header.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    *name = line.substr(0, colon);
    *value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string_view();
    return true;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool SameText(std::string_view a, const char* b)
{
    // The lengths must match first, because the comparison covers just the characters of `a`:
    // without that, "Up" would equal "Upgrade".
    return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Whether a comma-separated list holds the token, in any case.
bool ListHolds(std::string_view list, const char* token)
{
    size_t start = 0;
    // The last item has no comma behind it and ends at the list's size, which moves `start` past
    // the end and stops the loop. "keep-alive, Upgrade" is tested as "keep-alive" and "Upgrade".
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        if (SameText(Trim(list.substr(start, comma - start)), token)) return true;
        start = comma + 1;
    }
    return false;
}

}  // namespace

std::string WebSocket_AcceptValue(const std::string& key)
{
    SHA1Context sha;
    SHA1_Input(sha, key.data(), key.size());
    // The terminating zero of the array is not part of the hashed text.
    SHA1_Input(sha, kAcceptGuid, sizeof kAcceptGuid - 1);
    SHA1_Final(sha);
    uint8_t digest[20];
    // The five state words become bytes with the highest byte first: state[1] >> 24 lands in
    // digest[4].
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) digest[i * 4 + b] = uint8_t(sha.state[i] >> (24 - 8 * b));
    // 20 bytes make 28 base64 characters, so the text and its terminator fit.
    char text[32];
    base64_encode(digest, 20, text, sizeof text);
    return text;
}

// The first bad value in line order decides the reason, and later lines are then skipped. The key
// is copied out of the buffer when its line is met, so it can be set even if the request is
// refused afterwards.
const char* WebSocket_CheckUpgrade(const uint8_t* bytes, size_t count, std::string* key)
{
    bool haveKey = false, haveConnection = false, haveUpgrade = false;
    const char* refused = nullptr;
    ForEachLine(std::string_view(reinterpret_cast<const char*>(bytes), count), [&](std::string_view line) {
        std::string_view name, value;
        if (refused || !SplitHeader(line, &name, &value)) return;
        if (name == "Upgrade") {
            haveUpgrade = true;
            if (value.substr(0, 9) != "websocket") refused = "'Upgrade' is not 'websocket'";
        } else if (name == "Connection") {
            haveConnection = true;
            if (value.find("Upgrade") == std::string_view::npos) refused = "'Connection' does not contain 'Upgrade'";
        } else if (name == "Sec-WebSocket-Key") {
            haveKey = true;
            key->assign(value);
        }
    });
    // A bad value is reported ahead of a missing header.
    if (refused) return refused;
    if (!haveKey) return "'Sec-WebSocket-Key' was not sent";
    if (!haveConnection) return "'Connection' was not sent";
    if (!haveUpgrade) return "'Upgrade' was not sent";
    return nullptr;
}

std::string WebSocket_UpgradeAnswer(const std::string& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           WebSocket_AcceptValue(key) + "\r\n\r\n";
}

size_t WebSocket_HeadLength(const uint8_t* bytes, size_t count)
{
    // The blank line is an LF followed by another LF or by CR LF. In "GET", CR, LF, CR, LF the
    // first LF is at index 4, and the length is 7. If the last LF is still to come, the result
    // stays 0.
    for (size_t i = 0; i + 1 < count; ++i) {
        if (bytes[i] != '\n') continue;
        if (bytes[i + 1] == '\n') return i + 2;
        if (i + 2 < count && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return 0;
}

std::string WebSocket_ClientRequest(const WebSocketUrl& url, const std::string& key, const std::string* protocol)
{
    const bool defaultPort = url.port == (url.secure ? 443 : 80);
    // A host with a colon in it is an IPv6 address and needs brackets to keep its colons apart
    // from the port's: "::1" with port 8080 becomes "[::1]:8080".
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (!defaultPort) host += ":" + std::to_string(url.port);
    std::string request = "GET " + url.path + " HTTP/1.1\r\nHost: " + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: Vantorix\r\n";
    if (protocol) request += "Sec-WebSocket-Protocol: " + *protocol + "\r\n";
    return request + "\r\n";
}

bool WebSocket_ParseResponse(const char* head, size_t length, WebSocketResponse* out)
{
    *out = WebSocketResponse{};
    bool first = true, valid = false;
    ForEachLine(std::string_view(head, length), [&](std::string_view line) {
        if (first) {
            first = false;
            // "HTTP/1.1" fills the first eight characters, so the space is at index 8 and the
            // three status digits at 9 to 11, which takes at least 12 characters.
            if (line.substr(0, 5) != "HTTP/" || line.size() < 12 || line[8] != ' ') return;
            out->status = atoi(std::string(line.substr(9, 3)).c_str());
            // atoi gives 0 for text that is no number, which this range turns down.
            valid = out->status >= 100 && out->status <= 999;
            return;
        }
        std::string_view name, value;
        if (!SplitHeader(line, &name, &value)) return;
        // Cut again directly behind the colon and trimmed, so "Upgrade:websocket" reads the same
        // as one with spaces.
        value = Trim(line.substr(name.size() + 1));
        // A repeated header replaces the earlier one's result. A Content-Length of 16 or more
        // characters is ignored, which keeps the number well inside int64_t.
        if (SameText(name, "Upgrade")) out->upgradeWebSocket = SameText(value, "websocket");
        else if (SameText(name, "Connection")) out->connectionUpgrade = ListHolds(value, "upgrade");
        else if (SameText(name, "Sec-WebSocket-Accept")) out->accept.assign(value);
        else if (SameText(name, "Content-Length") && !value.empty() && value.size() < 16)
            out->contentLength = strtoll(std::string(value).c_str(), nullptr, 10);
    });
    return valid;
}

bool WebSocket_ResponseAccepted(const WebSocketResponse& response, const std::string& key)
{
    // The accept value is compared exactly, since case matters in base64; `key` must be the one
    // sent in the request.
    return response.status == 101 && response.upgradeWebSocket && response.connectionUpgrade &&
           response.accept == WebSocket_AcceptValue(key);
}
