// Leaving full screen through the real program on a desktop of the test's
// own (an X server): the window returns to the client size it had before
// full screen, also when full screen was inherited through game_change.
#include "program/ScriptText.h"
#include "support/XServer.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace program_test {
namespace fullscreen_program_test {
namespace {

// Frames between two steps of a game: the display reset a switch asks for
// takes ten of them.
constexpr int kSettleFrames = 30;

// A game whose one instance counts its steps and runs `at[n]` at step n.
std::string Game(const std::string& window, const std::map<int, std::string>& at)
{
    std::string step = SetVar("f", Add(Var("f"), N(1)));
    for (const auto& [frame, code] : at) step += When("f", frame, code);
    return "project Test\nspeed 60\nwindow " + window + "\ncode create\n" + SetVar("f", N(0)) + "end\ncode step\n" +
           step + "end\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

std::string SetFullscreen(int on) { return Do(Call("window_set_fullscreen", {N(on)})); }

std::string SayWindow(const std::string& tag)
{
    return Say(tag, {Call("window_get_width"), Call("window_get_height"), Call("window_get_fullscreen")});
}

// Switches full screen off after a while and reports the window before and
// after; then ends.
std::map<int, std::string> LeaveFullscreenLater(std::map<int, std::string> at = {})
{
    at[2 * kSettleFrames] = SayWindow("on") + SetFullscreen(0);
    at[3 * kSettleFrames] = SayWindow("off") + Do(Call("game_end"));
    return at;
}

std::string ChangeGame()
{
    return Do(Call("game_change", {S("/sub"), S("-game b.win")}));
}

class Fullscreen : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (server.Display().empty()) GTEST_SKIP() << server.Why();
        // A game launched by game_change outlives the one the test started:
        // it is handed to this process, which waits for it.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override
    {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        ProgramTest::TearDown();
    }

    ProgramRun Play(const std::string& name)
    {
        return Run({"-game", name}, {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.Display()});
    }

    // The exit code of the game game_change launched, -1 when there was none.
    static int WaitForLaunched()
    {
        int status = 0;
        if (waitpid(-1, &status, 0) < 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    XServer server;  // a 1024 by 768 screen
};

TEST_F(Fullscreen, LeavingFullScreenReturnsToTheWindowedSize)
{
    const struct {
        const char* what;
        std::string game;
    } cases[] = {
        {"switched on by the game", Game("320 240 0", LeaveFullscreenLater({{1, SetFullscreen(1)}}))},
        {"started full screen", Game("320 240 1", LeaveFullscreenLater())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("a.win", c.game);
        const ProgramRun run = Play("a.win");
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("on 1024 768 1\n")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("off 320 240 0\n")) << run.out;
    }
}

// The game that game_change starts inherits full screen at the screen's
// size, and with it the windowed size to return to.
TEST_F(Fullscreen, AGameStartedByGameChangeLeavesFullScreenAtTheEarlierWindowedSize)
{
    const struct {
        const char* what;
        std::string game;
    } cases[] = {
        {"switched on by the game", Game("320 240 0", {{1, SetFullscreen(1)}, {kSettleFrames, ChangeGame()}})},
        {"started full screen", Game("320 240 1", {{kSettleFrames, ChangeGame()}})},
    };
    std::filesystem::create_directories(Path("sub"));
    Write("sub/b.win", Game("640 480 0", LeaveFullscreenLater()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("a.win", c.game);
        const ProgramRun run = Play("a.win");
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(0, WaitForLaunched());
        const std::string out = ReadFile(Path(".stdout"));
        EXPECT_NE(std::string::npos, out.find("on 1024 768 1\n")) << out;
        EXPECT_NE(std::string::npos, out.find("off 320 240 0\n")) << out;
    }
}

}  // namespace
}  // namespace fullscreen_program_test
}  // namespace program_test
