// Virtual keys: touches (and the held left button) inside a key's
// rectangle press, hold and release its key or mouse button; keys past the
// 32 touchable ones never respond. A game run in process shows the whole
// path from the mouse to key events.
#include "input/GameInProcess.h"
#include "input/SdlEvents.h"

#include "debug/VirtualKeysDraw.h"
#include "gfx/Graphics.h"
#include "gfx/VertexBatch.h"
#include "input/IOState.h"
#include "support/GLReadBack.h"
#include "world/FrameLoop.h"
#include "input/VirtualKeys.h"

#include <cstring>

namespace input_test {
namespace virtual_keys_test {
namespace {

class VirtualKeysStep : public testing::Test {
protected:
    void SetUp() override
    {
        IO_Reset();
        VirtualKeys_Init();
    }
    void TearDown() override
    {
        IO_Reset();
        VirtualKeys_Init();
    }

    static void Add(int32_t slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t key, int32_t button = 0)
    {
        VirtualKey& k = VirtualKeys_Table().keys[slot];
        k.left = x, k.top = y, k.right = x + w, k.bottom = y + h, k.width = w, k.height = h;
        k.key = key, k.button = button;
        k.flags = VIRTUAL_KEY_IN_USE;
    }
    // One step with a touch at (x, y), or none for x < 0.
    static void Step(int32_t x, int32_t y)
    {
        memset(g_TouchSnapshot, 0, sizeof g_TouchSnapshot);
        if (x >= 0) g_TouchSnapshot[3] = {kTouchTracked, x, y, 7};
        memset(g_IOState.keyPressed, 0, sizeof g_IOState.keyPressed);
        memset(g_IOState.keyReleased, 0, sizeof g_IOState.keyReleased);
        memset(g_IOState.mousePressed, 0, sizeof g_IOState.mousePressed);
        memset(g_IOState.mouseDown, 0, sizeof g_IOState.mouseDown);
        memset(g_IOState.mouseReleased, 0, sizeof g_IOState.mouseReleased);
        VirtualKeys_Update();
        EXPECT_EQ(0, g_TouchSnapshot[3].state) << "the touch is consumed";
    }
    static std::string Key(int32_t code)
    {
        const IOState& s = g_IOState;
        return std::to_string(s.keyPressed[code]) + std::to_string(s.keyDown[code]) +
               std::to_string(s.keyReleased[code]);
    }
    static std::string Left()
    {
        const IOState& s = g_IOState;
        return std::to_string(s.mousePressed[0]) + std::to_string(s.mouseDown[0]) + std::to_string(s.mouseReleased[0]);
    }
};

TEST_F(VirtualKeysStep, ATouchInsidePressesHoldsAndReleasesTheKey)
{
    EXPECT_EQ(128, VirtualKeys_Table().count);
    EXPECT_EQ(127, VirtualKeys_Table().keys[127].index);
    Add(0, 0, 0, 100, 100, 65);
    Add(1, 200, 0, 10, 10, 0, 1);
    Add(40, 0, 0, 100, 100, 66);
    std::string seen;
    const int32_t touches[][2] = {{50, 50}, {50, 50}, {-1, 0}, {100, 50}, {99, 99}, {205, 5}, {205, 5}, {-1, 0}};
    for (const auto& t : touches) {
        Step(t[0], t[1]);
        seen += Key(65) + "/" + Left() + "/" + Key(66) + " ";
    }
    EXPECT_EQ("110/000/000 010/000/000 001/000/000 000/000/000 110/000/000 001/100/000 000/010/000 000/001/000 ",
              seen);
}

TEST_F(VirtualKeysStep, HiddenAndUnusedKeysBehaveByTheirInUseBit)
{
    Add(2, 0, 0, 10, 10, 70);
    VirtualKeys_Table().keys[2].flags = VIRTUAL_KEY_IN_USE;  // not visible: still responds
    Add(3, 0, 0, 10, 10, 71);
    VirtualKeys_Table().keys[3].flags = VIRTUAL_KEY_VISIBLE;  // shown but deleted: never
    Step(5, 5);
    EXPECT_EQ("110", Key(70));
    EXPECT_EQ("000", Key(71));
}

// The left button held over a key made by the game's create event: key
// events for 65 follow the button, while a click beside it raises nothing.
TEST(VirtualKeyGames, TheHeldLeftButtonActsAsTheKey)
{
    const std::string create = "push.i.e 65\nconv.i.v\npush.i.e 100\nconv.i.v\npush.i.e 100\nconv.i.v\n"
                               "push.i.e 0\nconv.i.v\npush.i.e 0\nconv.i.v\ncall.i virtual_key_add {argc=5}\npopz.v\n";
    const std::string game = std::string("version 17\nproject Keys\nwindow 640 480 0\nspeed 60\n") + kNoteEvent +
                             "code c\n" + create + "end\nobject o_keys\nevent 0 0 c\n" + Events(9, {65}) +
                             Events(5, {65}) + Events(10, {65}) +
                             "room r0 width=640 height=480\ninstance 0 100001\nroom-order 0\n";
    const auto click = [](int x) {
        return [x](int frame) {
            if (frame == 1) {
                sdl_events::Motion(x, 50);
                sdl_events::Button(true, SDL_BUTTON_LEFT, x, 50);
            }
            if (frame == 3) sdl_events::Button(false, SDL_BUTTON_LEFT, x, 50);
        };
    };
    EXPECT_EQ("@1|100001/5/65|100001/9/65|@2|100001/5/65|@3|100001/10/65|@4|@5|", RunGame(game, 5, click(50)))
        << g_output;
    EXPECT_EQ("@1|@2|@3|@4|@5|", RunGame(game, 5, click(100))) << g_output;
}

PixelImage g_drawn;

// The shown key's rectangle is drawn over the frame, in white, and a
// hidden one is not.
TEST(VirtualKeyGames, AShownKeyIsDrawnOverTheFrame)
{
    const auto add = [](int x) {
        return "push.i.e 65\nconv.i.v\npush.i.e 40\nconv.i.v\npush.i.e 50\nconv.i.v\npush.i.e 100\nconv.i.v\n"
               "push.i.e " + std::to_string(x) + "\nconv.i.v\ncall.i virtual_key_add {argc=5}\n";
    };
    const std::string create = add(100) + "call.i virtual_key_show {argc=1}\npopz.v\n" + add(300) + "popz.v\n";
    const std::string game = "version 17\nproject Keys\nwindow 640 480 0\nspeed 60\ncode c\n" + create +
                             "end\nobject o_keys\nevent 0 0 c\nroom r0 width=640 height=480\ninstance 0 100001\n"
                             "room-order 0\n";
    // The test's draw hook in the place of the program's own.
    g_adjust = [] {
        FrameLoop_Hooks().beforePresent = [] {
            VirtualKeys_Draw();
            Graphics::Flush();
            g_drawn = ReadTexturePixels(g_BackBufferTarget);
        };
    };
    RunGame(game, 2, nullptr);
    g_adjust = nullptr;
    FrameLoop_Hooks().beforePresent = nullptr;
    ASSERT_EQ(640, g_drawn.width) << g_output;
    EXPECT_TRUE(g_drawn.Near(100, 100, 255, 255, 255));
    EXPECT_TRUE(g_drawn.Near(149, 139, 255, 255, 255));
    EXPECT_FALSE(g_drawn.Near(151, 120, 255, 255, 255)) << "right of the key";
    EXPECT_FALSE(g_drawn.Near(120, 141, 255, 255, 255)) << "below the key";
    EXPECT_FALSE(g_drawn.Near(320, 120, 255, 255, 255)) << "the hidden key";
}

}  // namespace
}  // namespace virtual_keys_test
}  // namespace input_test
