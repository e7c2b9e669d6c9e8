/*
 * Turns script values into native numbers, bools, pointers and hash keys by switching on the
 * value's kind. The Slow functions back the inline converters of the header but still handle
 * numbers and bools, so they also work when called directly. Where a conversion fails, Error_Raise
 * is followed by an explicit result, which callers get if it returns. The two key functions share
 * one string hash but treat numbers and arrays differently, so their keys must not be mixed.
 */
#include "vm/Conversions.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "core/Hash.h"
#include "vm/NumberParse.h"
#include "vm/VMHooks.h"

#include <cstdlib>
#include <cstring>

namespace {

// Indexed by the kind number, so the order must follow the RV_ values.
const char* const kKindNames[] = {
    "number", "string", "array", "ptr", "vec3", "undefined", "struct", "int32",
    "vec4", "vec44", "int64", "accessor", "null", "bool", "iterator", "ref",
};

bool IsInstance(const RValue* v)
{
    return v->obj && v->obj->m_objectKind == OBJECT_KIND_INSTANCE;
}

// The text of a string value, null when the string or its text is missing.
const char* TextOf(const RValue* v) { return v->str ? v->str->text : nullptr; }

// Keeps the low half of the payload as a signed value: 4294967301 (2^32 + 5) gives 5.
int32_t Low32(const RValue* v) { return static_cast<int32_t>(v->i64); }

}  // namespace

const char* RValue_KindName(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    // Methods are objects too, so they must be picked out before the table names them "struct".
    if (kind == RV_OBJECT && value->obj && value->obj->m_objectKind == OBJECT_KIND_METHOD) return "method";
    if (kind < sizeof kKindNames / sizeof kKindNames[0]) return kKindNames[kind];
    return "unknown";
}

double RValue_ToRealSlow(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return v->real;
    case RV_STRING: {
        const char* text = TextOf(v);
        // A string without text reads as 0 and raises nothing, as in the integer conversions
        // below.
        if (!text) return 0.0;
        double d;
        if (!String_ToReal(text, &d)) Error_Raise("unable to convert string \"%s\" to number", text);
        return d;
    }
    case RV_INT32:
    case RV_REF:
        return Low32(v);
    case RV_INT64:
        return static_cast<double>(v->i64);
    case RV_OBJECT:
        // An object that is no instance has no id and falls through to the type error, as do
        // arrays, pointers and undefined.
        if (IsInstance(v)) return VM_InstanceGetId(v->obj);
        break;
    case RV_UNSET:
        Error_Raise("REAL argument is unset");
        return 0.0;
    default:
        break;
    }
    Error_Raise("REAL argument incorrect type %s", RValue_KindName(v));
    return 0.0;
}

int32_t RValue_ToInt32Slow(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        return Real_ToInt32Trunc(v->real);
    case RV_STRING: {
        const char* text = TextOf(v);
        if (!text) return 0;
        int32_t i;
        // Unlike the real conversion, a failed parse gives 0 here, not a partly read value.
        if (String_ToInt32(text, &i)) return i;
        Error_Raise("unable to convert string \"%s\" to integer", text);
        return 0;
    }
    case RV_PTR:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        // An int64 or pointer loses its upper half here without an error.
        return Low32(v);
    case RV_OBJECT:
        if (IsInstance(v)) return VM_InstanceGetId(v->obj);
        break;
    case RV_ARRAY:
        Error_Raise("I32 argument is array");
        return 0;
    case RV_UNDEFINED:
        Error_Raise("I32 argument is undefined");
        return 0;
    case RV_UNSET:
        Error_Raise("I32 argument is unset");
        return 0;
    default:
        break;
    }
    Error_Raise("I32 argument incorrect type %d", static_cast<int>(kind));
    return 0;
}

int64_t RValue_ToInt64Slow(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        // Saturates, where the int32 conversion gives INT32_MIN for anything out of range.
        return Real_ToInt64Sat(v->real);
    case RV_STRING: {
        const char* text = TextOf(v);
        if (!text) return 0;
        int64_t i;
        if (String_ToInt64(text, &i)) return i;
        Error_Raise("unable to convert string \"%s\" to int64", text);
        return 0;
    }
    case RV_PTR:
    case RV_INT64:
        return v->i64;
    case RV_INT32:
    case RV_REF:
        // Only 32 bits of the payload count for these kinds; widening the signed half keeps -1 as
        // -1.
        return Low32(v);
    case RV_OBJECT:
        if (IsInstance(v)) return VM_InstanceGetId(v->obj);
        break;
    case RV_ARRAY:
        Error_Raise("INT64 argument is array");
        return 0;
    case RV_UNDEFINED:
        Error_Raise("I64 argument is undefined");
        return 0;
    case RV_UNSET:
        Error_Raise("I64 argument is unset");
        return 0;
    default:
        break;
    }
    Error_Raise("I64 argument incorrect type %d", static_cast<int>(kind));
    return 0;
}

bool RValue_ToBoolSlow(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        // Exactly 0.5 is false, and so is every negative number.
        return v->real > 0.5;
    case RV_STRING: {
        const char* text = TextOf(v);
        if (!text) return false;
        bool b;
        if (String_ToBool(text, &b)) return b;
        Error_Raise("unable to convert string \"%s\" to bool", text);
        return false;
    }
    case RV_UNDEFINED:
        // Undefined is quietly false here, though the numeric conversions raise an error for it.
        return false;
    case RV_PTR:
    case RV_OBJECT:
        return v->ptr != nullptr;
    case RV_INT32:
    case RV_REF:
        // The sign matters: -1 is false, not merely nonzero.
        return Low32(v) > 0;
    case RV_INT64:
        return v->i64 > 0;
    case RV_ARRAY:
        Error_Raise("bool argument is array");
        return false;
    case RV_UNSET:
        Error_Raise("bool argument is unset");
        return false;
    default:
        break;
    }
    Error_Raise("bool argument incorrect type %d", static_cast<int>(kind));
    return false;
}

int64_t RValue_ToPtr(const RValue* v)
{
    const uint32_t kind = RValue_GetKind(v);
    switch (kind) {
    case RV_NUMBER:
    case RV_BOOL:
        return Real_ToInt64Trunc(v->real);
    case RV_STRING: {
        const char* text = TextOf(v);
        // Parsing stops at the first character that is no hex digit and reports nothing: "1F"
        // gives 31, "zz" gives 0.
        return text ? strtoll(text, nullptr, 16) : 0;
    }
    case RV_ARRAY:
    case RV_PTR:
    case RV_OBJECT:
    case RV_INT64:
        return v->i64;
    case RV_INT32:
    case RV_REF:
        return Low32(v);
    case RV_UNDEFINED:
        Error_Raise("PTR argument is undefined");
        return 0;
    case RV_UNSET:
        Error_Raise("PTR argument is unset");
        return 0;
    default:
        break;
    }
    Error_Raise("PTR argument incorrect type %d", static_cast<int>(kind));
    return 0;
}

// The length comes from strlen, so text must not be null and bytes after an embedded terminator do
// not count.
uint32_t String_Hash(const char* text) { return CRC32_Update(0xFFFFFFFFu, text, strlen(text)); }

namespace {

uint32_t StringValueHash(const RValue* v)
{
    // A missing string object hashes to 0, but one whose text is missing hashes like the empty
    // text.
    if (!v->str) return 0;
    return String_Hash(v->str->text ? v->str->text : "");
}

}  // namespace

int64_t RValue_ToHash(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_STRING:
        // The unsigned hash is zero-extended, so string keys are never negative here;
        // RValue_ToHash32 returns the same bits as a signed value.
        return StringValueHash(v);
    case RV_UNDEFINED:
        return 1;
    case RV_INT32:
        return v->i32;
    case RV_UNSET:
        Error_Raise("HASH argument is unset");
        return v->i64;
    default:
        // A number's key is its bit pattern, so the number 1.0 and the int32 1 get different keys,
        // while undefined and the int32 1 share key 1.
        return v->i64;
    }
}

int32_t RValue_ToHash32(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
        // Numbers with the same whole part share a key: 2.1 and 2.9 both give 2.
        return Real_ToInt32Trunc(v->real);
    case RV_STRING:
        return static_cast<int32_t>(StringValueHash(v));
    case RV_ARRAY:
        // Uses the address of the items, not of the array object, so the key changes if the items
        // move.
        return v->arr ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(v->arr->items)) : 0;
    case RV_UNDEFINED:
        return 1;
    case RV_UNSET:
        Error_Raise("HASH argument is unset");
        return Low32(v);
    default:
        return Low32(v);
    }
}
