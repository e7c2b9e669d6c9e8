// Animation curves and time sources: a cached channel evaluation beside a
// plain binary search and lerp over the same floats, a 100-point
// catmull-rom rebuild, 10,000 frame time sources updated per frame beside a
// plain loop over 10,000 counters (with the allocations the update makes
// counted), and the ACRV and SEQN chunks' load rates (with the fuzz
// routines' walks over what they made; SEQN's collections left out).
#include "builder/CurveFuzz.h"
#include "builder/SequenceFuzz.h"
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "sequences/AnimCurve.h"
#include "sequences/TimeSource.h"
#include "vm/FunctionTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>

// The allocations: operator new, malloc and calloc are wrapped by the linker (see
// bench/CMakeLists.txt).
std::atomic<int64_t> g_news{0};

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real__Znwm(size_t);
void* __wrap_malloc(size_t n)
{
    ++g_news;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t s)
{
    ++g_news;
    return __real_calloc(n, s);
}
void* __wrap__Znwm(size_t n)
{
    ++g_news;
    return __real__Znwm(n);
}
}

namespace {

AnimationCurveChannel* CatmullChannel(int32_t n)
{
    Thread_MarkMainThread();
    auto* channel = new AnimationCurveChannel();
    channel->type = CURVE_CATMULL_ROM;
    std::mt19937 rng(7);
    std::vector<CurvePoint*> points;
    for (int32_t i = 0; i < n; ++i) {
        auto* p = new CurvePoint();
        p->posx = static_cast<float>(i) / static_cast<float>(n - 1);
        p->value = std::uniform_real_distribution<float>(-10, 10)(rng);
        points.push_back(p);
    }
    channel->SetPoints(points);
    return channel;
}

std::vector<double> Positions()
{
    std::mt19937 rng(3);
    std::vector<double> xs(1024);
    for (double& x : xs) x = std::uniform_real_distribution<double>(0, 1)(rng);
    return xs;
}

void BM_ChannelEvaluate(benchmark::State& state)
{
    AnimationCurveChannel* channel = CatmullChannel(100);
    const std::vector<double> xs = Positions();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(channel->Evaluate(xs[i++ & 1023]));
}
BENCHMARK(BM_ChannelEvaluate);

// The floor: the same samples searched with std::upper_bound and lerped.
void BM_PlainSearchAndLerp(benchmark::State& state)
{
    const std::vector<CurveSample> s = CatmullChannel(100)->Samples();
    const std::vector<double> xs = Positions();
    size_t i = 0;
    for (auto _ : state) {
        const float x = static_cast<float>(xs[i++ & 1023]);
        auto it = std::upper_bound(s.begin(), s.end(), x, [](float v, const CurveSample& c) { return v < c.x; });
        const size_t k = std::clamp<size_t>(static_cast<size_t>(it - s.begin()), 1, s.size() - 1);
        const CurveSample& a = s[k - 1];
        const CurveSample& b = s[k];
        benchmark::DoNotOptimize(a.x == b.x ? a.y : (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y);
    }
}
BENCHMARK(BM_PlainSearchAndLerp);

void BM_CatmullRebuild100(benchmark::State& state)
{
    AnimationCurveChannel* channel = CatmullChannel(100);
    for (auto _ : state) {
        channel->RebuildCache();
        benchmark::DoNotOptimize(channel->cache.data());
    }
    state.SetLabel(std::to_string(channel->cache.size()) + " samples");
}
BENCHMARK(BM_CatmullRebuild100)->Unit(benchmark::kMicrosecond);

void Nothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

// 10,000 frame sources under the game source, none due: the counting pass.
void BM_TimeSources10k(benchmark::State& state)
{
    Thread_MarkMainThread();
    TimeSource_Shutdown();
    TimeSource_Init();
    Function_Add("bench_nothing", Nothing, 0);
    int32_t id = -1;
    Function_Find("bench_nothing", &id);
    RValue callback;
    RValue_SetReal(&callback, id);
    for (int32_t i = 0; i < 10000; ++i) {
        const int32_t index = TimeSource_Create(kTimeSourceGame, {1e9, TIMESOURCE_FRAMES, &callback, nullptr, -1, 1});
        TimeSource_Find(index)->Start();
    }
    TimeSource_UpdateAll(16667);  // warms the pass's lists
    const int64_t before = g_news;
    for (auto _ : state) TimeSource_UpdateAll(16667);
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(g_news - before) / static_cast<double>(state.iterations()));
    TimeSource_Shutdown();
}
BENCHMARK(BM_TimeSources10k)->Unit(benchmark::kMicrosecond);

void BM_PlainCounters10k(benchmark::State& state)
{
    std::vector<int64_t> elapsed(10000, 0), period(10000, 1000000000);
    for (auto _ : state) {
        for (size_t i = 0; i < elapsed.size(); ++i)
            if (++elapsed[i] >= period[i]) elapsed[i] = 0;
        benchmark::DoNotOptimize(elapsed.data());
    }
}
BENCHMARK(BM_PlainCounters10k)->Unit(benchmark::kMicrosecond);

void BM_AcrvLoad(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> seeds = CurveFuzz_Seeds(11, 64);
    size_t bytes = 0;
    for (auto _ : state)
        for (const std::vector<uint8_t>& seed : seeds) {
            CurveFuzz_Run(seed.data(), seed.size());
            bytes += seed.size();
        }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_AcrvLoad)->Unit(benchmark::kMillisecond);

void BM_SeqnLoad(benchmark::State& state)
{
    const std::vector<std::vector<uint8_t>> seeds = SequenceFuzz_Seeds(11, 64);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& seed : seeds) {
            SequenceFuzz_Run(seed.data(), seed.size(), false);
            bytes += seed.size();
        }
        state.PauseTiming();
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SeqnLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
