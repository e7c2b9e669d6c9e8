// Bus effects on 1024-frame 48 kHz stereo blocks: each type, an EQ with all
// eight bands and a full bus (eight slots and the gain stage), beside plain
// loops of the same arithmetic on raw arrays (the floor). Prints ns per
// frame-channel, times realtime, the ratio to the floor and the library's
// allocations per block; then sox's biquad and reverb over 60 s of noise as
// peers (when sox is installed).
#include "audio/lib/AudioEffect.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/FilterEffects.h"
#include "audio/lib/QZAL.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kChannels = 2;
// The floors read the channel count at run time, as the effects must.
volatile int32_t g_channelCount = kChannels;
constexpr int32_t kRate = 48000;
// 300 blocks of 1024 frames are 307,200 frames, or 6.4 s of audio in a run.
constexpr int kBlocks = 300;
constexpr int kRuns = 9;
constexpr size_t kSamples = static_cast<size_t>(kFrames) * kChannels;

// Never reset; Report takes the difference around each library run.
std::atomic<int64_t> g_allocations{0};

// Both allocation hooks hand out calloc memory, so the plain free that main registers with them
// can release either kind.
void* CountedAlloc(uint64_t n)
{
    ++g_allocations;
    return calloc(1, n);
}
void* CountedAllocAligned(int32_t, uint64_t n) { return CountedAlloc(n); }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The fixed seed gives the same samples in every run of the program.
std::vector<float> Noise()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> out(kSamples);
    for (float& v : out) v = uniform(random);
    return out;
}

// One run of kBlocks blocks, each refilled from the noise.
double Time(const std::function<void(float*)>& process)
{
    // Made once, on the first call and before the clock starts, then shared by all later calls.
    static const std::vector<float> noise = Noise();
    std::vector<float> block(kSamples);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) {
        // The effects work in place, so without the refill each block would be the previous output
        // processed again. The copy is timed, but for library and floor alike.
        memcpy(block.data(), noise.data(), kSamples * sizeof(float));
        process(block.data());
    }
    return Seconds(std::chrono::steady_clock::now() - start);
}

// --- The floors: each effect's arithmetic as plain loops -----------------------------------------

struct BiquadFloor {
    BiquadCoefficients k;
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        for (int32_t f = 0; f < kFrames; ++f)
            for (int32_t c = 0; c < n; ++c) {
                const float x = s[f * n + c];
                const double y = k.b0 * x + k.b1 * x1[c] + k.b2 * x2[c] - k.a1 * y1[c] - k.a2 * y2[c];
                // The order matters: the older value of each pair must take over the newer one
                // before that is overwritten.
                x2[c] = x1[c], x1[c] = x, y2[c] = y1[c], y1[c] = static_cast<float>(y);
                s[f * n + c] = y1[c];
            }
    }
};

// Weights of a one-pole smoother used by several floors: each frame keeps kA of the old value and
// takes kB of the target. They add up to 1, so a value that has reached its target stays there.
constexpr double kA = 0.97416;
constexpr double kB = 1 - kA;

struct GainFloor {
    double current = 1, target = 0.5;
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        for (int32_t f = 0; f < kFrames; ++f) {
            // Moves once per frame, so both channels get the same gain. The first step from 1
            // towards 0.5 gives 0.02584 * 0.5 + 0.97416 * 1 = 0.98708.
            current = kB * target + kA * current;
            for (int32_t c = 0; c < n; ++c) s[f * n + c] = static_cast<float>(s[f * n + c] * current);
        }
    }
};

struct CrusherFloor {
    double gain = 1, held[2] = {};
    int32_t counter = 0;
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        const double levels = 128;
        for (int32_t f = 0; f < kFrames; ++f) {
            gain = kB * 1.0 + kA * gain;
            for (int32_t c = 0; c < n; ++c) {
                const float x = s[f * n + c];
                // A new sample is taken only when the counter is 0; the 19 frames after it repeat
                // the held one.
                if (counter == 0) held[c] = std::clamp(x * gain, -1.0, 1.0);
                // Positive values have 127 steps and negative ones 128, as in signed 8-bit
                // samples. 0.5 becomes round(63.5) / 127 = 64 / 127, about 0.504, while -0.5 stays
                // exactly -64 / 128. Quantising the stored result again in the following frames
                // leaves it as it is.
                const double q = held[c] > 0 ? levels - 1 : levels;
                held[c] = std::round(held[c] * q) / q;
                s[f * n + c] = static_cast<float>(0.2 * x) + static_cast<float>(0.8 * held[c]);
            }
            // Advanced after both channels, so they sample on the same frames.
            counter = (counter + 1) % 20;
        }
    }
};

struct CompressorFloor {
    double envelope = 0, in = 1, out = 1;
    // Smoothing factors with time constants of 2,400 frames (0.05 s) for the attack and 12,000
    // frames (0.25 s) for the release.
    const double attack = std::exp(-1 / (kRate * 0.05)), release = std::exp(-1 / (kRate * 0.25));
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        for (int32_t f = 0; f < kFrames; ++f) {
            in = kB * 1.0 + kA * in;
            double v[2], peak = 0;
            // Fills v while finding the peak. The louder channel sets the level for both, so the
            // reduction does not shift the stereo image.
            for (int32_t c = 0; c < n; ++c) peak = std::max(peak, std::fabs(v[c] = s[f * n + c] * in));
            // Decibels above the threshold of 0.125. A peak of 0.5 is about 12.04 dB over it. For
            // silence the logarithm is minus infinity, which the next line turns into 0.
            double over = 20 * std::log10(peak) - 20 * std::log10(0.125);
            over = over > 0 ? over : 0;
            envelope = over + (envelope - over) * (over > envelope ? attack : release);
            // A ratio of 4 keeps a quarter of the excess: 12.04 dB over becomes 3.01, a change of
            // -9.03 dB or a factor of about 0.354. This is the value reached once the envelope has
            // settled.
            const double reduction = std::pow(10.0, (envelope / 4 - envelope) / 20);
            out = kB * 1.0 + kA * out;
            for (int32_t c = 0; c < n; ++c) s[f * n + c] = static_cast<float>(v[c] * reduction * out);
        }
    }
};

struct DelayFloor {
    // Interleaved samples for five seconds and one frame, 240,001 frames in all, so the longest
    // delay still leaves a slot for interpolation.
    std::vector<float> line = std::vector<float>(static_cast<size_t>(kRate * 5 + 1) * kChannels);
    int32_t w[2] = {};
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        const int32_t length = kRate * 5 + 1;
        for (int32_t f = 0; f < kFrames; ++f) {
            const double d = kRate * 0.2f;
            const int32_t whole = static_cast<int32_t>(d);
            const double frac = d - whole;
            for (int32_t c = 0; c < n; ++c) {
                // w[c] is the slot written last, and the read comes before it moves on. With w[c]
                // = 0 and a delay of 9,600 frames, r is -9,600 and wraps to 230,401.
                int32_t r = w[c] - whole;
                if (r < 0) r += length;
                // The next older sample, for the fractional part of the delay; slot 0 is preceded
                // by the last slot.
                const int32_t r1 = r > 0 ? r - 1 : length - 1;
                const float a = line[c + r * n], b = line[c + r1 * n];
                const float delayed = static_cast<float>((b - a) * frac + a);
                const float x = s[f * n + c];
                w[c] = w[c] + 1 == length ? 0 : w[c] + 1;
                // Half of the delayed signal goes back into the line with the input, so the echoes
                // repeat and fade.
                line[c + w[c] * n] = static_cast<float>(delayed * 0.5f + x);
                s[f * n + c] = static_cast<float>(x * 0.65f) + delayed * 0.35f;
            }
        }
    }
};

struct TremoloFloor {
    double table[512];
    // The second channel starts half a cycle ahead, so the two are modulated in opposition.
    double phase[2] = {0, 0.5}, intensity = 1;
    TremoloFloor()
    {
        // One cycle of a falling ramp, from 1 down to 1/512.
        for (int i = 0; i < 512; ++i) table[i] = 1 - i / 512.0;
    }
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        for (int32_t f = 0; f < kFrames; ++f) {
            intensity = kB * 1.0 + kA * intensity;
            for (int32_t c = 0; c < n; ++c) {
                const double p = phase[c] * 512;
                const int32_t i = static_cast<int32_t>(p);
                // Interpolates between neighbouring entries; the modulo joins the last entry to
                // the first. Phase 0.5 gives p = 256 and the value 0.5. Phase stays below 1, so i
                // is at most 511.
                const double v = table[i % 512] + (table[(i + 1) % 512] - table[i % 512]) * (p - i);
                // Five cycles a second, so one takes 9,600 frames.
                phase[c] += 5.0 / kRate;
                if (phase[c] >= 1) phase[c] -= 1;
                const float x = s[f * n + c];
                s[f * n + c] = static_cast<float>(static_cast<float>((1 - intensity) * x) + x * v * intensity);
            }
        }
    }
};

// Eight combs in parallel followed by four all-pass filters in series, separately for each
// channel. The state member of Line is used by the combs alone.
struct ReverbFloor {
    struct Line {
        std::vector<float> data;
        int32_t index = 0;
        float state = 0;
    };
    Line combs[2][8], passes[2][4];
    ReverbFloor()
    {
        // Delay lengths in samples. Each line of the second channel is 25 longer than its partner
        // in the first, here and in the all-passes, so the two tails differ.
        const int32_t c[2][8] = {{1215, 1293, 1390, 1476, 1548, 1623, 1695, 1760},
                                 {1240, 1318, 1415, 1501, 1573, 1648, 1720, 1785}};
        const int32_t a[2][4] = {{605, 480, 371, 245}, {630, 505, 396, 270}};
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < 8; ++i) combs[ch][i].data.assign(c[ch][i], 0.0f);
            for (int i = 0; i < 4; ++i) passes[ch][i].data.assign(a[ch][i], 0.0f);
        }
    }
    // Replaces values below the smallest normal float with zero. A decaying tail would otherwise
    // linger in denormal numbers, which many processors handle far more slowly.
    static float Flushed(float v) { return std::fabs(v) < 1.17549435e-38f ? 0.0f : v; }
    void operator()(float* s)
    {
        const int32_t n = g_channelCount;
        for (int32_t f = 0; f < kFrames; ++f)
            for (int32_t ch = 0; ch < n; ++ch) {
                const float x = s[f * n + ch], in = x * 0.015f;
                float sum = 0;
                for (Line& comb : combs[ch]) {
                    const float o = Flushed(comb.data[comb.index]);
                    // A low-pass inside the feedback loop, so high frequencies die away faster.
                    // Its weights add up to 1, and the 0.896 below alone sets the loop gain at low
                    // frequencies.
                    comb.state = Flushed(o * 0.96f + comb.state * 0.04f);
                    comb.data[comb.index] = comb.state * 0.896f + in;
                    if (++comb.index == static_cast<int32_t>(comb.data.size())) comb.index = 0;
                    sum += o;
                }
                float a = sum;
                for (Line& p : passes[ch]) {
                    const float b = Flushed(p.data[p.index]);
                    // The line must take the incoming a before the next statement replaces it.
                    // With an empty line, an input of 1 stores 1 and outputs -1; when that slot
                    // comes round again with no input, it outputs 1 and stores 0.5.
                    p.data[p.index] = b * 0.5f + a;
                    a = b - a;
                    if (++p.index == static_cast<int32_t>(p.data.size())) p.index = 0;
                }
                s[f * n + ch] = 0.65f * x + 0.35f * a;
            }
    }
};

// --- The library's effects --------------------------------------------------------------------

std::shared_ptr<AudioEffect> Make(int32_t type, std::vector<double> values)
{
    return AudioEffect_Create(type, values.data(), static_cast<int32_t>(values.size()), {kRate, kChannels});
}

// Both functions process one interleaved block in place. Filter state lives in the stored
// callable, or in what it refers to, and carries over from block to block and run to run.
struct Row {
    const char* name;
    std::function<void(float*)> library;
    std::function<void(float*)> floor;
};

BiquadCoefficients Coefficients(BiquadShape shape, double f, double q, double gain)
{
    return Biquad_Design(shape, kRate, f, q, gain);
}

void Report(const Row& row)
{
    // The best of alternating runs: a busy machine slows both alike.
    double library = 1e9, floor = 1e9;
    int64_t allocations = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int64_t before = g_allocations.load();
        library = std::min(library, Time(row.library));
        // Summed over all runs, unlike the times, so the average printed below divides by kRuns *
        // kBlocks = 2,700 blocks.
        allocations += g_allocations.load() - before;
        floor = std::min(floor, Time(row.floor));
    }
    // 614,400 frame-channels for 6.4 s of audio: a run of 6.4 ms prints as 10.42 ns per
    // frame-channel and 1000x realtime.
    const double frameChannels = static_cast<double>(kBlocks) * kFrames * kChannels;
    const double audioSeconds = static_cast<double>(kBlocks) * kFrames / kRate;
    printf("%-12s %7.2f ns/frame-channel %8.0fx realtime | floor %7.2f ns %8.0fx | ratio %.2f | allocations/block %.2f\n",
           row.name, library / frameChannels * 1e9, audioSeconds / library, floor / frameChannels * 1e9,
           audioSeconds / floor, library / floor, static_cast<double>(allocations) / (kRuns * kBlocks));
}

// sox over 60 s of stereo noise at 48 kHz; prints times realtime.
void SoxPeer(const char* name, const std::string& effect)
{
    const std::string folder = "/tmp/ravlin-bench-effects";
    const std::string make = "mkdir -p " + folder + " && sox -n -r 48000 -c 2 -b 32 -e float " + folder +
                             "/noise.wav synth 60 whitenoise vol 0.5 2>/dev/null";
    // When sox is missing or fails, the peer is left out without a message.
    if (system(make.c_str()) != 0) return;
    const std::string run = "sox " + folder + "/noise.wav " + folder + "/out.wav " + effect + " 2>/dev/null";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (system(run.c_str()) != 0) return;
        // The best of three, with the shell, process start and file reading and writing included.
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - start));
    }
    printf("%-12s %7.2f ns/frame-channel %8.0fx realtime (60 s, whole process)\n", name,
           best / (60.0 * kRate * kChannels) * 1e9, 60.0 / best);
}

}  // namespace

int main()
{
    const QZAL_AllocatorFunctions counted = {CountedAlloc, CountedAllocAligned, free};
    // Set before the first effect is made, so that memory released through the hook also came from
    // it.
    QZAL_SetAllocatorFunctions(&counted);
    // The lambda holds its own shared pointer, which keeps the effect alive as long as the row.
    auto run = [](std::shared_ptr<AudioEffect> e) { return [e](float* s) { e->Process(s, kChannels, kFrames); }; };
    const BiquadCoefficients lpf = Coefficients(BiquadShape::LowPass, 500, 1.5, 1);
    // The parameters repeat the constants written into the floors, such as 0.2, 0.5 and 0.35 in
    // DelayFloor. Change both together, or the ratio compares different work.
    std::vector<Row> rows = {
        {"Bitcrusher", run(Make(AudioEffect_Bitcrusher, {0, 1, 20, 8, 0.8})), CrusherFloor()},
        {"Delay", run(Make(AudioEffect_Delay, {0, 0.2, 0.5, 0.35})), DelayFloor()},
        {"Gain", run(Make(AudioEffect_Gain, {0, 0.5})), GainFloor()},
        {"HPF2", run(Make(AudioEffect_HPF2, {0, 1500, 1.5})), BiquadFloor{Coefficients(BiquadShape::HighPass, 1500, 1.5, 1)}},
        {"LPF2", run(Make(AudioEffect_LPF2, {0, 500, 1.5})), BiquadFloor{lpf}},
        {"Reverb1", run(Make(AudioEffect_Reverb1, {0, 0.7, 0.1, 0.35})), ReverbFloor()},
        {"Tremolo", run(Make(AudioEffect_Tremolo, {0, 5, 1, 0.5, 0})), TremoloFloor()},
        {"PeakEQ", run(Make(AudioEffect_PeakEQ, {0, 1500, 1, 2})), BiquadFloor{Coefficients(BiquadShape::Peak, 1500, 1, 2)}},
        {"HiShelf", run(Make(AudioEffect_HiShelf, {0, 5000, 1, 2})), BiquadFloor{Coefficients(BiquadShape::HighShelf, 5000, 1, 2)}},
        {"LoShelf", run(Make(AudioEffect_LoShelf, {0, 500, 1, 2})), BiquadFloor{Coefficients(BiquadShape::LowShelf, 500, 1, 2)}},
        {"Compressor", run(Make(AudioEffect_Compressor, {0, 1, 0.125, 4, 0.05, 0.25, 1})), CompressorFloor()},
    };
    // The EQ with its eight bands, and eight plain biquads.
    auto eq = std::static_pointer_cast<EQEffect>(Make(AudioEffect_EQ, {0}));
    std::vector<std::shared_ptr<AudioEffect>> bands;
    for (int i = 0; i < 8; ++i) {
        // Peaks at 250, 500 and so on up to 2,000 Hz; the floors below use the same designs.
        bands.push_back(Make(AudioEffect_PeakEQ, {0, 250.0 * (i + 1), 1, 1.5}));
        eq->SetSubEffect(i, bands.back());
    }
    std::vector<BiquadFloor> bandFloors;
    for (int i = 0; i < 8; ++i) bandFloors.push_back({Coefficients(BiquadShape::Peak, 250.0 * (i + 1), 1, 1.5)});
    // The floor refers to bandFloors and the bus row to the locals after it, so these must outlive
    // the reporting loop.
    rows.push_back({"EQ (8 bands)", run(eq), [&](float* s) {
                        for (BiquadFloor& f : bandFloors) f(s);
                    }});
    // A full bus: eight slots and its gain stage, against the floors in a row.
    AudioMixerBus bus(1);
    const int32_t slotTypes[8] = {AudioEffect_HPF2, AudioEffect_LPF2, AudioEffect_PeakEQ, AudioEffect_Compressor,
                                  AudioEffect_Delay, AudioEffect_Tremolo, AudioEffect_Reverb1, AudioEffect_Bitcrusher};
    for (int i = 0; i < 8; ++i) {
        std::vector<double> values(8, 0.0);
        values.resize(AudioEffect_ParameterCount(slotTypes[i]));
        bus.slots[i] = Make(slotTypes[i], {0, 1000, 1.5, 1});
    }
    bus.buffer.Resize(kChannels, kFrames);
    BiquadFloor hpf{Coefficients(BiquadShape::HighPass, 1000, 1.5, 1)}, low{Coefficients(BiquadShape::LowPass, 1000, 1.5, 1)},
        peak{Coefficients(BiquadShape::Peak, 1000, 1.5, 1)};
    CompressorFloor compressor;
    DelayFloor delay;
    TremoloFloor tremolo;
    ReverbFloor reverb;
    CrusherFloor crusher;
    GainFloor gain;
    rows.push_back({"Bus (8 + gain)",
                    [&](float* s) {
                        // RunEffects works on the bus's own buffer, sized above to hold the block.
                        // This extra copy counts towards the library's time.
                        memcpy(bus.buffer.Data(), s, kSamples * sizeof(float));
                        bus.RunEffects();
                    },
                    [&](float* s) {
                        // Runs left to right in the order of slotTypes, with the gain stage last.
                        hpf(s), low(s), peak(s), compressor(s), delay(s), tremolo(s), reverb(s), crusher(s), gain(s);
                    }});
    for (const Row& row : rows) Report(row);
    SoxPeer("sox biquad", "biquad 0.0010 0.0020 0.0010 1 -1.9075 0.9115");
    SoxPeer("sox reverb", "reverb");
    return 0;
}
