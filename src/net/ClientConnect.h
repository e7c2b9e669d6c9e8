// Connecting a script socket: synchronously (the call waits, polling the
// program's own servers) or asynchronously (the frame update finishes the
// connect and the handshake and posts the outcome as a type-4 event).
#pragma once

#include <cstdint>

class CSocket;

// 0 when connected or started, -1 on failure.
int Socket_ConnectWrap(CSocket& socket, const char* target, int32_t port, bool handshake);
// The frame's step of a socket: a pending connect, then the handshake.
void Socket_CheckTimeouts(CSocket& socket, int64_t now);
// Whether the frame update should read the socket (no connect or
// handshake under way).
bool Socket_Settled(const CSocket& socket);
