// Spatialisation against the public distance, cone and Doppler formulas.
#include "support/AudioTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace spatialisation_test {

namespace {

// The tests call the mixer's gain calculation directly, without mixing. They change `source` and
// `context` between calls, and those changes carry over to the next call within a test.
class Spatial : public testing::Test {
protected:
    AudioTestDevice device{AL_FORMAT_STEREO_FLOAT32};
    QZOpenALContext context;
    ALsource source;

    SourceGains Gains(float gain = 1.0f)
    {
        SourceGains g;
        Mixer_SourceGains3D(&source, &context, &device, gain, &g, true);
        return g;
    }
    // The attenuation alone: a source straight ahead, no panning weight.
    float Attenuation(int32_t model, float distance, float ref, float max, float rolloff)
    {
        // Starts from a fresh source, so that no setting of the previous case leaks into this one.
        source = ALsource();
        source.distanceModel = model;
        source.referenceDistance = ref;
        source.maxDistance = max;
        source.rolloffFactor = rolloff;
        // The listener is at the origin, so a place on the z axis alone makes the distance exactly
        // `distance`.
        source.position[2] = -distance;
        source.noSpatialisation = true;
        return Gains().channel[0];
    }
};

TEST_F(Spatial, DistanceModels)
{
    struct Case {
        int32_t model;
        float distance, ref, max, rolloff, expected;
    };
    // The largest finite float, not infinity, so the arithmetic on the maximum stays finite.
    const float inf = 3.4028235e38f;
    // Inverse distance is ref / (ref + rolloff * (distance - ref)): at 4 with a reference of 1 it
    // gives 1 / (1 + 3) = 0.25. The clamped form limits the distance first, so 40 counts as 8. A
    // linear range of zero width gives full gain instead of dividing by zero.
    const Case cases[] = {
        {AL_INVERSE_DISTANCE_CLAMPED, 0.5f, 1, inf, 1, 1.0f},
        {AL_INVERSE_DISTANCE_CLAMPED, 4, 1, inf, 1, 0.25f},
        {AL_INVERSE_DISTANCE_CLAMPED, 40, 1, 8, 1, 1.0f / 8},
        {AL_INVERSE_DISTANCE_CLAMPED, 4, 2, 1, 1, 1.0f},  // max below ref
        {AL_INVERSE_DISTANCE, 0.5f, 1, inf, 1, 1.0f / 0.5f},
        {AL_LINEAR_DISTANCE, 5, 1, 9, 1, 1 - 4.0f / 8},
        {AL_LINEAR_DISTANCE, 5, 3, 3, 1, 1.0f},
        {AL_LINEAR_DISTANCE_CLAMPED, 20, 1, 9, 1, 0.0f},
        {AL_EXPONENT_DISTANCE, 4, 1, inf, 2, 1.0f / 16},
        {AL_EXPONENT_DISTANCE_CLAMPED, 0.25f, 1, inf, 2, 1.0f},
        {AL_INVERSE_DISTANCE_FADE, 10, 1, 10, 1, 0.0f},
        {AL_INVERSE_DISTANCE_FADE, 1, 1, 10, 1, 1.0f},
        {AL_EXPONENT_DISTANCE_FADE, 10, 1, 10, 1, 0.0f},
        {0, 100, 1, inf, 1, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Attenuation(c.model, c.distance, c.ref, c.max, c.rolloff), c.expected, 1e-6)
            << std::hex << c.model << std::dec << " at " << c.distance;
    }
}

TEST_F(Spatial, PanningRowsAndAmbientShare)
{
    // A full turn is 512 steps, counted from the positive first axis: a quarter turn is 128 and
    // the diagonal 64. The point (0, 0) has no direction and takes row 0.
    EXPECT_EQ(PanningTableIndex(1, 0), 0);
    EXPECT_EQ(PanningTableIndex(0, 1), 128);
    EXPECT_EQ(PanningTableIndex(-1, 0), 256);
    EXPECT_EQ(PanningTableIndex(0, -1), 384);
    EXPECT_EQ(PanningTableIndex(1, 1), 64);
    EXPECT_EQ(PanningTableIndex(0, 0), 0);

    source.sourceRelative = true;
    SourceGains g = Gains();
    EXPECT_EQ(g.channel[0], 0.70710677f) << "at the listener: the ambient share";
    EXPECT_EQ(g.channel[1], 0.70710677f);

    source.position[0] = 1;
    g = Gains();
    EXPECT_EQ(g.channel[0], 0.0f);
    EXPECT_EQ(g.channel[1], 1.0f);

    // The reset also turns `sourceRelative` off again, so the rest is measured from the listener.
    source = ALsource();
    source.position[2] = -5;  // ahead of the listener, which looks down -Z
    g = Gains();
    EXPECT_NEAR(g.channel[0], 0.2f * 0.70710677f, 1e-6) << "row 0 at 1/5 attenuation";
}

TEST_F(Spatial, ConeAndMinimumGain)
{
    source.position[2] = -1;
    source.direction[2] = -1;  // pointing away from the listener: 180 degrees
    source.coneInnerAngle = 90;
    source.coneOuterAngle = 270;
    source.coneOuterGain = 0.0f;
    source.noSpatialisation = true;
    // The angle of 180 lies halfway between 90 and 270, so the gain is halfway between 1 and the
    // outer gain of 0. At distance 1 there is no attenuation to mix in.
    EXPECT_NEAR(Gains().channel[0], 1 - 90.0f / 180, 1e-6);
    // Now 180 is beyond the outer angle, and the outer gain applies in full.
    source.coneOuterAngle = 120;
    EXPECT_EQ(Gains().channel[0], 0.0f);
    source.minGain = 0.25f;
    EXPECT_EQ(Gains().channel[0], 0.25f);
    // The listener's gain is applied after the minimum: 0.25 * 0.5 = 0.125. Raising to the minimum
    // last would give 0.25.
    context.listenerGain = 0.5f;
    EXPECT_EQ(Gains().channel[0], 0.125f);
}

TEST_F(Spatial, DopplerRatio)
{
    source.position[2] = -10;
    source.velocity[2] = 34.33f;  // toward the listener at the origin
    EXPECT_NEAR(Gains().pitchRatio, 343.3f / (343.3f - 34.33f), 1e-5);
    // Faster than sound, the divisor would turn negative. The speed is held at 342.3, which leaves
    // a divisor of 1.
    source.velocity[2] = 1000;
    EXPECT_NEAR(Gains().pitchRatio, 343.3f / 1.0f, 0.05) << "limited to the speed of sound - 1";
    source.dopplerFactor = 0;
    EXPECT_EQ(Gains().pitchRatio, 1.0f);
    // Restores the factor, so that the last check depends on `noSpatialisation` alone.
    source.dopplerFactor = 1;
    source.noSpatialisation = true;
    EXPECT_EQ(Gains().pitchRatio, 1.0f);
}

}  // namespace

}  // namespace spatialisation_test
