// Value records: writing and reading back one array of 1M numbers, of 100k
// strings, and of nested arrays (1000 arrays of 100 numbers), each beside
// copying the same record bytes into a std::vector (the floor). Bytes per
// second are of the record bytes.
#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "ds/Buffer.h"
#include "ds/ValueRecords.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// An array of n values made by make(i), filled in place (pushing one by
// one would reallocate every time).
template <class Make>
RValue ArrayOf(int32_t n, Make make)
{
    RValue a = {{0.0}, 0, RV_UNDEFINED};
    Array_CreateReals(&a, 0);
    a.arr->items = static_cast<RValue*>(
        MemoryManager::AllocOrRaise(size_t(n) * sizeof(RValue), __FILE__, __LINE__, true));
    a.arr->length = a.arr->capacity = n;
    GCOwnerScope owner(a.arr->holder);
    for (int32_t i = 0; i < n; ++i) a.arr->items[i] = make(i);  // the made value's reference moves in
    return a;
}

RValue Numbers(int32_t n)
{
    return ArrayOf(n, [](int32_t i) { return RValue{{i * 0.5}, 0, RV_NUMBER}; });
}

RValue Strings(int32_t n)
{
    return ArrayOf(n, [](int32_t i) {
        RValue s = {{0.0}, 0, RV_UNDEFINED};
        RValue_InitString(&s, ("string number " + std::to_string(i)).c_str());
        return s;
    });
}

RValue Nested(int32_t outer, int32_t inner)
{
    return ArrayOf(outer, [inner](int32_t) { return Numbers(inner); });
}

const RValue& Sample(int which)
{
    static bool started = [] {
        Thread_MarkMainThread();
        GC_SetMultithreaded(false);
        GC_CreateRootHolder();
        return true;
    }();
    (void)started;
    static const RValue samples[] = {Numbers(1000000), Strings(100000), Nested(1000, 100)};
    static bool rooted = [] {
        for (const RValue& s : samples) GC_AddRoot(s.arr->holder);  // they live for the whole run
        return true;
    }();
    (void)rooted;
    return samples[which];
}

void WriteRead(benchmark::State& state, int which)
{
    const RValue& value = Sample(which);
    IBuffer buffer(1 << 20, BUFFER_GROW, 1);
    RValue_WriteToBuffer(&value, &buffer);  // grown once, outside the timing
    for (auto _ : state) {
        buffer.m_position = 0;
        RValue_WriteToBuffer(&value, &buffer);
        buffer.m_position = 0;
        RValue back = {{0.0}, 0, RV_UNDEFINED};
        RValue_ReadFromBuffer(&back, &buffer);
        benchmark::DoNotOptimize(back);
        RValue_Free(&back);
        state.PauseTiming();
        GC_CollectAll();  // the copies read back go
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * buffer.m_usedSize * 2);
}

void CopyFloor(benchmark::State& state, int which)
{
    IBuffer buffer(1 << 20, BUFFER_GROW, 1);
    RValue_WriteToBuffer(&Sample(which), &buffer);
    const uint8_t* bytes = buffer.m_data;
    const size_t n = size_t(buffer.m_usedSize);
    for (auto _ : state) {
        std::vector<uint8_t> copy(bytes, bytes + n);
        std::vector<uint8_t> back(copy.begin(), copy.end());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 2);
}

void BM_Numbers1M(benchmark::State& s) { WriteRead(s, 0); }
void BM_Numbers1MCopyFloor(benchmark::State& s) { CopyFloor(s, 0); }
void BM_Strings100k(benchmark::State& s) { WriteRead(s, 1); }
void BM_Strings100kCopyFloor(benchmark::State& s) { CopyFloor(s, 1); }
void BM_NestedArrays(benchmark::State& s) { WriteRead(s, 2); }
void BM_NestedArraysCopyFloor(benchmark::State& s) { CopyFloor(s, 2); }

}  // namespace

BENCHMARK(BM_Numbers1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numbers1MCopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strings100kCopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedArraysCopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
