// Scripts that the engine itself calls before any game code has run,
// through the real program.
#include "ScriptText.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace program_test {
namespace first_code_program_test {
namespace {

// Only a stuck program is still running after this long.
constexpr int kStuckSeconds = 90;

std::atomic<pid_t> g_child{0};
void Remember(pid_t pid, const std::string&) { g_child = pid; }

// Runs of games that might never end: each is ended should it still run
// after kStuckSeconds.
class FirstCode : public ProgramTest {
protected:
    ProgramRun RunBounded(const std::vector<std::string>& args)
    {
        g_child = 0;
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStuckSeconds);
            while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The child is not reaped before the run returns: the id is still ours.
            if (!done && g_child > 0) kill(g_child, SIGKILL);
        });
        const ProgramRun result = Run(args, {}, Remember);
        done = true;
        watchdog.join();
        return result;
    }
};

// A sequence placed in the first room is the only code of the game: its
// Create event script runs, and its moment ends the game.
TEST_F(FirstCode, ASequenceInTheFirstRoomRunsItsScripts)
{
    Write("g.win", "project Test\nspeed 60\nscript seq_create\n" + Say("sequence created") +
                       "end\nscript seq_moment\n" + Say("moment") + Do(Call("game_end")) +
                       "end\nsequence s_a 100 loopmode=1 speed=1 speedtype=1\n"
                       "sequence-event 0 vxl_Script_seq_create\nsequence-moment 2 vxl_Script_seq_moment\n"
                       "room r0 width=64 height=64\nlayer Seqs 2 type=3 depth=0\nlayer-sequence e0 0 0 0\n"
                       "room-order 0\n");
    const ProgramRun run = RunBounded({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("sequence created\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("moment\n")) << run.out;
}

}  // namespace
}  // namespace first_code_program_test
}  // namespace program_test
