#include "ds/ValueRecords.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "ds/Buffer.h"
#include "ds/DSValue.h"
#include "startup/CodeTable.h"
#include "vm/BuiltinVariables.h"

#include <algorithm>

namespace {

// --- Typed fields ----------------------------------------------------------------

void WriteReal(IBuffer* b, int32_t type, double d)
{
    const RValue v = {{d}, 0, RV_NUMBER};
    b->WriteTyped(type, &v);
}

void WriteInt64(IBuffer* b, int64_t n)
{
    RValue v = {{0.0}, 0, RV_INT64};
    v.i64 = n;
    b->WriteTyped(eBuffer_U64, &v);
}

void WriteS32(IBuffer* b, int32_t n) { WriteReal(b, eBuffer_S32, n); }

// One field read into field; false when the buffer had no more bytes.
// (The buffer releases what field held, so it starts as a plain number.)
bool ReadField(IBuffer* b, int32_t type, RValue* field)
{
    *field = RValue{{0.0}, 0, RV_NUMBER};
    return b->ReadTyped(type, field) == 0;
}

bool ReadS32(IBuffer* b, int32_t* n)
{
    RValue field;
    if (!ReadField(b, eBuffer_S32, &field)) return false;
    *n = field.i32;
    return true;
}

// Bytes a count may still claim: every element or entry takes at least four.
// A wrapping buffer reads on from its start, so its whole size counts.
int64_t BytesLeft(const IBuffer* b)
{
    if (b->m_type == BUFFER_WRAP) return b->m_size;
    return std::max<int64_t>(0, int64_t(b->m_size) - b->m_position);
}

bool CountFits(const IBuffer* b, int32_t count, int32_t bytesEach)
{
    return count >= 0 && int64_t(count) * bytesEach <= BytesLeft(b);
}

// The whole kind words a record may hold: the kinds a save restores. The
// rest (pointers, structs and methods, accessors, iterators, vectors, marked
// words, unknown words) would read back as a value with nothing behind it.
bool KindRestorable(uint32_t kind)
{
    switch (kind) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_ARRAY:
    case RV_UNDEFINED:
    case RV_INT32:
    case RV_INT64:
    case RV_NULL:
    case RV_BOOL:
    case RV_REF:
    case RV_UNSET: return true;
    default: return false;
    }
}

// --- Writing -------------------------------------------------------------------------

void WriteRecord(const RValue* value, IBuffer* b, int32_t depth);

void WriteArray(const ScriptArray* array, IBuffer* b, int32_t depth)
{
    if (!array || depth >= kValueRecordMaxNesting) {
        WriteS32(b, 0);
        return;
    }
    WriteS32(b, array->length);
    for (int32_t i = 0; i < array->length; ++i) WriteRecord(&array->items[i], b, depth + 1);
}

void WriteRecord(const RValue* value, IBuffer* b, int32_t depth)
{
    // A value a save cannot restore is saved as undefined.
    WriteReal(b, eBuffer_U32, KindRestorable(value->kind) ? value->kind : RV_UNDEFINED);
    switch (value->kind) {
    case RV_NUMBER:
    case RV_BOOL:
        WriteReal(b, eBuffer_F64, value->real);
        break;
    case RV_STRING:
        b->WriteTyped(eBuffer_String, value);
        break;
    case RV_ARRAY:
        WriteArray(value->arr, b, depth);
        break;
    case RV_INT64:
    case RV_REF:
        WriteInt64(b, value->i64);
        break;
    case RV_INT32:
        WriteS32(b, value->i32);
        break;
    default:
        break;
    }
}

// --- Reading ----------------------------------------------------------------------------

bool ReadRecord(RValue* out, IBuffer* b, int32_t depth);

// Elements are stored as they arrive, so a damaged count costs no more
// memory than the bytes that are really there.
bool ReadElements(ScriptArray* array, int32_t count, IBuffer* b, int32_t depth)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!DS_RoomForNext(array, count)) return false;
        RValue* cell = &array->items[i];
        cell->flags = 0;
        const bool ok = ReadRecord(cell, b, depth + 1);
        array->length = i + 1;
        if (!ok) return false;
    }
    return true;
}

bool ReadArrayRecord(RValue* out, IBuffer* b, int32_t depth)
{
    ScriptArray* array = Array_Create();
    out->arr = array;
    if (!array) return false;
    int32_t count;
    if (!ReadS32(b, &count) || !CountFits(b, count, 4) || depth >= kValueRecordMaxNesting) return false;
    return ReadElements(array, count, b, depth);
}

bool ReadPayload(RValue* out, IBuffer* b, int32_t depth)
{
    RValue field;
    switch (out->kind) {
    case RV_NUMBER:
    case RV_BOOL:
        if (!ReadField(b, eBuffer_F64, &field)) return false;
        out->real = field.real;
        return true;
    case RV_STRING:
        if (!ReadField(b, eBuffer_String, &field)) return false;
        out->str = field.str;  // the new string's reference moves here
        // Without its NUL the text runs to the end and the read steps past
        // it: the record was cut.
        return b->m_type == BUFFER_WRAP || b->m_position <= b->m_size;
    case RV_ARRAY:
        return ReadArrayRecord(out, b, depth);
    case RV_INT64:
    case RV_REF:
        if (!ReadField(b, eBuffer_U64, &field)) return false;
        out->i64 = field.i64;
        return true;
    case RV_INT32:
        if (!ReadField(b, eBuffer_S32, &field)) return false;
        out->i32 = field.i32;
        return true;
    default:
        // No payload: the value keeps 0. A kind no save holds is damage,
        // and is left as nothing to release.
        if (KindRestorable(out->kind)) return true;
        out->kind = RV_UNDEFINED;
        return false;
    }
}

bool ReadRecord(RValue* out, IBuffer* b, int32_t depth)
{
    out->i64 = 0;
    // A pointer read back never owns what it points at.
    out->flags &= ~uint32_t{RVF_OWNED};
    int32_t kind;
    if (!ReadS32(b, &kind)) {
        out->kind = RV_UNDEFINED;
        return false;
    }
    out->kind = static_cast<uint32_t>(kind);
    return ReadPayload(out, b, depth);
}

// --- The global section -------------------------------------------------------------------

RValue* GlobalCell(CScriptObject* global, int32_t id)
{
    if (!global) return nullptr;
    if (RValue* fixed = global->FixedSlot(id)) return fixed;
    return global->m_variables ? global->m_variables->Find(id) : nullptr;
}

void WriteGlobalValue(CScriptObject* global, int32_t id, IBuffer* b)
{
    static const RValue kUnset = {{0.0}, 0, RV_UNSET};
    const RValue* cell = GlobalCell(global, id);
    RValue_WriteToBuffer(cell ? cell : &kUnset, b);
}

int32_t MapCount(const CScriptObject* global)
{
    return global && global->m_variables ? global->m_variables->Count() : 0;
}

// Reads one value and stores it as a global of the id would be stored.
bool LoadGlobal(int32_t id, IBuffer* b)
{
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    const bool ok = RValue_ReadFromBuffer(&value, b);
    // Nothing to store where the global object has no cell: made, the cell
    // would be one more map variable than the section counts.
    if (RValue_GetKind(&value) != RV_UNSET || GlobalCell(Object_GetGlobal(), id))
        Variable_Global_SetBySlot(id, kNoIndex, &value);
    RValue_Free(&value);
    return ok;
}

bool LoadFlags(IBuffer* b)
{
    int32_t count;
    if (!ReadS32(b, &count) || !CountFits(b, count, 4)) return false;
    g_GlobalVarFlags.SetLength(count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t flag;
        if (!ReadS32(b, &flag)) return false;
        if (i < g_GlobalVarFlags.length) g_GlobalVarFlags.data[i] = flag > 0 ? 1 : 0;
    }
    return true;
}

bool LoadMapVariables(IBuffer* b)
{
    int32_t count;
    if (!ReadS32(b, &count) || !CountFits(b, count, 8)) return false;
    if (count != MapCount(Object_GetGlobal())) Error_Raise("Save game format has changed");
    for (int32_t i = 0; i < count; ++i) {
        int32_t id;
        if (!ReadS32(b, &id) || id < 0 || !LoadGlobal(id, b)) return false;
    }
    return true;
}

}  // namespace

void RValue_WriteToBuffer(const RValue* value, IBuffer* buffer) { WriteRecord(value, buffer, 0); }

bool RValue_ReadFromBuffer(RValue* out, IBuffer* buffer) { return ReadRecord(out, buffer, 0); }

void Variable_Global_Save(IBuffer* buffer)
{
    CScriptObject* global = Object_GetGlobal();
    const int32_t slots = static_cast<int32_t>(g_VariableCounts.globals);
    WriteS32(buffer, slots);
    for (int32_t id = 0; id < slots; ++id) WriteGlobalValue(global, id, buffer);
    WriteS32(buffer, g_GlobalVarFlags.length);
    for (int32_t i = 0; i < g_GlobalVarFlags.length; ++i) WriteS32(buffer, g_GlobalVarFlags.data[i]);
    WriteS32(buffer, MapCount(global));
    if (MapCount(global) == 0) return;
    const VariableMapEntry* entries = global->m_variables->Entries();
    for (int32_t i = 0; i < global->m_variables->Capacity(); ++i) {
        if (entries[i].hash <= 0) continue;
        WriteS32(buffer, entries[i].key);
        RValue_WriteToBuffer(entries[i].value, buffer);
    }
}

bool Variable_Global_Load(IBuffer* buffer)
{
    int32_t slots;
    if (!ReadS32(buffer, &slots)) return false;
    if (slots != static_cast<int32_t>(g_VariableCounts.globals)) {
        Error_Raise("Save game format has changed");
        return false;
    }
    for (int32_t id = 0; id < slots; ++id) {
        if (!LoadGlobal(id, buffer)) return false;
    }
    return LoadFlags(buffer) && LoadMapVariables(buffer);
}
