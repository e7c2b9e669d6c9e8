// Effects that reshape the level: the bitcrusher (sample-and-hold and
// quantisation) and the compressor (a peak envelope in dB and a gain
// reduction by a ratio above a threshold).
#pragma once

#include "audio/lib/AudioEffect.h"
#include "audio/lib/EffectParams.h"

class BitcrusherEffect : public AudioEffect {
public:
    BitcrusherEffect(const double* values, int32_t count, const DeviceParameters& device);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

    int32_t GetFactor() const { return m_factor.Get(); }
    int32_t GetResolution() const { return m_resolution.Get(); }

private:
    static constexpr int kChannels = 8;
    void Apply(int32_t index, double value, bool initial);

    SmoothedValue m_gain;
    RelaxedParam<int32_t> m_factor{1};
    RelaxedParam<int32_t> m_resolution{16};
    LinearRamp m_mix;
    double m_held[kChannels] = {};
    int32_t m_counter = 0;
};

class CompressorEffect : public AudioEffect {
public:
    CompressorEffect(const double* values, int32_t count, const DeviceParameters& device);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

    // The envelope in dB above the threshold (tests).
    double GetEnvelope() const { return m_envelope; }

private:
    static constexpr int kChannels = 8;
    void Apply(int32_t index, double value, bool initial);
    // Coefficients follow the attack and release times lazily.
    void UpdateFollower();
    double Reduce(const double* v, int32_t n, double thresholdDb);

    SmoothedValue m_inGain, m_outGain;
    RelaxedParam<double> m_threshold{0.125}, m_ratio{4.0}, m_attack{0.05}, m_release{0.25};
    double m_envelope = 0.0;
    struct Follower {
        int32_t sampleRate = 0;
        double attackTime = 0.05, releaseTime = 0.25;
        double attack = 0.0, release = 0.0;
    } m_follower;
};
