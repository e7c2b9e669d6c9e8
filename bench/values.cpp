// Hot paths of script values: copies, releases, variable lookups, cells.
#include "core/RValue.h"
#include "core/ValueCellPool.h"
#include "core/VariableMap.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_CopyNumber(benchmark::State& state)
{
    RValue src{}, dst{};
    src.real = 1.5;
    src.kind = RV_NUMBER;
    for (auto _ : state) {
        RValue_Copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyNumber);

void BM_CopyString(benchmark::State& state)
{
    RValue src{}, dst{};
    src.str = ScriptString_Create("text");
    src.kind = RV_STRING;
    dst.kind = RV_UNDEFINED;
    for (auto _ : state) {
        RValue_Copy(&dst, &src);  // releases the previous copy, takes a new one
        benchmark::ClobberMemory();
    }
    RValue_Free(&dst);
    RValue_Free(&src);
}
BENCHMARK(BM_CopyString);

void BM_VariableMapFind(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    VariableMap map;
    map.Init();
    std::vector<RValue> cells(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) map.Insert(100000 + i * 3, &cells[static_cast<size_t>(i)]);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(100000 + (i % n) * 3));
        ++i;
    }
}
BENCHMARK(BM_VariableMapFind)->Arg(4)->Arg(64)->Arg(4096);

void BM_CellAllocReturn(benchmark::State& state)
{
    ValueCellPool_Return(ValueCellPool_Alloc());
    for (auto _ : state) {
        RValue* cell = ValueCellPool_Alloc();
        benchmark::DoNotOptimize(cell);
        ValueCellPool_Return(cell);
    }
}
BENCHMARK(BM_CellAllocReturn);

}  // namespace

BENCHMARK_MAIN();
