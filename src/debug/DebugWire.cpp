/*
 * Implements the bounded request reader and the growing reply buffer. Reads go through Bytes,
 * which checks the remaining length and moves the position; a failed read marks the request
 * truncated and jumps to its end. Replies grow through Raw, while Placeholder and Patch fill in
 * values known only later.
 */
#include "debug/DebugWire.h"

#include <algorithm>
#include <cstring>

uint32_t DebugRequest::U32()
{
    const uint8_t* at = Bytes(4);
    if (!at) return 0;
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint64_t DebugRequest::U64()
{
    // Checked as a whole: with 6 bytes left, two U32 reads would return a real low half with a
    // zero high half.
    if (Remaining() < 8) {
        m_truncated = true;
        m_position = m_size;
        return 0;
    }
    // A separate statement, because the operands of | have no fixed evaluation order.
    const uint64_t low = U32();
    return low | uint64_t(U32()) << 32;
}

double DebugRequest::F64()
{
    const uint64_t bits = U64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

const uint8_t* DebugRequest::Bytes(size_t n)
{
    // Comparing with what remains avoids a position + n that could wrap.
    if (n > Remaining()) {
        m_truncated = true;
        m_position = m_size;
        return nullptr;
    }
    const uint8_t* at = m_bytes + m_position;
    m_position += n;
    return at;
}

std::string DebugRequest::String()
{
    const uint32_t n = U32();
    const uint8_t* at = Bytes(n);
    if (!at) return {};
    // All n bytes are consumed even when a NUL ends the text early.
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), n));
}

uint32_t DebugRequest::Count(size_t itemBytes)
{
    const uint32_t n = U32();
    // With 20 bytes left and 8-byte items, a count of 100 becomes 2.
    const size_t fits = itemBytes ? Remaining() / itemBytes : Remaining();
    if (n <= fits) return n;
    m_truncated = true;
    return uint32_t(fits);
}

uint32_t DebugRequest::Items(size_t itemBytes)
{
    const uint32_t n = Count(itemBytes);
    const uint32_t granted = std::min(n, m_itemsLeft);
    if (granted < n) m_itemsCut = true;
    m_itemsLeft -= granted;
    return granted;
}

bool DebugRequest::TakeItem()
{
    if (m_itemsLeft == 0) {
        m_itemsCut = true;
        return false;
    }
    --m_itemsLeft;
    return true;
}

void DebugReply::U16(uint16_t v) { Raw(&v, 2); }
void DebugReply::U32(uint32_t v) { Raw(&v, 4); }
void DebugReply::U64(uint64_t v) { Raw(&v, 8); }
void DebugReply::F32(float v) { Raw(&v, 4); }
void DebugReply::F64(double v) { Raw(&v, 8); }

void DebugReply::String(const char* text)
{
    if (!text) text = "<null>";
    // The NUL is counted: "ab" sends 3, then three bytes.
    const size_t n = strlen(text) + 1;
    U32(uint32_t(n));
    Raw(text, n);
}

void DebugReply::Raw(const void* bytes, size_t n)
{
    if (n == 0) return;
    const size_t at = m_bytes.size();
    m_bytes.resize(at + n);
    std::memcpy(m_bytes.data() + at, bytes, n);
}

size_t DebugReply::Placeholder()
{
    const size_t at = m_bytes.size();
    U32(0);
    return at;
}

void DebugReply::Patch(size_t at, uint32_t v)
{
    if (at + 4 <= m_bytes.size()) std::memcpy(m_bytes.data() + at, &v, 4);
}

void DebugReply::Begin(int32_t command, bool withCommand)
{
    m_bytes.clear();
    m_leftOut = false;
    U32(kDebugMagic);
    // The size, at offset 4, which Finish patches.
    U32(0);
    if (withCommand) S32(command);
}
