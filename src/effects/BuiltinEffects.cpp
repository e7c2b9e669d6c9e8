/*
 * Turns game speed and measured frame rate into one scale factor, and divides particle lives by
 * it.
 */
#include "effects/BuiltinEffects.h"

#include "startup/GameSpeed.h"
#include "world/FrameLoop.h"

#include <cmath>

float Effect_FrameRateScale(int32_t gameSpeed, int32_t measuredFps)
{
    if (gameSpeed <= 30 || measuredFps <= 30) return 1.0f;
    const float g = static_cast<float>(gameSpeed), m = static_cast<float>(measuredFps);
    // At speed 60, 55 measured gives a ratio of 1.09 and scale 0.5; 40 measured gives 1.5 and
    // 0.75.
    return g / m < 1.2f ? 30.0f / g : 30.0f / m;
}

float Effect_FrameRateScale()
{
    return Effect_FrameRateScale(static_cast<int32_t>(GameSpeed_Get()), g_FrameTiming.fps);
}

int32_t Effect_ScaledLife(float life, float scale)
{
    return static_cast<int32_t>(std::nearbyint(life / scale));
}
