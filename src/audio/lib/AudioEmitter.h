// Emitters: points in space that own the instances played on them and give
// them position, velocity, falloff, gain, pitch, listener mask and a bus.
// The table's index is the emitter's handle; slots are reused, never
// emptied. Game thread only.
#pragma once

#include "audio/lib/GainRamp.h"

#include <cstdint>
#include <vector>

struct AudioMixerBus;
struct AudioNoise;

class AudioEmitter {
public:
    // Defaults and routed to the mixer's main bus.
    AudioEmitter();
    // Detaches the instances still listed; the mixer forgets the emitter.
    ~AudioEmitter();
    AudioEmitter(const AudioEmitter&) = delete;
    AudioEmitter& operator=(const AudioEmitter&) = delete;

    // Back to the defaults for reuse; the instance list keeps its storage.
    void Reset();
    // Lists an instance that starts on the emitter; returns its slot.
    int32_t AddNoise(AudioNoise* noise);
    void RemoveNoise(AudioNoise* noise);
    // Stores the bus and moves the sources of the listed instances to it
    // (the mixer calls this when it routes the emitter).
    void SetBus(AudioMixerBus* newBus);
    AudioMixerBus* GetBus() const { return bus; }

    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    bool active = false;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    GainRamp gain;
    float pitch = 1.0f;
    uint32_t listenerMask;
    std::vector<AudioNoise*> noises;  // null entries are free slots
    AudioMixerBus* bus = nullptr;

private:
    void DetachNoises();
};

// The emitter at an index whether active or not; null outside the table.
AudioEmitter* AudioEmitter_At(int32_t index);
// Deletes every emitter (the library's shutdown).
void AudioEmitter_DeleteAll();
// The tick's step: every active emitter's position and velocity go to the
// sources of its instances.
void AudioEmitter_UpdateSources();

int32_t QZAL_EmitterCreate(int32_t* outIndex);
// For development tools: the last slot's index (-1 for none), the slots
// and the active emitters.
int32_t QZAL_EngineGetNumEmitters(int32_t* outHighest, int32_t* outSlots, int32_t* outActive);
int32_t QZAL_EmitterExists(int32_t index, bool* out);
int32_t QZAL_EmitterFree(int32_t index);
int32_t QZAL_EmitterGetBus(int32_t index, int32_t* outBus);
int32_t QZAL_EmitterSetBus(int32_t index, int32_t bus);
int32_t QZAL_EmitterGetGain(int32_t index, float* out);
int32_t QZAL_EmitterGetListenerMask(int32_t index, int32_t* out);
int32_t QZAL_EmitterGetPitch(int32_t index, float* out);
int32_t QZAL_EmitterGetPosition(int32_t index, float* x, float* y, float* z);
int32_t QZAL_EmitterGetVelocity(int32_t index, float* x, float* y, float* z);
int32_t QZAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor);
int32_t QZAL_EmitterSetGain(int32_t index, double gain, int32_t millis);
int32_t QZAL_EmitterSetListenerMask(int32_t index, uint32_t mask);
int32_t QZAL_EmitterSetPitch(int32_t index, double pitch);
int32_t QZAL_EmitterSetPosition(int32_t index, double x, double y, double z);
int32_t QZAL_EmitterSetVelocity(int32_t index, double x, double y, double z);
