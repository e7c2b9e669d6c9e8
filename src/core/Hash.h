// Hashes: the name hash of every string-keyed map, the CRC-32 table and a
// keyed hash.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash3, 32-bit x86 variant, of length bytes from data.
uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed);

// The name hash: MurmurHash3 with seed 0 over the bytes before the NUL.
uint32_t Hash_MurmurString(const char* text);

// The key of a keyed hash.
struct HashKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// SipHash-1-3 of length bytes under the key: a hash whose collisions cannot
// be chosen without the key, for tables that index text a game was given.
uint64_t Hash_Keyed(const void* data, size_t length, const HashKey& key);

// A key drawn at random once per process.
const HashKey& Hash_ProcessKey();

// Builds the reflected table of polynomial 0xEDB88320 unless it is built.
// Safe to call from any thread.
void CRC32_InitTable();

// The 256-entry table (built on first use).
const uint32_t* CRC32_Table();

// Runs the table-driven CRC over the bytes from the given running value,
// with no inversion on entry or exit; callers that keep a running CRC chain
// calls through this.
uint32_t CRC32_Update(uint32_t crc, const void* data, size_t length);

// The usual CRC-32 of a byte range: running value 0xFFFFFFFF, result inverted.
uint32_t CRC32_Compute(const void* data, size_t length);
