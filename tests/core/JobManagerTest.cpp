#include "core/JobManager.h"

#include "core/DebugConsole.h"
#include "core/VariableNames.h"
#include "os/Clock.h"
#include "os/OsThread.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace job_manager_test {

namespace {

// Everything the console channels print while a test runs.
class ConsoleCapture {
public:
    ConsoleCapture() { Console_SetOutputHook(&Hook); }
    ~ConsoleCapture()
    {
        Console_SetOutputHook(nullptr);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text.clear();
    }
    static std::string Text()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_text;
    }

private:
    static void Hook(const char* text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text += text;
    }
    static inline std::mutex s_mutex;
    static inline std::string s_text;
};

// Runs fn in a child process, with no game loaded (so that a raise shows
// its report instead of throwing the script exception), and returns what
// it wrote to standard output. The raise may end the process or return;
// either way its text is caught.
template <class Fn>
std::string StdoutOfChild(Fn fn)
{
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        VARI_FreeTables();
        fn();
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

void Increment(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

template <class Pred>
void DrainUntil(JobManager& jobs, Pred done)
{
    while (!done()) {
        jobs.ProcessMainThreadJobs(0);
        os::Thread_Yield();
    }
}

TEST(JobManager, WorkerCountFollowsHardwareThreads)
{
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {64, 62}};
    for (const auto& c : cases) EXPECT_EQ(JobManager::WorkerCountFor(c[0]), c[1]) << c[0];

    JobManager jobs;
    jobs.Init();
    ASSERT_EQ(jobs.WorkerCount(), JobManager::WorkerCountFor(os::Thread_HardwareCount()));
    for (int i = 0; i < jobs.WorkerCount(); ++i) EXPECT_EQ(jobs.Worker(i).State(), JobWorker::kNoThread);
    EXPECT_FALSE(jobs.MainThreadQueue().HasThread());
}

TEST(JobManager, BadJobsAreRefused)
{
    JobManager jobs;
    jobs.Init(2);
    std::atomic<int> count{0};
    int32_t token = 5;
    EXPECT_EQ(jobs.AddJob(nullptr, &count), -1);
    EXPECT_EQ(jobs.AddJob(&Increment, &count, -1, nullptr, 1), -1);
    EXPECT_EQ(jobs.AddJob(&Increment, &count, -1, &token, -1), -1);
    EXPECT_EQ(jobs.Worker(0).State(), JobWorker::kNoThread);
}

// Many producers, workers and the main-thread queue at once; every job must
// run exactly once.
TEST(JobManager, HundredThousandJobsRunExactlyOnce)
{
    constexpr int kJobs = 100'000;
    constexpr int kProducers = 4;
    struct Slot {
        std::atomic<int>* runs;
        std::atomic<int>* done;
    };
    struct Shared {
        std::unique_ptr<std::atomic<int>[]> runs{new std::atomic<int>[kJobs]()};
        std::atomic<int> done{0};
        std::vector<Slot> slots{kJobs};
    } shared;
    auto run = [](void* p) {
        auto* slot = static_cast<Slot*>(p);
        slot->runs->fetch_add(1);
        slot->done->fetch_add(1);
    };

    JobManager jobs;
    jobs.Init(3);
    std::vector<int64_t> ids(kJobs, -1);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = p; i < kJobs; i += kProducers) {
                shared.slots[i] = {&shared.runs[i], &shared.done};
                ids[i] = jobs.AddJob(run, &shared.slots[i], -1, nullptr, 0, i % 50 == 0);
            }
        });
    }
    for (auto& t : producers) t.join();
    DrainUntil(jobs, [&] { return shared.done.load() == kJobs; });

    for (int i = 0; i < kJobs; ++i) ASSERT_EQ(shared.runs[i].load(), 1) << "job " << i;
    std::sort(ids.begin(), ids.end());
    EXPECT_GE(ids.front(), 0);
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "duplicate job id";
}

// Job i holds token i and waits for token i - 1: a chain across workers.
TEST(JobManager, DependencyTokensOrderJobsAcrossWorkers)
{
    constexpr int kChain = 40;
    struct Chain {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        int order[kChain];
    } chain;
    struct Link {
        Chain* chain;
        int index;
    } links[kChain];
    auto run = [](void* p) {
        auto* link = static_cast<Link*>(p);
        link->chain->order[link->chain->next.fetch_add(1)] = link->index;
        link->chain->done.fetch_add(1);
    };

    JobManager jobs;
    jobs.Init(3);
    int32_t tokens[kChain];
    for (int i = 0; i < kChain; ++i) tokens[i] = jobs.CreateTaskToken();
    // Last first, so most jobs sit blocked behind later ones.
    for (int i = kChain - 1; i >= 0; --i) {
        links[i] = {&chain, i};
        ASSERT_GE(jobs.AddJob(run, &links[i], tokens[i], i ? &tokens[i - 1] : nullptr, i ? 1 : 0), 0);
    }
    for (int i = 0; i < kChain; ++i) jobs.ReleaseTaskToken(tokens[i]);
    DrainUntil(jobs, [&] { return chain.done.load() == kChain; });

    for (int i = 0; i < kChain; ++i) EXPECT_EQ(chain.order[i], i);
    // Each token went with its job.
    while (jobs.FindToken(tokens[kChain - 1]) >= 0) os::Thread_Yield();
    for (int i = 0; i < kChain; ++i) EXPECT_EQ(jobs.FindToken(tokens[i]), -1);
}

struct Trace {
    std::string text;
    static void A(void* p) { static_cast<Trace*>(p)->text += "A"; }
    static void B(void* p) { static_cast<Trace*>(p)->text += "B"; }
};

TEST(JobManager, MainThreadJobWaitsForEveryHolderOfItsToken)
{
    JobManager jobs;
    jobs.Init(0);
    Trace trace;
    const int32_t token = jobs.CreateTaskToken();
    ASSERT_GE(jobs.FindToken(token), 0);
    jobs.AddJob(&Trace::B, &trace, -1, &token, 1, true);
    jobs.AddJob(&Trace::A, &trace, token, nullptr, 0, true);

    // A runs past the blocked B; B still waits for the creator's reference.
    for (int i = 0; i < 3; ++i) jobs.ProcessMainThreadJobs(0);
    EXPECT_EQ(trace.text, "A");
    EXPECT_EQ(jobs.MainThreadQueue().QueuedCount(), 1);
    EXPECT_GE(jobs.FindToken(token), 0);

    jobs.ReleaseTaskToken(token);
    EXPECT_EQ(jobs.FindToken(token), -1);
    jobs.ProcessMainThreadJobs(0);
    EXPECT_EQ(trace.text, "AB");
}

// The queue grows while it is wrapped round its end and keeps its order.
TEST(JobManager, QueueGrowsAcrossItsEndInOrder)
{
    struct Step {
        std::string* trace;
        char name;
    };
    std::string trace;
    std::vector<Step> steps;
    for (char c = 'a'; c <= 'p'; ++c) steps.push_back({&trace, c});
    auto run = [](void* p) {
        auto* s = static_cast<Step*>(p);
        *s->trace += s->name;
    };

    JobManager jobs;
    jobs.Init(0);
    JobWorker& queue = jobs.MainThreadQueue();
    for (int i = 0; i < 6; ++i) jobs.AddJob(run, &steps[i], -1, nullptr, 0, true);
    for (int i = 0; i < 4; ++i) jobs.ProcessMainThreadJobs(0);
    for (int i = 6; i < 16; ++i) jobs.AddJob(run, &steps[i], -1, nullptr, 0, true);
    EXPECT_EQ(queue.QueuedCount(), 12);
    EXPECT_EQ(queue.HighWaterMark(), 12);
    while (queue.QueuedCount() > 0) jobs.ProcessMainThreadJobs(0);
    EXPECT_EQ(trace, "abcdefghijklmnop");
}

void SpinPast(void* deadline)
{
    while (os::Clock_Micros() <= *static_cast<int64_t*>(deadline)) {}
}

TEST(JobManager, MainThreadBudgetIsRespectedAndNeverNegative)
{
    JobManager jobs;
    jobs.Init(0);
    std::atomic<int> count{0};

    // A budget of 0 still runs one job, and only one.
    jobs.AddJob(&Increment, &count, -1, nullptr, 0, true);
    jobs.AddJob(&Increment, &count, -1, nullptr, 0, true);
    EXPECT_EQ(jobs.ProcessMainThreadJobs(0), 0);
    EXPECT_EQ(count.load(), 1);

    jobs.ProcessMainThreadJobs(0);
    EXPECT_EQ(count.load(), 2);

    // A job that overruns the budget ends the turn with nothing left.
    int64_t past = os::Clock_Micros() + 2000;
    jobs.AddJob(&SpinPast, &past, -1, nullptr, 0, true);
    jobs.AddJob(&Increment, &count, -1, nullptr, 0, true);
    EXPECT_EQ(jobs.ProcessMainThreadJobs(1000), 0);
    EXPECT_EQ(count.load(), 2);
    EXPECT_EQ(jobs.MainThreadQueue().QueuedCount(), 1);

    const int64_t budgets[] = {-5, 0, 5000, INT64_MAX};
    for (int64_t b : budgets) {
        jobs.ProcessMainThreadJobs(0);  // empties the queue
        const int64_t left = jobs.ProcessMainThreadJobs(b);
        EXPECT_GE(left, 0) << b;
        EXPECT_LE(left, b < 0 ? 0 : b) << b;
    }
}

TEST(JobManager, ReleasingAnUnknownTokenRaises)
{
    const std::string never = StdoutOfChild([] {
        JobManager jobs;
        jobs.Init(0);
        jobs.ReleaseTaskToken(99);
    });
    EXPECT_NE(never.find("JobManager::ReleaseTaskToken() - token 99 doesn't exist"), std::string::npos) << never;

    const std::string twice = StdoutOfChild([] {
        JobManager jobs;
        jobs.Init(0);
        const int32_t token = jobs.CreateTaskToken();
        jobs.ReleaseTaskToken(token);
        printf("first release ok\n");
        fflush(stdout);
        jobs.ReleaseTaskToken(token);
    });
    EXPECT_NE(twice.find("first release ok\n"), std::string::npos) << twice;
    EXPECT_NE(twice.find("JobManager::ReleaseTaskToken() - token 0 doesn't exist"), std::string::npos) << twice;

    const std::string acquire = StdoutOfChild([] {
        JobManager jobs;
        jobs.Init(0);
        jobs.AddJob(&Increment, nullptr, 12);
    });
    EXPECT_NE(acquire.find("JobManager::AcquireTaskToken() - token 12 doesn't exist"), std::string::npos) << acquire;
}

// A job's own release is reported, not raised: it may run on any thread.
TEST(JobManager, JobReleasingAVanishedTokenReportsOnTheDebugConsole)
{
    ConsoleCapture console;
    JobManager jobs;
    jobs.Init(0);
    std::atomic<int> count{0};
    const int32_t token = jobs.CreateTaskToken();
    jobs.AddJob(&Increment, &count, token, nullptr, 0, true);
    jobs.ReleaseTaskToken(token);
    jobs.ReleaseTaskToken(token);  // one release too many, by the caller
    jobs.ProcessMainThreadJobs(0);
    EXPECT_EQ(count.load(), 1);
    EXPECT_NE(ConsoleCapture::Text().find("JobManager::ReleaseTaskToken() - token 0 doesn't exist\n"), std::string::npos)
        << ConsoleCapture::Text();
}

// With no idle allowance the worker stops as soon as it runs dry; it must
// come back for the next job both after the main thread reaped it and when
// the queueing itself finds it stopped.
TEST(JobManager, IdleWorkerStopsAndRestartsOnDemand)
{
    ConsoleCapture console;
    JobManager jobs;
    jobs.Init(1, 0);
    JobWorker& worker = jobs.Worker(0);
    std::atomic<int> count{0};

    for (int round = 1; round <= 3; ++round) {
        ASSERT_GE(jobs.AddJob(&Increment, &count), 0);
        while (count.load() < round) os::Thread_Yield();
        while (worker.State() != JobWorker::kStopped) os::Thread_Yield();
        if (round == 2) {
            jobs.ProcessMainThreadJobs(0);
            EXPECT_EQ(worker.State(), JobWorker::kNoThread);
        }
    }
    EXPECT_EQ(ConsoleCapture::Text().find("restarted incorrectly"), std::string::npos) << ConsoleCapture::Text();
}

// Jobs that arrive while the worker sleeps wake it.
TEST(JobManager, IdleWorkerIsWokenByNewJobs)
{
    JobManager jobs;
    jobs.Init(1, 60'000'000);
    JobWorker& worker = jobs.Worker(0);
    std::atomic<int> count{0};
    int expected = 0;
    for (int burst : {1, 1, 50}) {
        if (expected) {
            while (worker.State() != JobWorker::kIdle) os::Thread_Yield();
        }
        for (int i = 0; i < burst; ++i) jobs.AddJob(&Increment, &count);
        expected += burst;
        while (count.load() < expected) os::Thread_Yield();
    }
    EXPECT_EQ(worker.CurrentJobId(), -1);
}

}  // namespace

}  // namespace job_manager_test
