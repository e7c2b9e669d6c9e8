// Buses with effects in the mix on a test device (48 kHz stereo): what a
// block passes through, block by block.
#include "support/AudioTestDevice.h"

#include "audio/lib/AudioBusApi.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/ReverbEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace bus_mix_test {

namespace {

// Runs the mixer's bus pass by hand, one block of 1024 stereo frames at a time, and compares the
// output sample for sample. Pass() writes its input straight into the bus's buffer, so no sound
// has to be played. An emitter routed to the bus is what keeps its effects running, which is why
// the tests start by routing one. Effects, gain and bypass live in the library and carry over from
// one Pass() to the next.
constexpr int32_t kFrames = 1024;

class BusMix : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QZAL_BusCreate(&bus), 0);
        ASSERT_EQ(QZAL_EmitterCreate(&emitter), 0);
    }
    // gtest calls this before the fixture's members are destroyed, so the emitters go while the
    // rig still exists.
    void TearDown() override { AudioEmitter_DeleteAll(); }

    AudioMixer* Mixer() { return AudioMixer_Get(); }
    AudioMixerBus* Bus() { return Mixer()->FindBus(bus); }
    int32_t Effect(AudioEffectKind type, std::vector<double> values)
    {
        // Pads a short list with zeros, so that the library can read as many values as the effect
        // kind has.
        int32_t handle = -1;
        values.resize(AudioEffect_ParameterCount(type));
        EXPECT_EQ(QZAL_EffectCreate(type, values.data(), &handle), 0);
        return handle;
    }
    // One block: the input in the bus's buffer, the mixer's bus pass, the
    // output block.
    std::vector<float> Pass(const std::vector<float>& input)
    {
        // Has to come before the copy, or it would wipe the input.
        Mixer()->ClearBuffers(2, 2, kFrames);
        std::copy(input.begin(), input.end(), Bus()->buffer.Data());
        std::vector<float> out(2 * kFrames, 0.0f);
        Mixer()->MixBuses(out.data(), 2, kFrames);
        return out;
    }
    static std::vector<float> Noise(uint32_t seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        std::vector<float> out(2 * kFrames);
        for (float& v : out) v = uniform(random);
        return out;
    }

    AudioTestRig rig;
    int32_t bus = -1;
    int32_t emitter = -1;
    const std::vector<float> silence = std::vector<float>(2 * kFrames, 0.0f);
};

TEST_F(BusMix, WithoutEmittersTheEffectsStandStillAndResumeWhereTheyStopped)
{
    const double values[] = {0, 0.8, 0.2, 1};
    // A second reverb with the same values, rate and channels, run by hand only for the blocks in
    // which the bus should run its own. Had the bus's reverb gone on during the block without
    // emitters, it would be one block ahead of this one afterwards.
    auto reference = AudioEffect_Create(AudioEffect_Reverb1, values, 4, {48000, 2});
    ASSERT_EQ(QZAL_BusSetEffect(bus, 0, Effect(AudioEffect_Reverb1, {0, 0.8, 0.2, 1})), 0);
    ASSERT_EQ(QZAL_EmitterSetBus(emitter, bus), 0);
    std::vector<float> impulse = silence;
    impulse[0] = impulse[1] = 1.0f;
    std::vector<float> expected = impulse;
    reference->Process(expected.data(), 2, kFrames);
    EXPECT_EQ(Pass(impulse), expected);

    ASSERT_EQ(QZAL_BusClearEmitters(bus), 0);
    EXPECT_EQ(Pass(silence), silence) << "no emitter: silence, the tail frozen";
    ASSERT_EQ(QZAL_EmitterSetBus(emitter, bus), 0);
    for (int block = 0; block < 2; ++block) {
        expected = silence;
        reference->Process(expected.data(), 2, kFrames);
        EXPECT_EQ(Pass(silence), expected) << "the tail goes on from where it stood, block " << block;
    }
}

TEST_F(BusMix, BypassPassesTheBusAtUnityWithoutItsEffectsOrGain)
{
    ASSERT_EQ(QZAL_EmitterSetBus(emitter, bus), 0);
    ASSERT_EQ(QZAL_BusSetEffect(bus, 0, Effect(AudioEffect_LPF2, {0, 200, 1})), 0);
    // Parameter 1 is the gain and parameter 0 the bypass. Both the low-pass and the halved gain
    // would alter the noise, so identical output shows that bypass skips the two of them.
    ASSERT_EQ(QZAL_BusSetParameter(bus, 1, 0.5), 0);
    ASSERT_EQ(QZAL_BusSetParameter(bus, 0, 1), 0);
    const std::vector<float> x = Noise(3);
    EXPECT_EQ(Pass(x), x);
    ASSERT_EQ(QZAL_BusSetParameter(bus, 0, 0), 0);
    EXPECT_NE(Pass(x), x);
}

TEST_F(BusMix, GainHalvesTheBusFromTheNextBlock)
{
    ASSERT_EQ(QZAL_EmitterSetBus(emitter, bus), 0);
    const std::vector<float> x = Noise(5);
    EXPECT_EQ(Pass(x), x);
    ASSERT_EQ(QZAL_BusSetParameter(bus, 1, 0.5), 0);
    const std::vector<float> out = Pass(x);
    // Halving a float of this size is exact, so equality holds, and it holds from sample 0: the
    // gain is not ramped in.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], x[i] * 0.5f) << i;
}

TEST_F(BusMix, OneEffectInTwoSlotsRunsTwiceAndAReleasedOneRunsOnInItsSlot)
{
    ASSERT_EQ(QZAL_EmitterSetBus(emitter, bus), 0);
    const int32_t gain = Effect(AudioEffect_Gain, {0, 0.5});
    ASSERT_EQ(QZAL_BusSetEffect(bus, 2, gain), 0);
    ASSERT_EQ(QZAL_BusSetEffect(bus, 5, gain), 0);
    // Only the handle is given up here; the slots keep the effect running, and 0.5 * 0.5 gives the
    // 0.25 below.
    ASSERT_EQ(QZAL_EffectRelease(gain), 0);
    const std::vector<float> x = Noise(7);
    std::vector<float> out = Pass(x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], x[i] * 0.25f) << i;
    ASSERT_EQ(QZAL_BusClearEffect(bus, 2), 0);
    out = Pass(x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(out[i], x[i] * 0.5f) << i;
    EXPECT_EQ(QZAL_BusClearEffect(bus, 2), 4);
}

TEST_F(BusMix, ADestroyedBusSendsItsEmittersToTheMainBus)
{
    ASSERT_EQ(QZAL_EmitterSetBus(emitter, bus), 0);
    ASSERT_EQ(QZAL_BusDestroy(bus), 0);
    // Bus 0 is the main bus, and the test's emitter is the only one counted there.
    int32_t now = -1, count = 0;
    ASSERT_EQ(QZAL_EmitterGetBus(emitter, &now), 0);
    EXPECT_EQ(now, 0);
    ASSERT_EQ(QZAL_BusGetNumEmitters(0, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(QZAL_BusDestroy(bus), 5);
}

}  // namespace

}  // namespace bus_mix_test
