// The least joystick layer: the first two SDL joysticks read the way the
// input passes poll a system joystick (axes 0-65535 with 32768 at rest,
// eight buttons as a bit mask). SDL's joystick subsystem starts only when a
// joystick is first looked for, so a game that never asks never starts it.
// Main thread only.
#pragma once

#include <cstdint>

namespace os {

constexpr int32_t kJoystickSlots = 2;

struct JoystickPosition {
    uint32_t x = 32768, y = 32768;  // axes 0 and 1, 0 to 65535
    uint32_t buttons = 0;           // bit n: button n + 1 held (buttons 1-8)
};

// Starts SDL's joystick subsystem when it is not running; false when it
// cannot start.
bool Joystick_Start();
// How many times Joystick_Start had to start the subsystem in this process.
int32_t Joystick_SubsystemStarts();
// Whether joystick `slot` (0 or 1) opens: SDL joystick `slot`, opened and
// kept. A slot whose device went away is closed and opened afresh.
bool Joystick_Open(int32_t slot);
// Reads an opened joystick; false when it is not open or no longer attached.
bool Joystick_Read(int32_t slot, JoystickPosition* out);
// Closes the joysticks and stops the subsystem when this layer started it.
void Joystick_Stop();

}  // namespace os
