// The program on a desktop of the test's own (an X server): message boxes
// titled with the game's name, and the game's options about the window
// (pausing while another window has the focus, Alt+Enter), driven with
// xdotool and a second window that takes the focus.
#include "program/ScriptText.h"
#include "support/XServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace program_test {
namespace desktop_program_test {
namespace {

// Bound of one xdotool step and of every wait for the game's output: for a
// stuck tool or game, not a slow machine.
constexpr int kDriveBoundSeconds = 120;
constexpr int kPollMillis = 50;
constexpr int kPollsPerSecond = 1000 / kPollMillis;
// How long the other window keeps the focus when the game is expected to
// stay still meanwhile: frames pass, none of them may step the game.
constexpr int kQuietPolls = 2 * kPollsPerSecond;

std::string g_display;

bool Drive(const std::string& script)
{
    const std::string command = "DISPLAY=" + g_display + " timeout " + std::to_string(kDriveBoundSeconds) + " sh -c '" +
                                script + "' >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// Waits until the game has printed the line; false after `polls` polls.
bool WaitForLine(const std::string& dir, const std::string& line, int polls)
{
    for (int i = 0; i < polls; ++i) {
        if (ReadFile(dir + "/.stdout").find(line + "\n") != std::string::npos) return true;
        usleep(kPollMillis * 1000);
    }
    return false;
}

void GiveUp(pid_t game, const std::string& why)
{
    ADD_FAILURE() << why;
    kill(game, SIGKILL);
}

std::string GameWindow(pid_t pid)
{
    return "$(xdotool search --sync --onlyvisible --pid " + std::to_string(pid) + " | head -n1)";
}

// A window of another program, which takes the focus from the game's.
class OtherWindow {
public:
    OtherWindow()
    {
        const std::string display = "DISPLAY=" + g_display;
        char* argv[] = {const_cast<char*>("xmessage"), const_cast<char*>("-title"), const_cast<char*>("OtherWindow"),
                        const_cast<char*>("other"), nullptr};
        char* envp[] = {const_cast<char*>(display.c_str()), nullptr};
        if (posix_spawnp(&pid_, "xmessage", nullptr, nullptr, argv, envp) != 0) pid_ = -1;
    }
    ~OtherWindow()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    bool TakeFocus() const
    {
        return pid_ > 0 && Drive("xdotool search --sync --onlyvisible --name OtherWindow windowfocus --sync");
    }

private:
    pid_t pid_ = -1;
};

// --- Message boxes --------------------------------------------------------------------------

// The box must be found by the game's display name; Return closes it.
void CloseTitledBox(pid_t pid, const std::string&)
{
    if (!Drive("W=$(xdotool search --sync --name \"^Shown Name$\" | head -n1); [ -n \"$W\" ] && "
               "xdotool windowfocus --sync $W key Return"))
        GiveUp(pid, "no message box titled with the display name");
}

// --- The window's focus ---------------------------------------------------------------------

bool g_expectSteps = false;  // whether the game steps while the other window has the focus

// Focus the game, press Alt+Enter, give the focus to another window and,
// once the game stepped without it or the quiet time passed, back to the
// game; then a file beside the game tells it to end.
void TakeTheFocusAway(pid_t pid, const std::string& dir)
{
    if (!Drive("W=" + GameWindow(pid) + "; [ -n \"$W\" ] && xdotool windowfocus --sync $W") ||
        !WaitForLine(dir, "focused", kDriveBoundSeconds * kPollsPerSecond) || !Drive("xdotool key alt+Return"))
        return GiveUp(pid, "the game's window did not get the focus");
    {
        OtherWindow other;
        if (!other.TakeFocus()) return GiveUp(pid, "the other window did not take the focus");
        const bool stepped = WaitForLine(dir, "away", g_expectSteps ? kDriveBoundSeconds * kPollsPerSecond : kQuietPolls);
        if (g_expectSteps && !stepped) return GiveUp(pid, "the game did not step without the focus");
        if (!Drive("W=" + GameWindow(pid) + "; xdotool windowfocus --sync $W"))
            return GiveUp(pid, "the game's window did not get the focus back");
    }
    std::ofstream(dir + "/go") << "go";
}

// Steps print "focused" the first time the window has the focus and "away"
// whenever it has not; the file "go" ends the game, with its full-screen state.
std::string FocusGame(int version, const std::string& options)
{
    const std::string focus = Call("window_has_focus");
    const std::string step =
        If(focus, N(1), When("seen", 0, Say("focused") + SetVar("seen", N(1)))) + If(focus, N(0), Say("away")) +
        If(Call("file_exists", {S("go")}), N(1), Say("fullscreen", {Call("window_get_fullscreen")}) + Do(Call("game_end")));
    return "version " + std::to_string(version) + "\nproject Focus\nwindow 320 240 0\nspeed 60\n" + options +
           "code create\n" + SetVar("seen", N(0)) + "end\ncode step\n" + WithoutPopz(step) +
           "end\nobject o_focus\nevent 0 0 create\nevent 3 0 step\nroom r0 width=320 height=240\n"
           "instance 0 100001\nroom-order 0\n";
}

class Desktop : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (system("command -v xmessage >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmessage is not installed";
        if (server.Display().empty()) GTEST_SKIP() << server.Why();
        g_display = server.Display();
    }

    ProgramRun Play(const std::string& description, void (*driver)(pid_t, const std::string&))
    {
        Write("t.win", description);
        return Run({"-game", "t.win"},
                   {"SDL_VIDEODRIVER=x11", "DISPLAY=" + g_display},
                   driver);
    }

    XServer server;
};

TEST_F(Desktop, AMessageBoxIsTitledWithTheGamesDisplayName)
{
    const std::string create = Do(Call("window_set_caption", {S("A caption")})) +
                               Do(Call("show_message", {S("hello")})) + Say("closed") + Do(Call("game_end"));
    const ProgramRun run = Play("project Boxes\ndisplay Shown Name\nspeed 60\ncode create\n" + create +
                                    "end\nobject o_box\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n",
                                CloseTitledBox);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("closed\n")) << run.out << run.err;
}

// The options, not the header's word (all ones below version 12), say
// whether the game pauses while another window has the focus and whether
// Alt+Enter switches to full screen.
TEST_F(Desktop, TheOptionsSayWhetherTheGamePausesWithoutTheFocus)
{
    struct Case {
        const char* what;
        int version;
        std::string options;
        bool steps;
        const char* fullscreen;
    } const cases[] = {
        {"options pause, Alt+Enter on", 17, "options " + std::to_string((1ull << 15) | (1ull << 9)) + " 0\n", false, "1"},
        {"version 11, options clear", 11, "options 0 0\n", true, "0"},
    };
    for (const Case& c : cases) {
        g_expectSteps = c.steps;
        std::filesystem::remove(Path("go"));
        const ProgramRun run = Play(FocusGame(c.version, c.options), TakeTheFocusAway);
        EXPECT_EQ(0, run.exitCode) << c.what << "\n" << run.out << run.err;
        EXPECT_EQ(c.steps, run.out.find("away\n") != std::string::npos) << c.what << "\n" << run.out;
        EXPECT_NE(std::string::npos, run.out.find(std::string("fullscreen ") + c.fullscreen + "\n")) << c.what << "\n" << run.out;
    }
}

// --- Asynchronous dialogs ---------------------------------------------------------------------

// The dialog on screen: a window of the dialog program, which the game
// starts for each queued dialog in turn.
const char* kDialog = "W=$(xdotool search --sync --onlyvisible --class zenity | head -n1); [ -n \"$W\" ] && "
                      "xdotool windowfocus --sync $W && sleep 0.5 && ";

// Answers the three dialogs the game queues, each once the game has
// printed the answer before: Yes, "3.5" typed over the default, and No.
void AnswerTheDialogs(pid_t pid, const std::string& dir)
{
    if (!Drive(std::string(kDialog) + "xdotool key Return")) return GiveUp(pid, "no question shown");
    if (!WaitForLine(dir, "answered 1", kDriveBoundSeconds * kPollsPerSecond)) return GiveUp(pid, "the question's answer never came");
    if (!Drive(std::string(kDialog) + "xdotool key ctrl+a && xdotool type 3.5 && "
                                      "xdotool key Return"))
        return GiveUp(pid, "no entry shown");
    if (!WaitForLine(dir, "answered 2", kDriveBoundSeconds * kPollsPerSecond)) return GiveUp(pid, "the entry's answer never came");
    if (!Drive(std::string(kDialog) + "xdotool key Escape")) return GiveUp(pid, "no second question shown");
}

// Three dialogs queued at once are shown one after the other; each answer
// comes as an asynchronous dialog event with its own id, and a question's
// button is written to the log.
TEST_F(Desktop, QueuedDialogsAnswerInTurnThroughTheirEvents)
{
    const std::string loaded = "push.v $async_load$ {builtin}\n";
    const auto key = [&](const char* name) { return Call("ds_map_find_value", {loaded, S(name)}); };
    const std::string create = SetVar("n", N(0)) + SetVar("q1", Call("show_question_async", {S("Go on?")})) +
                               SetVar("q2", Call("get_integer_async", {S("How many?"), N(1)})) +
                               SetVar("q3", Call("show_question_async", {S("Really?")}));
    const std::string dialog = SetVar("n", Add(Var("n"), N(1))) +
                               Say("dialog", {Var("n"), key("id"), key("status"), key("result"), key("value")}) +
                               Say("answered", {Var("n")}) + Say("ids", {Var("q1"), Var("q2"), Var("q3")}) +
                               When("n", 3, Do(Call("game_end")));
    const ProgramRun run = Play("project Dialogs\ndisplay Shown Name\nspeed 60\ncode create\n" + create + "end\ncode dialog\n" +
                                    dialog + "end\nobject o_ask\nevent 0 0 create\nevent 7 63 dialog\nroom r0\n"
                                    "instance 0 100001\nroom-order 0\n",
                                AnswerTheDialogs);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string all = run.out + run.err;
    const size_t ids = all.find("ids ");
    ASSERT_NE(std::string::npos, ids) << all;
    std::string q1, q2, q3;
    std::istringstream(all.substr(ids + 4)) >> q1 >> q2 >> q3;
    EXPECT_NE(std::string::npos, all.find("dialog 1 " + q1 + " 1 1 1\n")) << all;
    EXPECT_NE(std::string::npos, all.find("dialog 2 " + q2 + " 1 3.5 3.50\n")) << all;
    EXPECT_NE(std::string::npos, all.find("dialog 3 " + q3 + " 0  0\n")) << all;
    const size_t yes = all.find("Finished dialog - IDOK\n"), no = all.find("Finished dialog - IDCANCEL\n");
    EXPECT_NE(std::string::npos, yes) << all;
    EXPECT_NE(std::string::npos, no) << all;
    EXPECT_LT(yes, no) << all;
}

}  // namespace
}  // namespace desktop_program_test
}  // namespace program_test
