/*
 * Drives the command-line parser and the options-file reader with literal input and checks the
 * process-wide state they leave behind. Most effects are read from g_ProgramOptions through a
 * const reference, so the same name shows the outcome of each later parse; others land in separate
 * globals such as g_VMTrace and g_ErrorState. The fixture resets that state around each test, and
 * a test that needs fresh defaults between two inputs resets it again itself. The token list that
 * a parse stores is checked apart from the options, because the two have different limits.
 */
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "startup/GameHeader.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/CodeObject.h"
#include "vm/VMState.h"
#include "support/WallpaperPortLock.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace options_test {

namespace {

class OptionsTest : public testing::Test {
protected:
    // Options live in globals, so without the reset a test could inherit switches from the one
    // before it.
    void SetUp() override { Options_ResetAll(); }
    void TearDown() override { Options_ResetAll(); }
};

TEST_F(OptionsTest, EveryOptionHasItsEffect)
{
    // Held until the test returns, so it covers the -wallpaper row.
    const WallpaperPortLock portLock;
    const ProgramOptions& o = g_ProgramOptions;
    // The effect runs after the parse, so the lambdas must read live state; they capture the
    // reference `o`, not a copy taken while the table is built.
    struct Case {
        const char* line;
        std::function<bool()> effect;
    };
    // Position matters for -debug: ahead of -game it leaves 0x40000002 in both flag words, behind
    // it both stay 0. The -profiledump row ends in -noaudio to show that parsing resumes after
    // exactly two values.
    const Case cases[] = {
        {"-game \"my game/a b.win\"", [&] { return o.gameFile == "my game/a b.win"; }},
        {"-exit back.win", [&] { return o.exitGame == "back.win"; }},
        {"-dir x -qzdebugpath y -game g", [&] { return o.gameFile == "g"; }},
        {"-debug -game g", [&] { return o.debugFlags[0] == 0x40000002u && o.debugFlags[1] == 0x40000002u; }},
        {"-game g -debug", [&] { return o.debugFlags[0] == 0 && o.debugFlags[1] == 0; }},
        {"-trace", [] { return g_VMTrace; }},
        {"-vmtrace", [&] { return o.vmTraceSwitch && !g_VMTrace; }},
        {"-ext", [&] { return o.extensionsOff; }},
        {"-noerrors", [] { return !g_ErrorState.dialogsEnabled; }},
        {"-oldexec", [] { return !g_CodeExecutionEnabled; }},
        {"-noaudio", [&] { return o.audioOff; }},
        {"-inawindow", [] { return g_HeaderSwitches.inAWindow; }},
        {"-minidump", [&] { return o.minidump && !o.fullMinidump; }},
        {"-fullminidump", [&] { return o.minidump && o.fullMinidump; }},
        {"-minidumpdir /tmp/d", [&] { return o.minidumpDir == "/tmp/d"; }},
        {"-outputdebugstring", [] { return Console_OutputDebugString(); }},
        {"-record r.bin -playback p.bin", [&] { return o.recordFile == "r.bin" && o.playbackFile == "p.bin"; }},
        {"-steam", [&] { return o.restricted; }},
        {"-audiodebug", [&] { return o.debugFlags[0] == 0x40000010u; }},
        {"-networkdebug", [&] { return o.networkDebug; }},
        {"-headless", [&] { return o.headless && o.minidump && g_ErrorState.headless && GC_IsHeadless(); }},
        {"-profiledump prof.txt 7 -noaudio", [&] { return o.profileDumpFile == "prof.txt" && o.profileDumpNumber == 7 && o.audioOff; }},
        {"-sleepmargin -4", [&] { return o.sleepMarginGiven && o.sleepMargin == -4; }},
        {"-multivb", [&] { return o.vertexBufferMethodGiven; }},
        {"-novb", [&] { return o.vertexBufferMethodGiven; }},
        {"-manualvsync", [&] { return o.manualVsyncGiven; }},
        {"-nodirectinput", [&] { return o.noDirectInput; }},
        {"-wallpaper", [&] { return o.wallpaper; }},
        {"-monitor main", [&] { return o.monitorMode == 0; }},
        {"-monitor span", [&] { return o.monitorMode == 2; }},
        {"-monitor 2", [&] { return o.monitorMode == 1 && o.monitorIndex == 2; }},
        {"-compresstextures -software -intel -vanillaGFX -runTest -nosteamrestart -unknown -game g",
         [&] { return o.gameFile == "g"; }},
        {"-GAME g", [&] { return o.gameFile.empty(); }},  // options are case-sensitive
        {"-game", [&] { return o.gameFile.empty(); }},    // a missing value is empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Switches from one row could satisfy or spoil the next: the row that expects zero debug
        // flags directly follows one that sets them.
        Options_ResetAll();
        // The first word stands for the program name, which is token 0.
        CommandLine_Parse((std::string("ravlin ") + c.line).c_str());
        EXPECT_TRUE(c.effect());
    }
}

TEST_F(OptionsTest, TokensSplitOnBlanksAndQuotesGroup)
{
    // A tab separates like a blank, and a closing quote does not end a token, so "b c"d becomes b
    // cd. The empty pair of quotes counts as a token here, which makes five.
    CommandLine_Parse("prog  a\t\"b c\"d \"\" e");
    // A wrong count ends the test, because the next checks index up to token 4.
    ASSERT_EQ(5, CommandLine_TokenCount());
    EXPECT_STREQ("prog", CommandLine_TokenAt(0));
    EXPECT_STREQ("b cd", CommandLine_TokenAt(2));
    EXPECT_STREQ("", CommandLine_TokenAt(3));
    EXPECT_STREQ("e", CommandLine_TokenAt(4));
    std::string many = "prog";
    for (int i = 0; i < 150; ++i) many += " t";
    // This line has 152 tokens: the name, 150 times t, and the option placed last, behind the
    // limit of the stored list.
    CommandLine_Parse((many + " -noaudio").c_str());
    EXPECT_EQ(kCommandLineMaxTokens, CommandLine_TokenCount());
    EXPECT_TRUE(g_ProgramOptions.audioOff);  // parsing still sees every token
    CommandLine_Parse(("prog " + std::string(5000, 'x')).c_str());
    // A stored token is cut to 4095 characters, here from 5000.
    EXPECT_EQ(4095u, strlen(CommandLine_TokenAt(1)));
}

// The same rules for a launched program's arguments, with no limit on the
// size or number of tokens; the parse's token list is left alone.
TEST_F(OptionsTest, ASplitFollowsTheTokenRulesWithoutLimits)
{
    // Leaves two known tokens in the stored list, so that the last two checks can tell whether a
    // split touched it.
    CommandLine_Parse("prog -noaudio");
    // An empty quoted token survives when another token follows it, as before e, but is dropped at
    // the end of the text, so the second row yields a alone.
    const struct {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"  a\t\"b c\"d \"\" e ", {"a", "b cd", "", "e"}},
        {"a \"\"", {"a"}},
        {"", {}},
        {std::string(5000, 'x'), {std::string(5000, 'x')}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.tokens, CommandLine_Split(c.text.c_str())) << c.text.substr(0, 20);
    std::string many;
    for (int i = 0; i < 150; ++i) many += " t";
    EXPECT_EQ(150u, CommandLine_Split(many.c_str()).size());
    ASSERT_EQ(2, CommandLine_TokenCount());
    EXPECT_STREQ("-noaudio", CommandLine_TokenAt(1));
}

TEST_F(OptionsTest, TheOptionsFileIsReadWithItsDefaults)
{
    const std::string path = testing::TempDir() + "options-" + std::to_string(getpid()) + ".ini";
    // The stream is a temporary that is destroyed at the end of the statement, which flushes and
    // closes the file before it is read.
    std::ofstream(path) << "[Windows]\nSleepMargin=-3\nAlternateSyncMethod=1\n"
                           "[DEFAULT]\nTrace=True\nDebug=1\ndebugIP=10.0.0.2:7000\nOrientPortrait=True\n";
    OptionsIni_Read(path.c_str());
    const ProgramOptions& o = g_ProgramOptions;
    EXPECT_TRUE(o.sleepMarginSet);
    EXPECT_EQ(0, o.sleepMargin);  // negative margins become 0
    EXPECT_TRUE(o.manualSync);
    EXPECT_FALSE(g_VMTrace);  // "True" is not a number
    EXPECT_EQ(0x40000002u, o.debugFlags[0]);
    // The text after the colon becomes the port, 7000 here; the plain name host further down
    // leaves the port at 6502.
    EXPECT_EQ("10.0.0.2", o.debuggerAddress);
    EXPECT_EQ(7000, o.debuggerPort);

    Options_ResetAll();
    // The command line is parsed before the file is read, and its values must survive the file's
    // own SleepMargin=3.
    CommandLine_Parse("prog -sleepmargin 7 -manualvsync");
    std::ofstream(path) << "[DEFAULT]\ndebugIP=host\n[Windows]\nSleepMargin=3\nAlternateSyncMethod=1\n";
    OptionsIni_Read(path.c_str());
    EXPECT_EQ(7, o.sleepMargin);  // the command line wins
    // AlternateSyncMethod=1 set this flag in the first file, but has no effect once -manualvsync
    // was given.
    EXPECT_FALSE(o.manualSync);
    EXPECT_EQ("host", o.debuggerAddress);
    EXPECT_EQ(6502, o.debuggerPort);

    Options_ResetAll();
    OptionsIni_Read((path + ".missing").c_str());
    EXPECT_FALSE(o.sleepMarginSet);
    std::filesystem::remove(path);
}

TEST_F(OptionsTest, BooleansOfTheOptionsFile)
{
    // The word True is accepted here, unlike for the Trace key above. Length matters for digits:
    // 00001 is true, 000001 is false.
    for (auto [text, value] : {std::pair{"True", true}, {"False", false}, {"1", true}, {"0", false}, {"00001", true},
                               {"000001", false}, {"yes", false}})
        EXPECT_EQ(value, OptionsIni_Bool(text)) << text;
}

}  // namespace

}  // namespace options_test
