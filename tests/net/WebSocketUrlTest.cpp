// WebSocket addresses: scheme, host, port and path with their defaults,
// and the texts that are refused.
#include "net/WebSocketUrl.h"

#include <gtest/gtest.h>

namespace web_socket_url_test {

namespace {

// A failed ASSERT_TRUE leaves the whole test, so rows after a refused address are not tried; the
// EXPECT checks let the loop go on.
TEST(WebSocketUrl, PartsAndDefaults)
{
    struct Case {
        const char* url;
        bool secureByDefault;
        bool secure;
        const char* host;
        int port;
        const char* path;
    };
    // The default counts only where the address has no scheme: the first row passes true and still
    // expects an insecure result on port 80, while "bare.host" with true gets 443. The query stays
    // part of the path, and extra slashes before the host are skipped.
    const Case cases[] = {
        {"ws://example.org", true, false, "example.org", 80, "/"},
        {"wss://example.org/chat?room=1", false, true, "example.org", 443, "/chat?room=1"},
        {"ws://127.0.0.1:9000/x", true, false, "127.0.0.1", 9000, "/x"},
        {"ws:////host:65535", false, false, "host", 65535, "/"},
        {"bare.host", true, true, "bare.host", 443, "/"},
        {"bare.host:81/p", false, false, "bare.host", 81, "/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        WebSocketUrl url;
        std::string error;
        ASSERT_TRUE(WebSocketUrl_Parse(c.url, c.secureByDefault, url, error));
        EXPECT_EQ(url.secure, c.secure);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
    }
}

TEST(WebSocketUrl, RefusedTexts)
{
    // 65535 passes above and 65536 is refused here. The twenty-digit port does not fit in 64 bits,
    // so it must not wrap round into the valid range.
    for (const char* text : {"http://host", "://host", "ws://", "ws://:80", "ws://host:", "ws://host:65536",
                             "ws://host:99999999999999999999", "ws://host:80x", ""}) {
        SCOPED_TRACE(text);
        WebSocketUrl url;
        // Filled in beforehand to show that a refused text leaves the caller's result as it was.
        url.host = "kept";
        std::string error;
        EXPECT_FALSE(WebSocketUrl_Parse(text, false, url, error));
        EXPECT_EQ(error, std::string("Invalid WebSocket URL '") + text + "'");
        EXPECT_EQ(url.host, "kept");
    }
}

}  // namespace

}  // namespace web_socket_url_test
