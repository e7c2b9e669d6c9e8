// The in-game debug overlay: the widget library's frame begun with each
// rendered frame and drawn over it while the overlay is shown (the main menu
// bar, the title and the eight built-in windows), and the pair that brackets
// other drawing in window pixels. The overlay's switches live in
// core/DebugOverlayFlags.h. Main thread only.
#pragma once

#include <cstdint>

struct OverlayWindow;

// Fills the frame timing's and the input passes' hooks.
void DebugOverlay_Install();

// The widget and plot contexts and the windows exist (made at the first
// frame the overlay is shown).
bool DebugOverlay_Created();
// Created and shown: the widget library's wish to take the mouse or the
// keyboard (false otherwise).
bool DebugOverlay_WantsMouse();
bool DebugOverlay_WantsKeyboard();
// The first of the eight built-in windows, linked in menu order; null before
// creation.
OverlayWindow* DebugOverlay_Windows();

// The texts of the title in the menu bar: the engine's version and, when the
// game's data file has a header, the game's version and name.
struct OverlayTitle {
    char engine[64];
    char game[320];  // empty without a header
};
void DebugOverlay_Title(OverlayTitle* out);

// Bracket engine drawing in window pixels (y down), e.g. the virtual keys.
void DebugOverlay_BeginRender();
void DebugOverlay_EndRender();
