// Conversions of any script value to a native type, as the interpreter and
// the engine use them (no argument position; the argument getters are in
// ArgGetters.h). A value that cannot be converted raises its message and
// gives the conversion's error result.
//
// Numbers and bools are the common case and convert inline; everything else
// takes the out-of-line path.
#pragma once

#include "core/RValue.h"
#include "vm/RealToInt.h"

#include <cstdint>

// The name of a value's kind as messages print it: "number", "string",
// "array", "ptr", "vec3", "undefined", "method" or "struct", "int32", "vec4",
// "vec44", "int64", "accessor", "null", "bool", "iterator", "ref", else
// "unknown".
const char* RValue_KindName(const RValue* value);

double RValue_ToRealSlow(const RValue* value);
int32_t RValue_ToInt32Slow(const RValue* value);
int64_t RValue_ToInt64Slow(const RValue* value);
bool RValue_ToBoolSlow(const RValue* value);

// Numbers and bools as they are; strings read as numbers ("unable to convert
// string \"%s\" to number" and the value read so far when they are not);
// int32 and ref: the low 32 bits; int64; an instance: its id. Error result 0.
inline double RValue_ToReal(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_NUMBER || kind == RV_BOOL) return value->real;
    return RValue_ToRealSlow(value);
}

// Numbers and bools truncated toward zero (out of range and NaN give
// INT32_MIN); strings strictly as integers; ptr, int32, int64 and ref: the
// low 32 bits; an instance: its id. Error result 0.
inline int32_t RValue_ToInt32(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_NUMBER || kind == RV_BOOL) return Real_ToInt32Trunc(value->real);
    if (kind == RV_INT32) return value->i32;
    return RValue_ToInt32Slow(value);
}

// Numbers and bools truncated toward zero, saturating (infinities give the
// int64 limits, NaN 0); strings as integers; ptr and int64 whole; int32 and
// ref sign-extended; an instance: its id. Error result 0.
inline int64_t RValue_ToInt64(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_NUMBER || kind == RV_BOOL) return Real_ToInt64Sat(value->real);
    if (kind == RV_INT64) return value->i64;
    return RValue_ToInt64Slow(value);
}

// Numbers and bools above 0.5; strings as numbers or "true"/"false";
// undefined false; ptr and structs not null; int32, ref and int64 above 0.
// Error result false.
inline bool RValue_ToBool(const RValue* value)
{
    const uint32_t kind = RValue_GetKind(value);
    if (kind == RV_NUMBER || kind == RV_BOOL) return value->real > 0.5;
    return RValue_ToBoolSlow(value);
}

// Numbers truncated; strings as signed hexadecimal; arrays, ptr, structs
// and int64: the payload; int32 and ref sign-extended. Error result 0.
int64_t RValue_ToPtr(const RValue* value);

// The key of a value in hashed containers: strings by String_Hash (a null
// string 0), undefined 1, int32 sign-extended, anything else the payload's
// 64 bits (a number's bit pattern). An unset value raises "HASH argument is
// unset" and then hashes as its payload.
int64_t RValue_ToHash(const RValue* value);

// The 32-bit key handed to native extensions: numbers truncated to int32,
// strings as above, arrays the low bits of their items pointer, undefined
// 1, anything else the payload's low 32 bits.
int32_t RValue_ToHash32(const RValue* value);

// The text hash: the running CRC-32 (polynomial 0xEDB88320) from 0xFFFFFFFF
// with no final inversion. The empty text hashes to 0xFFFFFFFF.
uint32_t String_Hash(const char* text);
