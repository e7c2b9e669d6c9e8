// Reading a socket's pending bytes without blocking, cutting them into
// packets and delivering them to the script as data events.
#pragma once

#include <cstddef>
#include <cstdint>

class CSocket;

// Where each unit read from a stream goes; false when the unit ended the
// socket (it is gone and must not be read further).
using UnitRoute = bool (*)(CSocket& socket, const uint8_t* bytes, size_t count);

// Reads a stream socket and passes every unit to `route`: false when
// nothing could be read (the peer has closed or failed).
bool Socket_ProcessStream(CSocket& socket, UnitRoute route);
// Reads every pending datagram of a datagram socket and delivers each.
void Socket_ProcessDatagram(CSocket& socket);
// A data event holding a copy of the bytes, for the socket's id; `serverId`
// -1 for a socket that no server owns.
void Socket_DeliverData(CSocket& socket, const uint8_t* bytes, size_t count, int32_t serverId);
