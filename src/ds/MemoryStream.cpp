/*
 * Moves script values in and out of a little-endian byte buffer, and that buffer to and from
 * hexadecimal text. One position serves both directions: writing appends there and grows the
 * buffer, reading advances it up to the capacity, and the hex output takes the bytes before it.
 * Reading starts with DS_OpenText, whose header DS_ReadVersion turns into the layout that
 * ReadValue follows; writing ends with DS_SetHexResult. Reads past the end give zeros instead of
 * an error, so the array readers check their counts against the bytes left and exhaust the stream
 * when a count or depth is refused.
 */
#include "ds/MemoryStream.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "ds/DSValue.h"
#include "vm/ValueMakers.h"

#include <zlib.h>

#include <cstring>

void CMemoryStream::Init(int64_t capacity)
{
    // Free looks at m_external to decide whether the old bytes belong to this stream, so the flag
    // may be cleared only afterwards.
    Free();
    m_external = false;
    m_bytes = capacity > 0 ? static_cast<uint8_t*>(MemoryManager::AllocOrRaise(static_cast<size_t>(capacity),
                                                                               __FILE__, __LINE__, true))
                           : nullptr;
    // Without a block the capacity stays 0, whatever was asked for, so loops bounded by m_capacity
    // do nothing after a failed allocation.
    m_capacity = m_bytes ? capacity : 0;
    m_position = 0;
}

void CMemoryStream::Free()
{
    // Borrowed bytes are merely forgotten here; their owner releases them.
    if (!m_external && m_bytes) MemoryManager::Free(m_bytes);
    m_bytes = nullptr;
    m_capacity = 0;
    m_position = 0;
}

// Makes room for n bytes after the position. The capacity doubles, or becomes exactly what is
// needed if doubling is too little: capacity 16, position 10 and n 100 give 110, not 32. A failed
// allocation leaves the stream as it was, so callers check the room again.
void CMemoryStream::Reserve(int64_t n)
{
    if (m_capacity - m_position >= n) return;
    int64_t grown = m_capacity * 2;
    if (grown < m_position + n) grown = m_position + n;
    uint8_t* bytes = static_cast<uint8_t*>(MemoryManager::ReAlloc(m_external ? nullptr : m_bytes,
                                                                  static_cast<size_t>(grown)));
    if (!bytes) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(grown));
        return;
    }
    // A borrowed block must not be handed to ReAlloc, so a new block was requested and the old
    // bytes are copied into it. From here on the stream owns its memory.
    if (m_external && m_bytes) std::memcpy(bytes, m_bytes, static_cast<size_t>(m_capacity));
    m_external = false;
    m_bytes = bytes;
    m_capacity = grown;
}

// Writes all n bytes or none, and returns how many were written. The position does not move when
// there is no room.
int64_t CMemoryStream::WriteBytes(const void* data, int64_t n)
{
    if (n <= 0 || !data) return 0;
    Reserve(n);
    if (m_capacity - m_position < n) return 0;
    std::memcpy(m_bytes + m_position, data, static_cast<size_t>(n));
    m_position += n;
    return n;
}

void CMemoryStream::WriteInt32(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBytes(b, 4);
}

void CMemoryStream::WriteInt64(uint64_t v)
{
    // The low half goes first, which keeps the eight bytes in the order ReadLE(8) puts them
    // together.
    WriteInt32(static_cast<uint32_t>(v));
    WriteInt32(static_cast<uint32_t>(v >> 32));
}

uint64_t CMemoryStream::ReadLE(int32_t width)
{
    if (m_position >= m_capacity) return 0;
    uint64_t v = 0;
    // A field cut off by the end uses the bytes that exist: with 34 12 left, a four-byte read
    // gives 0x1234 and leaves the position at the end.
    const int64_t have = Remaining() < width ? Remaining() : width;
    for (int64_t i = 0; i < have; ++i) v |= uint64_t{m_bytes[m_position + i]} << (8 * i);
    m_position += have;
    return v;
}

uint32_t CMemoryStream::ReadInt32() { return static_cast<uint32_t>(ReadLE(4)); }
uint64_t CMemoryStream::ReadInt64() { return ReadLE(8); }

double CMemoryStream::ReadReal()
{
    const uint64_t bits = ReadLE(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

char* CMemoryStream::ReadString()
{
    const int32_t length = static_cast<int32_t>(ReadInt32());
    // Negative lengths other than -1 only come from corrupt text: no text.
    if (length <= 0) return nullptr;
    // The stored length is not relied on: a text claiming 10 bytes with 3 left is cut to 3, which
    // bounds both the allocation and the copy. The caller releases the result with
    // MemoryManager::Free.
    const int64_t take = Remaining() < length ? Remaining() : length;
    char* text = static_cast<char*>(MemoryManager::AllocOrRaise(static_cast<size_t>(take) + 1, __FILE__, __LINE__,
                                                                true));
    if (!text) return nullptr;
    if (take > 0) std::memcpy(text, m_bytes + m_position, static_cast<size_t>(take));
    m_position += take;
    return text;
}

char* CMemoryStream::ToHex() const
{
    if (m_position <= 0) return nullptr;
    static const char kDigits[] = "0123456789ABCDEF";
    char* text = static_cast<char*>(
        MemoryManager::AllocOrRaise(static_cast<size_t>(m_position) * 2 + 1, __FILE__, __LINE__, false));
    if (!text) return nullptr;
    for (int64_t i = 0; i < m_position; ++i) {
        // The high four bits come first, so byte 0x1F becomes "1F", the order FromHex expects.
        text[2 * i] = kDigits[m_bytes[i] >> 4];
        text[2 * i + 1] = kDigits[m_bytes[i] & 15];
    }
    text[m_position * 2] = '\0';
    return text;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void CMemoryStream::FromHex(const char* text)
{
    if (!text || !*text) return;
    int64_t pairs = 0;
    // Counts the complete digit pairs before allocating and stops at the first other character or
    // a lone last digit: "0A1" gives one byte, 10. Testing the first character of a pair before
    // the second keeps the scan from passing the terminator.
    while (text[2 * pairs] && text[2 * pairs + 1] && HexValue(text[2 * pairs]) >= 0 &&
           HexValue(text[2 * pairs + 1]) >= 0) {
        ++pairs;
    }
    Init(pairs);
    for (int64_t i = 0; i < m_capacity; ++i) {
        m_bytes[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    }
}

namespace {

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    return MemoryManager::Alloc(size_t{items} * size, __FILE__, __LINE__, false);
}
void ZFree(voidpf, voidpf p) { MemoryManager::Free(p); }

constexpr int64_t kZChunk = 16384;

}  // namespace

// Returns 0 at the end of the zlib stream, -1 without output room, -2 if zlib could not start, -3
// for damaged or truncated data and -4 if zlib ran out of memory. Output made before a failure
// stays in target.
int32_t CMemoryStream::Inflate(CMemoryStream* target)
{
    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    if (inflateInit(&z) != Z_OK) return -2;
    int32_t result = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const int64_t in = Remaining() < kZChunk ? Remaining() : kZChunk;
        z.next_in = m_bytes + m_position;
        z.avail_in = static_cast<uInt>(in);
        // One slice of input can expand to more than one chunk, so this repeats while the output
        // fills completely: 40,000 bytes take rounds of 16,384, 16,384 and 7,232.
        do {
            target->Reserve(kZChunk);
            if (target->m_capacity - target->m_position < kZChunk) {
                inflateEnd(&z);
                return -1;
            }
            // Reserve may have moved the block, so the output pointer is taken anew in each round.
            z.next_out = target->m_bytes + target->m_position;
            z.avail_out = static_cast<uInt>(kZChunk);
            status = inflate(&z, Z_NO_FLUSH);
            target->m_position += kZChunk - z.avail_out;
            // Z_BUF_ERROR is deliberately not a failure here: zlib also reports it when it merely
            // needs more input, which the next slice supplies.
            if (status == Z_NEED_DICT || status == Z_DATA_ERROR) result = -3;
            if (status == Z_MEM_ERROR) result = -4;
            if (result != 0) break;
        } while (z.avail_out == 0 && status != Z_STREAM_END);
        // Advances by what zlib consumed, so bytes after the end of the compressed stream remain
        // unread.
        m_position += in - z.avail_in;
        if (result != 0) break;
        // Input gone before the stream's end: truncated data.
        if (status != Z_STREAM_END && in == 0) result = -3;
        if (result != 0) break;
    }
    inflateEnd(&z);
    return result;
}

CMemoryStream* ZDecompressStream(CMemoryStream* source)
{
    const uint32_t n = source->ReadInt32();
    CMemoryStream view;
    // The view borrows the source's bytes; without this flag its destructor would free them.
    view.m_external = true;
    if (n != 0) {
        const int64_t take = source->Remaining() < n ? source->Remaining() : n;
        view.m_bytes = source->m_bytes + source->m_position;
        view.m_capacity = take;
        source->m_position += take;
    } else {
        view.m_bytes = source->m_bytes;
        view.m_capacity = source->m_capacity;
        source->m_position = source->m_capacity;
    }
    g_OutputConsole.Output("ZDecompressStream %d\n", static_cast<int32_t>(n));
    auto* out = new CMemoryStream();
    if (view.Inflate(out) != 0) {
        delete out;
        return nullptr;
    }
    g_OutputConsole.Output("Done ZDecompressStream\n");
    // The bytes inflated are what can be read.
    out->m_capacity = out->m_position;
    // The rewind has to follow the capacity change, which takes the end of the output from the
    // position.
    out->m_position = 0;
    return out;
}

// --- Values ---------------------------------------------------------------------

void WriteValue(CMemoryStream* stream, const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    // The kind precedes the payload and tells the reader how to go on. An array of two numbers
    // takes 32 bytes: 4 for its kind, 4 for its count and 12 for each number.
    stream->WriteInt32(kind);
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_PTR:
    case RV_INT64:
    case RV_REF:
        stream->WriteInt64(static_cast<uint64_t>(value->i64));
        break;
    case RV_STRING: {
        const char* t = value->str ? value->str->text : nullptr;
        // The terminator is not stored. Null and empty texts both become length 0, which reads
        // back as an empty string.
        const uint32_t length = t ? static_cast<uint32_t>(std::strlen(t)) : 0;
        stream->WriteInt32(length);
        stream->WriteBytes(t, length);
        break;
    }
    case RV_ARRAY: {
        const int32_t n = value->arr ? value->arr->length : 0;
        stream->WriteInt32(static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n; ++i) WriteValue(stream, &value->arr->items[i]);
        break;
    }
    case RV_INT32:
        stream->WriteInt32(static_cast<uint32_t>(value->i32));
        break;
    case RV_UNDEFINED:
        break;
    default:
        // The kind is already written and no payload follows; ReadCurrent likewise consumes
        // nothing more for an unsupported kind, so the next value still lines up.
        g_OutputConsole.Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int32_t>(value->kind));
        break;
    }
}

namespace {

void SetStringOwned(RValue* value, char* text)
{
    // Takes over text and frees it after use; null, as ReadString returns for length 0, becomes an
    // empty string.
    RValue_SetString(value, text ? text : "");
    if (text) MemoryManager::Free(text);
}

void ReadValueAt(RValue* value, CMemoryStream* s, int32_t version, int32_t depth);

// A new empty array, stored into value.
ScriptArray* NewArrayValue(RValue* value)
{
    ScriptArray* array = Array_Create();
    value->arr = array;
    value->flags = 0;
    value->kind = RV_ARRAY;
    return array;
}

// Whether another of an array's count elements can be stored: some bytes
// are left (every element takes some), and there is room. Arrays grow with
// the elements really read, so that counts which only the bytes left bound
// (each nested array's, over and over) cost no memory beyond the text's.
bool RoomForNext(ScriptArray* array, const CMemoryStream* s, int64_t count)
{
    return s->Remaining() > 0 && DS_RoomForNext(array, count);
}

// An array of count elements read one by one while its holder is the owner.
void ReadArray(RValue* value, CMemoryStream* s, int64_t count, int32_t version, int32_t depth)
{
    // An element needs at least 4 bytes, so a count of 100 with 40 bytes left is refused. The
    // value then stays undefined, and exhausting the stream keeps the remaining payload from being
    // read as further values.
    if (!DS_CountFits(s, count) || depth >= kDSReadMaxDepth) {
        s->Exhaust();
        return;
    }
    ScriptArray* array = NewArrayValue(value);
    GCOwnerScope owner(array->holder);
    RValue element = {{0.0}, 0, RV_UNDEFINED};
    // The array ends up shorter than count if the bytes run out first. ReadValueAt releases the
    // previous element before each read, and the last one is released after the loop.
    for (int64_t i = 0; i < count && RoomForNext(array, s, count); ++i) {
        ReadValueAt(&element, s, version, depth + 1);
        array->Push(&element);
    }
    RValue_Free(&element);
}

// Version 2 and 3 arrays of rows.
void ReadRows(RValue* value, CMemoryStream* s, int32_t version, int32_t depth)
{
    const int64_t rows = s->ReadInt32();
    // In version 3 a single row is a plain array and is read without an outer one; version 2 keeps
    // the nesting.
    if (version == DS_READ_V3 && rows == 1) {
        ReadArray(value, s, s->ReadInt32(), version, depth);
        return;
    }
    // Rows use two levels, the outer array and the row, so the limit is tested one level ahead.
    if (!DS_CountFits(s, rows) || depth + 1 >= kDSReadMaxDepth) {
        s->Exhaust();
        return;
    }
    ScriptArray* outer = NewArrayValue(value);
    GCOwnerScope owner(outer->holder);
    RValue row = {{0.0}, 0, RV_UNDEFINED};
    for (int64_t r = 0; r < rows && RoomForNext(outer, s, rows); ++r) {
        RValue_Free(&row);
        // ReadArray leaves its target untouched when it refuses a count, so the row must be
        // undefined beforehand or the released one would be pushed again.
        RValue_SetUndefined(&row);
        ReadArray(&row, s, s->ReadInt32(), version, depth + 1);
        outer->Push(&row);
    }
    RValue_Free(&row);
}

void ReadCurrent(RValue* value, CMemoryStream* s, uint32_t kind, int32_t version, int32_t depth)
{
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_PTR:
    case RV_INT64:
    case RV_REF:
        value->i64 = static_cast<int64_t>(s->ReadInt64());
        value->kind = kind;
        break;
    case RV_STRING:
        SetStringOwned(value, s->ReadString());
        break;
    case RV_ARRAY:
        if (version == DS_READ_V3) {
            ReadRows(value, s, version, depth);
        } else {
            ReadArray(value, s, s->ReadInt32(), version, depth);
        }
        break;
    case RV_INT32:
        value->i32 = static_cast<int32_t>(s->ReadInt32());
        value->kind = RV_INT32;
        break;
    case RV_UNDEFINED:
        break;
    default:
        g_OutputConsole.Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int32_t>(kind));
        break;
    }
}

void ReadValueAt(RValue* value, CMemoryStream* s, int32_t version, int32_t depth)
{
    // The old content is released first, so value must be initialised before the call. Undefined
    // is then the result wherever no branch below stores anything.
    RValue_Free(value);
    RValue_SetUndefined(value);
    const uint32_t kind = s->ReadInt32();
    if (version == DS_READ_LEGACY) {
        // The number is read just to move past its 8 bytes to the string.
        s->ReadReal();
        SetStringOwned(value, s->ReadString());
        return;
    }
    if (version == DS_READ_V2) {
        if (kind == RV_NUMBER) {
            value->real = s->ReadReal();
            value->kind = RV_NUMBER;
        } else if (kind == RV_STRING) {
            SetStringOwned(value, s->ReadString());
        } else if (kind == RV_ARRAY) {
            ReadRows(value, s, version, depth);
        }
        return;
    }
    ReadCurrent(value, s, kind, version, depth);
}

}  // namespace

void ReadValue(RValue* value, CMemoryStream* stream, int32_t version) { ReadValueAt(value, stream, version, 0); }

int32_t DS_ReadVersion(uint32_t header, bool legacy)
{
    if (legacy) return DS_READ_LEGACY;
    // The last two digits select the layout: 401 gives DS_READ_V2, 402 DS_READ_V3 and 403 the
    // current one.
    switch (header % 100) {
    case 1:
        return DS_READ_V2;
    case 2:
        return DS_READ_V3;
    default:
        return DS_READ_CURRENT;
    }
}

bool DS_OpenText(CMemoryStream* stream, const char* text, int32_t family, uint32_t* header)
{
    stream->FromHex(text);
    // A header cut short is no header, whatever its bytes would read as.
    if (stream->Remaining() < 4) return false;
    *header = stream->ReadInt32();
    const uint32_t base = static_cast<uint32_t>(family) * 100;
    // Family 4 accepts 401 to 403. On success the position is just behind the header, where the
    // content starts.
    return *header >= base + 1 && *header <= base + 3;
}

void DS_SetHexResult(RValue& out, const CMemoryStream* stream)
{
    char* text = stream->ToHex();
    // ToHex gives null for a stream with nothing written, which becomes an empty string.
    RValue_SetString(&out, text ? text : "");
    if (text) MemoryManager::Free(text);
}
