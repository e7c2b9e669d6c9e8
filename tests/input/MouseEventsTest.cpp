// Mouse events over instances and global ones, through the real pump: SDL
// events pushed between frames reach the window, the next frame latches
// them, and the mouse pass hit-tests the listeners.
#include "input/GameInProcess.h"
#include "input/SdlEvents.h"

#include "layers/AppSurface.h"

namespace input_test {
namespace mouse_events_test {
namespace {

using namespace sdl_events;

void MoveTo(int x, int y) { Motion(x, y); }

// A 320 x 240 window; sprite 0 is a solid 16 x 16 square with its origin
// at the top left.
std::string Game(const std::string& objectsAndRooms)
{
    return std::string("version 17\nproject Mouse\nwindow 320 240 0\nspeed 60\nsprite s 16 16 frames=1 colour=0xFFFFFFFF\n") +
           kNoteEvent + objectsAndRooms + "room-order 0\n";
}

constexpr int kA = 100001, kB = 100002, kFar = 100003;

TEST(MouseEvents, ButtonsOverOverlappingInstancesAndGlobalButtonsInTheirOrder)
{
    // a and b overlap under (20, 20); far lies elsewhere and hears the global events.
    const std::string game =
        Game("object o_a sprite=0\n" + Events(6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) + "object o_b sprite=0\n" +
             Events(6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) + "object o_far sprite=0\n" +
             Events(6, {3, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61}) +
             "room r0 width=320 height=240\ninstance 0 100001 x=10 y=10\ninstance 1 100002 x=12 y=12\ninstance 2 100003 x=200 y=200\n");
    const std::string seen = RunGame(game, 11, [](int frame) {
        switch (frame) {
        case 1: MoveTo(20, 20); break;
        case 2: Button(true, SDL_BUTTON_LEFT, 20, 20); break;
        case 4: Button(false, SDL_BUTTON_LEFT, 20, 20); break;
        case 5: Button(true, SDL_BUTTON_RIGHT, 20, 20); break;
        case 6:
            Button(false, SDL_BUTTON_RIGHT, 20, 20);
            Button(true, SDL_BUTTON_MIDDLE, 20, 20);
            break;
        case 7: Button(false, SDL_BUTTON_MIDDLE, 20, 20); break;
        case 8: Button(true, SDL_BUTTON_X1, 20, 20); break;
        case 9:
            Button(false, SDL_BUTTON_X1, 20, 20);
            Button(true, SDL_BUTTON_X2, 20, 20);
            break;
        case 10:
            Wheel(1);
            Wheel(-1);
            break;
        }
    });
    auto n = [](int id, int number) { return std::to_string(id) + "/6/" + std::to_string(number) + "|"; };
    auto both = [&](int number) { return n(kA, number) + n(kB, number); };
    const std::string expected =
        "@1|" +                                                                  // the cursor at (0, 0): over none
        both(3) + "@2|" +                                                        // no button: only those under it
        both(4) + n(kFar, 53) + both(0) + n(kFar, 50) + "@3|" +                  // pressed, then held
        both(0) + n(kFar, 50) + "@4|" +                                          // held
        both(3) + both(7) + n(kFar, 56) + "@5|" +                                // released
        both(5) + n(kFar, 54) + both(1) + n(kFar, 51) + "@6|" +                  // right
        both(6) + n(kFar, 55) + both(2) + n(kFar, 52) + both(8) + n(kFar, 57) + "@7|" +  // middle; right up
        both(3) + both(9) + n(kFar, 58) + "@8|" +
        both(3) + "@9|" + both(3) + "@10|" +                                     // side buttons raise nothing
        both(3) + n(kFar, 60) + n(kFar, 61) + "@11|";                            // wheel up, then down
    EXPECT_EQ(expected, seen) << g_output;
}

TEST(MouseEvents, EnterAndLeaveFollowTheHoverStateFromOutside)
{
    const std::string game = Game("object o_hover sprite=0\n" + Events(6, {10, 11}) +
                                  "room r0 width=320 height=240\ninstance 0 100001 x=100 y=100\n");
    int32_t under = -1, outside = -1;
    const std::string seen = RunGame(game, 6, [&](int frame) {
        if (frame == 1) MoveTo(105, 105);
        if (frame == 3) MoveTo(200, 200);
        if (frame == 4) {
            under = Instance_CreateDepth(0, 195, 195, 0, nullptr)->m_id;  // made under the cursor
            outside = Instance_CreateDepth(0, 20, 20, 0, nullptr)->m_id;
        }
        if (frame == 5) MoveTo(25, 25);  // onto the one first tested outside: it enters now
    });
    // In one step the enters come before the leaves.
    const std::string expected = "@1|100001/6/10|@2|@3|100001/6/11|@4|" + std::to_string(under) + "/6/10|@5|" +
                                 std::to_string(outside) + "/6/10|" + std::to_string(under) + "/6/11|@6|";
    EXPECT_EQ(expected, seen) << g_output;
}

TEST(MouseEvents, RoomUiAndGuiInstancesAreHitInTheirOwnCoordinates)
{
    // View 0 shows (100, 50) to (260, 170) at twice its size in the whole
    // window; the cursor at window (40, 40) is room (120, 70), UI (40, 40)
    // and, under a GUI half the window's size, GUI (20, 20).
    const std::string game = Game(
        "object o_here sprite=0\n" + Events(6, {3}) +
        "room r0 width=1000 height=1000\nview x=100 y=50 w=160 h=120 px=0 py=0 pw=320 ph=240\n"
        "instance 0 100001 x=112 y=62\n"     // under the cursor in the room
        "instance 0 100002 x=32 y=32\n"      // under it in window coordinates only
        "instance 0 100003 x=32 y=32\n"      // on a UI layer
        "instance 0 100004 x=12 y=12\n");    // on a GUI layer
    const GuiSettings gui = g_Gui;  // put back for the games after this one
    const std::string seen = RunGame(game, 3, [](int frame) {
        if (frame != 1) return;
        MoveTo(40, 40);
        Instance_FindById(100003)->m_instanceFlags |= INSTANCE_UI_LAYER;
        Instance_FindById(100004)->m_instanceFlags |= INSTANCE_GUI_LAYER;
        g_Gui.width = 160, g_Gui.height = 120;
    });
    g_Gui = gui;
    EXPECT_EQ("@1|100001/6/3|100003/6/3|100004/6/3|@2|100001/6/3|100003/6/3|100004/6/3|@3|", seen) << g_output;
}

}  // namespace
}  // namespace mouse_events_test
}  // namespace input_test
