// The keyboard as the system sees it right now, apart from the window's
// events: keys held, the Shift sides, Num Lock, and the text input switch.
// Main thread only; all answers are false before video starts.
#pragma once

#include <cstdint>

namespace os {

// True while the key with this virtual-key number is held.
bool Keyboard_IsDown(int32_t key);
// True while any key 8-254 is held.
bool Keyboard_AnyDown();
void Keyboard_ShiftSides(bool* left, bool* right);
bool Keyboard_NumLock();
void Keyboard_SetNumLock(bool on);
// Starts or stops text input (the on-screen keyboard where there is one).
void Keyboard_TextInput(bool on);

}  // namespace os
