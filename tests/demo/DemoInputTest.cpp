// The demo's input events, run in process with SDL events through the real
// pump: Space fires through the trigger's Key Press event once the player
// has the ship, the bell grows under the mouse and turns when clicked, and
// F2 shows the debug overlay.
#include "input/GameInProcess.h"
#include "input/SdlEvents.h"

#include "core/DebugOverlayFlags.h"
#include "debug/DebugOverlay.h"
#include "input/IOState.h"

#include <imgui.h>

#include <fstream>
#include <iterator>

namespace input_test {
namespace demo_input_test {
namespace {

using namespace sdl_events;

std::string ReadDemo()
{
    std::ifstream in(RAVLIN_SOURCE_DIR "/tools/builder/examples/demo.game");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Shots() { return Object_FindByIndex(3)->m_instances.Count(); }

TEST(DemoInput, SpaceFiresThroughAKeyPressEventAndTheBellAnswersTheMouse)
{
    GameDescription demo;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(ReadDemo(), RAVLIN_DEMO_DIR, &demo, &error)) << error;
    constexpr int32_t kBell = 100006;
    size_t before = 0, after = 0;
    float grown = 0, turned = 0;
    RunGame(demo, 10, [&](int frame) {
        CInstance* bell = Instance_FindById(kBell);
        switch (frame) {
        case 2: Key(true, SDLK_SPACE, SDL_SCANCODE_SPACE); break;  // hands the ship over (no shot yet)
        case 3: Key(false, SDLK_SPACE, SDL_SCANCODE_SPACE); break;
        case 4:
            before = Shots();
            Key(true, SDLK_SPACE, SDL_SCANCODE_SPACE);
            break;
        case 5:
            after = Shots();
            Motion(480, 300);
            break;
        case 6: bell->SetPosition(IO_GetDeviceMouseRoomX(0), IO_GetDeviceMouseRoomY(0)); break;
        case 7:
            grown = bell->m_xScale;
            Button(true, SDL_BUTTON_LEFT, 480, 300);
            break;
        case 8:
            turned = bell->m_angle;
            Button(false, SDL_BUTTON_LEFT, 480, 300);
            break;
        }
    });
    EXPECT_EQ(before + 1, after) << g_output;
    EXPECT_EQ(1.5f, grown);
    EXPECT_EQ(45.0f, turned);
}

// The on-screen right arrow (GUI 584..632 x 60..108, in the window
// 810..870 x 75..135 beside the letterbox bar) held with the mouse moves
// the ship right; a virtual game controller's left stick pushed left moves
// it left.
TEST(DemoInput, F2ShowsTheDebugOverlayWithItsFrameRateWindowAndF2AgainHidesIt)
{
    GameDescription demo;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(ReadDemo(), RAVLIN_DEMO_DIR, &demo, &error)) << error;
    DebugOverlay_Flags = DebugOverlayFlags();
    uint32_t before = ~0u, after = 0, closed = ~0u;
    int widgetFrames = 0;
    RunGame(demo, 12, [&](int frame) {
        if (frame == 2) {
            before = DebugOverlay_Flags.windows;
            Key(true, SDLK_F2, SDL_SCANCODE_F2);
        }
        if (frame == 3) Key(false, SDLK_F2, SDL_SCANCODE_F2);
        if (frame == 7) {
            after = DebugOverlay_Flags.windows;
            widgetFrames = DebugOverlay_Created() ? ImGui::GetFrameCount() : 0;
            Key(true, SDLK_F2, SDL_SCANCODE_F2);  // F2 again hides it
        }
        if (frame == 8) Key(false, SDLK_F2, SDL_SCANCODE_F2);
        if (frame == 11) closed = DebugOverlay_Flags.windows;
    });
    EXPECT_EQ(0u, before & DEBUG_OVERLAY_OPEN);
    EXPECT_EQ(DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_MAIN_WINDOW, after & (DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_MAIN_WINDOW));
    EXPECT_EQ(0u, DebugOverlay_Flags.collapsed & DEBUG_OVERLAY_MAIN_WINDOW);
    EXPECT_GE(widgetFrames, 2) << g_output;  // drawn over the running game
    EXPECT_EQ(0u, closed & DEBUG_OVERLAY_OPEN);
}

TEST(DemoInput, TheOnScreenArrowAndAGamepadStickSteerTheShip)
{
    GameDescription demo;
    std::string error;
    ASSERT_TRUE(Game_ParseDescription(ReadDemo(), RAVLIN_DEMO_DIR, &demo, &error)) << error;
    constexpr int32_t kShip = 100002;
    float start = 0, afterKey = 0, afterStick = 0;
    SDL_Joystick* pad = nullptr;
    RunGame(demo, 24, [&](int frame) {
        CInstance* ship = Instance_FindById(kShip);
        switch (frame) {
        case 2:
            start = ship->m_x;
            Motion(840, 100);
            Button(true, SDL_BUTTON_LEFT, 840, 100);
            break;
        case 8:
            afterKey = ship->m_x;
            Button(false, SDL_BUTTON_LEFT, 840, 100);
            pad = SDL_JoystickOpen(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0));
            break;
        case 12: SDL_JoystickSetVirtualAxis(pad, 0, -32768); break;
        case 20: afterStick = ship->m_x; break;
        }
    });
    if (pad) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        SDL_JoystickClose(pad);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    EXPECT_GE(afterKey - start, 3.0f * 4) << "at 3 pixels a frame while the key is held";
    EXPECT_LE(afterStick - afterKey, -3.0f * 4) << g_output;
}

}  // namespace
}  // namespace demo_input_test
}  // namespace input_test
