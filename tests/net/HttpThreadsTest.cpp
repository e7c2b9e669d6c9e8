// The HTTP worker table with workers that wait for the test: ended workers
// are joined, their errors logged and their requests finished; the last
// entry takes the freed slot and is looked at the next frame; a worker that
// ends while the table is full starts the oldest waiting request; a thread
// that cannot start is reported and its request deleted.
#include "support/CaptureFd.h"
#include "support/WaitFor.h"

#include "net/HttpThreads.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <unistd.h>

namespace http_threads_test {

namespace {

// Workers wait until the test releases their request.
std::mutex g_lock;
std::condition_variable g_released;
std::set<const HttpRequest*> g_free;
std::vector<const HttpRequest*> g_ran;

void WaitForRelease(HttpRequest* r)
{
    std::unique_lock<std::mutex> hold(g_lock);
    g_ran.push_back(r);
    g_released.wait(hold, [r] { return g_free.count(r) != 0; });
}

void Release(HttpRequest* r, const char* error = "")
{
    r->m_error = error;  // the worker is waiting: it does not touch the request
    std::lock_guard<std::mutex> hold(g_lock);
    g_free.insert(r);
    g_released.notify_all();
}

bool Ran(const HttpRequest* r)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return std::find(g_ran.begin(), g_ran.end(), r) != g_ran.end();
}

class HttpThreads : public testing::Test {
protected:
    void SetUp() override
    {
        g_free.clear();
        g_ran.clear();
        HTTP_WorkerHooks().get = WaitForRelease;
        HTTP_Settings().used = true;  // errors are logged once a game used HTTP
    }
    void TearDown() override
    {
        for (HttpRequest* r : made) Release(r);
        HTTP_JoinThreads();
        HTTP_WorkerHooks() = {};
        HTTP_Settings() = {};
        AsyncRequest_ResetList();
    }

    HttpRequest* Started()
    {
        HttpRequest* r = Waiting(ASYNC_PENDING);
        EXPECT_TRUE(HTTP_StartThread(r, WaitForRelease));
        return r;
    }
    HttpRequest* Waiting(int32_t state)
    {
        auto* r = new HttpRequest("http://h/", nullptr, nullptr, nullptr);
        r->m_state = state;
        made.push_back(r);
        return r;
    }
    static void AwaitEnd(const HttpRequest* r)
    {
        WaitFor([r] { return r->m_ended.load(); });
        ASSERT_TRUE(r->m_ended.load());
    }

    std::vector<HttpRequest*> made;
};

TEST_F(HttpThreads, AnEndedWorkerIsLoggedAndFinishedAndTheLastEntryTakesItsSlotForTheNextFrame)
{
    HttpRequest* a = Started();
    HttpRequest* b = Started();
    HttpRequest* c = Started();
    Release(a, "InternetConnect: no route");
    Release(c);
    AwaitEnd(a);
    AwaitEnd(c);
    CaptureFd out;
    HTTP_ServiceThreads();
    EXPECT_NE(std::string::npos, out.Finish().find("HttpError:InternetConnect: no route\n"));
    EXPECT_EQ(ASYNC_COMPLETE, a->m_state);
    // c moved into a's slot after that slot was looked at.
    EXPECT_EQ(ASYNC_PENDING, c->m_state);
    EXPECT_EQ(2, HTTP_ThreadCount());
    HTTP_ServiceThreads();
    EXPECT_EQ(ASYNC_COMPLETE, c->m_state);
    EXPECT_EQ(ASYNC_PENDING, b->m_state);
    EXPECT_EQ(1, HTTP_ThreadCount());
}

TEST_F(HttpThreads, AWorkerEndingInAFullTableStartsTheOldestWaitingRequest)
{
    std::vector<HttpRequest*> running;
    for (int i = 0; i < kHttpThreadLimit; ++i) running.push_back(Started());
    HttpRequest* older = Waiting(HTTP_WAIT_GET);
    HttpRequest* newer = Waiting(HTTP_WAIT_GET);
    EXPECT_FALSE(HTTP_StartThread(newer, WaitForRelease)) << "eight workers run";
    Release(running[3]);
    AwaitEnd(running[3]);
    HTTP_ServiceThreads();
    EXPECT_EQ(kHttpThreadLimit, HTTP_ThreadCount());
    EXPECT_EQ(ASYNC_PENDING, older->m_state);
    EXPECT_EQ(HTTP_WAIT_GET, newer->m_state);
    WaitFor([older] { return Ran(older); });
    EXPECT_TRUE(Ran(older)) << "the GET worker serves it";
}

// A transfer too slow to hold a place lets a waiting request start beside
// it, but slow ones never make more than kHttpWorkerLimit workers.
TEST_F(HttpThreads, ASlowWorkerLetsAWaitingRequestStartUpToTheWorkerLimit)
{
    std::vector<HttpRequest*> running;
    for (int i = 0; i < kHttpThreadLimit; ++i) running.push_back(Started());
    HttpRequest* waiting = Waiting(HTTP_WAIT_GET);
    EXPECT_FALSE(HTTP_StartThread(waiting, WaitForRelease));
    HTTP_ServiceThreads();
    EXPECT_EQ(HTTP_WAIT_GET, waiting->m_state) << "every place is taken";
    running[2]->m_slow = true;
    HTTP_ServiceThreads();
    EXPECT_EQ(kHttpThreadLimit + 1, HTTP_ThreadCount());
    EXPECT_EQ(ASYNC_PENDING, waiting->m_state);
    WaitFor([waiting] { return Ran(waiting); });
    for (HttpRequest* r : made) r->m_slow = true;
    while (HTTP_ThreadCount() < kHttpWorkerLimit) Started()->m_slow = true;
    EXPECT_FALSE(HTTP_StartThread(Waiting(HTTP_WAIT_GET), WaitForRelease)) << "no more workers than the limit";
}

// Slow transfers take the workers kept for them; one that turns slow once
// those are all taken keeps its place until a request waits for one, and
// is then told to end, which lets the waiting request start.
TEST_F(HttpThreads, SlowTransfersPastTheirWorkersEndWhenARequestWaits)
{
    std::vector<HttpRequest*> running;
    for (int round = 0; round * kHttpThreadLimit < kHttpWorkerLimit; ++round) {
        for (int i = 0; i < kHttpThreadLimit; ++i) running.push_back(Started());
        for (HttpRequest* r : running) r->m_slow = true;
        HTTP_ServiceThreads();
    }
    EXPECT_EQ(kHttpWorkerLimit, HTTP_ThreadCount());
    for (HttpRequest* r : running) EXPECT_FALSE(r->m_makeRoom.load()) << "nothing waits";
    HttpRequest* waiting = Waiting(HTTP_WAIT_GET);
    EXPECT_FALSE(HTTP_StartThread(waiting, WaitForRelease));
    HTTP_ServiceThreads();
    int told = 0;
    for (int i = 0; i < kHttpWorkerLimit; ++i) {
        told += running[size_t(i)]->m_makeRoom.load();
        EXPECT_EQ(i >= kHttpSlowWorkerLimit, running[size_t(i)]->m_makeRoom.load()) << i;
    }
    EXPECT_EQ(kHttpThreadLimit, told) << "the workers kept for slow transfers go on";
    Release(running.back());
    AwaitEnd(running.back());
    HTTP_ServiceThreads();
    EXPECT_EQ(ASYNC_PENDING, waiting->m_state);
    WaitFor([waiting] { return Ran(waiting); });
}

// In a child: a start with room for small blocks but none for a thread's
// stack; prints whether the start was taken, whether the request is gone,
// the worker count and what was logged.
[[maybe_unused]] void StartWithoutRoom()
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (2 << 20);
    const rlimit limit{size, size};
    setrlimit(RLIMIT_AS, &limit);
    auto* r = new HttpRequest("http://h/", nullptr, nullptr, nullptr);
    const int32_t id = r->m_id;
    CaptureFd out;
    const bool taken = HTTP_StartThread(r, nullptr);
    const std::string said = out.Finish();
    fprintf(stderr, "%d %d %d %s", taken, AsyncRequest_Find(id) == nullptr, HTTP_ThreadCount(), said.c_str());
    _exit(0);
}

TEST(HttpThreadsDeathTest, AThreadThatCannotStartIsReportedAndItsRequestDeleted)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(StartWithoutRoom(), testing::ExitedWithCode(0), "^1 1 0 Create Http Thread: ");
#endif
}

}  // namespace

}  // namespace http_threads_test
