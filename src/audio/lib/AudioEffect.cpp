#include "audio/lib/AudioEffect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

std::atomic<int32_t> g_nextEffectId{0};

// One-pole smoothing per frame: current = (1 - a) x target + a x current.
const double kSmoothA = std::exp(static_cast<double>(-0.02617993950843811f));
const double kSmoothB = 1.0 - kSmoothA;

double ClampGain(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, DBL_MAX); }

}  // namespace

AudioEffect::AudioEffect() : m_id(g_nextEffectId.fetch_add(1)) {}

void AudioEffect::SetParameter(int32_t index, double value)
{
    if (index == 0) SetBypass(value);
}

void AudioEffect::SetBypass(double value)
{
    const double v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    m_bypass.store(v != 0.0, std::memory_order_relaxed);
}

GainEffect::GainEffect(const double* values, int32_t count, const DeviceParameters& device)
{
    if (count > 0) SetBypass(values[0]);
    if (count > 1) SetGain(values[1]);
    SetDeviceParameters(device);
}

void GainEffect::SetGain(double value)
{
    m_requested.store(ClampGain(value), std::memory_order_relaxed);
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
        m_seenCount = requests;
        m_target = m_current = m_requested.load(std::memory_order_relaxed);
    }
    const bool bypass = GetBypass();
    for (int32_t f = 0; f < frames; ++f) {
        m_current = kSmoothB * m_target + kSmoothA * m_current;
        if (bypass) continue;
        float* frame = samples + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < channels; ++c) frame[c] = static_cast<float>(frame[c] * m_current);
    }
}

std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, int32_t count,
                                                const DeviceParameters& device)
{
    // The other kinds come with their own effects.
    if (type == AudioEffect_Gain) return std::make_shared<GainEffect>(values, count, device);
    return nullptr;
}
