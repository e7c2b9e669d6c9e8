// The growable little-endian byte stream behind the ds text forms, the
// encoding of one value in it, and the hexadecimal text.
#pragma once

#include "core/RValue.h"

#include <cstdint>

class CMemoryStream {
public:
    CMemoryStream() = default;
    ~CMemoryStream() { Free(); }
    CMemoryStream(const CMemoryStream&) = delete;
    CMemoryStream& operator=(const CMemoryStream&) = delete;

    void Init(int64_t capacity);
    void Free();
    void Reserve(int64_t n);
    int64_t WriteBytes(const void* data, int64_t n);
    void WriteInt32(uint32_t v);
    void WriteInt64(uint64_t v);
    // 0 at or past the end. A field that starts inside the bytes but runs
    // past them reads the bytes that are there, the rest 0.
    uint32_t ReadInt32();
    uint64_t ReadInt64();
    double ReadReal();
    // A new NUL-terminated text (engine allocator) or null for length 0/-1.
    char* ReadString();
    // New upper-case hex text of bytes [0, position), or null when empty.
    char* ToHex() const;
    void FromHex(const char* text);
    // Inflates [position, capacity) into target at its position.
    int32_t Inflate(CMemoryStream* target);

    int64_t Remaining() const { return m_capacity > m_position ? m_capacity - m_position : 0; }
    // Makes the stream read the rest as empty (a corrupt value was met).
    void Exhaust() { m_position = m_capacity; }

    bool m_external = false;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    uint8_t* m_bytes = nullptr;

private:
    uint64_t ReadLE(int32_t width);
};

// Value layouts of ReadValue.
enum DSReadVersion : int32_t { DS_READ_CURRENT = 0, DS_READ_LEGACY = 1, DS_READ_V2 = 2, DS_READ_V3 = 3 };

// Arrays nested deeper than this read as undefined and end the read: deep
// enough for any real data, shallow enough for the native stack.
constexpr int32_t kDSReadMaxDepth = 64;

void WriteValue(CMemoryStream* stream, const RValue* value);
void ReadValue(RValue* value, CMemoryStream* stream, int32_t version);

// The version a header (x01..x03) or the legacy flag selects.
int32_t DS_ReadVersion(uint32_t header, bool legacy);
// Decodes a text and reads its header: true when it is one of family's
// three (family * 100 + 1..3).
bool DS_OpenText(CMemoryStream* stream, const char* text, int32_t family, uint32_t* header);
// Whether n values can still follow (each takes at least 4 bytes); counts
// larger than the bytes left are refused before anything is allocated.
inline bool DS_CountFits(const CMemoryStream* s, int64_t n) { return n >= 0 && n <= s->Remaining() / 4; }
// Writes the stream as hex into a string value.
void DS_SetHexResult(RValue& out, const CMemoryStream* stream);

// Inflates a zlib stream (u32 length first, 0: the whole source) into a
// new stream at position 0, or null.
CMemoryStream* ZDecompressStream(CMemoryStream* source);
