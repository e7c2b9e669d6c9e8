// The demo's rollback room (R leads there from the demo room), started
// directly: a single-player rollback game whose player, drawn as its 64 x 64
// circle avatar, moves right while the right arrow key is held.
#include "demo/DemoWatcher.h"

#include <sstream>

namespace program_test {
namespace rollback_demo_test {
namespace {

constexpr int32_t kPilot = 31;

// Holds the right arrow from frame 2; in frame 40 prints
// "pilot <x> <y> <avatar width>" and ends the game.
std::string WatcherStep()
{
    const std::string of = "push.i " + std::to_string(kPilot) + "\npush.v $";
    std::string text = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
                       "push.v $f$ {self}\npush.d 2\nconv.d.v\nset.v.v {eq}\nbf held\n"
                       "push.d 39\nconv.d.v\ncall.i keyboard_key_press {argc=1}\npopz.v\n"
                       "held: push.v $f$ {self}\npush.d 40\nconv.d.v\nset.v.v {eq}\nbf wait\n";
    text += "push.s \"pilot \"\nconv.s.v\n" + of + "x$ {stack}\ncall.i string {argc=1}\nadd.v.v\n" +
            "push.s \" \"\nconv.s.v\nadd.v.v\n" + of + "y$ {stack}\ncall.i string {argc=1}\nadd.v.v\n" +
            "push.s \" \"\nconv.s.v\nadd.v.v\n" + of +
            "player_avatar_sprite$ {stack}\ncall.i sprite_get_width {argc=1}\ncall.i string {argc=1}\nadd.v.v\n" +
            "call.i show_debug_message {argc=1}\npopz.v\ncall.i game_end {argc=0}\npopz.v\n";
    return text + "wait: push.d 0\nconv.d.v\npopz.v\n";
}

class RollbackDemo : public ProgramTest {};

TEST_F(RollbackDemo, ThePlayerCircleMovesByItsInputs)
{
    std::string error;
    GameDescription game;
    ASSERT_TRUE(WriteDemoWithWatcher(dir, 2, WatcherStep(), 102999, &error, &game)) << error;
    ASSERT_EQ("o_rb_pilot", game.objects.at(kPilot).name);
    const ProgramRun run = Run({"-game", "demo.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Starting in single player mode.\n")) << run.out;
    const size_t at = run.out.find("pilot ");
    ASSERT_NE(std::string::npos, at) << run.out;
    std::istringstream values(run.out.substr(at + 6));
    double x = 0, y = 0, width = 0;
    values >> x >> y >> width;
    // Started at 160; two pixels in every frame the key was held.
    EXPECT_GT(x, 200) << run.out.substr(at, 60);
    EXPECT_EQ(120, y);
    EXPECT_EQ(64, width);
}

// Escape ends the game in the rollback room too, and the room is cleared
// under the round: where the disc started, the picture is the clear colour
// again once it has moved on.
TEST_F(RollbackDemo, EscapeEndsTheGameAndTheDiscLeavesNoTrail)
{
    // Right arrow held from frame 2; at frame 40 the pixel where the disc
    // was at the start is printed and Escape pressed; at frame 80 (not
    // reached when Escape works) "still running".
    const std::string self = " {self}\n";
    std::string step = "push.v $f$" + self + "push.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$" + self +
                       "push.v $f$" + self + "push.d 2\nconv.d.v\nset.v.v {eq}\nbf held\n"
                       "push.d 39\nconv.d.v\ncall.i keyboard_key_press {argc=1}\npopz.v\n"
                       "held: push.v $f$" + self + "push.d 40\nconv.d.v\nset.v.v {eq}\nbf late\n"
                       "push.s \"start pixel \"\nconv.s.v\n"
                       "push.d 135\nconv.d.v\npush.d 175\nconv.d.v\npush.v $application_surface$ {builtin}\n"
                       "call.i surface_getpixel {argc=3}\ncall.i string {argc=1}\n"
                       "add.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n"
                       "push.d 27\nconv.d.v\ncall.i keyboard_key_press {argc=1}\npopz.v\n"
                       "late: push.v $f$" + self + "push.d 80\nconv.d.v\nset.v.v {eq}\nbf wait\n"
                       "push.s \"still running\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"
                       "call.i game_end {argc=0}\npopz.v\n"
                       "wait: push.d 0\nconv.d.v\npopz.v\n";
    std::string error;
    ASSERT_TRUE(WriteDemoWithWatcher(dir, 2, step, 102999, &error)) << error;
    const ProgramRun run = Run({"-game", "demo.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("still running")) << run.out;
    const size_t at = run.out.find("start pixel ");
    ASSERT_NE(std::string::npos, at) << run.out;
    // The clear colour (0x302018 as BGR), not the white of the disc.
    EXPECT_EQ(std::to_string(0x302018), run.out.substr(at + 12, run.out.find('\n', at) - at - 12));
}

}  // namespace
}  // namespace rollback_demo_test
}  // namespace program_test
