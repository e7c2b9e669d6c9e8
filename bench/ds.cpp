// Data structures: ds_map adds and finds (integer and string keys) beside
// std::unordered_map and Lua tables, finds with and without the map's lookup
// index, ds_list adds and sort beside Lua, ds_grid get/set through the
// checked and the release-mode handlers, and the hex text in MB/s.
#include "core/EngineThread.h"
#include "ds/DSGrid.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Shared by the C++ runs and, through RunLua, by the Lua scripts, so both do the same number of
// steps. GridGetSet needs it to be no more than 1,000,000, since i / 1000 is used as a row of a
// 1000 x 1000 grid.
constexpr int kN = 1000000;

RValue Number(double d) { return RValue{{d}, 0, RV_NUMBER}; }

// The caller owns the strings and must release each key with RValue_Free, as MapAddFind does after
// its last map is gone.
std::vector<RValue> StringKeys()
{
    std::vector<RValue> keys(kN, RValue{{0.0}, 0, RV_UNDEFINED});
    for (int i = 0; i < kN; ++i) RValue_InitString(&keys[i], ("key" + std::to_string(i)).c_str());
    return keys;
}

// Keys are built before the timed loop. An iteration covers creating the map, the adds, the finds
// and the map's destruction at the end of the scope.
void MapAddFind(benchmark::State& state, bool strings)
{
    std::vector<RValue> keys = strings ? StringKeys() : std::vector<RValue>();
    for (int i = 0; !strings && i < kN; ++i) keys.push_back(Number(i));
    for (auto _ : state) {
        CDSMap map;
        for (int i = 0; i < kN; ++i) map.Add(&keys[i], &keys[i]);
        int found = 0;
        for (int i = 0; i < kN; ++i) found += map.Find(&keys[i]) != nullptr;
        // The keys are all distinct and were all added, so each find must hit. The check also
        // keeps the result of the finds in use.
        if (found != kN) state.SkipWithError("a key was lost");
    }
    for (RValue& k : keys) RValue_Free(&k);
}
void BM_MapAddFindInt(benchmark::State& state) { MapAddFind(state, false); }
void BM_MapAddFindString(benchmark::State& state) { MapAddFind(state, true); }

void BM_UnorderedMapInt(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_map<double, double> map;
        for (int i = 0; i < kN; ++i) map.emplace(i, i);
        int found = 0;
        for (int i = 0; i < kN; ++i) found += map.count(i);
        benchmark::DoNotOptimize(found);
    }
}
// The strings are made outside the timing, but emplace still copies each one into the map. The
// mapped value here is a plain int, while MapAddFind passes the key string as the value too.
void BM_UnorderedMapString(benchmark::State& state)
{
    std::vector<std::string> keys;
    for (int i = 0; i < kN; ++i) keys.push_back("key" + std::to_string(i));
    for (auto _ : state) {
        std::unordered_map<std::string, int> map;
        for (int i = 0; i < kN; ++i) map.emplace(keys[i], i);
        int found = 0;
        for (int i = 0; i < kN; ++i) found += map.count(keys[i]);
        benchmark::DoNotOptimize(found);
    }
}

// 100k finds in a 1M-key map of 256 buckets, with its index and with the
// index taken away (the buckets' chains of about 4,000 walked linearly).
void MapFinds(benchmark::State& state, bool withIndex)
{
    CDSMap map;
    for (int i = 0; i < kN; ++i) {
        const RValue k = Number(i);
        map.Add(&k, &k);
    }
    // Kept so that the pointer can be put back; the adds above ran with the index in place.
    DSHashNode** index = map.m_hash.index;
    if (!withIndex) map.m_hash.index = nullptr;
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < kN; i += 10) {
            const RValue k = Number(i);
            found += map.Find(&k) != nullptr;
        }
        // Every tenth key is looked up, 0, 10, 20 and so on, which gives 100,000 hits spread over
        // the whole key range.
        if (found != kN / 10) state.SkipWithError("a key was lost");
    }
    // Must come before the map's destructor, so that it finds the pointer the map set up itself.
    map.m_hash.index = index;
}
void BM_MapFind100kIndexed(benchmark::State& state) { MapFinds(state, true); }
void BM_MapFind100kLinear(benchmark::State& state) { MapFinds(state, false); }

void BM_ListAddSort(benchmark::State& state)
{
    for (auto _ : state) {
        CDSList list;
        uint32_t x = 12345;
        for (int i = 0; i < kN; ++i) {
            // Unsigned wrap-around stands in for the modulo 4294967296 of BM_LuaListAddSort, so
            // both sort the same numbers. From 12345 the first x is 87628868, and the value added
            // is 87628868 >> 8 = 342300. The seed is set again in each iteration.
            x = x * 1664525u + 1013904223u;
            const RValue v = Number(x >> 8);
            list.Add(&v);
        }
        list.Sort(true);
    }
}

RValue CallBuiltin(int32_t id, std::vector<RValue>& args)
{
    RValue r = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, r, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return r;
}

// 1M ds_grid_set and 1M ds_grid_get on a 1000 x 1000 grid through the
// registered handlers.
void GridGetSet(benchmark::State& state, bool release)
{
    int32_t create, set, get, destroy;
    Function_Find("ds_grid_create", &create);
    Function_Find("ds_grid_set", &set);
    Function_Find("ds_grid_get", &get);
    Function_Find("ds_grid_destroy", &destroy);
    std::vector<RValue> sizes = {Number(1000), Number(1000)};
    RValue grid = CallBuiltin(create, sizes);
    // Switched after the grid exists, so creation runs in the normal mode for both variants.
    Function_SetReleaseMode(release ? 1 : 0);
    std::vector<RValue> setArgs = {grid, Number(0), Number(0), Number(1)};
    std::vector<RValue> getArgs = {grid, Number(0), Number(0)};
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kN; ++i) {
            // i = 12345 gives column 345 and row 12, so one iteration visits each of the million
            // cells once.
            setArgs[1].real = getArgs[1].real = i % 1000;
            setArgs[2].real = getArgs[2].real = i / 1000;
            CallBuiltin(set, setArgs);
            sum += CallBuiltin(get, getArgs).real;
        }
        // Each get must return the 1 just set, and a sum of whole numbers this small is exact in a
        // double.
        if (sum != kN) state.SkipWithError("wrong sum");
    }
    // The mode outlives this function, so it is reset for the destroy call and the benchmarks that
    // follow.
    Function_SetReleaseMode(0);
    std::vector<RValue> gone = {grid};
    CallBuiltin(destroy, gone);
}
void BM_GridGetSetChecked(benchmark::State& state) { GridGetSet(state, false); }
void BM_GridGetSetUnchecked(benchmark::State& state) { GridGetSet(state, true); }

// About 10 MB of stream (numbers of 12 bytes each) written and read as hex.
void BM_HexWriteRead10MB(benchmark::State& state)
{
    CDSList list;
    // 10,485,760 / 12 gives 873,813 numbers.
    const int n = 10 * 1024 * 1024 / 12;
    for (int i = 0; i < n; ++i) {
        const RValue v = Number(i * 0.5);
        list.Add(&v);
    }
    double writeSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        RValue text = {{0.0}, 0, RV_UNDEFINED};
        auto t0 = std::chrono::steady_clock::now();
        list.WriteTo(text);
        auto t1 = std::chrono::steady_clock::now();
        CDSList back;
        back.ReadFromString(text.str->text, false);
        auto t2 = std::chrono::steady_clock::now();
        writeSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Neither this release nor the destruction of the second list falls between the clock
        // readings, so they stay out of both speeds.
        RValue_Free(&text);
    }
    // The 10 MB are the bytes of the stream, not the hex text, which needs two characters for each
    // byte.
    state.counters["write_MBps"] = 10.0 * static_cast<double>(state.iterations()) / writeSeconds;
    state.counters["read_MBps"] = 10.0 * static_cast<double>(state.iterations()) / readSeconds;
}

// Lua 5.4 doing the same work; the script reports its own time.
void RunLua(benchmark::State& state, const char* body)
{
    const std::string path = "/tmp/ravlin_bench_ds.lua";
    if (FILE* f = fopen(path.c_str(), "w")) {
        // The body goes in as an argument, so a % in it is not read as a format. A body may
        // declare its own t0, which hides the first one: BM_LuaMapString does so to leave key
        // making out of its time.
        fprintf(f, "local N = %d\nlocal t0 = os.clock()\n%s\nio.write(os.clock() - t0)\n", kN, body);
        fclose(f);
    }
    for (auto _ : state) {
        // Error text joins the same pipe, where it fails to parse as a number and so ends in the
        // error below.
        FILE* p = popen(("lua5.4 " + path + " 2>&1").c_str(), "r");
        double seconds = 0;
        const bool ok = p && fscanf(p, "%lf", &seconds) == 1;
        if (p && pclose(p) != 0) seconds = 0;
        if (!ok || seconds <= 0) {
            state.SkipWithError("lua5.4 failed (is the lua5.4 package installed?)");
            return;
        }
        // Only the time the script printed counts, which leaves out starting the process; this
        // needs UseManualTime at the registration.
        state.SetIterationTime(seconds);
    }
}
void BM_LuaMapInt(benchmark::State& state)
{
    // Lua turns a float key with a whole value into an integer key, so these lookups take its
    // integer path.
    RunLua(state, "local t = {} for i = 0, N - 1 do t[i + 0.0] = i end local n = 0 for i = 0, N - 1 do if t[i + 0.0] then n = n + 1 end end");
}
void BM_LuaMapString(benchmark::State& state)
{
    RunLua(state,
           "local k = {} for i = 0, N - 1 do k[i] = 'key' .. i end local t0 = os.clock() local t = {} "
           "for i = 0, N - 1 do t[k[i]] = i end local n = 0 for i = 0, N - 1 do if t[k[i]] then n = n + 1 end end");
}
void BM_LuaListAddSort(benchmark::State& state)
{
    RunLua(state,
           "local t = {} local x = 12345 for i = 1, N do x = (x * 1664525 + 1013904223) % 4294967296 "
           "t[#t + 1] = (x >> 8) + 0.0 end table.sort(t)");
}

BENCHMARK(BM_MapAddFindInt)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnorderedMapInt)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LuaMapInt)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_MapAddFindString)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnorderedMapString)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LuaMapString)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_MapFind100kIndexed)->Unit(benchmark::kMillisecond)->Iterations(2);
// One iteration is enough: a hit walks about half a chain, so 100,000 finds pass some 200 million
// nodes.
BENCHMARK(BM_MapFind100kLinear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListAddSort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LuaListAddSort)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_GridGetSetChecked)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridGetSetUnchecked)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HexWriteRead10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    Thread_MarkMainThread();
    // Registers the ds_ built-ins, which GridGetSet looks up by name, so it has to precede the
    // runs.
    InitDSFunctions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
