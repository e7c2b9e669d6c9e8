#include "net/ReliableUdp.h"

#include "core/DebugConsole.h"
#include "net/PacketFraming.h"

#include <zlib.h>

namespace {

uint32_t g_nextId = 1;
constexpr int64_t kFlushMicros = 1'000'000;

void LogTooShort(const char* address, int port)
{
    g_DebugConsole.Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
}

}  // namespace

uint32_t ReliableUdp_Crc(const uint8_t* bytes, size_t size)
{
    return ~uint32_t(crc32_z(0, bytes, size));
}

void ReliableUdp_WriteHeader(uint8_t* datagram, ReliableKind kind, uint32_t id)
{
    Packet_WriteWord(datagram, 0);
    Packet_WriteWord(datagram + 4, kind);
    Packet_WriteWord(datagram + 8, id);
}

void ReliableUdp_Seal(uint8_t* datagram, size_t size)
{
    Packet_WriteWord(datagram, ReliableUdp_Crc(datagram + 4, size - 4));
}

uint32_t ReliableUdp_NextId()
{
    return g_nextId++;
}

int ReliableUdpPeer::Waiting() const
{
    const int count = int(writePosition) - int(readPosition);
    return count < 0 ? count + kRing : count;
}

bool ReliableUdpPeer::Full() const
{
    return Waiting() >= kMaxWaiting;
}

std::vector<uint32_t> ReliableUdpPeer::TakeWaiting(int64_t now)
{
    std::vector<uint32_t> ids;
    ids.reserve(size_t(Waiting()));
    for (int at = readPosition; at != writePosition; at = (at + 1) % kRing) ids.push_back(received[at]);
    readPosition = writePosition;
    lastFlush = now;
    return ids;
}

bool ReliableUdpPeers::CheckReceived(int socketId, const std::string& address, int port, uint32_t id, int64_t now,
                                     ReliableUdpPeer*& peer)
{
    auto [it, added] = m_index.try_emplace({socketId, address, port}, nullptr);
    if (added) {
        m_peers.push_back(std::make_unique<ReliableUdpPeer>());
        it->second = m_peers.back().get();
        it->second->address = address;
        it->second->port = port;
        it->second->socketId = socketId;
        it->second->lastFlush = now;
    }
    peer = it->second;
    if (!added) {
        for (uint32_t seen : peer->received) {
            if (seen != id) continue;
            g_DebugConsole.Output("Already received packet %d from %s:%d\n", int(id), address.c_str(), port);
            return false;
        }
    }
    peer->received[peer->writePosition] = id;
    peer->writePosition = uint8_t((peer->writePosition + 1) % ReliableUdpPeer::kRing);
    return true;
}

std::vector<ReliableUdpPeer*> ReliableUdpPeers::Due(int64_t now) const
{
    std::vector<ReliableUdpPeer*> due;
    for (const auto& peer : m_peers)
        if (now - peer->lastFlush > kFlushMicros || peer->Full())
            due.push_back(peer.get());
    return due;
}

void ReliableUdpPeers::Clear()
{
    m_index.clear();
    m_peers.clear();
}

ReliableDatagram ReliableUdp_Read(const uint8_t* datagram, size_t size, const char* address, int port)
{
    ReliableDatagram read;
    if (size < kPlainHeaderSize) {
        LogTooShort(address, port);
        return read;
    }
    if (ReliableUdp_Crc(datagram + 4, size - 4) != Packet_ReadWord(datagram)) {
        g_DebugConsole.Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return read;
    }
    read.kind = ReliableKind(datagram[4]);
    if (read.kind > kReliableAck) {
        g_DebugConsole.Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return read;
    }
    const size_t header = read.kind == kReliablePlain ? kPlainHeaderSize : kReliableHeaderSize;
    if (size < header) {
        LogTooShort(address, port);
        return read;
    }
    read.outcome = read.kind == kReliableAck ? ReliableDatagram::kAcknowledge : ReliableDatagram::kDeliver;
    if (read.kind != kReliablePlain) read.id = Packet_ReadWord(datagram + 8);
    read.body = datagram + header;
    read.bodySize = size - header;
    return read;
}
