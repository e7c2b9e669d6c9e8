// The two gamepad back ends over the os layer: controllers in slots 0-3
// (read every step in the classic pad layout) and plain joysticks in slots
// 4-11 (raw values, or the standard layout through their mapping).
// Main thread only.
#pragma once

#include <cstdint>

namespace os {
struct ControllerState;
}

// Starts the back ends and builds the slot table (the game's start).
void GamePad_Init();
// Whether the controller back end runs.
bool GamePad_ControllersLoaded();
// Finds attached and vanished controllers (start-up and device changes).
void GamePad_DetectXInput();
// Reads every connected controller slot (once per step).
void GamePad_PollXInput();
// Converts one controller reading into the slot.
void GamePad_UpdateXInput(int32_t slot, const os::ControllerState& state);
// Finds attached and vanished joysticks (device changes).
void DInput_EnumerateDevices();
// Reads every joystick (once per step).
void DInput_PollDevices();
// Frees the slot table and closes every device.
void GamePad_ShutdownDevices();
