/*
 * Translates one step of keyboard, mouse and pad state into the fields of the ImGuiIO record it is
 * given, and keeps no state of its own. Keys stay indexed by virtual-key code: one constant table
 * decides which codes pass, and a second tells the library at which codes its own navigation keys
 * sit, so that map has to be set before key navigation can find anything in the fed array. Pad
 * keys take another path, through a switch that picks a navigation input for each. Mouse positions
 * are scaled into overlay units, while wheel movement accumulates.
 */
#include "debug/OverlayInput.h"

#include <imgui.h>

namespace {

// Both ends are inclusive, and a run maps onto consecutive OverlayKey values. Reordering the
// letters, digits, keypad digits or function keys in that enum would therefore break the runs that
// start at firstKey.
struct KeyRange {
  unsigned firstVk, lastVk;
  int firstKey;
};

// Every mapped virtual key, as runs of consecutive codes.
constexpr KeyRange kKeyRanges[] = {
    {0x08, 0x08, OverlayKey_Backspace}, {0x09, 0x09, OverlayKey_Tab},
    {0x0D, 0x0D, OverlayKey_Enter},     {0x13, 0x13, OverlayKey_Pause},
    {0x1B, 0x1B, OverlayKey_Escape},    {0x20, 0x20, OverlayKey_Space},
    {0x21, 0x21, OverlayKey_PageUp},    {0x22, 0x22, OverlayKey_PageDown},
    {0x23, 0x23, OverlayKey_End},       {0x24, 0x24, OverlayKey_Home},
    {0x25, 0x25, OverlayKey_LeftArrow}, {0x26, 0x26, OverlayKey_UpArrow},
    {0x27, 0x27, OverlayKey_RightArrow}, {0x28, 0x28, OverlayKey_DownArrow},
    {0x2C, 0x2C, OverlayKey_PrintScreen}, {0x2D, 0x2D, OverlayKey_Insert},
    {0x2E, 0x2E, OverlayKey_Delete},    {0x30, 0x39, OverlayKey_0},
    {0x41, 0x5A, OverlayKey_A},         {0x5B, 0x5B, OverlayKey_LeftSuper},
    {0x5C, 0x5C, OverlayKey_RightSuper}, {0x60, 0x69, OverlayKey_Keypad0},
    {0x6A, 0x6A, OverlayKey_KeypadMultiply}, {0x6B, 0x6B, OverlayKey_KeypadAdd},
    {0x6D, 0x6D, OverlayKey_KeypadSubtract}, {0x6E, 0x6E, OverlayKey_KeypadDecimal},
    {0x6F, 0x6F, OverlayKey_KeypadDivide}, {0x70, 0x7B, OverlayKey_F1},
    {0xA0, 0xA0, OverlayKey_LeftShift}, {0xA1, 0xA1, OverlayKey_RightShift},
    {0xA2, 0xA2, OverlayKey_LeftCtrl},  {0xA3, 0xA3, OverlayKey_RightCtrl},
    {0xA4, 0xA4, OverlayKey_LeftAlt},   {0xA5, 0xA5, OverlayKey_RightAlt},
    {0xBA, 0xBA, OverlayKey_Semicolon}, {0xBB, 0xBB, OverlayKey_Equal},
    {0xBC, 0xBC, OverlayKey_Comma},     {0xBD, 0xBD, OverlayKey_Minus},
    {0xBE, 0xBE, OverlayKey_Period},    {0xBF, 0xBF, OverlayKey_Slash},
    {0xC0, 0xC0, OverlayKey_GraveAccent}, {0xDB, 0xDB, OverlayKey_LeftBracket},
    {0xDC, 0xDC, OverlayKey_Backslash}, {0xDD, 0xDD, OverlayKey_RightBracket},
    {0xDE, 0xDE, OverlayKey_Apostrophe},
};

// The library's own navigation and shortcut keys, by virtual-key code.
struct NavKey {
  ImGuiKey key;
  unsigned vk;
};
// Each code here also has to be covered by kKeyRanges, because OverlayInput_FeedKeys holds the
// KeysDown entry of an unmapped code at false.
constexpr NavKey kNavKeys[] = {
    {ImGuiKey_Tab, 0x09},       {ImGuiKey_LeftArrow, 0x25}, {ImGuiKey_RightArrow, 0x27},
    {ImGuiKey_UpArrow, 0x26},   {ImGuiKey_DownArrow, 0x28}, {ImGuiKey_PageUp, 0x21},
    {ImGuiKey_PageDown, 0x22},  {ImGuiKey_Home, 0x24},      {ImGuiKey_End, 0x23},
    {ImGuiKey_Insert, 0x2D},    {ImGuiKey_Delete, 0x2E},    {ImGuiKey_Backspace, 0x08},
    {ImGuiKey_Space, 0x20},     {ImGuiKey_Enter, 0x0D},     {ImGuiKey_Escape, 0x1B},
    {ImGuiKey_A, 'A'},          {ImGuiKey_C, 'C'},          {ImGuiKey_V, 'V'},
    {ImGuiKey_X, 'X'},          {ImGuiKey_Y, 'Y'},          {ImGuiKey_Z, 'Z'},
};

} // namespace

// The runs do not overlap, so the scan may stop at the first hit. For example 0x43 falls in the
// run from 0x41, is 2 past its start and gives OverlayKey_A + 2.
int ImGuiImpl_VirtualKeyToImGuiKey(unsigned virtualKey) {
  for (const KeyRange& r : kKeyRanges)
    if (virtualKey >= r.firstVk && virtualKey <= r.lastVk)
      return r.firstKey + static_cast<int>(virtualKey - r.firstVk);
  return OverlayKey_None;
}

void OverlayInput_SetKeyMap(ImGuiIO& io) {
  for (const NavKey& k : kNavKeys)
    io.KeyMap[k.key] = static_cast<int>(k.vk);
}

void OverlayInput_FeedKeys(ImGuiIO& io, const bool down[256]) {
  // The mapping serves only as a filter here; the entry is still indexed by vk. Every entry is
  // rewritten, so a released key goes back to false. The plain modifier codes 0x10 to 0x12 are
  // unmapped and reach the library through the flags below.
  for (unsigned vk = 0; vk < 256; ++vk)
    io.KeysDown[vk] = down[vk] && ImGuiImpl_VirtualKeyToImGuiKey(vk) != OverlayKey_None;
  io.KeyCtrl = down[0x11];
  io.KeyShift = down[0x10];
  io.KeyAlt = down[0x12];
  io.KeySuper = down[0x5B] || down[0x5C];
}

int OverlayInput_PadNavInput(int padKey) {
  switch (padKey) {
  case OverlayKey_GamepadFaceLeft: return ImGuiNavInput_Menu;
  case OverlayKey_GamepadFaceRight: return ImGuiNavInput_Cancel;
  case OverlayKey_GamepadFaceUp: return ImGuiNavInput_Input;
  case OverlayKey_GamepadFaceDown: return ImGuiNavInput_Activate;
  case OverlayKey_GamepadDpadLeft: return ImGuiNavInput_DpadLeft;
  case OverlayKey_GamepadDpadRight: return ImGuiNavInput_DpadRight;
  case OverlayKey_GamepadDpadUp: return ImGuiNavInput_DpadUp;
  case OverlayKey_GamepadDpadDown: return ImGuiNavInput_DpadDown;
  case OverlayKey_GamepadL1: return ImGuiNavInput_FocusPrev;
  case OverlayKey_GamepadR1: return ImGuiNavInput_FocusNext;
  case OverlayKey_GamepadL2: return ImGuiNavInput_TweakSlow;
  case OverlayKey_GamepadR2: return ImGuiNavInput_TweakFast;
  case OverlayKey_GamepadLStickLeft: return ImGuiNavInput_LStickLeft;
  case OverlayKey_GamepadLStickRight: return ImGuiNavInput_LStickRight;
  case OverlayKey_GamepadLStickUp: return ImGuiNavInput_LStickUp;
  case OverlayKey_GamepadLStickDown: return ImGuiNavInput_LStickDown;
  // 0 is a valid navigation input, so the "none" result has to be negative; OverlayInput_FeedPad
  // tests for that.
  default: return -1;
  }
}

void OverlayInput_FeedPad(ImGuiIO& io, const OverlayPad* pad) {
  // No two pad keys share a navigation input, so a later key cannot overwrite an earlier one.
  // Without a pad the loop still runs and writes 0 to each input.
  for (int k = 0; k < kOverlayPadKeys; ++k) {
    const int nav = OverlayInput_PadNavInput(OverlayKey_GamepadStart + k);
    if (nav >= 0)
      io.NavInputs[nav] = pad && pad->down[k] ? 1.0f : 0.0f;
  }
  if (pad)
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  else
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
}

void OverlayInput_FeedMouse(ImGuiIO& io, const OverlayMouse& mouse, float scale) {
  // Written as a negated comparison so that a NaN scale, like 0 or a negative one, also falls back
  // to 1.
  if (!(scale > 0.0f))
    scale = 1.0f;
  io.MousePos = ImVec2(mouse.x / scale, mouse.y / scale);
  io.MouseDown[0] = mouse.left;
  io.MouseDown[1] = mouse.right;
  io.MouseDown[2] = mouse.middle;
  if (mouse.wheelX != 0 || mouse.wheelY != 0) {
    // Added rather than assigned, so several feeds before one frame sum up. The float division
    // keeps part notches: 60 units give 0.5, -240 give -2.
    io.MouseWheelH += static_cast<float>(mouse.wheelX) / 120.0f;
    io.MouseWheel += static_cast<float>(mouse.wheelY) / 120.0f;
  }
}
