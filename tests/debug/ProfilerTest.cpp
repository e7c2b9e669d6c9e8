// The profiler in process on a virtual clock: the call tree its markers
// build, what a status reply carries and when, suspension mid-frame, and
// the report file (periodic writes, rows, a report of no frames).
#include "debug/DebugLink.h"
#include "debug/DebugWire.h"
#include "debug/Profiler.h"
#include "os/Clock.h"
#include "vm/ProfileMarker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace profiler_test {

namespace {

// The virtual time in nanoseconds, global because the clock hook is a lambda without captures.
// Within a test it moves by Advance alone, so the durations expected below are exact.
int64_t g_nanos = 0;

void Advance(int64_t micros) { g_nanos += micros * 1000; }

// One line of the report as its format writes it.
template <class... Args>
std::string Line(const char* format, Args... args)
{
    char text[256];
    snprintf(text, sizeof text, format, args...);
    return std::string(text) + "\n";
}

// A file that cannot be opened reads as an empty string, so a missing report fails the searches
// for text.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a freshly installed profiler on the virtual clock and a folder of its own. Clock
// hooks, debugger flags and profiler state are global to the process, so TearDown puts them back
// before the next test.
class Profiler : public testing::Test {
protected:
    void SetUp() override
    {
        g_nanos = 1000000000;
        // Hooked before Profiler_Install so that no reading of the real clock can enter the
        // figures.
        os::Clock_Hooks().nanos = [] { return g_nanos; };
        // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
        char name[] = "/tmp/ravlin-profiler-XXXXXX";
        dir = mkdtemp(name);
        Profiler_Install();
    }
    void TearDown() override
    {
        Profiler_Free();
        VM_ResetDebugHooks();
        Debug_Link().vm.profilerSuspended = false;
        os::Clock_Hooks() = {};
        std::filesystem::remove_all(dir);
    }
    // Profiling wanted by a debugger (no report file).
    void StartForDebugger()
    {
        Profiler_Init(nullptr, 0);
        Debug_Link().profilerRequested = true;
    }
    // One profiled frame whose step holds the given work.
    template <class Work>
    void Frame(int64_t micros, Work work)
    {
        // `micros` comes on top of the time the work itself spends, all of it inside the step.
        // Nothing advances the clock between the frame's and the step's calls, so both last
        // equally long.
        Profiler_BeginFrame();
        Profiler_BeginStep();
        work();
        Advance(micros);
        Profiler_EndStep();
        Profiler_EndFrame();
    }
    static void Mark(int32_t kind, int32_t id, int64_t micros)
    {
        Profiler_Begin(kind, id);
        Advance(micros);
        Profiler_End();
    }
    static std::vector<uint32_t> Words(const DebugReply& reply)
    {
        std::vector<uint32_t> words(reply.Size() / 4);
        std::memcpy(words.data(), reply.Bytes().data(), words.size() * 4);
        return words;
    }
    std::string dir;
};

TEST_F(Profiler, MarkersNestIntoATreeWhoseNodesCountCallsAndTime)
{
    StartForDebugger();
    // HandleStep holds 10 + 20 + 10 = 40 us and the call after it 7; with the 100 that Frame adds,
    // each step lasts 147.
    const auto work = [] {
        Profiler_Begin(PROFILER_KIND_ENGINE_STEP, ENGINE_STEP_HANDLE_STEP);
        Mark(PROFILER_KIND_BUILTIN, 5, 10);
        Mark(PROFILER_KIND_CODE, 3, 20);
        Mark(PROFILER_KIND_BUILTIN, 5, 10);
        Profiler_End();
        Mark(PROFILER_KIND_BUILTIN, 5, 7);  // the same key under another parent
    };
    Frame(100, work);
    Frame(100, work);
    const ProfilerState& p = Profiler_State();
    ASSERT_EQ(6, p.nodeCount);  // root, DoAStep, HandleStep, two children, the other (0, 5)
    // A key is the kind in the top four bits with the id below: DoAStep is kind 6, id 21.
    // Built-ins are kind 0, so their key is the bare id, and nodes 3 and 5 differ by their parent
    // alone.
    const uint32_t keys[] = {0, 6u << 28 | 21, 6u << 28 | 4, 5, 1u << 28 | 3, 5};
    const uint64_t calls[] = {0, 2, 2, 4, 2, 2};
    const uint64_t totals[] = {0, 2 * 147, 2 * 40, 2 * 20, 2 * 20, 2 * 7};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(keys[i], p.nodes[i].key) << i;
        EXPECT_EQ(calls[i], p.nodes[i].calls) << i;
        EXPECT_EQ(totals[i], p.nodes[i].total) << i;
    }
    // Children keep the order they first appeared in.
    EXPECT_EQ(3, p.nodes[2].firstChild);
    EXPECT_EQ(4, p.nodes[3].nextSibling);
    EXPECT_EQ(-1, p.nodes[4].nextSibling);
    EXPECT_EQ(5, p.nodes[2].nextSibling);
    EXPECT_EQ(2, p.frameCount);
    EXPECT_EQ(294u, p.totalStepTime);
    EXPECT_EQ(294u, p.totalFrameTime);
    // Intervals run from one frame to the next, so two frames give a single one of 147.
    EXPECT_EQ(147u, p.totalFrameInterval);
    EXPECT_EQ(0u, p.overhead) << "a clock that stands still costs nothing";
}

TEST_F(Profiler, TheStatusBlockCarriesTheFiguresOnceAndOnlyBetweenFrames)
{
    StartForDebugger();
    DebugReply none;
    Profiler_SendToDebugger(none);
    EXPECT_EQ((std::vector<uint32_t>{0}), Words(none)) << "no profiled frame yet";

    Frame(50, [] { Mark(PROFILER_KIND_BUILTIN, 7, 30); });
    Profiler_BeginFrame();
    DebugReply open;
    Profiler_SendToDebugger(open);
    EXPECT_EQ((std::vector<uint32_t>{0}), Words(open)) << "a profiled frame is open";
    EXPECT_EQ(1, Profiler_State().frameCount) << "nothing was reset";
    Profiler_EndFrame();

    DebugReply figures;
    Profiler_SendToDebugger(figures);
    const std::vector<uint32_t> w = Words(figures);
    // Five header words, five words for each of three nodes, and one closing word for the detail:
    // 21.
    ASSERT_EQ(6u + 3 * 5, w.size());
    // Two frames: the one with work and the empty one opened and closed above. The 0.08 ms below
    // is their sum, not an average.
    EXPECT_EQ(2u, w[0]);
    float ms = 0;
    std::memcpy(&ms, &w[2], 4);
    // 50 + 30 us of the virtual clock: the step time in milliseconds.
    EXPECT_FLOAT_EQ(0.08f, ms) << "step time in milliseconds";
    EXPECT_EQ(3u, w[4]);
    // Key codes are kind * 100000 + id; totals and calls follow.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 1, 0xFFFFFFFF}), std::vector<uint32_t>(w.begin() + 5, w.begin() + 10));
    // Kind 6 times 100000 plus id 21, one call, 80 us, first child at node 2; 0xFFFFFFFF stands
    // for no sibling.
    EXPECT_EQ((std::vector<uint32_t>{600021, 1, 80, 2, 0xFFFFFFFF}), std::vector<uint32_t>(w.begin() + 10, w.begin() + 15));
    EXPECT_EQ((std::vector<uint32_t>{7, 1, 30, 0xFFFFFFFF, 0xFFFFFFFF}), std::vector<uint32_t>(w.begin() + 15, w.begin() + 20));
    EXPECT_EQ(0u, w[20]) << "no per-frame detail";

    DebugReply again;
    Profiler_SendToDebugger(again);
    EXPECT_EQ((std::vector<uint32_t>{0}), Words(again)) << "the figures started again";

    // A frame without a single marker: the root alone, the detail at once.
    Profiler_BeginFrame();
    Profiler_EndFrame();
    DebugReply rootOnly;
    Profiler_SendToDebugger(rootOnly);
    const std::vector<uint32_t> r = Words(rootOnly);
    // The five header words and the detail word; a root without children gets no record of its
    // own.
    ASSERT_EQ(6u, r.size());
    EXPECT_EQ(1u, r[0]);
    EXPECT_EQ(1u, r[4]);
    EXPECT_EQ(0u, r[5]);
}

TEST_F(Profiler, SuspendingMidFrameStopsRecordingAndTheFrameCountsForNothing)
{
    StartForDebugger();
    int calls = 0;
    Profiler_BeginFrame();
    ASSERT_TRUE(VM_ProfilerActive());
    {
        // Markers end in their destructors. The flag is down when this block closes, so outer does
        // not take its marker off and the count is still 1 afterwards.
        const ProfileMarker outer(ENGINE_STEP_HANDLE_STEP);
        // A breakpoint stop: the link suspends the profiler.
        Debug_Link().vm.profilerSuspended = true;
        // Marker sites look at the active flag; the suspended one keeps the next
        // Profiler_BeginFrame from raising it again.
        Debug_Link().vm.profilerActive = false;
        const ProfileMarker inner(ENGINE_STEP_HANDLE_ALARM);
        calls = Profiler_State().markerCount;
    }
    Profiler_EndFrame();
    EXPECT_EQ(1, calls) << "the inner site saw the flag down";
    EXPECT_EQ(1, Profiler_State().markerCount) << "the open marker stays until the next profiled frame";
    EXPECT_EQ(0, Profiler_State().frameCount);
    EXPECT_EQ(0u, Profiler_State().totalFrameTime);

    Profiler_BeginFrame();
    EXPECT_FALSE(VM_ProfilerActive()) << "still suspended";
    Debug_Link().vm.profilerSuspended = false;
    // The begin above opened nothing, so no end is needed in between; this one also clears the
    // leftover marker.
    Profiler_BeginFrame();
    EXPECT_TRUE(VM_ProfilerActive());
    EXPECT_EQ(0, Profiler_State().markerCount);
    Profiler_EndFrame();
    EXPECT_EQ(1, Profiler_State().frameCount);
}

TEST_F(Profiler, TheReportIsWrittenOncePerIntervalAfterTheFirstProfiledFrame)
{
    const std::string path = dir + "/sub/prof.txt";
    std::filesystem::create_directories(dir + "/sub");
    struct Case {
        int32_t interval;
        std::vector<int> writtenAt;  // frames (100 ms each) whose end writes the report
    };
    // Reports come eleven frames apart, not ten: ten frames of 100 ms make exactly one second, and
    // the interval has to be passed, not just reached. Counting from frame 1 gives 12, 23 and 34;
    // the next, 45, lies beyond the 40 played. Zero or a negative interval turns periodic writes
    // off.
    const Case cases[] = {{1, {12, 23, 34}}, {0, {}}, {-3, {}}};
    for (const Case& c : cases) {
        Profiler_Init(path.c_str(), c.interval);
        EXPECT_STREQ(path.c_str(), Profiler_State().dumpFile) << "a name with a folder stays as it is";
        std::vector<int> written;
        for (int frame = 1; frame <= 40; ++frame) {
            Frame(100000, [] {});
            if (std::filesystem::exists(path)) written.push_back(frame);
            // Removed after each frame, so finding the file means this very frame wrote it.
            std::filesystem::remove(path);
        }
        EXPECT_EQ(c.writtenAt, written) << c.interval;
    }
}

TEST_F(Profiler, ReportRowsSumAKeyUnderTwoParentsAndNameEveryKind)
{
    const std::string path = dir + "/prof.txt";
    Profiler_Init(path.c_str(), 0);
    // Markers of 300 + 100 + 5 + 5 us and Frame's 1000 make a step of 1410 us: 1.41 ms as the
    // average, 1 as the whole-number total.
    Frame(1000, [] {
        Profiler_Begin(PROFILER_KIND_ENGINE_STEP, ENGINE_STEP_HANDLE_STEP);
        Mark(PROFILER_KIND_ENGINE_STEP, ENGINE_STEP_SPRITE_DRAW, 300);
        Profiler_End();
        Mark(PROFILER_KIND_ENGINE_STEP, ENGINE_STEP_SPRITE_DRAW, 100);
        Mark(PROFILER_KIND_CODE, 77777, 5);  // no such code
        Mark(PROFILER_KIND_BUILTIN, 0x0FFFFFF, 5);  // no such built-in
    });
    Profiler_DumpToFile();
    const std::string report = ReadText(path);
    EXPECT_NE(std::string::npos, report.find("\n\n" + Line("%-30s %d", "Frame Count:", 1))) << report;
    EXPECT_NE(std::string::npos, report.find(Line("%-30s %d", "Frame total ms:", 1))) << report;
    EXPECT_NE(std::string::npos, report.find(Line("%-30s %.2f", "Average step time(ms):", 1.41))) << report;
    EXPECT_NE(std::string::npos,
              report.find("\n\n" + Line("%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME")));
    // DoAStep first (largest), then the summed sprite draws, then the step.
    const size_t step = report.find("[DoAStep]"), sprite = report.find("[SpriteDraw]"), handle = report.find("[HandleStep]");
    ASSERT_NE(std::string::npos, sprite) << report;
    EXPECT_LT(step, sprite);
    EXPECT_LT(sprite, handle);
    // 300 us under HandleStep and 100 under DoAStep: 0.4 ms a frame over two calls, 0.2 ms each.
    // HandleStep's 0.3 ms puts it a row lower.
    EXPECT_NE(std::string::npos, report.find(Line("%-50s %-12.3f %-12.3f %.3f", "[SpriteDraw]", 0.4, 0.2, 2.0)))
        << report;
    EXPECT_EQ(std::string::npos, report.find("[SpriteDraw]", sprite + 1)) << "one row for both parents";
    EXPECT_EQ(2, std::count(report.begin(), report.end(), '<')) << "two unnamed rows\n" << report;
}

TEST_F(Profiler, AReportOfNoFramesPrintsZerosAndAnUnopenableFileOnlyLogs)
{
    const std::string path = dir + "/none.txt";
    Profiler_Init(path.c_str(), 0);
    // With no frames the averages would divide zero by zero; they have to come out as 0.00, not
    // nan.
    Profiler_DumpToFile();
    const std::string report = ReadText(path);
    EXPECT_NE(std::string::npos, report.find(Line("%-30s %.2f", "Average frame time(ms):", 0.0))) << report;
    EXPECT_NE(std::string::npos, report.find(Line("%-30s %.2f", "Average step time(ms):", 0.0))) << report;
    EXPECT_EQ(std::string::npos, report.find("nan")) << report;

    // A folder that is not there: nothing written, the figures kept.
    const std::string missing = dir + "/no/such/folder.txt";
    Profiler_Init(missing.c_str(), 1);
    // One recorded frame gives the failed write something it could lose.
    Frame(10, [] {});
    Profiler_DumpToFile();
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(1, Profiler_State().frameCount);
}

}  // namespace

}  // namespace profiler_test
