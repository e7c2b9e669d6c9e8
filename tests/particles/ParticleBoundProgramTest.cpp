// A particle system asset that lists one stream template many times, in
// games run by the real program: the asset keeps a bounded number of
// emitters and the system a bounded number of particles, whatever the
// listing count, each bound told on the console.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

namespace program_test {
namespace particle_bound_test {
namespace {

// One template making `number` long-lived particles a step, listed `listed`
// times; each step prints the system's particle count and its emitters.
std::string ListedGame(int listed, int number)
{
    std::string templates = "0";
    for (int i = 1; i < listed; ++i) templates += ",0";
    const std::string create = SetVar("t", N(0)) + SetVar("ps", Call("part_system_create", {N(0)})) +
                               Do(Call("part_system_automatic_draw", {Var("ps"), N(0)}));
    const std::string step = SetVar("t", Add(Var("t"), N(1))) +
                             Say("count", {Call("part_particles_count", {Var("ps")})}) +
                             If(Var("t"), N(4), Do(Call("game_end")));
    return "project Test\nspeed 60\nparticle-template t0 mode=0 number=" + std::to_string(number) +
           " w=4 h=4 life=100000 colour=0xFF00FFFF\nparticle-system ps0 templates=" + templates +
           "\ncode c_create\n" + create + "end\ncode c_step\n" + step +
           "end\nobject o\nevent 0 0 c_create\nevent 3 0 c_step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

std::vector<long> Counts(const std::string& out)
{
    std::vector<long> counts;
    for (size_t at = out.find("\ncount "); at != std::string::npos; at = out.find("\ncount ", at + 1))
        counts.push_back(std::atol(out.c_str() + at + 7));
    return counts;
}

TEST_F(ProgramTest, ASystemListingOneTemplateManyTimesStaysBounded)
{
    // 100 listings of 12,000 a step: 1,200,000 a step without the bounds.
    Write("g.win", ListedGame(100, 12000));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The asset keeps 64 emitters: 768,000 after the first update, then the
    // system's 1,048,576, where it stays.
    EXPECT_EQ((std::vector<long>{0, 768000, 1048576, 1048576}), Counts(run.out)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("PSYS entry 0 lists 100 emitters; the first 64 are kept\n")) << run.out;
    const size_t told = run.out.find("further particles are left out\n");
    EXPECT_NE(std::string::npos, told) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("further particles are left out\n", told + 1)) << run.out;
}

}  // namespace
}  // namespace particle_bound_test
}  // namespace program_test
