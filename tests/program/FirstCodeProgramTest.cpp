// Scripts that the engine itself calls before any game code has run,
// through the real program.
#include "ScriptText.h"

namespace program_test {
namespace first_code_program_test {
namespace {

// A sequence placed in the first room is the only code of the game: its
// Create event script runs, and its moment ends the game.
TEST_F(ProgramTest, ASequenceInTheFirstRoomRunsItsScripts)
{
    Write("g.win", "project Test\nspeed 60\nscript seq_create\n" + Say("sequence created") +
                       "end\nscript seq_moment\n" + Say("moment") + Do(Call("game_end")) +
                       "end\nsequence s_a 100 loopmode=1 speed=1 speedtype=1\n"
                       "sequence-event 0 vxl_Script_seq_create\nsequence-moment 2 vxl_Script_seq_moment\n"
                       "room r0 width=64 height=64\nlayer Seqs 2 type=3 depth=0\nlayer-sequence e0 0 0 0\n"
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("sequence created\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("moment\n")) << run.out;
}

}  // namespace
}  // namespace first_code_program_test
}  // namespace program_test
