#include "audio/lib/FilterEffects.h"

#include <cmath>

namespace {

// 2 pi as the single-precision value, widened.
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kMinFrequency = 10.0;
// The frequency ceiling while no device rate is known.
constexpr double kMaxFrequency = 21600.0;

BiquadCoefficients Normalised(double a0, double b0, double b1, double b2, double a1, double a2)
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

BiquadCoefficients Shelf(bool high, double A, double cw, double s)
{
    // The high shelf is the low shelf with the sign of the cosine terms
    // and of the odd coefficients turned.
    const double k = high ? -1.0 : 1.0;
    const double p = A + 1.0, m = A - 1.0;
    return Normalised(p + k * m * cw + s, A * (p - k * m * cw + s), k * 2.0 * A * (m - k * p * cw),
                      A * (p - k * m * cw - s), -k * 2.0 * (m + k * p * cw), p + k * m * cw - s);
}

}  // namespace

BiquadCoefficients Biquad_Design(BiquadShape shape, int32_t sampleRate, double frequency, double q, double gain)
{
    if (sampleRate <= 0) return {};
    const double w0 = frequency * kTwoPi / sampleRate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double A = std::sqrt(gain);
    switch (shape) {
    case BiquadShape::LowPass:
        return Normalised(1.0 + alpha, (1.0 - cw) * 0.5, 1.0 - cw, (1.0 - cw) * 0.5, -2.0 * cw, 1.0 - alpha);
    case BiquadShape::HighPass:
        return Normalised(1.0 + alpha, (1.0 + cw) * 0.5, -1.0 - cw, (1.0 + cw) * 0.5, -2.0 * cw, 1.0 - alpha);
    case BiquadShape::Peak:
        return Normalised(1.0 + alpha / A, 1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, -2.0 * cw, 1.0 - alpha / A);
    case BiquadShape::LowShelf:
    case BiquadShape::HighShelf:
        return Shelf(shape == BiquadShape::HighShelf, A, cw, 2.0 * std::sqrt(A) * alpha);
    }
    return {};
}

BiquadEffect::BiquadEffect(BiquadShape shape, const double* values, int32_t count, const DeviceParameters& device)
    : m_shape(shape), m_sampleRate(device.sampleRate)
{
    Recompute();
    for (int32_t i = 0; i < count && i < 4; ++i) SetParameter(i, values[i]);
}

bool BiquadEffect::HasGain() const { return m_shape != BiquadShape::LowPass && m_shape != BiquadShape::HighPass; }

void BiquadEffect::SetDeviceParameters(const DeviceParameters& device)
{
    m_sampleRate.Set(device.sampleRate);
    Recompute();
}

void BiquadEffect::SetParameter(int32_t index, double value)
{
    switch (index) {
    case 0:
        SetBypass(value);
        return;
    case 1: {
        const int32_t rate = m_sampleRate.Get();
        const double ceiling = rate > 0 ? 0.45 * rate : kMaxFrequency;
        m_frequency.Set(std::isnan(value) ? kMinFrequency : std::max(std::min(value, ceiling), kMinFrequency));
        break;
    }
    case 2:
        m_q.Set(EffectClamp(value, 1.0, 100.0));
        break;
    case 3:
        if (!HasGain()) return;
        m_gain.Set(EffectClamp(value, 0.000001, DBL_MAX));
        break;
    default:
        return;
    }
    Recompute();
}

void BiquadEffect::Recompute()
{
    // The stored frequency may lie above a newer, lower device rate's
    // ceiling; designed beyond it the filter would be unstable.
    const int32_t rate = m_sampleRate.Get();
    const double frequency = rate > 0 ? std::min(m_frequency.Get(), 0.45 * rate) : m_frequency.Get();
    // One block may mix old and new coefficients; each stays finite.
    const BiquadCoefficients k = Biquad_Design(m_shape, rate, frequency, m_q.Get(), m_gain.Get());
    m_b0.Set(k.b0);
    m_b1.Set(k.b1);
    m_b2.Set(k.b2);
    m_a1.Set(k.a1);
    m_a2.Set(k.a2);
}

BiquadCoefficients BiquadEffect::GetCoefficients() const
{
    return {m_b0.Get(), m_b1.Get(), m_b2.Get(), m_a1.Get(), m_a2.Get()};
}

void BiquadEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    const BiquadCoefficients k = GetCoefficients();
    const bool bypass = GetBypass();
    // Only the first eight channels have history; a wider block keeps the
    // rest as they are.
    const int32_t n = std::min(channels, kChannels);
    for (int32_t f = 0; f < frames; ++f) {
        float* frame = samples + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            const float x = frame[c];
            const double y = k.b0 * x + k.b1 * m_x1[c] + k.b2 * m_x2[c] - k.a1 * m_y1[c] - k.a2 * m_y2[c];
            m_x2[c] = m_x1[c];
            m_x1[c] = x;
            m_y2[c] = m_y1[c];
            m_y1[c] = static_cast<float>(y);
            // A state gone infinite or NaN would stay so for good: start afresh.
            if (!std::isfinite(m_y1[c])) m_x1[c] = m_x2[c] = m_y1[c] = m_y2[c] = 0.0f;
            // Bypassed, the history still follows the input: no click when
            // the filter comes back.
            if (!bypass) frame[c] = m_y1[c];
        }
    }
}

EQEffect::EQEffect(const double* values, int32_t count, const DeviceParameters&)
{
    if (count > 0) SetBypass(values[0]);
}

bool EQEffect::SetSubEffect(int32_t slot, const std::shared_ptr<AudioEffect>& effect)
{
    if (slot < 0 || slot >= kBands) return false;
    m_bands[slot] = effect;
    return true;
}

void EQEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    const bool bypass = GetBypass();
    if (bypass) {
        m_dry.Resize(channels, frames);
        std::copy_n(samples, static_cast<size_t>(channels) * frames, m_dry.Data());
    }
    for (const std::weak_ptr<AudioEffect>& band : m_bands)
        if (const std::shared_ptr<AudioEffect> effect = band.lock()) effect->Process(samples, channels, frames);
    if (bypass) std::copy_n(m_dry.Data(), static_cast<size_t>(channels) * frames, samples);
}
