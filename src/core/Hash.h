// Hashes: the name hash of every string-keyed map, and the CRC-32 table.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash3, 32-bit x86 variant, of length bytes from data.
uint32_t Hash_Murmur3(const void* data, size_t length, uint32_t seed);

// The name hash: MurmurHash3 with seed 0 over the bytes before the NUL.
uint32_t Hash_MurmurString(const char* text);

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
