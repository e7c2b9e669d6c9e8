/*
 * Checks that a CThread can be woken, stopped and refused a second start, using thread functions
 * that loop until a stop is requested. The waits are so long that a lost wake-up hangs the test.
 * The test thread and the worker meet through the object given to Start, which has to outlive the
 * worker.
 */
#include "core/EngineThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace engine_thread_test {

namespace {

struct Sleeper {
    std::atomic<int> wakes{0};
};

// Sleeps "forever" until woken; a lost wake-up shows as a hang.
int64_t SleepUntilStopped(CThread* thread)
{
    auto* sleeper = static_cast<Sleeper*>(thread->UserData());
    while (!thread->StopRequested()) {
        thread->WaitForWake(600'000, nullptr, nullptr);
        sleeper->wakes.fetch_add(1);
    }
    return 0;
}

void WaitUntilWaiting(CThread* thread)
{
    while (!thread->IsWaiting()) os::Thread_Yield();
}

TEST(CThread, WakeAndStopReachASleepingThread)
{
    Sleeper sleeper;
    auto* thread = new CThread;
    ASSERT_TRUE(thread->Start(&SleepUntilStopped, &sleeper));
    EXPECT_TRUE(thread->IsRunning());

    WaitUntilWaiting(thread);
    thread->Wake();
    while (sleeper.wakes.load() < 1) os::Thread_Yield();

    // The worker has to be asleep again first. A stop seen by the loop condition before the second
    // wait would leave the count at 1.
    WaitUntilWaiting(thread);
    thread->RequestStop();
    thread->WaitForExit();
    EXPECT_EQ(sleeper.wakes.load(), 2);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_TRUE(thread->StopRequested());
    thread->Destroy();
}

// As the condition of a wait it answers that there is no reason to sleep.
bool Never(void*) { return false; }

int64_t WaitThatShouldNotSleep(CThread* thread)
{
    // Neither may sleep: the first is told not to, the second is already stopped.
    thread->WaitForWake(600'000, &Never, nullptr);
    while (!thread->StopRequested()) os::Thread_Yield();
    thread->WaitForWake(600'000, nullptr, nullptr);
    *static_cast<bool*>(thread->UserData()) = true;
    return 7;
}

TEST(CThread, WaitReturnsAtOnceWhenNothingToWaitFor)
{
    bool done = false;
    auto* thread = new CThread;
    ASSERT_TRUE(thread->Start(&WaitThatShouldNotSleep, &done));
    // Lets the worker out of its yield loop; done is set after the second wait returns.
    thread->RequestStop();
    thread->Destroy();  // waits for the thread
    EXPECT_TRUE(done);
}

TEST(CThread, StartTwiceWithoutWaitingIsRefused)
{
    bool done = false;
    CThread thread;
    ASSERT_TRUE(thread.Start(&WaitThatShouldNotSleep, &done));
    EXPECT_FALSE(thread.Start(&WaitThatShouldNotSleep, &done));
    EXPECT_NE(thread.LastError(), 0u);
    thread.RequestStop();
    // The worker writes to done on this stack, so it must end before the test returns.
    thread.WaitForExit();
    EXPECT_TRUE(done);
}

}  // namespace

}  // namespace engine_thread_test
