// What the profiler costs. A script loop of a million built-in calls with
// the profiler off, to be compared with the same benchmark built with
// -DRAVLIN_PROFILER_MARKERS=OFF (an interpreter without marker sites); under
// callgrind, `--toggle-collect='*RunCallLoop*' --benchmark_filter=Off`
// counts the loop alone. Then the same loop profiled, and the nanoseconds
// of one marker pair while profiling.
#include "debug/DebugLink.h"
#include "debug/Profiler.h"
#include "harness/VMHarness.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/ProfileMarker.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int64_t kCalls = 1000000;

void F_Same(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) { result = args[0]; }

// Counts down from a million, one built-in call a pass.
constexpr const char* kLoop =
    "push.i 1000000\nconv.i.v\npop.v.v $n$ {local}\n"
    "again: push.l.v $n$\npush.i.e 0\nconv.i.v\nset.v.v {gt}\nbf out\n"
    "push.l.v $n$\ncall.i bench_same {argc=1}\npop.v.v $n$ {local}\n"
    "push.l.v $n$\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v $n$ {local}\n"
    "b again\n"
    "out: push.l.v $n$\nret.v\n";

VMHarness& Harness()
{
    static VMHarness* vm = [] {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        Function_Add("bench_same", F_Same, 1);
        return new VMHarness();
    }();
    return *vm;
}

__attribute__((noinline)) bool RunCallLoop(CCodeObject* code) { return Harness().RunCode(code).ok; }

void RunLoops(benchmark::State& state)
{
    CCodeObject* code = Harness().Compile("loop", kLoop);
    for (auto _ : state) benchmark::DoNotOptimize(RunCallLoop(code));
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Profiling as a debugger asks for it, inside one frame.
void StartProfiling()
{
    Profiler_Install();
    Profiler_Init(nullptr, 0);
    Debug_Link().profilerRequested = true;
    Profiler_BeginFrame();
}

void StopProfiling()
{
    Profiler_EndFrame();
    Profiler_Free();
    VM_ResetDebugHooks();
}

void BM_BuiltinLoopProfilerOff(benchmark::State& state)
{
    VM_ResetDebugHooks();
    RunLoops(state);
}
BENCHMARK(BM_BuiltinLoopProfilerOff)->Unit(benchmark::kMillisecond);

void BM_BuiltinLoopProfiled(benchmark::State& state)
{
    StartProfiling();
    RunLoops(state);
    StopProfiling();
}
BENCHMARK(BM_BuiltinLoopProfiled)->Unit(benchmark::kMillisecond);

void BM_MarkerPair(benchmark::State& state)
{
    StartProfiling();
    for (auto _ : state) {
        const ProfileMarker marker(ENGINE_STEP_HANDLE_STEP);
        benchmark::ClobberMemory();
    }
    StopProfiling();
}
BENCHMARK(BM_MarkerPair);

}  // namespace

BENCHMARK_MAIN();
