// external_call of a native (real, real) export against a built-in of the
// same arity doing the same work, both called by their built-in ids.
#include "core/RValue.h"
#include "platform/ExternalFunctions.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The same fixed count for both benchmarks.
constexpr int64_t kCalls = 10000000;

RValue Real(double v)
{
    RValue r{};
    r.real = v;
    r.kind = RV_NUMBER;
    return r;
}

// Loads the library and defines the export on the first call and returns the kept index
// afterwards. -2 marks that nothing was tried yet; a failure that gives another negative index is
// kept as well, and BM_ExternalCall reports it.
int32_t BoundExport()
{
    static int32_t index = -2;
    if (index != -2) return index;
    std::string path;
    void* module = DLL_Load(RAVLIN_EXT_FIXTURE_DIR "/extfixture.so", &path);
    const int32_t kinds[2] = {0, 0};
    index = ExternalFunction_Define(module, path, "sig_111", 0, 2, kinds, false);
    return index;
}

// What the export computes, as a built-in.
void F_Weighted(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    result.kind = RV_NUMBER;
    // With the benchmark's arguments: 0.5 + 1.25 + 2 * 2.25 = 6.25.
    result.real = 0.5 + QZGR(args, 0) + 2 * QZGR(args, 1);
}

// Registers everything on first use, guarded by the flag, so either benchmark can run first or
// alone. Both look up their id before the timed loop, which leaves the search by name out of the
// time.
int32_t BuiltinId(const char* name)
{
    static bool registered = false;
    if (!registered) {
        ExternalFunction_RegisterBuiltins();
        Function_Add("bench_weighted", F_Weighted, 2);
        registered = true;
    }
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

void BM_ExternalCall(benchmark::State& state)
{
    const int32_t index = BoundExport();
    if (index < 0) return state.SkipWithError("the fixture library did not load");
    const int32_t id = BuiltinId("external_call");
    // external_call takes the index ahead of the export's own two arguments, hence three here
    // against two in BM_BuiltinCall.
    RValue args[3] = {Real(index), Real(1.25), Real(2.25)};
    RValue result = Real(0);
    for (auto _ : state) {
        Function_Call(id, result, nullptr, nullptr, 3, args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ExternalCall)->Iterations(kCalls);

void BM_BuiltinCall(benchmark::State& state)
{
    const int32_t id = BuiltinId("bench_weighted");
    RValue args[2] = {Real(1.25), Real(2.25)};
    RValue result = Real(0);
    for (auto _ : state) {
        Function_Call(id, result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BuiltinCall)->Iterations(kCalls);

}  // namespace

BENCHMARK_MAIN();
