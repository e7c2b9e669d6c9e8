// The second-order filters and the EQ on fixed blocks, against the numpy
// model, scipy and sox (tests/support/effects_model.py).
#include "audio/lib/FilterEffects.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace filter_effects_test {

namespace {

// Pairs an effect type with the name that the Python model knows it by.
struct FilterKind {
    AudioEffectKind type;
    const char* model;
};

constexpr FilterKind kFilters[] = {{AudioEffect_LPF2, "lpf"},
                                   {AudioEffect_HPF2, "hpf"},
                                   {AudioEffect_PeakEQ, "peak"},
                                   {AudioEffect_LoShelf, "loshelf"},
                                   {AudioEffect_HiShelf, "hishelf"}};

// The values go in parameter order: bypass, frequency, q, gain. The cast is unchecked, so the type
// must be one that AudioEffect_Create builds as a BiquadEffect.
std::shared_ptr<BiquadEffect> MakeFilter(AudioEffectKind type, int32_t rate, double freq, double q, double gain = 1)
{
    const double values[] = {0, freq, q, gain};
    return std::static_pointer_cast<BiquadEffect>(AudioEffect_Create(type, values, 4, {rate, 2}));
}

// The default seed is fixed, so calls with the same length and amplitude return the same samples.
std::vector<float> WhiteNoise(size_t n, float amplitude, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> out(n);
    for (float& v : out) v = uniform(random);
    return out;
}

// Channels are interleaved and carry the same value. The integer division i / channels gives the
// frame: with two channels, samples 4 and 5 both belong to frame 2.
std::vector<float> Sine(size_t n, double hz, int32_t rate, int32_t channels = 1)
{
    std::vector<float> out(n * channels);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i / channels) / rate));
    return out;
}

// Processes a mono signal in blocks of 512 frames.
std::vector<float> Filtered(AudioEffect& effect, std::vector<float> x)
{
    // The filter's history carries over from block to block, and the last block may be short:
    // 48000 samples make 93 full blocks and one of 384. The signal is taken by value, so the
    // caller's copy stays unfiltered for comparison.
    for (size_t at = 0; at < x.size(); at += 512)
        effect.Process(x.data() + at, 1, static_cast<int32_t>(std::min<size_t>(512, x.size() - at)));
    return x;
}

void WriteRaw(const std::string& path, const std::vector<float>& x)
{
    // Writes headerless native floats. The temporary stream closes at the end of the statement, so
    // the file is complete before Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(float));
}

TEST(FilterEffects, MatchTheModelScipyAndSox)
{
    struct Setting {
        double freq, q, gain;
    };
    const Setting settings[] = {{10, 1, 4}, {440, 100, 0.25}, {1000, 1, 8}, {2500, 30, 0.1}, {5000, 7, 2}, {30000, 1.5, 0.5}};
    const std::string records = PythonCheckFile("biquads.txt");
    FILE* out = fopen(records.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Names the output files and ends as the number of records the script must confirm: 2 rates, 5
    // kinds and 6 settings make 60.
    int count = 0;
    for (const int32_t rate : {44100, 48000}) {
        const std::vector<float> noise = WhiteNoise(rate, 0.1f);
        const std::string noisePath = PythonCheckFile("noise.f32-" + std::to_string(rate));
        WriteRaw(noisePath, noise);
        for (const FilterKind& kind : kFilters)
            for (const Setting& s : settings) {
                const std::string name = std::to_string(count++);
                const std::string ofNoise = PythonCheckFile(name + "n"), ofSine = PythonCheckFile(name + "s");
                auto filter = MakeFilter(kind.type, rate, s.freq, s.q, s.gain);
                const BiquadCoefficients k = filter->GetCoefficients();
                WriteRaw(ofNoise, Filtered(*filter, noise));
                // A new filter, because the old one still holds the history of the noise.
                filter = MakeFilter(kind.type, rate, s.freq, s.q, s.gain);
                WriteRaw(ofSine, Filtered(*filter, Sine(2 * rate, 1000, rate)));
                // The frequency is read back from the filter, since 30000 is stored as 19845 at a
                // rate of 44100. Seventeen significant digits let the script recover each double
                // exactly.
                fprintf(out, "%s %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %s %s %s\n", kind.model, rate,
                        filter->GetFrequency(), s.q, s.gain, k.b0, k.b1, k.b2, k.a1, k.a2, noisePath.c_str(),
                        ofNoise.c_str(), ofSine.c_str());
            }
    }
    // Closing flushes the records, so it has to happen before the script reads them.
    fclose(out);
    EXPECT_TRUE(PythonCheckPasses("tests/support/effects_model.py", "biquad " + records, count));
}

TEST(FilterEffects, CutoffIsClampedToTheDeviceRate)
{
    struct Case {
        int32_t rate;
        double set, stored;
    };
    // The ceiling is 0.45 of the rate, so 48000 gives 21600 and 8000 gives 3600. The floor is 10,
    // which NaN also ends at. A rate of 0 gets the same ceiling as 48000.
    const Case cases[] = {{44100, 30000, 19845}, {48000, 30000, 21600}, {48000, 5, 10}, {48000, NAN, 10},
                          {0, 30000, 21600}, {8000, 5000, 3600}};
    for (const Case& c : cases)
        for (const FilterKind& kind : kFilters) {
            SCOPED_TRACE(testing::Message() << kind.model << " " << c.rate << " " << c.set);
            auto filter = MakeFilter(kind.type, c.rate, 1000, 1);
            // The filter starts at a valid 1000, so the stored value has to come from this call.
            filter->SetParameter(1, c.set);
            EXPECT_EQ(filter->GetFrequency(), c.stored);
        }
}

TEST(FilterEffects, UnityGainBandsPassTheSignal)
{
    const std::vector<float> noise = WhiteNoise(4800, 0.5f);
    for (const AudioEffectKind type : {AudioEffect_PeakEQ, AudioEffect_LoShelf, AudioEffect_HiShelf}) {
        auto filter = MakeFilter(type, 48000, 1000, 3, 1);
        const std::vector<float> out = Filtered(*filter, noise);
        // A peak or shelf with gain 1 has a flat response, so only rounding may separate output
        // from input.
        for (size_t i = 0; i < noise.size(); ++i) ASSERT_NEAR(out[i], noise[i], 1e-6f) << type << " " << i;
    }
}

TEST(FilterEffects, BypassKeepsTheHistoryFollowingTheInput)
{
    // Stereo: both channels' history must follow.
    const std::vector<float> x = Sine(4096, 300, 48000, 2);
    auto running = MakeFilter(AudioEffect_LPF2, 48000, 800, 2);
    auto toggled = MakeFilter(AudioEffect_LPF2, 48000, 800, 2);
    std::vector<float> a = x, b = x;
    // Runs over all 4096 frames without a bypass and serves as the reference for the toggled
    // filter.
    running->Process(a.data(), 2, 4096);
    toggled->SetParameter(0, 1);
    toggled->Process(b.data(), 2, 2048);
    toggled->SetParameter(0, 0);
    // The offset counts samples, not frames: 2048 stereo frames were bypassed, so the filtered
    // half starts at sample 4096.
    toggled->Process(b.data() + 4096, 2, 2048);
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(b[i], x[i]) << i;
    // The match is exact, so the filter must have kept computing while bypassed; a history that
    // was frozen or cleared would show from the first samples on.
    for (size_t i = 4096; i < x.size(); ++i) ASSERT_EQ(b[i], a[i]) << i;
}

TEST(FilterEffects, WithoutADeviceRateTheSignalPassesAndTheFilterRecovers)
{
    auto filter = MakeFilter(AudioEffect_LPF2, 0, 500, 1.5);
    const std::vector<float> noise = WhiteNoise(1024, 0.5f);
    EXPECT_EQ(Filtered(*filter, noise), noise);
    filter->SetDeviceParameters({48000, 2});
    // The cutoff set without a rate was kept, and the history is finite.
    EXPECT_EQ(filter->GetFrequency(), 500);
    const std::vector<float> out = Filtered(*filter, Sine(48000, 5000, 48000));
    for (const float v : out) ASSERT_TRUE(std::isfinite(v));
    // 5000 Hz lies a decade above the cutoff, where a second-order low-pass leaves about a
    // hundredth. Unfiltered, the last sample would be about -0.61, so the limit also shows that
    // filtering resumed.
    EXPECT_LT(std::fabs(out.back()), 0.05f);
}

TEST(FilterEffects, AFrequencyAboveALowerDeviceRatesCeilingStaysStable)
{
    for (const FilterKind& kind : kFilters) {
        // At 192000 the ceiling is 86400, so 80000 is stored as given.
        auto filter = MakeFilter(kind.type, 192000, 80000, 1, 2);
        filter->SetDeviceParameters({36000, 2});
        EXPECT_EQ(filter->GetFrequency(), 80000) << "kept for a return to the higher rate";
        // 16200 is 0.45 of 36000. Equal coefficients show that the limit applies when they are
        // computed, while the stored frequency stays at 80000.
        auto reference = MakeFilter(kind.type, 36000, 16200, 1, 2);
        EXPECT_EQ(filter->GetCoefficients().b0, reference->GetCoefficients().b0) << kind.model;
        for (const float v : Filtered(*filter, WhiteNoise(36000, 0.5f))) ASSERT_TRUE(std::isfinite(v)) << kind.model;
    }
}

TEST(FilterEffects, MoreThanEightChannelsLeaveTheRestAlone)
{
    std::vector<float> block = WhiteNoise(10 * 256, 0.5f);
    const std::vector<float> in = block;
    MakeFilter(AudioEffect_LPF2, 48000, 100, 1)->Process(block.data(), 10, 256);
    for (size_t f = 0; f < 256; ++f) {
        // Channel 0 stands for the filtered ones; channels 8 and 9, the ninth and tenth, must come
        // through bit for bit.
        EXPECT_NE(block[f * 10], in[f * 10]);
        ASSERT_EQ(block[f * 10 + 8], in[f * 10 + 8]);
        ASSERT_EQ(block[f * 10 + 9], in[f * 10 + 9]);
    }
}

// Each test gets its own fixture object, so bands released or run in one test do not affect
// another.
class EQ : public testing::Test {
protected:
    std::shared_ptr<EQEffect> eq =
        std::static_pointer_cast<EQEffect>(AudioEffect_Create(AudioEffect_EQ, nullptr, 0, {48000, 2}));
    std::shared_ptr<BiquadEffect> low = MakeFilter(AudioEffect_LoShelf, 48000, 200, 1, 4);
    std::shared_ptr<BiquadEffect> cut = MakeFilter(AudioEffect_LPF2, 48000, 2000, 1);
    std::vector<float> noise = WhiteNoise(2 * 1024, 0.25f);
};

TEST_F(EQ, RunsItsBandsInOrderAndDropsAReleasedOne)
{
    EXPECT_TRUE(eq->SetSubEffect(0, low));
    // Slots 0 to 7 are valid. Using the last one leaves 1 to 6 empty, and processing has to skip
    // those.
    EXPECT_TRUE(eq->SetSubEffect(7, cut));
    EXPECT_FALSE(eq->SetSubEffect(8, cut));
    EXPECT_FALSE(eq->SetSubEffect(-1, cut));
    // The reference bands are separate filters with equal settings, since running low and cut
    // directly would advance the history that the EQ uses.
    auto low2 = MakeFilter(AudioEffect_LoShelf, 48000, 200, 1, 4);
    auto cut2 = MakeFilter(AudioEffect_LPF2, 48000, 2000, 1);
    std::vector<float> a = noise, b = noise;
    eq->Process(a.data(), 2, 1024);
    low2->Process(b.data(), 2, 1024);
    cut2->Process(b.data(), 2, 1024);
    EXPECT_EQ(a, b);
    // This drops the last reference outside the EQ. The EQ must not keep the band alive, so the
    // next block passes through the cut alone, whose history still matches cut2.
    low.reset();
    a = b = noise;
    eq->Process(a.data(), 2, 1024);
    cut2->Process(b.data(), 2, 1024);
    EXPECT_EQ(a, b);
}

TEST_F(EQ, BypassedOutputsItsInputExactlyWhileTheBandsRun)
{
    eq->SetSubEffect(0, low);
    eq->SetSubEffect(1, cut);
    eq->SetParameter(0, 1);
    std::vector<float> a = noise;
    eq->Process(a.data(), 2, 1024);
    EXPECT_EQ(a, noise);
    // The bands kept their history: they continue as if never bypassed.
    auto low2 = MakeFilter(AudioEffect_LoShelf, 48000, 200, 1, 4);
    auto cut2 = MakeFilter(AudioEffect_LPF2, 48000, 2000, 1);
    std::vector<float> b = noise;
    // Feeds the references the block that the EQ received while bypassed, so both sides enter the
    // next one with equal history.
    low2->Process(b.data(), 2, 1024);
    cut2->Process(b.data(), 2, 1024);
    eq->SetParameter(0, 0);
    // Resets the sample buffers only; the history inside the filters stays.
    a = b = noise;
    eq->Process(a.data(), 2, 1024);
    low2->Process(b.data(), 2, 1024);
    cut2->Process(b.data(), 2, 1024);
    EXPECT_EQ(a, b);
}

}  // namespace

}  // namespace filter_effects_test
