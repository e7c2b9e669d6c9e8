// The gamepad layer over SDL's game controllers and joysticks. The first
// four devices SDL opens as game controllers fill the controller slots and
// read in the classic pad layout; every other joystick is offered as a
// plain device with its GUID, ids and raw buttons, axes and hats.
// SDL's subsystem starts only when the game asks for gamepads. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace os {

constexpr int32_t kControllerSlots = 4;

// One controller in the classic pad layout: button bits 0-3 d-pad up, down,
// left, right; 4 start; 5 back; 6, 7 stick presses; 8, 9 shoulders; 12-15
// A, B, X, Y. Triggers 0-255; sticks signed 16-bit with up positive.
struct ControllerState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// A plain joystick as the device list shows it.
struct JoystickInfo {
    int32_t instance = -1;  // SDL's instance id: the same device across lists
    uint8_t guid[16] = {};
    uint16_t vendor = 0, product = 0;
    char name[128] = {};
    int32_t buttons = 0, axes = 0, hats = 0;
};

// Starts SDL's game-controller subsystem (with the joysticks); false when
// it cannot start.
bool Gamepad_Start();
void Gamepad_Stop();

// Opens attached game controllers into free controller slots and closes
// slots whose controller went away.
void Gamepad_RefreshControllers();
// False when no controller is attached in the slot.
bool Gamepad_ReadController(int32_t slot, ControllerState* out);
// The slot's classic subtype number (1 standard pad, 2 wheel, ...), 0 when unknown.
int32_t Gamepad_ControllerSubtype(int32_t slot);
// The name the slot's controller gives itself, "" when none.
std::string Gamepad_ControllerName(int32_t slot);
void Gamepad_Rumble(int32_t slot, uint16_t low, uint16_t high);

// Lists attached joysticks that SDL does not treat as game controllers;
// gives how many were written (at most `capacity`).
int32_t Gamepad_ListJoysticks(JoystickInfo* out, int32_t capacity);
// Opens the joystick; false when it is no longer attached.
bool Gamepad_OpenJoystick(int32_t instance);
void Gamepad_CloseJoystick(int32_t instance);
// Reads an open joystick: buttons 0/1, axes -1..1, hats as direction bits
// (1 up, 2 right, 4 down, 8 left). False when it is not attached.
bool Gamepad_ReadJoystick(int32_t instance, float* buttons, int32_t buttonCount, float* axes, int32_t axisCount,
                          int32_t* hats, int32_t hatCount);

}  // namespace os
