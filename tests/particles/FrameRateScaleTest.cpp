// The built-in effects' rate scale: tuned for 30 frames per second, scaled
// by the game speed while the game keeps up, by the measured rate when it
// falls behind by a fifth or more; lives rounded from it.
#include "particles/BuiltinEffects.h"

#include <gtest/gtest.h>

namespace frame_rate_scale_test {

TEST(EffectFrameRateScale, FollowsTheSpeedOrTheMeasuredRate)
{
    const struct {
        int32_t speed, measured;
        float scale;
    } cases[] = {
        {60, 60, 0.5f}, {60, 51, 0.5f}, {60, 40, 0.75f}, {60, 30, 1.0f},
        {30, 60, 1.0f}, {20, 20, 1.0f}, {120, 45, 30.0f / 45},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Effect_FrameRateScale(c.speed, c.measured), c.scale) << c.speed << " / " << c.measured;
}

TEST(EffectFrameRateScale, LivesRoundHalvesToEven)
{
    EXPECT_EQ(Effect_ScaledLife(20, 0.5f), 40);
    EXPECT_EQ(Effect_ScaledLife(15, 0.75f), 20);
    EXPECT_EQ(Effect_ScaledLife(2.5f, 1.0f), 2);
    EXPECT_EQ(Effect_ScaledLife(3.5f, 1.0f), 4);
    // A room tall enough to overflow a life saturates it.
    EXPECT_EQ(Effect_ScaledLife(2147483647.0 * 0.5, 0.1f), 2147483647);
}

}  // namespace frame_rate_scale_test
