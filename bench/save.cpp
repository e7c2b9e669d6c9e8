// Game save and load of a room of 10k instances with 10 variables each (8
// numbers, a string and an int64) on 5 layers, beside appending the same
// typed values to a std::vector<uint8_t> (the floor). Bytes per second are
// of the save's bytes; the load is queued and applied as at a frame start.
// As in the program, a collector holds the instances: those a load replaces
// are collected between its runs, outside the time (the collector's frames
// pay for them, measured by bench/gc).
#include "MedianSummary.h"
#include "WorldBench.h"

#include "core/GarbageCollector.h"
#include "core/VariableNames.h"
#include "ds/BufferTable.h"
#include "ds/GameSaveBuffers.h"
#include "layers/Layer.h"
#include "vm/ValueMakers.h"
#include "world/GameSave.h"
#include "world/Room.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kInstances = 10000;
constexpr int32_t kVariables = 10;
constexpr int32_t kLayers = 5;

// The running room (index 0) with its template, layers and instances.
int32_t World()
{
    static const int32_t buffer = [] {
        WorldBench_Start();
        GC_CreateRootHolder();
        Layers_Install();
        GameSaveBuffers_Install();
        g_Rooms.templates = {new CRoom()};
        g_Rooms.names = {"r0"};
        g_Rooms.running = {new CRoom()};
        g_Rooms.current = 0;
        CRoom* room = g_World.room = g_Rooms.running[0];
        for (int32_t l = 0; l < kLayers; ++l) Layer_Create(room, l * 100, ("layer" + std::to_string(l)).c_str(), LAYER_KIND_ROOM);
        int32_t ids[kVariables];
        for (int32_t v = 0; v < kVariables; ++v) ids[v] = Variable_GetOrCreateId(("v" + std::to_string(v)).c_str());
        for (int32_t n = 0; n < kInstances; ++n) {
            CInstance* i = Instance_Create(float(n % 640), float(n / 640), kInstanceIdBase + 1 + n, -1);
            for (int32_t v = 0; v < 8; ++v) i->AddRealAt(ids[v], n * 0.5 + v);
            i->AddStringAt(ids[8], "a saved string");
            RValue big = {{0.0}, 0, RV_INT64};
            big.i64 = int64_t(n) << 33;
            i->AddRValueAt(ids[9], &big);
        }
        return Buffer_Create(1 << 20, BUFFER_GROW, 1);
    }();
    return buffer;
}

void Save(benchmark::State& state)
{
    const int32_t index = World();
    IBuffer* b = Buffer_Get(index);
    for (auto _ : state) {
        b->m_position = 0;
        Game_SaveToBuffer(index);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * b->m_position);
}
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

void Load(benchmark::State& state)
{
    const int32_t index = World();
    IBuffer* b = Buffer_Get(index);
    b->m_position = 0;
    Game_SaveToBuffer(index);
    const int32_t bytes = b->m_position;
    for (auto _ : state) {
        Game_QueueLoadFromBuffer(index);
        if (!Game_ProcessPendingLoad()) state.SkipWithError("the load failed");
        state.PauseTiming();
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

// The floor: the same values as the save's instance records, appended.
template <class T>
void Append(std::vector<uint8_t>& out, T value)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

void Floor(benchmark::State& state)
{
    World();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
            for (int32_t f = 0; f < 47; ++f) Append(out, f < 4 ? int32_t(i->m_id) : i->m_x);
            for (int32_t v = 0; v < kVariables; ++v) {
                Append(out, int32_t(v));
                Append(out, uint32_t(v == 8 ? RV_STRING : RV_NUMBER));
                if (v == 8) {
                    out.insert(out.end(), "a saved string", "a saved string" + 15);
                } else {
                    Append(out, double(v));
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(Floor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!MedianSummary_Initialize(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    MedianSummary_PrintMachine();
    reporter.PrintRatio("Game load, 10k instances", "Load", "Floor", 3, "ms");
    benchmark::Shutdown();
    return 0;
}
