/*
 * Mixes blocks of interleaved float samples through buses that all feed one main bus. For each
 * block ClearBuffers sizes and zeroes the buffers, the sources are summed into them, and MixBuses
 * runs the buses and adds the result to the output. Calls that reroute emitters or change effect
 * slots hold the mixer's lock, and some call each other while holding it, so the lock must be
 * re-entrant. Effects are shared between the handle map and the bus slots.
 */
#include "audio/lib/AudioMixer.h"

#include "audio/lib/ALContext.h"
#include "audio/lib/AudioEmitter.h"
#include "audio/lib/Host.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<AudioMixer*> g_mixer{nullptr};

void AddInto(float* to, const float* from, size_t n)
{
    for (size_t i = 0; i < n; ++i) to[i] += from[i];
}

}  // namespace

AudioBuffer::~AudioBuffer() { Host_Free(m_data); }

void AudioBuffer::Resize(int32_t channels, int32_t frames)
{
    channels = std::max(channels, 1);
    frames = std::max(frames, 1);
    // Each dimension has its own limit, so a block can be reallocated although its total size
    // would fit: going from 2 x 512 to 1 x 1024 does so because 1024 frames exceed 512.
    if (m_capacityChannels < channels || m_capacityFrames < frames) {
        Host_Free(m_data);
        m_data = static_cast<float*>(Host_Alloc(sizeof(float) * static_cast<size_t>(channels) * frames));
        m_capacityChannels = channels;
        m_capacityFrames = frames;
    }
    m_channels = channels;
    m_frames = frames;
    // Zeroed on each call, reused or not, because sources are added to what the buffer holds.
    if (m_data) memset(m_data, 0, sizeof(float) * static_cast<size_t>(channels) * frames);
}

float AudioBuffer::Get(int32_t channel, int32_t frame) const
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_frames || !m_data) return 0.0f;
    // In stereo, channel 1 of frame 3 is sample 1 + 3 x 2 = 7. Positions outside the current size
    // read as silence, even where the allocation is larger.
    return m_data[channel + static_cast<size_t>(frame) * m_channels];
}

void AudioBuffer::Set(int32_t channel, int32_t frame, float value)
{
    if (channel < 0 || channel >= m_channels || frame < 0 || frame >= m_frames || !m_data) return;
    m_data[channel + static_cast<size_t>(frame) * m_channels] = value;
}

AudioMixerBus::AudioMixerBus(int32_t h) : handle(h), gain(nullptr, 0, AudioMixer_DeviceParameters()) {}

void AudioMixerBus::SetGain(double value) { gain.SetGain(value); }

void AudioMixerBus::RunEffects()
{
    float* data = buffer.Data();
    const int32_t channels = buffer.Channels(), frames = buffer.Frames();
    // Slots run in index order, each on the output of the one before, and empty slots are skipped.
    for (const std::shared_ptr<AudioEffect>& slot : slots)
        if (slot) slot->Process(data, channels, frames);
    gain.Process(data, channels, frames);
}

AudioMixer::AudioMixer() : m_lock(Host_Mutex().create()), m_mainBus(new AudioMixerBus(m_nextHandle++)) {}

AudioMixer::~AudioMixer()
{
    // Withdrawn before the buses are freed, and only if this mixer is the published one, so that
    // deleting another leaves it in place.
    if (g_mixer.load() == this) g_mixer.store(nullptr);
    // Emitters outlive no mixer in the library; a test's may, and must not
    // keep a freed bus.
    for (AudioEmitter* emitter : m_mainBus->emitters) emitter->bus = nullptr;
    for (AudioMixerBus* bus : m_buses) {
        for (AudioEmitter* emitter : bus->emitters) emitter->bus = nullptr;
        delete bus;
    }
    delete m_mainBus;
    Host_Mutex().destroy(m_lock);
}

int32_t AudioMixer::CreateBus()
{
    HostLock hold(m_lock);
    m_buses.push_back(new AudioMixerBus(m_nextHandle++));
    return m_buses.back()->handle;
}

void AudioMixer::DestroyBus(AudioMixerBus* bus)
{
    HostLock hold(m_lock);
    auto it = std::find(m_buses.begin(), m_buses.end(), bus);
    if (it == m_buses.end()) return;
    // Copied because routing each emitter away erases it from bus->emitters, which would upset a
    // loop over that list.
    const std::vector<AudioEmitter*> routed = bus->emitters;
    // The emitters must leave before the delete, or they would keep a pointer to the freed bus.
    for (AudioEmitter* emitter : routed) RouteEmitterToMainBus(emitter);
    m_buses.erase(it);
    delete bus;
}

AudioMixerBus* AudioMixer::FindBus(int32_t handle)
{
    if (m_mainBus->handle == handle) return m_mainBus;
    for (AudioMixerBus* bus : m_buses)
        if (bus->handle == handle) return bus;
    return nullptr;
}

int32_t AudioMixer::CreateEffect(int32_t type, const double* values, int32_t count)
{
    std::shared_ptr<AudioEffect> effect = AudioEffect_Create(type, values, count, AudioMixer_DeviceParameters());
    if (!effect) return -1;
    m_effects[effect->GetId()] = effect;
    return effect->GetId();
}

// Drops only the handle's share: an effect that also sits in a bus slot lives on and keeps running
// there.
void AudioMixer::ReleaseEffect(int32_t handle) { m_effects.erase(handle); }

std::shared_ptr<AudioEffect> AudioMixer::FindEffect(int32_t handle)
{
    auto it = m_effects.find(handle);
    return it == m_effects.end() ? nullptr : it->second;
}

void AudioMixer::UpdateEffectsForDevice(const DeviceParameters& device)
{
    HostLock hold(m_lock);
    for (auto& [id, effect] : m_effects) effect->SetDeviceParameters(device);
}

void AudioMixer::RouteEmitterToBus(AudioEmitter* emitter, AudioMixerBus* bus)
{
    if (emitter->GetBus() == bus) return;
    HostLock hold(m_lock);
    // Has to come before SetBus, since it finds the old list through the emitter's current bus.
    ForgetEmitter(emitter);
    if (std::find(bus->emitters.begin(), bus->emitters.end(), emitter) == bus->emitters.end())
        bus->emitters.push_back(emitter);
    emitter->SetBus(bus);
}

void AudioMixer::ForgetEmitter(AudioEmitter* emitter)
{
    AudioMixerBus* bus = emitter->GetBus();
    if (!bus) return;
    HostLock hold(m_lock);
    const auto it = std::find(bus->emitters.begin(), bus->emitters.end(), emitter);
    if (it != bus->emitters.end()) bus->emitters.erase(it);
}

void AudioMixer::SetBusEffect(AudioMixerBus* bus, int32_t slot, std::shared_ptr<AudioEffect> effect)
{
    if (slot < 0 || slot >= kBusEffectSlots) return;
    // Declared outside the locked block so that the last reference to the old effect, if this is
    // it, is dropped after the lock is released.
    std::shared_ptr<AudioEffect> old;
    {
        HostLock hold(m_lock);
        old = std::move(bus->slots[slot]);
        bus->slots[slot] = std::move(effect);
    }
}

std::shared_ptr<AudioEffect> AudioMixer::GetBusEffect(AudioMixerBus* bus, int32_t slot)
{
    if (slot < 0 || slot >= kBusEffectSlots) return nullptr;
    HostLock hold(m_lock);
    return bus->slots[slot];
}

void AudioMixer::ClearBuffers(int32_t sourceChannels, int32_t outputChannels, int32_t frames)
{
    m_scratch.Resize(sourceChannels, frames);
    m_mainBus->buffer.Resize(outputChannels, frames);
    for (AudioMixerBus* bus : m_buses) bus->buffer.Resize(outputChannels, frames);
}

// Expects ClearBuffers to have run with the same channel and frame counts, since that many samples
// are read from each bus. It takes no lock itself, so a caller must hold Lock() if buses or slots
// can change meanwhile.
void AudioMixer::MixBuses(float* output, int32_t channels, int32_t frames)
{
    const size_t n = static_cast<size_t>(channels) * frames;
    float* main = m_mainBus->buffer.Data();
    for (AudioMixerBus* bus : m_buses) {
        // A bus that no emitter feeds keeps its effects frozen.
        if (!bus->GetBypass() && !bus->emitters.empty()) bus->RunEffects();
        AddInto(main, bus->buffer.Data(), n);
    }
    // Runs last, because the main buffer must hold the other buses' sums first. A bypassed bus
    // still passes its sound on, without effects or gain.
    if (!m_mainBus->GetBypass()) m_mainBus->RunEffects();
    AddInto(output, main, n);
}

AudioMixer* AudioMixer_Get() { return g_mixer.load(); }
void AudioMixer_Set(AudioMixer* mixer) { g_mixer.store(mixer); }

DeviceParameters AudioMixer_DeviceParameters()
{
    // Without a current device the defaults of DeviceParameters are returned.
    DeviceParameters p;
    if (const ALCdevice_struct* device = QZOpenAL_GetContextDevice(QZOpenAL_GetCurrentContext())) {
        p.sampleRate = static_cast<int32_t>(device->frequency);
        p.channels = device->channelCount;
    }
    return p;
}
