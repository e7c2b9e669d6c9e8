// The live-wallpaper built-ins (wallpaper_set_config,
// wallpaper_set_subscriptions), the companion's messages about the config
// and subscriptions, and events 79 and 81. Main thread only.
#pragma once

#include <cstddef>

// One message text from the companion: a bad one is logged and ignored.
void Wallpaper_HandleMessage(const char* text, size_t length);
// Registers the built-ins, the link's start-up and message handler, and
// the frame loop's wallpaper step (the link, then the desktop mouse).
void WallpaperConfig_Install();
