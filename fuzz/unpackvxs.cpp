// Arbitrary reads through the packet reader: the first byte picks the
// socket's kind and state and how the rest is cut into reads; every packet
// handed out must lie inside the read or the reader's own buffer, the kept
// block is never larger than a packet and a read need (with its slack),
// and it is gone once nothing is kept.
#include "net/PacketFraming.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

bool Inside(const uint8_t* packet, size_t length, const uint8_t* from, size_t size)
{
    return packet >= from && packet + length <= from + size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    PacketReader reader;
    reader.datagram = data[0] & 1;
    reader.raw = data[0] & 2;
    reader.serverClient = data[0] & 4;
    reader.clientState = (data[0] & 8) ? 2 : 1;
    const size_t piece = size_t(data[1]) + 1;
    std::vector<uint8_t> read;
    for (size_t at = 2; at < size; at += piece) {
        read.assign(data + at, data + std::min(size, at + piece));
        const uint8_t* begin = read.data();
        const uint8_t* end = begin + read.size();
        const uint8_t* packet = nullptr;
        size_t length = 0;
        while (UnpackVXS(reader, begin, end, packet, length)) {
            if (!Inside(packet, length, read.data(), read.size()) &&
                !Inside(packet, length, reader.partial.data(), reader.partial.size()))
                __builtin_trap();
            if (reader.serverClient && reader.clientState == 1 && length == 16) reader.clientState = 2;
        }
        if (reader.kept > reader.partial.size()) __builtin_trap();
        if (reader.partial.size() > kMaxPendingPacket + piece + (64u << 10)) __builtin_trap();
        Packet_ReleaseIdle(reader);
        if (reader.kept == 0 && reader.partial.size() != 0) __builtin_trap();
    }
    return 0;
}
