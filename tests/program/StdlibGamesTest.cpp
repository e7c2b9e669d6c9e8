// Games that print what the script library's built-ins give, run through
// the real program.
#include "RunProgram.h"

#include <filesystem>
#include <sstream>

namespace program_test {
namespace stdlib_games_test {
namespace {

// One argument: a number ("d:2.5"), a text ("s:abc") or an int64 ("l:5").
std::string PushArgument(const std::string& a)
{
    // Drops the kind letter and the colon, so "s:" gives an empty text. An argument shorter than
    // two characters makes substr throw.
    const std::string v = a.substr(2);
    // The text goes between the quotes unescaped, so it must hold no quote or line break of its
    // own.
    if (a[0] == 's') return "push.s \"" + v + "\"\nconv.s.v\n";
    // The number is pushed as a double and the int64 built-in converts it; its result stays on the
    // stack as the argument. Whole numbers beyond 2^53 may lose digits on the way.
    if (a[0] == 'l') return "push.d " + v + "\nconv.d.v\ncall.i int64 {argc=1}\n";
    return "push.d " + v + "\nconv.d.v\n";
}

// Code that prints name(args...); arguments go on the stack last first.
std::string PrintCall(const std::string& name, const std::vector<std::string>& args)
{
    std::string code;
    // {"d:1", "d:2"} pushes 2 and then 1, which leaves the first argument on top for the call.
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += PushArgument(*it);
    code += "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
    // The result left on the stack becomes the one argument of the print. show_debug_message
    // prints by itself, and a second print would add a line that no row expects.
    if (name != "show_debug_message") code += "call.i show_debug_message {argc=1}\n";
    return code + "popz.v\n";
}

// One built-in call and the single line it must print, given without its line break.
struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string printed;
};

// All rows share one piece of code and run in order, so a row can rely on state that an earlier
// one set, such as the random seed or the time zone.
std::string GameOf(const std::vector<Row>& rows)
{
    std::string code;
    for (const Row& r : rows) code += PrintCall(r.name, r.args);
    return "project Test\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n";
}

class StdlibGames : public ProgramTest {
protected:
    // Joins the expected lines into one block and looks for it in the output. Lines before or
    // after the block do no harm, but an extra line between two rows fails the test.
    void Check(const std::vector<Row>& rows, const std::vector<std::string>& env = {})
    {
        Write("t.win", GameOf(rows));
        const ProgramRun run = Run({"-game", "t.win", "-headless"}, env);
        EXPECT_EQ(0, run.exitCode) << run.out;
        std::string expected;
        for (const Row& r : rows) expected += r.printed + "\n";
        EXPECT_NE(std::string::npos, run.out.find(expected)) << run.out;
    }
};

TEST_F(StdlibGames, TypeChecks)
{
    // is_nan asks whether a text reads as a number: "abc" does not and "1e5" does. is_numeric goes
    // by the type, so the text "3" gives 0.
    Check({{"is_real", {"d:1.5"}, "1"},
           {"is_nan", {"s:abc"}, "1"},
           {"is_nan", {"s:1e5"}, "0"},
           {"is_int64", {"l:3"}, "1"},
           {"is_numeric", {"s:3"}, "0"}});
}

TEST_F(StdlibGames, RandomNumbers)
{
    // The seed -1 reads back as an unsigned 32-bit number, 2^32 - 1. The random calls leave only
    // one possible result (0 to 0, 3 to 3, a single choice), so the test does not depend on the
    // generator's sequence.
    Check({{"random_set_seed", {"d:-1"}, "0"},
           {"random_get_seed", {}, "4294967295"},
           {"irandom", {"d:0"}, "0"},
           {"random_range", {"d:3", "d:3"}, "3"},
           {"choose", {"s:only"}, "only"}});
}

TEST_F(StdlibGames, MathsAndVectors)
{
    // Y grows downwards, so a point 10 below lies at 270 degrees. 10 - 350 = -340 wraps to 20,
    // round takes halves to the even number, and the median of four values is the upper middle
    // one. With the limits swapped, clamp(5, 3, 1) gives 1: the upper limit has the last word. A
    // tiny negative sqrt argument counts as 0.
    Check({{"point_direction", {"d:0", "d:0", "d:0", "d:10"}, "270"},
           {"lengthdir_x", {"d:10", "d:90"}, "0"},
           {"angle_difference", {"d:10", "d:350"}, "20"},
           {"round", {"d:2.5"}, "2"},
           {"median", {"d:1", "d:2", "d:3", "d:4"}, "3"},
           {"clamp", {"d:5", "d:3", "d:1"}, "1"},
           {"sqrt", {"d:-0.000001"}, "0"}});
}

TEST_F(StdlibGames, Dates)
{
    // The zone is set first because the later rows depend on it. TZ names a zone ahead of UTC, yet
    // the half day in 25569.5 must print as 12:00:00, with no offset added.
    Check({{"date_set_timezone", {"d:1"}, "0"},
           {"date_get_timezone", {}, "1"},
           {"date_valid_datetime", {"d:2024", "d:2", "d:29", "d:0", "d:0", "d:0"}, "1"},
           {"date_days_in_year", {"d:20000"}, "365"},
           {"date_datetime_string", {"d:20000"}, "invalid time"},
           {"date_time_string", {"d:25569.5"}, "12:00:00"}},
          {"TZ=Europe/Berlin", "LC_ALL=C.UTF-8"});
}

TEST_F(StdlibGames, DebugOutput)
{
    // Doubled braces print as plain ones, so "{{0}} is {0}" with 7 gives "{0} is 7". Without
    // further arguments the text is not treated as a format and "{0}" stays.
    Check({{"show_debug_message", {"d:5"}, "5"},
           {"show_debug_message", {"s:{{0}} is {0}", "d:7"}, "{0} is 7"},
           {"show_debug_message", {"s:{0}"}, "{0}"}});
}

TEST_F(StdlibGames, VMTraceOnStartsTheTrace)
{
    // The trace must be switched on before the script call, or that call would not be logged.
    Write("t.win", "project Test\nspeed 60\nscript noisy 0\npush.i.e 1\nconv.i.v\nret.v\nend\n"
                   "code init\n" + PrintCall("debug_event", {"s:VMTraceOn"}) +
                   "call.i vxl_Script_noisy {argc=0}\npopz.v\nend\nglobal-script init\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("script call = vxl_Script_noisy")) << run.out;
}

TEST_F(StdlibGames, CrashNowEndsAsAFaultWithAReport)
{
    // GameOf is used without Check, since Check wants exit code 0 and this run must end with 1.
    // The row's printed text is therefore not compared.
    Write("t.win", GameOf({{"debug_event", {"s:CrashNow"}, ""}}));
    const ProgramRun run = Run({"-game", "t.win", "-headless", "-minidumpdir", "dumps"});
    EXPECT_EQ(1, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Exception detected during headless!")) << run.out;
    int reports = 0;
    // Counts only .dmp files, so other files in the folder do not matter. A missing folder makes
    // the iterator throw, which fails the test as well.
    for (const auto& e : std::filesystem::directory_iterator(Path("dumps"))) reports += e.path().extension() == ".dmp";
    EXPECT_EQ(1, reports);
}

// debug_event reports on the debug channel, but for the memory figures,
// which go to the main one: each lands in its own log.
TEST_F(StdlibGames, DebugEventReportsReachTheirChannelsLogs)
{
    // The reports are asked for in a Create event, so that an instance exists for DumpInstances to
    // list.
    Write("t.win", "project Test\nspeed 60\ncode c_create\n" + PrintCall("debug_event", {"s:DumpInstances"}) +
                       PrintCall("debug_event", {"s:DumpMemory"}) +
                       "end\nobject o_thing\nevent 0 0 c_create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless", "-debugoutput", "debug.log", "-output", "main.log"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    const std::string debugLog = ReadFile(Path("debug.log")), mainLog = ReadFile(Path("main.log"));
    EXPECT_NE(std::string::npos, debugLog.find("Instance 0 of type o_thing\n")) << debugLog;
    EXPECT_EQ(std::string::npos, mainLog.find("Instance 0")) << mainLog;
    EXPECT_NE(std::string::npos, mainLog.find("Total memory used = ")) << mainLog;
}

// The report names the code running innermost after the call stack.
TEST_F(StdlibGames, CrashReportNamesTheFailingFunction)
{
    // The crash happens one call deep: c_create calls inner, which raises it. That gives a stack
    // of two frames, so their order can be checked.
    Write("t.win", "project Test\nspeed 60\nscript inner 0\n" + PrintCall("debug_event", {"s:CrashNow"}) +
                       "push.i.e 0\nconv.i.v\nret.v\nend\n"
                       "code c_create\ncall.i vxl_Script_inner {argc=0}\npopz.v\nend\n"
                       "object o_ctl\nevent 0 0 c_create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless", "-minidumpdir", "dumps"});
    EXPECT_EQ(1, run.exitCode) << run.out;
    // The text is matched in one piece, which fixes the order too: the innermost frame comes
    // first, and the failing function repeats its name.
    EXPECT_NE(std::string::npos, run.out.find("VXL stack frame is!\nvxl_Script_inner:-1\nc_create:-1\n"
                                              "Failing function is\nvxl_Script_inner\n\nCreateMiniDump called..."))
        << run.out;
}

}  // namespace
}  // namespace stdlib_games_test
}  // namespace program_test
