// Mouse events through the real program under an X server: xdotool moves
// the pointer onto an instance and presses the left button over it.
#include "program/RunProgram.h"
#include "support/XServer.h"

#include <sstream>

namespace program_test {
namespace mouse_program_xtest {
namespace {

std::string Print(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

// The lines the events printed, "|"-joined.
std::string Printed(const std::string& out)
{
    std::istringstream in(out);
    std::string line, result;
    while (std::getline(in, line))
        if (line == "enter" || line == "pressed" || line == "noclick") result += line + "|";
    return result;
}

std::string g_display;

// Once the window shows: the pointer onto the instance, a pause of some
// frames, then the left button down (kept down: a press and release within
// one step reports only the release).
void Click(pid_t pid, const std::string&)
{
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    const std::string script = "W=" + window + "; [ -n \"$W\" ] && xdotool mousemove --window $W --sync 108 108 && "
                               "sleep 0.3 && xdotool mousedown 1";
    const std::string command = "DISPLAY=" + g_display + " timeout 60 sh -c '" + script + "' >/dev/null 2>&1";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "xdotool could not drive the window";
}

TEST_F(ProgramTest, UnderAnXServerThePointerEntersAnInstanceAndTheButtonPressesOverIt)
{
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << server.Why();
    g_display = server.Display();
    // The target ends the game when pressed; after 60 s of frames the
    // driver gives up (a loaded machine may take many seconds to show the
    // window and let the pointer in).
    const std::string end = "call.i game_end {argc=0}\npopz.v\n";
    const std::string count = "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n"
                              "push.v $f$ {self}\npush.i 3600\nconv.i.v\nset.v.v {eq}\nbf go\n" + Print("noclick") + end +
                              "go: push.i.e 0\nconv.i.v\npopz.v\n";
    Write("t.win", "version 17\nproject Click\nwindow 320 240 0\nspeed 60\nsprite s 16 16 frames=1 colour=0xFFFFFFFF\n"
                   "code enter\n" + Print("enter") + "end\ncode pressed\n" + Print("pressed") + end + "end\n"
                   "code create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\nend\ncode step\n" + count + "end\n"
                   "object o_target sprite=0\nevent 6 10 enter\nevent 6 4 pressed\n"
                   "object o_driver\nevent 0 0 create\nevent 3 0 step\n"
                   "room r0 width=320 height=240\ninstance 0 100001 x=100 y=100\ninstance 1 100002\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"},
                               {"SDL_VIDEODRIVER=x11", "DISPLAY=" + g_display},
                               Click);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("enter|pressed|", Printed(run.out)) << run.out << run.err;
}

}  // namespace
}  // namespace mouse_program_xtest
}  // namespace program_test
