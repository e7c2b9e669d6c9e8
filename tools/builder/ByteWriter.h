// Little-endian words appended to and patched in the bytes a chunk writer
// builds (file offsets are positions in the same vector).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline void Bytes_Put(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void Bytes_Set(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t Bytes_FloatBits(float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

inline uint32_t Bytes_Pos(const std::vector<uint8_t>* out) { return static_cast<uint32_t>(out->size()); }
