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

// Type 3; the event owns the buffer, which goes after it was dispatched.
// `serverId` -1 and `messageType` 0 leave their keys out.
void Network_PostDataEvent(int32_t socketId, int32_t serverId, int32_t bufferId, int32_t count, const RValue& ip,
                           int32_t port, int32_t messageType);
// Type 4: a connect finished.
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port);
