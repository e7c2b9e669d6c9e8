/*
 * Modulates the volume of interleaved samples in place with one table-driven oscillator per
 * channel. SetParameter only stores values; Process hands them to the oscillators at the start of
 * each block, then scales each frame by their output. The wave tables are shared and read-only
 * once built, while phase, offset and rate belong to each oscillator.
 */
#include "audio/lib/TremoloEffect.h"

#include <cmath>

namespace {

constexpr int32_t kTableSize = 512;

// Gives a wave's value in [0, 1] at x, a fraction of one period. The sine is shifted back a
// quarter period so that it starts at its low point: 0 at x = 0, 0.5 at 0.25 and 1 at 0.5.
double Wave(int32_t shape, double x)
{
    switch (shape) {
    case 0: return 1.0 - x;
    case 1: return x;
    case 2: return (std::sin(x * 6.283185307179586 - 1.5707963267948966) + 1.0) * 0.5;
    case 3: return x < 0.5 ? 0.0 : 1.0;
    default: return x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
    }
}

struct WaveTables {
    double entries[TremoloLFO::kShapes][kTableSize];
};

// Built once, on first use, shared by every oscillator.
const WaveTables& Tables()
{
    static const WaveTables tables = [] {
        WaveTables t;
        // The step is 1 / 512, so the entries cover exactly one period and entry 511 is followed
        // by entry 0 again.
        for (int32_t s = 0; s < TremoloLFO::kShapes; ++s)
            for (int32_t i = 0; i < kTableSize; ++i) t.entries[s][i] = Wave(s, i * 0.001953125);
        return t;
    }();
    return tables;
}

double Fraction(double p)
{
    // trunc rounds toward zero and leaves negative input negative, hence the added 1: 2.25 gives
    // 0.25 and -0.25 gives 0.75.
    p -= std::trunc(p);
    return p < 0 ? p + 1.0 : p;
}

}  // namespace

void TremoloLFO::SetShape(int32_t shape) { m_table = Tables().entries[std::clamp(shape, 0, kShapes - 1)]; }

void TremoloLFO::SetRate(int32_t rate)
{
    m_rate = rate;
    UpdateIncrement();
}

void TremoloLFO::SetFrequency(double hz)
{
    // NaN fails both comparisons and becomes 0, which stops the oscillator.
    m_frequency = hz > 20.0 ? 20.0 : (hz > 0.0 ? hz : 0.0);
    UpdateIncrement();
}

// Without a rate the oscillator stands still rather than run off.
void TremoloLFO::UpdateIncrement() { m_increment = m_rate > 0 ? m_frequency / m_rate : 0.0; }

void TremoloLFO::SetOffset(double offset)
{
    // Only the change is added, so the running phase is kept: at phase 0.5, going from offset 0.25
    // to 0.5 gives 0.75.
    m_phase = Fraction(m_phase + offset - m_offset);
    m_offset = offset;
}

void TremoloLFO::SetPhase(double phase, bool addOffset) { m_phase = Fraction(addOffset ? phase + m_offset : phase); }

double TremoloLFO::Sample()
{
    // Returns the value at the current phase, then advances. Phase 0.2505 gives p = 128.256, so
    // the result lies 0.256 of the way from entry 128 to 129.
    const double p = m_phase * kTableSize;
    const int32_t i = static_cast<int32_t>(p);
    const double t = p - i;
    const double e0 = m_table[i % kTableSize], e1 = m_table[(i + 1) % kTableSize];
    m_phase += m_increment;
    if (m_phase >= 1.0) m_phase = Fraction(m_phase);
    return e0 + (e1 - e0) * t;
}

TremoloEffect::TremoloEffect(const double* values, int32_t count, const DeviceParameters& device)
{
    // Stands as the intensity when the caller passes fewer than three values.
    m_intensity.Init(1.0);
    for (TremoloLFO& lfo : m_lfo) lfo.SetRate(device.sampleRate);
    for (int32_t i = 0; i < count && i < 5; ++i) Apply(i, values[i], true);
    SyncOscillators();
}

void TremoloEffect::SetParameter(int32_t index, double value) { Apply(index, value, false); }

void TremoloEffect::Apply(int32_t index, double value, bool initial)
{
    switch (index) {
    case 0: return SetBypass(value);
    case 1: return m_frequency.Set(std::isnan(value) ? 0.0 : value);
    case 2: return m_intensity.Apply(EffectClamp(value, 0.0, 1.0), initial);
    case 3: return m_offset.Set(EffectClamp(value, 0.0, 1.0));
    case 4: return m_shape.Set(EffectClampInt(value, 0, TremoloLFO::kShapes - 1));
    default: return;
    }
}

void TremoloEffect::SyncOscillators()
{
    const double frequency = m_frequency.Get(), offset = m_offset.Get();
    const int32_t shape = m_shape.Get();
    for (int32_t c = 0; c < kChannels; ++c) {
        m_lfo[c].SetFrequency(frequency);
        m_lfo[c].SetShape(shape);
        // The offset shifts the odd channels against the even ones.
        if (c % 2 == 1 && m_lfo[c].GetOffset() != offset) m_lfo[c].SetOffset(offset);
    }
}

void TremoloEffect::Rephase()
{
    // Takes channel 0 as the reference and puts each oscillator at that phase plus its own offset.
    // With channel 0 at 0.9 and an offset of 0.25, channel 1 lands at 0.15.
    const double phase = m_lfo[0].GetPhase() - m_lfo[0].GetOffset();
    for (TremoloLFO& lfo : m_lfo) lfo.SetPhase(phase, true);
}

void TremoloEffect::SetDeviceParameters(const DeviceParameters& device)
{
    for (TremoloLFO& lfo : m_lfo) lfo.SetRate(device.sampleRate);
    Rephase();
}

void TremoloEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    SyncOscillators();
    const bool bypass = GetBypass();
    const double target = m_intensity.Target();
    // Channels past the eighth pass through unchanged, while the frame stride below still uses the
    // full count.
    const int32_t n = std::min(channels, kChannels);
    for (int32_t f = 0; f < frames; ++f) {
        // Advanced once per frame, outside the channel loop, so the channels share one value.
        const double intensity = m_intensity.Advance(target);
        float* frame = samples + static_cast<size_t>(f) * channels;
        for (int32_t c = 0; c < n; ++c) {
            // The oscillators run on while bypassed.
            const double v = m_lfo[c].Sample();
            if (bypass) continue;
            const float x = frame[c];
            // With intensity 0.5, a wave value of 0 gives gain 0.5, 0.2 gives 0.6 and 1 gives 1.
            frame[c] = static_cast<float>(static_cast<float>((1.0 - intensity) * x) + x * v * intensity);
        }
    }
}
