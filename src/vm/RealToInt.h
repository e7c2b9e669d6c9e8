// Double to integer conversions with every input defined.
//
// A plain C++ cast of a double that does not fit is undefined. The engine's
// conversions keep the machine's answer for those inputs instead: NaN and
// out-of-range values truncate to the "integer indefinite" value (the most
// negative integer of the width), unless a conversion says it saturates.
#pragma once

#include <cstdint>

// Toward zero; NaN and values outside the int64 range give INT64_MIN.
inline int64_t Real_ToInt64Trunc(double d)
{
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
}

// Toward zero; NaN and values outside the int32 range give INT32_MIN.
inline int32_t Real_ToInt32Trunc(double d)
{
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}

// The low 32 bits of the 64-bit truncation: 2^32 + 1 gives 1, 1e30 gives 0.
inline int32_t Real_ToInt32Wrap(double d)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64Trunc(d))));
}

// Toward zero, saturating at the int32 range; NaN gives 0 (sizes, positions
// and indices that scripts or damaged data can make NaN or huge).
inline int32_t Real_ToInt32Sat(double d)
{
    if (d != d) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Toward zero, saturating at the int64 range; NaN gives 0.
inline int64_t Real_ToInt64Sat(double d)
{
    if (d != d) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}
