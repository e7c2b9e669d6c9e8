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
// Frames from a WebSocket server's client: pings answered, closes and
// unknown opcodes logged, each whole message's units routed. False when
// the client must be dropped (a frame or message too large).
bool Socket_ReadWebSocketFrames(CSocket& socket, uint8_t* begin, uint8_t* end, UnitRoute route);
// Takes every whole message a WebSocket client holds and passes its units
// to `route`, each with the message's type; false without a client.
bool Socket_ProcessWebSocketClient(CSocket& socket, UnitRoute route);
// Reads every pending datagram of a datagram socket and delivers each.
void Socket_ProcessDatagram(CSocket& socket);
// A data event holding a copy of the bytes, for the socket's id; `serverId`
// -1 for a socket that no server owns.
void Socket_DeliverData(CSocket& socket, const uint8_t* bytes, size_t count, int32_t serverId);
