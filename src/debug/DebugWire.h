// The debugger's wire forms: a reader over one request that never reads
// past it, and the reply being built. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
constexpr size_t kDebugRequestHeader = 16;

// Reads past the end give 0 and mark the request truncated; a count is
// bounded by the items the rest of the request can hold, so no loop over
// a forged count runs past the request.
class DebugRequest {
public:
    DebugRequest(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    uint32_t U32();
    int32_t S32() { return int32_t(U32()); }
    uint64_t U64();
    double F64();
    // A request string: u32 byte count, then the bytes (a NUL they carry ends the text).
    std::string String();
    // Points at n bytes in the request and steps over them; null when fewer remain.
    const uint8_t* Bytes(size_t n);
    // A u32 count of items of at least itemBytes each, cut to what remains.
    uint32_t Count(size_t itemBytes);
    size_t Remaining() const { return m_size - m_position; }
    size_t Position() const { return m_position; }
    void Seek(size_t position) { m_position = position <= m_size ? position : m_size; }
    bool Truncated() const { return m_truncated; }
    const uint8_t* Data() const { return m_bytes; }
    size_t Size() const { return m_size; }

private:
    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_position = 0;
    bool m_truncated = false;
};

class DebugReply {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void S32(int32_t v) { U32(uint32_t(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void F64(double v);
    // u32 count including the NUL, the text and its NUL.
    void String(const char* text);
    void Raw(const void* bytes, size_t n);
    // A u32 written as 0 now and patched later: its offset.
    size_t Placeholder();
    void Patch(size_t at, uint32_t v);
    size_t Size() const { return m_bytes.size(); }
    size_t Capacity() const { return m_bytes.capacity(); }
    void Clear() { m_bytes.clear(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    // The reply header: magic, size 0, and the command unless it is none.
    void Begin(int32_t command, bool withCommand = true);
    // Fills in the size at offset 4.
    void Finish() { Patch(4, uint32_t(m_bytes.size())); }

private:
    std::vector<uint8_t> m_bytes;
};

// A counted list: the count is patched in when the scope ends.
class DebugCountScope {
public:
    explicit DebugCountScope(DebugReply& reply) : m_reply(reply), m_at(reply.Placeholder()) {}
    ~DebugCountScope() { m_reply.Patch(m_at, m_count); }
    DebugCountScope(const DebugCountScope&) = delete;
    DebugCountScope& operator=(const DebugCountScope&) = delete;
    void Add() { ++m_count; }

private:
    DebugReply& m_reply;
    size_t m_at;
    uint32_t m_count = 0;
};
