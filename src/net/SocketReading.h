// Reading a socket's pending bytes without blocking, cutting them into
// packets and delivering them to the script as data events.
#pragma once

#include <cstddef>
#include <cstdint>

class CSocket;

// What one connection may take in one frame: bytes read from a stream, and
// units (packets, WebSocket messages, datagrams) passed on. The rest waits
// for the next frame; meanwhile the kernel's buffer holds the sender back.
constexpr size_t kReadBudgetBytes = 256u << 10;
constexpr size_t kReadBudgetUnits = 256;

// Where each unit read from a stream goes; false when the unit ended the
// socket (it is gone and must not be read further).
using UnitRoute = bool (*)(CSocket& socket, const uint8_t* bytes, size_t count);

// Reads a stream socket and passes its units to `route`, within the read
// budget: false when nothing could be read (the peer has closed or failed)
// or the peer broke the framing's limits.
bool Socket_ProcessStream(CSocket& socket, UnitRoute route);
// Cuts one run (a read, or a WebSocket message) into units for the route:
// false when a unit ended the socket or the framing's limits were broken.
// Past `budget` units (at least 1) the rest is kept for the next frame.
// `units` counts what was routed.
bool Socket_RouteUnits(CSocket& socket, const uint8_t* begin, const uint8_t* end, UnitRoute route,
                       size_t* units = nullptr, size_t budget = SIZE_MAX);
// Frames from a WebSocket server's client: each message's packets routed
// within `unitBudget` (what is left of a message waits for the next call),
// the last ping answered, a close answered before the connection ends.
// `routed` counts the units routed. False when the client must be dropped
// (a broken protocol, a frame or message too large, a close answered).
bool Socket_ReadWebSocketFrames(CSocket& socket, uint8_t* begin, uint8_t* end, UnitRoute route,
                                size_t unitBudget = kReadBudgetUnits, size_t* routed = nullptr);
// Units kept from the last read for want of budget.
bool Socket_HasBacklog(const CSocket& socket);
// Bytes kept for packets, frames and messages not complete yet.
size_t Socket_PendingBytes(const CSocket& socket);
// Takes the whole messages a WebSocket client holds and passes their units
// to `route`, each with the message's type, within the read budget; false
// without a client.
bool Socket_ProcessWebSocketClient(CSocket& socket, UnitRoute route);
// Reads every pending datagram of a datagram socket and delivers each.
void Socket_ProcessDatagram(CSocket& socket);
// A data event holding a copy of the bytes, for the socket's id; `serverId`
// -1 for a socket that no server owns.
void Socket_DeliverData(CSocket& socket, const uint8_t* bytes, size_t count, int32_t serverId);
