// The gain, dynamics, delay, tremolo and reverb effects on fixed blocks;
// the reverb and the compressor against the numpy model
// (tests/support/effects_model.py).
#include "audio/lib/DelayEffect.h"
#include "audio/lib/DynamicsEffects.h"
#include "audio/lib/ReverbEffect.h"
#include "audio/lib/TremoloEffect.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

namespace effects_test {

namespace {

// Builds single effects without a mixer, runs known signals through them in place and checks the
// samples that come out. Make creates an effect from its parameter list, Processed feeds it in
// blocks, and state such as delay lines, envelopes and oscillator phase carries over from one call
// to the next. Several tests rely on that: they run a first signal, change a parameter or the
// device format, then look at what a second signal gives. The values follow the parameter indices,
// with bypass at index 0. Where no closed form is at hand, input and output go to files for a
// Python model to judge.
template <typename Effect>
std::shared_ptr<Effect> Make(AudioEffectKind type, std::vector<double> values, int32_t rate = 48000,
                             int32_t channels = 2)
{
    // The cast is unchecked, so Effect has to be the class that AudioEffect_Create makes for this
    // kind.
    return std::static_pointer_cast<Effect>(
        AudioEffect_Create(type, values.data(), static_cast<int32_t>(values.size()), {rate, channels}));
}

// Runs frames of an interleaved block through the effect in blocks of 256.
std::vector<float> Processed(AudioEffect& effect, std::vector<float> x, int32_t channels)
{
    // The length must be a whole number of frames; samples left over would pass through
    // unprocessed.
    const int32_t frames = static_cast<int32_t>(x.size()) / channels;
    // The last block may be shorter: 1000 frames run as three blocks of 256 and one of 232.
    for (int32_t at = 0; at < frames; at += 256)
        effect.Process(x.data() + static_cast<size_t>(at) * channels, channels, std::min(256, frames - at));
    // x is the function's own copy, so callers can still compare the result with their input.
    return x;
}

// The seed is fixed, so equal arguments give equal samples and a failure can be repeated.
std::vector<float> Noise(size_t n, float amplitude)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(n);
    for (float& v : out) v = uniform(random);
    return out;
}

// Writes the elements as they lie in memory, without a header, so the reader must know the type:
// float for signals, double for the envelope. The temporary stream closes at the end of the
// statement, so the file is complete before the script opens it.
template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& x)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(T));
}

TEST(GainEffect, ZeroIsSilentAtOnce)
{
    // The gain starts at its created value; a glide down from 1 would let the first samples
    // through.
    auto gain = Make<GainEffect>(AudioEffect_Gain, {0, 0});
    const std::vector<float> out = Processed(*gain, Noise(512, 1), 2);
    for (const float v : out) ASSERT_EQ(v, 0.0f);
}

TEST(Bitcrusher, QuantisesToTheResolutionAndHoldsForTheFactor)
{
    // The ramp climbs by 0.000625 a sample and passes full scale at both ends, so the clamp is
    // tested along with the steps.
    std::vector<float> ramp(4001);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -1.25f + 2.5f * static_cast<float>(i) / 4000;
    auto fine = Make<BitcrusherEffect>(AudioEffect_Bitcrusher, {0, 1, 1, 16, 1});
    const std::vector<float> out = Processed(*fine, ramp, 1);
    for (const float v : out) {
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        // The two halves have different step sizes, 1/32767 above zero and 1/32768 below, so that
        // both -1 and 1 are reached exactly.
        const double steps = v > 0 ? v * 32767.0 : v * 32768.0;
        ASSERT_NEAR(steps, std::round(steps), 1e-3) << v;
    }
    EXPECT_EQ(out.front(), -1.0f);
    EXPECT_EQ(out.back(), 1.0f);
    auto held = Make<BitcrusherEffect>(AudioEffect_Bitcrusher, {0, 1, 4, 16, 1});
    const std::vector<float> steps = Processed(*held, ramp, 1);
    // Groups of four start at index 0; the bound keeps the first sample of the next group
    // readable.
    for (size_t i = 0; i + 4 < steps.size(); i += 4) {
        for (size_t k = 1; k < 4; ++k) ASSERT_EQ(steps[i + k], steps[i]) << i;
        // Inside the range the ramp moves on between samples.
        if (std::fabs(ramp[i + 4]) < 1.0f) {
            // Four ramp samples make 0.0025, about 82 steps at 16 bits, so neighbouring groups
            // cannot round to the same value. Beyond full scale they are clamped alike, hence the
            // condition.
            ASSERT_NE(steps[i + 4], steps[i]) << i;
        }
    }
}

TEST(Bitcrusher, IntegerParametersAreTruncatedAfterClamping)
{
    auto crusher = Make<BitcrusherEffect>(AudioEffect_Bitcrusher, {0, 1, 7.9, 40, 1});
    // 7.9 lies in range and loses its fraction; 40 is cut to the upper limit of 16.
    EXPECT_EQ(crusher->GetFactor(), 7);
    EXPECT_EQ(crusher->GetResolution(), 16);
    crusher->SetParameter(2, -3);
    crusher->SetParameter(3, NAN);
    EXPECT_EQ(crusher->GetFactor(), 1);
    // NaN ends at the lower limit, as converting it to an integer would be undefined.
    EXPECT_EQ(crusher->GetResolution(), 2);
}

TEST(DelayEffect, TimeZeroIsOneFrameLate)
{
    // With feedback 0 and mix 1 only the delayed signal is heard, once.
    auto delay = Make<DelayEffect>(AudioEffect_Delay, {0, 0, 0, 1});
    const std::vector<float> x = Noise(2 * 1000, 1);
    const std::vector<float> out = Processed(*delay, x, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    // One stereo frame is two samples, so each channel is compared with its own past.
    for (size_t i = 2; i < x.size(); ++i) ASSERT_EQ(out[i], x[i - 2]) << i;
}

TEST(DelayEffect, FiveSecondsReadTheOldestFrameOfTheLine)
{
    auto delay = Make<DelayEffect>(AudioEffect_Delay, {0, 5, 0, 1}, 8000, 1);
    // Five seconds at 8000 Hz are 40000 frames, plus one for the frame of delay that even time 0
    // has.
    EXPECT_EQ(delay->LineFrames(), 40001);
    std::vector<float> x(40001 + 10, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> out = Processed(*delay, x, 1);
    // The impulse returns at frame 40001; the ten extra frames show that it comes only once.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i == 40001 ? 1.0f : 0.0f) << i;
}

TEST(DelayEffect, ALowerDeviceRateShortensTheLineAndStartsItAgain)
{
    auto delay = Make<DelayEffect>(AudioEffect_Delay, {0, 0.001, 0, 1}, 192000, 1);
    // This moves 100000 frames into the old line, past the end of the new one with its 40001, and
    // fills it with 0.25. A position or samples kept over the change would show in the output
    // below.
    Processed(*delay, std::vector<float>(100000, 0.25f), 1);
    delay->SetDeviceParameters({8000, 1});
    EXPECT_EQ(delay->LineFrames(), 40001);
    std::vector<float> x(64, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> out = Processed(*delay, x, 1);
    // 0.001 s in single precision is a hair over 8 frames.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], i == 9 ? 1.0f : 0.0f, 1e-5f) << i;
}

TEST(DelayEffect, AMixChangeReachesItsTargetAfterExactly720Frames)
{
    // Time 0: the delayed signal is the previous frame, here -x, so the
    // output is x (1 - 2 wet).
    auto delay = Make<DelayEffect>(AudioEffect_Delay, {0, 0, 0, 0}, 48000, 1);
    // The sign flips every frame, so dry and delayed signals are exact opposites and the output
    // shows the mix directly.
    std::vector<float> x(2048);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? -0.5f : 0.5f;
    // The first 256 frames fill the line while the mix rests at 0. The number is even, so the
    // alternation goes on unbroken in the next call.
    Processed(*delay, std::vector<float>(x.begin(), x.begin() + 256), 1);
    delay->SetParameter(3, 1);
    // On frame 359 wet is 360 / 720 = 0.5 and the two signals cancel to 0.
    const std::vector<float> out = Processed(*delay, std::vector<float>(x.begin() + 256, x.end()), 1);
    // out x x is 0.25 (1 - 2 wet): wet climbs by 1 / 720 a frame, is there
    // (to the step's rounding) on frame 719 and exactly from 720 on.
    for (size_t f = 0; f < 719; ++f) ASSERT_NEAR(out[f] * x[256 + f], 0.25f * (1 - 2 * (f + 1) / 720.0f), 1e-5f) << f;
    EXPECT_NEAR(out[719], -x[256 + 719], 1e-5f);
    for (size_t f = 720; f < out.size(); ++f) ASSERT_EQ(out[f], -x[256 + f]) << f;
}

TEST(Tremolo, IntensityZeroLeavesTheSignal)
{
    // Rate, offset and shape are set to active values, so only the intensity of 0 can keep the
    // samples equal.
    auto tremolo = Make<TremoloEffect>(AudioEffect_Tremolo, {0, 7, 0, 0.3, 2});
    const std::vector<float> x = Noise(2 * 4800, 1);
    EXPECT_EQ(Processed(*tremolo, x, 2), x);
}

TEST(Tremolo, SquareGatesAtTheRateAndTheOffsetShiftsOddChannels)
{
    // 20 Hz at 48 kHz: a period of 2400 frames, on for its second half.
    auto tremolo = Make<TremoloEffect>(AudioEffect_Tremolo, {0, 20, 1, 0.5, 3});
    // 4800 frames are two full periods, so the wrap of the oscillator is covered too.
    const std::vector<float> out = Processed(*tremolo, std::vector<float>(2 * 4800, 1.0f), 2);
    for (size_t f = 0; f < 4800; ++f) {
        // A table entry spans 2400 / 512 frames: skip the interpolated edges.
        const size_t at = f % 2400;
        // An entry spans about 4.7 frames, so six frames are left out on either side of each edge.
        if (at % 1200 < 6 || at % 1200 > 1193) continue;
        ASSERT_EQ(out[2 * f], at < 1200 ? 0.0f : 1.0f) << f;
        // An offset of 0.5 is half a period, which makes the odd channel the inverse of the even
        // one.
        ASSERT_EQ(out[2 * f + 1], at < 1200 ? 1.0f : 0.0f) << f;
    }
}

TEST(Tremolo, RateZeroFreezesTheOscillators)
{
    auto tremolo = Make<TremoloEffect>(AudioEffect_Tremolo, {0, 20, 1, 0, 1});
    // 300 of the 2400 frames in a period move the phase away from its start before it is frozen.
    Processed(*tremolo, std::vector<float>(2 * 300, 1.0f), 2);
    tremolo->SetParameter(1, 0);
    const std::vector<float> out = Processed(*tremolo, std::vector<float>(2 * 1000, 1.0f), 2);
    // Without this check, constant silence would satisfy the loop below.
    EXPECT_GT(out[0], 0.0f);
    for (const float v : out) ASSERT_EQ(v, out[0]);
}

TEST(Tremolo, NoDeviceRateStandsStill)
{
    auto tremolo = Make<TremoloEffect>(AudioEffect_Tremolo, {0, 5, 1, 0, 4}, 0);
    const std::vector<float> out = Processed(*tremolo, std::vector<float>(2 * 512, 1.0f), 2);
    // NaN would fail here as well, since it does not even equal itself.
    for (const float v : out) ASSERT_EQ(v, out[0]);
}

TEST(Compressor, RatioOneIsTheIdentity)
{
    const std::vector<float> x = Noise(2 * 4800, 1);
    // Noise up to 1 goes over the two lower thresholds, so the samples must come back bit for bit
    // even while the compressor is at work.
    for (const double threshold : {0.001, 0.125, 1.0}) {
        auto compressor = Make<CompressorEffect>(AudioEffect_Compressor, {0, 1, threshold, 1, 0.001, 0.01, 1});
        EXPECT_EQ(Processed(*compressor, x, 2), x) << threshold;
    }
}

TEST(Compressor, AnInfiniteSampleLeavesTheEnvelopeFinite)
{
    // The 4800 frames last 0.1 s, ten release times, enough for the envelope to come back down.
    auto compressor = Make<CompressorEffect>(AudioEffect_Compressor, {0, 1, 0.125, 4, 0.001, 0.01, 1});
    std::vector<float> x(2 * 4800, 0.25f);
    // An envelope that took in infinity could never decay, and every later sample would be lost
    // with it.
    x[0] = INFINITY;
    const std::vector<float> out = Processed(*compressor, x, 2);
    EXPECT_TRUE(std::isfinite(compressor->GetEnvelope()));
    EXPECT_TRUE(std::isfinite(out.back()));
    EXPECT_GT(out.back(), 0.0f);
}

TEST(Compressor, EnvelopeAndReductionFollowTheModel)
{
    // A loud burst, then a quiet tail: attack, then release.
    std::vector<float> x = Noise(2 * 9600, 0.9f);
    // With the input gain of 2 the burst peaks near 1.8, far over the threshold of 0.25, while the
    // tail stays below 0.09.
    for (size_t i = 2 * 4800; i < x.size(); ++i) x[i] *= 0.05f;
    auto compressor = Make<CompressorEffect>(AudioEffect_Compressor, {0, 2, 0.25, 4, 0.01, 0.05, 1});
    std::vector<float> out = x;
    std::vector<double> envelope;
    for (size_t f = 0; f < x.size() / 2; ++f) {
        // One frame per call lets the envelope be read after each frame.
        compressor->Process(out.data() + 2 * f, 2, 1);
        envelope.push_back(compressor->GetEnvelope());
    }
    const std::string in = PythonCheckFile("compressor-in"), got = PythonCheckFile("compressor-out");
    const std::string env = PythonCheckFile("compressor-envelope");
    WriteRaw(in, x);
    WriteRaw(got, out);
    WriteRaw(env, envelope);
    // The numbers repeat those given to Make and must change with them. The output gain is not
    // passed on, so it has to stay 1.
    EXPECT_TRUE(PythonCheckPasses("tests/support/effects_model.py",
                                  "compressor 48000 2 0.25 4 0.01 0.05 " + in + " " + got + " " + env, 1));
}

TEST(Reverb, ImpulseResponseEqualsTheModel)
{
    std::vector<float> x(2 * 6000, 0.0f);
    x[0] = 1.0f;
    x[1] = -0.5f;
    // A second impulse, on the left only, meets a tail that is still running. The unequal values
    // in the two channels would reveal a swap.
    x[2 * 3000] = 0.25f;
    auto reverb = Make<Reverb1Effect>(AudioEffect_Reverb1, {0, 0.9, 0.3, 0.6}, 44100);
    const std::string in = PythonCheckFile("reverb-in"), got = PythonCheckFile("reverb-out");
    WriteRaw(in, x);
    WriteRaw(got, Processed(*reverb, x, 2));
    EXPECT_TRUE(
        PythonCheckPasses("tests/support/effects_model.py", "reverb 44100 0.9 0.3 0.6 " + in + " " + got, 1));
}

// The first frame at which a channel's wet output is not silent.
size_t FirstEcho(const std::vector<float>& out, int32_t channel)
{
    for (size_t f = 0; f < out.size() / 2; ++f)
        if (out[2 * f + channel] != 0.0f) return f;
    // The sample count is twice the frame count, so it cannot be mistaken for a frame: no echo in
    // 4096 frames gives 8192.
    return out.size();
}

TEST(Reverb, FirstEchoesComeAtTheCombLengths)
{
    struct Case {
        int32_t rate;
        size_t even, odd;
        int32_t lastEven, lastOdd;
    };
    // Lengths scale from 44100 Hz to the nearest frame: 1116 x 48000 / 44100 = 1214.7 gives 1215,
    // and 1640 gives 1785.03, so 1785. Odd channels are 23 frames longer at 44100 Hz.
    for (const Case& c : {Case{44100, 1116, 1139, 1617, 1640}, Case{48000, 1215, 1240, 1760, 1785}}) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(Reverb1Effect::CombLength(0, 7, c.rate), c.lastEven);
        EXPECT_EQ(Reverb1Effect::CombLength(1, 7, c.rate), c.lastOdd);
        // Mix 1 removes the dry impulse, which would otherwise count as an echo at frame 0.
        auto reverb = Make<Reverb1Effect>(AudioEffect_Reverb1, {0, 0.5, 0.2, 1}, c.rate);
        std::vector<float> x(2 * 4096, 0.0f);
        x[0] = x[1] = 1.0f;
        const std::vector<float> out = Processed(*reverb, x, 2);
        EXPECT_EQ(FirstEcho(out, 0), c.even);
        EXPECT_EQ(FirstEcho(out, 1), c.odd);
    }
}

TEST(Reverb, ARateChangeClearsTheTailAndAChannelChangeKeepsIt)
{
    std::vector<float> impulse(2 * 2048, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    const std::vector<float> silence(2 * 2048, 0.0f);
    auto reverb = Make<Reverb1Effect>(AudioEffect_Reverb1, {0, 0.8, 0.1, 1}, 44100);
    Processed(*reverb, impulse, 2);
    // Comb lengths depend on the rate, not on the channel count, so the lines stay valid here.
    reverb->SetDeviceParameters({44100, 4});
    EXPECT_NE(Processed(*reverb, silence, 2), silence);
    reverb->SetDeviceParameters({48000, 2});
    // At the new rate the lengths differ, and the old tail must be gone to the last sample.
    EXPECT_EQ(Processed(*reverb, silence, 2), silence);
}

TEST(Reverb, StridesABlockByItsOwnChannelCount)
{
    // Lines for stereo; a four-channel block keeps channels 2 and 3.
    auto stereo = Make<Reverb1Effect>(AudioEffect_Reverb1, {0, 0.5, 0.5, 0.5}, 48000, 2);
    auto wide = Make<Reverb1Effect>(AudioEffect_Reverb1, {0, 0.5, 0.5, 0.5}, 48000, 2);
    const std::vector<float> x = Noise(4 * 2048, 0.5f);
    std::vector<float> pair(2 * 2048);
    // The stereo input is channels 0 and 1 of the wide one. Striding by the 2 channels of the
    // device would take channels 2 and 3 for the next frame.
    for (size_t f = 0; f < 2048; ++f) pair[2 * f] = x[4 * f], pair[2 * f + 1] = x[4 * f + 1];
    const std::vector<float> a = Processed(*stereo, pair, 2), b = Processed(*wide, x, 4);
    for (size_t f = 0; f < 2048; ++f) {
        ASSERT_EQ(b[4 * f], a[2 * f]) << f;
        ASSERT_EQ(b[4 * f + 1], a[2 * f + 1]) << f;
        ASSERT_EQ(b[4 * f + 2], x[4 * f + 2]) << f;
        ASSERT_EQ(b[4 * f + 3], x[4 * f + 3]) << f;
    }
}

TEST(Reverb, BypassPassesTheInputWhileTheTailRunsOn)
{
    std::vector<float> impulse(2 * 1024, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    const std::vector<float> silence(2 * 2048, 0.0f);
    auto running = Make<Reverb1Effect>(AudioEffect_Reverb1, {0, 0.8, 0.1, 1});
    auto bypassed = Make<Reverb1Effect>(AudioEffect_Reverb1, {1, 0.8, 0.1, 1});
    // The 1024 frames end before the shortest comb at 48 kHz, 1215 frames, so every echo falls
    // into the second run.
    Processed(*running, impulse, 2);
    EXPECT_EQ(Processed(*bypassed, impulse, 2), impulse);
    bypassed->SetParameter(0, 0);
    // Equal output means that the bypassed reverb took in the impulse and kept its lines moving.
    EXPECT_EQ(Processed(*bypassed, silence, 2), Processed(*running, silence, 2));
}

}  // namespace

}  // namespace effects_test
