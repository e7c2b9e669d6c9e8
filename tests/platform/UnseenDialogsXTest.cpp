// A program drawing on SDL's offscreen driver while an X display is
// reachable (the tests run in a desktop session, say) shows no box and no
// dialog: nobody sees its windows, so a box would wait for a click that
// never comes. The display is an X server of the test's own, and a watcher
// closes whatever window appears there, so that a box fails the test
// instead of hanging it.
#include "program/ScriptText.h"
#include "support/XServer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

namespace program_test {
namespace unseen_dialogs_xtest {
namespace {

// Prints the id of each window that appears on the display, and closes it
// by cutting its program's connection; runs until stopped.
class WindowWatcher {
public:
    WindowWatcher(const std::string& display, const std::string& log)
    {
        const std::string script = "while W=$(xdotool search --sync --onlyvisible --name . 2>/dev/null | head -n1); "
                                   "do echo \"$W\" >>'" + log + "'; xdotool windowkill \"$W\"; done";
        const std::string env = "DISPLAY=" + display;
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
        char* envp[] = {const_cast<char*>(env.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        // Its own group, so that stopping it stops the xdotool it waits on.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&pid_, "sh", nullptr, &attributes, argv, envp) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~WindowWatcher()
    {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    WindowWatcher(const WindowWatcher&) = delete;
    WindowWatcher& operator=(const WindowWatcher&) = delete;

    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class UnseenDialogs : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (server.Display().empty()) GTEST_SKIP() << server.Why();
    }

    // Runs the program on the offscreen driver with the test's display
    // reachable; the windows that appeared there are in the watcher's log.
    ProgramRun RunBeside(const std::vector<std::string>& args)
    {
        ProgramRun run;
        {
            WindowWatcher watcher(server.Display(), Path("windows"));
            EXPECT_TRUE(watcher.Started());
            run = Run(args, {"SDL_VIDEODRIVER=offscreen", "DISPLAY=" + server.Display(), "WAYLAND_DISPLAY="});
        }
        EXPECT_EQ("", ReadFile(Path("windows"))) << "windows appeared on the display";
        return run;
    }

    XServer server;
};

// The message box, the question box and the entry dialog of a game: the
// message goes to standard error, the two others answer as cancelled.
TEST_F(UnseenDialogs, AGameOnTheOffscreenDriverShowsNone)
{
    const std::string create = Do(Call("show_message", {S("hello")})) +
                               Say("question", {Call("show_question", {S("sure?")})}) +
                               Say("entry", {Call("get_string", {S("name?"), S("nobody")})}) + Do(Call("game_end"));
    Write("t.win", "project Test\nspeed 60\ncode create\n" + create +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = RunBeside({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("question 0\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("entry \n")) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("hello\n")) << run.err;
}

// A game file that cannot be played is named on standard error alone.
TEST_F(UnseenDialogs, AStartUpFailureIsPrintedOnly)
{
    const ProgramRun run = RunBeside({"-game", Path("missing.win")});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.err.find("missing.win")) << run.err;
}

}  // namespace
}  // namespace unseen_dialogs_xtest
}  // namespace program_test
