// The real program under the offscreen driver: the device starts, frames
// are presented until the game ends itself, and -headless runs no frame
// (nor makes the device, as its game never draws).
#include "program/RunProgram.h"

namespace program_test {
namespace program_frames_test {
namespace {

constexpr const char* kEndingGame =
    "project Test\nspeed 60\nwindow 160 120 0\n"
    "code init\ncall.i game_end {argc=0}\npop.v.v $junk$ {global}\nend\nglobal-script init\n";

TEST_F(ProgramTest, TheGameRunsOnTheOpenGLDeviceAndEndsItself)
{
    Write("g.win", kEndingGame);
    for (bool headless : {false, true}) {
        SCOPED_TRACE(headless);
        std::vector<std::string> args = {"-game", "g.win"};
        if (headless) args.push_back("-headless");
        const ProgramRun run = Run(args);
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(!headless, run.out.find("OpenGL: Using software device\n") != std::string::npos) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("OpenGL function failed")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("Draw failed")) << run.out;
    }
}

}  // namespace
}  // namespace program_frames_test
}  // namespace program_test
