// Collector pauses: what each frame's collector step costs under churn (a
// long-lived graph that keeps changing plus short-lived structs and arrays),
// against the 100 microsecond budget, and what a full collection costs.
//
// Each run prints the distribution of the per-frame pauses, in wall time
// and in the main thread's processor time (on a machine others load, the
// wall time holds what the scheduler ran meanwhile); the counters carry
// the same figures. After the table, the medians of three runs at 100k
// and 1M live objects are printed beside the goals.
#include "MedianSummary.h"
#include "core/GCInternal.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/ScriptObject.h"
#include "os/Clock.h"
#include "startup/Program.h"
#include "core/VariableNames.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int32_t kIdVar = 100000;
constexpr int32_t kNextVar = 100001;
constexpr int32_t kDataVar = 100002;
constexpr int kFrames = 1500;
// The bench's frames: a short wait stands in for the rest of a game frame,
// and the worker paces itself to that rate.
constexpr int64_t kFrameWaitMicros = 1000;
double BenchFrameRate() { return 1000.0; }

// Under an instruction counter (callgrind and the like) the program runs
// tens of times slower: GC_BENCH_SLOWDOWN=N makes the clock run N times
// slower, so that the budgets hold about as much work as they would
// natively; GC_BENCH_FRAMES=N runs N frames per heap size instead, and
// GC_BENCH_ONLY_ON skips the runs with collection off (for a profile).
int64_t g_slowdown = 1;

int64_t SlowNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec) / g_slowdown;
}

void SlowSleepUntil(int64_t deadline)
{
    const int64_t real = deadline * g_slowdown;
    const timespec ts = {static_cast<time_t>(real / 1000000000), static_cast<long>(real % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

int64_t EnvOr(const char* name, int64_t fallback)
{
    const char* v = getenv(name);
    const long long n = v ? atoll(v) : 0;
    return n > 0 ? n : fallback;
}

void ReadBenchEnvironment()
{
    g_slowdown = EnvOr("GC_BENCH_SLOWDOWN", 1);
    if (g_slowdown == 1) return;
    os::Clock_Hooks().nanos = SlowNanos;
    os::Clock_Hooks().sleepUntilNanos = SlowSleepUntil;
}

void SetUpWorld(bool worker)
{
    static bool once = false;
    if (!once) {
        Thread_MarkMainThread();
        VARI_InitTables(0, 0);
        Program_InitProcess();  // as the program starts: the memory pools on
        GC_CreateRootHolder();
        once = true;
    }
    GC_Hooks().gameSpeed = BenchFrameRate;
    // As in a game: the worker thread always runs; the switch (the debug
    // events of a game) says whether passes hand dead objects to it.
    GC_SetMultithreaded(worker);
    GC_StartWorker();
}

void TearDownWorld()
{
    GC_StopWorker();
    GC_CollectAll();
}

CScriptObject* NewNode(double id)
{
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Struct_Init(o);
    o->AddRealAt(kIdVar, id);
    RValue data{};
    Array_CreateReals(&data, 2, id, id * 2.0);
    o->AddRValueAt(kDataVar, &data);
    return o;
}

// A rooted array of nodes (each a struct and an array) that a frame partly
// replaces and relinks.
class Graph {
public:
    explicit Graph(int nodes) : m_nodes(nodes), m_random(7)
    {
        m_root = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(m_root);
        GC_AddRoot(m_root);
        RValue list{};
        Array_CreateReals(&list, 0);
        // Sized at once: pushing grows the items one cell at a time.
        ScriptArray* a = list.arr;
        a->items = static_cast<RValue*>(MM_ALLOC(static_cast<size_t>(nodes) * sizeof(RValue)));
        a->length = a->capacity = nodes;
        for (int i = 0; i < nodes; ++i) RValue_SetUndefined(&a->items[i]);
        m_root->AddRValueAt(kDataVar, &list);
        m_list = a;
        for (int i = 0; i < nodes; ++i) Replace(i);
    }

    ~Graph() { GC_RemoveRoot(m_root); }

    // Makes `garbage` short-lived objects and replaces `changes` nodes (one
    // in a hundred by default), relinking as many.
    void Frame(int garbage, int changes = 0)
    {
        for (int i = 0; i < garbage / 4; ++i) {
            CScriptObject* a = NewNode(-1);
            CScriptObject* b = NewNode(-1);
            const RValue toB = {{.obj = b}, 0, RV_OBJECT};
            a->AddRValueAt(kNextVar, &toB);
        }
        if (changes <= 0) changes = std::max(1, m_nodes / 100);
        for (int i = 0; i < changes; ++i) Replace(Pick());
        for (int i = 0; i < changes; ++i) {
            const RValue target = m_list->items[Pick()];
            m_list->items[Pick()].obj->AddRValueAt(kNextVar, &target);
        }
    }

private:
    int Pick() { return static_cast<int>(m_random() % static_cast<uint32_t>(m_nodes)); }

    void Replace(int slot)
    {
        const RValue v = {{.obj = NewNode(m_nextId++)}, 0, RV_OBJECT};
        GC_PushOwner(m_list->holder);
        RValue_Copy(&m_list->items[slot], &v);
        GC_PopOwner();
    }

    int m_nodes;
    std::mt19937 m_random;
    CScriptObject* m_root;
    ScriptArray* m_list;
    double m_nextId = 0;
};

struct Distribution {
    double median, p99, max, overBudget;
};

Distribution Summarise(std::vector<int64_t>& pauses, int64_t budget)
{
    std::sort(pauses.begin(), pauses.end());
    const auto at = [&pauses](double q) {
        return static_cast<double>(pauses[std::min(pauses.size() - 1, static_cast<size_t>(q * pauses.size()))]);
    };
    // Marking looks at the clock every 32 entries, so a step ends a little
    // past the deadline by design; count what goes beyond that.
    const int64_t limit = budget + budget / 10;
    const auto over = std::count_if(pauses.begin(), pauses.end(), [limit](int64_t p) { return p > limit; });
    return {at(0.5), at(0.99), static_cast<double>(pauses.back()), 100.0 * over / pauses.size()};
}

// Args: live graph nodes, garbage objects per frame, worker on.
void BM_FramePausesUnderChurn(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const int garbage = static_cast<int>(state.range(1));
    const bool worker = state.range(2) != 0;
    SetUpWorld(worker);
    std::vector<int64_t> pauses;
    pauses.reserve(kFrames);
    int32_t mostLive = 0;
    int passes[kGCGenerationCount] = {};
    // The frames that ended a pass, and the others.
    std::vector<int64_t> passEnds;
    std::vector<int64_t> steps;
    for (auto _ : state) {
        Graph graph(nodes);
        GC_CollectAll();
        for (int frame = 0; frame < kFrames; ++frame) {
            graph.Frame(garbage);
            const int64_t start = os::Clock_Nanos();
            GC_Collect(-1);
            pauses.push_back((os::Clock_Nanos() - start) / 1000);
            (g_GC.collectedThisFrame ? passEnds : steps).push_back(pauses.back());
            if (g_GC.collectedThisFrame) ++passes[g_GC.lastCollected];
            mostLive = std::max(mostLive, g_GCSlotTable.count);
            os::Sleep_Micros(kFrameWaitMicros);
        }
    }
    TearDownWorld();
    const Distribution d = Summarise(pauses, GC_GetTargetFrameTime());
    state.counters["median_us"] = d.median;
    state.counters["p99_us"] = d.p99;
    state.counters["max_us"] = d.max;
    state.counters["over_budget_%"] = d.overBudget;
    state.counters["most_live"] = mostLive;
    printf("churn: %6d nodes (%6d objects), %5d garbage/frame, worker %-3s: pause median %5.0f us, p99 %6.0f us, "
           "max %6.0f us, %4.1f%% of frames over the %lld us budget + 10%%, at most %d objects live; "
           "passes over 0..P for P = 0..4: %d %d %d %d %d\n",
           nodes, 2 * nodes, garbage, worker ? "on" : "off", d.median, d.p99, d.max, d.overBudget,
           static_cast<long long>(GC_GetTargetFrameTime()), mostLive, passes[0], passes[1], passes[2], passes[3],
           passes[4]);
    for (auto* part : {&steps, &passEnds}) {
        if (part->empty()) continue;
        const Distribution p = Summarise(*part, GC_GetTargetFrameTime());
        printf("       %s: median %6.0f us, p99 %6.0f us, max %6.0f us\n",
               part == &steps ? "steps     " : "pass ends ", p.median, p.p99, p.max);
    }
}
BENCHMARK(BM_FramePausesUnderChurn)
    ->Args({5000, 50, 1})
    ->Args({5000, 50, 0})
    ->Args({5000, 200, 1})
    ->Args({5000, 200, 0})
    ->Args({50000, 2000, 1})
    ->Args({50000, 2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What one run at a heap size measured.
struct LiveRun {
    Distribution pauses;
    double objectsPerSecond;  // allocated per second of main-thread work
    double objectsPerProcessorSecond;  // the same in its processor time
    int32_t mostLive;
    GCProfile profile;  // the longest piece of each part of the steps
    int passes[kGCGenerationCount];  // over generations 0..P, per P
    int64_t marked[kGCGenerationCount];  // by those passes, in all
    int64_t collected[kGCGenerationCount];
    // The pauses of the steps during which the scheduler did not take the
    // thread off its core: on a loaded machine the others' tail is the
    // scheduler's.
    Distribution unpreempted;
    // The processor time of every step, and of all of them.
    Distribution processor;
    double processorMillis;
};

// Processor time of the calling thread, in nanoseconds: on a shared machine
// a step's wall time holds whatever else the machine ran meanwhile.
int64_t ThreadNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Times the main thread was taken off its core so far.
long Preemptions()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

void PrintProfile(const GCProfile& profile)
{
    static const char* const kParts[GC_PART_COUNT] = {"start", "flush", "mark", "finalise", "sweep",
                                                      "handover", "age", "compact", "end", "trim"};
    printf("       longest piece per part (us):");
    for (int32_t i = 0; i < GC_PART_COUNT; ++i) {
        printf(" %s %lld", kParts[i], static_cast<long long>(profile.longestMicros[i]));
    }
    printf("\n       longest piece per part, processor time (us):");
    for (int32_t i = 0; i < GC_PART_COUNT; ++i) {
        printf(" %s %lld", kParts[i], static_cast<long long>(profile.longestProcessorMicros[i]));
    }
    printf("\n       time per part (ms):");
    for (int32_t i = 0; i < GC_PART_COUNT; ++i) printf(" %s %lld", kParts[i], profile.totalMicros[i] / 1000LL);
    printf("\n       time per part, processor time (ms):");
    for (int32_t i = 0; i < GC_PART_COUNT; ++i) {
        printf(" %s %lld", kParts[i], profile.totalProcessorMicros[i] / 1000LL);
    }
    printf("\n");
}

// Frames of a graph of `live` objects (a struct and an array per node) of
// which 2% are replaced per frame; the main thread's work (the frame's
// changes and the collector's step) gives the throughput.
LiveRun RunLive(int live, int frames, bool collect)
{
    GC_Enable(collect);
    const int nodes = live / 2;
    const int changes = std::max(1, live / 100);  // 2 objects a node
    std::vector<int64_t> pauses;
    pauses.reserve(static_cast<size_t>(frames));
    int64_t work = 0;
    int64_t workProcessor = 0;
    int32_t mostLive = 0;
    LiveRun run{};
    std::vector<int64_t> unpreempted;
    std::vector<int64_t> processor;
    processor.reserve(static_cast<size_t>(frames));
    {
        Graph graph(nodes);
        GC_Enable(true);
        GC_CollectAll();
        GC_Enable(collect);
        g_GCProfile = GCProfile{};
        g_GCProfile.processorClock = [] { return ThreadNanos() / 1000; };
        for (int frame = 0; frame < frames; ++frame) {
            const int64_t start = os::Clock_Nanos();
            const int64_t startProcessor = ThreadNanos();
            graph.Frame(0, changes);
            const long preempted = Preemptions();
            const int64_t step = os::Clock_Nanos();
            const int64_t stepProcessor = ThreadNanos();
            GC_Collect(-1);
            const int64_t endProcessor = ThreadNanos();
            processor.push_back((endProcessor - stepProcessor) / 1000);
            workProcessor += endProcessor - startProcessor;
            const int64_t end = os::Clock_Nanos();
            pauses.push_back((end - step) / 1000);
            if (Preemptions() == preempted) unpreempted.push_back(pauses.back());
            work += end - start;
            mostLive = std::max(mostLive, g_GCSlotTable.count);
            if (g_GC.collectedThisFrame) {
                GCStats stats;
                GC_GetStats(&stats);
                ++run.passes[g_GC.lastCollected];
                run.marked[g_GC.lastCollected] += stats.objectsTouched;
                run.collected[g_GC.lastCollected] += stats.objectsCollected;
            }
            os::Sleep_Micros(kFrameWaitMicros);
        }
    }
    GC_Enable(true);
    const double allocated = 2.0 * changes * frames;
    run.pauses = Summarise(pauses, GC_GetTargetFrameTime());
    if (!unpreempted.empty()) run.unpreempted = Summarise(unpreempted, GC_GetTargetFrameTime());
    run.processorMillis = 0;
    for (int64_t p : processor) run.processorMillis += static_cast<double>(p) / 1000.0;
    run.processor = Summarise(processor, GC_GetTargetFrameTime());
    run.objectsPerSecond = allocated * 1e9 / static_cast<double>(work);
    run.objectsPerProcessorSecond = allocated * 1e9 / static_cast<double>(workProcessor);
    run.mostLive = mostLive;
    run.profile = g_GCProfile;
    return run;
}

// Args: live objects, worker on. Pauses per frame (the worker on as in a
// game), and the throughput beside the same frames with collection off
// (fewer of them at large heaps, which then only grow).
void BM_PausesAtLiveObjects(benchmark::State& state)
{
    const int live = static_cast<int>(state.range(0));
    const bool worker = state.range(1) != 0;
    const int frames = static_cast<int>(EnvOr("GC_BENCH_FRAMES", live >= 1000000 ? 400 : kFrames));
    SetUpWorld(worker);
    LiveRun on{};
    LiveRun off{};
    for (auto _ : state) {
        on = RunLive(live, frames, true);
        GC_CollectAll();
        if (!getenv("GC_BENCH_ONLY_ON")) off = RunLive(live, std::min(frames, 4000000 / std::max(1, live / 50)), false);
    }
    TearDownWorld();
    state.counters["median_us"] = on.pauses.median;
    state.counters["p99_us"] = on.pauses.p99;
    state.counters["max_us"] = on.pauses.max;
    state.counters["throughput_ratio"] = off.objectsPerSecond / on.objectsPerSecond;
    state.counters["cpu_throughput_ratio"] = off.objectsPerProcessorSecond / on.objectsPerProcessorSecond;
    state.counters["cpu_median_us"] = on.processor.median;
    state.counters["cpu_p99_us"] = on.processor.p99;
    state.counters["cpu_max_us"] = on.processor.max;
    printf("live %7d, 2%% churn, worker %-3s: pause median %5.0f us, p99 %6.0f us, max %6.0f us, %4.1f%% over budget; "
           "at most %d live; %.2f M objects/s (collection off: %.2f M/s, %.2fx)\n",
           live, worker ? "on" : "off", on.pauses.median, on.pauses.p99, on.pauses.max, on.pauses.overBudget, on.mostLive,
           on.objectsPerSecond / 1e6, off.objectsPerSecond / 1e6, off.objectsPerSecond / on.objectsPerSecond);
    printf("       in processor time: %.2f M objects/s (collection off: %.2f M/s, %.2fx)\n",
           on.objectsPerProcessorSecond / 1e6, off.objectsPerProcessorSecond / 1e6,
           off.objectsPerProcessorSecond / on.objectsPerProcessorSecond);
    printf("       steps the scheduler left alone: median %5.0f us, p99 %6.0f us, max %6.0f us\n",
           on.unpreempted.median, on.unpreempted.p99, on.unpreempted.max);
    printf("       processor time of the steps: median %5.0f us, p99 %6.0f us, max %6.0f us, all %.0f ms over %d frames\n",
           on.processor.median, on.processor.p99, on.processor.max, on.processorMillis, frames);
    PrintProfile(on.profile);
    printf("       passes over 0..P for P = 0..4: %d %d %d %d %d; objects marked and collected a pass:", on.passes[0],
           on.passes[1], on.passes[2], on.passes[3], on.passes[4]);
    for (int32_t p = 0; p < kGCGenerationCount; ++p) {
        if (on.passes[p]) printf(" %lld/%lld", static_cast<long long>(on.marked[p] / on.passes[p]), static_cast<long long>(on.collected[p] / on.passes[p]));
    }
    printf("\n");
}
BENCHMARK(BM_PausesAtLiveObjects)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({100000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Args: live graph nodes.
void BM_FullCollection(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    SetUpWorld(true);
    std::vector<int64_t> pauses;
    {
        Graph graph(nodes);
        for (auto _ : state) {
            graph.Frame(nodes / 10);  // some garbage for each collection
            const int64_t start = os::Clock_Nanos();
            GC_CollectAll();
            pauses.push_back((os::Clock_Nanos() - start) / 1000);
        }
    }
    TearDownWorld();
    const Distribution d = Summarise(pauses, GC_GetTargetFrameTime());
    state.counters["median_us"] = d.median;
    state.counters["max_us"] = d.max;
    printf("full collection: %6d nodes (%6d objects): median %7.0f us, max %7.0f us\n", nodes, 2 * nodes, d.median,
           d.max);
}
BENCHMARK(BM_FullCollection)->Arg(5000)->Arg(50000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The goals of a game's frame at 100k live objects with 2% replaced a
// frame and the worker running: per-frame pauses, and the main thread's
// work beside the same frames with collection off; at 1M, the p99 pause.
constexpr double kGoalMedianMicros = 100;
constexpr double kGoalP99Micros = 1000;
constexpr double kGoalMaxMicros = 5000;
constexpr double kGoalThroughputRatio = 1.5;
constexpr double kGoalP99MicrosAt1M = 2000;

// "what: V unit (goal <= G unit)" from the medians of a run's counter.
void PrintGoal(const MedianReporter& reporter, const std::string& run, const char* counter, const char* what,
               double goal, const char* unit)
{
    const MedianReporter::Median* m = reporter.Find(run);
    if (!m || !m->counters.count(counter)) return;
    const double value = m->counters.at(counter);
    printf("%s: %.2f %s (goal <= %.2f %s)%s\n", what, value, unit, goal, unit, value <= goal ? "" : ", not met");
}

void PrintGoals(const MedianReporter& reporter)
{
    const std::string at100k = "BM_PausesAtLiveObjects/100000/1/iterations:1";
    const std::string at1M = "BM_PausesAtLiveObjects/1000000/1/iterations:1";
    const char* const row = "Collector, 100k live, 2% replaced a frame, worker on";
    const std::string pause = std::string(row) + ": pause ";
    PrintGoal(reporter, at100k, "median_us", (pause + "median").c_str(), kGoalMedianMicros, "us");
    PrintGoal(reporter, at100k, "p99_us", (pause + "p99").c_str(), kGoalP99Micros, "us");
    PrintGoal(reporter, at100k, "max_us", (pause + "max").c_str(), kGoalMaxMicros, "us");
    PrintGoal(reporter, at100k, "throughput_ratio", (std::string(row) + ": work beside collection off").c_str(),
              kGoalThroughputRatio, "x");
    PrintGoal(reporter, at1M, "p99_us", "Collector, 1M live: pause p99", kGoalP99MicrosAt1M, "us");
    // The same figures in processor time, for a machine others load.
    PrintGoal(reporter, at100k, "cpu_median_us", (pause + "median, processor time").c_str(), kGoalMedianMicros, "us");
    PrintGoal(reporter, at100k, "cpu_p99_us", (pause + "p99, processor time").c_str(), kGoalP99Micros, "us");
    PrintGoal(reporter, at100k, "cpu_max_us", (pause + "max, processor time").c_str(), kGoalMaxMicros, "us");
    PrintGoal(reporter, at100k, "cpu_throughput_ratio",
              (std::string(row) + ": work beside collection off, processor time").c_str(), kGoalThroughputRatio, "x");
    PrintGoal(reporter, at1M, "cpu_p99_us", "Collector, 1M live: pause p99, processor time", kGoalP99MicrosAt1M, "us");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    ReadBenchEnvironment();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    PrintGoals(reporter);
    benchmark::Shutdown();
    return 0;
}
