// Keyboard and mouse input through the real program running frame by
// frame: the frame's input step latches what arrived, and under an X
// server real key presses and clicks reach the scripts.
#include "RunProgram.h"
#include "support/XServer.h"

#include <poll.h>
#include <signal.h>

#include <sstream>

namespace program_test {
namespace input_program_test {
namespace {

std::string Say(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"; }
std::string Call(const std::string& name, std::initializer_list<int> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += "push.i.e " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
// Prints what the call answers.
std::string SayCall(const std::string& name, std::initializer_list<int> args)
{
    return Call(name, args) + "call.i show_debug_message {argc=1}\npopz.v\n";
}
std::string SayVar(const std::string& name) { return "push.v $" + name + "$ {builtin}\ncall.i show_debug_message {argc=1}\npopz.v\n"; }
// Runs `code` when the frame counter f equals n.
std::string InFrame(int n, const std::string& code)
{
    const std::string skip = "skip" + std::to_string(n);
    return "push.v $f$ {self}\npush.i.e " + std::to_string(n) + "\nconv.i.v\nset.v.v {eq}\nbf " + skip + "\n" + code +
           skip + ": ";
}
const std::string kCountFrame = "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n";

// One object placed in one room; its Step event counts frames in f
// (set to 0 at creation) and runs `step`, which must end the game.
std::string StepGame(const std::string& step)
{
    return "project Test\nspeed 60\ncode create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\nend\ncode step\n" + kCountFrame +
           step + Say("-") + "end\nobject o_input\nevent 0 0 create\nevent 3 0 step\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

// The lines printed after the first "@" line, "|"-joined, without the "-"
// ends of steps and the program's own lines (which have blanks).
std::string Said(const std::string& out)
{
    std::istringstream in(out);
    std::string line, result;
    bool on = false;
    while (std::getline(in, line)) {
        if (line == "@") on = true;
        else if (on && line != "-" && line.rfind("###", 0) != 0 && line.find(' ') == std::string::npos) result += line + "|";
    }
    return result;
}

TEST_F(ProgramTest, InjectedKeysAreLatchedByTheNextFramesInputStep)
{
    // Frame 1 presses A; frame 2 sees it held and pressed, then releases it;
    // frame 3 sees it released and no longer held.
    const std::string step =
        InFrame(1, Say("@") + Call("keyboard_key_press", {65}) + "popz.v\n" + SayCall("keyboard_check", {65})) +
        InFrame(2, SayCall("keyboard_check", {65}) + SayCall("keyboard_check_pressed", {65}) +
                       Call("keyboard_key_release", {65}) + "popz.v\n") +
        InFrame(3, SayCall("keyboard_check_released", {65}) + SayCall("keyboard_check", {65}) +
                       SayCall("keyboard_check_pressed", {65}) + Call("game_end", {}) + "popz.v\n");
    Write("t.win", StepGame(step));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("0|1|1|1|0|0|", Said(run.out)) << run.out;
}

// --- Under an X server ---------------------------------------------------------------------

std::string g_display;

// Once the game's window is shown: focus it, type "ab", press Left and
// press the left button at (10, 20) in it. The button stays down: a press
// and release within one step reports only the release, so a quick click
// could go unseen on a busy machine. Each xdotool step waits for the server
// to act on it; the bound is for a stuck tool, not a slow machine. When the
// driving fails the game is stopped, as the click it waits for never comes.
constexpr int kDriveBoundSeconds = 120;

void DriveInput(pid_t pid, const std::string&)
{
    const std::string window = "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
    const std::string script = "W=" + window + "; [ -n \"$W\" ] && xdotool windowfocus --sync $W && xdotool type --delay 20 ab && "
                               "xdotool key Left && xdotool mousemove --window $W --sync 10 20 && xdotool mousedown 1";
    const std::string command =
        "DISPLAY=" + g_display + " timeout " + std::to_string(kDriveBoundSeconds) + " sh -c '" + script + "' >/dev/null 2>&1";
    const int rc = system(command.c_str());
    if (rc == 0) return;
    ADD_FAILURE() << "xdotool could not drive the window: " << rc;
    kill(pid, SIGKILL);
}

TEST_F(ProgramTest, UnderAnXServerTypedKeysAndAClickReachTheScripts)
{
    if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << server.Why();
    g_display = server.Display();
    // The step that sees the click prints what arrived and ends the game.
    // The frames are counted from the Left key, the driver's last key before
    // the click (the count starts again while another key is the last): when
    // the click has not come 30 s of frames later the game gives up, saying
    // what it did see.
    const std::string seen = SayVar("keyboard_string") + SayVar("keyboard_lastkey") + SayVar("mouse_x") + SayVar("mouse_y");
    const std::string end = Call("game_end", {}) + "popz.v\n";
    const std::string countFromLeft = "push.v $keyboard_lastkey$ {builtin}\npush.i.e 37\nconv.i.v\nset.v.v {eq}\nbt counting\n"
                                      "push.i.e 0\nconv.i.v\npop.v.v $f$ {self}\ncounting: ";
    const std::string step = countFromLeft + Call("mouse_check_button_pressed", {1}) + "conv.v.b\nbf waiting\n" + Say("@") +
                             seen + Say("pressed") + end + "waiting: " +
                             InFrame(1800, Say("@") + Say("noclick") + seen + SayVar("mouse_lastbutton") + end);
    Write("t.win", StepGame(step));
    const ProgramRun run = Run({"-game", "t.win"},
                               {"SDL_VIDEODRIVER=x11", "DISPLAY=" + g_display},
                               DriveInput);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("ab|37|10|20|pressed|", Said(run.out)) << run.out << run.err;
}

}  // namespace
}  // namespace input_program_test
}  // namespace program_test
