#include "net/PacketFraming.h"

#include "net/NetLog.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHandshakeAnswerSize = 16;
// A kept block larger than its use by more than this is made anew.
constexpr size_t kKeptSlack = 64u << 10;

bool Take(const uint8_t*& begin, size_t size, const uint8_t*& packet, size_t& length)
{
    packet = begin;
    length = size;
    begin += size;
    return true;
}

// Appends a new run to the kept bytes; the range then lies in the buffer.
void JoinKept(PacketReader& reader, const uint8_t*& begin, const uint8_t*& end)
{
    const size_t run = size_t(end - begin);
    const size_t total = reader.kept + run;
    if (reader.partial.size() < total) reader.partial.resize(total, reader.kept);
    if (run) memmove(reader.partial.data() + reader.kept, begin, run);
    reader.kept = 0;
    begin = reader.partial.data();
    end = begin + total;
}

// The whole size of the framed or debugger packet at the front of the run,
// or 0 when the header is not one.
uint64_t FramedSize(const uint8_t* at)
{
    const uint32_t magic = Packet_ReadWord(at);
    const uint32_t tag = Packet_ReadWord(at + 4);
    const uint64_t size = Packet_ReadWord(at + 8);
    if (magic == kPacketMagic && tag == kPacketHeaderSize)
        return size <= kMaxPacketPayload ? kPacketHeaderSize + size : 0;
    if (magic == kDebuggerMagic && tag == kDebuggerTag)
        return size >= kPacketHeaderSize && size <= kMaxPacketPayload ? size : 0;
    return 0;
}

// Keeps an incomplete run for the next read, in a block as large as the
// packet it starts announces: its later pieces join it without growing it.
bool KeepRun(PacketReader& reader, const uint8_t*& begin, const uint8_t* end)
{
    const size_t run = size_t(end - begin);
    const uint64_t announced = run >= kPacketHeaderSize && !reader.raw ? FramedSize(begin) : 0;
    const size_t room = announced <= kMaxPendingPacket ? std::max(run, size_t(announced)) : run;
    reader.partial.Hold(begin, run, room);
    reader.kept = run;
    begin = end;
    return false;
}

// A stream keeps an incomplete run; a datagram is delivered as it came.
bool KeepOrDeliver(PacketReader& reader, const uint8_t*& begin, const uint8_t*& end,
                   const uint8_t*& packet, size_t& length)
{
    if (reader.datagram) return Take(begin, size_t(end - begin), packet, length);
    return KeepRun(reader, begin, end);
}

// A stream packet too large to wait for: the rest of the run goes and the
// connection is to be dropped.
bool RefuseLarge(PacketReader& reader, const uint8_t*& begin, const uint8_t* end, uint64_t size)
{
    NetLog_Remote("Socket(%d): packet of %llu bytes passes the limit of %zu bytes, connection dropped\n",
                          reader.socketId, (unsigned long long)size, kMaxPendingPacket);
    reader.overLimit = true;
    reader.kept = 0;
    reader.partial.clear();
    begin = end;
    return false;
}

}  // namespace

void KeptBytes::resize(size_t size, size_t keep)
{
    if (size <= m_capacity) return;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (keep) memcpy(bytes.get(), m_bytes.get(), std::min(keep, m_capacity));
    m_bytes = std::move(bytes);
    m_capacity = size;
}

void KeptBytes::Hold(const uint8_t* run, size_t count, size_t room)
{
    if (m_capacity >= room && m_capacity - room <= kKeptSlack) {
        if (count) memmove(m_bytes.get(), run, count);
        return;
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[room]);
    if (count) memcpy(bytes.get(), run, count);
    m_bytes = std::move(bytes);
    m_capacity = room;
}

void KeptBytes::clear()
{
    m_bytes.reset();
    m_capacity = 0;
}

void Packet_KeepRest(PacketReader& reader, const uint8_t*& begin, const uint8_t* end)
{
    KeepRun(reader, begin, end);
}

void Packet_ReleaseIdle(PacketReader& reader)
{
    if (reader.kept == 0) reader.partial.clear();
}

uint32_t Packet_ReadWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Packet_WriteWord(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void Packet_WriteHeader(uint8_t* out, uint32_t payloadSize)
{
    Packet_WriteWord(out, kPacketMagic);
    Packet_WriteWord(out + 4, kPacketHeaderSize);
    Packet_WriteWord(out + 8, payloadSize);
}

bool UnpackVXS(PacketReader& reader, const uint8_t*& begin, const uint8_t*& end,
               const uint8_t*& packet, size_t& length)
{
    if (reader.overLimit) {
        begin = end;
        return false;
    }
    if (reader.kept) JoinKept(reader, begin, end);
    const size_t run = size_t(end - begin);
    if (reader.serverClient && reader.clientState == 4)
        return run ? Take(begin, run, packet, length) : false;
    if (reader.serverClient && reader.clientState == 1) {
        if (run >= kHandshakeAnswerSize) return Take(begin, kHandshakeAnswerSize, packet, length);
        return run ? KeepRun(reader, begin, end) : false;
    }
    if (!reader.datagram && reader.raw) return run ? Take(begin, run, packet, length) : false;
    if (run == 0) return false;
    if (run < kPacketHeaderSize) return KeepOrDeliver(reader, begin, end, packet, length);

    const uint64_t size = FramedSize(begin);
    if (size == 0 && !reader.datagram) {
        NetLog_Remote("WARNING: Discarding malformed data on socket %d - are you mixing raw/non-raw network APIs?\n",
                      reader.socketId);
        begin = end;
        return false;
    }
    if (!reader.datagram && size > kMaxPendingPacket) return RefuseLarge(reader, begin, end, size);
    if (size == 0 || size > run) return KeepOrDeliver(reader, begin, end, packet, length);
    if (Packet_ReadWord(begin) == kDebuggerMagic) return Take(begin, size_t(size), packet, length);
    begin += kPacketHeaderSize;
    return Take(begin, size_t(size) - kPacketHeaderSize, packet, length);
}
