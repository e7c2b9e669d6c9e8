/*
 * Runs the os layer's lock, thread, clock and environment calls against the real system. Each
 * thread body gets its data through a single void pointer and leaves its result there, so the
 * test's locals have to outlive the threads and are read only after the join. The environment test
 * changes the process's own variables and removes its name again at the end.
 */
#include "os/Clock.h"
#include "os/Env.h"
#include "os/Locks.h"
#include "os/OsThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace locks_test {

namespace {

struct Counter {
    os::CriticalSection cs;
    long value = 0;
};

void* AddMany(void* arg)
{
    auto* c = static_cast<Counter*>(arg);
    for (int i = 0; i < 20000; ++i) {
        os::CriticalGuard outer(c->cs);
        // The same thread takes the lock twice; a lock that is not re-entrant would hang here. If
        // it let other threads in, increments would be lost and the total would fall short of
        // 80000.
        os::CriticalGuard inner(c->cs);  // re-entrant
        ++c->value;
    }
    return nullptr;
}

void* NameSelf(void* arg)
{
    os::Thread_SetName("a-very-long-thread-name");
    // The 32 has to match the size of the buffer the test passes in.
    os::Thread_GetName(static_cast<char*>(arg), 32);
    return nullptr;
}

}  // namespace

TEST(OsLayer, CriticalSectionIsReentrantAndExcludesOtherThreads)
{
    Counter counter;
    os::ThreadHandle threads[4];
    for (auto& t : threads) ASSERT_TRUE(os::Thread_Start(&t, AddMany, &counter, nullptr));
    for (auto& t : threads) os::Thread_Join(&t);
    EXPECT_EQ(counter.value, 4 * 20000);
}

TEST(OsLayer, ThreadNamesAreCutToWhatTheKernelKeeps)
{
    char name[32] = {};
    os::ThreadHandle t;
    ASSERT_TRUE(os::Thread_Start(&t, NameSelf, name, nullptr));
    os::Thread_Join(&t);
    // Linux keeps 16 bytes for a thread name including the terminator, which leaves these 15
    // characters.
    EXPECT_STREQ(name, "a-very-long-thr");
}

TEST(OsLayer, SleepsAtLeastAsLongAsAsked)
{
    int64_t start = os::Clock_Micros();
    os::Sleep_Micros(2000);
    // Only the lower bound is checked, since the scheduler may wake the thread late.
    EXPECT_GE(os::Clock_Micros() - start, 2000);
    os::Sleep_UntilMicros(os::Clock_Micros() + 1000);
}

TEST(OsLayer, EnvironmentSetGetUnset)
{
    std::string value;
    ASSERT_TRUE(os::Env_Set("RAVLIN_TEST_VAR", "42"));
    ASSERT_TRUE(os::Env_Get("RAVLIN_TEST_VAR", &value));
    EXPECT_EQ(value, "42");
    ASSERT_TRUE(os::Env_Unset("RAVLIN_TEST_VAR"));
    EXPECT_FALSE(os::Env_Get("RAVLIN_TEST_VAR", &value));
}

}  // namespace locks_test
