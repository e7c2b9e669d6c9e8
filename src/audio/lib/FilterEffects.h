// Second-order filters (low-pass, high-pass, peak, shelves) and the EQ,
// which runs up to eight of them as one unit.
#pragma once

#include "audio/lib/AudioEffect.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/EffectParams.h"

#include <memory>

// Normalised biquad coefficients (divided by a0).
struct BiquadCoefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

enum class BiquadShape { LowPass, HighPass, Peak, LowShelf, HighShelf };

// The coefficients of a shape at a rate; a rate of 0 or less (no device
// yet) gives the identity, so no NaN enters a filter's history.
BiquadCoefficients Biquad_Design(BiquadShape shape, int32_t sampleRate, double frequency, double q, double gain);

class BiquadEffect : public AudioEffect {
public:
    BiquadEffect(BiquadShape shape, const double* values, int32_t count, const DeviceParameters& device);
    void SetDeviceParameters(const DeviceParameters& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

    double GetFrequency() const { return m_frequency.Get(); }
    BiquadCoefficients GetCoefficients() const;

private:
    static constexpr int kChannels = 8;
    bool HasGain() const;
    void Recompute();

    const BiquadShape m_shape;
    RelaxedParam<int32_t> m_sampleRate;
    RelaxedParam<double> m_frequency{10.0};
    RelaxedParam<double> m_q{1.0};
    RelaxedParam<double> m_gain{1.0};
    RelaxedParam<double> m_b0{1.0}, m_b1, m_b2, m_a1, m_a2;
    float m_x1[kChannels] = {}, m_x2[kChannels] = {}, m_y1[kChannels] = {}, m_y2[kChannels] = {};
};

// Runs its bands in slot order; bypassed, it restores its input afterwards,
// so the bands keep their state current. Bands are held weakly: a band
// released elsewhere drops out. Slots change under the mixer's lock.
class EQEffect : public AudioEffect {
public:
    static constexpr int kBands = 8;

    EQEffect(const double* values, int32_t count, const DeviceParameters& device);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    // False for a slot outside 0..7.
    bool SetSubEffect(int32_t slot, const std::shared_ptr<AudioEffect>& effect);

private:
    std::weak_ptr<AudioEffect> m_bands[kBands];
    AudioBuffer m_dry;
};
