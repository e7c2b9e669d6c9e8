// The demo run by the real program, headless and for a few hundred frames,
// leaves nothing behind: in the sanitizer build the leak check runs at the
// program's exit and fails the run.
#include "demo/DemoWatcher.h"

namespace program_test {
namespace demo_leak_test {
namespace {

constexpr int kFrames = 300;

// Counts frames in "f" and ends the game at kFrames.
std::string EndAfterFrames()
{
    return "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
           "push.v $f$ {self}\npush.d " + std::to_string(kFrames) + "\nconv.d.v\nset.v.v {eq}\nbf going\n"
           "call.i game_end {argc=0}\npopz.v\ngoing: push.d 0\nconv.d.v\npopz.v\n";
}

class DemoLeaks : public ProgramTest {};

TEST_F(DemoLeaks, HeadlessAndAFewHundredFramesLeaveNothingBehind)
{
    std::string error;
    ASSERT_TRUE(WriteDemoWithWatcher(dir, 0, EndAfterFrames(), 102998, &error)) << error;
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"-headless"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = {"-game", "demo.win"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun run = Run(args);
        EXPECT_EQ(0, run.exitCode) << run.err.substr(0, 4000);
        EXPECT_EQ(std::string::npos, run.err.find("LeakSanitizer")) << run.err.substr(0, 4000);
    }
}

}  // namespace
}  // namespace demo_leak_test
}  // namespace program_test
