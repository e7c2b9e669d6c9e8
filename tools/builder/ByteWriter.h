// Little-endian words appended to and patched in the bytes a chunk writer
// builds (file offsets are positions in the same vector).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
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

// A NUL-terminated text padded to 4 bytes; its offset (0 for the empty text).
inline uint32_t Bytes_Text(std::vector<uint8_t>* out, const std::string& text)
{
    if (text.empty()) return 0;
    const uint32_t at = Bytes_Pos(out);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
    while (out->size() % 4) out->push_back(0);
    return at;
}

// A chunk header (tag, size to patch, `leadingWords` zero words such as a
// version), the slot count and a zeroed offset list; returns where the list
// starts.
inline uint32_t Bytes_BeginChunk(std::vector<uint8_t>* out, const char* tag, size_t slots, uint32_t* sizeAt,
                                 int leadingWords = 0)
{
    out->insert(out->end(), tag, tag + 4);
    *sizeAt = Bytes_Pos(out);
    Bytes_Put(out, 0);
    for (int i = 0; i < leadingWords; ++i) Bytes_Put(out, 0);
    Bytes_Put(out, static_cast<uint32_t>(slots));
    const uint32_t list = Bytes_Pos(out);
    for (size_t i = 0; i < slots; ++i) Bytes_Put(out, 0);
    return list;
}

inline void Bytes_EndChunk(std::vector<uint8_t>* out, uint32_t sizeAt)
{
    Bytes_Set(out, sizeAt, Bytes_Pos(out) - sizeAt - 4);
}
