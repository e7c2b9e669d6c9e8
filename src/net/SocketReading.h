// Reading a socket's pending bytes without blocking, cutting them into
// packets and delivering them to the script as data events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CSocket;

// What one connection may take in one frame: bytes read from a stream, and
// units (packets, WebSocket messages, datagrams) passed on. The rest waits
// for the next frame; meanwhile the kernel's buffer holds the sender back.
constexpr size_t kReadBudgetBytes = 256u << 10;
constexpr size_t kReadBudgetUnits = 256;
// What all connections together may take in one frame, so that many
// flooding peers cannot hold the frame longer than one could.
constexpr size_t kFrameBudgetBytes = 1u << 20;
constexpr size_t kFrameBudgetUnits = 1024;

// What one connection's read may still take this frame: units passed on to
// the script and bytes taken from the connection.
struct ReadAllowance {
    size_t units = kReadBudgetUnits;
    size_t bytes = kReadBudgetBytes;
    bool Spent() const { return units == 0 || bytes == 0; }
};

// The frame's read budget, shared by every connection (a debugger's
// excepted). The network update opens it each frame and gives each table
// entry in turn an equal part of what is left; within an entry (a server's
// clients) each connection's read takes an equal part of the entry's rest
// and charges what it took. Units left unused pass on to later readers.
// Reads outside the update (a connect that waits, a debugger's thread)
// have the per-connection budget only. Used under the networking lock.
class FrameReadBudget {
public:
    // A new frame: the whole budget, all of it open to the next reader.
    void Reset();
    // The update is over: reads until the next take their own budget.
    void Close() { m_open = false; }
    // The next table entry's part: an equal part of what is left when
    // `entriesLeft` entries (this one included) are still to be read.
    void BeginEntry(size_t entriesLeft);
    // One connection's allowance when `sharers` connections (it included)
    // of the entry are still to be read: an equal part of the entry's rest,
    // within the per-connection budget, at least one unit while any is left.
    ReadAllowance Share(size_t sharers) const;
    // What a read took: units passed on and bytes taken.
    void Charge(size_t units, size_t bytes);
    // Whether the entry's part is used up.
    bool Spent() const { return m_open && (m_entryUnits == 0 || m_entryBytes == 0); }

private:
    bool m_open = false;
    size_t m_units = kFrameBudgetUnits;
    size_t m_bytes = kFrameBudgetBytes;
    size_t m_entryUnits = kFrameBudgetUnits;
    size_t m_entryBytes = kFrameBudgetBytes;
};
FrameReadBudget& Socket_FrameBudget();

// Where each unit read from a stream goes; false when the unit ended the
// socket (it is gone and must not be read further).
using UnitRoute = bool (*)(CSocket& socket, const uint8_t* bytes, size_t count);

// Reads a stream socket and passes its units to `route`, within the
// allowance (none: a share of the frame's budget), charging the frame's
// budget unless the socket is a debugger's: false when nothing could be
// read (the peer has closed or failed) or the peer broke the framing's
// limits. A spent allowance reads nothing and gives true.
bool Socket_ProcessStream(CSocket& socket, UnitRoute route, const ReadAllowance* allowance = nullptr);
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
// Reads the pending datagrams of a datagram socket (until the OS has none,
// within a share of the frame's budget) and delivers each; an empty one is
// taken like any other.
void Socket_ProcessDatagram(CSocket& socket);
// One datagram into the socket's receive buffer (made large enough for
// any) with its sender: the byte count (0 for an empty datagram), or -1
// when none is waiting or the read failed.
long Socket_ReceiveDatagram(CSocket& socket);
// Where each datagram goes (its size; the bytes in the receive buffer):
// false when the socket must not be read further.
using DatagramRoute = std::function<bool(size_t size)>;
// Receives datagrams within a share of the frame's budget and hands each
// to `each`; the bound that stopped the reading logs once. False when
// `each` stopped it.
bool Socket_ReadDatagrams(CSocket& socket, const DatagramRoute& each);
// The line of a read bound that bit, once per connection and kind (the
// frame's budget when the allowance was below the connection's own):
// `bytes` for the bytes' bound, else the units'.
void Socket_LogReadBound(CSocket& socket, const ReadAllowance& allowance, bool bytes);
// A data event holding a copy of the bytes, for the socket's id; `serverId`
// -1 for a socket that no server owns.
void Socket_DeliverData(CSocket& socket, const uint8_t* bytes, size_t count, int32_t serverId);
