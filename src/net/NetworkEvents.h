// The networking asynchronous events (event 68) and their payload maps.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <string>

constexpr int32_t kNetworkingEvent = 68;

enum NetworkEventType { kNetConnect = 1, kNetDisconnect = 2, kNetData = 3, kNetConnectResult = 4 };

// Types 1 (connected) and 2 for a server's client.
void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected);
// A text that a socket's events carry again and again (its peer's address):
// the script string is made again only when the text changes.
class NetworkEventText {
public:
    NetworkEventText() = default;
    ~NetworkEventText();
    NetworkEventText(const NetworkEventText&) = delete;
    NetworkEventText& operator=(const NetworkEventText&) = delete;
    const RValue& Of(const std::string& text);

private:
    std::string m_text;
    RValue m_value = {{0.0}, 0, RV_UNDEFINED};
};

// While one lives on a thread, that thread's data events (type 3) wait in
// it and go to the asynchronous list together when the outermost one ends:
// the list's and the data structures' locks are taken once for the lot
// instead of at each packet. Any other networking event posts those
// waiting first, so the events stay in the order they came.
class NetworkEventBatch {
public:
    NetworkEventBatch();
    // Posts what waits; while an exception passes, what cannot be posted
    // is lost with it instead of throwing again.
    ~NetworkEventBatch() noexcept(false);
    NetworkEventBatch(const NetworkEventBatch&) = delete;
    NetworkEventBatch& operator=(const NetworkEventBatch&) = delete;

private:
    int m_exceptions;
};

// Type 3; the event owns the buffer, which goes after it was dispatched.
// `serverId` -1 and `messageType` 0 leave their keys out.
void Network_PostDataEvent(int32_t socketId, int32_t serverId, int32_t bufferId, int32_t count, const RValue& ip,
                           int32_t port, int32_t messageType);
// Type 4: a connect finished.
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port);
