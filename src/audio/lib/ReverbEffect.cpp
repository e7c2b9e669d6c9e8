/*
 * Adds reverberation to interleaved float samples, in place. Each channel runs through damped comb
 * filters side by side, whose sum then passes through all-pass filters in series, and the result
 * is blended with the dry signal. Parameters set the feedback, damping and mix that Process reads,
 * while the device's rate and channel count decide how long the delay lines are and how many
 * channels have them. The lines are heap blocks owned by their channel, and have to be built
 * before a channel is run.
 */
#include "audio/lib/ReverbEffect.h"

#include "audio/lib/Host.h"

#include <cmath>
#include <cstring>

namespace {

// Delay lengths in frames at 44100 Hz, one row for even and one for odd channels. The second row
// is 23 frames longer throughout, so the two sides of a stereo pair get different tails.
constexpr int32_t kCombTuning[2][Reverb1Effect::kCombs] = {
    {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617},
    {1139, 1211, 1300, 1379, 1445, 1514, 1580, 1640},
};
constexpr int32_t kAllPassTuning[2][Reverb1Effect::kAllPasses] = {{556, 441, 341, 225}, {579, 464, 364, 248}};

int32_t Scaled(int32_t tuning, int32_t rate)
{
    // 1116 frames at 48000 Hz become 1214.69, rounded to 1215. The minimum of 1 keeps a line
    // indexable even at rate 0.
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(tuning * static_cast<double>(rate) / 44100.0)));
}

// Zero and denormal values become 0, so a decaying tail never falls into
// slow arithmetic.
inline float Flushed(float v)
{
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    // The mask picks the exponent bits, which are all clear only for zero and denormals of either
    // sign. Infinity and NaN pass through unchanged.
    return (bits & 0x7f800000u) == 0 ? 0.0f : v;
}

}  // namespace

int32_t Reverb1Effect::CombLength(int32_t channel, int32_t comb, int32_t rate)
{
    return Scaled(kCombTuning[channel % 2][comb], rate);
}

int32_t Reverb1Effect::AllPassLength(int32_t channel, int32_t stage, int32_t rate)
{
    return Scaled(kAllPassTuning[channel % 2][stage], rate);
}

Reverb1Effect::Reverb1Effect(const double* values, int32_t count, const DeviceParameters& device)
{
    m_mix.Init(0.0f);
    for (int32_t i = 0; i < count && i < 4; ++i) Apply(i, values[i], true);
    SetDeviceParameters(device);
}

Reverb1Effect::~Reverb1Effect()
{
    for (int32_t c = 0; c < kChannels; ++c) Free(c);
}

void Reverb1Effect::SetParameter(int32_t index, double value) { Apply(index, value, false); }

void Reverb1Effect::Apply(int32_t index, double value, bool initial)
{
    switch (index) {
    case 0: return SetBypass(value);
    case 1: {
        // Maps 0..1 to a feedback of about 0.70 to 0.98, so 0.5 gives 0.84. Staying below 1 is
        // what makes the tail die away.
        const double room = EffectClamp(value, 0.0, 1.0) * 0.2800000011920929 + 0.699999988079071;
        return m_roomFeedback.Set(static_cast<float>(room));
    }
    case 2: return m_damping.Set(static_cast<float>(EffectClamp(value, 0.0, 1.0) * 0.4000000059604645));
    case 3: return m_mix.Apply(static_cast<float>(EffectClamp(value, 0.0, 1.0)), initial);
    default: return;
    }
}

void Reverb1Effect::Free(int32_t channel)
{
    for (Line& line : m_channels[channel].combs) Host_Free(line.data);
    for (Line& line : m_channels[channel].allPasses) Host_Free(line.data);
    // A fresh channel replaces the old one, so no freed pointer stays behind for a later Free.
    m_channels[channel] = Channel{};
}

void Reverb1Effect::Build(int32_t channel, int32_t rate)
{
    Free(channel);
    auto make = [&](Line& line, int32_t length) {
        line.length = length;
        line.data = static_cast<float*>(Host_Alloc(sizeof(float) * length));
        // The combs read a slot before they first write it, so the lines have to start silent.
        memset(line.data, 0, sizeof(float) * length);
    };
    for (int32_t i = 0; i < kCombs; ++i) make(m_channels[channel].combs[i], CombLength(channel, i, rate));
    for (int32_t i = 0; i < kAllPasses; ++i) make(m_channels[channel].allPasses[i], AllPassLength(channel, i, rate));
}

void Reverb1Effect::SetDeviceParameters(const DeviceParameters& device)
{
    // A new rate rebuilds every line, which clears the tail; a new channel
    // count alone keeps the tail of the channels that stay.
    const int32_t n = std::clamp(device.channels, 0, kChannels);
    const int32_t rate = std::max(device.sampleRate, 0);
    for (int32_t c = 0; c < kChannels; ++c) {
        // Going from two channels to six at the same rate keeps channels 0 and 1 and builds the
        // other four.
        const bool kept = c < m_channelCount && c < n && rate == m_sampleRate;
        if (c >= n) Free(c);
        else if (!kept) Build(c, rate);
    }
    m_sampleRate = rate;
    m_channelCount = n;
}

float Reverb1Effect::Run(Channel& channel, float x, float feedback, float damp1, float damp2)
{
    // The input is scaled down because every comb feeds back on itself and their outputs are added
    // up.
    const float in = x * 0.015f;
    float sum = 0.0f;
    for (Line& comb : channel.combs) {
        // The slot at index holds the oldest sample, written one line length ago. It is read,
        // low-passed into state, and overwritten with the fed-back value plus the new input.
        const float o = Flushed(comb.data[comb.index]);
        comb.state = Flushed(o * damp2 + comb.state * damp1);
        comb.data[comb.index] = comb.state * feedback + in;
        if (++comb.index == comb.length) comb.index = 0;
        sum += o;
    }
    float a = sum;
    for (Line& stage : channel.allPasses) {
        const float b = Flushed(stage.data[stage.index]);
        stage.data[stage.index] = b * 0.5f + a;
        a = b - a;
        if (++stage.index == stage.length) stage.index = 0;
    }
    return a;
}

void Reverb1Effect::Process(float* samples, int32_t channels, int32_t frames)
{
    m_mix.BeginBlock();
    const bool bypass = GetBypass();
    const float feedback = std::clamp(m_roomFeedback.Get(), 0.0f, 1.0f);
    const float damp1 = std::clamp(m_damping.Get(), 0.0f, 1.0f), damp2 = 1.0f - damp1;
    // The channels both the block and the lines have, at the block's stride.
    const int32_t n = std::min(channels, m_channelCount);
    for (int32_t f = 0; f < frames; ++f) {
        // Advances once per frame, even in bypass, so a mix change keeps its timing.
        const float mix = m_mix.Advance();
        const float wet = bypass ? 0.0f : mix;
        float* frame = samples + static_cast<size_t>(f) * channels;
        // Channels of the block beyond n stay dry.
        for (int32_t c = 0; c < n; ++c) {
            const float x = frame[c];
            // Runs in bypass too, so the lines keep following the input and the tail is current
            // when bypass ends.
            const float out = Run(m_channels[c], x, feedback, damp1, damp2);
            frame[c] = (1.0f - wet) * x + wet * out;
        }
    }
}
