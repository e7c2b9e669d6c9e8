// Surfaces, the GPU state and the matrix stack as a game run by the real
// program uses them: a surface drawn into and read back, saved and compared
// with a reference picture, the state map's size, and the stack's limit.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/PixelCount.h"

#include <cstdio>
#include <cstdlib>

namespace program_test {
namespace surface_games_test {
namespace {

std::string Print(const std::string& pushes, const std::string& call)
{
    return pushes + call + "\ncall.i string {argc=1}\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

std::string Number(const std::string& v) { return "push.d " + v + "\nconv.d.v\n"; }
const std::string kSurface = "push.v $s$ {global}\n";

class SurfaceGamesTest : public ProgramTest {
protected:
    // The controller's Create event does everything, then ends the game.
    std::string Game()
    {
        std::string body = Number("8") + Number("8") + "call.i surface_create {argc=2}\npop.v.v $s$ {global}\n";
        body += kSurface + "call.i surface_set_target {argc=1}\npopz.v\n";
        body += Call("draw_clear", {"16744448"});  // blue 255, green 128
        body += kSurface + "call.i surface_reset_target {argc=0}\npopz.v\n";
        body += Print(Number("3") + Number("3") + kSurface, "call.i surface_getpixel {argc=3}");
        body += "push.s \"saved.png\"\nconv.s.v\n" + kSurface;
        body += "call.i surface_save {argc=2}\npopz.v\n";
        body += Print("", "call.i gpu_get_state {argc=0}\ncall.i ds_map_size {argc=1}");
        std::string pushes;
        for (int i = 0; i < 51; ++i) pushes += "call.i matrix_stack_push {argc=0}\npopz.v\n";
        body += "call.i matrix_stack_clear {argc=0}\npopz.v\n";
        body += Call("game_end", {});
        return "project Test\nspeed 60\n" + Code("start", body + pushes) +
               "object o_ctl\nevent 0 0 start\nroom r0\ninstance 0 100001\nroom-order 0\n";
    }
};

TEST_F(SurfaceGamesTest, ASurfaceIsDrawnReadSavedAndTheStackStopsAtFifty)
{
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_NE(std::string::npos, run.out.find("\n16744448\n")) << run.out;  // the colour without alpha
    EXPECT_NE(std::string::npos, run.out.find("\n106\n")) << run.out;
    EXPECT_NE(std::string::npos, (run.out + run.err).find("matrix_stack_push() - stack is full")) << run.out;

    const std::string reference = Path("reference.png");
    ASSERT_EQ(0, std::system(("convert -size 8x8 xc:'rgba(0,128,255,1)' PNG32:" + reference).c_str()));
    EXPECT_EQ("0", DifferingPixels(InSaveArea("saved.png"), reference));
}

}  // namespace
}  // namespace surface_games_test
}  // namespace program_test
