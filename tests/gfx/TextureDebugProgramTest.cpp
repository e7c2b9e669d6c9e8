// texture_debug_messages in a game run by the real program: a page made
// resident on the device and a page flushed from it are reported on the
// console at level 2, and only for grouped pages at level 1.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

namespace program_test {
namespace texture_debug_program_test {
namespace {

std::string Game(int level)
{
    const std::string draw = Do(Call("draw_sprite", {N(0), N(0), N(10), N(10)})) + Do(Call("draw_flush"));
    const std::string step = Do(Call("texture_debug_messages", {N(level)})) + draw +
                             Do(Call("sprite_flush", {N(0)})) + Say("flushed") + draw + Do(Call("game_end"));
    return "project Test\nspeed 60\nsprite spr 4 4 frames=1\ncode e3_0\n" + step +
           "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, TexturesMadeResidentAndFlushedAreReported)
{
    Write("g.win", Game(2));
    ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const size_t flushed = run.out.find("Texture flushed - Group: None, Texture ID: ");
    const size_t said = run.out.find("flushed\n");
    const size_t unpacked = run.out.find("Texture unpacked - Group: None, Texture ID: ", said);
    EXPECT_NE(std::string::npos, flushed) << run.out;
    EXPECT_LT(flushed, said) << run.out;
    EXPECT_NE(std::string::npos, unpacked) << run.out;

    // Level 1 reports grouped pages only; this page has no group.
    Write("g.win", Game(1));
    run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("Texture flushed")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Texture unpacked")) << run.out;
}

}  // namespace
}  // namespace texture_debug_program_test
}  // namespace program_test
