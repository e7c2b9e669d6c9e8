// Script numbers on their way into the mix. One infinite or undefined gain,
// position or velocity would make every later output frame non-finite, the
// other sounds' included, so such values stop at the entry points.
#pragma once

#include "audio/lib/Host.h"
#include "audio/lib/QZAL.h"

#include <algorithm>
#include <cfloat>

// The largest gain one stage (an effect, a bus) applies: 60 dB. Kept far
// below float's range so that stages multiplied together still give finite
// samples for the filters after them.
constexpr double kAudioMaxStageGain = 1000.0;

// The gain a stage applies for a requested one: NaN and below 0 give 0.
inline double Audio_StageGain(double gain) { return gain > 0 ? std::min(gain, kAudioMaxStageGain) : 0.0; }

// Below 0, not a number or too large for a float: 0.
// Finite ones stop at the stage maximum.
inline float Audio_SafeGain(double gain)
{
    return gain > 0 && gain <= FLT_MAX ? static_cast<float>(std::min(gain, kAudioMaxStageGain)) : 0.0f;
}

// Whether every value is a number that a float holds.
inline bool Audio_FitsFloat(double v) { return v >= -FLT_MAX && v <= FLT_MAX; }
template <typename... T>
bool Audio_AllFitFloat(T... values)
{
    return (Audio_FitsFloat(static_cast<double>(values)) && ...);
}

// The refusal of a call that would change nothing else.
inline int32_t Audio_NotFinite() { return QZAL_Fail(QZAL_OUT_OF_RANGE, "Value is not a finite number\n"); }
