// The echo: a five-second line per channel read behind its write position
// by the delay time (interpolated between frames) and fed back into itself.
#pragma once

#include "audio/lib/AudioEffect.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/EffectParams.h"

// A buffer with a write position per channel; a resize silences the
// samples and starts the positions again.
class DelayLine : public AudioBuffer {
public:
    DelayLine() = default;
    ~DelayLine();
    void Resize(int32_t channels, int32_t frames) override;
    int32_t& Position(int32_t channel) { return m_positions[channel]; }

private:
    int32_t* m_positions = nullptr;
    int32_t m_positionCount = 0;
};

class DelayEffect : public AudioEffect {
public:
    static constexpr double kMaxSeconds = 5.0;

    DelayEffect(const double* values, int32_t count, const DeviceParameters& device);
    void SetDeviceParameters(const DeviceParameters& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

    int32_t LineFrames() const { return m_line.Frames(); }

private:
    void Apply(int32_t index, double value, bool initial);

    LinearRamp m_time, m_feedback, m_mix;
    DelayLine m_line;
    int32_t m_sampleRate = 0;
};
