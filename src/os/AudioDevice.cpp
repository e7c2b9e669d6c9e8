#include "os/AudioDevice.h"

#include <SDL.h>

#include <atomic>

namespace os {
namespace {

std::atomic<void (*)(uint32_t)> g_removedHandler{nullptr};

}  // namespace

uint32_t AudioDevice_Open(const AudioDeviceSpec& want, AudioDeviceSpec* have, AudioDeviceCallback callback,
                          void* user, bool allowChanges)
{
    // Each open holds one reference on SDL's audio, which the close drops.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec w;
    SDL_zero(w);
    w.freq = want.frequency;
    w.format = want.isFloat ? AUDIO_F32SYS : AUDIO_S16SYS;
    w.channels = static_cast<Uint8>(want.channels);
    w.samples = static_cast<Uint16>(want.frames);
    w.callback = callback;
    w.userdata = user;
    SDL_AudioSpec h;
    SDL_zero(h);
    const int changes = allowChanges ? (SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) : 0;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &w, &h, changes);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    if (have) {
        have->frequency = h.freq;
        have->channels = h.channels;
        have->frames = h.samples;
        have->isFloat = h.format == AUDIO_F32SYS;
    }
    return id;
}

void AudioDevice_Pause(uint32_t id, bool pause)
{
    if (id) SDL_PauseAudioDevice(id, pause ? 1 : 0);
}

void AudioDevice_Close(uint32_t id)
{
    if (!id) return;
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice_SetRemovedHandler(void (*handler)(uint32_t id)) { g_removedHandler.store(handler); }

void AudioDevice_Removed(uint32_t id, bool capture)
{
    void (*handler)(uint32_t) = g_removedHandler.load();
    if (!capture && handler) handler(id);
}

}  // namespace os
