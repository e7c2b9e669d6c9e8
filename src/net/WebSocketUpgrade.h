// The HTTP upgrade that opens a WebSocket connection: the server's check of
// a request and its answer, and the client's request and its check of the
// server's response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct WebSocketUrl;

// Request and response headers past this are refused rather than kept.
constexpr size_t kUpgradeHeaderLimit = 65536;

// The base64 SHA-1 of the key and the protocol's fixed text.
std::string WebSocket_AcceptValue(const std::string& key);

// The server's check of a whole request (at least 4 bytes, beginning with
// "GET"): none when accepted (`key` set), else the reason it was refused.
// Header names are compared as they are written, case included.
const char* WebSocket_CheckUpgrade(const uint8_t* bytes, size_t count, std::string* key);
// The 101 answer for an accepted key.
std::string WebSocket_UpgradeAnswer(const std::string& key);
// The length of the request's head up to and including its blank line, or
// 0 while the blank line has not arrived.
size_t WebSocket_HeadLength(const uint8_t* bytes, size_t count);

// The client's request for the URL; `protocol` none for no protocol header.
std::string WebSocket_ClientRequest(const WebSocketUrl& url, const std::string& key, const std::string* protocol);

struct WebSocketResponse {
    int status = 0;
    bool upgradeWebSocket = false;  // "Upgrade: websocket" (any case)
    bool connectionUpgrade = false; // "Connection" lists "upgrade" (any case)
    std::string accept;
    int64_t contentLength = -1;     // -1: not given
};
// Parses a response head (status line and headers, blank line included):
// false when the status line is not HTTP.
bool WebSocket_ParseResponse(const char* head, size_t length, WebSocketResponse* out);
// Whether a 101 response completes the upgrade for this key.
bool WebSocket_ResponseAccepted(const WebSocketResponse& response, const std::string& key);
