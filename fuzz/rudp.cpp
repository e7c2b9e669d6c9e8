// Arbitrary datagrams through the reliable reader and, for what it accepts,
// the per-sender duplicate test and acknowledgement ring.
#include "net/ReliableUdp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ReliableUdpPeers peers;
    std::vector<uint8_t> datagram(data, data + size);
    if (size >= 4) ReliableUdp_Seal(datagram.data(), size);  // most inputs reach past the CRC test
    const ReliableDatagram read = ReliableUdp_Read(datagram.data(), size, "127.0.0.1", 1);
    if (read.outcome == ReliableDatagram::kDrop) return 0;
    if (read.body < datagram.data() || read.body + read.bodySize > datagram.data() + size) __builtin_trap();
    if (read.kind == kReliablePlain) return 0;
    ReliableUdpPeer* peer = nullptr;
    peers.CheckReceived(size & 3, "127.0.0.1", 1, read.id, int64_t(size), peer);
    if (peer->Waiting() > ReliableUdpPeer::kMaxWaiting) __builtin_trap();
    if (peer->Full()) peer->TakeWaiting(int64_t(size));
    return 0;
}
