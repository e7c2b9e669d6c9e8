// The client side of a WebSocket connection that a script socket of kind 6
// or 7 owns. It is driven from the main thread: every call advances the
// connect, the TLS and upgrade handshakes and the traffic as far as it can
// without blocking, so nothing runs for a client once it is destroyed.
#pragma once

#include "net/WebSocketUrl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Unsent bytes (messages, pongs, a close) a client may hold, as for the
// other stream sockets: a send past it, or past the total of all send
// queues, fails whole; a pong past it ends the connection, since a server
// that does not read cannot be waited for.
constexpr size_t kWsClientSendQueue = 16u << 20;

enum WebSocketClientState { kWsConnecting = 0, kWsConnected = 1, kWsFailed = 2 };

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 0 still connecting, 1 connected, 2 failed (final).
    virtual int PollState() = 0;
    // Waits until connected (1), failed (2) or `millis` have passed on the
    // engine's clock (0); a negative value waits without limit.
    virtual int WaitForConnection(int32_t millis) = 0;
    // Queues a copy of one message; false when not connected or closed, or
    // when the unsent bytes would pass kWsClientSendQueue or the total of
    // all send queues (with a line).
    // One message is written at a time: later ones leave on later calls.
    virtual bool Send(const uint8_t* bytes, size_t count, bool text) = 0;
    // What Receive may read from the connection until the next call: the
    // frame's share of the read budget.
    virtual void AllowReading(size_t bytes) = 0;
    // Sends what waits, as far as the connection takes it now (Receive does
    // too): for frames where nothing is received.
    virtual void SendPending() = 0;
    // The next whole incoming message: the bytes stay the client's until the
    // next call. False when none is complete yet.
    virtual bool Receive(const uint8_t** bytes, size_t* count, bool* text) = 0;
    // True once the server closed the connection.
    virtual bool HasClosed() = 0;
};

// Starts connecting at once; `protocol` none for no sub-protocol header.
std::unique_ptr<WebSocketClient> WebSocketClient_Create(int32_t socketId, const WebSocketUrl& url,
                                                        const std::string* protocol);
