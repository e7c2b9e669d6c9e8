// The screens attached to the desktop: their number, places, refresh rate
// and density, and the cursor's place on them. Main thread only.
#pragma once

#include "os/Window.h"

#include <cstdint>

namespace os {

int32_t Display_Count();
// The bounds of screen `index` in desktop coordinates; false when unknown.
bool Display_Bounds(int32_t index, Rect* out);
// The refresh rate of the first screen's current mode; 0 when unknown.
int32_t Display_RefreshRate();
// Logical pixels per inch of the first screen; 96 when unknown.
float Display_DpiX();
float Display_DpiY();
// Moves the cursor to a point of the desktop.
void Mouse_WarpGlobal(int32_t x, int32_t y);

}  // namespace os
