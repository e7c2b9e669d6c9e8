// game_change through the real program: the new process runs the other
// game in the other folder with this window's client size, and this one
// ends once the new one has shown a frame, or with exit code 1 when the new
// one ends first; a launch that fails leaves the game running.
#include "RunProgram.h"

#include <sys/prctl.h>

namespace program_test {
namespace game_change_program_test {
namespace {

std::string Text(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\n"; }
std::string Print(const std::string& value) { return value + "call.i show_debug_message {argc=1}\npopz.v\n"; }

// A game whose one instance runs `create`, then ends the game while it
// draws its second frame: a new process acknowledges once a frame has been
// shown.
std::string Game(const std::string& window, const std::string& create)
{
    return "project Test\nspeed 60\nwindow " + window + " 0\ncode create\npush.i.e 0\nconv.i.v\n"
           "pop.v.v $f$ {self}\n" + create + "end\ncode draw\npush.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\n"
           "pop.v.v $f$ {self}\npush.v $f$ {self}\npush.i.e 2\nconv.i.v\nset.v.v {eq}\nbf done\n"
           "call.i game_end {argc=0}\npopz.v\ndone:\nend\nobject o\nevent 0 0 create\nevent 8 0 draw\n"
           "room r0\ninstance 0 100001\nroom-order 0\n";
}

// game_change(folder, parameters), then a line that shows the game went on.
std::string ChangeGame(const std::string& folder, const std::string& parameters)
{
    return Text(parameters) + Text(folder) + "call.i game_change {argc=2}\npopz.v\n" + Print(Text("went on"));
}

const std::string kPrintSize = Print("call.i window_get_width {argc=0}\n") + Print("call.i window_get_height {argc=0}\n");

class GameChangeTest : public ProgramTest {
protected:
    // The launched process outlives the one the test started: it is
    // handed to this process when its parent ends, so that it can be
    // waited for.
    void SetUp() override
    {
        ProgramTest::SetUp();
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override
    {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        ProgramTest::TearDown();
    }

    // Waits for the launched process; its exit code, -1 when there was none.
    static int WaitForLaunched()
    {
        int status = 0;
        if (waitpid(-1, &status, 0) < 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void WriteIn(const std::string& folder, const std::string& name, const std::string& description)
    {
        std::filesystem::create_directories(Path(folder));
        Write(folder + "/" + name, description);
    }
};

TEST_F(GameChangeTest, TheOtherGameRunsInTheFolderWithThisWindowsClientSize)
{
    Write("a.win", Game("320 200", ChangeGame("/sub", "-game b.win")));
    WriteIn("sub", "b.win", Game("640 480", Print(Text("b runs")) + kPrintSize));
    const ProgramRun run = Run({"-game", "a.win"});
    // The new process had shown a frame, so it had printed, before this one ended.
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Setting workingdir to " + dir + "/sub\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("b runs\n320\n200\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("went on")) << run.out;
    EXPECT_EQ(0, WaitForLaunched());
}

TEST_F(GameChangeTest, ANewProcessThatEndsBeforeItsFirstFrameEndsThisOneWithCodeOne)
{
    Write("a.win", Game("320 200", ChangeGame("/sub", "-game nowhere.win")));
    std::filesystem::create_directories(Path("sub"));
    const ProgramRun run = Run({"-game", "a.win"});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("game_change: the new process ended before taking over (status 1)\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("went on")) << run.out;
}

// The folder is not cut to any length of ours: past the system's limit the
// launch fails like any other. Exclusive full screen is left before the
// launch, whether it starts or not.
TEST_F(GameChangeTest, ALaunchThatFailsIsLoggedAndTheGameGoesOn)
{
    const std::string kWarning = "WARNING: game_change() called while in full-screen mode!";
    const struct {
        std::string folder;
        const char* window;
        const char* error;
        bool warned;
    } cases[] = {
        {"/missing", "320 200 0", "0x2", false},
        {"/" + std::string(5000, 'a'), "320 200 0", "0x24", false},
        {"/missing", "320 200 1", "0x2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.error);
        Write("a.win", Game(c.window, ChangeGame(c.folder, "-game b.win")));
        const ProgramRun run = Run({"-game", "a.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos,
                  run.out.find(std::string("CreateProcess() failed with error code: ") + c.error + "\nwent on\n"))
            << run.out;
        EXPECT_EQ(c.warned, run.out.find(kWarning) != std::string::npos) << run.out;
        EXPECT_EQ(-1, WaitForLaunched());
    }
}

}  // namespace
}  // namespace game_change_program_test
}  // namespace program_test
