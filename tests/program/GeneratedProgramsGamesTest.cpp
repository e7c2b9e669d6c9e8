// Generated programs (tools/harness/ProgramGenerator) as games, through the
// program, in both interpreter loops: each runs once, again after a
// game_restart and again in a second room, and every run prints the same
// result in both. Here some callees are constructors. The VM fuzz target runs such programs by the thousand in
// process; here they meet what only a game has: a restart, a room change,
// the real instance built-ins and events.
// RAVLIN_GENERATED_GAMES="FIRST COUNT" runs other seeds (a longer search).
#include "program/ScriptText.h"

#include "harness/ProgramGenerator.h"

#include <cstdlib>
#include <random>
#include <sstream>

namespace program_test {
namespace generated_programs_games_test {
namespace {

constexpr int kSeeds = 12;
constexpr size_t kBytesPerProgram = 1500;
constexpr int kScriptIdBase = 100000;

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }

// The game of seed `seed`: the program's scripts, and a controller whose
// second step prints the entry's result, then restarts the game once, then
// goes to the second room, then ends. The child object's Create event runs
// the program's initialiser.
std::string GameOf(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(kBytesPerProgram);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const vmgen::Program program = vmgen::Generate(bytes.data(), bytes.size(), vmgen::Options{kScriptIdBase, "vxl_Script_", true});
    std::string text = "project Generated\nspeed 60\n";
    for (const vmgen::Script& s : program.scripts) {
        text += (s.constructor ? "constructor " : "script ") + s.name + " " + std::to_string(s.argc) + "\n" + s.text + "end\n";
    }
    const std::string next = SetVar("r", G("runs")) + SetG("runs", Add(G("runs"), N(1))) +
                             If(Var("r"), N(0), Do(Call("game_restart"))) + If(Var("r"), N(1), Do(Call("room_goto_next"))) +
                             If(Var("r"), N(2), Do(Call("game_end")));
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("f", 2, Say("result", {Call("vxl_Script_g0")}) + next);
    text += "code init\n" + SetG("runs", N(0)) + "end\nglobal-script init\ncode c_create\n" + SetVar("f", N(0)) +
            "end\ncode c_step\n" + step + "end\ncode child_create\n" + Do(Call("vxl_Script_ginit")) + "end\n";
    text += "object o\nobject o_child parent=0\nevent 0 0 child_create\nobject ctl\nevent 0 0 c_create\nevent 3 0 c_step\n";
    for (int room = 0; room < 2; ++room) {
        const int base = 100001 + room * 10;
        text += "room r" + std::to_string(room) + " width=64 height=64\n";
        for (int i = 0; i < 5; ++i) text += "instance " + std::to_string(i < 3 ? 0 : 1) + " " + std::to_string(base + i) + "\n";
        text += "instance 2 " + std::to_string(base + 5) + "\n";
    }
    return text + "room-order 0 1\n";
}

// The lines a run printed that its program decides: results and errors.
std::string Decided(const ProgramRun& run)
{
    std::istringstream in(run.out);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("result ", 0) == 0 || line.find("ERROR") != std::string::npos) kept += line + "\n";
    }
    return kept + "exit " + std::to_string(run.exitCode) + "\n";
}

std::pair<uint32_t, int> Seeds()
{
    const char* chosen = getenv("RAVLIN_GENERATED_GAMES");
    uint32_t first = 1;
    int count = kSeeds;
    if (chosen) std::istringstream(chosen) >> first >> count;
    return {first, count};
}

TEST_F(ProgramTest, GeneratedProgramsPrintTheSameInBothLoops)
{
    const auto [first, count] = Seeds();
    int finished = 0;
    for (uint32_t seed = first; seed < first + static_cast<uint32_t>(count); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Write("g.win", GameOf(seed));
        const std::string registers = Decided(Run({"-game", "g.win"}, {"RAVLIN_NO_REGISTER_VM=0"}));
        const std::string stack = Decided(Run({"-game", "g.win"}, {"RAVLIN_NO_REGISTER_VM=1"}));
        EXPECT_EQ(stack, registers);
        size_t results = 0;
        for (size_t at = stack.find("result "); at != std::string::npos; at = stack.find("result ", at + 1)) ++results;
        if (results == 3 && stack.find("exit 0") != std::string::npos) ++finished;
    }
    // Most programs run to their end in all three runs (a few raise on purpose).
    EXPECT_GE(finished * 2, count);
}

}  // namespace
}  // namespace generated_programs_games_test
}  // namespace program_test
