/*
 * Spreads queued jobs over worker threads and one main queue without a thread, holding back jobs
 * whose dependency tokens are still in the map. AddJob chooses a queue and QueueJob puts a record
 * in its ring; Step later takes the record out, runs it with no lock of this code held and
 * releases its token. QueueJob starts a worker's thread, IdleStep ends it after a quiet spell, and
 * Reap or the next QueueJob frees it. A worker's lock guards its ring and thread pointer, one
 * shared lock guards the token map, and where both are needed the worker's lock comes first.
 */
#include "core/JobManager.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/HashMap.h"
#include "core/EngineThread.h"
#include "os/Clock.h"
#include "os/OsThread.h"

#include <climits>
#include <cstdio>
#include <cstring>

JobManager* g_pJobManager = nullptr;

// Token -> reference count: a map of integers, int32 to int32. Every use
// goes through these few calls.
class TokenMap {
public:
    // The reference count of a live token, or null.
    int32_t* Find(int32_t token)
    {
        // The pointer leads into the table's entries, which Insert and Remove may move, so it is
        // good only while the token lock stays held.
        const int32_t index = m_table.FindIndex(token);
        return index < 0 ? nullptr : &m_table.Entries()[index].value;
    }
    int32_t IndexOf(int32_t token) const { return m_table.FindIndex(token); }
    void Insert(int32_t token, int32_t count) { m_table.Insert(token, count); }
    void Remove(int32_t token) { m_table.Remove(token); }

private:
    struct Ops {
        using Key = int32_t;
        struct Entry {
            int32_t value;
            int32_t key;
            int32_t hash;
        };
        static int32_t Hash(int32_t key) { return IntHashOps<void>::Hash(key); }
        static bool Same(const Entry& e, int32_t key, int32_t) { return e.key == key; }
    };
    // Nothing is allocated before the first Insert. With 8 entries the threshold is 4 (4.8 cut
    // down), so the sixth live token doubles the table to 16.
    RobinHoodTable<Ops, false> m_table{8};
};

namespace {

constexpr int32_t kInitialCapacity = 8;
constexpr int kMaxSampledWorkers = 8;
// Fits the longer release message with both numbers at full width, about 115 bytes.
constexpr size_t kTokenMessageBytes = 192;

std::atomic<int64_t> g_nextJobId{0};

// The picker's random samples; per thread, so no lock is needed.
uint32_t NextRandom()
{
    // The low bit is forced on because a zero state would stay zero through all three shifts.
    thread_local uint32_t state = static_cast<uint32_t>(os::Thread_CurrentId()) * 0x9E3779B9u | 1u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Frees the record and its copied dependency list, which may be null; the job's argument is left
// alone.
void FreeRecord(JobRecord* job)
{
    delete[] job->dependencies;
    delete job;
}

// Takes the token lock the first time a job with dependencies is looked
// at, so queues of plain jobs never touch it.
class TokenLockOnDemand {
public:
    explicit TokenLockOnDemand(os::CriticalSection& lock) : m_lock(lock) {}
    ~TokenLockOnDemand()
    {
        if (m_held) m_lock.Leave();
    }
    void Hold()
    {
        if (m_held) return;
        m_lock.Enter();
        m_held = true;
    }

private:
    os::CriticalSection& m_lock;
    bool m_held = false;
};

}  // namespace

// ---------------------------------------------------------------- JobWorker

JobWorker::JobWorker(JobManager* manager, int index, bool hasThread)
    : m_manager(manager), m_hasThread(hasThread), m_index(index)
{
    m_capacity = kInitialCapacity;
    m_ring = new JobRecord*[m_capacity];
}

JobWorker::~JobWorker()
{
    for (int32_t n = 0, i = m_head; n < m_queued.load(); ++n, i = (i + 1) % m_capacity) FreeRecord(m_ring[i]);
    delete[] m_ring;
    if (m_thread) m_thread->Destroy();
}

// The job takes its own reference to ownToken at queueing, not at start, so the caller may release
// the token right after. Created with count 1, the token goes to 2 here, back to 1 when the caller
// lets go, and leaves the map when the job finishes; only then can dependent jobs start.
int64_t JobWorker::QueueJob(JobFunc function, void* argument, int32_t ownToken,
                            const int32_t* dependencies, int32_t dependencyCount)
{
    if (!function || dependencyCount < 0 || (dependencyCount > 0 && !dependencies)) return -1;
    if (m_manager->Closing()) return -1;

    // Before anything is allocated: the raise for a missing token may throw.
    const bool holdsToken = ownToken >= 0 && m_manager->AcquireTaskToken(ownToken);
    // Ids count up from 0 across all queues, which leaves -1 free for a refusal. If the raise for
    // a missing token returns, the job is still queued, but holds no token.
    auto* job = new JobRecord{g_nextJobId.fetch_add(1), function, 0, argument, holdsToken ? ownToken : -1,
                              nullptr, dependencyCount};
    if (dependencyCount > 0) {
        job->dependencies = new int32_t[dependencyCount];
        memcpy(job->dependencies, dependencies, sizeof(int32_t) * dependencyCount);
    }
    const int64_t id = job->id;  // the job may run and be freed before we return

    os::CriticalGuard guard(m_lock);
    // A stopping thread is about to leave its loop; wait for that so the
    // job is not left behind on a thread that no longer looks at it.
    while (m_state.load() == kStopping) {
        // The lock is held again on each way out of the loop, so the guard's own release still
        // matches.
        m_lock.Leave();
        os::Thread_Yield();
        m_lock.Enter();
    }
    Push(job);
    if (!m_manager->Closing()) {
        // Turns a stopped thread into "no thread", so that the test below can start a new one. A
        // running worker needs no wake, since it checks the queue under this lock before it idles.
        ReapLocked();
        if (m_state.load() == kIdle)
            m_thread->Wake();
        else if (m_state.load() == kNoThread && m_hasThread)
            StartThreadLocked();
    }
    return id;
}

// Needs m_lock. One slot always stays free, so head equals tail only in an empty ring and Grow can
// tell a wrapped ring by tail < head.
void JobWorker::Push(JobRecord* job)
{
    if (m_queued.load() >= m_capacity - 1) Grow();
    m_ring[m_tail] = job;
    m_tail = (m_tail + 1) % m_capacity;
    const int32_t queued = m_queued.fetch_add(1) + 1;
    if (queued > m_highWater) m_highWater = queued;
}

void JobWorker::Grow()
{
    const int32_t old = m_capacity;
    const int32_t capacity = old ? old * 2 : 2;
    auto** ring = new JobRecord*[capacity];
    if (old) memcpy(ring, m_ring, sizeof(JobRecord*) * old);
    // A wrapped ring continues past the old end.
    if (m_tail < m_head) {
        // With capacity 8, head 5 and tail 4, the seven jobs sit in slots 5 to 7 and 0 to 3. Slots
        // 0 to 3 are copied to 8 to 11 and tail becomes 12, so the jobs run on from 5 without a
        // break.
        memcpy(ring + old, ring, sizeof(JobRecord*) * m_tail);
        m_tail += old;
    }
    delete[] m_ring;
    m_ring = ring;
    m_capacity = capacity;
}

void JobWorker::StartThreadLocked()
{
    if (m_thread) {
        g_DebugConsole.Output("Job worker thread %d being restarted incorrectly\n", m_index);
        m_thread->RequestStop();
        m_thread->WaitForExit();
        m_thread->Destroy();
        m_thread = nullptr;
    }
    m_idleSince = -1;
    m_thread = new CThread;
    m_state = kRunning;
    if (!m_thread->Start(&JobWorker_ThreadMain, this)) {
        // The jobs stay queued; the next queueing or reaping tries again.
        m_thread->Destroy();
        m_thread = nullptr;
        m_state = kNoThread;
    }
}

// Joining under m_lock cannot block the thread: it sets kStopped after its last step and takes no
// worker lock afterwards.
void JobWorker::ReapLocked()
{
    if (m_state.load() != kStopped) return;
    m_thread->WaitForExit();
    m_thread->Destroy();
    m_thread = nullptr;
    m_state = kNoThread;
}

void JobWorker::Reap()
{
    if (!m_hasThread) return;
    os::CriticalGuard guard(m_lock);
    if (m_manager->Closing()) return;
    ReapLocked();
    if (m_state.load() == kNoThread && m_queued.load() > 0) StartThreadLocked();
}

// m_closing must be set before this call. From then on QueueJob and Reap leave the thread alone,
// so the pointer copied under the lock stays valid during the wait outside it.
void JobWorker::Shutdown()
{
    CThread* thread;
    {
        os::CriticalGuard guard(m_lock);
        thread = m_thread;
        if (thread) thread->RequestStop();
    }
    if (!thread) return;
    // Outside the lock: the thread may need it to finish its last step.
    thread->WaitForExit();
    os::CriticalGuard guard(m_lock);
    thread->Destroy();
    m_thread = nullptr;
    m_state = kNoThread;
}

int32_t JobWorker::HighWaterMark()
{
    os::CriticalGuard guard(m_lock);
    return m_highWater;
}

int64_t JobWorker_ThreadMain(CThread* thread)
{
    auto* worker = static_cast<JobWorker*>(thread->UserData());
    while (!thread->StopRequested()) worker->Step();
    // The thread's last touch of the worker. It ends the wait in QueueJob and allows ReapLocked to
    // join and free the thread.
    worker->m_state = JobWorker::kStopped;
    return 0;
}

// Must not take m_lock: QueueJob calls Wake with m_lock held, while this test runs under the wake
// lock, so the two threads could block each other. The atomic count is enough.
bool JobWorker::QueueIsEmpty(void* worker)
{
    return static_cast<JobWorker*>(worker)->m_queued.load() == 0;
}

void JobWorker::Step()
{
    if (m_queued.load() > 0) {
        if (m_state.load() != kRunning) m_state = kRunning;
        m_idleSince = -1;
        if (RunNextJob() || !m_hasThread) return;
        // Every queued job waits for a token.
        os::Sleep_Micros(JobManager::kBlockedPollMicros);
        return;
    }
    // The main queue stops here, so it never becomes idle or stopping and its missing thread is
    // never woken.
    if (m_hasThread) IdleStep();
}

void JobWorker::IdleStep()
{
    CThread* thread;
    int64_t waitMillis;
    {
        os::CriticalGuard guard(m_lock);
        // Tested again under the lock because a job may have arrived since Step looked. A producer
        // either queues first and is seen here, or finds kStopping and waits for the thread to
        // end.
        if (m_queued.load() > 0) return;
        thread = m_thread;
        const int64_t now = os::Clock_Micros();
        if (m_idleSince < 0) {
            m_idleSince = now;
            m_state = kIdle;
        } else if (now - m_idleSince > m_manager->IdleStopMicros()) {
            m_state = kStopping;
            thread->RequestStop();
            return;
        }
        // Sleep no longer than the idle limit, so the stop comes on time.
        const int64_t left = m_idleSince + m_manager->IdleStopMicros() + 1 - now;
        if (left <= 0) return;
        // Rounded up, as a remainder below one millisecond would otherwise become a wait of 0 and
        // a busy loop. At the default limit the first wait has 10000001 microseconds left, giving
        // 10001 ms, capped to 10000.
        waitMillis = (left + 999) / 1000;
        if (waitMillis > JobManager::kIdleWaitMillis) waitMillis = JobManager::kIdleWaitMillis;
    }
    // Producers wake us under the wake lock after they queue, and the
    // emptiness test runs under it too, so no wake-up is lost.
    thread->WaitForWake(waitMillis, &QueueIsEmpty, this);
}

bool JobWorker::RunNextJob()
{
    JobRecord* job = TakeRunnable();
    if (!job) return false;
    m_currentJobId = job->id;
    // Finish even when the job throws (a script error on the main thread).
    struct Finisher {
        JobWorker* worker;
        JobRecord* job;
        ~Finisher() { worker->FinishJob(job); }
    } finisher{this, job};
    job->function(job->argument);
    return true;
}

// Runs from a destructor, possibly while an exception unwinds, so the token goes through the
// release path that reports instead of raising.
void JobWorker::FinishJob(JobRecord* job)
{
    if (job->ownToken >= 0) m_manager->ReleaseJobToken(job->ownToken);
    m_currentJobId = -1;
    FreeRecord(job);
}

// Takes the first runnable job in ring order, which is not strictly queueing order. If A and B are
// blocked and C runs, A moves into C's slot and the ring then reads B, A.
JobRecord* JobWorker::TakeRunnable()
{
    os::CriticalGuard guard(m_lock);
    TokenLockOnDemand tokens(m_manager->m_tokenLock);
    const int32_t queued = m_queued.load();
    for (int32_t n = 0, i = m_head; n < queued; ++n, i = (i + 1) % m_capacity) {
        JobRecord* job = m_ring[i];
        if (job->dependencyCount > 0) {
            // Once taken, the token lock is kept for the rest of the scan. It is released before
            // m_lock, as tokens is destroyed before guard.
            tokens.Hold();
            if (!m_manager->DependenciesDone(*job)) continue;
        }
        // The head fills the hole, so the ring stays contiguous.
        m_ring[i] = m_ring[m_head];
        m_head = (m_head + 1) % m_capacity;
        m_queued.fetch_sub(1);
        return job;
    }
    return nullptr;
}

// --------------------------------------------------------------- JobManager

JobManager::JobManager() : m_mainQueue(new JobWorker(this, -1, false)), m_tokens(new TokenMap) {}

JobManager::~JobManager()
{
    m_closing = true;
    // All threads stop before the first worker is deleted, because a job still running may call
    // AddJob, which looks at the other workers. The token map goes last, since finishing jobs
    // release tokens in it.
    for (int i = 0; i < m_workerCount; ++i) m_workers[i]->Shutdown();
    for (int i = 0; i < m_workerCount; ++i) delete m_workers[i];
    delete[] m_workers;
    delete m_mainQueue;
    delete m_tokens;
}

int JobManager::WorkerCountFor(int hardwareThreads)
{
    // 16 hardware threads give 14 workers; 3 or fewer give 1.
    return hardwareThreads - 2 > 1 ? hardwareThreads - 2 : 1;
}

void JobManager::Init(int workerCount, int64_t idleStopMicros)
{
    if (m_workers) return;  // once only: live workers cannot be replaced
    if (workerCount < 0) workerCount = WorkerCountFor(os::Thread_HardwareCount());
    m_idleStopMicros = idleStopMicros < 0 ? 0 : idleStopMicros;
    m_workerCount = workerCount;
    // A non-null array marks Init as done, even with zero workers. These are plain fields, so Init
    // must finish before other threads add jobs.
    m_workers = new JobWorker*[workerCount > 0 ? workerCount : 1];
    for (int i = 0; i < workerCount; ++i) m_workers[i] = new JobWorker(this, i, true);
}

// Needs at least one worker, which AddJob ensures. An idle worker with an empty queue wins at
// once, so a sleeping thread is preferred to starting one; otherwise the shortest queue sampled
// wins, the first on a tie. The counts are read without the worker locks and may be stale, which
// affects only the balance.
JobWorker* JobManager::PickWorker()
{
    const int samples = m_workerCount < kMaxSampledWorkers ? m_workerCount : kMaxSampledWorkers;
    JobWorker* best = nullptr;
    int32_t bestQueued = INT32_MAX;
    for (int s = 0; s < samples; ++s) {
        // Up to 8 workers are looked at in turn; beyond that 8 random picks are made, which may
        // repeat.
        const int index = m_workerCount > kMaxSampledWorkers ? static_cast<int>(NextRandom() % m_workerCount) : s;
        JobWorker* worker = m_workers[index];
        const int32_t queued = worker->QueuedCount();
        if (queued == 0 && worker->State() == JobWorker::kIdle) return worker;
        if (queued < bestQueued) {
            best = worker;
            bestQueued = queued;
        }
    }
    return best;
}

int64_t JobManager::AddJob(JobFunc function, void* argument, int32_t ownToken,
                           const int32_t* dependencies, int32_t dependencyCount, bool onMainThread)
{
    // Before Init the worker count is 0, so early jobs land on the main queue.
    JobWorker* worker = (onMainThread || m_workerCount == 0) ? m_mainQueue : PickWorker();
    return worker->QueueJob(function, argument, ownToken, dependencies, dependencyCount);
}

int64_t JobManager::ProcessMainThreadJobs(int64_t budgetMicros)
{
    if (budgetMicros < 0) budgetMicros = 0;
    const int64_t start = os::Clock_Micros();
    // Capped so that a huge budget cannot overflow the sum; INT64_MAX means running until the
    // queue is empty.
    const int64_t deadline = budgetMicros > INT64_MAX - start ? INT64_MAX : start + budgetMicros;
    while (m_mainQueue->QueuedCount() > 0) {
        m_mainQueue->Step();
        if (os::Clock_Micros() >= deadline) break;
    }
    // Visits the workers in rotation: with three, successive calls reap 0, 1, 2, 0.
    if (m_workerCount > 0) m_workers[m_reapCounter++ % static_cast<uint64_t>(m_workerCount)]->Reap();
    const int64_t left = deadline - os::Clock_Micros();
    return left > 0 ? left : 0;
}

int32_t JobManager::CreateTaskToken()
{
    os::CriticalGuard guard(m_tokenLock);
    int32_t token;
    // After the counter wraps, skip tokens that are still alive.
    do {
        token = m_nextToken.load();
        // Tokens run from 0 to INT32_MAX and start over at 0, never negative, so -1 can stand for
        // "no token".
        m_nextToken = token == INT32_MAX ? 0 : token + 1;
    } while (m_tokens->Find(token));
    m_tokens->Insert(token, 1);
    return token;
}

bool JobManager::AcquireTaskToken(int32_t token)
{
    {
        os::CriticalGuard guard(m_tokenLock);
        if (int32_t* count = m_tokens->Find(token)) {
            ++*count;
            return true;
        }
    }
    Error_Raise("JobManager::AcquireTaskToken() - token %d doesn't exist\n", token);
    return false;
}

JobManager::TokenResult JobManager::ReleaseToken(int32_t token, char* text, size_t textSize)
{
    os::CriticalGuard guard(m_tokenLock);
    int32_t* count = m_tokens->Find(token);
    if (!count) {
        snprintf(text, textSize, "JobManager::ReleaseTaskToken() - token %d doesn't exist\n", token);
        return TokenResult::kMissing;
    }
    if (*count == 1) {
        // The last reference removes the entry instead of storing 0, because dependency checks ask
        // only whether the token is in the map.
        m_tokens->Remove(token);
        return TokenResult::kOk;
    }
    if (*count <= 0) {
        snprintf(text, textSize,
                 "JobManager::ReleaseTaskToken() - token %d has invalid refcount %d - have you missed an acquire?\n",
                 token, *count - 1);
        return TokenResult::kBadCount;
    }
    --*count;
    return TokenResult::kOk;
}

void JobManager::ReleaseTaskToken(int32_t token)
{
    char text[kTokenMessageBytes];
    // Raised outside the token lock: the raise may throw.
    if (ReleaseToken(token, text, sizeof text) != TokenResult::kOk) Error_Raise("%s", text);
}

void JobManager::ReleaseJobToken(int32_t token)
{
    char text[kTokenMessageBytes];
    if (ReleaseToken(token, text, sizeof text) != TokenResult::kOk) g_DebugConsole.Output("%s", text);
}

int32_t JobManager::FindToken(int32_t token)
{
    os::CriticalGuard guard(m_tokenLock);
    // Entries move as tokens come and go, so once the lock is released only the sign of the result
    // means anything.
    return m_tokens->IndexOf(token);
}

// A token that never existed counts as done, and an empty list is done at once.
bool JobManager::DependenciesDone(const JobRecord& job)
{
    for (int32_t i = 0; i < job.dependencyCount; ++i)
        if (m_tokens->Find(job.dependencies[i])) return false;
    return true;
}
