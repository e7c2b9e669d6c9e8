/*
 * Checks how keyboard, mouse and gamepad state is turned into the widget library's input fields.
 * Keys and mouse are fed straight into ImGuiIO, while pad readings pass through a GamepadDevice
 * into an OverlayPad and from there into NavInputs. Tests that touch ImGuiIO declare an
 * OwnWidgetContext first, because ImGui::GetIO needs a current context. The pad tests share
 * ReadPad, which builds a new device on each call, so no button or axis carries over from one case
 * to the next.
 */
#include "OwnWidgetContext.h"
#include "debug/OverlayFeed.h"
#include "debug/OverlayInput.h"
#include "input/Gamepad.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace overlay_input_test {

namespace {

// A virtual key code and the overlay key expected for it; a key of 0 means the code has no
// mapping.
struct KeyCase {
  unsigned vk;
  int key;
};

TEST(OverlayInput, MapsEveryListedVirtualKey) {
  // Digits, letters, keypad digits and function keys are checked at both ends of their runs: 0x5A
  // - 0x41 is 25, so Z must be OverlayKey_A + 25.
  const KeyCase cases[] = {
      {0x08, OverlayKey_Backspace}, {0x09, OverlayKey_Tab}, {0x0D, OverlayKey_Enter},
      {0x13, OverlayKey_Pause}, {0x1B, OverlayKey_Escape}, {0x20, OverlayKey_Space},
      {0x21, OverlayKey_PageUp}, {0x24, OverlayKey_Home}, {0x25, OverlayKey_LeftArrow},
      {0x28, OverlayKey_DownArrow}, {0x2C, OverlayKey_PrintScreen}, {0x2E, OverlayKey_Delete},
      {0x30, OverlayKey_0}, {0x39, OverlayKey_0 + 9}, {0x41, OverlayKey_A},
      {0x5A, OverlayKey_A + 25}, {0x5B, OverlayKey_LeftSuper}, {0x5C, OverlayKey_RightSuper},
      {0x60, OverlayKey_Keypad0}, {0x69, OverlayKey_Keypad0 + 9},
      {0x6A, OverlayKey_KeypadMultiply}, {0x6B, OverlayKey_KeypadAdd},
      {0x6D, OverlayKey_KeypadSubtract}, {0x6E, OverlayKey_KeypadDecimal},
      {0x6F, OverlayKey_KeypadDivide}, {0x70, OverlayKey_F1}, {0x7B, OverlayKey_F1 + 11},
      {0xA0, OverlayKey_LeftShift}, {0xA3, OverlayKey_RightCtrl}, {0xA5, OverlayKey_RightAlt},
      {0xBA, OverlayKey_Semicolon}, {0xBB, OverlayKey_Equal}, {0xC0, OverlayKey_GraveAccent},
      {0xDB, OverlayKey_LeftBracket}, {0xDC, OverlayKey_Backslash},
      {0xDE, OverlayKey_Apostrophe},
      // Unmapped: plain modifiers, menu, lock keys, the separator and F13.
      {0x10, 0}, {0x11, 0}, {0x12, 0}, {0x14, 0}, {0x5D, 0}, {0x6C, 0}, {0x7C, 0},
      {0x90, 0}, {0x91, 0}, {0xFF, 0}, {0x100, 0}};
  for (const KeyCase& c : cases)
    EXPECT_EQ(ImGuiImpl_VirtualKeyToImGuiKey(c.vk), c.key) << "vk 0x" << std::hex << c.vk;
  // The table compares against enum names only, so a shift of the whole enum would pass it; this
  // pins the actual number.
  EXPECT_EQ(OverlayKey_Tab, 512);
}

TEST(OverlayInput, KeysReachTheLibraryAndModifiersFollowTheirKeys) {
  OwnWidgetContext context;
  ImGuiIO& io = ImGui::GetIO();
  OverlayInput_SetKeyMap(io);
  EXPECT_EQ(io.KeyMap[ImGuiKey_Tab], 0x09);
  EXPECT_EQ(io.KeyMap[ImGuiKey_C], 'C');

  bool down[256] = {};
  // 0x11 has no key of its own in the table above, yet it must still switch KeyCtrl on; 0x5C is
  // the right super key.
  down[0x11] = down['C'] = down[0x5C] = down[0x91] = true;
  OverlayInput_FeedKeys(io, down);
  EXPECT_TRUE(io.KeysDown['C']);
  EXPECT_FALSE(io.KeysDown[0x91]); // scroll lock is not a library key
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_TRUE(io.KeySuper);
  EXPECT_FALSE(io.KeyShift);

  // Everything released: no modifier stays held.
  bool none[256] = {};
  // The same io is fed again, so a feed that only set keys and never cleared them would fail here.
  OverlayInput_FeedKeys(io, none);
  EXPECT_FALSE(io.KeysDown['C']);
  EXPECT_FALSE(io.KeyCtrl);
  EXPECT_FALSE(io.KeySuper);
}

TEST(OverlayInput, MouseIsDividedByTheScaleAndWheelCountsNotches) {
  OwnWidgetContext context;
  ImGuiIO& io = ImGui::GetIO();
  OverlayMouse mouse;
  mouse.x = 100;
  mouse.y = 60;
  mouse.right = true;
  mouse.wheelY = -240;
  OverlayInput_FeedMouse(io, mouse, 2.0f);
  EXPECT_FLOAT_EQ(io.MousePos.x, 50.0f);
  EXPECT_FLOAT_EQ(io.MousePos.y, 30.0f);
  EXPECT_FALSE(io.MouseDown[0]);
  EXPECT_TRUE(io.MouseDown[1]);
  // The scale applies to the position alone: -240 at 120 units a notch is -2, not -1.
  EXPECT_FLOAT_EQ(io.MouseWheel, -2.0f);
  EXPECT_FLOAT_EQ(io.MouseWheelH, 0.0f);
  // A broken scale falls back to 1 rather than dividing by zero.
  OverlayInput_FeedMouse(io, mouse, 0.0f);
  EXPECT_FLOAT_EQ(io.MousePos.x, 100.0f);
}

// A pad with one button held and its four axes at the given values.
OverlayPad ReadPad(bool controllerSlot, int button, float lx = 0, float ly = 0) {
  GamepadDevice device;
  // Store is given no lengths, so the two arrays below must match these counts of 16 buttons and 4
  // axes.
  device.Init(16, 4);
  float buttons[16] = {};
  // A negative button leaves all of them released, which the stick cases use.
  if (button >= 0)
    buttons[button] = 1.0f;
  const float axes[4] = {lx, ly, 0, 0};
  device.Store(buttons, axes, nullptr);
  OverlayPad pad;
  OverlayFeed_ReadPad(device, controllerSlot, &pad);
  return pad;
}

// Lists held keys in ascending order, so comparing whole vectors also catches a key that should
// not be down.
std::vector<int> Held(const OverlayPad& pad) {
  std::vector<int> keys;
  for (int k = 0; k < kOverlayPadKeys; ++k)
    if (pad.down[k])
      keys.push_back(OverlayKey_GamepadStart + k);
  return keys;
}

TEST(OverlayPad, ButtonsAndSticksFollowTheSlotsLayout) {
  struct Case {
    bool controller;
    int button;
    float lx, ly;
    std::vector<int> keys;
  };
  // The same index means different things by slot: button 12 is the lower face button on a
  // controller but d-pad up otherwise.
  const Case cases[] = {
      {true, 7, 0, 0, {OverlayKey_GamepadR3}},
      {true, 6, 0, 0, {OverlayKey_GamepadL3}},
      {true, 12, 0, 0, {OverlayKey_GamepadFaceDown}},
      {true, 4, 0, 0, {OverlayKey_GamepadStart}},
      {false, 11, 0, 0, {OverlayKey_GamepadR3}},
      {false, 0, 0, 0, {OverlayKey_GamepadFaceDown}},
      {false, 12, 0, 0, {OverlayKey_GamepadDpadUp}},
      // Sticks: a hair off the centre is the centre; the controller's
      // vertical axis counts up as negative.
      {true, -1, 0.005f, -0.005f, {}},
      {true, -1, -0.5f, 0, {OverlayKey_GamepadLStickLeft}},
      {true, -1, 0, 0.5f, {OverlayKey_GamepadLStickUp}},
      {false, -1, 0, 0.5f, {OverlayKey_GamepadLStickDown}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.keys, Held(ReadPad(c.controller, c.button, c.lx, c.ly)))
        << c.controller << " button " << c.button << " " << c.lx << "," << c.ly;
}

TEST(OverlayPad, NavigationTakesWhat1_86KnowsAndNoPadClearsIt) {
  OwnWidgetContext context;
  ImGuiIO& io = ImGui::GetIO();
  OverlayPad pad = ReadPad(true, 12, -0.5f);
  // ReadPad holds one button at most, so the stick click is added by hand.
  pad.down[OverlayKey_GamepadR3 - OverlayKey_GamepadStart] = true;
  OverlayInput_FeedPad(io, &pad);
  EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_HasGamepad);
  // Button 12 arrives as Activate, and the half-pushed stick counts as fully held, 1 rather than
  // 0.5.
  EXPECT_EQ(1.0f, io.NavInputs[ImGuiNavInput_Activate]);
  EXPECT_EQ(1.0f, io.NavInputs[ImGuiNavInput_LStickLeft]);
  float held = 0;
  // Summing every input shows that nothing beyond those two was set.
  for (float v : io.NavInputs)
    held += v;
  EXPECT_EQ(2.0f, held);  // the stick click has no input in this library
  EXPECT_EQ(-1, OverlayInput_PadNavInput(OverlayKey_GamepadR3));
  OverlayInput_FeedPad(io, nullptr);
  EXPECT_FALSE(io.BackendFlags & ImGuiBackendFlags_HasGamepad);
  EXPECT_EQ(0.0f, io.NavInputs[ImGuiNavInput_Activate]);
}

} // namespace

}  // namespace overlay_input_test
