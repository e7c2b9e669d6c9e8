// Result setters shared by the library's handlers (the result cell holds
// nothing to release when a handler starts).
#pragma once

#include "core/RValue.h"

inline void Result_Real(RValue& result, double value)
{
    result.kind = RV_NUMBER;
    result.flags = 0;
    result.real = value;
}

inline void Result_Bool(RValue& result, bool value)
{
    result.kind = RV_BOOL;
    result.flags = 0;
    result.real = value ? 1.0 : 0.0;
}

inline void Result_Int32(RValue& result, int32_t value)
{
    result.kind = RV_INT32;
    result.flags = 0;
    result.i64 = 0;
    result.i32 = value;
}
