// Sequences that nest one sequence twice, level after level, in games run
// by the real program: what one instance expands to is bounded at load,
// whatever the depth, and the load says which sequence was cut.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

namespace program_test {
namespace sequence_nesting_test {
namespace {

// Sequences s0..sDEPTH: each nests the next one twice; the last has an
// instance track that makes one o_leaf, so the leaves count the
// expansions. A room element plays s0; the third step prints the count.
std::string NestingGame(int depth)
{
    std::string text = "project Test\nspeed 60\n";
    for (int k = 0; k < depth; ++k) {
        text += "sequence s" + std::to_string(k) + " 60 speed=1 speedtype=1\n";
        for (int j = 0; j < 2; ++j)
            text += "sequence-track 0 VXSequenceTrack t" + std::to_string(j) + "\nsequence-key 0 60 0=" +
                    std::to_string(k + 1) + "\n";
    }
    text += "sequence s" + std::to_string(depth) + " 60 speed=1 speedtype=1\n"
            "sequence-track 0 VXInstanceTrack leaf\nsequence-key 0 60 0=0\n";
    const std::string step = SetVar("t", Add(Var("t"), N(1))) +
                             If(Var("t"), N(3), Say("leaves", {Call("instance_number", {N(0)})}) +
                                                    Do(Call("game_end")));
    return text + "code c_create\n" + SetVar("t", N(0)) + "end\ncode c_step\n" + step +
                  "end\nobject o_leaf\nobject o_ctl\nevent 0 0 c_create\nevent 3 0 c_step\n"
                  "room r0 width=64 height=64\ninstance 1 100001\nlayer Ctl 1 depth=0 instances=100001\n"
                  "layer Seqs 2 type=3 depth=-10\nlayer-sequence e0 0 10 10\nroom-order 0\n";
}

int Leaves(const std::string& out)
{
    const size_t at = out.find("leaves ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
}

TEST_F(ProgramTest, NestingTheSameSequenceTwiceIsBoundedAtLoad)
{
    // Depth 8 expands to 256 leaves and 766 nodes, well inside the bound.
    Write("g.win", NestingGame(8));
    ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(256, Leaves(run.out)) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("left out")) << run.out;

    // Depth 16 would be 65,536 leaves: the sequences that pass the bound
    // keep only the tracks that fit, each told once.
    Write("g.win", NestingGame(16));
    run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // s6 fits whole (1,024 leaves, 3,070 nodes); s5 to s0 keep one track each.
    EXPECT_EQ(1024, Leaves(run.out)) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("Sequence \"s0\": 1 tracks left out, their nested sequences expand past 4096 nodes\n"))
        << run.out;
}

}  // namespace
}  // namespace sequence_nesting_test
}  // namespace program_test
