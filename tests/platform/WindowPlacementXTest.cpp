// window_set_size, window_set_position and window_center on a real X server
// (Xvfb, no window manager; the test skips without it), read back through
// window_get_*: the size once the display reset's countdown has run, the
// places a few frames after they were asked for.
#include "program/RunProgram.h"
#include "support/XServer.h"

#include <memory>

namespace program_test {
namespace window_placement_xtest {
namespace {

std::string Calls(const char* name, std::initializer_list<int> args)
{
    std::string code;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        code += "push.i.e " + std::to_string(*it) + "\nconv.i.v\n";
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// show_debug_message("<tag> " + string(a()) + " " + string(b())).
std::string ShowPair(const char* tag, const char* a, const char* b)
{
    return std::string("push.s \"") + tag + " \"\nconv.s.v\ncall.i " + a +
           " {argc=0}\ncall.i string {argc=1}\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\ncall.i " + b +
           " {argc=0}\ncall.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

// At frame n run `code` (the frame counter is f).
std::string AtFrame(int n, const std::string& code)
{
    const std::string label = "f" + std::to_string(n);
    return "push.v $f$ {self}\npush.i.e " + std::to_string(n) + "\nconv.i.v\nset.v.v {eq}\nbf " + label + "\n" + code +
           label + ": ";
}

std::string PlacementGame()
{
    std::string step = "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n";
    step += AtFrame(2, Calls("window_set_size", {400, 300}));
    step += AtFrame(20, ShowPair("size", "window_get_width", "window_get_height") + Calls("window_set_position", {50, 60}));
    step += AtFrame(26, ShowPair("position", "window_get_x", "window_get_y") + Calls("window_center", {}));
    step += AtFrame(32, ShowPair("centred", "window_get_x", "window_get_y") + Calls("game_end", {}));
    step += "exit.i\n";
    return "project Test\nspeed 60\nwindow 320 240 0\ncode c\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\nend\ncode s\n" +
           step + "end\nobject o\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, TheWindowTakesTheSizeAndPlacesItIsGiven)
{
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << server.Why();
    Write("t.win", PlacementGame());
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.Display()});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\nsize 400 300\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\nposition 50 60\n")) << run.out;
    // 1024 x 768 screen, no frame: ((1024 - 400) / 2, (768 - 300) / 2).
    EXPECT_NE(std::string::npos, run.out.find("\ncentred 312 234\n")) << run.out;
}

}  // namespace
}  // namespace window_placement_xtest
}  // namespace program_test
