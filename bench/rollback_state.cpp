// Rollback states of 1,000 managed instances with 10 variables each (seven
// reals, a string, an array shared by pairs of instances, a small struct):
// the save and the load of the room with the state's size and the
// allocations of one save, and the state checksum beside zlib's adler32 over
// the same state in one run.
#include "CountAllocations.h"

#include "core/EngineThread.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "rollback/RollbackReader.h"
#include "rollback/RollbackRoom.h"
#include "rollback/RollbackWriter.h"
#include "rollback/Sync.h"
#include "world/Instance.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kInstances = 1000;

// One room serves the whole run: the constructor builds the instances and saves them once, and the
// benchmarks then save that world again or read the stored state and ids.
struct Room {
    Room()
    {
        Thread_MarkMainThread();
        // As in a game: the memory pools on and a collector that frees what
        // each load replaces.
        MemoryManager::SetPoolsEnabled(true);
        GC_CreateRootHolder();
        world = std::make_unique<RollbackWorld>();
        const char* reals[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6"};
        ScriptArray* pairArray = nullptr;
        for (int n = 0; n < kInstances; ++n) {
            CInstance* i = RollbackWorld::Managed(static_cast<float>(n), static_cast<float>(n * 2));
            for (int k = 0; k < 7; ++k) RollbackRoom_SetNumber(i, reals[k], n * 0.5 + k);
            RollbackRoom_SetString(i, "label", "instance");
            // An even n makes a new array and the odd n after it takes a second reference to the
            // same one, so instances 0 and 1 share an array, 2 and 3 the next. The loop starts at
            // 0, so pairArray is set before the first odd n uses it.
            if (n % 2 == 0) {
                pairArray = RollbackRoom_NewArray({1, 2, 3, 4});
            } else {
                ScriptArray_AddRef(pairArray);
            }
            RollbackRoom_Set(i, "shared", RollbackRoom_ArrayValue(pairArray));
            CScriptObject* small = RollbackRoom_NewStruct();
            RollbackRoom_SetNumber(small, "a", n);
            RollbackRoom_SetNumber(small, "b", -n);
            RollbackRoom_SetObject(i, "small", small);
        }
        // The save comes last, once all the instances have their variables; the load and both
        // checksums read this state.
        Save(&state);
    }

    // Writes the instances into out and keeps the second buffer, which the writer allocates, as
    // ids. That buffer belongs to the caller, so it is copied and then released with free. Each
    // call replaces ids, even when out is not the member state; a load needs ids and state that
    // describe the same instances.
    void Save(StateBytes* out)
    {
        out->Clear();
        uint8_t* aux = nullptr;
        int32_t auxSize = 0, count = 0;
        Rollback_WriteInstances(*out, &aux, &auxSize, &count);
        ids.assign(aux, aux + auxSize);
        std::free(aux);
    }

    std::unique_ptr<RollbackWorld> world;
    StateBytes state;
    std::vector<uint8_t> ids;
};

Room& TheRoom()
{
    // Built on first use and not deleted, so no destructor of the world runs at exit.
    static Room* room = new Room();
    return *room;
}

void BM_RollbackSave(benchmark::State& st)
{
    Room& room = TheRoom();
    int64_t allocations = 0;
    size_t bytes = 0;
    for (auto _ : st) {
        // A new buffer per iteration makes the save pay for its growth, in time and in
        // allocations. The counter reported is that of the last save, not a mean.
        StateBytes out;
        const int64_t before = g_allocations.load();
        room.Save(&out);
        allocations = g_allocations.load() - before;
        bytes = out.Size();
        benchmark::DoNotOptimize(out.Data());
    }
    st.counters["state_bytes"] = static_cast<double>(bytes);
    st.counters["allocations_per_save"] = static_cast<double>(allocations);
}
BENCHMARK(BM_RollbackSave)->Unit(benchmark::kMicrosecond);

void BM_RollbackLoad(benchmark::State& st)
{
    Room& room = TheRoom();
    for (auto _ : st) {
        // A new reader starts at the first byte again, so each iteration loads the same full
        // state.
        StateReader r(room.state.Data(), room.state.Size());
        const bool ok = Rollback_ReadInstances(r, room.ids.data(), static_cast<int32_t>(room.ids.size()));
        benchmark::DoNotOptimize(ok);
        st.PauseTiming();
        // What the load replaced is collected with the clock stopped; left alone, garbage would
        // pile up over the iterations and weigh on later loads.
        GC_CollectAll();
        st.ResumeTiming();
    }
    st.counters["state_bytes"] = static_cast<double>(room.state.Size());
}
BENCHMARK(BM_RollbackLoad)->Unit(benchmark::kMicrosecond);

void BM_RollbackChecksum(benchmark::State& st)
{
    Room& room = TheRoom();
    for (auto _ : st) {
        benchmark::DoNotOptimize(Sync::ComputeChecksum(room.state.Data(), static_cast<int32_t>(room.state.Size())));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(room.state.Size()));
}
BENCHMARK(BM_RollbackChecksum);

void BM_Adler32(benchmark::State& st)
{
    Room& room = TheRoom();
    for (auto _ : st) {
        // Adler-32 starts from 1, the value zlib gives for no data.
        benchmark::DoNotOptimize(adler32(1, room.state.Data(), static_cast<uInt>(room.state.Size())));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(room.state.Size()));
}
BENCHMARK(BM_Adler32);

}  // namespace

BENCHMARK_MAIN();
