// Bus effects. An effect processes an interleaved float block in place on
// the mix thread while its parameters are set from the main thread, so the
// values the mix thread reads are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct DeviceParameters {
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

enum AudioEffectKind : int32_t {
    AudioEffect_Bitcrusher = 0,
    AudioEffect_Delay,
    AudioEffect_Gain,
    AudioEffect_HPF2,
    AudioEffect_LPF2,
    AudioEffect_Reverb1,
    AudioEffect_Tremolo,
    AudioEffect_PeakEQ,
    AudioEffect_HiShelf,
    AudioEffect_LoShelf,
    AudioEffect_EQ,
    AudioEffect_Compressor,
};

class AudioEffect {
public:
    AudioEffect();
    virtual void SetDeviceParameters(const DeviceParameters&) {}
    virtual ~AudioEffect() = default;
    virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
    // 0 is bypass for every kind; unknown indexes are ignored.
    virtual void SetParameter(int32_t index, double value);

    void SetBypass(double value);
    bool GetBypass() const { return m_bypass.load(std::memory_order_relaxed); }
    int32_t GetId() const { return m_id; }

private:
    int32_t m_id;
    std::atomic<bool> m_bypass{false};
};

// Multiplies every sample by its gain. A gain set on the main thread takes
// effect at the next block the mix thread processes, without a glide.
class GainEffect : public AudioEffect {
public:
    GainEffect(const double* values, int32_t count, const DeviceParameters& device);
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParameter(int32_t index, double value) override;
    void SetGain(double value);
    double GetGain() const { return m_requested.load(std::memory_order_relaxed); }

private:
    // The smoothed gain the mix thread advances per frame.
    double m_target = 1.0;
    double m_current = 1.0;
    std::atomic<double> m_requested{1.0};
    std::atomic<uint32_t> m_requestCount{0};
    uint32_t m_seenCount = 0;
};

// The number of parameters of a kind, bypass included; 0 for an unknown one.
int32_t AudioEffect_ParameterCount(int32_t type);

// The effect of the kind with the values (index 0 bypass), clamped; null
// for an unknown kind.
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* values, int32_t count,
                                                const DeviceParameters& device);
