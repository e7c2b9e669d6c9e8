/*
 * Frames datagrams with a checksum and id, and remembers per sender which ids have arrived and
 * which still await acknowledgement. An outgoing datagram gets its header, then its body, and is
 * sealed last, since the checksum covers both. An incoming one is first checked and split by
 * ReliableUdp_Read; its id can then go to CheckReceived, which finds or creates the sender's
 * record. Due picks the records to flush, and TakeWaiting empties one.
 */
#include "net/ReliableUdp.h"

#include "net/NetLog.h"
#include "net/PacketFraming.h"

#include <zlib.h>

namespace {

uint32_t g_nextId = 1;
constexpr int64_t kFlushMicros = 1'000'000;

void LogTooShort(const char* address, int port)
{
    NetLog_Remote("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
}

}  // namespace

uint32_t ReliableUdp_Crc(const uint8_t* bytes, size_t size)
{
    // zlib inverts its result at the end; inverting again undoes that, so empty input gives
    // 0xFFFFFFFF.
    return ~uint32_t(crc32_z(0, bytes, size));
}

// Touches 12 bytes whatever the kind. A plain payload starts at offset 8, so it must be written
// after this call or the id overwrites it.
void ReliableUdp_WriteHeader(uint8_t* datagram, ReliableKind kind, uint32_t id)
{
    Packet_WriteWord(datagram, 0);
    Packet_WriteWord(datagram + 4, kind);
    Packet_WriteWord(datagram + 8, id);
}

// Needs a size of at least 4, as the subtraction would wrap below that.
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
    // The write position may have wrapped past the read position: read 250 and write 3 give -247,
    // plus 255 makes 8 waiting.
    return count < 0 ? count + kRing : count;
}

bool ReliableUdpPeer::Full() const
{
    // One slot stays free because equal positions mean an empty ring: a 255th waiting id would
    // make it look as if nothing waited.
    return Waiting() >= kMaxWaiting;
}

std::vector<uint32_t> ReliableUdpPeer::TakeWaiting(int64_t now)
{
    std::vector<uint32_t> ids;
    ids.reserve(size_t(Waiting()));
    for (int at = readPosition; at != writePosition; at = (at + 1) % kRing) ids.push_back(received[at]);
    // Only the position moves; the ids stay in the ring so that CheckReceived still recognises
    // them.
    readPosition = writePosition;
    lastFlush = now;
    return ids;
}

ReliableUdpPeer* ReliableUdpPeers::Add(int socketId, const std::string& address, int port, int64_t now)
{
    if (m_peers.size() >= kReliableMaxPeers) {
        size_t quietest = 0;
        for (size_t i = 1; i < m_peers.size(); ++i)
            if (m_peers[i]->lastHeard < m_peers[quietest]->lastHeard) quietest = i;
        NetLog_Remote("RELY: %zu senders known, forgetting %s:%d\n", m_peers.size(),
                              m_peers[quietest]->address.c_str(), m_peers[quietest]->port);
        // Comes after the log line, which reads the record that this destroys.
        Remove(quietest);
    }
    auto peer = std::make_unique<ReliableUdpPeer>();
    peer->address = address;
    peer->port = port;
    peer->socketId = socketId;
    peer->lastFlush = now;
    m_peers.push_back(std::move(peer));
    m_index[{socketId, address, port}] = m_peers.back().get();
    return m_peers.back().get();
}

void ReliableUdpPeers::Remove(size_t index)
{
    const ReliableUdpPeer& peer = *m_peers[index];
    m_index.erase({peer.socketId, peer.address, peer.port});
    m_peers.erase(m_peers.begin() + long(index));
}

void ReliableUdpPeers::Expire(int64_t now)
{
    // Walks backwards because Remove shifts the later records down; those were already visited.
    for (size_t i = m_peers.size(); i-- > 0;)
        if (now - m_peers[i]->lastHeard > kReliablePeerIdleMicros && m_peers[i]->Waiting() == 0) Remove(i);
}

bool ReliableUdpPeers::CheckReceived(int socketId, const std::string& address, int port, uint32_t id, int64_t now,
                                     ReliableUdpPeer*& peer)
{
    const auto it = m_index.find({socketId, address, port});
    const bool added = it == m_index.end();
    peer = added ? Add(socketId, address, port, now) : it->second;
    peer->lastHeard = now;
    if (!added) {
        // Scans the whole ring, acknowledged ids included, so an id is recognised until the 255th
        // newer one overwrites it.
        for (uint32_t seen : peer->received) {
            if (seen != id) continue;
            NetLog_Remote("Already received packet %d from %s:%d\n", int(id), address.c_str(), port);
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
        NetLog_Remote("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return read;
    }
    read.kind = ReliableKind(datagram[4]);
    if (read.kind > kReliableAck) {
        NetLog_Remote("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return read;
    }
    // The second length check depends on the kind: 10 bytes suffice for a plain datagram but not
    // for one carrying an id.
    const size_t header = read.kind == kReliablePlain ? kPlainHeaderSize : kReliableHeaderSize;
    if (size < header) {
        LogTooShort(address, port);
        return read;
    }
    read.outcome = read.kind == kReliableAck ? ReliableDatagram::kAcknowledge : ReliableDatagram::kDeliver;
    if (read.kind != kReliablePlain) read.id = Packet_ReadWord(datagram + 8);
    // Points into the caller's buffer, so it is valid only as long as that is.
    read.body = datagram + header;
    read.bodySize = size - header;
    return read;
}
