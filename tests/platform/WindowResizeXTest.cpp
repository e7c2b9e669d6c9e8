// The window resized by the window system six times under a real X server
// (Xvfb, started on a free display; the test skips without it): every
// resize reaches the game, the first one included, the picture is saved at
// each new size, and no GL call fails on the way (the back-buffer target
// used to be freed while still attached).
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"
#include "support/WaitFor.h"
#include "support/XServer.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace program_test {
namespace window_resize_xtest {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSizes[6][2] = {{400, 300}, {520, 260}, {360, 360}, {640, 400}, {300, 200}, {480, 320}};

std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

// What the resizing side saw, for the test body (the start callback is a
// plain function).
struct ResizeRun {
    std::string display;
    std::string failure;
};
ResizeRun g_resize;

void ResizeSixTimes(pid_t pid, const std::string& dir)
{
    const std::string env = "DISPLAY=" + g_resize.display + " ";
    std::string window;
    WaitFor([&] {
        // The display is the test's own: the one window of the program's class.
        window = CommandOutput(env + "xdotool search --class ravlin 2>/dev/null");
        window = window.substr(0, window.find('\n'));
        return !window.empty() || ChildEnded(pid);
    });
    if (window.empty()) g_resize.failure = "no window appeared";
    // The first step saves 0.png: the game runs its frames from then on.
    auto await = [&](const std::string& file) {
        WaitFor([&] { return fs::exists(file) || ChildEnded(pid); });
        return fs::exists(file);
    };
    if (g_resize.failure.empty() && !await(dir + "/save/Test/0.png")) g_resize.failure = "the game never ran";
    for (int i = 0; i < 6 && g_resize.failure.empty(); ++i) {
        const std::string size = std::to_string(kSizes[i][0]) + " " + std::to_string(kSizes[i][1]);
        std::system((env + "xdotool windowsize " + window + " " + size + " >/dev/null 2>&1").c_str());
        const std::string shot = dir + "/save/Test/" + std::to_string(i + 1) + ".png";
        if (!await(shot)) g_resize.failure = "resize " + std::to_string(i + 1) + " never reached the game";
    }
    if (!g_resize.failure.empty()) kill(pid, SIGKILL);
}

std::string Var(const char* name, const char* op = "push.v") { return std::string(op) + " $" + name + "$ {self}\n"; }
std::string Add(const char* name, const std::string& amount)
{
    return Var(name) + amount + "add.v.v\n" + Var(name, "pop.v.v");
}
const char* const kOne = "push.i.e 1\nconv.i.v\n";

// Each step: a size that differs from the last seen is noted; ten steps
// later the picture is saved as <n>.png in the save area (0.png in the first step). The sixth ends the game; so does
// step 6000, should the resizes stop coming.
std::string ResizeGame()
{
    const std::string width = "call.i window_get_width {argc=0}\n", height = "call.i window_get_height {argc=0}\n";
    const std::string step =
        Add("f", kOne) + width + Var("w") + "set.v.v {ne}\nbt changed\n" + height + Var("h") +
        "set.v.v {ne}\nbf same\nchanged: " + width + Var("w", "pop.v.v") + height + Var("h", "pop.v.v") + Var("f") +
        "push.i.e 10\nconv.i.v\nadd.v.v\n" + Var("t", "pop.v.v") + "same: " + Var("f") + Var("t") +
        "set.v.v {eq}\nbf kept\n" + Add("n", kOne) + Var("n") +
        "call.i string {argc=1}\npush.s \".png\"\nconv.s.v\nadd.v.v\ncall.i screen_save {argc=1}\npopz.v\n" +
        Var("n") + "push.i.e 6\nconv.i.v\nset.v.v {eq}\nbf kept\ncall.i game_end {argc=0}\npopz.v\nkept: " + Var("f") +
        "push.i.e 6000\nconv.i.v\nset.v.v {eq}\nbf on\ncall.i game_end {argc=0}\npopz.v\non: exit.i\n";
    std::string create;
    create += "push.i.e 0\nconv.i.v\n" + Var("f", "pop.v.v") + "push.i.e -1\nconv.i.v\n" + Var("n", "pop.v.v");
    create += kOne + Var("t", "pop.v.v") + width + Var("w", "pop.v.v") + height + Var("h", "pop.v.v");
    return "project Test\nspeed 60\nwindow 320 240 0\ncode ctl_create\n" + create + "end\ncode ctl_step\n" + step +
           "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

class WindowResizeXTest : public ProgramTest {
protected:
    std::unique_ptr<XServer> server;

    void SetUp() override
    {
        ProgramTest::SetUp();
        server = std::make_unique<XServer>();
        if (server->Display().empty()) GTEST_SKIP() << server->Why();
        g_resize = {server->Display(), ""};
    }
    void TearDown() override
    {
        server.reset();
        ProgramTest::TearDown();
    }
};

TEST_F(WindowResizeXTest, EveryResizeReachesTheGameWithoutGLErrors)
{
    Write("t.win", ResizeGame());
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_VIDEODRIVER=x11", "DISPLAY=" + g_resize.display},
                               ResizeSixTimes);
    EXPECT_EQ("", g_resize.failure) << run.out << run.err;
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::string::npos, (run.out + run.err).find("OpenGL function failed")) << run.out << run.err;
    for (int i = 0; i < 6; ++i) {
        const RgbaPicture shot = LoadPngPicture(InSaveArea(std::to_string(i + 1) + ".png"));
        EXPECT_EQ(kSizes[i][0], shot.width) << i + 1;
        EXPECT_EQ(kSizes[i][1], shot.height) << i + 1;
    }
}

}  // namespace
}  // namespace window_resize_xtest
}  // namespace program_test
