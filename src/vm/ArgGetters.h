// The argument getters: how every built-in reads its arguments.
//
// Each takes the argument array and a 0-based index. On a kind it does not
// accept it raises its own message, which begins with the running
// built-in's name ("Unknown Function" when none runs), and gives its error
// result (Error_Raise returns only in its quiet mode). "%s argument %d"
// messages number arguments from 1; the "%s :: argument %d" messages of the
// array and callable getters number them from 0.
//
// The getters run on every built-in call: the common kinds are handled
// inline and everything else out of line.
#pragma once

#include "core/RValue.h"
#include "vm/RealToInt.h"

#include <cstdint>

class CInstance;

// Out-of-line paths: the rarer kinds and the messages.
int32_t QZGI32Slow(const RValue* args, int32_t index);
uint32_t QZGU32Slow(const RValue* args, int32_t index);
int64_t QZGI64Slow(const RValue* args, int32_t index);
double QZGRSlow(const RValue* args, int32_t index);
float QZGFSlow(const RValue* args, int32_t index);
bool QZGBSlow(const RValue* args, int32_t index);
const char* QZGSSlow(const RValue* args, int32_t index);
int32_t QZGRefSlow(const RValue* args, int32_t index, int32_t refKind, bool lenient);

inline int32_t ArgLow32(const RValue* v) { return static_cast<int32_t>(v->i64); }

// int32: numbers and bools truncated to 64 bits, keeping the low 32;
// digit-led strings through the script number conversion; an instance: its
// id; int32, int64, ref: the low 32 bits. Error result 0.
inline int32_t QZGI32(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return Real_ToInt32Wrap(v->real);
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return ArgLow32(v);
    default:
        return QZGI32Slow(args, index);
    }
}

// As QZGI32, except that negative numbers truncate straight to int32 (so
// -1 gives 0xFFFFFFFF). Error result 0.
inline uint32_t QZGU32(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    const uint32_t kind = RValue_GetKind(v);
    if (kind == RV_NUMBER || kind == RV_BOOL) {
        const double d = v->real;
        return static_cast<uint32_t>(d < 0.0 ? Real_ToInt32Trunc(d) : Real_ToInt32Wrap(d));
    }
    return QZGU32Slow(args, index);
}

// int64: numbers and bools truncated; digit-led strings keeping 64-bit
// results; an instance: its id; int32 and ref sign-extended; int64 whole.
// Error result 0.
inline int64_t QZGI64(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return Real_ToInt64Trunc(v->real);
    case RV_INT64:
        return v->i64;
    case RV_INT32:
    case RV_REF:
        return ArgLow32(v);
    default:
        return QZGI64Slow(args, index);
    }
}

// double: numbers and bools; digit-led strings; int32 and ref: the low 32
// bits; int64. Error result 0.0.
inline double QZGR(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return v->real;
    case RV_INT32:
    case RV_REF:
        return ArgLow32(v);
    case RV_INT64:
        return static_cast<double>(v->i64);
    default:
        return QZGRSlow(args, index);
    }
}

// float: as QZGR, and also strings starting "-" and a digit, and an
// instance (its id). Error result 0.0.
inline float QZGF(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    const uint32_t kind = RValue_GetKind(v);
    if (kind == RV_NUMBER || kind == RV_BOOL) return static_cast<float>(v->real);
    return QZGFSlow(args, index);
}

// bool: numbers above 0.5; bools not 0.0 (NaN is true); ptr and structs not
// null; int32, ref and int64 above 0; undefined false. Strings are refused.
// Error result false.
inline bool QZGB(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    switch (RValue_GetKind(v)) {
    case RV_NUMBER:
        return v->real > 0.5;
    case RV_BOOL:
        return v->real != 0.0;
    default:
        return QZGBSlow(args, index);
    }
}

// Text: a string's own text (the empty text when it has none); numbers,
// arrays, ptr, undefined, structs, int32, int64, bools and refs as the value
// printer renders them, copied into the temporary arena (valid until the
// next frame start). vec3, vec4, vec44, accessor, null and iterator are
// refused. Error result "".
inline const char* QZGS(const RValue* args, int32_t index)
{
    const RValue* v = args + index;
    if (RValue_GetKind(v) == RV_STRING) return v->str && v->str->text ? v->str->text : "";
    return QZGSSlow(args, index);
}

// A pointer value's pointer. Error result null.
void* QZGPtr(const RValue* args, int32_t index);

// int64: numbers (not bools) truncated; ptr and int64 whole; int32 and ref
// sign-extended. Error result -1.
int64_t QZGIntPtr(const RValue* args, int32_t index);

// A struct: the whole kind word 6 with an object that is not an instance.
// Error result null.
CScriptObject* QZGStruct(const RValue* args, int32_t index);

// An array's record; with writable set (the built-in changes it in place),
// an immutable array is refused and the collector told of the change.
// Error result null.
ScriptArray* QZGArray(const RValue* args, int32_t index, bool writable);

// A callable: a method value as it is; a number, int32, int64, bool or
// script reference naming a built-in or script is bound into a new method
// value (through the `method` built-in, with self and other) in a cell of
// the temporary arena. Error result null.
RValue* QZGMethod(RValue* args, int32_t index, CInstance* self, CInstance* other);

// The index of a typed reference of the wanted kind. Undefined and structs
// are refused, and so is a reference of another kind; with lenient set
// those give -1 without a message. Any other kind reads as QZGI32 (a plain
// number is taken as the index). Error result -1.
inline int32_t QZGRef(const RValue* args, int32_t index, int32_t refKind, bool lenient)
{
    const RValue* v = args + index;
    if (RValue_GetKind(v) == RV_REF && static_cast<int32_t>(static_cast<uint64_t>(v->i64) >> 32) == refKind)
        return ArgLow32(v);
    return QZGRefSlow(args, index, refKind, lenient);
}

// QZGRef, then, unless skipCheck is set, the index must be 0 or more, below
// max, and name a non-null slot of the slot table when one is given; else
// "%s argument %d invalid reference to (%s) - requested %d max is %d". The
// index is returned even when the check failed: a caller that goes on after
// a quiet raise must test it itself (QZG_RefValid).
int32_t QZGRefChecked(const RValue* args, int32_t index, int32_t refKind, int32_t max, const void* const* slots,
                      bool skipCheck, bool lenient);

// The test of QZGRefChecked without a message.
inline bool QZG_RefValid(int32_t ref, int32_t max, const void* const* slots)
{
    return ref >= 0 && ref < max && (!slots || slots[ref]);
}

// The name that argument messages begin with.
const char* QZG_CurrentName();
