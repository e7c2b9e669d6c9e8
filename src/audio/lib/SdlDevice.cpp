// The SDL playback device. SDL's own audio thread calls back for each block;
// the main thread only opens, starts, stops and closes it, never while it
// holds the context's or the mixer's lock.
#include "audio/lib/ALBuffer.h"
#include "audio/lib/Devices.h"
#include "audio/lib/Library.h"
#include "audio/lib/Mixer.h"
#include "os/AudioDevice.h"

#include <atomic>
#include <cstring>

namespace {

// The id of the open SDL output, for removal notices.
std::atomic<uint32_t> g_openId{0};

void OnRemoved(uint32_t id)
{
    if (id != 0 && id == g_openId.load()) QZAL_NotifyDeviceChanged();
}

}  // namespace

int32_t SdlDevice_FormatForChannels(int32_t channels)
{
    switch (channels) {
    case 1: return AL_FORMAT_MONO_FLOAT32;
    case 2: return AL_FORMAT_STEREO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 7: return AL_FORMAT_61CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return 0;
    }
}

ALCdevice_sdl::~ALCdevice_sdl()
{
    StopPlayback();
}

void ALCdevice_sdl::OpenPlayback(const char*)
{
    os::AudioDeviceSpec want, have;
    m_id = os::AudioDevice_Open(want, &have, Callback, this, true);
    int32_t f = m_id ? SdlDevice_FormatForChannels(have.channels) : 0;
    if (m_id && f == 0) {
        // A channel count without a layout here (3, 5, more than 8) would
        // give a frame size that does not match: ask for stereo outright.
        os::AudioDevice_Close(m_id);
        want.frequency = have.frequency;
        m_id = os::AudioDevice_Open(want, &have, Callback, this, false);
        f = m_id ? SdlDevice_FormatForChannels(have.channels) : 0;
    }
    if (!m_id || f == 0 || !have.isFloat) {
        ClosePlayback();
        AL_SetError(AL_INVALID_VALUE);
        return;
    }
    format = f;
    frequency = static_cast<uint32_t>(have.frequency);
    channelCount = have.channels;
    g_openId.store(m_id);
    os::AudioDevice_SetRemovedHandler(OnRemoved);
}

void ALCdevice_sdl::ClosePlayback()
{
    if (!m_id) return;
    uint32_t expected = m_id;
    g_openId.compare_exchange_strong(expected, 0);
    os::AudioDevice_Close(m_id);
    m_id = 0;
}

void ALCdevice_sdl::StartPlayback() { os::AudioDevice_Pause(m_id, false); }

void ALCdevice_sdl::StopPlayback()
{
    os::AudioDevice_Pause(m_id, true);
    ClosePlayback();
}

void ALCdevice_sdl::Callback(void* self, uint8_t* stream, int32_t bytes)
{
    auto* device = static_cast<ALCdevice_sdl*>(self);
    memset(stream, 0, static_cast<size_t>(bytes));
    const int32_t frameBytes = FormatChannels(device->format) * FormatBytesPerSample(device->format);
    if (frameBytes <= 0) return;
    const auto frames = static_cast<uint32_t>(bytes / frameBytes);
    device->CatchUp(frames);
    Mixer_MixSources(device, stream, frames);
    Mixer_AdvanceSources(device, frames);
}
