// The reverb: per channel, eight damped feedback combs in parallel and four
// all-passes in series; even and odd channels use different line lengths
// so a stereo pair decorrelates. Lengths are tuned at 44.1 kHz and scaled.
#pragma once

#include "audio/lib/AudioEffect.h"
#include "audio/lib/EffectParams.h"

class Reverb1Effect : public AudioEffect {
public:
    static constexpr int kChannels = 8;
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;

    Reverb1Effect(const double* values, int32_t count, const DeviceParameters& device);
    ~Reverb1Effect() override;
    Reverb1Effect(const Reverb1Effect&) = delete;
    Reverb1Effect& operator=(const Reverb1Effect&) = delete;

    void SetDeviceParameters(const DeviceParameters& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

    // A comb's or all-pass's length for a channel at a rate (tests).
    static int32_t CombLength(int32_t channel, int32_t comb, int32_t rate);
    static int32_t AllPassLength(int32_t channel, int32_t stage, int32_t rate);

private:
    struct Line {
        float* data = nullptr;
        int32_t length = 0;
        int32_t index = 0;
        float state = 0.0f;  // combs: the damping filter's
    };
    struct Channel {
        Line combs[kCombs];
        Line allPasses[kAllPasses];
    };

    void Apply(int32_t index, double value, bool initial);
    void Build(int32_t channel, int32_t rate);
    void Free(int32_t channel);
    float Run(Channel& channel, float x, float feedback, float damp1, float damp2);

    LinearRamp m_mix;
    RelaxedParam<float> m_roomFeedback{0.7f};
    RelaxedParam<float> m_damping{0.0f};
    Channel m_channels[kChannels];
    int32_t m_sampleRate = 0;
    int32_t m_channelCount = 0;
};
