// The array built-ins against Lua 5.4, side by side in one run: sorting a
// million random reals (with std::sort of doubles as the floor), sorting
// them with a script comparison function against a Lua comparison
// function, and a million appends. Lua runs as the lua5.4 program and
// times its own work.
#include "LuaPeer.h"

#include "harness/VMHarness.h"

#include "core/EngineThread.h"
#include "core/ScriptMethod.h"
#include "ds/DSValue.h"
#include "stdlib/ArrayBuiltins.h"
#include "stdlib/Stdlib.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/ScriptEntry.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The native cases find a built-in by name and call it through the function table on engine
// values, while each Lua case hands a script to RunLuaPeer, which takes the seconds it prints as
// the iteration's time. Both array sorts share SortArray and differ only in the order argument, a
// true boolean or a script method. Builtin does the engine setup on its first call, so it has to
// run before other engine work here. The Lua texts spell out 1000000 themselves, so a change to
// this count must be made there too.
constexpr int kCount = 1000000;

int32_t Builtin(const char* name)
{
    // The static initialiser runs the setup once, however many names are looked up later.
    static bool registered = [] {
        Thread_MarkMainThread();
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        InitMathFunctions();
        Array_SortHooks() = {RValue_Compare, DS_SortCells};
        return true;
    }();
    (void)registered;
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

RValue Call(const char* name, std::vector<RValue> args)
{
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(Builtin(name), result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

RValue Real(double d) { return {{d}, 0, RV_NUMBER}; }

std::vector<double> RandomReals()
{
    // The fixed seed gives every call the same sequence, so the array sorts and std::sort get
    // identical input.
    std::mt19937_64 generator(42);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::vector<double> values(kCount);
    for (double& v : values) v = draw(generator);
    return values;
}

// A script comparison function: (argument0 - argument1) scaled, since
// answers between -1 and 1 count as equal.
RValue ScriptComparator()
{
    Builtin("array_sort");  // the variables exist before the harness starts
    static VMHarness* vm = new VMHarness();
    static CScriptEntry* entry = [] {
        // The difference is scaled by 1e9 before it is returned: 0.5 against 0.4999 answers about
        // 100000, while reals less than 1e-9 apart still count as equal.
        vm->AddScript("compare", "push.v $argument0$ {argument}\npush.v $argument1$ {argument}\nsub.v.v\npush.i 1000000000\nconv.i.v\nmul.v.v\nret.v", 2);
        auto* e = new CScriptEntry;
        e->m_code = vm->Script(0);
        return e;
    }();
    RValue f;
    RValue_NewMethod(&f);
    // Each call makes a new method value, but all of them point at the one static entry, so the
    // script is added once.
    static_cast<CScriptMethod*>(f.obj)->m_script = entry;
    return f;
}

void SortArray(benchmark::State& state, RValue order)
{
    const std::vector<double> values = RandomReals();
    RValue a = Call("array_create", {Real(kCount)});
    for (auto _ : state) {
        state.PauseTiming();
        // The previous pass left the array sorted, so the random order is put back off the clock.
        // Only the number is written; the type tags stay as array_create set them.
        for (int i = 0; i < kCount; ++i) a.arr->items[i].real = values[static_cast<size_t>(i)];
        state.ResumeTiming();
        Call("array_sort", {a, order});
    }
    // Values within the maths epsilon compare equal and may stay unordered.
    if (!std::is_sorted(a.arr->items, a.arr->items + kCount,
                        [](const RValue& x, const RValue& y) { return x.real < y.real - 1e-5; }))
        state.SkipWithError("not sorted");
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ArraySort(benchmark::State& state) { SortArray(state, {{1.0}, 0, RV_BOOL}); }
void BM_ArraySortScriptComparator(benchmark::State& state) { SortArray(state, ScriptComparator()); }

void BM_StdSortDoubles(benchmark::State& state)
{
    const std::vector<double> values = RandomReals();
    for (auto _ : state) {
        state.PauseTiming();
        // std::sort works in place, so each pass sorts a fresh copy and the source keeps its
        // random order.
        std::vector<double> copy = values;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ArrayPush(benchmark::State& state)
{
    // Looked up once here, so that the million timed calls carry no search by name.
    const int32_t id = Builtin("array_push");
    for (auto _ : state) {
        // A new array each pass makes every pass pay for growth from empty, as the Lua peer's new
        // table does.
        RValue a = Call("array_create", {});
        RValue args[2] = {a, Real(0)};
        RValue ignored = {{0.0}, 0, RV_UNDEFINED};
        for (int i = 0; i < kCount; ++i) {
            args[1].real = i;
            Function_Call(id, ignored, nullptr, nullptr, 2, args);
        }
        benchmark::DoNotOptimize(a.arr->length);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

constexpr const char* kLuaFill =
    "local t = {}\nmath.randomseed(42)\nfor i = 1, 1000000 do t[i] = math.random() end\n";

void BM_LuaTableSort(benchmark::State& state)
{
    RunLuaPeer(state, std::string(kLuaFill) + "local t0 = os.clock()\ntable.sort(t)\nio.write(os.clock() - t0)\n",
               "/tmp/ravlin_bench_arrays_sort.lua");
}

void BM_LuaTableSortFunction(benchmark::State& state)
{
    // The function subtracts before it compares, to match the subtraction in the script
    // comparator.
    RunLuaPeer(state,
               std::string(kLuaFill) +
                   "local t0 = os.clock()\ntable.sort(t, function(a, b) return a - b < 0 end)\nio.write(os.clock() - t0)\n",
               "/tmp/ravlin_bench_arrays_sortf.lua");
}

void BM_LuaAppend(benchmark::State& state)
{
    RunLuaPeer(state, "local t0 = os.clock()\nlocal t = {}\nfor i = 1, 1000000 do t[#t + 1] = i end\nio.write(os.clock() - t0)\n",
               "/tmp/ravlin_bench_arrays_push.lua");
}

}  // namespace

BENCHMARK(BM_ArraySort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortDoubles)->Unit(benchmark::kMillisecond);
// The argument reaches RunLuaPeer as range(0), its item count per pass. Manual time is needed
// because the iteration also starts a process and fills the table.
BENCHMARK(BM_LuaTableSort)->Arg(kCount)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySortScriptComparator)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LuaTableSortFunction)->Arg(kCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArrayPush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAppend)->Arg(kCount)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
