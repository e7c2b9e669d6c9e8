/*
 * Processes interleaved float frames in place with two effects: one holds samples for several
 * frames and rounds them to coarse steps, the other lowers the gain while a frame's peak lies
 * above a threshold. Both clamp incoming parameters in Apply, and Process picks the targets and
 * settings up at the start of a block and advances the gains frame by frame. The held samples, the
 * counter and the envelope carry over between calls, so blocks have to arrive in playing order.
 */
#include "audio/lib/DynamicsEffects.h"

#include <cmath>

namespace {

// The level of the largest finite double, in dB.
const double kLargestDb = 20.0 * std::log10(DBL_MAX);

// The one-pole coefficient of a time constant in seconds at a rate.
double FollowerCoefficient(int32_t rate, double seconds) { return std::exp(-1.0 / (rate * seconds)); }

}  // namespace

BitcrusherEffect::BitcrusherEffect(const double* values, int32_t count, const DeviceParameters&)
{
    // Defaults for the case that fewer values are passed; the loop below overwrites those that are
    // given.
    m_gain.Init(1.0);
    m_mix.Init(1.0f);
    for (int32_t i = 0; i < count && i < 5; ++i) Apply(i, values[i], true);
}

void BitcrusherEffect::SetParameter(int32_t index, double value) { Apply(index, value, false); }

void BitcrusherEffect::Apply(int32_t index, double value, bool initial)
{
    switch (index) {
    case 0: return SetBypass(value);
    case 1: return m_gain.Apply(EffectClamp(value, 0.0, DBL_MAX), initial);
    case 2: return m_factor.Set(EffectClampInt(value, 1, 100));
    case 3: return m_resolution.Set(EffectClampInt(value, 2, 16));
    case 4: return m_mix.Apply(static_cast<float>(EffectClamp(value, 0.0, 1.0)), initial);
    default: return;
    }
}

void BitcrusherEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    const bool bypass = GetBypass();
    const double gainTarget = m_gain.Target();
    const int32_t factor = m_factor.Get();
    // Steps on each side of zero: a resolution of 8 gives 128.
    const double levels = std::ldexp(1.0, m_resolution.Get() - 1);
    m_mix.BeginBlock();
    const int32_t n = std::min(channels, kChannels);
    for (int32_t f = 0; f < frames; ++f) {
        const double gain = m_gain.Advance(gainTarget);
        const double mix = m_mix.Advance();
        float* frame = samples + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            const float x = frame[c];
            // A new sample is taken only when the counter is 0, so a factor of 4 holds each one
            // for four frames. The channels share the counter and are sampled in the same frame.
            if (m_counter == 0) {
                const double v = x * gain;
                // std::clamp would let a NaN through, and it would then sit in the held value.
                m_held[c] = std::isnan(v) ? -1.0 : std::clamp(v, -1.0, 1.0);
            }
            if (bypass) continue;
            // One step fewer above zero, so full scale stays in range.
            const double q = m_held[c] > 0 ? levels - 1 : levels;
            // With a resolution of 2, levels is 2: a held 0.6 uses one step and becomes 1.0, while
            // -0.6 uses two and becomes -0.5.
            m_held[c] = std::round(m_held[c] * q) / q;
            frame[c] = static_cast<float>((1.0 - mix) * x) + static_cast<float>(mix * m_held[c]);
        }
        // (counter + 1) mod factor, without a division while counting up.
        m_counter = m_counter + 1 < factor ? m_counter + 1 : (m_counter + 1) % factor;
    }
}

CompressorEffect::CompressorEffect(const double* values, int32_t count, const DeviceParameters& device)
{
    m_follower.sampleRate = device.sampleRate;
    // UpdateFollower recomputes a coefficient only when its time changes, so those for the initial
    // times have to be worked out here, after the sample rate is set.
    m_follower.attack = FollowerCoefficient(device.sampleRate, m_follower.attackTime);
    m_follower.release = FollowerCoefficient(device.sampleRate, m_follower.releaseTime);
    m_inGain.Init(1.0);
    m_outGain.Init(1.0);
    for (int32_t i = 0; i < count && i < 7; ++i) Apply(i, values[i], true);
}

void CompressorEffect::SetParameter(int32_t index, double value) { Apply(index, value, false); }

void CompressorEffect::Apply(int32_t index, double value, bool initial)
{
    switch (index) {
    case 0: return SetBypass(value);
    case 1: return m_inGain.Apply(EffectClamp(value, 0.0, DBL_MAX), initial);
    // The lower bound is -60 dB and keeps the logarithm in Process finite.
    case 2: return m_threshold.Set(EffectClamp(value, 0.001, 1.0));
    // A ratio of at least 1 means the reduction never turns into a boost.
    case 3: return m_ratio.Set(EffectClamp(value, 1.0, DBL_MAX));
    case 4: return m_attack.Set(EffectClamp(value, 0.001, 0.1));
    case 5: return m_release.Set(EffectClamp(value, 0.01, 1.0));
    case 6: return m_outGain.Apply(EffectClamp(value, 0.0, DBL_MAX), initial);
    default: return;
    }
}

void CompressorEffect::UpdateFollower()
{
    const double attack = m_attack.Get(), release = m_release.Get();
    // Compared once per block, which saves the exponential while the setting stands still.
    if (attack != m_follower.attackTime) {
        m_follower.attackTime = attack;
        m_follower.attack = FollowerCoefficient(m_follower.sampleRate, attack);
    }
    if (release != m_follower.releaseTime) {
        m_follower.releaseTime = release;
        m_follower.release = FollowerCoefficient(m_follower.sampleRate, release);
    }
}

// Moves the envelope towards how far the frame's peak lies above the
// threshold (given in dB), in dB.
double CompressorEffect::Reduce(const double* v, int32_t n, double thresholdDb)
{
    double peak = 0.0;
    // std::max keeps its first argument when the second is NaN, so a NaN channel leaves the peak
    // as it was.
    for (int32_t c = 0; c < n; ++c) peak = std::max(peak, std::fabs(v[c]));
    // No level (0 or NaN) is nothing over; an infinite one counts as the
    // largest finite level, so the envelope stays finite and recovers.
    const double over = std::clamp(20.0 * std::log10(peak), thresholdDb, kLargestDb) - thresholdDb;
    const double k = over > m_envelope ? m_follower.attack : m_follower.release;
    // Closes part of the distance each frame, by attack when rising and by release when falling:
    // from 0 towards 12 dB with k at 0.9, the envelope moves to 1.2.
    m_envelope = over + (m_envelope - over) * k;
    return m_envelope;
}

void CompressorEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    UpdateFollower();
    const bool bypass = GetBypass();
    const double inTarget = m_inGain.Target(), outTarget = m_outGain.Target(), ratio = m_ratio.Get();
    const double thresholdDb = 20.0 * std::log10(m_threshold.Get());
    const int32_t n = std::min(channels, kChannels);
    double v[kChannels];
    for (int32_t f = 0; f < frames; ++f) {
        float* frame = samples + static_cast<size_t>(f) * channels;
        const double inGain = m_inGain.Advance(inTarget);
        for (int32_t c = 0; c < n; ++c) v[c] = frame[c] * inGain;
        // Runs under bypass too, so the envelope already fits the signal when bypass is lifted.
        const double envelope = Reduce(v, n, thresholdDb);
        if (bypass) continue;
        // The excess shrinks to its ratio-th part: 12 dB over at a ratio of 4 should leave 3, so
        // the gain is -9 dB, a factor of about 0.355.
        const double reduction = std::pow(10.0, (envelope / ratio - envelope) / 20.0);
        const double outGain = m_outGain.Advance(outTarget);
        for (int32_t c = 0; c < n; ++c) frame[c] = static_cast<float>(v[c] * reduction * outGain);
    }
}
