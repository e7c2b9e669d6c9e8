// Tremolo: each channel's gain swings between 1 - intensity and 1 along a
// wave read from a table (ramps, sine, square, triangle); odd channels can
// run a fraction of a period behind the even ones.
#pragma once

#include "audio/lib/AudioEffect.h"
#include "audio/lib/EffectParams.h"

// One oscillator: a phase in [0, 1) moving by frequency / rate per frame.
// Mix thread (or under the mixer's lock).
class TremoloLFO {
public:
    static constexpr int32_t kShapes = 5;

    TremoloLFO() { SetShape(0); }
    void SetRate(int32_t rate);
    // Clamped to [0, 20] Hz.
    void SetFrequency(double hz);
    void SetShape(int32_t shape);
    // Moves the phase by the change of offset.
    void SetOffset(double offset);
    double GetOffset() const { return m_offset; }
    void SetPhase(double phase, bool addOffset);
    double GetPhase() const { return m_phase; }
    double Sample();

private:
    void UpdateIncrement();

    int32_t m_rate = 48000;
    const double* m_table;  // the shape's wave

    double m_frequency = 1.0;
    double m_phase = 0.0;
    double m_increment = 0.0;
    double m_offset = 0.0;
};

class TremoloEffect : public AudioEffect {
public:
    static constexpr int kChannels = 8;

    TremoloEffect(const double* values, int32_t count, const DeviceParameters& device);
    void SetDeviceParameters(const DeviceParameters& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;

private:
    void Apply(int32_t index, double value, bool initial);
    // The rate, shape and offset last set reach the oscillators.
    void SyncOscillators();
    void Rephase();

    SmoothedValue m_intensity;
    RelaxedParam<double> m_frequency{1.0};
    RelaxedParam<int32_t> m_shape{0};
    RelaxedParam<double> m_offset{0.0};
    TremoloLFO m_lfo[kChannels];
};
