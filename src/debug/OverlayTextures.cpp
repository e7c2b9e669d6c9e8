#include "debug/OverlayWindow.h"

// Draws nothing yet.
void DebugOverlay_TexturesWindow(OverlayWindow&) {}
