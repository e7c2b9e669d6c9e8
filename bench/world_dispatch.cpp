// Event dispatch per instance: Event_Perform on 10k and 100k instances whose
// type has the Step event (one line of code), lacks it, or inherits it from
// its parent, and a walk over an object target; beside a plain loop calling
// a function pointer per record (the floor) and Lua 5.4 calling a method on
// as many tables (the peer). Times are per instance.
#include "core/ObjectOps.h"
#include "harness/VMHarness.h"
#include "vm/BuiltinVariables.h"
#include "world/EventBuiltins.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/InstanceIterator.h"

#include "LuaPeer.h"
#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum : int32_t { kWith = 0, kWithout = 1, kChildOf = 2 };

// One world: three types (with a one-line Step, without, a child inheriting it).
struct World {
    VMHarness* vm;
    CObjectType types[3];
    World()
    {
        vm = WorldBench_Start();
        const int32_t parents[] = {-1, -1, kWith};
        for (int32_t i = 0; i < 3; ++i) {
            types[i].m_index = i;
            types[i].m_parentIndex = parents[i];
            Object_Add(&types[i]);
        }
        // hp = 1 (x has no accessors yet)
        CCodeObject* step = vm->Compile("step", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {self}\n");
        types[kWith].AddEvent(EVENT_STEP, 0, step);
        types[kChildOf].InheritEvents();
        Room_Running();
        g_NewRoom = ROOM_CHANGE_NONE;
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

std::vector<CInstance*> Instances(int32_t object, int64_t n)
{
    TheWorld();
    Instance_DeleteAll();
    Room_Running();
    std::vector<CInstance*> all;
    for (int64_t i = 0; i < n; ++i) all.push_back(Instance_Create(0, 0, 100001 + static_cast<int32_t>(i), object));
    return all;
}

void Perform(benchmark::State& state, int32_t object)
{
    const std::vector<CInstance*> all = Instances(object, state.range(0));
    // The first pass gives every instance its variable: not part of dispatch.
    for (CInstance* i : all) Event_Perform(i, i, EVENT_STEP, 0);
    for (auto _ : state) {
        for (CInstance* i : all) benchmark::DoNotOptimize(Event_Perform(i, i, EVENT_STEP, 0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EventPerform_Present(benchmark::State& state) { Perform(state, kWith); }
void BM_EventPerform_Absent(benchmark::State& state) { Perform(state, kWithout); }
void BM_EventPerform_Inherited(benchmark::State& state) { Perform(state, kChildOf); }

void BM_ObjectTargetWalk(benchmark::State& state)
{
    Instances(kWith, state.range(0));
    for (auto _ : state) {
        int64_t n = 0;
        CInstanceIterator it(kWith, nullptr, nullptr, false);
        for (CInstance* i; (i = it.Next()); it.Advance()) n += i->IsLive();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct Record {
    double x = 0;
    void (*step)(Record*);
};
void StepRecord(Record* r) { r->x += 1; }

void BM_Floor_FunctionPointerPerRecord(benchmark::State& state)
{
    std::vector<Record> records(static_cast<size_t>(state.range(0)));
    for (Record& r : records) r.step = StepRecord;
    for (auto _ : state) {
        for (Record& r : records) r.step(&r);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Lua reports its own time for one pass over the tables.
void BM_Peer_LuaMethodPerTable(benchmark::State& state)
{
    const std::string script = "local n = " + std::to_string(state.range(0)) +
                               "\nlocal C = {}\nC.__index = C\nfunction C:step() self.hp = 1 end\n"
                               "local t = {}\nfor i = 1, n do t[i] = setmetatable({hp = 0}, C) end\n"
                               "local t0 = os.clock()\nfor r = 1, 20 do for i = 1, n do t[i]:step() end end\n"
                               "io.write((os.clock() - t0) / 20)\n";
    RunLuaPeer(state, script, "/tmp/ravlin_bench_world.lua");
}

}  // namespace

BENCHMARK(BM_EventPerform_Present)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_EventPerform_Absent)->Arg(10000)->Arg(100000);
BENCHMARK(BM_EventPerform_Inherited)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ObjectTargetWalk)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Floor_FunctionPointerPerRecord)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Peer_LuaMethodPerTable)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->UseManualTime();

BENCHMARK_MAIN();
