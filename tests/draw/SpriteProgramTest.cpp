// Sprite built-ins in games run by the real program: frames drawn in a
// step event and captured with screen_save, the sprite argument checked
// against the table and the kinds a built-in refuses.
#include "program/RunProgram.h"

#include "draw/PNGReader.h"
#include "core/MemoryManager.h"

namespace program_test {
namespace sprite_program_test {
namespace {

// Three sprites (the last a vector sprite) and one instance whose step runs `step`.
std::string Game(const std::string& step)
{
    // Table slots follow the order of the sprite lines, so the vector sprite is index 2 and index
    // 3 is the first one past the end. The game_end after `step` lets the game close by itself
    // after one step.
    return "project Test\nspeed 60\n"
           "sprite spr_a 4 4 frames=1\nsprite spr_b 4 4 frames=2\nsprite spr_v 4 4 version=1 kind=1\n"
           "code e3_0\n" + step + Call("game_end", {}) + "end\n"
           "object o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

// Channels stay within a byte for coordinates 0 to 3 (at most 40 + 60 * 3 = 220) and differ per
// column and row, so a mirrored or turned frame cannot match by chance.
uint32_t Pixel(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(200 << 16 | (40 + 60 * y) << 8 | (40 + 60 * x)); }

TEST_F(ProgramTest, FramesDrawnInAStepReachTheCaptureExactly)
{
    std::string frame = "frame";
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) frame += " " + std::to_string(Pixel(x, y));
    const std::string shot = "shot.png";
    // Each draw lands in its own 4 by 4 area so the checks below stay independent. The screen_save
    // call is spelled out as instructions because it takes a string.
    const std::string step = Call("draw_clear", {0}) + Call("draw_sprite", {0, 0, 10, 10}) +
                             "call.i draw_self {argc=0}\npopz.v\n" +
                             Call("draw_sprite_ext", {0, 0, 34, 10, -1, 1, 0, 16777215, 1}) +
                             Call("draw_sprite_ext", {0, 0, 40, 24, 1, 1, 90, 16777215, 1}) + "push.s \"" + shot +
                             "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n";
    Write("g.win", "project Test\nspeed 60\nsprite spr 4 4\n" + frame + "\ncode e3_0\n" + step +
                       Call("game_end", {}) + "end\nobject o_draw sprite=0\nevent 3 0 e3_0\nroom r0\n"
                       "instance 0 100001 x=20 y=10\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string png = ReadFile(InSaveArea(shot));
    int32_t w = 0, h = 0;
    uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, false);
    ASSERT_NE(nullptr, rgba) << run.out;
    // Offsets are counted in whole pixels of the capture's width `w`, then scaled by 4 bytes;
    // memcpy avoids reading a uint32_t through a byte pointer.
    auto at = [&](int32_t x, int32_t y) {
        uint32_t v;
        memcpy(&v, rgba + (static_cast<size_t>(y) * w + x) * 4, 4);
        return v;
    };
    for (int32_t v = 0; v < 4; ++v) {
        for (int32_t u = 0; u < 4; ++u) {
            SCOPED_TRACE(testing::Message() << u << "," << v);
            EXPECT_EQ(Pixel(u, v), at(10 + u, 10 + v));  // draw_sprite
            EXPECT_EQ(Pixel(u, v), at(20 + u, 10 + v));  // draw_self
            // Drawn from x = 34 leftwards, the sprite fills columns 30 to 33, so column 30 shows
            // source column 3.
            EXPECT_EQ(Pixel(3 - u, v), at(30 + u, 10 + v));  // x scale -1
            // The turn is counterclockwise about (40, 24): source column 0 lies on row 23 and
            // column 3 on row 20, while source rows run rightwards from column 40.
            EXPECT_EQ(Pixel(u, v), at(40 + v, 23 - u));  // 90 degrees
        }
    }
    EXPECT_EQ(0xFF000000u, at(9, 9));
    Image_FreePNGReader();  // the pixels belong to the shared reader
}

TEST_F(ProgramTest, SpriteBuiltInsRefuseBadReferencesAndKinds)
{
    struct Case {
        const char* what;
        std::string step;
        const char* message;
    };
    const Case cases[] = {
        {"index past the table", Call("draw_sprite", {7, 0, 0, 0}),
         "draw_sprite argument 1 invalid reference to (sprite) - requested 7 max is 3"},
        {"vector sprite", Call("draw_sprite_part", {2, 0, 0, 0, 2, 2, 0, 0}),
         "draw_sprite_part: not supported for vector sprites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("g.win", Game(c.step));
        const ProgramRun run = Run({"-game", "g.win"});
        // Both streams are searched, so it does not matter which one carries the message.
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
    }
}

}  // namespace
}  // namespace sprite_program_test
}  // namespace program_test
