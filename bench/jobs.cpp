// Throughput of tiny jobs: on the workers, and on the main-thread queue.
#include "core/JobManager.h"
#include "os/OsThread.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// Times a job that only adds one to an atomic counter, so the figures show the cost of queueing
// and dispatch. One benchmark yields until the workers have brought the counter up to the number
// queued; the other queues for the main thread and drains that queue itself.
void Tick(void* counter) { static_cast<std::atomic<int64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed); }

void BM_WorkerJobs(benchmark::State& state)
{
    JobManager jobs;
    jobs.Init();
    std::atomic<int64_t> done{0};
    // A running total, because done is not reset between iterations: with a batch of 1000, the
    // third iteration waits for 3000.
    int64_t queued = 0;
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) jobs.AddJob(&Tick, &done);
        queued += batch;
        while (done.load() < queued) os::Thread_Yield();
    }
    state.SetItemsProcessed(queued);
}
BENCHMARK(BM_WorkerJobs)->Arg(1)->Arg(1000)->UseRealTime();

void BM_MainThreadJobs(benchmark::State& state)
{
    JobManager jobs;
    jobs.Init(0);
    std::atomic<int64_t> done{0};
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) jobs.AddJob(&Tick, &done, -1, nullptr, 0, true);
        jobs.ProcessMainThreadJobs(1'000'000);
    }
    state.SetItemsProcessed(done.load());
}
BENCHMARK(BM_MainThreadJobs)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
