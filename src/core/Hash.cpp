/*
 * Hashes byte ranges three ways: unkeyed 32-bit MurmurHash3, table-driven reflected CRC-32, and
 * SipHash-1-3 under a 128-bit key. The Murmur and keyed paths read whole little-endian words
 * first, then fold the leftover bytes and the length in before final mixing. The CRC table and the
 * process key are the only shared state; each is built once on first use and only read afterwards.
 */
#include "core/Hash.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <random>

static_assert(std::endian::native == std::endian::little, "block reads assume little-endian words");

namespace {

constexpr uint32_t kC1 = 0xCC9E2D51u;
constexpr uint32_t kC2 = 0x1B873593u;

inline uint32_t MixBlock(uint32_t k)
{
    k *= kC1;
    k = std::rotl(k, 15);
    return k * kC2;
}

inline uint32_t Finalise(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

uint32_t g_crcTable[256];
std::once_flag g_crcBuilt;

void BuildCRCTable()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight shifts, one per bit, low bit first. Entry 128 shifts down to 1 in seven steps, and
        // the eighth makes it 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_crcTable[i] = c;
    }
}

}  // namespace

uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t blocks = length / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        // Copied rather than read through a cast pointer, since data may have any alignment.
        memcpy(&k, bytes + i * 4, 4);
        h ^= MixBlock(k);
        h = std::rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    // Tail bytes are taken unsigned.
    const unsigned char* tail = bytes + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
    case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
    case 1: k ^= tail[0]; h ^= MixBlock(k);
    }
    // Zero tail bytes mix to 0 and leave h alone, so only the length separates "a" from "a"
    // followed by a zero byte.
    h ^= static_cast<uint32_t>(length);
    return Finalise(h);
}

uint32_t Hash_MurmurString(const char* text)
{
    return Hash_Murmur3(text, strlen(text), 0);
}

void CRC32_InitTable()
{
    // Concurrent first callers wait here until the table is complete.
    std::call_once(g_crcBuilt, BuildCRCTable);
}

const uint32_t* CRC32_Table()
{
    CRC32_InitTable();
    return g_crcTable;
}

// Works on the raw register without inverting it, so a buffer can be fed in pieces by passing each
// result on. CRC32_Compute shows the framing: start from 0xFFFFFFFF, invert at the end.
uint32_t CRC32_Update(uint32_t crc, const void* data, size_t length)
{
    const uint32_t* table = CRC32_Table();
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t CRC32_Compute(const void* data, size_t length)
{
    return ~CRC32_Update(0xFFFFFFFFu, data, length);
}

namespace {

struct SipState {
    uint64_t v0, v1, v2, v3;

    void Round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13) ^ v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16) ^ v2;
        v0 += v3;
        v3 = std::rotl(v3, 21) ^ v0;
        v2 += v1;
        v1 = std::rotl(v1, 17) ^ v2;
        v2 = std::rotl(v2, 32);
    }

    void Absorb(uint64_t m)
    {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
};

}  // namespace

uint64_t Hash_Keyed(const void* data, size_t length, const HashKey& key)
{
    SipState s = {key.k0 ^ 0x736F6D6570736575ull, key.k1 ^ 0x646F72616E646F6Dull, key.k0 ^ 0x6C7967656E657261ull,
                  key.k1 ^ 0x7465646279746573ull};
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t words = length / 8;
    for (size_t i = 0; i < words; ++i) {
        uint64_t m;
        memcpy(&m, bytes + i * 8, 8);
        s.Absorb(m);
    }
    // Absorbed even when no bytes are left over. For length 11, the three bytes after the first
    // word fill bits 0 to 23 and 11 sits in the top byte.
    uint64_t last = uint64_t(length & 0xFF) << 56;
    for (size_t i = 0; i < (length & 7); ++i) last |= uint64_t(bytes[words * 8 + i]) << (8 * i);
    s.Absorb(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 3; ++i) s.Round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const HashKey& Hash_ProcessKey()
{
    // Fixed until the process ends, so hashes made with it should not be saved for another run.
    static const HashKey key = [] {
        std::random_device random;
        HashKey k;
        k.k0 = uint64_t(random()) << 32 | random();
        k.k1 = uint64_t(random()) << 32 | random();
        return k;
    }();
    return key;
}
