// The overlay's main menu bar: "Debug" (one item per built-in window),
// "Views" (the games' debug views), "System" with the overlay's scale and
// alpha, and the title on the right. Main thread, inside a widget frame.
#pragma once

struct OverlayWindow;

void OverlayMenu_Draw(OverlayWindow* windows);

// The item the "Scale" or "Alpha" menu shows ticked for a value, or null.
const char* OverlayMenu_TickedScale(float scale);
const char* OverlayMenu_TickedAlpha(float alpha);
