// The packet reader over streams and datagrams: packets cut from runs in
// order, split packets joined once complete, debugger packets passed whole,
// raw runs and unframed datagrams delivered as they came, malformed streams
// dropped with a warning, and oversize or undersize announcements refused.
#include "support/CaptureFd.h"

#include "net/PacketFraming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace packet_framing_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The size written is that of the text alone, without a terminating zero, so "abcd" makes 12 + 4 =
// 16 bytes.
Bytes Framed(const std::string& payload)
{
    Bytes out(kPacketHeaderSize);
    Packet_WriteHeader(out.data(), uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes out(words.size() * 4);
    size_t at = 0;
    // The index counts words, so it is scaled by 4 before it moves on.
    for (uint32_t word : words) Packet_WriteWord(out.data() + 4 * at++, word);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Feeds each read to the reader the way a socket's receive loop does.
std::vector<Bytes> Feed(PacketReader& reader, const Bytes& read)
{
    // Each packet is copied before the next call, because that call sets the pointer and length
    // anew. When the reader returns false, an unfinished packet stays behind in it for the next
    // read.
    std::vector<Bytes> packets;
    const uint8_t* begin = read.data();
    const uint8_t* end = begin + read.size();
    const uint8_t* packet = nullptr;
    size_t length = 0;
    while (UnpackVXS(reader, begin, end, packet, length)) packets.emplace_back(packet, packet + length);
    return packets;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(PacketFraming, HeaderIsMagicSizeAndPayloadSizeLittleEndian)
{
    // The 12 is the header's own size and the 4 that of the payload, so the two size fields cannot
    // be mistaken for each other.
    EXPECT_EQ(Framed("abcd"), (Bytes{0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 'd'}));
}

TEST(PacketFraming, StreamDeliversEveryPacketOfAReadInOrder)
{
    PacketReader reader;
    // The empty payload in the middle must come out as a packet of length 0, and not be taken for
    // the end of the run.
    const auto packets = Feed(reader, Join({Framed("one"), Framed(""), Framed("three")}));
    EXPECT_EQ(packets, (std::vector<Bytes>{Text("one"), Text(""), Text("three")}));
}

TEST(PacketFraming, SplitPacketIsDeliveredOnceByTheReadThatCompletesIt)
{
    // Cut inside the header and inside the payload, then one byte at a time.
    const Bytes whole = Join({Framed("hello world"), Framed("next")});
    // The two packets take 23 + 16 = 39 bytes. In pieces of 5, the read from 20 to 25 finishes the
    // first packet and brings two bytes of the next header, and the last read has just 4 bytes.
    for (size_t piece : {size_t(5), size_t(1)}) {
        SCOPED_TRACE(piece);
        PacketReader reader;
        std::vector<Bytes> got;
        for (size_t at = 0; at < whole.size(); at += piece) {
            const Bytes read(whole.begin() + at, whole.begin() + std::min(whole.size(), at + piece));
            for (Bytes& packet : Feed(reader, read)) got.push_back(std::move(packet));
        }
        EXPECT_EQ(got, (std::vector<Bytes>{Text("hello world"), Text("next")}));
        EXPECT_EQ(reader.kept, 0u);
    }
}

TEST(PacketFraming, DebuggerPacketPassesWholeWithItsHeader)
{
    // The third word is the size of the whole packet with its 12 header bytes, unlike the payload
    // size in a normal header. The 300 bytes come in three reads, and the first two must deliver
    // nothing.
    Bytes debug = Words({kDebuggerMagic, kDebuggerTag, 300});
    debug.resize(300, 0x5A);
    PacketReader reader;
    std::vector<Bytes> got;
    for (size_t at = 0; at < 300; at += 100) {
        auto packets = Feed(reader, Bytes(debug.begin() + at, debug.begin() + at + 100));
        if (at < 200) {
            EXPECT_TRUE(packets.empty());
        }
        got.insert(got.end(), packets.begin(), packets.end());
    }
    EXPECT_EQ(got, std::vector<Bytes>{debug});
}

TEST(PacketFraming, RawStreamAndUnframedDatagramsArriveAsTheyCame)
{
    PacketReader raw;
    raw.raw = true;
    EXPECT_EQ(Feed(raw, Text("no header at all")), std::vector<Bytes>{Text("no header at all")});

    PacketReader datagram;
    datagram.datagram = true;
    // Five bytes are too few for a header, the second text has no magic, and the third announces
    // 99 payload bytes that are not there. A datagram has no later read to complete it, so nothing
    // may be kept.
    for (const Bytes& bytes : {Text("short"), Text("no header but long enough"), Words({kPacketMagic, 12, 99})}) {
        EXPECT_EQ(Feed(datagram, bytes), std::vector<Bytes>{bytes});
        EXPECT_EQ(datagram.kept, 0u);
    }
    EXPECT_EQ(Feed(datagram, Framed("framed")), std::vector<Bytes>{Text("framed")});
}

TEST(PacketFraming, MalformedStreamIsDroppedWithWarningAndNextReadStartsAfresh)
{
    struct Case {
        const char* name;
        Bytes read;
    };
    // The last size, 0xFFFFFFF8, would become 4 if 12 were added to it in 32 bits, so it must be
    // refused and not pass for a small packet.
    const Case cases[] = {
        {"raw bytes", Text("GET / HTTP/1.1\r\n\r\n")},
        {"wrong header size", Words({kPacketMagic, 16, 0})},
        {"payload above the limit", Words({kPacketMagic, 12, 0xFFFFFFFF})},
        {"debugger size below its header", Words({kDebuggerMagic, kDebuggerTag, 4})},
        {"debugger size wrapping", Words({kDebuggerMagic, kDebuggerTag, 0xFFFFFFF8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketReader reader;
        reader.socketId = 7;
        CaptureFd out;
        EXPECT_TRUE(Feed(reader, c.read).empty());
        EXPECT_NE(out.Finish().find("WARNING: Discarding malformed data on socket 7 - are you mixing raw/non-raw "
                                    "network APIs?\n"),
                  std::string::npos);
        EXPECT_EQ(reader.kept, 0u);
        // The same reader is used again, to show that one bad run does not spoil the stream.
        EXPECT_EQ(Feed(reader, Framed("ok")), std::vector<Bytes>{Text("ok")});
    }
}

TEST(PacketFraming, ServerClientAwaitingAnswerTakesSixteenBytesThenFrames)
{
    PacketReader reader;
    reader.serverClient = true;
    reader.clientState = 1;
    const Bytes answer = Words({0xCAFEBABE, 0xDEADB00B, 16, 0});
    const Bytes both = Join({answer, Framed("after")});

    // The answer arrives in two pieces, then the packet behind it.
    EXPECT_TRUE(Feed(reader, Bytes(both.begin(), both.begin() + 10)).empty());
    // Feed cannot be used here: the state has to change between the two packets. Still in state 1,
    // the reader would go on to take the framed packet's first 16 bytes as another answer.
    const Bytes rest(both.begin() + 10, both.end());
    const uint8_t* begin = rest.data();
    const uint8_t* end = begin + rest.size();
    const uint8_t* packet = nullptr;
    size_t length = 0;
    ASSERT_TRUE(UnpackVXS(reader, begin, end, packet, length));
    EXPECT_EQ(Bytes(packet, packet + length), answer);
    reader.clientState = 2;  // the answer check accepted it
    ASSERT_TRUE(UnpackVXS(reader, begin, end, packet, length));
    EXPECT_EQ(Bytes(packet, packet + length), Text("after"));
    EXPECT_FALSE(UnpackVXS(reader, begin, end, packet, length));
}

TEST(PacketFraming, ServerClientAwaitingUpgradeTakesTheWholeRun)
{
    PacketReader reader;
    reader.serverClient = true;
    reader.clientState = 4;
    // On a plain stream a similar request is dropped as malformed; in state 4 it is handed over as
    // it came, even without the blank line that ends a request.
    EXPECT_EQ(Feed(reader, Text("GET /chat HTTP/1.1\r\n")), std::vector<Bytes>{Text("GET /chat HTTP/1.1\r\n")});
}

}  // namespace

}  // namespace packet_framing_test
