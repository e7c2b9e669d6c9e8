// The buffers of game saves: the world writes and reads its saves through
// these, in the buffer table's slots and the save area's files.
#include "ds/GameSaveBuffers.h"

#include "core/ScriptString.h"
#include "ds/BufferTable.h"
#include "ds/SaveRecord.h"
#include "ds/ValueRecords.h"
#include "ds/VirtualKeyRecords.h"
#include "platform/Files.h"
#include "vm/ValueMakers.h"
#include "world/GameSaveHooks.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

int32_t NewBuffer(int32_t size) { return Buffer_Create(size, BUFFER_GROW, 1); }

int32_t LoadFile(const char* name, std::string* resolved)
{
    *resolved = File_FindForReading(name);
    if (resolved->empty()) return -1;
    int32_t length = 0;
    uint8_t* bytes = File_LoadWhole(*resolved, &length);
    if (!bytes) return -1;
    return Buffer_CreateFromMemory(bytes, length, true, BUFFER_GROW, 1);
}

void SaveFile(IBuffer* buffer, const char* name) { File_SaveWhole(name, buffer->m_data, buffer->m_position); }

// Saves go mostly into growable buffers with alignment 1, the buffers
// game_save makes: there the bytes are appended directly. Null for any
// other buffer, whose typed write handles alignment, wrapping and limits;
// else where n bytes go, the position already past them.
uint8_t* Reserve(IBuffer* b, int32_t n)
{
    if (b->m_type != BUFFER_GROW || b->m_alignment != 1 || b->m_position < 0) return nullptr;
    const int64_t end = int64_t(b->m_position) + n;
    if (end > b->m_size) {
        int64_t size = std::max<int64_t>(b->m_size, 4);
        while (size < end) size *= 2;
        if (size >= std::numeric_limits<int32_t>::max() / 2) return nullptr;
        b->Resize(int32_t(size));
        if (b->m_size < end) return nullptr;
    }
    uint8_t* at = b->m_data + b->m_position;
    b->m_position = int32_t(end);
    if (end > b->m_usedSize) b->m_usedSize = int32_t(end);
    return at;
}

template <class T>
bool AppendAs(IBuffer* b, double value)
{
    uint8_t* at = Reserve(b, sizeof(T));
    if (!at) return false;
    const T field = static_cast<T>(value);
    memcpy(at, &field, sizeof field);
    return true;
}

bool AppendNumber(IBuffer* b, int32_t type, double value)
{
    switch (type) {
    case eBuffer_S32: return AppendAs<int32_t>(b, value);
    case eBuffer_U32: return AppendAs<uint32_t>(b, value);
    case eBuffer_F32: return AppendAs<float>(b, value);
    case eBuffer_F64: return AppendAs<double>(b, value);
    default: return false;
    }
}

void Write(IBuffer* buffer, int32_t type, double value)
{
    if (AppendNumber(buffer, type, value)) return;
    const RValue v = {{value}, 0, RV_NUMBER};
    buffer->WriteTyped(type, &v);
}

// A value record with a fixed payload, appended at once.
template <class T>
bool AppendRecord(IBuffer* b, uint32_t kind, T payload)
{
    uint8_t* at = Reserve(b, 4 + sizeof(T));
    if (!at) return false;
    memcpy(at, &kind, 4);
    memcpy(at + 4, &payload, sizeof payload);
    return true;
}

bool AppendStringRecord(IBuffer* b, const RValue* value)
{
    const char* text = value->str && value->str->text ? value->str->text : "";
    const size_t n = strlen(text) + 1;
    uint8_t* at = n < 0x10000000 ? Reserve(b, 4 + static_cast<int32_t>(n)) : nullptr;
    if (!at) return false;
    const uint32_t kind = RV_STRING;
    memcpy(at, &kind, 4);
    memcpy(at + 4, text, n);
    return true;
}

// The records of plain values and strings appended directly (their layout
// is the value records'); arrays and every other buffer go through the
// record writer.
void WriteValue(const RValue* value, IBuffer* buffer)
{
    bool done = false;
    switch (value->kind) {
    case RV_NUMBER:
    case RV_BOOL: done = AppendRecord(buffer, value->kind, value->real); break;
    case RV_INT32: done = AppendRecord(buffer, value->kind, value->i32); break;
    case RV_INT64:
    case RV_REF: done = AppendRecord(buffer, value->kind, value->i64); break;
    case RV_STRING: done = AppendStringRecord(buffer, value); break;
    default: break;
    }
    if (!done) RValue_WriteToBuffer(value, buffer);
}

// Reading the other way round: in a buffer that neither wraps nor aligns,
// the n bytes at the position (which moves past them); null where the
// typed read must decide.
const uint8_t* Take(IBuffer* b, int32_t n)
{
    if (b->m_type == BUFFER_WRAP || b->m_alignment != 1 || b->m_position < 0) return nullptr;
    if (int64_t(b->m_position) + n > b->m_size) return nullptr;
    const uint8_t* at = b->m_data + b->m_position;
    b->m_position += n;
    return at;
}

template <class T>
bool TakeAs(IBuffer* b, double* value)
{
    const uint8_t* at = Take(b, sizeof(T));
    if (!at) return false;
    T field;
    memcpy(&field, at, sizeof field);
    *value = static_cast<double>(field);
    return true;
}

bool TakeNumber(IBuffer* b, int32_t type, double* value)
{
    switch (type) {
    case eBuffer_S32: return TakeAs<int32_t>(b, value);
    case eBuffer_U32: return TakeAs<uint32_t>(b, value);
    case eBuffer_F32: return TakeAs<float>(b, value);
    case eBuffer_F64: return TakeAs<double>(b, value);
    default: return false;
    }
}

bool Read(IBuffer* buffer, int32_t type, double* value)
{
    if (TakeNumber(buffer, type, value)) return true;
    RValue field = {{0.0}, 0, RV_NUMBER};
    if (buffer->ReadTyped(type, &field) != 0) return false;
    switch (RValue_GetKind(&field)) {
    case RV_INT32: *value = field.i32; break;
    case RV_INT64: *value = static_cast<double>(field.i64); break;
    default: *value = field.real; break;
    }
    return true;
}

// The plain records WriteValue appends directly are read back the same
// way, into out or (null) only walked. False (the position left anywhere)
// where the record reader must decide.
bool TakeBits(RValue* out, IBuffer* b, int32_t n)
{
    const uint8_t* at = Take(b, n);
    if (at && out) memcpy(&out->i64, at, static_cast<size_t>(n));
    return at != nullptr;
}

bool TakeText(RValue* out, IBuffer* b)
{
    const uint8_t* text = Take(b, 1);
    const void* nul = text ? memchr(text, 0, static_cast<size_t>(b->m_size - b->m_position + 1)) : nullptr;
    if (!nul) return false;
    if (out) {
        RValue field = {{0.0}, 0, RV_NUMBER};
        RValue_SetString(&field, reinterpret_cast<const char*>(text));
        out->str = field.str;  // the new string's reference moves here
    }
    b->m_position = static_cast<int32_t>(static_cast<const uint8_t*>(nul) - b->m_data) + 1;
    return true;
}

bool TakePayload(RValue* out, uint32_t kind, IBuffer* b)
{
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT64:
    case RV_REF: return TakeBits(out, b, 8);
    case RV_INT32: return TakeBits(out, b, 4);
    case RV_STRING: return TakeText(out, b);
    default: return false;
    }
}

bool TakeRecord(RValue* out, IBuffer* b)
{
    const uint8_t* at = Take(b, 4);
    if (!at) return false;
    uint32_t kind;
    memcpy(&kind, at, 4);
    if (out) {
        out->i64 = 0;
        // A pointer read back never owns what it points at.
        out->flags &= ~uint32_t{RVF_OWNED};
        out->kind = kind;
    }
    return TakePayload(out, kind, b);
}

bool ReadValue(RValue* out, IBuffer* buffer)
{
    const int32_t start = buffer->m_position;
    if (TakeRecord(out, buffer)) return true;
    out->i64 = 0;
    buffer->m_position = start;
    return RValue_ReadFromBuffer(out, buffer);
}

bool SkipValue(IBuffer* buffer)
{
    const int32_t start = buffer->m_position;
    if (TakeRecord(nullptr, buffer)) return true;
    buffer->m_position = start;
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    const bool ok = RValue_ReadFromBuffer(&value, buffer);
    RValue_Free(&value);
    return ok;
}

// A damage check walks tens of thousands of variables: the plain ones go
// here in one call, the first record that is not left where it starts for
// the walk field by field, which finds where it is damaged.
int32_t SkipVariables(IBuffer* buffer, int32_t count)
{
    int32_t walked = 0;
    for (; walked < count; ++walked) {
        const int32_t start = buffer->m_position;
        const uint8_t* id = Take(buffer, 4);
        int32_t value = -1;
        if (id) memcpy(&value, id, 4);
        if (value < 0 || !TakeRecord(nullptr, buffer)) {
            buffer->m_position = start;
            break;
        }
    }
    return walked;
}

void WriteString(IBuffer* buffer, const char* text)
{
    const size_t n = strlen(text) + 1;
    uint8_t* at = n < 0x10000000 ? Reserve(buffer, static_cast<int32_t>(n)) : nullptr;
    if (at) {
        memcpy(at, text, n);
    } else {
        buffer->WriteString(text);
    }
}

// The position a typed read starts at: the next multiple of the alignment.
int64_t AlignedPosition(const IBuffer* buffer)
{
    const int64_t a = buffer->m_alignment, phase = buffer->m_wrapPhase;
    if (a <= 1) return buffer->m_position;
    return ((buffer->m_position + phase + a - 1) & ~(a - 1)) - phase;
}

// The text up to its NUL, which must come before the end.
bool ReadString(IBuffer* buffer, std::string* text)
{
    const int64_t at = AlignedPosition(buffer);
    if (at < 0 || at >= buffer->m_size) return false;
    const void* end = memchr(buffer->m_data + at, 0, static_cast<size_t>(buffer->m_size - at));
    if (!end) return false;
    text->assign(reinterpret_cast<const char*>(buffer->m_data + at), static_cast<const uint8_t*>(end) - (buffer->m_data + at));
    buffer->m_position = static_cast<int32_t>(static_cast<const uint8_t*>(end) - buffer->m_data) + 1;
    return true;
}

}  // namespace

void GameSaveBuffers_Install()
{
    GameSaveHooks& h = Game_SaveHooks();
    h.findBuffer = Buffer_Get;
    h.newBuffer = NewBuffer;
    h.freeBuffer = Buffer_FreeSlot;
    h.loadFile = LoadFile;
    h.saveFile = SaveFile;
    h.write = Write;
    h.read = Read;
    h.take = Take;
    h.writeString = WriteString;
    h.readString = ReadString;
    h.position = [](IBuffer* buffer) { return buffer->m_position; };
    h.seek = [](IBuffer* buffer, int32_t position) { buffer->Seek(0, position); };
    h.bytesLeft = [](IBuffer* buffer) { return static_cast<int32_t>(Buffer_BytesLeft(buffer)); };
    h.writeValue = WriteValue;
    h.readValue = ReadValue;
    h.skipValue = SkipValue;
    h.skipVariables = SkipVariables;
    h.saveGlobals = Variable_Global_Save;
    h.loadGlobals = Variable_Global_Load;
    h.saveKeys = VirtualKeys_Save;
    h.loadKeys = VirtualKeys_Load;
    h.skipKeys = VirtualKeys_SkipRecord;
}
