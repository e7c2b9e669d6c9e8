// Recording on the platform layer: SDL2's capture devices, listed and
// opened by name. SDL converts whatever the hardware delivers into the
// format asked for; its audio thread hands each block to a callback.
#pragma once

#include "os/AudioDevice.h"

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// The capture devices' names in SDL's order; false, with SDL's reason,
// when the list could not be read.
bool AudioCapture_List(std::vector<std::string>* names, std::string* error);

// Opens the named capture device paused, delivering signed 16-bit mono at
// rate in callbacks of about `frames` samples. 0, with SDL's reason, when
// it could not be opened. Pause and close it like an output device.
uint32_t AudioCapture_Open(const char* name, int32_t rate, int32_t frames, AudioDeviceCallback callback, void* user,
                           std::string* error);

}  // namespace os
