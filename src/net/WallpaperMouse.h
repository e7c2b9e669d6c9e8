// The desktop mouse of a live wallpaper: while the companion's
// "desktop_mouse" data is subscribed, the pointer's moves and button
// changes anywhere on the desktop reach the game as the window's mouse
// messages, in client coordinates. The wheel is not seen outside the
// window. Main thread only.
#pragma once

void WallpaperMouse_Hook(bool on);
bool WallpaperMouse_Hooked();
// Once a frame: hands what changed since the last frame to the window.
void WallpaperMouse_Step();
