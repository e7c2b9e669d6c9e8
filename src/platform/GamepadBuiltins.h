// The gamepad built-ins and the gamepad steps of the program. Main thread only.
#pragma once

// The "Gamepad.." registrar; loads the mapping list after registering.
void InitGamepadFunctions();
// Fills the program's gamepad steps and adds the registrar.
void Gamepad_Install();
// A device came or went: controllers and joysticks are looked for again.
void Gamepad_DeviceChanged();
