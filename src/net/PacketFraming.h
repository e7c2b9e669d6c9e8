// The framing of packets on non-raw sockets: a 12-byte header in front of
// each payload, debugger packets passed through whole, and the reader that
// cuts a socket's incoming runs of bytes into packets, keeping partial
// packets of a stream between reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebuggerMagic = 0xBE11C0DE;
constexpr uint32_t kDebuggerTag = 44;
// Larger announced payloads are treated as malformed rather than buffered.
constexpr uint64_t kMaxPacketPayload = 256u << 20;
// The largest packet a stream connection may announce (header included):
// a larger one would have to wait in memory, so the connection is dropped.
constexpr size_t kMaxPendingPacket = 1u << 20;

// Bytes kept between reads. The block is as large as its use asks, never
// more: what it holds beyond that is given back.
class KeptBytes {
public:
    uint8_t* data() { return m_bytes.get(); }
    size_t size() const { return m_capacity; }
    // Room for `size` bytes, keeping the first `keep`.
    void resize(size_t size, size_t keep = 0);
    // Puts [run, run + count) at the front of a block of at least `room`
    // bytes; the run may lie in the block already.
    void Hold(const uint8_t* run, size_t count, size_t room);
    void clear();

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_capacity = 0;
};

// Writes the header of a packet carrying `payloadSize` bytes.
void Packet_WriteHeader(uint8_t* out, uint32_t payloadSize);
uint32_t Packet_ReadWord(const uint8_t* at);
void Packet_WriteWord(uint8_t* at, uint32_t value);

// What the reader needs to know of its socket, and the bytes it keeps.
struct PacketReader {
    int socketId = -1;
    bool datagram = false;      // datagram kinds deliver unframed runs whole
    bool raw = false;           // raw streams deliver every run whole
    bool serverClient = false;  // a client of a server: its state decides
    int clientState = 0;        // 1: handshake answer awaited; 4: upgrade awaited
    KeptBytes partial;
    size_t kept = 0;            // bytes of `partial` kept from earlier reads
    bool backlog = false;       // the kept bytes may hold whole packets not routed yet
    bool overLimit = false;     // a stream announced a packet past kMaxPendingPacket
};

// Keeps [begin, end) for the next read (units left when a read's budget
// ran out); `begin` moves to `end`.
void Packet_KeepRest(PacketReader& reader, const uint8_t*& begin, const uint8_t* end);
// A read is over: once nothing is kept, the block goes (a large packet
// must not leave its size behind for the life of the connection).
void Packet_ReleaseIdle(PacketReader& reader);

// Takes one packet from [begin, end): true with `packet`/`length` set and
// `begin` moved past it; false when none can be taken now (the rest of a
// stream is kept, malformed stream data dropped with a warning). Callers
// loop with the updated range: after kept bytes were joined with a new run,
// begin and end both point into the reader's partial buffer.
bool UnpackVXS(PacketReader& reader, const uint8_t*& begin, const uint8_t*& end,
               const uint8_t*& packet, size_t& length);
