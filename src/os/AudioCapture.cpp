/*
 * Lists and opens SDL's recording devices, marked by the 1 passed as SDL's capture argument.
 * Listing borrows SDL's audio only for the call, while a successful open keeps its reference until
 * AudioDevice_Close.
 */
#include "os/AudioCapture.h"

#include "os/AudioDevice.h"

#include <SDL.h>

namespace os {

bool AudioCapture_List(std::vector<std::string>* names, std::string* error)
{
    names->clear();
    AudioDevice_RouteLibraryMessages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    const int count = SDL_GetNumAudioDevices(1);
    if (count < 0) *error = SDL_GetError();
    // A count of -1 skips the loop, and the reference is still given back below.
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        // A device without a name keeps its place as an empty entry, so positions match SDL's
        // indexes.
        names->push_back(name ? name : "");
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return count >= 0;
}

uint32_t AudioCapture_Open(const char* name, int32_t rate, int32_t frames, AudioDeviceCallback callback, void* user,
                           std::string* error)
{
    AudioDevice_RouteLibraryMessages();
    // Each open holds one reference on SDL's audio, which the close drops.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(frames);
    want.callback = callback;
    want.userdata = user;
    SDL_AudioSpec have;
    SDL_zero(have);
    // No changes are allowed, so SDL converts and the callback gets the requested format.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (id == 0) {
        *error = SDL_GetError();
        // No close follows a failed open, so its reference goes here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return id;
}

}  // namespace os
