/*
 * Keeps a table of emitters and passes their settings on to the sources of the instances listed on
 * them. Gain, pitch, falloff and listener mask reach live sources inside the setter, while
 * position and velocity are only stored and go out with the next AudioEmitter_UpdateSources.
 * Freeing an emitter stops its instances and marks the slot inactive; the object stays and is
 * reset when QZAL_EmitterCreate takes the slot again. Instance and emitter point at each other, so
 * both links have to be changed together.
 */
#include "audio/lib/AudioEmitter.h"

#include "audio/lib/AL.h"
#include "audio/lib/ALSource.h"
#include "audio/lib/AudioListener.h"
#include "audio/lib/AudioMixer.h"
#include "audio/lib/AudioVoices.h"
#include "audio/lib/Finite.h"
#include "audio/lib/Host.h"
#include "audio/lib/Library.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Owns the emitters. Entries are not erased one by one, because that would shift the handles of
// later emitters.
std::vector<AudioEmitter*> g_emitters;

int32_t NoEmitter() { return QZAL_Fail(QZAL_UNKNOWN_HANDLE, "Index did not map to an existing audio emitter\n"); }

// A freed slot is still in the table, so the active flag is what makes its old handle count as
// unknown.
AudioEmitter* Find(int32_t index)
{
    AudioEmitter* emitter = AudioEmitter_At(index);
    return emitter && emitter->active ? emitter : nullptr;
}

// RemoveNoise only nulls an entry, so f may detach an instance during the walk; adding one could
// grow the vector and invalidate the loop.
template <typename F>
void ForLiveNoises(AudioEmitter* emitter, F&& f)
{
    for (AudioNoise* noise : emitter->noises)
        if (noise && noise->Live()) f(noise);
}

void CheckEmitterAL(const char* action, const char* function) { CheckALError(action, kAudioMainUnit, function, __LINE__); }

// Without a mixer this does nothing and the emitter keeps the bus it had, which is null for a new
// one.
void RouteToMainBus(AudioEmitter* emitter)
{
    if (AudioMixer* mixer = AudioMixer_Get()) mixer->RouteEmitterToMainBus(emitter);
}

void Store3(float* to, double x, double y, double z)
{
    to[0] = static_cast<float>(x);
    to[1] = static_cast<float>(y);
    to[2] = static_cast<float>(z);
}

// The lookup and the out-parameter test every getter shares.
template <typename T, typename F>
int32_t Get(int32_t index, T* out, F&& read)
{
    // The handle is tested before the pointer, so a call with both wrong reports the unknown
    // emitter.
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    if (!out) return Audio_NullArgument();
    *out = read(*emitter);
    return QZAL_OK;
}

// The member pointer selects position or velocity, and nothing is written unless all three outputs
// are given.
int32_t Get3(int32_t index, float* x, float* y, float* z, float (AudioEmitter::*field)[3])
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    if (!x || !y || !z) return Audio_NullArgument();
    const float* v = emitter->*field;
    *x = v[0];
    *y = v[1];
    *z = v[2];
    return QZAL_OK;
}

}  // namespace

AudioEmitter::AudioEmitter() : listenerMask(Audio_GlobalListenerMask()) { RouteToMainBus(this); }

AudioEmitter::~AudioEmitter()
{
    // Instances can outlive the emitter, so their pointers back to it are cleared before it goes.
    DetachNoises();
    gain.Leave();
    if (AudioMixer* mixer = AudioMixer_Get()) mixer->ForgetEmitter(this);
}

void AudioEmitter::DetachNoises()
{
    // Taken by reference so the entry itself becomes null; the vector keeps its size and its slots
    // are filled again by AddNoise.
    for (AudioNoise*& noise : noises) {
        if (noise) noise->emitter = nullptr;
        noise = nullptr;
    }
}

void AudioEmitter::Reset()
{
    std::fill(position, position + 3, 0.0f);
    std::fill(velocity, velocity + 3, 0.0f);
    active = false;
    falloffReference = 100.0f;
    falloffMaximum = 100000.0f;
    falloffFactor = 1.0f;
    gain.Set(1.0f, 0);
    pitch = 1.0f;
    listenerMask = Audio_GlobalListenerMask();
    // Detaching comes before the routing, as SetBus would otherwise also move the sources of
    // instances left from the slot's previous use.
    DetachNoises();
    RouteToMainBus(this);
}

// Takes the first slot that is empty or holds an inactive instance, and grows the list only if
// there is none. With {playing, null, playing} the new instance gets slot 1; with {playing,
// playing} it gets slot 2.
int32_t AudioEmitter::AddNoise(AudioNoise* noise)
{
    noise->emitter = this;
    for (size_t i = 0; i < noises.size(); ++i)
        if (!noises[i] || !noises[i]->active) {
            // The displaced instance must not keep pointing here. If the slot already held this
            // same instance, clearing the link would undo the assignment above.
            if (noises[i] && noises[i] != noise) noises[i]->emitter = nullptr;
            noises[i] = noise;
            return static_cast<int32_t>(i);
        }
    noises.push_back(noise);
    return static_cast<int32_t>(noises.size() - 1);
}

// Nulls the entry instead of erasing it, so the slots returned by AddNoise for other instances
// stay right. The back link is cleared even if the instance was not listed.
void AudioEmitter::RemoveNoise(AudioNoise* noise)
{
    const auto it = std::find(noises.begin(), noises.end(), noise);
    if (it != noises.end()) *it = nullptr;
    noise->emitter = nullptr;
}

void AudioEmitter::SetBus(AudioMixerBus* newBus)
{
    bus = newBus;
    // Instances without a voice have no source to move, so they are passed over.
    for (AudioNoise* noise : noises)
        if (noise && noise->voiceIndex >= 0) qzalSourcePointer(noise->Source(), AL_SOURCE_BUS, newBus);
}

AudioEmitter* AudioEmitter_At(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_emitters.size()) return nullptr;
    return g_emitters[static_cast<size_t>(index)];
}

void AudioEmitter_DeleteAll()
{
    for (AudioEmitter* emitter : g_emitters) delete emitter;
    g_emitters.clear();
}

// Pushes the stored vectors on every call, changed or not, to listed instances that hold a voice.
void AudioEmitter_UpdateSources()
{
    for (AudioEmitter* emitter : g_emitters) {
        if (!emitter->active) continue;
        for (AudioNoise* noise : emitter->noises) {
            if (!noise || noise->voiceIndex < 0) continue;
            const int32_t s = noise->Source();
            qzalSource3f(s, AL_POSITION, emitter->position[0], emitter->position[1], emitter->position[2]);
            CheckEmitterAL("Setting source position", "QZAL_Tick");
            qzalSource3f(s, AL_VELOCITY, emitter->velocity[0], emitter->velocity[1], emitter->velocity[2]);
            CheckEmitterAL("Setting source velocity", "QZAL_Tick");
        }
    }
}

int32_t QZAL_EmitterCreate(int32_t* outIndex)
{
    if (!outIndex) return Audio_NullArgument();
    // The lowest inactive slot wins: with slots 0 and 2 active and 1 freed, the result is 1. An
    // old handle to that slot then refers to the new emitter.
    for (size_t i = 0; i < g_emitters.size(); ++i) {
        if (g_emitters[i]->active) continue;
        g_emitters[i]->Reset();
        // Set after Reset, which clears the flag.
        g_emitters[i]->active = true;
        *outIndex = static_cast<int32_t>(i);
        return QZAL_OK;
    }
    g_emitters.push_back(new AudioEmitter);
    g_emitters.back()->active = true;
    *outIndex = static_cast<int32_t>(g_emitters.size() - 1);
    return QZAL_OK;
}

// Freed slots count towards the first two results: three slots with one freed give 2, 3 and 2.
int32_t QZAL_EngineGetNumEmitters(int32_t* outHighest, int32_t* outSlots, int32_t* outActive)
{
    if (!outHighest || !outSlots || !outActive) return Audio_NullArgument();
    const auto slots = static_cast<int32_t>(g_emitters.size());
    int32_t active = 0;
    for (const AudioEmitter* emitter : g_emitters) active += emitter->active ? 1 : 0;
    *outHighest = slots - 1;
    *outSlots = slots;
    *outActive = active;
    return QZAL_OK;
}

// An unknown index is an answer here, not an error: the result is false and the call succeeds.
int32_t QZAL_EmitterExists(int32_t index, bool* out)
{
    if (!out) return Audio_NullArgument();
    *out = Find(index) != nullptr;
    return QZAL_OK;
}

int32_t QZAL_EmitterFree(int32_t index)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    // Instances are stopped while they are still listed; the list itself is cleared only when the
    // slot is reused.
    ForLiveNoises(emitter, [](AudioNoise* noise) { QZAL_AudioStop(noise->instanceId); });
    RouteToMainBus(emitter);
    emitter->active = false;
    return QZAL_OK;
}

int32_t QZAL_EmitterGetBus(int32_t index, int32_t* outBus)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    if (!outBus) return Audio_NullArgument();
    // The bus is null when no mixer existed to route the emitter.
    if (!emitter->bus) return Audio_NoBus();
    *outBus = emitter->bus->GetHandle();
    return QZAL_OK;
}

int32_t QZAL_EmitterSetBus(int32_t index, int32_t busHandle)
{
    AudioMixer* mixer = AudioMixer_Get();
    if (!mixer) return QZAL_Fail(QZAL_NOT_INITIALISED, "Audio mixer has not been initialised\n");
    AudioMixerBus* bus = mixer->FindBus(busHandle);
    if (!bus) return Audio_NoBus();
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    // The mixer does the routing and calls back into SetBus, so the emitter's bus should not be
    // set directly here.
    mixer->RouteEmitterToBus(emitter, bus);
    return QZAL_OK;
}

int32_t QZAL_EmitterGetGain(int32_t index, float* out)
{
    return Get(index, out, [](const AudioEmitter& e) { return e.gain.current; });
}

int32_t QZAL_EmitterGetListenerMask(int32_t index, int32_t* out)
{
    // The bits are kept, so a mask with its top bit set reads as a negative number.
    return Get(index, out, [](const AudioEmitter& e) { return static_cast<int32_t>(e.listenerMask); });
}

int32_t QZAL_EmitterGetPitch(int32_t index, float* out)
{
    return Get(index, out, [](const AudioEmitter& e) { return e.pitch; });
}

int32_t QZAL_EmitterGetPosition(int32_t index, float* x, float* y, float* z)
{
    return Get3(index, x, y, z, &AudioEmitter::position);
}

int32_t QZAL_EmitterGetVelocity(int32_t index, float* x, float* y, float* z)
{
    return Get3(index, x, y, z, &AudioEmitter::velocity);
}

int32_t QZAL_EmitterSetFalloff(int32_t index, double reference, double maximum, double factor)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    // Stored as well as sent, so the emitter keeps the values when nothing is playing on it.
    emitter->falloffReference = static_cast<float>(reference);
    emitter->falloffMaximum = static_cast<float>(maximum);
    emitter->falloffFactor = static_cast<float>(factor);
    ForLiveNoises(emitter, [emitter](AudioNoise* noise) {
        const int32_t s = noise->Source();
        qzalSourcef(s, AL_REFERENCE_DISTANCE, emitter->falloffReference);
        CheckEmitterAL("Setting source reference distance", "QZAL_EmitterSetFalloff");
        qzalSourcef(s, AL_MAX_DISTANCE, emitter->falloffMaximum);
        CheckEmitterAL("Setting source max distance", "QZAL_EmitterSetFalloff");
        qzalSourcef(s, AL_ROLLOFF_FACTOR, emitter->falloffFactor);
        CheckEmitterAL("Setting source rolloff factor", "QZAL_EmitterSetFalloff");
    });
    return QZAL_OK;
}

int32_t QZAL_EmitterSetGain(int32_t index, double gain, int32_t millis)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    // Changed before the loop, so ComputeGain runs after the new gain is set. A negative time is
    // taken as 0.
    emitter->gain.Set(Audio_SafeGain(gain), std::max(millis, 0));
    ForLiveNoises(emitter, [](AudioNoise* noise) {
        qzalSourcef(noise->Source(), AL_GAIN, noise->ComputeGain());
        CheckEmitterAL("Setting source gain", "QZAL_EmitterSetGain");
    });
    return QZAL_OK;
}

int32_t QZAL_EmitterSetListenerMask(int32_t index, uint32_t mask)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    emitter->listenerMask = mask;
    ForLiveNoises(emitter, [mask](AudioNoise* noise) {
        // The instance keeps its own copy of the mask, which has to change along with the
        // source's.
        noise->listenerMask = static_cast<int32_t>(mask);
        qzalSourceListenerMask(noise->Source(), mask);
        CheckEmitterAL("Setting source listener mask", "QZAL_EmitterSetListenerMask");
    });
    return QZAL_OK;
}

int32_t QZAL_EmitterSetPitch(int32_t index, double pitch)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    constexpr double kLeast = std::numeric_limits<float>::min();
    // Written so that NaN fails the comparison and takes the minimum. Zero and -2 also become the
    // smallest normal positive float, while 1.5 is kept.
    emitter->pitch = static_cast<float>(pitch >= kLeast ? pitch : kLeast);
    ForLiveNoises(emitter, [](AudioNoise* noise) {
        qzalSourcef(noise->Source(), AL_PITCH, noise->ComputePitch());
        CheckEmitterAL("Setting source pitch", "QZAL_EmitterSetPitch");
    });
    return QZAL_OK;
}

int32_t QZAL_EmitterSetPosition(int32_t index, double x, double y, double z)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    // Tested before narrowing, so a refused call leaves the old position whole.
    if (!Audio_AllFitFloat(x, y, z)) return Audio_NotFinite();
    Store3(emitter->position, x, y, z);
    return QZAL_OK;
}

int32_t QZAL_EmitterSetVelocity(int32_t index, double x, double y, double z)
{
    AudioEmitter* emitter = Find(index);
    if (!emitter) return NoEmitter();
    if (!Audio_AllFitFloat(x, y, z)) return Audio_NotFinite();
    Store3(emitter->velocity, x, y, z);
    return QZAL_OK;
}
