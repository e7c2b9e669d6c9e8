// The engine's side of audio: result codes, the guard, start-up and
// shutdown, the host tables; and the program's audio lines end to end.
#include "program/RunProgram.h"
#include "support/CaptureFd.h"
#include "support/ChildWithoutLargeBlocks.h"

#include "audio/Audio.h"
#include "audio/AudioHost.h"
#include "audio/AudioHostAllocator.h"
#include "audio/lib/Host.h"
#include "core/Error.h"
#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace engine_audio_test {

namespace {

// The capture has to be open before the call and finished after it, so the returned string holds
// just what this one check printed.
std::string Check(int32_t code)
{
    CaptureFd out;
    Audio_CheckResult(code);
    return out.Finish();
}

TEST(AudioResults, EachCodeIsSilentPrintedOrRaised)
{
    // The stored text contains a literal %d, passed through "%s" so that it survives formatting
    // here. The expected lines below hold it unchanged, so a printing path that used the stored
    // text as a format string would fail the test.
    QZAL_Fail(QZAL_FAILED, "%s", "Text with %d kept\n");
    struct Case {
        int32_t code;
        const char* printed;  // without throw-on-error
        bool raisedWithThrow;
    };
    // The cases keep bare pointers into this string, so it has to outlive them.
    const std::string unknown = "Error: Unknown qzal error - please report this as a bug!\n";
    // 0 and 8 stay silent. 1, 2, 3 and 6 print the stored text with or without throw-on-error,
    // while 4, 5 and 7 raise when it is on. 9 and -1 get the unknown text instead of the stored
    // one, and they raise too.
    const Case cases[] = {
        {0, "", false},  {8, "", false},
        {1, "Error: Text with %d kept\n", false}, {2, "Error: Text with %d kept\n", false},
        {3, "Error: Text with %d kept\n", false}, {6, "Error: Text with %d kept\n", false},
        {4, "Error: Text with %d kept\n", true},  {5, "Error: Text with %d kept\n", true},
        {7, "Error: Text with %d kept\n", true},  {9, unknown.c_str(), true},
        {-1, unknown.c_str(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Check(c.code), c.printed);
        // With throw-on-error the raise goes to the script error path
        // (suppressed here, so it only marks that it happened).
        Audio_SetThrowOnError(true);
        g_ErrorState.suppressed = true;
        // Cleared for each case, since a raise left over from code 4 would otherwise count for the
        // next one.
        g_ErrorState.happened = false;
        const std::string printed = Check(c.code);
        EXPECT_EQ(g_ErrorState.happened, c.raisedWithThrow);
        // A raise replaces the printed line: code 4 prints its text in the first pass and nothing
        // in this one, while code 1 prints the same text in both.
        EXPECT_EQ(printed, c.raisedWithThrow ? "" : c.printed);
        // Both globals go back before the next case, whose first check expects throw-on-error to
        // be off.
        g_ErrorState.suppressed = false;
        Audio_SetThrowOnError(false);
    }
}

TEST(AudioHostTables, ATableWithAGapIsRefusedAndTheOldOneKept)
{
    // Static, because a lambda that becomes a plain function pointer cannot capture a local.
    static int created = 0;
    // Starting from the engine's full table leaves the other entries filled, so replacing create
    // makes no gap.
    QZAL_ThreadFunctions table = AudioHost_ThreadTable;
    table.create = [](void** out, int (*)(void*), void*) {
        ++created;
        *out = nullptr;
    };
    ASSERT_EQ(QZAL_SetThreadFunctions(&table), QZAL_OK);
    QZAL_ThreadFunctions gap = table;
    gap.sleep = nullptr;
    EXPECT_EQ(QZAL_SetThreadFunctions(&gap), QZAL_NULL_ARGUMENT);
    EXPECT_STREQ(QZAL_GetLastError(), "Required thread function was not supplied\n");
    void* handle;
    // Calling through the installed table shows which create is in use: the count reaches 1 only
    // if the counting one runs.
    Host_Thread().create(&handle, nullptr, nullptr);
    EXPECT_EQ(created, 1) << "the earlier table stays";
    // A null table pointer is accepted, unlike a table with a null entry.
    EXPECT_EQ(QZAL_SetThreadFunctions(nullptr), QZAL_OK);
}

TEST(AudioHostAllocator, AlignedBlocksAndFailuresOffTheMainThread)
{
    EXPECT_EQ(AudioHost_Alloc(0), nullptr);
    EXPECT_EQ(AudioHost_AllocAligned(64, 0), nullptr);
    // The size of 100 is not a multiple of these alignments, so the allocator may not demand one.
    for (int32_t alignment : {16, 64, 4096}) {
        void* p = AudioHost_AllocAligned(alignment, 100);
        // This check must come first, because a null pointer would also give remainder 0 below.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        AudioHost_Free(p);
    }
    // A request that cannot be met returns null instead of raising. The
    // child exits 1 or 2 for a non-null block and repeats the thread's
    // message on standard error for the match.
    ChildWithoutLargeBlocks child;
    // The pointer starts as 1, so a null can only come from the thread. The join comes before
    // Finish, so the thread's message is complete when the capture is read.
    EXPECT_EXIT(
        {
            if (AudioHost_AllocAligned(64, UINT64_MAX / 2) != nullptr) std::_Exit(1);
            void* fromThread = reinterpret_cast<void*>(1);
            std::string printed;
            {
                CaptureFd out;
                std::thread([&] { fromThread = AudioHost_Alloc(UINT64_MAX / 2); }).join();
                printed = out.Finish();
            }
            fprintf(stderr, "%s", printed.c_str());
            std::_Exit(fromThread == nullptr ? 0 : 2);
        },
        testing::ExitedWithCode(0), "Memory allocation failed: Attempting to allocate");
}

TEST(AudioHostFiles, OpenCallsExactlyOneCallback)
{
    // The callback receives an open file and has to close it. Its return value becomes the result
    // of AudioHost_FileOpen, so 10 also shows that the close succeeded.
    auto opened = [](FILE* f, void* user) {
        *static_cast<int*>(user) += 1;
        return fclose(f) == 0 ? 10 : -1;
    };
    auto failed = [](void* user) {
        *static_cast<int*>(user) += 100;
        return 20;
    };
    int calls = 0;
    EXPECT_EQ(AudioHost_FileOpen("/proc/self/status", &calls, opened, failed), 10);
    EXPECT_EQ(AudioHost_FileOpen("/nonexistent/file.wav", &calls, opened, failed), 20);
    // One open adds 1 and one failure adds 100. A callback run twice, or both run for one path,
    // would give another sum.
    EXPECT_EQ(calls, 101);
}

TEST(AudioLife, GuardedCallsAfterQuitWarnAndASecondQuitIsSilent)
{
    // SDL reads the driver name when audio starts, so it has to be set before Audio_Init.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio_Init();
    EXPECT_EQ(Audio_State(), Initialised);
    EXPECT_EQ(Check(0), "");
    {
        CaptureFd out;
        Audio_Tick();
        Audio_SubTick();
        EXPECT_EQ(out.Finish(), "");
    }
    Audio_Quit();
    EXPECT_EQ(Audio_State(), ShutDown);
    // Opened after the first quit, so lines printed by the shutdown itself stay out of the
    // comparison.
    CaptureFd out;
    Audio_Tick();
    Audio_Quit();
    // The whole output is compared, so the second quit must add nothing to the warning from the
    // tick.
    EXPECT_EQ(out.Finish(), "Warning: Prevented call into an uninitialised qzal from Audio_Tick\n");
}

using AudioProgram = program_test::ProgramTest;

TEST_F(AudioProgram, StartUpLinesByDriverAndOption)
{
    // The init script calls game_end, so each run stops by itself right after start-up.
    Write("t.win", "project Test\nspeed 60\ncode init\ncall.i game_end {argc=0}\npopz.v\nend\nglobal-script init\n");
    const std::string warning = "Warning: Could not initialize audio output device. Falling back to dummy device.\n";
    const std::string note = "Note: No audio will be heard.\n";
    struct Case {
        const char* driver;
        bool noAudio;
        bool fallback;
    };
    for (const Case c : {Case{"dummy", false, false}, Case{"no-such-driver", false, true}, Case{"dummy", true, false}}) {
        SCOPED_TRACE(std::string(c.driver) + (c.noAudio ? " -noaudio" : ""));
        std::vector<std::string> args = {"-game", "t.win"};
        if (c.noAudio) args.push_back("-noaudio");
        const program_test::ProgramRun run = Run(args, {std::string("SDL_AUDIODRIVER=") + c.driver});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Audio_Init()\n"), std::string::npos);
        // Searching for the joined text requires the note to follow the warning directly.
        const size_t at = run.out.find(warning + note);
        EXPECT_EQ(at != std::string::npos, c.fallback) << run.out;
        if (at != std::string::npos) {
            EXPECT_EQ(run.out.find(warning, at + 1), std::string::npos) << "once";
        }
        // The library's name appears in its unknown-error and uninitialised-call messages, so its
        // absence rules those out.
        EXPECT_EQ(run.out.find("qzal"), std::string::npos) << run.out;
    }
}

}  // namespace

}  // namespace engine_audio_test
