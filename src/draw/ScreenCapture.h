// screen_save and screen_save_part: what has been drawn into the back
// buffer, saved as a PNG in the save area.
#pragma once

#include <cstdint>

// Saves a rectangle of the back buffer (already clipped); nothing when it reads nothing.
void ScreenCapture_Save(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, const char* caller);
// Registers the built-ins and the image decoders.
void ScreenCapture_Install();
