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

// A start-up failure: the text goes to standard error and, with a display,
// also into a box titled with the display name (the program's name before
// a game has given one). Returns 1.
int Platform_ShowStartupError(const char* utf8);

// A warning box with its own title and no owner window, shown only when a
// display is reachable and the video driver is not the offscreen one;
// false when none was shown.
bool Platform_ShowWarning(const char* title, const char* utf8);
