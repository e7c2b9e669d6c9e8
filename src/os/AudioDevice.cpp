/*
 * Opens, pauses and closes SDL output devices by id, where 0 means no device. Every successful
 * open keeps one reference on SDL's audio and must be matched by one AudioDevice_Close. Two
 * process-wide handlers stand beside this: one receives the ALSA library's messages, the other
 * hears of output devices that were removed.
 */
#include "os/AudioDevice.h"

#include "os/DynamicLibrary.h"

#include <SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace os {
namespace {

// Atomic, so a handler can be replaced while another thread reads it; null means nobody listens.
std::atomic<void (*)(uint32_t)> g_removedHandler{nullptr};
std::atomic<void (*)(const char*)> g_libraryLog{nullptr};

// The ALSA library's error handler: its format and arguments become one line.
constexpr size_t kLibraryLineBytes = 512;
void AlsaMessage(const char* file, int line, const char* function, int, const char* format, ...)
{
    // Loaded once, so the pointer tested is also the one called.
    void (*log)(const char*) = g_libraryLog.load();
    if (!log) return;
    char text[kLibraryLineBytes];
    const int head = snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) ", file, line, function);
    va_list args;
    va_start(args, format);
    // snprintf returns the length it wanted, which can exceed the buffer. The message is added
    // only if room is left, and is cut to fit.
    if (head >= 0 && static_cast<size_t>(head) < sizeof text) vsnprintf(text + head, sizeof text - head, format, args);
    va_end(args);
    log(text);
    // Sent on its own, so even a line cut at 511 characters ends with a line break.
    log("\n");
}

}  // namespace

void AudioDevice_SetLibraryLog(void (*log)(const char* line)) { g_libraryLog.store(log); }

void AudioDevice_RouteLibraryMessages()
{
    static bool routed = false;
    if (routed) return;
    // Set before the attempt, so a missing library is not looked for again at every open.
    routed = true;
    // Another driver chosen by name never loads ALSA: nothing to route.
    const char* driver = SDL_getenv("SDL_AUDIODRIVER");
    if (driver && *driver && SDL_strcasecmp(driver, "alsa") != 0) return;
    // The library SDL opens for ALSA; it stays loaded, so the handler set
    // here is the one SDL's use of it meets.
    void* alsa = Library_Open("libasound.so.2");
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    // Without the library or the symbol, ALSA keeps its own handler and audio still opens.
    auto setHandler = alsa ? reinterpret_cast<int (*)(Handler)>(Library_Symbol(alsa, "snd_lib_error_set_handler")) : nullptr;
    if (setHandler) setHandler(AlsaMessage);
}

uint32_t AudioDevice_Open(const AudioDeviceSpec& want, AudioDeviceSpec* have, AudioDeviceCallback callback,
                          void* user, bool allowChanges)
{
    AudioDevice_RouteLibraryMessages();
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
    // The sample format is never in the allowed changes: SDL converts it if the hardware differs.
    const int changes = allowChanges ? (SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) : 0;
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &w, &h, changes);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    // With changes allowed, the caller has to produce sound at the rate and channel count returned
    // here.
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
    // The device goes before the reference, since dropping the last one shuts SDL's audio down.
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice_SetRemovedHandler(void (*handler)(uint32_t id)) { g_removedHandler.store(handler); }

void AudioDevice_Removed(uint32_t id, bool capture)
{
    void (*handler)(uint32_t) = g_removedHandler.load();
    // The loss of a capture device is not passed on.
    if (!capture && handler) handler(id);
}

}  // namespace os
