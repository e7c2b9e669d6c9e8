// The profiler through the real ravlin program: -profiledump reports, and
// the profiler block of the debugger's status reply read by
// tests/support/dbgclient.py.
#include "net/NetGame.h"

#include <filesystem>
#include <fstream>

namespace program_test {
namespace profiler_games_test {
namespace {

// scr_tick adds one to the caller's ticks and returns 0. It reads ticks before storing it, so
// ProfiledGame's create code has to set ticks first.
constexpr const char* kTick =
    "script scr_tick 0\n"
    "push.v $ticks$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $ticks$ {self}\n"
    "push.i.e 0\nconv.i.v\nret.v\nend\n";

// Each step calls point_distance and scr_tick; the game ends itself after
// `frames` frames. With a port, its debugger listens there.
std::string ProfiledGame(int frames, int port = 0)
{
    const std::string create = SetVar("ticks", N(0)) + Do(Call("alarm_set", {N(0), N(frames)}));
    const std::string step =
        Do(Call("point_distance", {N(0), N(0), N(3), N(4)})) + "call.i vxl_Script_scr_tick {argc=0}\npopz.v\n";
    // Port 0 leaves the debugger line out altogether, which is how the off.txt case below gets a
    // game without a debugger.
    const std::string debugger = port ? "debugger " + std::to_string(port) + "\n" : "";
    return "project Prof\nspeed 60\n" + debugger + kTick + "code c\n" + create + "end\ncode s\n" + step +
           "end\ncode a\n" + Ends() +
           "end\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\nroom r0\ninstance 0 100001 x=5 y=7\nroom-order 0\n";
}

class ProfilerGames : public NetworkGames {};

TEST_F(ProfilerGames, ProfileDumpWritesItsReportAtExitIntoTheSaveAreaOrTheNamedFolder)
{
    struct Case {
        const char* name;  // as given to -profiledump
        const char* seconds;
        const char* written;  // where the report lands, under the test folder
        bool debuggerOn;      // a game whose header turns the debugger off is never profiled
    };
    // A bare name lands in the save area under the project's name, Prof; a name with a folder is
    // taken from the test folder as it stands. The interval of 0 in the second case still has to
    // give a report at exit.
    const Case cases[] = {
        {"prof.txt", "1", "save/Prof/prof.txt", true},
        {"sub/prof.txt", "0", "sub/prof.txt", true},
        {"off.txt", "1", "save/Prof/off.txt", false},
    };
    // The profiler does not make missing folders, so sub has to exist before the run.
    std::filesystem::create_directories(Path("sub"));
    for (const Case& c : cases) {
        // At 60 frames a second 40 frames take about 0.67 s, less than the one-second interval, so
        // the report is expected from the exit and not from a periodic write.
        const ProgramRun run = Play(ProfiledGame(40, c.debuggerOn ? FreePort() : 0), {"-profiledump", c.name, c.seconds});
        EXPECT_EQ(0, run.exitCode) << run.err;
        const std::string report = ReadFile(Path(c.written));
        if (!c.debuggerOn) {
            EXPECT_FALSE(std::filesystem::exists(Path(c.written))) << report;
            continue;
        }
        for (const char* piece : {"Frame Count:", "Average frame time(ms):", "CALL", "[DoAStep]", "[RoomSpeedSync]",
                                  "[HandleStep]", "point_distance", "scr_tick"}) {
            EXPECT_NE(std::string::npos, report.find(piece)) << c.name << ": " << piece << "\n" << report;
        }
        EXPECT_NE(std::string::npos, run.out.find("Dumping profile data to ")) << run.out;
    }
}

// The precise tests against a tile set's masks are timed like the other
// precise tests: each step asks collision_point against a precise tilemap.
TEST_F(ProfilerGames, PreciseTestsAgainstTileMasksAreMarked)
{
    // Two 8 x 8 tiles side by side: the mask fills columns 8 to 11, so tile 0 is empty and tile 1
    // is solid in its left half. The layer below places tile 1 in both cells.
    const std::string tiles =
        "sprite s_tiles 16 8 frames=1 collision=1\n"
        "mask ........####....\nmask ........####....\nmask ........####....\nmask ........####....\n"
        "mask ........####....\nmask ........####....\nmask ........####....\nmask ........####....\n"
        "tileset ts_precise 0 8 8 frames=2 columns=2\ntile-frames 0 0 1 1\n";
    // Arguments are pushed last first, so the point is x=10, y=4: 2 pixels into the second cell,
    // on the solid half of tile 1. The result is dropped, as the test asks whether the call was
    // timed, not what it hit.
    const std::string probe = "push.d 0\nconv.d.v\npush.d 1\nconv.d.v\npushref " + std::to_string(0x0C000000) +
                              "\npush.d 4\nconv.d.v\npush.d 10\nconv.d.v\ncall.i collision_point {argc=5}\npopz.v\n";
    const std::string game = "project Prof\nspeed 60\ndebugger " + std::to_string(FreePort()) + "\n" + tiles +
                             "code c\n" + Do(Call("alarm_set", {N(0), N(20)})) + "end\ncode s\n" + probe +
                             "end\ncode a\n" + Ends() +
                             "end\nobject o\nevent 0 0 c\nevent 3 0 s\nevent 2 0 a\nroom r0\ninstance 0 100001\n"
                             "layer tiles 1 type=4\nlayer-tiles 0 2 1\ntile-row 1 1\nroom-order 0\n";
    const ProgramRun run = Play(game, {"-profiledump", "prof.txt", "1"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    const std::string report = ReadFile(Path("save/Prof/prof.txt"));
    EXPECT_NE(std::string::npos, report.find("[PreciseCollision]")) << report;
}

TEST_F(ProfilerGames, TheDebuggerGetsTheFiguresOnceAndNothingWhileTheGameIsHeld)
{
    const int port = FreePort();
    const int pingPort = FreePort();
    Write("dbg.win", ProfiledGame(240, port));
    // The temporary stream closes at the end of this statement, so the ping address is on disk
    // before the game starts.
    std::ofstream(Path("options.ini")) << "[DEFAULT]\ndebugIP=127.0.0.1:" << pingPort << "\n";
    // The client must be running before Run, which returns when the game has ended. The 240
    // frames, about 4 s at speed 60, are the time it has for the whole exchange.
    PythonPeer client("profiler --port " + std::to_string(port) + " --ping " + std::to_string(pingPort),
                      "dbgclient.py");
    const ProgramRun run = Run({"-game", Path("dbg.win")});
    const std::string said = client.Finish();
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const char* piece : {"figures nodes True root [0] doastep True builtin True detail 0 rest 0\n",
                              "held block 0 rest 0\n", "resumed 0\n", "done\n"}) {
        EXPECT_NE(std::string::npos, said.find(piece)) << piece << "\n" << said << run.out;
    }
}

}  // namespace
}  // namespace profiler_games_test
}  // namespace program_test
