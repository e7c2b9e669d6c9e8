// The main window through the real program under the offscreen driver:
// its size from the header, the screen or an inherited start-up block, the
// fullscreen start, and a video driver that cannot start.
#include "RunProgram.h"

#include "os/SharedMemory.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

namespace program_test {
namespace window_test {
namespace {

// Results are dropped into a global: games with old headers have no popz.
constexpr const char* kPrintWindow =
    "code init\n"
    "call.i window_get_width {argc=0}\ncall.i show_debug_message {argc=1}\npop.v.v $junk$ {global}\n"
    "call.i window_get_height {argc=0}\ncall.i show_debug_message {argc=1}\npop.v.v $junk$ {global}\n"
    "call.i window_get_fullscreen {argc=0}\ncall.i show_debug_message {argc=1}\npop.v.v $junk$ {global}\n"
    "call.i game_end {argc=0}\npop.v.v $junk$ {global}\n"
    "end\nglobal-script init\n";

std::string WindowGame(const std::string& header) { return "project Test\nspeed 60\n" + header + kPrintWindow; }

// The three lines the game prints: width, height, fullscreen.
std::string Printed(const std::string& out)
{
    std::istringstream in(out);
    std::string line, result;
    bool after = false;
    int taken = 0;
    while (std::getline(in, line) && taken < 3) {
        if (line.rfind("Script_Prepare()", 0) == 0) {
            after = true;
            continue;
        }
        if (!after) continue;
        result += (taken ? " " : "") + line;
        ++taken;
    }
    return result;
}

TEST_F(ProgramTest, TheWindowTakesItsSizeFromTheHeaderAndTheScreen)
{
    // The offscreen display these sizes are fitted to.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Rect screen{};
    ASSERT_EQ(0, SDL_GetDisplayUsableBounds(0, &screen));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_EQ(1024, screen.w);
    ASSERT_EQ(768, screen.h);

    struct Case {
        const char* header;
        std::vector<std::string> args;
        const char* printed;
    };
    const Case cases[] = {
        {"window 320 240 0\n", {}, "320 240 0"},
        {"version 7\nwindow 320 240 0\n", {}, "800 480 0"},  // no size in an old header
        {"window 320 240 1\n", {}, "320 240 1"},
        {"window 320 240 1\n", {"-inawindow"}, "320 240 0"},
        {"window 2048 1000 16\n", {}, "1024 500 0"},  // keeps the aspect ratio
        {"window 2048 1000 0\n", {}, "1024 768 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Write("w.win", WindowGame(c.header));
        std::vector<std::string> args = {"-game", "w.win"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = Run(args);
        EXPECT_EQ(0, run.exitCode) << run.out;
        EXPECT_EQ(c.printed, Printed(run.out)) << run.out;
    }
}

TEST_F(ProgramTest, AnInheritedBlockSizesTheWindowWithinBounds)
{
    Write("w.win", WindowGame("window 320 240 0\n"));
    const struct {
        int32_t width, height;
        const char* printed;
    } cases[] = {{500, 300, "500 300 0"}, {-7, 0, "1 1 0"}};
    for (const auto& c : cases) {
        int error = 0, fd = -1;
        auto* block = static_cast<int32_t*>(os::SharedMemory_Create(136, &fd, &error));
        ASSERT_NE(nullptr, block);
        block[0] = c.width;   // client size
        block[1] = c.height;
        block[6] = block[7] = -1;
        block[12] = block[13] = block[14] = block[15] = -1;
        char hex[16];
        snprintf(hex, sizeof hex, "%x", fd);
        const ProgramRun run = Run({"-game", "w.win"}, {std::string("VANTORIX_RAVLIN_BLOCK_HANDLE=") + hex});
        EXPECT_EQ(0, run.exitCode) << run.out;
        EXPECT_EQ(c.printed, Printed(run.out)) << run.out;
        os::SharedMemory_Unmap(block, 136);
        close(fd);
    }
}

// A forced driver that cannot start (unknown, or with no display of its
// kind) fails the start with one line on standard error giving the video
// library's reason.
TEST_F(ProgramTest, AVideoDriverThatCannotStartFailsTheStart)
{
    Write("w.win", WindowGame("window 320 240 0\n"));
    // Wayland's library complains itself when it has no runtime folder.
    std::filesystem::create_directory(Path("runtime"));
    chmod(Path("runtime").c_str(), 0700);
    for (const char* driver : {"no-such-driver", "x11", "wayland"}) {
        SCOPED_TRACE(driver);
        const ProgramRun run = Run({"-game", "w.win"}, {std::string("SDL_VIDEODRIVER=") + driver, "DISPLAY=",
                                                        "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + Path("runtime")});
        EXPECT_EQ(1, run.exitCode);
        EXPECT_NE(std::string::npos, run.out.find("Failed to create mainwindow\n")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("Entering main loop.")) << run.out;
        const std::string said = "Failed to create mainwindow: ";
        EXPECT_EQ(0u, run.err.find(said)) << run.err;
        EXPECT_GT(run.err.size(), said.size() + 1) << "a reason";
        EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << "one line: " << run.err;
    }
}

}  // namespace
}  // namespace window_test
}  // namespace program_test
