// The application surface's size as games read it through the real
// program: it starts at the header's window size, and keeps that size in a
// room of another size with views whose ports are larger than the window;
// surface_resize changes it at the next frame, switching the surface off
// and on again keeps it, and so does game_restart; the next game of an
// in-process restart starts at its own header's size.
#include "games/GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace app_surface_games_test {
namespace {

// show_debug_message("app " + tag + " " + width + " " + height) of the
// application surface.
std::string ShowApp(const std::string& tag)
{
    std::string text = "push.s \"app " + tag + "\"\nconv.s.v\n";
    for (const char* side : {"surface_get_width", "surface_get_height"})
        text += "push.s \" \"\nconv.s.v\nadd.v.v\npush.v $application_surface$ {builtin}\ncall.i " +
                std::string(side) + " {argc=1}\ncall.i string {argc=1}\nadd.v.v\n";
    return text + "call.i show_debug_message {argc=1}\npopz.v\n";
}

// Runs `then` in the step whose count (`f`, counted by Counted) is n.
std::string At(int n, const std::string& then)
{
    const std::string label = "past" + std::to_string(n);
    return "push.v $f$ {self}\npush.d " + std::to_string(n) + "\nconv.d.v\nset.v.v {eq}\nbf " + label + "\n" + then +
           label + ": push.d 0\nconv.d.v\npopz.v\n";
}

// Create and step code of an object that counts its steps in `f`.
std::string Counted(const std::string& name, const std::string& steps)
{
    return Code(name + "_create", SetSelf("f", "0")) +
           Code(name + "_step", "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n" + steps);
}

const std::string kResize = "push.d 50\nconv.d.v\npush.d 100\nconv.d.v\npush.v $application_surface$ {builtin}\n"
                            "call.i surface_resize {argc=3}\npopz.v\n";

// A 64 x 48 window. Room r0 (64 x 48, no views) shows the size and goes
// on to r1, or ends the game once it has been restarted. Room r1 is
// 128 x 96 with a view whose port is 128 x 96: it shows the size, asks for
// 100 x 50, shows it after the next frame, switches the surface off and
// on again, shows it, and restarts the game.
std::string Game()
{
    const std::string restarted = "push.s \"restarted\"\nconv.s.v\ncall.i variable_global_exists {argc=1}\n"
                                  "conv.v.b\nbf onwards\n" +
                                  Call("game_end", {}) + "b ended\nonwards: " + Call("room_goto_next", {}) +
                                  "ended: push.d 0\nconv.d.v\npopz.v\n";
    const std::string second =
        At(2, ShowApp("views") + kResize + ShowApp("asked")) +
        At(3, ShowApp("resized") + Call("application_surface_enable", {"0"})) +
        At(4, Call("application_surface_enable", {"1"})) +
        At(5, ShowApp("on again") + "push.d 1\nconv.d.v\npop.v.v $restarted$ {global}\n" + Call("game_restart", {}));
    return "project Test\nspeed 60\nwindow 64 48 0\n" + Counted("first", At(2, ShowApp("first") + restarted)) +
           Counted("second", second) +
           "object o_first\nevent 0 0 first_create\nevent 3 0 first_step\n"
           "object o_second\nevent 0 0 second_create\nevent 3 0 second_step\n"
           "room r0 width=64 height=48\ninstance 0 100001\n"
           "room r1 width=128 height=96\nview x=0 y=0 w=128 h=96 px=0 py=0 pw=128 ph=96\ninstance 1 100002\n"
           "room-order 0 1\n";
}

class AppSurfaceGamesTest : public ProgramTest {};

TEST_F(AppSurfaceGamesTest, TheSurfaceStartsAtTheWindowSizeAndFollowsOnlyResizes)
{
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> want = {"first 64 48",   "views 64 48",    "asked 64 48",
                                           "resized 100 50", "on again 100 50", "first 100 50"};
    EXPECT_EQ(want, Tagged(run.out, "app")) << run.out << run.err;
}

// One game per pass of an in-process restart (-exit), each with its own
// window size.
TEST_F(AppSurfaceGamesTest, TheNextGameOfARestartStartsAtItsOwnWindowSize)
{
    for (const auto& [name, size] : {std::pair{"a.win", "64 48"}, {"b.win", "160 120"}}) {
        const std::string body = At(2, ShowApp(name) + kResize + Call("game_end", {}));
        Write(name, "project Test\nspeed 60\nwindow " + std::string(size) + " 0\n" + Counted("ctl", body) +
                        "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nroom r0\ninstance 0 100001\n"
                        "room-order 0\n");
    }
    const ProgramRun run = Run({"-game", "a.win", "-exit", "b.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ((std::vector<std::string>{"a.win 64 48", "b.win 160 120"}), Tagged(run.out, "app"))
        << run.out << run.err;
}

}  // namespace
}  // namespace app_surface_games_test
}  // namespace program_test
