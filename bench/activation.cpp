// Region deactivation over 10k and 100k sprite-less instances spread over
// an 8192 x 8192 room: 100 instance_deactivate_region calls in one step,
// each over a 512 x 512 region deactivating what lies inside (so every
// call walks nearly all candidates), the instances reactivated and the
// upkeep run between iterations, outside the timing. A second case calls
// instance_deactivate_all 100 times in one step, where the cached list is
// reused after the first call.
#include "WorldBench.h"

#include "vm/FunctionTable.h"
#include "world/InstanceBuiltins.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr float kRoom = 8192;
constexpr int kCalls = 100;

int32_t Builtin(const char* name)
{
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

void Call(int32_t id, std::initializer_list<double> values)
{
    RValue args[8];
    int32_t n = 0;
    for (double v : values) args[n++] = RValue{{v}, 0, RV_NUMBER};
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, n, args);
}

void Populate(int count)
{
    static VMHarness* vm = WorldBench_Start();
    (void)vm;
    static bool registered = false;
    if (!registered) InitInstanceFunctions();
    registered = true;
    Instance_DeleteAll();
    std::mt19937 random(47);
    std::uniform_real_distribution<float> place(0, kRoom);
    for (int i = 0; i < count; ++i) Instance_Create(place(random), place(random), kInstanceIdBase + 1 + i, -1);
}

void Reactivate(int32_t activateAll)
{
    Call(activateAll, {});
    MainLoop_ProcessDeferred();
}

// kCalls calls in one step, the instances reactivated after each batch
// outside the timing.
template <class CallOnce>
void TimeBatches(benchmark::State& state, CallOnce callOnce)
{
    Populate(static_cast<int>(state.range(0)));
    const int32_t all = Builtin("instance_activate_all");
    for (auto _ : state) {
        for (int k = 0; k < kCalls; ++k) callOnce(k);
        state.PauseTiming();
        Reactivate(all);
        state.ResumeTiming();
    }
    state.counters["per_call"] =
        benchmark::Counter(kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DeactivateRegion(benchmark::State& state)
{
    const int32_t region = Builtin("instance_deactivate_region");
    TimeBatches(state, [&](int k) {
        const double x = (k * 977) % 7680, y = (k * 1543) % 7680;
        Call(region, {x, y, 512, 512, 1, 0});
    });
}
BENCHMARK(BM_DeactivateRegion)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeactivateAllRepeated(benchmark::State& state)
{
    const int32_t deactivate = Builtin("instance_deactivate_all");
    TimeBatches(state, [&](int) { Call(deactivate, {0}); });
}
BENCHMARK(BM_DeactivateAllRepeated)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
