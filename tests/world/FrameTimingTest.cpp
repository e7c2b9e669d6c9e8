// Frame timing on a virtual clock: the wait before a frame, vertical-blank
// pacing, the precise sleep, the frames per second, and a frame with no
// running room.
#include "core/GarbageCollector.h"
#include "core/JobManager.h"
#include "core/ObjectOps.h"
#include "os/Clock.h"
#include "os/MessagePump.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "world/FrameLoop.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

#include <gtest/gtest.h>

#include <vector>

namespace frame_timing_test {

namespace {

// Reads do not move the virtual clock; sleeps jump to their deadline and
// each message pump (the spin) moves it 1 µs.
int64_t g_nanos = 0;
int64_t g_slept = 0;  // nanoseconds spent in sleeps
int64_t g_spins = 0;
int64_t g_work = 0;   // microseconds each game frame takes
std::vector<int64_t> g_frameStarts;
int32_t g_presents = 0;

int64_t VirtualNanos() { return g_nanos; }
void VirtualSleep(int64_t deadline)
{
    if (deadline > g_nanos) g_slept += deadline - g_nanos;
    g_nanos = std::max(g_nanos, deadline);
}
void Spin()
{
    ++g_spins;
    g_nanos += 1000;
}
void Work()
{
    g_frameStarts.push_back(Timing_Time());
    g_nanos += g_work * 1000;
}
void Present() { ++g_presents; }
bool PresentsWait() { return true; }
// A collection pass asks for the room's roots: the probe counts passes
// and answers as the room does.
int32_t g_rootQueries = 0;
bool CountRootQuery(CScriptObject* held[2])
{
    ++g_rootQueries;
    return Room_HeldObjects(held);
}

int32_t g_mainThreadJobs = 0;
void CountMainThreadJob(void*) { ++g_mainThreadJobs; }

class FrameTimingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // No other thread may read or sleep on the virtual clock: the
        // collector's worker, which a game loaded by an earlier test leaves
        // running, would move it from its own thread.
        GC_StopWorker();
        g_nanos = 5000000000;  // an arbitrary origin
        g_slept = g_spins = g_work = 0;
        g_presents = 0;
        g_frameStarts.clear();
        os::Clock_Hooks().nanos = VirtualNanos;
        os::Clock_Hooks().sleepUntilNanos = VirtualSleep;
        os::MessagePump_Set(Spin);
        Timing_Start();
        g_FrameTiming = FrameTiming();
        g_GameFrame = GameFrameState();
        g_NewRoom = ROOM_CHANGE_NONE;
    }
    void TearDown() override
    {
        os::Clock_Hooks() = os::ClockHooks();
        os::MessagePump_Set(nullptr);
        FrameLoop_Hooks() = FrameLoopHooks();
        GameSpeed_Reset();
        g_Program.running = false;
        Program_Steps().audioStep = nullptr;
        Program_Steps().present = nullptr;
        g_FrameTiming = FrameTiming();
        // A room start makes the world's dummy instance; it must not outlive
        // the root set it was made in.
        Room_FreeAll();
        Instance_DeleteAll();
    }
};

TEST_F(FrameTimingTest, TheWaitFillsTheSlotLeftByTheWorkAndIsCapped)
{
    struct Case {
        double speed;
        int64_t used;
        int64_t wait;
    } cases[] = {
        {60, 4000, 12666},       // 16,666.67 - 4,000, truncated
        {0, 4000, 0},            // no speed: no wait
        {60, 20000, 0},          // a slow frame
        {0.5, 0, 1000000},       // below 1 fps: the cap, not a division by zero
        {30, 0, 33333},
    };
    for (const Case& c : cases) EXPECT_EQ(c.wait, FrameTiming_Wait(c.speed, c.used)) << c.speed << " " << c.used;
}

TEST_F(FrameTimingTest, VerticalBlankPacingOnlyForASmallWholeRatio)
{
    struct Case {
        float refresh;
        double speed;
        int64_t wait;
        int32_t vsyncs;
    } cases[] = {{120, 60, 0, 2}, {144, 60, 5000, 0}, {120, 20, 5000, 0}, {60, 60, 0, 1}};
    for (const Case& c : cases) {
        g_FrameTiming.timingMethod = 1;
        g_FrameTiming.refreshRate = c.refresh;
        EXPECT_EQ(c.wait, FrameTiming_ApplyVsync(c.speed, 5000)) << c.refresh << " at " << c.speed;
        EXPECT_EQ(c.vsyncs, g_FrameTiming.vsyncsPerFrame) << c.refresh << " at " << c.speed;
    }
}

TEST_F(FrameTimingTest, ThePreciseSleepSpinsBelowTheMarginAndSleepsAtMostThreeSeconds)
{
    Timing_Sleep(8000, true);  // margin 10 ms: nothing for the timer
    EXPECT_EQ(0, g_slept);
    EXPECT_EQ(8000, g_spins);
    g_spins = 0;
    Timing_Sleep(5000000, true);
    EXPECT_EQ(2990000000, g_slept);
    EXPECT_EQ(10000, g_spins);
    g_slept = 0;
    Timing_Sleep(5000000, false);
    EXPECT_EQ(3000000000, g_slept);
}

TEST_F(FrameTimingTest, PassesAtSpeed60StartOneSlotApartAndCount60FramesASecond)
{
    GameSpeed_Set(60);
    g_Program.running = true;
    g_work = 4000;
    Program_Steps().audioStep = Work;  // the frame's work, inside the section
    FrameLoop_Hooks().presentsWaitForVblank = PresentsWait;
    g_FrameTiming.timingMethod = 0;
    std::vector<int32_t> fpsBySecond;
    for (int i = 0; i < 240; ++i) {
        MainLoop_Iterate();
        fpsBySecond.push_back(g_FrameTiming.fps);
    }
    for (size_t i = 2; i < g_frameStarts.size(); ++i) EXPECT_EQ(16666, g_frameStarts[i] - g_frameStarts[i - 1]) << i;
    EXPECT_EQ(60, fpsBySecond[130]);
    EXPECT_EQ(60, fpsBySecond[239]);
}

TEST_F(FrameTimingTest, JobsQueuedForTheMainThreadRunInThePassEvenWithoutAFrameWait)
{
    JobManager jobs;
    jobs.Init(1);
    JobManager* const saved = g_pJobManager;
    g_pJobManager = &jobs;
    GameSpeed_Set(60);
    g_Program.running = true;
    g_FrameTiming.timingMethod = 0;
    g_mainThreadJobs = 0;
    for (const bool waits : {true, false}) {
        g_FrameTiming.frameWaitEnabled = waits;
        jobs.AddJob(CountMainThreadJob, nullptr, -1, nullptr, 0, true);
        MainLoop_Iterate();
        EXPECT_EQ(waits ? 1 : 2, g_mainThreadJobs) << "frame wait " << waits;
    }
    g_pJobManager = saved;
}

TEST_F(FrameTimingTest, AFrameWithoutARunningRoomRunsWithoutMakingOneAndIsPresented)
{
    g_Program.running = true;
    Program_Steps().present = Present;
    MainLoop_DoFrame();
    EXPECT_EQ(nullptr, g_World.room);
    MainLoop_Iterate();
    EXPECT_EQ(1, g_presents);
    EXPECT_EQ(nullptr, g_World.room);
    EXPECT_EQ(2, g_GameFrame.drawnFrames);
}

TEST_F(FrameTimingTest, AFrameEndingWithARoomChangePendingIsNeitherPresentedNorCollected)
{
    const bool wasHeadless = GC_IsHeadless(), wasEnabled = GC_IsEnabled();
    GC_SetHeadless(false);
    GC_Enable(true);
    GC_Hooks().roomHeldObjects = CountRootQuery;
    g_Program.running = true;
    Program_Steps().present = Present;
    g_rootQueries = 0;
    // The collector has nothing to walk until an object exists. Nothing
    // holds this one: the pass that runs takes it, so it is not freed here.
    CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    const int32_t drawn = g_GameFrame.drawnFrames;
    Room_Add();
    g_NewRoom = 0;
    GC_RequestCollection();
    MainLoop_Iterate();
    EXPECT_EQ(0, g_presents);
    EXPECT_EQ(0, g_rootQueries);
    EXPECT_EQ(drawn, g_GameFrame.drawnFrames);
    EXPECT_EQ(ROOM_CHANGE_NONE, g_NewRoom);
    EXPECT_NE(nullptr, g_World.room);  // the change itself went ahead
    GC_RequestCollection();
    MainLoop_Iterate();
    EXPECT_EQ(1, g_presents);
    EXPECT_LT(0, g_rootQueries);
    Room_End(false);
    GC_Hooks().roomHeldObjects = nullptr;
    Room_FreeAll();
    GC_SetHeadless(wasHeadless);
    GC_Enable(wasEnabled);
}

}  // namespace

}  // namespace frame_timing_test
