/*
 * Checks where each console channel sends its text and how the text changes on the way. Standard
 * output folds line-end pairs, while the log files, standard error, the hook and the overlay entry
 * get the text as it was formatted. The console settings are shared by the whole process, so the
 * fixture puts them back after each test. Output is read by building a CaptureFd before the calls
 * and taking the text with Finish.
 */
#include "core/DebugConsole.h"
#include "support/CaptureFd.h"

#include <gtest/gtest.h>

#include <string>

namespace debug_console_test {

namespace {

class DebugConsoleTest : public ::testing::Test {
protected:
    // A log, switch or hook left set would reach into the next test. The overlay entry is not
    // reset here, so a test that sets it clears it itself.
    void TearDown() override
    {
        Console_SetOutputLog(nullptr);
        Console_SetDebugOutputLog(nullptr);
        Console_SetOutputDebugString(false);
        Console_SetOutputHook(nullptr);
    }
};

std::string g_hooked;
void Hook(const char* text) { g_hooked += text; }

TEST_F(DebugConsoleTest, LineEndPairsBecomeOneLineFeedOnStandardOutput)
{
    CaptureFd out;
    g_OutputConsole.Output("a\r\nb\n\rc");
    // A carriage return with no line feed beside it is kept.
    g_OutputConsole.Output("%s|%d\r|\n", "x", 5);
    EXPECT_EQ(out.Finish(), "a\nb\nc" "x|5\r|\n");
}

TEST_F(DebugConsoleTest, LongTextIsCutTo4095Bytes)
{
    std::string text(5000, 'q');
    CaptureFd out;
    g_DebugConsole.Output("%s", text.c_str());
    // One byte over the limit, the shortest text that loses anything.
    std::string exact(4096, 'z');
    g_DebugConsole.Output("%s", exact.c_str());
    EXPECT_EQ(out.Finish(), std::string(4095, 'q') + std::string(4095, 'z'));
}

TEST_F(DebugConsoleTest, NullFormatWritesNothing)
{
    CaptureFd out;
    g_OutputConsole.Output(nullptr);
    EXPECT_EQ(out.Finish(), "");
}

TEST_F(DebugConsoleTest, EachChannelWritesItsOwnLogFile)
{
    TempPath outputLog("output"), debugLog("debug");
    Console_SetOutputLog(outputLog.c_str());
    Console_SetDebugOutputLog(debugLog.c_str());
    CaptureFd out;
    g_OutputConsole.Output("game line\n");
    g_DebugConsole.Output("diagnostic\n");
    // Trace text shares the debug log and is heard here because that log is set.
    TraceConsole().Output("Game..\n");
    EXPECT_EQ(out.Finish(), "game line\ndiagnostic\nGame..\n");
    // The log keeps the text as formatted; only standard output folds CR LF.
    EXPECT_EQ(outputLog.Read(), "game line\n");
    EXPECT_EQ(debugLog.Read(), "diagnostic\nGame..\n");
}

TEST_F(DebugConsoleTest, TraceChannelIsSilentWithoutDebugOutputLog)
{
    CaptureFd out;
    TraceConsole().Output("Math..\n");
    EXPECT_EQ(out.Finish(), "");
}

TEST_F(DebugConsoleTest, UnopenableLogIsSkippedAndOutputGoesOn)
{
    Console_SetOutputLog("/nonexistent-folder/ravlin.log");
    CaptureFd out;
    g_OutputConsole.Output("still here\n");
    EXPECT_EQ(out.Finish(), "still here\n");
}

TEST_F(DebugConsoleTest, HookAndDebugOutputSwitchSeeTheFormattedText)
{
    g_hooked.clear();
    Console_SetOutputHook(Hook);
    Console_SetOutputDebugString(true);
    CaptureFd err(STDERR_FILENO);
    CaptureFd out;
    g_DebugConsole.Output("n=%d\r\n", 7);
    EXPECT_EQ(out.Finish(), "n=7\n");
    EXPECT_EQ(err.Finish(), "n=7\r\n");
    EXPECT_EQ(g_hooked, "n=7\r\n");
}

TEST_F(DebugConsoleTest, OverlayEntrySeesEveryTextBesidesTheHookAndIsOptional)
{
    g_hooked.clear();
    CaptureFd out;
    g_DebugConsole.Output("unfilled\n");  // no overlay entry: nothing but the outputs
    // Static, so that the lambda below can append to it without a capture.
    static std::string overlay;
    overlay.clear();
    Console_SetOutputHook(Hook);
    Console_Hooks().overlayLog = [](const char* text) { overlay += text; };
    g_OutputConsole.Output("a%d\n", 1);
    g_DebugConsole.Output("b\r\n");
    Console_Hooks().overlayLog = nullptr;
    EXPECT_EQ(out.Finish(), "unfilled\na1\nb\n");
    EXPECT_EQ(overlay, "a1\nb\r\n");
    EXPECT_EQ(g_hooked, "a1\nb\r\n");
}

}  // namespace

}  // namespace debug_console_test
