// The sound output of the platform layer: SDL2's default playback device,
// driven by a callback on SDL's own audio thread. Only this file talks to
// SDL's audio; the engine's audio library sits above it.
#pragma once

#include <cstdint>

namespace os {

struct AudioDeviceSpec {
    int32_t frequency = 48000;
    int32_t channels = 2;
    int32_t frames = 1024;  // frames per callback
    bool isFloat = true;    // 32-bit float in native order, else signed 16-bit
};

// Called on the audio thread with the block to fill (bytes long).
using AudioDeviceCallback = void (*)(void* user, uint8_t* stream, int32_t bytes);

// Opens the default output paused. allowChanges lets the device pick its own
// rate and channel count (written to *have). 0 when SDL's audio or the
// device could not be opened. Main thread only.
uint32_t AudioDevice_Open(const AudioDeviceSpec& want, AudioDeviceSpec* have, AudioDeviceCallback callback,
                          void* user, bool allowChanges);
void AudioDevice_Pause(uint32_t id, bool pause);
// Waits for a running callback to return, then closes the device.
void AudioDevice_Close(uint32_t id);

// Removal notices: the event pump reports a device that went away; the
// handler set here (null: none) hears of output devices only.
// The sound libraries under SDL print their own complaints (the ALSA
// library's "ALSA lib ..." lines, on a machine without a sound card) to
// standard error: once routed, they go to `log` instead (null: nowhere).
// The opens route them; the log is read on the thread that opens.
void AudioDevice_SetLibraryLog(void (*log)(const char* line));
void AudioDevice_RouteLibraryMessages();

void AudioDevice_SetRemovedHandler(void (*handler)(uint32_t id));
void AudioDevice_Removed(uint32_t id, bool capture);

}  // namespace os
