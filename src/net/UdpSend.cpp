/*
 * Sends datagrams from sockets found by id, and holds reliable data until the other end
 * acknowledges it. A framed send on a reliable socket gets a header with a fresh id, goes out
 * through Network_SendUdp again as plain bytes, and waits in g_pending. ReliableUdp_Receive has
 * g_peers check the ids of incoming data, which FlushAcks answers in batches, and takes
 * acknowledged entries off the resend list. ReliableUdp_RunTimers flushes due acknowledgements,
 * then resends or drops old entries. g_pending and g_pendingById describe the same entries and
 * must change together.
 */
#include "net/UdpSend.h"

#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/SocketTable.h"
#include "startup/GameSpeed.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t kResendMicros = 3'000'000;

struct Pending {
    uint32_t id;
    std::vector<uint8_t> datagram;
    std::string host;
    int32_t port;
    int32_t socketId;
    int64_t sendTime;
    int resends = 0;
};

// Oldest send first, and each entry by its id: an acknowledgement costs
// one look-up per id it names.
std::list<Pending> g_pending;
std::unordered_map<uint32_t, std::list<Pending>::iterator> g_pendingById;
ReliableUdpPeers g_peers;

// The entry goes to the back, so its sendTime must be the current time or the list loses its
// oldest-first order. List iterators stay valid while other entries come and go, which is why the
// map can hold them.
void AddPending(Pending&& entry)
{
    // Ids are unique until the counter wraps; an entry that old goes.
    if (const auto old = g_pendingById.find(entry.id); old != g_pendingById.end()) g_pending.erase(old->second);
    g_pending.push_back(std::move(entry));
    // The key is read from the stored entry, since the argument has been moved from. Assigning
    // also replaces the iterator of an erased entry with the same id.
    g_pendingById[g_pending.back().id] = std::prev(g_pending.end());
}

// The oldest entry, out of both lists.
Pending TakeOldest()
{
    // The list must not be empty here. The id is a plain number and survives the move, so it can
    // still key the erase below.
    Pending entry = std::move(g_pending.front());
    g_pending.pop_front();
    g_pendingById.erase(entry.id);
    return entry;
}

int SendDatagram(const Pending& entry)
{
    // Sent unframed: a framed send on a reliable socket would come back through
    // ReliableUdp_BuildPacket and be wrapped again.
    return Network_SendUdp(entry.socketId, entry.host.c_str(), entry.port, entry.datagram.data(),
                           int32_t(entry.datagram.size()), false);
}

// Sends a sealed datagram of the given kind; data is kept for resends.
// Acknowledgements are not: an acknowledgement of an acknowledgement would
// keep two ends (or a spoofed source) answering each other for ever.
int SendReliable(int32_t socketId, const char* host, int32_t port, ReliableKind kind, const uint8_t* body,
                 size_t size)
{
    Pending entry{ReliableUdp_NextId(), std::vector<uint8_t>(kReliableHeaderSize + size), host, port, socketId, 0};
    ReliableUdp_WriteHeader(entry.datagram.data(), kind, entry.id);
    if (size) memcpy(entry.datagram.data() + kReliableHeaderSize, body, size);
    // Sealed last, once header and body are in place. A resend repeats these same bytes under the
    // same id.
    ReliableUdp_Seal(entry.datagram.data(), entry.datagram.size());
    const int sent = SendDatagram(entry);
    entry.sendTime = Timing_Time();
    // Data is kept whatever the send returned, so a failed first send is tried again by the timer.
    if (kind == kReliableData) AddPending(std::move(entry));
    return sent;
}

void FlushAcks(ReliableUdpPeer& peer, int64_t now)
{
    if (peer.Waiting() == 0) return;
    const std::vector<uint32_t> ids = peer.TakeWaiting(now);
    std::vector<uint8_t> body(ids.size() * 4);
    for (size_t i = 0; i < ids.size(); ++i) Packet_WriteWord(body.data() + 4 * i, ids[i]);
    SendReliable(peer.socketId, peer.address.c_str(), peer.port, kReliableAck, body.data(), body.size());
}

void Acknowledge(const uint8_t* ids, size_t size, const std::string& address, int32_t port)
{
    if (size / 4 > kReliableMaxAckIds)
        NetLog_Remote("RELY: acknowledgement from %s:%d names %zu ids, only the first %zu are taken\n", address.c_str(),
                      int(port), size / 4, kReliableMaxAckIds);
    size = std::min(size, kReliableMaxAckIds * 4);
    // A tail shorter than 4 bytes is ignored: 10 bytes give the ids at 0 and 4, and the loop ends
    // at 8 because 12 is more than 10.
    for (size_t at = 0; at + 4 <= size; at += 4) {
        const auto found = g_pendingById.find(Packet_ReadWord(ids + at));
        if (found == g_pendingById.end()) continue;
        // The list entry goes first, while the map entry still holds its iterator.
        g_pending.erase(found->second);
        g_pendingById.erase(found);
    }
}

}  // namespace

int Network_SendUdp(int32_t id, const char* host, int32_t port, const uint8_t* bytes, int32_t size, bool framed)
{
    const SocketSlot* slot = Network_UsedSlot(id);
    if (!slot) return -1;
    if (framed && slot->socket && slot->socket->reliable) return ReliableUdp_BuildPacket(id, host, port, bytes, size);
    CSocket* socket = Network_SlotSocket(*slot);
    return socket ? socket->SendTo(host, port, bytes, size, framed) : -1;
}

int ReliableUdp_BuildPacket(int32_t socketId, const char* host, int32_t port, const uint8_t* bytes, int32_t size)
{
    const int sent = SendReliable(socketId, host, port, kReliableData, bytes, size_t(size));
    if (sent < 0) return sent;
    // The caller counts payload only, so the header is taken off: 100 payload bytes sent whole
    // give 100.
    return sent > int(kReliableHeaderSize) ? sent - int(kReliableHeaderSize) : -4;
}

bool ReliableUdp_Receive(int32_t socketId, const uint8_t* datagram, size_t size, const std::string& address,
                         int32_t port, const uint8_t** payload, size_t* payloadSize)
{
    const ReliableDatagram read = ReliableUdp_Read(datagram, size, address.c_str(), port);
    if (read.outcome == ReliableDatagram::kDrop) return false;
    // Acknowledgements are not acknowledged in turn: two ends would keep
    // answering each other once a second.
    if (read.kind == kReliableData) {
        const int64_t now = Timing_Time();
        ReliableUdpPeer* peer = nullptr;
        // A full ring is flushed before it would wrap.
        if (!g_peers.CheckReceived(socketId, address, port, read.id, now, peer)) return false;
        if (peer->Full()) FlushAcks(*peer, now);
    }
    if (read.outcome == ReliableDatagram::kAcknowledge) {
        Acknowledge(read.body, read.bodySize, address, port);
        return false;
    }
    *payload = read.body;
    *payloadSize = read.bodySize;
    return true;
}

void ReliableUdp_RunTimers(int64_t now)
{
    // The peers that Due points to are dealt with before Expire changes the set.
    for (ReliableUdpPeer* peer : g_peers.Due(now)) FlushAcks(*peer, now);
    g_peers.Expire(now);
    // The list is oldest first, so the loop can stop at the first entry that is young enough. A
    // resent entry returns to the back with an age of 0, so it is not met again in this call.
    while (!g_pending.empty() && float(now - g_pending.front().sendTime) / 1e6f > float(kResendMicros) / 1e6f) {
        Pending entry = TakeOldest();
        if (entry.resends >= kReliableMaxResends) {
            NetLog_Remote("RELY: packet %u to %s:%d not acknowledged after %d resends, dropped\n", entry.id,
                                  entry.host.c_str(), int(entry.port), kReliableMaxResends);
            continue;
        }
        ++entry.resends;
        if (SendDatagram(entry) < 0) continue;  // its socket is gone: the entry goes
        entry.sendTime = now;
        AddPending(std::move(entry));
    }
}

void ReliableUdp_Reset()
{
    // Both go together, because the map holds iterators into the list.
    g_pending.clear();
    g_pendingById.clear();
    g_peers.Clear();
}

size_t ReliableUdp_PendingCount() { return g_pending.size(); }
size_t ReliableUdp_PeerCount() { return g_peers.Count(); }
