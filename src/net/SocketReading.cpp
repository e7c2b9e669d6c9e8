#include "net/SocketReading.h"

#include "core/DebugConsole.h"
#include "ds/BufferTable.h"
#include "net/NetSocket.h"
#include "net/NetworkEvents.h"
#include "net/NetworkState.h"
#include "net/UdpSend.h"
#include "os/Socket.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kStreamGrowth = 16384;
constexpr size_t kDatagramGrowth = 32768;

// Reads what is pending into the receive buffer (growing it as needed);
// the byte count, 0 when nothing could be read.
size_t ReadPending(CSocket& socket)
{
    const int available = os::Socket_Pending(socket.fd);
    if (available <= 0 || socket.receive.empty()) return 0;
    const int first = int(std::min(size_t(available), kReadBudgetBytes));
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

}  // namespace

bool Socket_RouteUnits(CSocket& socket, const uint8_t* begin, const uint8_t* end, UnitRoute route, size_t* units,
                       size_t budget)
{
    const uint8_t* unit = nullptr;
    size_t length = 0;
    size_t taken = 0;
    socket.reader.backlog = false;
    while (UnpackVXS(socket.Reader(), begin, end, unit, length)) {
        if (!route(socket, unit, length)) return false;
        if (units) ++*units;
        if (++taken < budget || begin == end) continue;
        Packet_KeepRest(socket.reader, begin, end);
        socket.reader.backlog = true;
        return true;
    }
    return !socket.reader.overLimit;
}

bool Socket_HasBacklog(const CSocket& socket) { return socket.reader.backlog || socket.frames.backlog; }

size_t Socket_PendingBytes(const CSocket& socket)
{
    return socket.reader.kept + socket.frames.keptLength + socket.frames.message.size();
}

bool Socket_ProcessStream(CSocket& socket, UnitRoute route)
{
    // Units left from the last read go first; nothing more is read until
    // they are through, so the backlog never outgrows one read.
    const bool backlog = Socket_HasBacklog(socket);
    const size_t count = backlog ? 0 : ReadPending(socket);
    if (count == 0 && !backlog) return false;
    uint8_t* begin = socket.receive.data();
    uint8_t* end = begin + count;
    if (socket.IsWebSocketServerSide() && socket.state != kStateUpgradeAwaited)
        return Socket_ReadWebSocketFrames(socket, begin, end, route);
    if (Socket_RouteUnits(socket, begin, end, route, nullptr, kReadBudgetUnits) || !socket.reader.overLimit) return true;
    // A client socket has nobody to drop it: it stops here.
    if (!socket.owner) socket.CloseOsSocket();
    return false;
}

void Socket_ProcessDatagram(CSocket& socket)
{
    for (size_t taken = 0; taken < kReadBudgetUnits; ++taken) {
        const int pending = os::Socket_Pending(socket.fd);
        if (pending <= 0) return;
        if (size_t(pending) > socket.receive.size()) socket.receive.resize(socket.receive.size() + kDatagramGrowth);
        const long n = socket.ReceiveFrom(socket.receive.data(), socket.receive.size(), &socket.address, &socket.port);
        if (n <= 0) return;
        const uint8_t* payload = socket.receive.data();
        size_t size = size_t(n);
        if (socket.reliable &&
            !ReliableUdp_Receive(socket.id, payload, size, socket.address, socket.port, &payload, &size))
            continue;
        const uint8_t* begin = payload;
        const uint8_t* end = payload + size;
        const uint8_t* unit = nullptr;
        size_t length = 0;
        if (UnpackVXS(socket.Reader(), begin, end, unit, length)) Socket_DeliverData(socket, unit, length, -1);
    }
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
