// Reliable datagrams: a CRC-32 and an id in front of each datagram, the
// receiver's duplicate test per sender with its ring of ids waiting for
// acknowledgement, and the reading of a received datagram. Sending, resends
// and the timers live with the socket layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

constexpr size_t kReliableHeaderSize = 12;
constexpr size_t kPlainHeaderSize = 8;  // kind 0 carries its payload from offset 8
enum ReliableKind : uint8_t { kReliablePlain = 0, kReliableData = 1, kReliableAck = 2 };
// A datagram unacknowledged after this many resends is dropped (logged).
constexpr int kReliableMaxResends = 5;
// A sender heard nothing from for this long is forgotten.
constexpr int64_t kReliablePeerIdleMicros = 30'000'000;
// Ids taken from one acknowledgement: as many as a flush sends at most;
// the rest of a longer one is ignored.
constexpr size_t kReliableMaxAckIds = 254;
// Senders remembered at once; a new one takes the place of the longest silent.
constexpr size_t kReliableMaxPeers = 256;

// The reflected CRC-32 without its final inversion.
uint32_t ReliableUdp_Crc(const uint8_t* bytes, size_t size);
// Writes kind and id into a datagram's header (CRC and reserved bytes zero).
void ReliableUdp_WriteHeader(uint8_t* datagram, ReliableKind kind, uint32_t id);
// Writes the CRC over everything after the CRC word.
void ReliableUdp_Seal(uint8_t* datagram, size_t size);
// The process-wide id counter, from 1, shared by data and acknowledgements.
uint32_t ReliableUdp_NextId();

// One sender seen by one reliable socket.
struct ReliableUdpPeer {
    static constexpr int kRing = 255;
    static constexpr int kMaxWaiting = kRing - 1;

    std::string address;
    int port = 0;
    int socketId = -1;
    uint32_t received[kRing] = {};
    uint8_t readPosition = 0;   // first id not yet acknowledged
    uint8_t writePosition = 0;  // where the next id goes
    int64_t lastFlush = 0;
    int64_t lastHeard = 0;

    int Waiting() const;
    // A full ring must be flushed before the next id, which would wrap it.
    bool Full() const;
    // The waiting ids, oldest first; they count as acknowledged afterwards.
    std::vector<uint32_t> TakeWaiting(int64_t now);
};

class ReliableUdpPeers {
public:
    // True when the id is new from that sender (and records it); false,
    // logged, for a duplicate. `peer` is the sender's record.
    bool CheckReceived(int socketId, const std::string& address, int port, uint32_t id, int64_t now,
                       ReliableUdpPeer*& peer);
    // Peers whose last flush is more than a second old or whose ring is
    // full, in creation order.
    std::vector<ReliableUdpPeer*> Due(int64_t now) const;
    // Forgets senders silent for kReliablePeerIdleMicros (their waiting ids
    // are flushed first by the caller through Due).
    void Expire(int64_t now);
    size_t Count() const { return m_peers.size(); }
    void Clear();

private:
    ReliableUdpPeer* Add(int socketId, const std::string& address, int port, int64_t now);
    void Remove(size_t index);

    std::vector<std::unique_ptr<ReliableUdpPeer>> m_peers;
    std::map<std::tuple<int, std::string, int>, ReliableUdpPeer*> m_index;
};

// What a received datagram of a reliable socket holds.
struct ReliableDatagram {
    enum Outcome { kDrop, kDeliver, kAcknowledge } outcome = kDrop;
    ReliableKind kind = kReliablePlain;
    uint32_t id = 0;
    const uint8_t* body = nullptr;  // kDeliver: the payload; kAcknowledge: the ids
    size_t bodySize = 0;
};

// Checks the CRC, kind and length (logging what it drops); the duplicate
// test is the caller's, with the id returned here.
ReliableDatagram ReliableUdp_Read(const uint8_t* datagram, size_t size, const char* address, int port);
