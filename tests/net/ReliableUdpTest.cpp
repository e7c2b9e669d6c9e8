// Reliable datagrams: the header and CRC as a peer computes them, reading
// with its drops (damage, unknown kind, too short), the duplicate test per
// sender, and the acknowledgement ring that never wraps over waiting ids.
#include "support/CaptureFd.h"

#include "net/PacketFraming.h"
#include "net/ReliableUdp.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <numeric>
#include <string>
#include <vector>

namespace reliable_udp_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a sealed datagram as a sender would. The seal must come last: the CRC covers all bytes
// after its own four, so a header field or body byte changed later would make the reader drop the
// datagram.
Bytes Datagram(ReliableKind kind, uint32_t id, const std::string& body)
{
    Bytes out(kReliableHeaderSize);
    ReliableUdp_WriteHeader(out.data(), kind, id);
    out.insert(out.end(), body.begin(), body.end());
    ReliableUdp_Seal(out.data(), out.size());
    return out;
}

TEST(ReliableUdp, DatagramIsHeaderAndPayloadWithComplementedCrc)
{
    const Bytes datagram = Datagram(kReliableData, 0x01020304, "0123456789");
    ASSERT_EQ(datagram.size(), 22u);
    // The 22 bytes are 12 of header and 10 of body. The kind (1) fills bytes 4 to 7 and the id
    // bytes 8 to 11, both lowest byte first, so 0x01020304 is stored as 4, 3, 2, 1.
    EXPECT_EQ(Bytes(datagram.begin() + 4, datagram.begin() + 12), (Bytes{1, 0, 0, 0, 4, 3, 2, 1}));
    // What any other program computes with a standard CRC-32.
    const uint32_t standard = uint32_t(crc32(0, datagram.data() + 4, 18));
    EXPECT_EQ(Packet_ReadWord(datagram.data()), standard ^ 0xFFFFFFFFu);

    const ReliableDatagram read = ReliableUdp_Read(datagram.data(), datagram.size(), "127.0.0.1", 9);
    EXPECT_EQ(read.outcome, ReliableDatagram::kDeliver);
    EXPECT_EQ(read.id, 0x01020304u);
    EXPECT_EQ(std::string(read.body, read.body + read.bodySize), "0123456789");
}

TEST(ReliableUdp, PlainKindCarriesPayloadFromOffsetEightAndAcksCarryIds)
{
    // This kind has no id: the CRC and the kind take eight bytes and the payload follows at once,
    // so Datagram(), which writes the longer header, cannot build it.
    Bytes plain(kPlainHeaderSize);
    Packet_WriteWord(plain.data() + 4, kReliablePlain);
    plain.insert(plain.end(), {'h', 'i'});
    ReliableUdp_Seal(plain.data(), plain.size());
    const ReliableDatagram read = ReliableUdp_Read(plain.data(), plain.size(), "a", 1);
    EXPECT_EQ(read.outcome, ReliableDatagram::kDeliver);
    EXPECT_EQ(std::string(read.body, read.body + read.bodySize), "hi");

    // The explicit length of 8 keeps the zero bytes, at which a plain literal would end. The body
    // is two ids of four bytes, 7 and 8; the 5 is the id in the header.
    const Bytes ack = Datagram(kReliableAck, 5, std::string("\x07\0\0\0\x08\0\0\0", 8));
    const ReliableDatagram acks = ReliableUdp_Read(ack.data(), ack.size(), "a", 1);
    EXPECT_EQ(acks.outcome, ReliableDatagram::kAcknowledge);
    EXPECT_EQ(acks.bodySize, 8u);
}

TEST(ReliableUdp, DamagedUnknownAndShortDatagramsAreDroppedWithTheirLine)
{
    Bytes flipped = Datagram(kReliableData, 1, "payload");
    // Byte 15 is the fourth of the payload, after 12 of header. It changes after the seal, so the
    // stored CRC no longer fits.
    flipped[15] ^= 0x40;
    Bytes framed(kPacketHeaderSize);
    Packet_WriteHeader(framed.data(), 0);
    // Nine bytes hold the CRC and the kind but not the 12 that this kind needs. The seal is valid,
    // so the length alone causes the drop.
    Bytes shortData(9, 0);  // kind 1 needs its id
    shortData[4] = kReliableData;
    ReliableUdp_Seal(shortData.data(), shortData.size());
    struct Case {
        const char* name;
        Bytes datagram;
        const char* line;
    };
    const Case cases[] = {
        {"flipped byte", flipped, "RELY: crc on incoming packet from 10.0.0.2:77 does not match, discarding!\n"},
        {"framed datagram", framed, "RELY: crc on incoming packet from 10.0.0.2:77 does not match, discarding!\n"},
        {"unknown kind", Datagram(ReliableKind(3), 1, ""),
         "RELY: malformed packet from 10.0.0.2:77 (unknown type).  discarding!\n"},
        {"shorter than any header", Bytes{1, 2, 3}, "RELY: malformed packet from 10.0.0.2:77 (too short).  discarding!\n"},
        {"shorter than its kind's header", shortData,
         "RELY: malformed packet from 10.0.0.2:77 (too short).  discarding!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, begun before the read, so that the comparison sees that
        // case's line alone.
        CaptureFd out;
        EXPECT_EQ(ReliableUdp_Read(c.datagram.data(), c.datagram.size(), "10.0.0.2", 77).outcome,
                  ReliableDatagram::kDrop);
        EXPECT_EQ(out.Finish(), c.line);
    }
}

TEST(ReliableUdp, DuplicatesAreRefusedPerSender)
{
    ReliableUdpPeers peers;
    ReliableUdpPeer* peer = nullptr;
    EXPECT_TRUE(peers.CheckReceived(1, "127.0.0.1", 500, 42, 0, peer));
    CaptureFd out;
    EXPECT_FALSE(peers.CheckReceived(1, "127.0.0.1", 500, 42, 0, peer));
    EXPECT_EQ(out.Finish(), "Already received packet 42 from 127.0.0.1:500\n");
    // The same id from another port, address or receiving socket is new.
    EXPECT_TRUE(peers.CheckReceived(1, "127.0.0.1", 501, 42, 0, peer));
    EXPECT_TRUE(peers.CheckReceived(1, "::1", 500, 42, 0, peer));
    EXPECT_TRUE(peers.CheckReceived(2, "127.0.0.1", 500, 42, 0, peer));
}

TEST(ReliableUdp, AcksFlushAfterASecondOrWhenTheRingIsFull)
{
    ReliableUdpPeers peers;
    ReliableUdpPeer* peer = nullptr;
    peers.CheckReceived(1, "h", 1, 1, 0, peer);
    // Times are in microseconds. The id arrived at 0, and exactly one second later it is not yet
    // due; one microsecond more makes it so.
    EXPECT_TRUE(peers.Due(1'000'000).empty());
    EXPECT_EQ(peers.Due(1'000'001), std::vector<ReliableUdpPeer*>{peer});

    // Fill the ring across its end: the ids come out oldest first, and a
    // full ring is due at once.
    EXPECT_EQ(peer->TakeWaiting(10), std::vector<uint32_t>{1});
    // One id was put in and taken out above, so the ring no longer starts at its first slot and
    // kMaxWaiting further ids must run past its end.
    std::vector<uint32_t> sent(ReliableUdpPeer::kMaxWaiting);
    std::iota(sent.begin(), sent.end(), 100u);
    for (uint32_t id : sent) {
        // Checked before each id goes in: the ring takes all kMaxWaiting ids and is full only
        // after the last.
        EXPECT_FALSE(peer->Full());
        ASSERT_TRUE(peers.CheckReceived(1, "h", 1, id, 10, peer));
    }
    EXPECT_TRUE(peer->Full());
    // Time 11 is far less than a second after any id came in, so only the full ring can make the
    // peer due.
    EXPECT_EQ(peers.Due(11), std::vector<ReliableUdpPeer*>{peer});
    EXPECT_EQ(peer->TakeWaiting(11), sent);
    EXPECT_EQ(peer->Waiting(), 0);
    EXPECT_TRUE(peers.Due(12).empty());
}

TEST(ReliableUdp, IdsCountUpAcrossCalls)
{
    // The first id is taken as it comes, since only the step of one between calls matters here.
    const uint32_t first = ReliableUdp_NextId();
    EXPECT_EQ(ReliableUdp_NextId(), first + 1);
}

}  // namespace

}  // namespace reliable_udp_test
