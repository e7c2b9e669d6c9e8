// The keyboard and mouse built-ins and the input variables (mouse_x to
// keyboard_string). Main thread only.
#pragma once

#include <cstdint>

// Posted messages that carry synthesised input (this process only).
enum : uint32_t {
    IO_MESSAGE_KEY_DOWN = 0x400,     // wParam key, lParam bit 0 repeat
    IO_MESSAGE_KEY_UP = 0x401,       // wParam key
    IO_MESSAGE_BUTTON_DOWN = 0x402,  // wParam button, lParam y << 16 | x
    IO_MESSAGE_BUTTON_UP = 0x403,
};

// The "Interaction.." registrar: keyboard and mouse built-ins.
void InitInteractionFunctions();
// The platform registrar's device-mouse built-ins.
void InitDeviceMouseFunctions();
// Gives the input variables their accessors (after each registration of the table).
void Input_InstallVariables();
// Releases every key a script still holds down.
void Input_ReleaseHeldKeys();
// Back to the state at process start (the key marks, the virtual-keyboard flag).
void InputBuiltins_Reset();

// Fills the program's input steps and adds the registrars.
void Input_Install();
