// The memory of many dead structs goes back to the system once they are
// collected. The test watches the game's resident size from outside and the
// two take turns through files in the game's folder: the game says it is
// ready, the test notes the size and lets it make the structs, the game
// drops and collects them, and once the size is back within half of what
// they added the test lets the game end (it gives up after kMostFrames).
#include "program/RunProgram.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace program_test {
namespace memory_trim_game_test {
namespace {

std::string Int(int n) { return "push.i " + std::to_string(n) + "\nconv.i.v\n"; }
std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Global(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetGlobal(const std::string& name) { return "pop.v.v $" + name + "$ {global}\n"; }
std::string CallOf(const std::string& name, int argc)
{
    return "call.i " + name + " {argc=" + std::to_string(argc) + "}\n";
}
std::string Print(const std::string& text) { return Text(text) + CallOf("show_debug_message", 1) + "popz.v\n"; }
std::string End() { return CallOf("game_end", 0) + "popz.v\n"; }

constexpr int kStructs = 200000;
constexpr int kMostFrames = 3600;

// kStructs structs, each holding an array, kept in one array; then dropped
// and collected.
const std::string kMake = Int(kStructs) + CallOf("array_create", 1) + SetGlobal("keep") + Int(0) + SetGlobal("i") +
                          "fill:\n" + Global("i") + Int(kStructs) + "set.v.v {lt}\nbf built\n" +
                          CallOf("@@NewVXLObject@@", 0) + SetGlobal("st") + Int(3) + CallOf("array_create", 1) +
                          Global("st") + "pop.v.v $a$ {stacktop}\n" + Global("st") + Global("i") +
                          "conv.v.i\npop.v.v $keep$ {global, indexed}\n" + Global("i") + Int(1) + "add.v.v\n" +
                          SetGlobal("i") + "b fill\nbuilt:\n" + Print("built") + Int(0) + SetGlobal("keep") + Int(0) +
                          SetGlobal("st") + CallOf("gc_collect", 0) + "popz.v\n";

std::string FileThere(const std::string& name) { return Text(name) + CallOf("file_exists", 1) + "conv.v.b\n"; }

// Waits for "go", makes and drops the structs, then waits for "measured".
const std::string kStep = Global("made") + "conv.v.b\nbt afterwards\n" + FileThere("go") + "bf later\n" + kMake + Int(1) +
                          SetGlobal("made") + "b later\nafterwards:\n" + FileThere("measured") + "bf waiting\n" + End() +
                          "waiting:\n" + Global("frames") + Int(1) + "add.v.v\n" + SetGlobal("frames") +
                          Global("frames") + Int(kMostFrames) + "set.v.v {gt}\nbf later\n" + Print("gave up") + End() +
                          "later:\n";

// Resident and peak resident size of a running process in kB; false once
// it has ended.
bool ReadSizes(pid_t pid, long* rss, long* peak)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    *rss = *peak = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "VmRSS:") fields >> *rss;
        if (name == "VmHWM:") fields >> *peak;
    }
    return *rss >= 0 && *peak >= 0;
}

struct Sizes {
    long base = -1;   // when the game was ready
    long peak = 0;    // the highest the game reached
    long after = -1;  // the lowest since the structs were made
};
Sizes g_sizes;

void Touch(const std::string& path) { std::ofstream{path}; }

void Watch(pid_t pid, const std::string& dir)
{
    g_sizes = Sizes();
    bool measured = false;
    for (long rss, peak; ReadSizes(pid, &rss, &peak); usleep(20000)) {
        const std::string out = ReadFile(dir + "/.stdout");
        if (g_sizes.base < 0) {
            if (out.find("ready\n") == std::string::npos) continue;
            g_sizes.base = rss;
            Touch(dir + "/go");
        } else if (out.find("built\n") != std::string::npos) {
            g_sizes.peak = peak;
            g_sizes.after = g_sizes.after < 0 ? rss : std::min(g_sizes.after, rss);
            if (!measured && 2 * (g_sizes.after - g_sizes.base) < g_sizes.peak - g_sizes.base) {
                measured = true;
                Touch(dir + "/measured");
            }
        }
    }
}

class MemoryTrimGame : public ProgramTest {};

TEST_F(MemoryTrimGame, TheMemoryOfCollectedStructsGoesBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the checkers keep freed blocks in their own quarantine, so the resident size stays";
#endif
    Write("t.win", "project Test\nspeed 60\ncode create\n" + Int(0) + SetGlobal("made") + Int(0) + SetGlobal("frames") +
                       Print("ready") + "end\ncode step\n" + kStep +
                       "end\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"}, {}, Watch);
    const std::string sizes = "kB at the start " + std::to_string(g_sizes.base) + ", at the peak " +
                              std::to_string(g_sizes.peak) + ", after " + std::to_string(g_sizes.after);
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("built\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("gave up")) << sizes;
    // The structs took room worth measuring.
    EXPECT_GT(g_sizes.peak - g_sizes.base, 64 * 1024) << sizes;
}

}  // namespace
}  // namespace memory_trim_game_test
}  // namespace program_test
