#include "debug/OverlayWindow.h"

// Draws nothing yet.
void DbgViews_DrawAll(OverlayWindow&) {}

void DbgViews_MenuItems() {}
