// The overlay's input feed: the engine's virtual-key codes mapped to the
// widget library's key codes, and the per-step keyboard state handed to the
// library's 1.86 input record (KeysDown[] indexed by virtual-key code, KeyMap
// naming the keys the library itself navigates with, modifier flags).
#pragma once

#include <cstdint>

struct ImGuiIO;

// The widget library's key codes in its current numbering (Tab is 512). The
// library we link (1.86) predates named keys; these codes are ours to report
// and to look keys up by, and the library receives virtual-key codes.
enum OverlayKey : int {
  OverlayKey_None = 0,
  OverlayKey_Tab = 512, OverlayKey_LeftArrow, OverlayKey_RightArrow, OverlayKey_UpArrow,
  OverlayKey_DownArrow, OverlayKey_PageUp, OverlayKey_PageDown, OverlayKey_Home, OverlayKey_End,
  OverlayKey_Insert, OverlayKey_Delete, OverlayKey_Backspace, OverlayKey_Space, OverlayKey_Enter,
  OverlayKey_Escape,
  OverlayKey_LeftCtrl, OverlayKey_LeftShift, OverlayKey_LeftAlt, OverlayKey_LeftSuper,
  OverlayKey_RightCtrl, OverlayKey_RightShift, OverlayKey_RightAlt, OverlayKey_RightSuper,
  OverlayKey_Menu,
  OverlayKey_0,                     // .. OverlayKey_0 + 9
  OverlayKey_A = OverlayKey_0 + 10, // .. OverlayKey_A + 25
  OverlayKey_F1 = OverlayKey_A + 26, // F1 .. F24
  OverlayKey_Apostrophe = OverlayKey_F1 + 24, OverlayKey_Comma, OverlayKey_Minus,
  OverlayKey_Period, OverlayKey_Slash, OverlayKey_Semicolon, OverlayKey_Equal,
  OverlayKey_LeftBracket, OverlayKey_Backslash, OverlayKey_RightBracket, OverlayKey_GraveAccent,
  OverlayKey_CapsLock, OverlayKey_ScrollLock, OverlayKey_NumLock, OverlayKey_PrintScreen,
  OverlayKey_Pause,
  OverlayKey_Keypad0,               // .. OverlayKey_Keypad0 + 9
  OverlayKey_KeypadDecimal = OverlayKey_Keypad0 + 10, OverlayKey_KeypadDivide,
  OverlayKey_KeypadMultiply, OverlayKey_KeypadSubtract, OverlayKey_KeypadAdd,
  OverlayKey_KeypadEnter, OverlayKey_KeypadEqual,
  // A pad's buttons and stick directions, in this order.
  OverlayKey_GamepadStart, OverlayKey_GamepadBack,
  OverlayKey_GamepadFaceLeft, OverlayKey_GamepadFaceRight,
  OverlayKey_GamepadFaceUp, OverlayKey_GamepadFaceDown,
  OverlayKey_GamepadDpadLeft, OverlayKey_GamepadDpadRight,
  OverlayKey_GamepadDpadUp, OverlayKey_GamepadDpadDown,
  OverlayKey_GamepadL1, OverlayKey_GamepadR1, OverlayKey_GamepadL2,
  OverlayKey_GamepadR2, OverlayKey_GamepadL3, OverlayKey_GamepadR3,
  OverlayKey_GamepadLStickLeft, OverlayKey_GamepadLStickRight,
  OverlayKey_GamepadLStickUp, OverlayKey_GamepadLStickDown,
  OverlayKey_GamepadRStickLeft, OverlayKey_GamepadRStickRight,
  OverlayKey_GamepadRStickUp, OverlayKey_GamepadRStickDown,
};
constexpr int kOverlayPadKeys = OverlayKey_GamepadRStickDown - OverlayKey_GamepadStart + 1;

// The library key for a virtual-key code; OverlayKey_None for unmapped codes.
int ImGuiImpl_VirtualKeyToImGuiKey(unsigned virtualKey);

// Points the library's navigation keys at their virtual-key codes. Once per
// context.
void OverlayInput_SetKeyMap(ImGuiIO& io);

// One step's keyboard: down[vk] for the 256 virtual-key codes. Only mapped
// keys reach KeysDown[]. The modifier flags follow the plain shift, control,
// alt and Windows keys every step, so a modifier released while nothing else
// is held does not stay down in the library.
void OverlayInput_FeedKeys(ImGuiIO& io, const bool down[256]);

// One step's mouse in window pixels, divided by the overlay scale; wheel
// deltas in notches (120 units each), given only when one is not 0.
struct OverlayMouse {
  float x = 0, y = 0;
  bool left = false, right = false, middle = false;
  int wheelX = 0, wheelY = 0;
};
void OverlayInput_FeedMouse(ImGuiIO& io, const OverlayMouse& mouse, float scale);

// One pad's keys for a step, indexed from OverlayKey_GamepadStart.
struct OverlayPad {
  bool down[kOverlayPadKeys] = {};
};
// The library's navigation input a pad key drives; -1 for the keys 1.86 has
// no input for (start, back, the stick clicks, the right stick).
int OverlayInput_PadNavInput(int padKey);
// Feeds a pad into the navigation inputs and marks the back-end as having
// one; no pad clears that mark and the inputs.
void OverlayInput_FeedPad(ImGuiIO& io, const OverlayPad* pad);
