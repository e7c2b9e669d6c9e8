// What the overlay's widget frame is fed from the engine at its start: the
// display size and frame time, the step's mouse, keys and typed characters,
// and the first connected pad. Main thread only.
#pragma once

#include "debug/OverlayInput.h"

#include <cstdint>

class GamepadDevice;

// Feeds this frame's display and input to the widget library (current
// context). Characters typed since the last feed go with it.
void ImGuiImpl_NewFrame();

// A character the window received (the input passes' hook). Kept for the
// next feed while the overlay is shown; a full queue drops the rest.
void OverlayFeed_Character(uint32_t code);

// A pad's buttons and sticks as the overlay's pad keys. Controller slots
// (0-3 of the slot list) use the classic pad layout's indices, other slots
// the standard layout's; sticks within 0.01 of the centre count as centred.
void OverlayFeed_ReadPad(const GamepadDevice& pad, bool controllerSlot, OverlayPad* out);
