// Modal message boxes for script messages and start-up failures.
#pragma once

// The title of every message box: the game's display name.
void Platform_SetDisplayName(const char* utf8);
const char* Platform_DisplayName();

// True when a box or dialog shown now would be seen: a desktop display can
// be reached (X11 or Wayland) and the program does not draw on SDL's
// offscreen or dummy driver, whose windows nobody sees (a box there would
// wait for a click that cannot come).
bool Platform_DialogsVisible();

// Shows a top-most message box with an OK button and waits for it. Where no
// box would be seen the text goes to standard error instead. Returns 1 (OK).
int Platform_ShowMessage(const char* utf8);

// A start-up failure: the text goes to standard error and, where a box
// would be seen, also into a box titled with the display name (the
// program's name before a game has given one). Returns 1.
int Platform_ShowStartupError(const char* utf8);

// A warning box with its own title and no owner window, shown only where it
// would be seen; false when none was shown.
bool Platform_ShowWarning(const char* title, const char* utf8);
