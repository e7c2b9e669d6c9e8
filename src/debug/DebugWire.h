// The debugger's wire forms: a reader over one request that never reads
// past it, and the reply being built. Little-endian throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
constexpr size_t kDebugRequestHeader = 16;

// What one request may ask for, so that a small request cannot make a huge
// reply. Items: ids, handles, blocks, images and watches named in the
// request's lists, and a batch's sub-commands, counted over the whole
// request; a list is cut to what is left and its count says how many are
// answered (a batch ends after a cut list). Bytes: an item that would take
// the reply past the limit is answered as one that names nothing (found or
// valid 0, length 0, 0xFFFFFFFF or -1, "Unable to evaluate"); buffer blocks
// (1 KB at most) are answered while the reply is below the limit. A batch
// ends after a sub-command that left something out, or once its reply is
// past the limit. Either limit biting is logged.
constexpr uint32_t kDebugRequestItemLimit = 65536;
constexpr size_t kDebugReplyLimit = 32u << 20;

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
    // The same for a list the reply answers item by item, cut as well to
    // what is left of the request's item budget, which the items take.
    uint32_t Items(size_t itemBytes);
    // One item from the budget; false (and the request cut) when none is left.
    bool TakeItem();
    // A list was cut for want of budget: the rest of the request is unread.
    bool ItemsCut() const { return m_itemsCut; }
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
    uint32_t m_itemsLeft = kDebugRequestItemLimit;
    bool m_itemsCut = false;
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
    void Clear()
    {
        m_bytes.clear();
        m_leftOut = false;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    // The reply header: magic, size 0, and the command unless it is none.
    void Begin(int32_t command, bool withCommand = true);
    // Fills in the size at offset 4.
    void Finish() { Patch(4, uint32_t(m_bytes.size())); }

    // Past kDebugReplyLimit: writers of lists sized by the game stop here.
    bool Full() const { return m_bytes.size() > kDebugReplyLimit; }
    bool Fits(size_t n) const { return m_bytes.size() + n <= kDebugReplyLimit; }
    // Writes one item whole, or, when the reply has no room for it (full
    // before it, or past the limit once it is written), takes it back and
    // writes `marker`, the answer for an item that names nothing.
    template <class Body, class Marker>
    void Item(Body body, Marker marker)
    {
        const size_t at = m_bytes.size();
        if (!Full()) {
            body();
            if (!Full()) return;
            m_bytes.resize(at);
        }
        m_leftOut = true;
        marker();
    }
    // Something was left out for want of room (Item's marker, or a writer's own).
    void NoteLeftOut() { m_leftOut = true; }
    bool LeftOut() const { return m_leftOut; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_leftOut = false;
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
