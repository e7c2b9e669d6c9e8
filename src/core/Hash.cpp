#include "core/Hash.h"

#include <bit>
#include <cstring>
#include <mutex>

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
    h ^= static_cast<uint32_t>(length);
    return Finalise(h);
}

uint32_t Hash_MurmurString(const char* text)
{
    return Hash_Murmur3(text, strlen(text), 0);
}

void CRC32_InitTable()
{
    std::call_once(g_crcBuilt, BuildCRCTable);
}

const uint32_t* CRC32_Table()
{
    CRC32_InitTable();
    return g_crcTable;
}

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
