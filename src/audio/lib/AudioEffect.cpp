/*
 * Keeps the bypass switch and id of an effect, applies a gain to blocks, and builds an effect from
 * a kind number and an array of values. A new gain crosses to the mix thread in two steps: the
 * value is stored, then a request count is raised. Process compares that count with the last one
 * it saw before it touches any sample.
 */
#include "audio/lib/AudioEffect.h"
#include "audio/lib/Finite.h"

#include "audio/lib/DelayEffect.h"
#include "audio/lib/DynamicsEffects.h"
#include "audio/lib/EffectParams.h"
#include "audio/lib/FilterEffects.h"
#include "audio/lib/ReverbEffect.h"
#include "audio/lib/TremoloEffect.h"

#include <iterator>

namespace {

std::atomic<int32_t> g_nextEffectId{0};

double ClampGain(double v) { return EffectClamp(v, 0.0, DBL_MAX); }

std::shared_ptr<AudioEffect> Biquad(BiquadShape shape, const double* values, int32_t count,
                                    const DeviceParameters& device)
{
    return std::make_shared<BiquadEffect>(shape, values, count, device);
}

}  // namespace

AudioEffect::AudioEffect() : m_id(g_nextEffectId.fetch_add(1)) {}

void AudioEffect::SetParameter(int32_t index, double value)
{
    if (index == 0) SetBypass(value);
}

void AudioEffect::SetBypass(double value)
{
    // Clamp would let NaN through, and NaN compares unequal to 0, so bypass would turn on; it
    // counts as 0 instead. Otherwise 0.3 turns bypass on and -1 leaves it off.
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    m_bypass.store(v != 0.0, std::memory_order_relaxed);
}

GainEffect::GainEffect(const double* values, int32_t count, const DeviceParameters& device)
{
    // A short array leaves the remaining parameters at their member defaults.
    if (count > 0) SetBypass(values[0]);
    if (count > 1) SetGain(values[1]);
    SetDeviceParameters(device);
}

void GainEffect::SetGain(double value)
{
    m_requested.store(ClampGain(value), std::memory_order_relaxed);
    // Raised after the store and with release order, so a mix thread that sees the new count also
    // sees the gain behind it.
    m_requestCount.fetch_add(1, std::memory_order_release);
}

void GainEffect::SetParameter(int32_t index, double value)
{
    if (index == 1) SetGain(value);
    else AudioEffect::SetParameter(index, value);
}

void GainEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    // A gain set since the last block replaces target and current at once.
    const uint32_t requests = m_requestCount.load(std::memory_order_acquire);
    if (requests != m_seenCount) {
        // Two gains set between blocks cost one update, and only the later one is heard.
        m_seenCount = requests;
        m_target = m_current = Audio_StageGain(m_requested.load(std::memory_order_relaxed));
    }
    const bool bypass = GetBypass();
    for (int32_t f = 0; f < frames; ++f) {
        // Advances once per frame, so all channels of a frame share one gain; it also runs in
        // bypass, which skips only the multiplication.
        m_current = SmoothedValue::kB * m_target + SmoothedValue::kA * m_current;
        if (bypass) continue;
        float* frame = samples + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * m_current);
    }
}

int32_t AudioEffect_ParameterCount(int32_t type)
{
    // Indexed by AudioEffectKind, so the order must follow the enum: kind 2, gain, has 2
    // parameters, bypass and gain. A kind added without an entry reports 0.
    static constexpr int32_t kCounts[] = {5, 4, 2, 3, 3, 4, 5, 4, 4, 4, 1, 7};
    return type >= 0 && type < static_cast<int32_t>(std::size(kCounts)) ? kCounts[type] : 0;
}

std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, int32_t count,
                                                const DeviceParameters& device)
{
    // The five filter kinds share one class and differ only in the shape passed.
    switch (type) {
    case AudioEffect_Bitcrusher: return std::make_shared<BitcrusherEffect>(values, count, device);
    case AudioEffect_Delay: return std::make_shared<DelayEffect>(values, count, device);
    case AudioEffect_Gain: return std::make_shared<GainEffect>(values, count, device);
    case AudioEffect_HPF2: return Biquad(BiquadShape::HighPass, values, count, device);
    case AudioEffect_LPF2: return Biquad(BiquadShape::LowPass, values, count, device);
    case AudioEffect_PeakEQ: return Biquad(BiquadShape::Peak, values, count, device);
    case AudioEffect_Reverb1: return std::make_shared<Reverb1Effect>(values, count, device);
    case AudioEffect_Tremolo: return std::make_shared<TremoloEffect>(values, count, device);
    case AudioEffect_HiShelf: return Biquad(BiquadShape::HighShelf, values, count, device);
    case AudioEffect_LoShelf: return Biquad(BiquadShape::LowShelf, values, count, device);
    case AudioEffect_EQ: return std::make_shared<EQEffect>(values, count, device);
    case AudioEffect_Compressor: return std::make_shared<CompressorEffect>(values, count, device);
    default: return nullptr;
    }
}
