// The script value: a 16-byte tagged cell, and the one protocol by which
// every store copies and releases values.
//
// Strings (1), arrays (2) and objects (6) are the counted kinds: only they
// need work when a cell is overwritten or copied. Every other kind is plain
// bits. The kind word's top byte is free for marks, so kind tests mask it.
#pragma once

#include "core/GCOwnerStack.h"
#include "core/ScriptArray.h"
#include "core/ScriptString.h"

#include <cstdint>

enum RValueKind : uint32_t {
    RV_NUMBER = 0,
    RV_STRING = 1,
    RV_ARRAY = 2,
    RV_PTR = 3,
    RV_VEC3 = 4,
    RV_UNDEFINED = 5,
    RV_OBJECT = 6,
    RV_INT32 = 7,
    RV_VEC4 = 8,
    RV_VEC44 = 9,
    RV_INT64 = 10,
    RV_ACCESSOR = 11,
    RV_NULL = 12,
    RV_BOOL = 13,
    RV_ITERATOR = 14,
    RV_REF = 15,
    RV_UNSET = 0xFFFFFF,  // no value at all: never created, or absent
};

constexpr uint32_t RV_KIND_MASK = 0xFFFFFF;

// Bits of RValue::flags.
enum : uint32_t {
    RVF_ENUMERABLE = 1,    // object members
    RVF_CONFIGURABLE = 2,  // object members: may be deleted
    RVF_WRITABLE = 4,      // object members
    RVF_OWNED = 8,         // kind 3: the value owns its pointee
};

// Base of anything a pointer value (kind 3) may own: releasing the value
// deletes it through this virtual destructor.
class RValuePointee {
public:
    virtual ~RValuePointee() = default;
};

struct RValue {
    union {
        double real;  // numbers and bools
        int32_t i32;
        int64_t i64;  // also typed references: RefKind high, index low
        void* ptr;
        ScriptString* str;
        ScriptArray* arr;
        CScriptObject* obj;  // objects and accessors
    };
    uint32_t flags;
    uint32_t kind;  // low 24 bits: RValueKind; high 8 bits: marks
};
static_assert(sizeof(RValue) == 16);

inline uint32_t RValue_GetKind(const RValue* v) { return v->kind & RV_KIND_MASK; }

// Kinds 1, 2, 6: one bit test on the low five bits of the kind word.
inline bool RValue_IsCounted(uint32_t kindWord) { return (0x46u >> (kindWord & 31)) & 1u; }

// Whether overwriting v has work to do: a counted kind, or a pointer that
// owns its pointee. RVF_OWNED is the kind bit of RV_PTR, so this stays one
// bit test.
static_assert(RVF_OWNED == 1u << RV_PTR);
inline bool RValue_NeedsRelease(const RValue* v) { return ((0x46u | (v->flags & RVF_OWNED)) >> (v->kind & 31)) & 1u; }

// Kinds 2, 6, 11: the payload is, or leads to, a collected object.
inline bool RValue_LeadsToObject(uint32_t kindWord) { return (0x844u >> (kindWord & 31)) & 1u; }

inline void RValue_SetUndefined(RValue* v)
{
    v->i64 = 0;
    v->flags = 0;
    v->kind = RV_UNDEFINED;
}

// Out of line: deleting an owned pointee, and noting the generation of an
// object that lost a reference to undefined.
void RValue_DeleteOwned(RValue* v);
void RValue_NoteReleased(uint32_t oldKindWord, const RValue* v);

// Releases the payload's reference. Leaves the kind as it is: callers that
// keep the cell make it undefined afterwards. Arrays and objects keep their
// pointer (the collector owns them); a string's pointer is cleared.
inline void RValue_Free(RValue* v)
{
    switch (v->kind & RV_KIND_MASK) {
    case RV_STRING:
        if (v->str) ScriptString_Release(v->str);
        v->str = nullptr;
        break;
    case RV_ARRAY:
        if (v->arr) ScriptArray_Release(v->arr);
        break;
    case RV_PTR:
        if ((v->flags & RVF_OWNED) && v->ptr) RValue_DeleteOwned(v);
        break;
    default:
        break;
    }
}

// The flags a copy of v carries: a copy borrows an owned pointee, so that
// only the original deletes it. RVF_OWNED means nothing for other kinds.
inline uint32_t RValue_CopiedFlags(const RValue* v) { return v->flags & ~uint32_t{RVF_OWNED}; }

// Takes the references of dst's counted payload, copying it from src; dst's
// kind word and flags have been copied already. Other kinds copy the bits.
inline void RValue_AddRef(RValue* dst, const RValue* src)
{
    switch (dst->kind & RV_KIND_MASK) {
    case RV_STRING:
        dst->str = src->str;
        if (dst->str) ScriptString_AddRef(dst->str);
        break;
    case RV_ARRAY:
        dst->arr = src->arr;
        if (dst->arr) ScriptArray_AddRef(dst->arr);
        break;
    case RV_OBJECT:
        dst->obj = src->obj;
        if (dst->obj) GC_WriteBarrier(GC_OwnerTop(), dst->obj);
        break;
    default:
        dst->i64 = src->i64;
        break;
    }
}

// dst = src: releases dst's counted or owned payload, copies kind word,
// flags (less the ownership) and payload, and takes src's references. Storing undefined over an array,
// object or accessor tells the collector which generation lost a reference.
inline void RValue_Copy(RValue* dst, const RValue* src)
{
    // A copy onto itself would release the payload before taking it again.
    if (dst == src) return;
    const uint32_t oldKind = dst->kind;
    if (RValue_NeedsRelease(dst)) RValue_Free(dst);
    dst->kind = src->kind;
    dst->flags = RValue_CopiedFlags(src);
    if (RValue_IsCounted(src->kind)) {
        RValue_AddRef(dst, src);
        return;
    }
    if ((src->kind & RV_KIND_MASK) == RV_UNDEFINED && RValue_LeadsToObject(oldKind)) {
        RValue_NoteReleased(oldKind, dst);
    }
    dst->i64 = src->i64;
}

// Makes dst, which holds nothing counted, a copy of src. dst's old content
// is neither read nor released.
inline RValue* RValue_InitCopy(RValue* dst, const RValue* src)
{
    dst->i64 = 0;
    dst->kind = src->kind;
    dst->flags = RValue_CopiedFlags(src);
    if (RValue_IsCounted(src->kind)) {
        RValue_AddRef(dst, src);
    } else {
        dst->i64 = src->i64;
    }
    return dst;
}

// The value printer: appends the value's text at writePos (the NUL of the
// text so far) in the buffer [start, start + capacity), growing it with the
// engine's reallocation as needed. Defined with the interpreter's text
// conversions.
void RValue_ToText(char*& writePos, char*& start, int32_t& capacity, const RValue* value);

// A number of any stored form (real, bool, int32, int64), 0 for any other
// value: for readers of outside data that must never raise on a type.
double RValue_NumberOrZero(const RValue* v);
// The same clamped to the int32 range; not a finite number gives 0.
int32_t RValue_Int32OrZero(const RValue* v);
