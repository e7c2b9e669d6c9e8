// Datagram sends by socket id, and the sending side of reliable datagrams:
// the resend list, acknowledgements and the timers the frame update runs.
// Everything under the networking lock.
#pragma once

#include "net/ReliableUdp.h"

#include <cstdint>
#include <string>

// One datagram from an entry's socket (or a server's listening socket),
// with the packet header when framed; a framed send on a reliable socket
// goes as a reliable datagram. The bytes sent, or a negative code (-1 for
// an id that names no entry).
int Network_SendUdp(int32_t id, const char* host, int32_t port, const uint8_t* bytes, int32_t size, bool framed);

// Sends reliable data and keeps it for resends: the payload bytes sent, -4
// when the datagram went out short, or the send's negative result.
int ReliableUdp_BuildPacket(int32_t socketId, const char* host, int32_t port, const uint8_t* bytes, int32_t size);

// The receive rules for a datagram of a reliable socket: true with the
// payload to deliver; acknowledgements settle the resend list here.
bool ReliableUdp_Receive(int32_t socketId, const uint8_t* datagram, size_t size, const std::string& address,
                         int32_t port, const uint8_t** payload, size_t* payloadSize);

// Flushes acknowledgements more than a second old (or of full rings) and
// resends datagrams unacknowledged for 3 seconds.
void ReliableUdp_RunTimers(int64_t now);
// Game end: the lists go.
void ReliableUdp_Reset();
size_t ReliableUdp_PendingCount();
size_t ReliableUdp_PeerCount();
