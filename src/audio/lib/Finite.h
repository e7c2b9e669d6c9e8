// Script numbers on their way into the mix. One infinite or undefined gain,
// position or velocity would make every later output frame non-finite, the
// other sounds' included, so such values stop at the entry points.
#pragma once

#include "audio/lib/Host.h"
#include "audio/lib/QZAL.h"

#include <cfloat>

// Below 0, not a number or too large for a float: 0.
inline float Audio_SafeGain(double gain) { return gain > 0 && gain <= FLT_MAX ? static_cast<float>(gain) : 0.0f; }

// Whether every value is a number that a float holds.
inline bool Audio_FitsFloat(double v) { return v >= -FLT_MAX && v <= FLT_MAX; }
template <typename... T>
bool Audio_AllFitFloat(T... values)
{
    return (Audio_FitsFloat(static_cast<double>(values)) && ...);
}

// The refusal of a call that would change nothing else.
inline int32_t Audio_NotFinite() { return QZAL_Fail(QZAL_OUT_OF_RANGE, "Value is not a finite number\n"); }
