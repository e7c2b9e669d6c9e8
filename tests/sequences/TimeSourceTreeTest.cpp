// The time-source tree on a virtual clock: second sources fed by the main
// loop's real time, early firing, long stalls, clipping, destruction from a
// callback and the firing pass's allocations.
#include "sequences/TimeSource.h"

#include "core/DebugConsole.h"
#include "os/Clock.h"
#include "support/MainThread.h"
#include "vm/FunctionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace time_source_tree_test {

namespace {

int64_t g_nanos = 0;
std::vector<int32_t> g_fired;  // the frame of each firing
int32_t g_frame = 0;
void (*g_inCallback)() = nullptr;

void Tick(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    g_fired.push_back(g_frame);
    if (g_inCallback) g_inCallback();
}

class TimeSourceTree : public testing::Test {
protected:
    void SetUp() override
    {
        os::Clock_Hooks().nanos = [] { return g_nanos; };
        TimeSource_Shutdown();
        TimeSource_Init();
        if (!Function_Find("ts_tree_tick", &m_tick)) {
            Function_Add("ts_tree_tick", Tick, -1);
            Function_Find("ts_tree_tick", &m_tick);
        }
        RValue_SetReal(&m_callback, m_tick);
        g_fired.clear();
        g_frame = 0;
        g_inCallback = nullptr;
        TimeSource_FeedRealTime();  // the first feed only reads the clock
    }
    void TearDown() override
    {
        TimeSource_Shutdown();
        os::Clock_Hooks().nanos = nullptr;
    }

    // A started user source under the global source (real time).
    TimeSource* Seconds(double period, int32_t expiry, int64_t reps = -1)
    {
        const int32_t index = TimeSource_Create(kTimeSourceGlobal, {period, TIMESOURCE_SECONDS, &m_callback, nullptr, reps, expiry});
        TimeSource* source = TimeSource_Find(index);
        if (source) source->Start();
        return source;
    }
    // One frame that took the microseconds of real time.
    void Frame(int64_t micros)
    {
        ++g_frame;
        g_nanos += micros * 1000;
        TimeSource_FeedRealTime();
        TimeSource_UpdateAll(micros);
    }

    int32_t m_tick = -1;
    RValue m_callback = {{0.0}, 0, RV_UNDEFINED};
};

TEST_F(TimeSourceTree, SecondSourcesKeepTheirOvershoot)
{
    TimeSource* s = Seconds(0.5, 1);
    ASSERT_NE(nullptr, s);
    for (int i = 0; i < 60; ++i) Frame(16667);
    // 500000 µs are reached in frame 30, then every 30 frames with the overshoot kept.
    EXPECT_EQ((std::vector<int32_t>{30, 60}), g_fired);
    EXPECT_EQ(60 * 16667 - 2 * 500000, s->elapsed);
}

TEST_F(TimeSourceTree, NearestFrameExpiryFiresEarlyWithANegativeCarry)
{
    TimeSource* s = Seconds(0.1, 0);
    ASSERT_NE(nullptr, s);
    for (int i = 0; i < 6; ++i) Frame(16000);
    // After 6 frames 96000 µs are counted: 4000 left is nearer than the next
    // frame's end, so it fires now and carries -4000.
    EXPECT_EQ((std::vector<int32_t>{6}), g_fired);
    EXPECT_EQ(-4000, s->elapsed);
    TimeSource* late = Seconds(0.1, 1);
    for (int i = 0; i < 6; ++i) Frame(16000);
    EXPECT_EQ(96000, late->elapsed) << "expiry 1 waits for the due time";
}

TEST_F(TimeSourceTree, AStallFiresOnceAndKeepsOnlyThePartialPeriod)
{
    TimeSource* s = Seconds(1, 1);
    ASSERT_NE(nullptr, s);
    g_nanos += 5250000000;  // five and a quarter seconds without a frame
    Frame(16000);
    EXPECT_EQ((std::vector<int32_t>{1}), g_fired);
    EXPECT_EQ(266000, s->elapsed);
}

TEST_F(TimeSourceTree, PeriodsAreClippedWithAWarning)
{
    static std::string said;
    Console_SetOutputHook([](const char* text) { said += text; });
    TimeSource* s = Seconds(0, 1);
    TimeSource* big = Seconds(1e300, 1);
    Console_SetOutputHook(nullptr);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, s->period);
    EXPECT_EQ(0x7FFFFFFFFFFFFC00, big->period);
    EXPECT_NE(std::string::npos,
              said.find("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n"));
}

TEST_F(TimeSourceTree, ACallbackMayDestroyItsOwnSourceAndItsSiblings)
{
    TimeSource* first = Seconds(0.01, 1);
    TimeSource* second = Seconds(0.01, 1);
    ASSERT_NE(nullptr, second);
    static int32_t s_first, s_second;
    s_first = first->Index();
    s_second = second->Index();
    // The first callback removes its sibling at once and marks itself.
    g_inCallback = [] {
        TimeSource* self = TimeSource_Find(s_first);
        TimeSource* sibling = TimeSource_Find(s_second);
        if (sibling) sibling->GetParent()->RemoveChild(sibling);
        TimeSource_Unregister(s_first);
        if (self && self->FindFiring()) self->MarkDestroyed(true);
    };
    Frame(20000);
    Frame(20000);
    EXPECT_EQ((std::vector<int32_t>{1}), g_fired);
    EXPECT_TRUE(TimeSource_Find(kTimeSourceGlobal)->Children().empty());
}

TEST_F(TimeSourceTree, CallLaterSourcesGoAtGameEnd)
{
    ASSERT_GE(TimeSource_CallLater(10, TIMESOURCE_SECONDS, &m_callback, true), 3);
    EXPECT_EQ(1u, TimeSource_CallLaterParent()->Children().size());
    TimeSource_EndGame();
    EXPECT_TRUE(TimeSource_CallLaterParent()->Children().empty());
}

}  // namespace

}  // namespace time_source_tree_test
