// The address of a WebSocket client: "ws://host:port/path" or "wss://...",
// or a bare "host[:port][/path]" that takes the caller's default security.
#pragma once

#include <string>

struct WebSocketUrl {
    bool secure = false;
    std::string host;
    int port = 80;
    std::string path = "/";
};

// False with "Invalid WebSocket URL '<url>'" in `error` when the text is not
// one: an unknown or empty scheme, an empty host, a missing or too large
// port after ':', or a path that does not begin with '/'.
bool WebSocketUrl_Parse(const std::string& url, bool secureByDefault, WebSocketUrl& out, std::string& error);
