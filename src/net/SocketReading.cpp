#include "net/SocketReading.h"

#include "core/DebugConsole.h"
#include "ds/BufferTable.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkState.h"
#include "net/UdpSend.h"
#include "os/Socket.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kStreamGrowth = 16384;
// The largest datagram the OS can hand over: nothing is ever cut short.
constexpr size_t kDatagramSize = 65536;
// A share of the frame's bytes is never smaller than this while the frame
// has as much left: reads of a few bytes would cost more than they bring.
constexpr size_t kShareMinBytes = 16384;

// Reads what is pending, at most `limit` bytes, into the receive buffer
// (growing it as needed); the byte count, 0 when nothing could be read.
// `capped`: more was pending than the limit let through.
size_t ReadPending(CSocket& socket, size_t limit, bool* capped)
{
    const int available = os::Socket_Pending(socket.fd);
    if (available <= 0 || socket.receive.empty()) return 0;
    *capped = size_t(available) > limit;
    const int first = int(std::min(size_t(available), limit));
    size_t used = 0;
    for (int pending = first; pending > 0;) {
        const size_t space = socket.receive.size() - used;
        if (size_t(pending) > space) socket.receive.resize(socket.receive.size() + size_t(pending) - space + kStreamGrowth);
        const size_t want = std::min(size_t(pending), socket.receive.size() - used);
        const long n = os::Socket_Receive(socket.fd, socket.receive.data() + used, want);
        if (n <= 0) break;
        used += size_t(n);
        if (used >= size_t(first)) break;
        pending = std::min(os::Socket_Pending(socket.fd), first - int(used));
    }
    return used;
}

// Routes the `count` bytes a read put in the receive buffer.
bool RouteRead(CSocket& socket, size_t count, UnitRoute route, const ReadAllowance& allowance)
{
    uint8_t* begin = socket.receive.data();
    uint8_t* end = begin + count;
    if (socket.IsWebSocketServerSide() && socket.state != kStateUpgradeAwaited) {
        size_t routed = 0;
        const bool alive = Socket_ReadWebSocketFrames(socket, begin, end, route,
                                                      std::min(allowance.units, kReadBudgetUnits), &routed);
        if (!socket.debugger) Socket_FrameBudget().Charge(routed, count);
        return alive;
    }
    size_t units = 0;
    const bool alive = Socket_RouteUnits(socket, begin, end, route, &units, std::min(allowance.units, kReadBudgetUnits));
    if (!socket.debugger) Socket_FrameBudget().Charge(units, count);
    if (alive && socket.reader.backlog) Socket_LogReadBound(socket, allowance, false);
    if (alive || !socket.reader.overLimit) return true;
    // A client socket has nobody to drop it: it stops here, and the script
    // hears of it as of any lost connection.
    if (!socket.owner) {
        socket.CloseOsSocket();
        Network_PostConnectEvent(socket.id, socket.id, socket.port, socket.otherPort, socket.address.c_str(), false);
    }
    return false;
}

}  // namespace

bool Socket_RouteUnits(CSocket& socket, const uint8_t* begin, const uint8_t* end, UnitRoute route, size_t* units,
                       size_t budget)
{
    const uint8_t* unit = nullptr;
    size_t length = 0;
    size_t taken = 0;
    socket.reader.backlog = false;
    // A caller never passes a spent budget: the kept bytes would be lost.
    if (budget == 0) budget = 1;
    while (UnpackVXS(socket.Reader(), begin, end, unit, length)) {
        if (!route(socket, unit, length)) return false;
        if (units) ++*units;
        if (++taken < budget || begin == end) continue;
        Packet_KeepRest(socket.reader, begin, end);
        socket.reader.backlog = true;
        return true;
    }
    Packet_ReleaseIdle(socket.reader);
    return !socket.reader.overLimit;
}

void Socket_LogReadBound(CSocket& socket, const ReadAllowance& allowance, bool bytes)
{
    const bool frame = bytes ? allowance.bytes < kReadBudgetBytes : allowance.units < kReadBudgetUnits;
    if (frame)
        NetLog_BoundOnce(socket.boundsLogged, kBoundFrameBudget,
                         "Socket(%d): the frame's read budget (%zu packets, %zu bytes across all connections) is used "
                         "up, the rest waits for later frames\n",
                         socket.id, kFrameBudgetUnits, kFrameBudgetBytes);
    else if (bytes)
        NetLog_BoundOnce(socket.boundsLogged, kBoundReadBytes,
                         "Socket(%d): read budget of %zu bytes a frame reached, the rest waits for later frames\n",
                         socket.id, kReadBudgetBytes);
    else
        NetLog_BoundOnce(socket.boundsLogged, kBoundReadUnits,
                         "Socket(%d): read budget of %zu packets a frame reached, the rest waits for later frames\n",
                         socket.id, kReadBudgetUnits);
}

FrameReadBudget& Socket_FrameBudget()
{
    static FrameReadBudget budget;
    return budget;
}

void FrameReadBudget::Reset()
{
    m_open = true;
    m_units = m_entryUnits = kFrameBudgetUnits;
    m_bytes = m_entryBytes = kFrameBudgetBytes;
}

void FrameReadBudget::BeginEntry(size_t entriesLeft)
{
    const size_t n = std::max<size_t>(entriesLeft, 1);
    m_entryUnits = (m_units + n - 1) / n;
    m_entryBytes = std::min(m_bytes, std::max((m_bytes + n - 1) / n, kShareMinBytes));
}

ReadAllowance FrameReadBudget::Share(size_t sharers) const
{
    const size_t n = std::max<size_t>(sharers, 1);
    ReadAllowance share;
    if (!m_open) return share;
    share.units = std::min(kReadBudgetUnits, (m_entryUnits + n - 1) / n);
    share.bytes = std::min({kReadBudgetBytes, m_entryBytes, std::max((m_entryBytes + n - 1) / n, kShareMinBytes)});
    return share;
}

void FrameReadBudget::Charge(size_t units, size_t bytes)
{
    if (!m_open) return;
    m_units -= std::min(units, m_units);
    m_bytes -= std::min(bytes, m_bytes);
    m_entryUnits -= std::min(units, m_entryUnits);
    m_entryBytes -= std::min(bytes, m_entryBytes);
}

bool Socket_HasBacklog(const CSocket& socket) { return socket.reader.backlog || socket.frames.backlog; }

size_t Socket_PendingBytes(const CSocket& socket)
{
    // What the blocks hold, not only what they are used for: a block given
    // back once its bytes went costs nothing here.
    return socket.reader.partial.size() + WebSocket_HeldBytes(socket.frames) + socket.upgradeRequest.capacity();
}

bool Socket_ProcessStream(CSocket& socket, UnitRoute route, const ReadAllowance* given)
{
    const ReadAllowance allowance = given ? *given : Socket_FrameBudget().Share(1);
    if (allowance.Spent()) return true;
    // Units left from the last read go first; nothing more is read until
    // they are through, so the backlog never outgrows one read.
    const bool backlog = Socket_HasBacklog(socket);
    bool capped = false;
    const size_t room = socket.receive.size();
    const size_t count = backlog ? 0 : ReadPending(socket, std::min(allowance.bytes, kReadBudgetBytes), &capped);
    if (count == 0 && !backlog) return false;
    if (capped) Socket_LogReadBound(socket, allowance, true);
    const bool alive = RouteRead(socket, count, route, allowance);
    // The receive buffer grew for this read alone.
    if (socket.receive.size() > room) std::vector<uint8_t>(room).swap(socket.receive);
    return alive;
}

long Socket_ReceiveDatagram(CSocket& socket)
{
    if (socket.receive.size() < kDatagramSize) socket.receive.resize(kDatagramSize);
    return socket.ReceiveFrom(socket.receive.data(), socket.receive.size(), &socket.address, &socket.port);
}

bool Socket_ReadDatagrams(CSocket& socket, const DatagramRoute& each)
{
    FrameReadBudget& budget = Socket_FrameBudget();
    const ReadAllowance allowance = budget.Share(1);
    size_t taken = 0, bytes = 0;
    // Until the OS has nothing more: its pending count says 0 for an empty
    // datagram, which would leave it and everything behind it unread.
    bool more = true, waiting = true;
    while (more && taken < allowance.units && bytes < allowance.bytes) {
        const long n = Socket_ReceiveDatagram(socket);
        if (n < 0) {
            waiting = false;
            break;
        }
        ++taken;
        bytes += size_t(n);
        more = each(size_t(n));
    }
    budget.Charge(taken, bytes);
    if (!more) return false;
    if (!waiting) return true;
    Socket_LogReadBound(socket, allowance, bytes >= allowance.bytes);
    return true;
}

namespace {

bool DeliverDatagram(CSocket& socket, size_t size)
{
    const uint8_t* payload = socket.receive.data();
    if (socket.reliable &&
        !ReliableUdp_Receive(socket.id, payload, size, socket.address, socket.port, &payload, &size))
        return true;
    const uint8_t* begin = payload;
    const uint8_t* end = payload + size;
    const uint8_t* unit = nullptr;
    size_t length = 0;
    if (UnpackVXS(socket.Reader(), begin, end, unit, length)) Socket_DeliverData(socket, unit, length, -1);
    return true;
}

}  // namespace

void Socket_ProcessDatagram(CSocket& socket)
{
    Socket_ReadDatagrams(socket, [&socket](size_t size) { return DeliverDatagram(socket, size); });
}

void Socket_DeliverData(CSocket& socket, const uint8_t* bytes, size_t count, int32_t serverId)
{
    Network_DebugDump("RCV : ", bytes, count);
    const int32_t id = Buffer_Create(int32_t(count), BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) return;
    if (count) memcpy(buffer->m_raw, bytes, std::min(count, size_t(buffer->m_size)));
    buffer->m_usedSize = std::min(int32_t(count), buffer->m_size);
    Network_PostDataEvent(socket.id, serverId, id, int32_t(count), socket.addressText.Of(socket.address), socket.port,
                          socket.messageType);
}
