#include "net/SocketReading.h"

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
    const int first = os::Socket_Pending(socket.fd);
    if (first <= 0 || socket.receive.empty()) return 0;
    size_t used = 0;
    for (int pending = first; pending > 0;) {
        const size_t space = socket.receive.size() - used;
        if (size_t(pending) > space) socket.receive.resize(socket.receive.size() + size_t(pending) - space + kStreamGrowth);
        const size_t want = std::min(size_t(first), socket.receive.size() - used);
        const long n = os::Socket_Receive(socket.fd, socket.receive.data() + used, want);
        if (n <= 0) break;
        used += size_t(n);
        if (n == first) break;
        pending = os::Socket_Pending(socket.fd);
    }
    return used;
}

}  // namespace

bool Socket_ProcessStream(CSocket& socket, UnitRoute route)
{
    const size_t count = ReadPending(socket);
    if (count == 0) return false;
    const uint8_t* begin = socket.receive.data();
    const uint8_t* end = begin + count;
    const uint8_t* unit = nullptr;
    size_t length = 0;
    while (UnpackVXS(socket.Reader(), begin, end, unit, length))
        if (!route(socket, unit, length)) break;
    return true;
}

void Socket_ProcessDatagram(CSocket& socket)
{
    while (true) {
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
    Network_PostDataEvent(socket.id, serverId, id, int32_t(count), socket.address.c_str(), socket.port, 0);
}
