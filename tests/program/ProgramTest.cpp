// The ravlin program end to end: games made by the builder, run through the
// real executable.
#include "support/WaitFor.h"
#include "RunProgram.h"

#include "os/SharedMemory.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace program_test {
namespace program_test {
namespace {

// A global script made of the given code, on a game that is given a name.
std::string Game(const std::string& code, const std::string& extra = "")
{
    // `extra` lands among the lines ahead of the code block, where an options line belongs. `code`
    // must end with a newline, because "end" follows it directly.
    return "project Test\nspeed 60\n" + extra + "code init\n" + code + "end\nglobal-script init\n";
}

// Does not end the game: a script made of this alone keeps running frames unless -headless is
// given. The popz drops the call's result from the stack.
constexpr const char* kSayHello = "push.s \"hello\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
constexpr const char* kEndWith3 = "push.i.e 3\nconv.i.v\ncall.i game_end {argc=1}\npopz.v\n";
constexpr const char* kEnd = "call.i game_end {argc=0}\npopz.v\n";
// Returns n itself below 2, otherwise fib(n - 1) + fib(n - 2). The argument is copied to a local
// first, so each recursive call has its own n when the second term is worked out. The block is a
// whole script and goes in front of the project line, not inside the init code.
constexpr const char* kFib =
    "script fib 1\n"
    "push.v $argument0$ {argument}\npop.v.v $n$ {local}\n"
    "push.l.v $n$\npush.i.e 2\nconv.i.v\nset.v.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
    "rec: push.l.v $n$\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i vxl_Script_fib {argc=1}\n"
    "push.l.v $n$\npush.i.e 2\nconv.i.v\nsub.v.v\ncall.i vxl_Script_fib {argc=1}\nadd.v.v\nret.v\n"
    "end\n";
// The result of fib stays on the stack and becomes the argument of show_debug_message. fib(15) is
// 610.
constexpr const char* kPrintFib15 =
    "push.i.e 15\nconv.i.v\ncall.i vxl_Script_fib {argc=1}\ncall.i show_debug_message {argc=1}\npopz.v\n";
// Options: bit 21 makes every error fatal.
constexpr const char* kAllErrorsFatal = "options 0x200000 0\n";
// Nothing catches this, so with kAllErrorsFatal set the code placed after it is not expected to
// run.
constexpr const char* kThrow = "push.s \"broken\"\nconv.s.v\ncall.i @@throw@@ {argc=1}\npopz.v\n";

// A newline at the end of the text adds no empty last line, while empty lines in between are kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so looking for "610" is not satisfied by a line such as "1610".
bool HasLine(const std::string& text, const std::string& line)
{
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

TEST_F(ProgramTest, GamesSpeakEndAndFailThroughTheProgram)
{
    struct Case {
        const char* what;
        std::string game;
        std::vector<std::string> args;
        int exitCode;
        const char* printed;  // a whole line of standard output
    };
    // The two game_end(3) rows differ only in -headless: the exit code must reach the caller both
    // ways. The fatal row has nothing to look for in the output, so only its exit code is checked.
    const Case cases[] = {
        {"hello", Game(kSayHello), {"-headless"}, 0, "hello"},
        {"fib", std::string(kFib) + Game(kPrintFib15), {"-headless"}, 0, "610"},
        {"game_end(3)", Game(std::string(kSayHello) + kEndWith3), {"-headless"}, 3, "hello"},
        {"game_end(3) with frames", Game(std::string(kSayHello) + kEndWith3), {}, 3, "hello"},
        {"fatal error", Game(std::string(kThrow) + kSayHello, kAllErrorsFatal), {"-headless"}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("t.win", c.game);
        std::vector<std::string> args = {"-game", "t.win"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = Run(args);
        EXPECT_EQ(c.exitCode, run.exitCode) << run.out << run.err;
        if (c.printed) {
            EXPECT_TRUE(HasLine(run.out, c.printed)) << run.out;
        }
    }
}

TEST_F(ProgramTest, AFatalScriptErrorIsReportedAndStopsTheGame)
{
    Write("t.win", Game(std::string(kThrow) + kSayHello, kAllErrorsFatal));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.out.find("ERROR!!! :: ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("broken")) << run.out;
}

TEST_F(ProgramTest, HeadlessStartUpLogsItsStepsInOrder)
{
    Write("t.win", Game(kSayHello));
    const ProgramRun run = Run({"-game", "t.win", "-headless", "-debugoutput", "log.txt"});
    ASSERT_EQ(0, run.exitCode) << run.out;
    // Each entry is the start of a line, not the whole of it, so text after it may vary.
    const std::vector<std::string> expected = {
        "Create Error Form", "RavlinLoadGame: " + Path("t.win"), "QZG Game launching. Game file: " + Path("t.win"),
        "Checking if INIFile exists at " + Path("options.ini"), "Loaded File " + Path("t.win"), "Get Resolution",
        "Create Window", "Init Graphics", "GR_D3D_Init()", "Tileset_InitTextures()", "Sprite_InitTextures()",
        "IO Init", "Process Messages", "Splash!", "Start Frame", "Part Create Textures",
        "Debug Init Remote Interface", "VM Init", "Create Load Form", "Do The Work", "LoadGameData()",
        "Variable_Global_Init()", "PrepareGame()", "Run_Start", "Done g_EffectsManager.Init()",
        "Done RenderStateManager", "Done ObjectLists", "Done Extension_Initialize",
        "Entering main loop.",
    };
    const std::vector<std::string> log = Lines(ReadFile(Path("log.txt")));
    // `at` is the number of steps found so far. A log line moves it on only if it starts with the
    // next expected step, and other lines are passed over. A step that is missing or comes too
    // early leaves `at` stuck there, so the message below names the first step not found in its
    // place.
    size_t at = 0;
    for (const std::string& line : log)
        if (at < expected.size() && line.rfind(expected[at], 0) == 0) ++at;
    EXPECT_EQ(expected.size(), at) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
    // The banner comes between the error form and the game file.
    EXPECT_NE(std::string::npos, ReadFile(Path("log.txt")).find("Create Error Form\n\n****"));
}

TEST_F(ProgramTest, AMissingGameEndsWithAClearMessage)
{
    const ProgramRun named = Run({"-game", "nowhere.win", "-headless"});
    EXPECT_EQ(1, named.exitCode);
    EXPECT_NE(std::string::npos, named.err.find("Unable to find game!!: " + Path("nowhere.win"))) << named.err;
    // No game is named and this test has put no data.win in the folder, so there is no default to
    // fall back on.
    const ProgramRun none = Run({"-headless"});
    EXPECT_EQ(1, none.exitCode);
    EXPECT_NE(std::string::npos, none.err.find("-game FILE")) << none.err;
}

TEST_F(ProgramTest, DataWinInTheWorkingDirectoryIsTheDefaultGame)
{
    // The game has to end itself here, because the run below passes no arguments, not even
    // -headless.
    Write("data.win", Game(std::string(kSayHello) + kEnd));
    const ProgramRun run = Run({});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_TRUE(HasLine(run.out, "hello")) << run.out;
}

TEST_F(ProgramTest, AtNamesUnpackIntoFoldersAndEscapesAreRefused)
{
    // Unpacked in the game's folder (here also the working folder), once a
    // game file has loaded: a missing file or one that is no game moves
    // nothing.
    for (const char* name : {"a@b@c.txt", "x@..@y.txt", "@lead.txt", "plain.txt"}) std::ofstream(Path(name)) << name;
    std::ofstream(Path("readme.txt")) << "not a game\n";
    for (const char* notAGame : {"missing.win", "readme.txt"}) {
        const ProgramRun none = Run({"-game", notAGame, "-headless"});
        EXPECT_EQ(1, none.exitCode) << notAGame;
        EXPECT_TRUE(std::filesystem::exists(Path("a@b@c.txt"))) << notAGame;
        EXPECT_FALSE(std::filesystem::exists(Path("a"))) << notAGame;
        // "npack" matches both "Unpacked" and "Not unpacking", whichever way the first letter is
        // written.
        EXPECT_EQ(std::string::npos, (none.out + none.err).find("npack")) << notAGame << none.out << none.err;
    }
    Write("t.win", Game(kSayHello));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ("a@b@c.txt", ReadFile(Path("a/b/c.txt")));
    EXPECT_FALSE(std::filesystem::exists(Path("a@b@c.txt")));
    for (const char* kept : {"x@..@y.txt", "@lead.txt", "plain.txt"}) EXPECT_TRUE(std::filesystem::exists(Path(kept)));
    EXPECT_FALSE(std::filesystem::exists(Path("y.txt")));
    // Each move and each refusal is one line on standard error.
    EXPECT_NE(std::string::npos, run.err.find("Unpacked \"a@b@c.txt\" to \"a/b/c.txt\"\n")) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("npack")) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("Not unpacking \"x@..@y.txt\": its path has an empty, \".\" or \"..\" "
                                              "part and could leave the game's folder\n"))
        << run.err;
    // A leading @ makes the first part of the path empty.
    EXPECT_NE(std::string::npos, run.err.find("Not unpacking \"@lead.txt\"")) << run.err;
}

TEST_F(ProgramTest, TheStartUpBlockIsInheritedOrRefused)
{
    Write("t.win", Game(kSayHello));
    int error = 0;
    int fd = -1;
    void* block = os::SharedMemory_Create(136, &fd, &error);
    ASSERT_NE(nullptr, block);
    char hex[16];
    // The program gets the descriptor's number in hexadecimal, without a 0x prefix.
    snprintf(hex, sizeof hex, "%x", fd);
    const ProgramRun inherited = Run({"-game", "t.win", "-headless"}, {std::string("VANTORIX_RAVLIN_BLOCK_HANDLE=") + hex});
    EXPECT_EQ(0, inherited.exitCode) << inherited.out;
    // The block and its descriptor are released only after the run, since the child takes the
    // descriptor over from this process.
    os::SharedMemory_Unmap(block, 136);
    close(fd);

    // 3e7 is 999, a descriptor number this test never opened. The start must fail rather than go
    // on without the block.
    const ProgramRun refused = Run({"-game", "t.win", "-headless"}, {"VANTORIX_RAVLIN_BLOCK_HANDLE=3e7"});
    EXPECT_EQ(1, refused.exitCode);
    EXPECT_NE(std::string::npos, refused.out.find("Unable to map inherited SharedRavlinBlock (error ")) << refused.out;
}

// Waits for the game to be in its main loop, then faults it from outside.
void FaultOnceRunning(pid_t pid, const std::string& dir)
{
    // The second condition ends the wait when the game stops before reaching its main loop; the
    // log line would then never come.
    WaitFor([&] { return ReadFile(dir + "/log.txt").find("Entering main loop.") != std::string::npos || ChildEnded(pid); },
            std::chrono::milliseconds(20));
    kill(pid, SIGSEGV);
}

TEST_F(ProgramTest, ACrashLeavesAReportInTheDumpFolder)
{
    Write("t.win", Game(kSayHello));  // runs until stopped
    // FaultOnceRunning reads log.txt in the test's folder, so -debugoutput must name exactly that
    // file. Without it the wait would not see the main loop begin.
    const ProgramRun run =
        Run({"-game", "t.win", "-minidump", "-minidumpdir", "dumps", "-debugoutput", "log.txt"}, {}, FaultOnceRunning);
    EXPECT_EQ(1, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Exception detected during headless!")) << run.out;
    std::vector<std::string> reports;
    for (const auto& e : std::filesystem::directory_iterator(Path("dumps")))
        if (e.path().extension() == ".dmp") reports.push_back(e.path());
    ASSERT_EQ(1u, reports.size());
    // The 4 is the length of ".dmp", which leaves 36 characters for the name itself.
    EXPECT_EQ(36u + 4u, std::filesystem::path(reports[0]).filename().string().size());
    const std::string report = ReadFile(reports[0]);
    // Signal 11 is SIGSEGV on Linux, the one FaultOnceRunning sends.
    EXPECT_NE(std::string::npos, report.find("Signal 11")) << report;
    EXPECT_NE(std::string::npos, report.find("Native backtrace:")) << report;
    EXPECT_NE(std::string::npos, run.out.find("Minidump filepath is " + reports[0])) << run.out;
}

// The one report a crash leaves in "dumps", read whole.
std::string OnlyReportIn(const std::string& folder)
{
    std::vector<std::string> reports;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".dmp") reports.push_back(e.path());
    // No report and several reports both give an empty string, so a caller's search for text in it
    // fails instead of reading an arbitrary one.
    return reports.size() == 1 ? ReadFile(reports[0]) : "";
}

TEST_F(ProgramTest, OnlyAFullDumpCarriesTheMemoryMapAndProcessFigures)
{
    Write("t.win", Game(kSayHello));  // runs until stopped
    for (const bool full : {false, true}) {
        // Each kind of dump gets a folder of its own; in a shared one the second round would find
        // two reports and OnlyReportIn would return nothing.
        const std::string folder = full ? "full" : "plain";
        Run({"-game", "t.win", full ? "-fullminidump" : "-minidump", "-minidumpdir", folder, "-debugoutput", "log.txt"},
            {}, FaultOnceRunning);
        const std::string report = OnlyReportIn(Path(folder));
        ASSERT_NE(std::string::npos, report.find("Native backtrace:")) << folder << ": " << report;
        // One comparison checks both directions: the full dump must contain each part and the
        // plain one must contain none of them.
        for (const char* part : {"Process status:", "Threads:", "Memory map:", "[stack]"})
            EXPECT_EQ(full, report.find(part) != std::string::npos) << folder << " " << part;
        // A log left from the first round already says "Entering main loop.", so FaultOnceRunning
        // could send its signal before the second game is running.
        std::filesystem::remove(Path("log.txt"));
    }
}

}  // namespace
}  // namespace program_test
}  // namespace program_test
