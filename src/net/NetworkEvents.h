// The networking asynchronous events (event 68) and their payload maps.
#pragma once

#include <cstdint>

constexpr int32_t kNetworkingEvent = 68;

enum NetworkEventType { kNetConnect = 1, kNetDisconnect = 2, kNetData = 3, kNetConnectResult = 4 };

// Types 1 (connected) and 2 for a server's client.
void Network_PostConnectEvent(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                              bool connected);
// Type 3; the event owns the buffer, which goes after it was dispatched.
// `serverId` -1 and `messageType` 0 leave their keys out.
void Network_PostDataEvent(int32_t socketId, int32_t serverId, int32_t bufferId, int32_t count, const char* ip,
                           int32_t port, int32_t messageType);
// Type 4: a connect finished.
void Network_PostConnectResultEvent(int32_t socketId, bool succeeded, const char* ip, int32_t port);
