// Float to int32 conversions for sizes, positions and indices that scripts
// or damaged data can make NaN or huge: a plain cast of those is undefined.
#pragma once

#include <cstdint>

// Toward zero, saturating at the int32 range; NaN gives 0.
inline int32_t Saturate_ToInt32(double d)
{
    if (d != d) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}
