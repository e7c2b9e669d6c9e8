// Modal message boxes for script messages and start-up failures.
#pragma once

// The title of every message box: the game's display name.
void Platform_SetDisplayName(const char* utf8);
const char* Platform_DisplayName();

// True when a desktop display can be reached (X11 or Wayland).
bool Platform_DisplayAvailable();

// Shows a top-most message box with an OK button and waits for it. Without
// a display the text goes to standard error instead. Returns 1 (OK).
int Platform_ShowMessage(const char* utf8);
