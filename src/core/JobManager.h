// The job manager: short jobs run on a pool of worker threads, or on a queue
// that the main thread drains inside its frame wait. Jobs can be ordered
// with reference-counted task tokens: a job does not start while any of its
// dependency tokens still exists, and a job that holds a token releases it
// when it finishes.
#pragma once

#include "os/Locks.h"

#include <atomic>
#include <cstdint>

class CThread;
class JobManager;
class TokenMap;

using JobFunc = void (*)(void* argument);

struct JobRecord {
    int64_t id;
    JobFunc function;
    int64_t reserved;      // always 0
    void* argument;
    int32_t ownToken;      // -1 when the job holds no token
    int32_t* dependencies; // owned
    int32_t dependencyCount;
};

// Body of a worker's thread: steps the worker until asked to stop.
int64_t JobWorker_ThreadMain(CThread* thread);

class JobWorker {
public:
    enum State : int32_t { kNoThread = 0, kRunning = 1, kIdle = 2, kStopping = 3, kStopped = 4 };

    JobWorker(JobManager* manager, int index, bool hasThread);
    // The thread must have been stopped and reaped first.
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Queues a job; starts or wakes the worker's thread as needed. Returns
    // the job id, or -1 for a null function or a bad dependency list.
    int64_t QueueJob(JobFunc function, void* argument, int32_t ownToken,
                     const int32_t* dependencies, int32_t dependencyCount);
    // One turn of the worker: runs at most one job, or idles.
    void Step();
    // Runs the first job none of whose dependency tokens exists; false when
    // every queued job is blocked (or none is queued).
    bool RunNextJob();

    // Stopped thread: wait for it, free it, back to "no thread". Also starts
    // a thread for jobs that a failed start left behind.
    void Reap();
    // Stops and frees the thread for good (manager teardown).
    void Shutdown();

    int32_t State() const { return m_state.load(); }
    int32_t QueuedCount() const { return m_queued.load(); }
    int32_t HighWaterMark();
    int64_t CurrentJobId() const { return m_currentJobId.load(); }
    int Index() const { return m_index; }
    bool HasThread() const { return m_hasThread; }

private:
    friend int64_t JobWorker_ThreadMain(CThread* thread);
    static bool QueueIsEmpty(void* worker);

    void Push(JobRecord* job);
    void Grow();
    JobRecord* TakeRunnable();
    void FinishJob(JobRecord* job);
    void ReapLocked();
    void StartThreadLocked();
    void IdleStep();

    JobManager* m_manager;
    bool m_hasThread;
    CThread* m_thread = nullptr;  // under m_lock
    JobRecord** m_ring = nullptr;
    int32_t m_head = 0;
    int32_t m_tail = 0;
    std::atomic<int32_t> m_queued{0};
    int32_t m_capacity = 0;
    int32_t m_highWater = 0;
    int m_index;
    std::atomic<int32_t> m_state{kNoThread};
    std::atomic<int64_t> m_currentJobId{-1};
    os::CriticalSection m_lock{os::CriticalSection::kDefaultSpinCount};
    int64_t m_idleSince = -1;  // the worker's own thread only
};

class JobManager {
public:
    // Workers give back their threads after this long without work.
    static constexpr int64_t kIdleStopMicros = 10'000'000;
    // Longest single sleep of an idle worker.
    static constexpr int64_t kIdleWaitMillis = 10'000;
    // A worker whose queued jobs are all blocked looks again after this.
    static constexpr int64_t kBlockedPollMicros = 250;

    JobManager();
    // Stops every worker thread; jobs still queued are dropped.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    // Worker count for a machine: hardware threads - 2, at least 1.
    static int WorkerCountFor(int hardwareThreads);
    // Makes the workers (no thread starts yet). workerCount < 0 picks
    // WorkerCountFor(hardware threads).
    void Init(int workerCount = -1, int64_t idleStopMicros = kIdleStopMicros);

    // Queues a job on a worker, or on the main-thread queue when asked or
    // when there are no workers. Returns the job id, or -1 when refused.
    int64_t AddJob(JobFunc function, void* argument, int32_t ownToken = -1,
                   const int32_t* dependencies = nullptr, int32_t dependencyCount = 0,
                   bool onMainThread = false);
    // Main thread, once per frame: runs main-thread jobs (at least one when
    // any is queued) until the budget is spent and reaps one stopped worker.
    // Returns the unspent budget, never negative.
    int64_t ProcessMainThreadJobs(int64_t budgetMicros);

    // A new token with reference count 1.
    int32_t CreateTaskToken();
    // One more reference; false (after raising the error) when the token
    // does not exist.
    bool AcquireTaskToken(int32_t token);
    // One reference less; the token disappears with its last reference and
    // jobs that depend on it may start. Raises an error for an unknown token.
    void ReleaseTaskToken(int32_t token);
    // Map index of the token, or -1 when it does not exist.
    int32_t FindToken(int32_t token);

    int WorkerCount() const { return m_workerCount; }
    JobWorker& Worker(int index) { return *m_workers[index]; }
    JobWorker& MainThreadQueue() { return *m_mainQueue; }
    int64_t IdleStopMicros() const { return m_idleStopMicros; }
    bool Closing() const { return m_closing.load(); }

private:
    friend class JobWorker;

    enum class TokenResult { kOk, kMissing, kBadCount };
    // Shared by both release paths; text receives the message on failure.
    TokenResult ReleaseToken(int32_t token, char* text, size_t textSize);
    // A finished job's release: failures are reported, never raised, since
    // the job may have run on a worker thread.
    void ReleaseJobToken(int32_t token);
    // Under the token lock: false when any dependency token still exists.
    bool DependenciesDone(const JobRecord& job);
    JobWorker* PickWorker();

    JobWorker** m_workers = nullptr;
    int m_workerCount = 0;
    JobWorker* m_mainQueue = nullptr;
    std::atomic<int32_t> m_nextToken{0};
    TokenMap* m_tokens = nullptr;
    os::CriticalSection m_tokenLock{os::CriticalSection::kDefaultSpinCount};
    int64_t m_idleStopMicros = kIdleStopMicros;
    uint64_t m_reapCounter = 0;  // main thread only
    std::atomic<bool> m_closing{false};
};

// The program's job manager, made by the init sequence; null before.
extern JobManager* g_pJobManager;
