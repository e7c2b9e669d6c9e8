/*
 * Translates engine state into the widget library's input once per frame. ImGuiImpl_NewFrame
 * settles the scale, then runs four steps in turn: display, mouse and keys, characters, pad.
 * Mouse, keys and pad are read as they stand at that moment and copied into plain structures for
 * the OverlayInput functions. Characters arrive between frames instead, so OverlayFeed_Character
 * collects them in g_characters and the feed empties it.
 */
#include "debug/OverlayFeed.h"

#include "core/DebugOverlayFlags.h"
#include "gfx/Graphics.h"
#include "input/Gamepad.h"
#include "input/GamepadDevices.h"
#include "input/IOState.h"
#include "world/GameFrame.h"

#include <imgui.h>

#include <algorithm>

namespace {

// Button indices per pad key, from OverlayKey_GamepadStart to R3.
struct PadButton {
    int32_t controller, other;
};
// The row number is the key's offset from OverlayKey_GamepadStart, so the rows must keep the order
// of those keys. The first key reads button 4 on a controller slot and button 9 on any other.
constexpr PadButton kPadButtons[] = {
    {4, 9},   {5, 8},   {14, 2}, {13, 1}, {15, 3}, {12, 0}, {2, 14}, {3, 15},
    {0, 12},  {1, 13},  {8, 4},  {9, 5},  {10, 6}, {11, 7}, {6, 10}, {7, 11},
};
constexpr int kPadButtonCount = sizeof kPadButtons / sizeof kPadButtons[0];
constexpr float kStickDeadBand = 0.01f;
// The library refuses a frame that took no time.
constexpr float kShortestFrame = 1.0f / 1000000.0f;

constexpr int kCharacterCapacity = 64;
// Only the first count codes are valid.
struct CharacterQueue {
    uint32_t codes[kCharacterCapacity];
    int count = 0;
};
CharacterQueue g_characters;

// Values outside the band pass unchanged, not rescaled: 0.005 becomes 0, 0.02 stays 0.02.
float Centred(float value) { return value >= -kStickDeadBand && value <= kStickDeadBand ? 0.0f : value; }

// Left, right, up, down of one stick from its two axes.
void StickKeys(float x, float y, bool* down)
{
    // Any value but exactly zero presses a key, so both axes must have been through Centred.
    down[0] = x < 0;
    down[1] = x > 0;
    down[2] = y < 0;
    down[3] = y > 0;
}

void FeedDisplay(ImGuiIO& io, float scale)
{
    // The library works in scaled units: a back buffer 1920 wide at scale 2 is reported as 960.
    io.DisplaySize = ImVec2(static_cast<float>(g_Display.backBufferWidth) / scale,
                            static_cast<float>(g_Display.backBufferHeight) / scale);
    // frameDelta counts microseconds, so 16667 gives about 0.0167 seconds.
    io.DeltaTime = std::max(static_cast<float>(g_GameFrame.frameDelta) / 1000000.0f, kShortestFrame);
}

void FeedMouseAndKeys(ImGuiIO& io, float scale)
{
    const IOState& s = g_IOState;
    OverlayMouse mouse;
    mouse.x = static_cast<float>(s.windowMouseX);
    mouse.y = static_cast<float>(s.windowMouseY);
    mouse.left = s.mouseDown[0] != 0;
    mouse.right = s.mouseDown[1] != 0;
    mouse.middle = s.mouseDown[2] != 0;
    // The conversion to int cuts towards zero: a delta of 0.5 gives 60, and anything under 1/120
    // is lost.
    mouse.wheelX = static_cast<int>(s.wheelDeltaH * 120.0f);
    mouse.wheelY = static_cast<int>(s.wheelDelta * 120.0f);
    OverlayInput_FeedMouse(io, mouse, scale);
    bool down[kIOKeyCount];
    for (int32_t k = 0; k < kIOKeyCount; ++k) down[k] = s.keyDown[k] != 0;
    OverlayInput_FeedKeys(io, down);
}

void FeedCharacters(ImGuiIO& io)
{
    for (int i = 0; i < g_characters.count; ++i) io.AddInputCharacter(g_characters.codes[i]);
    g_characters.count = 0;
}

// The first connected slot drives the overlay.
void FeedPad(ImGuiIO& io)
{
    if (!GamePad_ControllersLoaded()) return;
    const std::vector<GamepadDevice*>& slots = GamePad_Slots();
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i] || !slots[i]->connected) continue;
        OverlayPad pad;
        OverlayFeed_ReadPad(*slots[i], i < static_cast<size_t>(kControllerSlotCount), &pad);
        OverlayInput_FeedPad(io, &pad);
        return;
    }
    // With the controllers loaded but none connected, the null pad is still passed on, unlike the
    // early return above.
    OverlayInput_FeedPad(io, nullptr);
}

}  // namespace

void OverlayFeed_ReadPad(const GamepadDevice& pad, bool controllerSlot, OverlayPad* out)
{
    for (int k = 0; k < kPadButtonCount; ++k)
        out->down[k] = pad.ButtonCheck(controllerSlot ? kPadButtons[k].controller : kPadButtons[k].other);
    const float lx = Centred(pad.AxisValue(0)), rx = Centred(pad.AxisValue(2));
    // The horizontal axes have the same numbers in both layouts; only the vertical ones differ.
    const float ly = Centred(pad.AxisValue(controllerSlot ? 0x8001 : 1));
    const float ry = Centred(pad.AxisValue(controllerSlot ? 0x8003 : 3));
    StickKeys(lx, ly, out->down + (OverlayKey_GamepadLStickLeft - OverlayKey_GamepadStart));
    StickKeys(rx, ry, out->down + (OverlayKey_GamepadRStickLeft - OverlayKey_GamepadStart));
}

void OverlayFeed_Character(uint32_t code)
{
    if (!(DebugOverlay_Flags.windows & DEBUG_OVERLAY_OPEN) || g_characters.count >= kCharacterCapacity) return;
    g_characters.codes[g_characters.count++] = code;
}

void ImGuiImpl_NewFrame()
{
    ImGuiIO& io = ImGui::GetIO();
    // FeedDisplay divides by the scale, so zero or a negative value falls back to 1.
    const float scale = DebugOverlay_Flags.scale > 0.0f ? DebugOverlay_Flags.scale : 1.0f;
    FeedDisplay(io, scale);
    FeedMouseAndKeys(io, scale);
    FeedCharacters(io);
    FeedPad(io);
}
