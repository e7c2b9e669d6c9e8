/*
 * Stores typed values, strings and raw bytes in blocks of memory that may be fixed, grow on demand
 * or wrap around, and reads them back. Typed access turns a value into bytes with Encode and back
 * with Decode; the reads and writes in sequence share one position, while Peek, Poke and Fill take
 * an offset and leave it alone. The used size is a high mark of what was written. Memory comes
 * from pools by size class or from the allocator, and it must go back the way it came. A resize
 * moves the block, so pointers into it do not outlast one.
 */
#include "ds/Buffer.h"

#include "core/BlockPool.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "vm/ArgGetters.h"
#include "vm/ValueMakers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Sizes, positions and offsets are int32_t. Sums are made in 64 bits and held against this limit
// before they are narrowed.
constexpr int64_t kMaxBlock = std::numeric_limits<int32_t>::max();

// Gives the next power of two from 1 to 1024: 0 becomes 1, 3 becomes 4 and 5000 becomes 1024.
// AlignUp and Align rely on it, as their bit masks work only for powers of two.
int32_t RoundAlignment(int32_t alignment)
{
    int32_t a = 1;
    while (a < alignment && a < 1024) a <<= 1;
    return a;
}

// Small buffers take their bytes from free lists by size class (powers of
// two from 64 to 4096 bytes): every network packet brings a buffer that its
// event frees the frame after. Each class keeps at most this many bytes.
constexpr int kSmallestClassShift = 6;
constexpr int kBlockClasses = 7;
constexpr size_t kClassBytesKeep = size_t(1) << 20;

size_t ClassSize(int c) { return size_t(1) << (kSmallestClassShift + c); }

// The class of a block of `bytes`; -1 past the largest, and in the builds
// whose tools watch every block (they then see its exact size).
int BlockClass(int64_t bytes)
{
    if (!BlockPool::KeepsBlocks()) return -1;
    int c = 0;
    while (c < kBlockClasses && int64_t(ClassSize(c)) < bytes) ++c;
    // A block of 64 bytes gets class 0, one of 100 bytes class 1 (128 bytes), and one of 5000 is
    // past the last class.
    return c < kBlockClasses ? c : -1;
}

BlockPool& ClassPool(int c)
{
    // Built once on first use and never deleted, so a buffer destroyed as late as program exit
    // still finds the pool its block returns to.
    static BlockPool* const* const pools = [] {
        static BlockPool* made[kBlockClasses];
        // The same byte limit gives different block counts: 16384 blocks of 64 bytes, but 256 of
        // 4096.
        for (int i = 0; i < kBlockClasses; ++i) made[i] = new BlockPool(ClassSize(i), kClassBytesKeep / ClassSize(i));
        return made;
    }();
    return *pools[c];
}

// A zero-filled block of `bytes` for a buffer's own memory; its class goes
// to *blockClass (-1: the allocator's).
uint8_t* TakeBytes(int64_t bytes, int8_t* blockClass)
{
    const int c = BlockClass(bytes);
    *blockClass = int8_t(c);
    // The result may be null, which callers test for.
    if (c < 0) return static_cast<uint8_t*>(Mem_AllocOrReport(int32_t(bytes)));
    void* block = ClassPool(c).Take();
    // A reused block still holds its last owner's bytes. Only the bytes asked for are cleared, not
    // the rest of the class's block.
    memset(block, 0, size_t(bytes));
    return static_cast<uint8_t*>(block);
}

// The class must be the one TakeBytes reported for this very block, or the block would reach the
// wrong pool or the wrong allocator.
void GiveBytes(uint8_t* raw, int8_t blockClass)
{
    if (blockClass < 0) Mem_Free(raw);
    else ClassPool(blockClass).Give(raw);
}

uint8_t* AlignUp(uint8_t* p, int32_t alignment)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    // Moves 0x1003 up to 0x1010 for an alignment of 16. At most alignment - 1 bytes are lost,
    // which the constructor and Resize make up for by taking that much more.
    return reinterpret_cast<uint8_t*>((at + uintptr_t(alignment) - 1) & ~(uintptr_t(alignment) - 1));
}

void SetInt32(RValue* out, int32_t v)
{
    // The old content is released first, so the target must already be a valid value. The other
    // two setters ask the same.
    RValue_Free(out);
    out->i64 = 0;
    out->i32 = v;
    out->flags = 0;
    out->kind = RV_INT32;
}
void SetInt64(RValue* out, int64_t v)
{
    RValue_Free(out);
    out->i64 = v;
    out->flags = 0;
    out->kind = RV_INT64;
}
void SetNumber(RValue* out, double v)
{
    RValue_Free(out);
    out->real = v;
    out->flags = 0;
    out->kind = RV_NUMBER;
}

template <class T>
T Load(const uint8_t* p)
{
    T v;
    // Copied because values may lie at any address in a buffer.
    memcpy(&v, p, sizeof v);
    return v;
}

// A value as the bytes of a data type: small types in `bytes`, the text
// types as a pointer into the getter's text.
struct Encoded {
    uint8_t bytes[8] = {};
    // Points at this object's own array unless Encode redirects it to a text. An Encoded must
    // therefore not be copied, and one that holds text is valid only as long as the value's
    // string.
    const uint8_t* data = bytes;
    int32_t n = 0;
};

// Fill passes fillInts as true and takes U16 and U32 through the signed getter; WriteTyped and
// Poke use the unsigned one.
bool Encode(int32_t type, const RValue* v, Encoded& e, bool fillInts)
{
    e.n = BufferDataType_Size(type);
    auto store = [&](auto x) { memcpy(e.bytes, &x, sizeof x); };
    switch (type) {
    case eBuffer_U8:
    // Signed and unsigned bytes share a case because only the low 8 bits are kept: 300 is stored
    // as 44, -1 as 255.
    case eBuffer_S8: store(uint8_t(QZGI32(v, 0))); break;
    case eBuffer_U16: store(uint16_t(fillInts ? uint32_t(QZGI32(v, 0)) : QZGU32(v, 0))); break;
    case eBuffer_S16: store(uint16_t(QZGI32(v, 0))); break;
    case eBuffer_U32: store(fillInts ? uint32_t(QZGI32(v, 0)) : QZGU32(v, 0)); break;
    case eBuffer_S32: store(QZGI32(v, 0)); break;
    case eBuffer_F16: store(Half_FromFloat(QZGR(v, 0))); break;
    case eBuffer_F32: store(QZGF(v, 0)); break;
    case eBuffer_F64: store(QZGR(v, 0)); break;
    case eBuffer_Bool: store(uint8_t(QZGB(v, 0) ? 1 : 0)); break;
    case eBuffer_U64: store(QZGI64(v, 0)); break;
    case eBuffer_String:
    case eBuffer_Text: {
        const char* text = QZGS(v, 0);
        e.data = reinterpret_cast<const uint8_t*>(text);
        // A String is stored with its closing NUL and a Text without: "abc" takes 4 bytes or 3.
        e.n = static_cast<int32_t>(strlen(text)) + (type == eBuffer_String ? 1 : 0);
        break;
    }
    default: return false;
    }
    return true;
}

// Decodes n = BufferDataType_Size(type) bytes; false for an unknown type.
bool Decode(int32_t type, const uint8_t* p, RValue* out)
{
    switch (type) {
    case eBuffer_U8:
    case eBuffer_Bool: SetInt32(out, p[0]); break;
    case eBuffer_S8: SetInt32(out, int8_t(p[0])); break;
    case eBuffer_U16: SetInt32(out, Load<uint16_t>(p)); break;
    case eBuffer_S16: SetInt32(out, Load<int16_t>(p)); break;
    // Read as a 64-bit integer, since values above 2147483647 do not fit the 32-bit kind.
    case eBuffer_U32: SetInt64(out, Load<uint32_t>(p)); break;
    case eBuffer_S32: SetInt32(out, Load<int32_t>(p)); break;
    case eBuffer_F16: SetNumber(out, Half_ToFloat(Load<uint16_t>(p))); break;
    case eBuffer_F32: SetNumber(out, Load<float>(p)); break;
    case eBuffer_F64: SetNumber(out, Load<double>(p)); break;
    case eBuffer_U64: SetInt64(out, Load<int64_t>(p)); break;
    default: SetNumber(out, 0.0); return false;
    }
    return true;
}

// The text from `at` to the first NUL before `end`; its length.
int32_t TextAt(const uint8_t* data, int32_t at, int32_t end, RValue* out)
{
    // The search stops at `end`, so a text without a NUL runs to the end of the data and no
    // farther.
    const void* nul = memchr(data + at, 0, size_t(end - at));
    const int32_t length = nul ? int32_t(static_cast<const uint8_t*>(nul) - (data + at)) : end - at;
    const std::string text(reinterpret_cast<const char*>(data + at), size_t(length));
    RValue_SetString(out, text.c_str());
    return length;
}

bool IsText(int32_t type) { return type == eBuffer_String || type == eBuffer_Text; }

}  // namespace

int32_t BufferDataType_Size(int32_t type)
{
    static const int32_t kSizes[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
    // A number outside the table has size 0, so ReadTyped reads no bytes for it and Decode then
    // reports it as unknown.
    return type >= 0 && type < 14 ? kSizes[type] : 0;
}

uint16_t Half_FromFloat(double value)
{
    const float f = static_cast<float>(value);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    const auto sign = uint16_t((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    // Any NaN becomes one quiet NaN that keeps only the sign.
    if (magnitude > 0x7F800000) return sign | 0x7E00;
    const float a = std::fabs(f);
    // 65504 is the largest finite half and 65520 lies halfway to the next step, so from there on
    // the result is infinity.
    if (a >= 65520.0f) return sign | 0x7C00;
    // Below the smallest normal: truncated toward zero to a subnormal.
    if (a < 6.103515625e-05f) return sign | uint16_t(a * 16777216.0f);
    // Moves the exponent from a bias of 127 to one of 15: 1.0 has 127, which becomes 15 and gives
    // 0x3C00.
    const uint32_t exponent = (magnitude >> 23) - 127 + 15;
    const uint32_t mantissa = magnitude & 0x7FFFFF;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    // The highest dropped bit decides the rounding. A mantissa of all ones carries into the
    // exponent, which is the correct next value; the test against 65520 keeps that carry from
    // reaching infinity.
    if (mantissa & 0x1000) ++half;  // ties away from zero
    return uint16_t(sign | half);
}

float Half_ToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Starts at the exponent of 2^-14, the scale of subnormal halves, and shifts until the
            // leading bit stands where a normal number has it. For h = 1 that is ten shifts, down
            // to 103, which is 2^-24.
            exponent = 113;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3FF) << 13);
        }
    } else {
        // 112 is the difference of the two biases, 127 - 15.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment)
    : m_alignment(RoundAlignment(alignment)), m_type(type)
{
    // The extra alignment bytes leave room to move the start: 100 bytes aligned to 16 take 116. A
    // negative size counts as 0.
    const int64_t bytes = int64_t(std::max(size, 0)) + m_alignment;
    if (bytes > kMaxBlock) {
        MemoryManager::RaiseAllocFailure(size_t(bytes));
        return;
    }
    m_raw = TakeBytes(bytes, &m_blockClass);
    if (!m_raw) return;
    m_allocated = int32_t(bytes);
    m_data = AlignUp(m_raw, m_alignment);
    m_size = std::max(size, 0);
}

IBuffer::~IBuffer()
{
    // Memory that was only lent through InitOverMemory is left to its owner.
    if (m_ownsMemory) GiveBytes(m_raw, m_blockClass);
    RValue_Free(&m_scratch);
}

// Turns the buffer into a view of given memory and drops its own block first. The memory is used
// from its first byte, without aligning it. If `owns` is set, the class of -1 sends it to Mem_Free
// later, so it must come from the matching allocator.
void IBuffer::InitOverMemory(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns)
{
    if (m_ownsMemory) GiveBytes(m_raw, m_blockClass);
    m_blockClass = -1;
    m_alignment = RoundAlignment(alignment);
    m_raw = m_data = static_cast<uint8_t*>(memory);
    m_size = size;
    m_allocated = size + m_alignment;
    m_type = type;
    m_position = m_usedSize = m_wrapPhase = 0;
    m_ownsMemory = owns;
    m_refCount = 0;
    SetNumber(&m_scratch, 0.0);
}

void IBuffer::Align()
{
    if (m_alignment <= 1) return;
    // Alignment counts from where writing began, not from the block's start, and the phase carries
    // what earlier laps add. With size 10 and alignment 4, one lap leaves a phase of 2; position 1
    // then counts as 3, goes up to 4 and becomes position 2.
    const int64_t at = int64_t(m_position) + m_wrapPhase;
    const int64_t up = (at + m_alignment - 1) & ~int64_t(m_alignment - 1);
    m_position = int32_t(std::min<int64_t>(up - m_wrapPhase, kMaxBlock));
}

void IBuffer::WrapAround()
{
    if (m_size > 0 && m_position >= m_size) m_position = WrapPosition(m_position);
}

// Needs a size above 0. With size 10, position 23 is two laps and becomes 3, and -1 is one lap
// back and becomes 9. The phase moves along, so Align still agrees with the bytes already written.
int32_t IBuffer::WrapPosition(int64_t p)
{
    // Whole laps at once: each lap forward adds the size to the phase, each
    // lap back takes it away.
    const int64_t laps = p >= 0 ? p / m_size : -((-p + m_size - 1) / m_size);
    m_wrapPhase = Buffer_Mod(int64_t(m_wrapPhase) + laps * m_size, m_alignment);
    return int32_t(p - laps * m_size);
}

// Only ever raises the used size, and never past the buffer's size: with 10 used, an end of 6
// changes nothing.
void IBuffer::NoteUsed(int64_t end) { m_usedSize = int32_t(std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size)); }

bool IBuffer::GrowFor(int64_t end)
{
    // Doubling starts at 4 for an empty buffer: a size of 10 that must reach 35 goes to 20 and
    // then 40. Repeated small writes thus seldom move the block.
    int64_t size = m_size == 0 ? 4 : m_size;
    while (size < end) size *= 2;
    // Past the int32 sizes the doubling would wrap: refuse it.
    if (size + m_alignment > kMaxBlock) {
        MemoryManager::RaiseAllocFailure(size_t(size + m_alignment));
        return false;
    }
    Resize(int32_t(size));
    // Resize may decline, as when the memory is in use elsewhere or none is left, so the size
    // itself is tested.
    return m_size >= end;
}

// Writes one value at the next aligned position and moves past it. Returns 0, -1 for an unknown
// type, or -2 when there is no room. Alignment is applied first, so the position may have moved
// even when the write fails.
int32_t IBuffer::WriteTyped(int32_t type, const RValue* value)
{
    Align();
    if (m_position >= m_size) {
        if (m_type == BUFFER_WRAP) {
            if (m_size <= 0) return -2;
            WrapAround();
        } else if (m_type != BUFFER_GROW) {
            return -2;
        }
    }
    if (type < 1 || type > 13) return -1;
    Encoded e;
    Encode(type, value, e, false);
    const int64_t end = int64_t(m_position) + e.n;
    if (end > m_size) {
        if (m_type == BUFFER_GROW) {
            if (!GrowFor(end)) return -2;
        } else if (m_type != BUFFER_WRAP) {
            return -2;
        }
    }
    if (m_type == BUFFER_WRAP) {
        // Byte by byte, because a value may cross the end: four bytes at position 8 of a 10-byte
        // buffer land at 8, 9, 0 and 1.
        for (int32_t i = 0; i < e.n; ++i) {
            m_data[m_position++] = e.data[i];
            WrapAround();
        }
    } else {
        if (e.n > 0) memcpy(m_data + m_position, e.data, size_t(e.n));
        m_position += e.n;
    }
    NoteUsed(m_position);
    return 0;
}

// Reads the value at the next aligned position. Running out of data returns -1 and leaves the
// number -3 in `out`; an unknown type returns -1 with 0.
int32_t IBuffer::ReadTyped(int32_t type, RValue* out)
{
    SetNumber(out, 0.0);
    Align();
    if (m_position >= m_size) {
        if (m_type != BUFFER_WRAP || m_size <= 0) {
            SetNumber(out, -3.0);
            return -1;
        }
        WrapAround();
    }
    if (IsText(type)) {
        // The added one steps over the NUL. For a text that ran to the end it leaves the position
        // past the size, which the next read of a buffer that does not wrap reports as the end.
        m_position += TextAt(m_data, m_position, m_size, out) + 1;
        return 0;
    }
    const int32_t n = BufferDataType_Size(type);
    uint8_t bytes[8];
    if (m_type == BUFFER_WRAP) {
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = m_data[m_position++];
            WrapAround();
        }
    } else {
        // A value that is only partly there is not read, and the position stays in front of it.
        if (int64_t(m_position) + n > m_size) {
            SetNumber(out, -3.0);
            return -1;
        }
        memcpy(bytes, m_data + m_position, size_t(n));
        m_position += n;
    }
    return Decode(type, bytes, out) ? 0 : -1;
}

// Reads at an offset without aligning or moving the position. When the offset is out of range
// `out` keeps what it held, so the caller should set it beforehand.
void IBuffer::Peek(int32_t offset, int32_t type, RValue* out)
{
    if (offset < 0) return;
    const int32_t n = BufferDataType_Size(type);
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return;
        offset = Buffer_Mod(offset, m_size);
    } else if (offset > int64_t(m_size) - n) {
        return;
    }
    if (IsText(type)) {
        TextAt(m_data, offset, m_size, out);
        return;
    }
    uint8_t bytes[8];
    for (int32_t i = 0; i < n; ++i) bytes[i] = m_data[Buffer_Mod(int64_t(offset) + i, m_size)];
    Decode(type, bytes, out);
}

void IBuffer::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (offset < 0 || type < 1 || type > 13) return;
    Encoded e;
    Encode(type, value, e, false);
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return;
        const int32_t at = Buffer_Mod(offset, m_size);
        for (int32_t i = 0; i < e.n; ++i) m_data[Buffer_Mod(int64_t(at) + i, m_size)] = e.data[i];
    } else {
        // A value that does not fit as a whole is not written at all; only a wrapping buffer
        // splits it.
        if (int64_t(offset) + e.n > m_size) return;
        if (e.n > 0) memcpy(m_data + offset, e.data, size_t(e.n));
    }
    NoteUsed(int64_t(offset) + e.n);
}

int32_t IBuffer::Seek(int32_t base, int32_t offset)
{
    switch (base) {
    case 0:
        // There is no upper limit: a position past the end is left for the next read or write to
        // grow, wrap or refuse. Seeking from either end resets the phase, so alignment counts from
        // the buffer's start again.
        m_position = std::max(offset, 0);
        m_wrapPhase = 0;
        break;
    case 1: {
        int64_t p = int64_t(m_position) + offset;
        if (m_type == BUFFER_WRAP && m_size > 0) {
            // A relative move in a wrapping buffer goes round and keeps the phase in step; in the
            // others it stops at 0 or at the largest int32_t.
            p = WrapPosition(p);
        } else {
            p = std::clamp<int64_t>(p, 0, kMaxBlock);
        }
        m_position = int32_t(p);
        break;
    }
    case 2:
        // The offset counts backwards from the end: in 100 bytes, 10 gives 90, and 100 or more
        // gives 0.
        m_position = m_size - std::min(std::max(offset, 0), m_size);
        m_wrapPhase = 0;
        break;
    default: break;
    }
    return m_position;
}

// Writes raw bytes at the exact position, all or none: it neither aligns nor wraps, and only a
// growing buffer is enlarged. Returns -4 for any type but U8 and -2 when there is no room.
int32_t IBuffer::WriteBlock(int32_t type, const void* bytes, int32_t n)
{
    if (type != eBuffer_U8) return -4;
    if (n <= 0) return 0;
    const int64_t end = int64_t(m_position) + n;
    if (end > m_size) {
        if (m_type != BUFFER_GROW) return -2;
        // Takes the double or the exact need, whichever is larger: from 100 bytes, an end of 150
        // gives 200 and an end of 500 gives 500.
        const int64_t size = std::max<int64_t>(2 * int64_t(m_size), end);
        if (size + m_alignment > kMaxBlock) {
            MemoryManager::RaiseAllocFailure(size_t(size + m_alignment));
            return -2;
        }
        Resize(int32_t(size));
        if (m_size < end) return -2;
    }
    memcpy(m_data + m_position, bytes, size_t(n));
    m_position += n;
    NoteUsed(m_position);
    return 0;
}

// Returns the number of bytes accepted, not an error code. It grows to exactly the end needed,
// without doubling, and a fixed buffer takes as many bytes as fit.
int32_t IBuffer::Write(const void* bytes, int32_t elementSize, int32_t count)
{
    const int64_t wanted = int64_t(elementSize) * count;
    if (wanted <= 0 || wanted > kMaxBlock) {
        NoteUsed(m_position);
        return 0;
    }
    int32_t n = int32_t(wanted);
    const auto* in = static_cast<const uint8_t*>(bytes);
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return 0;
        int32_t at = Buffer_Mod(m_position, m_size);
        // Bytes more than a lap before the end are written over: skip them.
        const int32_t skip = std::max(0, n - m_size);
        in += skip;
        // Moves on as if the skipped bytes had been written: 25 bytes into a buffer of 10 skip 15,
        // and the last 10 land where they would have anyway. What remains is at most one lap, so
        // the loop makes no more than two copies.
        at = Buffer_Mod(int64_t(at) + skip, m_size);
        for (int32_t left = n - skip; left > 0;) {
            const int32_t piece = std::min(left, m_size - at);
            memcpy(m_data + at, in, size_t(piece));
            in += piece;
            left -= piece;
            // Noted before the position wraps to 0, which would hide that the end was reached.
            NoteUsed(int64_t(at) + piece);
            at = Buffer_Mod(int64_t(at) + piece, m_size);
        }
        m_position = at;
        return n;
    }
    const int32_t start = std::max(m_position, 0);
    if (m_type == BUFFER_GROW && int64_t(start) + n > m_size) {
        if (int64_t(start) + n + m_alignment > kMaxBlock) return 0;
        Resize(start + n);
    }
    if (m_size <= 0 || start >= m_size) return 0;
    n = std::min(n, m_size - start);
    memcpy(m_data + start, in, size_t(n));
    m_position = start + n;
    NoteUsed(m_position);
    return n;
}

int32_t IBuffer::Read(void* destination, int32_t n)
{
    if (n <= 0 || m_size <= 0) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    if (m_type == BUFFER_WRAP) {
        // A wrapping buffer always delivers the n bytes asked for, going round and repeating its
        // content if n exceeds its size. The others stop at the end and return the shorter count.
        int32_t at = Buffer_Mod(m_position, m_size);
        for (int32_t left = n; left > 0;) {
            const int32_t piece = std::min(left, m_size - at);
            memcpy(out, m_data + at, size_t(piece));
            out += piece;
            left -= piece;
            at = Buffer_Mod(int64_t(at) + piece, m_size);
        }
        m_position = at;
        return n;
    }
    const int32_t start = std::max(m_position, 0);
    if (start >= m_size) return 0;
    n = std::min(n, m_size - start);
    memcpy(out, m_data + start, size_t(n));
    m_position = start + n;
    return n;
}

// Returns the used size, not success; callers that depend on the new size must look at m_size
// afterwards.
int32_t IBuffer::Resize(int32_t newSize)
{
    // A negative size has no meaning: nothing changes. Nor may the memory
    // move while others use it (sounds play straight from it).
    if (newSize < 0 || m_refCount > 0) return m_usedSize;
    const int64_t bytes = int64_t(newSize) + m_alignment;
    if (bytes > kMaxBlock) {
        MemoryManager::RaiseAllocFailure(size_t(bytes));
        return m_usedSize;
    }
    int8_t blockClass = -1;
    // The new block is taken before the old one is given up, so a failed allocation leaves the
    // buffer unchanged and the content can be copied across.
    uint8_t* raw = TakeBytes(bytes, &blockClass);
    if (!raw) return m_usedSize;
    uint8_t* data = AlignUp(raw, m_alignment);
    // Shrinking drops the tail; when growing, the bytes past the old content are the zeros
    // TakeBytes filled in.
    if (m_data) memcpy(data, m_data, size_t(std::min(m_size, newSize)));
    if (m_ownsMemory) GiveBytes(m_raw, m_blockClass);
    m_raw = raw;
    m_blockClass = blockClass;
    m_data = data;
    m_allocated = int32_t(bytes);
    m_size = newSize;
    // A buffer that was a view of lent memory owns its bytes from here on, and the lent memory is
    // no longer touched.
    m_ownsMemory = true;
    if (m_position >= newSize) {
        m_position = 0;
        m_wrapPhase = 0;
    }
    // Shrinking pulls the used size down with it: 80 used bytes resized to 50 leave 50.
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

void IBuffer::Copy(int32_t srcOffset, int32_t size, IBuffer* dst, int32_t dstOffset, bool checkUsed)
{
    if (!dst) return;
    // With checkUsed, a start at or past the used size copies nothing: 10 bytes used and an offset
    // of 12 leave 0. A negative size, which stands for the whole length, passes this test.
    if (checkUsed && std::min(size, m_usedSize - std::min(srcOffset, m_usedSize)) == 0) return;
    Buffer_CopyFromMemory(dst, m_data, m_size, srcOffset, size, dstOffset,
                          dst->m_type == BUFFER_GROW || dst->m_size == 0, dst->m_type == BUFFER_WRAP,
                          m_type == BUFFER_WRAP);
}

// Where a wrap-buffer fill of [offset, end) with zeroed gaps may start and
// leave the same bytes: every byte ends as its last write, and from a value
// start at least the size before the end the fill writes every byte again.
// Values start every stride bytes from the offset, else at the alignment
// boundaries that follow each value.
int64_t IBuffer::LastLapStart(int64_t offset, int64_t end, int32_t n, int32_t stride) const
{
    int64_t first = offset;
    int64_t period = stride;
    // Without a stride values begin at multiples of the alignment, so the first start is the
    // offset rounded up, and a value of 5 bytes at alignment 4 repeats every 8.
    if (stride <= 0) {
        first = (offset + m_alignment - 1) / m_alignment * m_alignment;
        period = (int64_t(n) + m_alignment - 1) / m_alignment * m_alignment;
    }
    const int64_t latest = end - m_size - n;
    if (latest <= first) return offset;
    // Has to land on a real start, or the pattern would shift. With size 10, n 1, stride 4, offset
    // 0 and end 100, latest is 89 and the result 88.
    return first + (latest - first) / period * period;
}

// Repeats a value over a range, at every stride from the offset or, without one, at each alignment
// boundary. A negative size means the buffer's whole length. Bytes between values are cleared or
// left, as zeroGaps says.
void IBuffer::Fill(int32_t offset, int32_t size, int32_t type, const RValue* value, int32_t stride, bool zeroGaps)
{
    if (m_size <= 0 || type < 1 || type > 13) return;
    Encoded e;
    Encode(type, value, e, true);
    int64_t length = size < 0 ? m_size : size;
    if (m_type == BUFFER_WRAP) {
        offset = Buffer_Mod(offset, m_size);
    } else {
        if (offset < 0 || offset >= m_size) return;
        length = std::min<int64_t>(length, m_size - offset);
    }
    int32_t n = e.n;
    // A value longer than the stride is cut to it: 4 bytes at a stride of 2 store only their first
    // two.
    if (stride > 0 && n > stride) n = stride;
    // An empty text would never move the loop forward.
    if (n <= 0) return;
    const int64_t end = offset + length;
    auto isStart = [&](int64_t p) {
        return stride > 0 ? (p - offset) % stride == 0 : p % m_alignment == 0;
    };
    auto nextStart = [&](int64_t p) {
        return stride > 0 ? offset + ((p - offset) / stride + 1) * stride
                          : (p / m_alignment + 1) * m_alignment;
    };
    int64_t p = offset;
    // Laps are skipped only when gaps are cleared. Otherwise values from earlier laps may survive
    // in the gaps of later ones, so each lap has to be written.
    if (m_type == BUFFER_WRAP && zeroGaps) p = LastLapStart(offset, end, n, stride);
    // A value that would not fit before the end is not begun: 10 bytes with a 4-byte value at
    // stride 4 get values at 0 and 4, and bytes 8 and 9 stay as they are.
    for (; end - p >= n;) {
        if (isStart(p)) {
            for (int32_t i = 0; i < n; ++i) m_data[Buffer_Mod(p + i, m_size)] = e.data[i];
            p += n;
        } else {
            const int64_t to = std::min(nextStart(p), end);
            if (zeroGaps)
                for (int64_t q = p; q < to; ++q) m_data[Buffer_Mod(q, m_size)] = 0;
            p = to;
        }
        NoteUsed(p);
    }
}

int32_t IBuffer::WriteString(const char* text)
{
    // A null text is stored as a string of one character with code 4, which keeps it distinct from
    // an empty one in the data.
    static const char kNullText[] = {4, 0};
    RValue_SetString(&m_scratch, text ? text : kNullText);
    const int32_t code = WriteTyped(eBuffer_String, &m_scratch);
    // Released here so that the scratch value does not hold on to the string until the next call.
    RValue_Free(&m_scratch);
    m_scratch.kind = RV_UNDEFINED;
    return code;
}

// Returns a fresh copy, because the scratch value that holds the text is released before the
// return. An empty string and a failed read both give null.
char* IBuffer::ReadString()
{
    ReadTyped(eBuffer_String, &m_scratch);
    char* text = nullptr;
    if (RValue_GetKind(&m_scratch) == RV_STRING && m_scratch.str && m_scratch.str->text && *m_scratch.str->text)
        text = String_Duplicate(m_scratch.str->text);
    RValue_Free(&m_scratch);
    m_scratch.kind = RV_UNDEFINED;
    return text;
}

int32_t IBuffer::ReadS32()
{
    // The result code is not looked at: at the end of the data the scratch value holds -3, and
    // that is what gets converted.
    ReadTyped(eBuffer_S32, &m_scratch);
    return QZGI32(&m_scratch, 0);
}

// The byte-only variant: it accepts U8 and nothing else, and does without aligning, growing or
// wrapping. A wrong type returns -4 and a position past the end -2.
int32_t CBufferFast::WriteTyped(int32_t type, const RValue* value)
{
    if (type != eBuffer_U8) return -4;
    if (m_position >= m_size) return -2;
    m_data[m_position] = uint8_t(QZGI32(value, 0));
    m_usedSize = std::max(m_usedSize, m_position + 1);
    ++m_position;
    return 0;
}

int32_t CBufferFast::ReadTyped(int32_t type, RValue* out)
{
    SetNumber(out, 0.0);
    if (type != eBuffer_U8) return -4;
    if (m_position < 0 || m_position >= m_size) return -2;
    // Storing into `real` alone is enough, as SetNumber has already made `out` a number.
    out->real = m_data[m_position++];
    return 0;
}

void CBufferFast::Peek(int32_t offset, int32_t type, RValue* out)
{
    // Unlike the general Peek, this gives 0 when the type or offset is refused.
    SetNumber(out, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < m_size) out->real = m_data[offset];
}

void CBufferFast::Poke(int32_t offset, int32_t type, const RValue* value)
{
    if (type != eBuffer_U8 || offset < 0 || offset >= m_size) return;
    m_data[offset] = uint8_t(QZGI32(value, 0));
    m_usedSize = std::max(m_usedSize, offset + 1);
}

// Copies a run of bytes into a buffer, where either side may wrap, and returns the destination
// offset after the last byte or -1. A negative count means the source's whole length. Without
// wrapping the source offset is brought into range and the count cut to what lies behind it.
int32_t Buffer_CopyFromMemory(IBuffer* buffer, const uint8_t* source, int32_t sourceLength, int32_t sourceOffset,
                              int32_t count, int32_t destOffset, bool growAllowed, bool destWraps, bool sourceWraps)
{
    if (!buffer || !source || sourceLength <= 0 || sourceOffset >= sourceLength) return -1;
    if (count < 0) count = sourceLength;
    bool pieces = false;
    if (sourceWraps) {
        sourceOffset = Buffer_Mod(sourceOffset, sourceLength);
        // The straight copy serves only a run that crosses neither end; either crossing sends the
        // work to the loop at the bottom.
        pieces = int64_t(sourceOffset) + count > sourceLength;
    } else {
        sourceOffset = std::clamp(sourceOffset, 0, sourceLength - 1);
        count = std::min(count, sourceLength - sourceOffset);
    }
    const int32_t givenDest = destOffset;
    destOffset = std::max(destOffset, 0);
    if (growAllowed && buffer->m_type == BUFFER_GROW) {
        if (int64_t(destOffset) + count > buffer->m_size) {
            if (int64_t(destOffset) + count + buffer->m_alignment > kMaxBlock) return -1;
            // A source inside the buffer's own block would be freed by the
            // resize: copy it out first.
            std::vector<uint8_t> own;
            if (source >= buffer->m_raw && source < buffer->m_raw + buffer->m_allocated) {
                own.assign(source, source + sourceLength);
                source = own.data();
            }
            buffer->Resize(destOffset + count);
            // The second call reads from the private copy, which lies outside the buffer's block,
            // so it cannot come this way again.
            if (!own.empty()) return Buffer_CopyFromMemory(buffer, source, sourceLength, sourceOffset, count,
                                                           destOffset, growAllowed, destWraps, sourceWraps);
            if (buffer->m_size < destOffset + count) return -1;
        }
    } else {
        if (buffer->m_size <= 0) return -1;
        if (destWraps) {
            // Starts from the offset as given, since a negative one must wrap from the end instead
            // of being raised to 0.
            destOffset = Buffer_Mod(givenDest, buffer->m_size);
            pieces = pieces || int64_t(destOffset) + count > buffer->m_size;
            // A copy longer than the buffer writes over all but its last lap.
            if (count > buffer->m_size) {
                const int32_t skip = count - buffer->m_size;
                // Source and destination advance by the same amount, so the bytes keep their
                // places: 25 bytes into 10 skip 15. A source that does not wrap stays in range, as
                // its count was already cut to what it holds.
                sourceOffset = sourceWraps ? Buffer_Mod(int64_t(sourceOffset) + skip, sourceLength) : sourceOffset + skip;
                destOffset = Buffer_Mod(int64_t(destOffset) + skip, buffer->m_size);
                count = buffer->m_size;
            }
        } else {
            if (destOffset >= buffer->m_size) return -1;
            count = std::min(count, buffer->m_size - destOffset);
        }
    }
    if (!pieces) {
        // The source may be this same buffer with overlapping ranges, which memcpy does not allow.
        memmove(buffer->m_data + destOffset, source + sourceOffset, size_t(count));
        buffer->NoteUsed(int64_t(destOffset) + count);
        return destOffset + count;
    }
    for (int32_t left = count; left > 0;) {
        // A piece ends at whichever comes first: the bytes left, the destination's end or the
        // source's end. Five bytes at offset 8 of a 10-byte buffer go as 2 and then 3, and 3 is
        // returned.
        const int32_t piece = std::min({left, buffer->m_size - destOffset, sourceLength - sourceOffset});
        memmove(buffer->m_data + destOffset, source + sourceOffset, size_t(piece));
        left -= piece;
        buffer->NoteUsed(int64_t(destOffset) + piece);
        destOffset = Buffer_Mod(int64_t(destOffset) + piece, buffer->m_size);
        sourceOffset = Buffer_Mod(int64_t(sourceOffset) + piece, sourceLength);
    }
    return destOffset;
}

// The counterpart that copies out to plain memory, with the same rules for offset and count on the
// source side. The destination does not grow: the count is cut to its length.
int32_t Buffer_CopyToMemory(uint8_t* destination, int32_t destLength, const uint8_t* source, int32_t sourceLength,
                            int32_t sourceOffset, int32_t count, bool sourceWraps)
{
    if (!destination || !source || destLength <= 0 || sourceLength <= 0) return -1;
    if (count < 0) count = sourceLength;
    bool pieces = false;
    if (sourceWraps) {
        sourceOffset = Buffer_Mod(sourceOffset, sourceLength);
        pieces = int64_t(sourceOffset) + count > sourceLength;
    } else {
        sourceOffset = std::clamp(sourceOffset, 0, sourceLength - 1);
        count = std::min(count, sourceLength - sourceOffset);
    }
    count = std::min(destLength, count);
    if (!pieces) {
        memcpy(destination, source + sourceOffset, size_t(count));
        return count;
    }
    int32_t at = 0;
    for (int32_t left = count; left > 0;) {
        // From offset 7 of a wrapping source of 10 bytes, a count of 6 is copied as 3 bytes up to
        // the end and 3 from the start.
        const int32_t piece = std::min({left, destLength - at, sourceLength - sourceOffset});
        memcpy(destination + at, source + sourceOffset, size_t(piece));
        left -= piece;
        sourceOffset = Buffer_Mod(int64_t(sourceOffset) + piece, sourceLength);
        at = Buffer_Mod(int64_t(at) + piece, destLength);
    }
    return at;
}
