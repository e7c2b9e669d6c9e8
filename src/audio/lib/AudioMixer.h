// Buses: every source is summed into one, each bus runs its effect slots
// and its gain stage, and the buses are summed through the main bus into
// the output block.
#pragma once

#include "audio/lib/AudioEffect.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class AudioEmitter;

// Interleaved float samples (channel c of frame f at c + f x channels),
// held through the host allocator and reused while they fit.
class AudioBuffer {
public:
    AudioBuffer() = default;
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    virtual void Resize(int32_t channels, int32_t frames);
    float Get(int32_t channel, int32_t frame) const;
    void Set(int32_t channel, int32_t frame, float value);
    float* Data() { return m_data; }
    int32_t Channels() const { return m_channels; }
    int32_t Frames() const { return m_frames; }

private:
    float* m_data = nullptr;
    int32_t m_capacityChannels = 0;
    int32_t m_capacityFrames = 0;
    int32_t m_channels = 0;
    int32_t m_frames = 0;
};

constexpr int kBusEffectSlots = 8;

struct AudioMixerBus {
    explicit AudioMixerBus(int32_t handle);
    int32_t GetHandle() const { return handle; }
    void SetBypass(bool on) { bypass.store(on, std::memory_order_relaxed); }
    bool GetBypass() const { return bypass.load(std::memory_order_relaxed); }
    void SetGain(double value);
    double GetGain() const { return gain.GetGain(); }
    // Effect slots, then the gain stage, unless bypassed.
    void RunEffects();

    int32_t handle;
    std::atomic<bool> bypass{false};
    GainEffect gain;
    std::shared_ptr<AudioEffect> slots[kBusEffectSlots];
    AudioBuffer buffer;
    std::vector<AudioEmitter*> emitters;
};

class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int32_t CreateBus();
    void DestroyBus(AudioMixerBus* bus);
    AudioMixerBus* FindBus(int32_t handle);
    AudioMixerBus* GetMainBus() { return m_mainBus; }
    // -1 for a kind that makes no effect.
    int32_t CreateEffect(int32_t type, const double* values, int32_t count);
    void ReleaseEffect(int32_t handle);
    std::shared_ptr<AudioEffect> FindEffect(int32_t handle);
    void UpdateEffectsForDevice(const DeviceParameters& device);
    // Moves the emitter to the bus's list and tells it (its sources follow).
    void RouteEmitterToBus(AudioEmitter* emitter, AudioMixerBus* bus);
    void RouteEmitterToMainBus(AudioEmitter* emitter) { RouteEmitterToBus(emitter, m_mainBus); }
    // An emitter being deleted leaves its bus's list.
    void ForgetEmitter(AudioEmitter* emitter);
    void SetBusEffect(AudioMixerBus* bus, int32_t slot, std::shared_ptr<AudioEffect> effect);
    std::shared_ptr<AudioEffect> GetBusEffect(AudioMixerBus* bus, int32_t slot);
    void ClearBuffers(int32_t sourceChannels, int32_t outputChannels, int32_t frames);
    // Runs the buses and sums them, through the main bus, into output.
    void MixBuses(float* output, int32_t channels, int32_t frames);

    void* Lock() const { return m_lock; }
    AudioBuffer& Scratch() { return m_scratch; }

private:
    void* m_lock;
    int32_t m_nextHandle = 0;  // before the main bus, which takes handle 0
    AudioMixerBus* m_mainBus;
    std::vector<AudioMixerBus*> m_buses;
    AudioBuffer m_scratch;
    std::unordered_map<int32_t, std::shared_ptr<AudioEffect>> m_effects;
};

// The library's one mixer (null outside QZAL_Init .. QZAL_Quit).
AudioMixer* AudioMixer_Get();
void AudioMixer_Set(AudioMixer* mixer);
// The parameters effects get from the current output device.
DeviceParameters AudioMixer_DeviceParameters();
