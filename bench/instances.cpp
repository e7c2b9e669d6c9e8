// The instance built-ins through their registered handlers: instance_nearest
// and instance_number over 100k instances (all of them, and an object whose
// instances are half), beside a plain scan of as many points (the floor);
// and 10k instance_create_depth and instance_destroy calls a frame with the
// upkeep and sweep. Times are per instance.
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "harness/VMHarness.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "world/EventBuiltins.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <random>
#include <vector>

namespace {

constexpr int32_t kEven = 0, kOdd = 1;

struct World {
    VMHarness* vm;
    CObjectType types[2];
    World()
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        vm = new VMHarness();
        GC_CreateRootHolder();
        Object_SetGlobal(CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT));
        World_InstallHooks();
        World_InstallVariables();
        for (int32_t i = 0; i < 2; ++i) {
            types[i].m_index = i;
            Object_Add(&types[i]);
        }
        InitInstanceFunctions();
        g_NewRoom = ROOM_CHANGE_NONE;
        Room_Start(Room_Add(), false);
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }

int32_t FunctionId(const char* name)
{
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

RValue CallBuiltin(int32_t id, std::vector<RValue>& args)
{
    RValue result{{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

// n instances at random places, alternating between the two types; the
// room keeps them while the queries run.
std::vector<CInstance*> Populate(int64_t n)
{
    TheWorld();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(0, 4096);
    std::vector<CInstance*> made;
    for (int64_t i = 0; i < n; ++i)
        made.push_back(Room_CreateInstanceAtDepth(at(random), at(random), 0, static_cast<int32_t>(i & 1)));
    MainLoop_ProcessDeferred();
    return made;
}

void Clear(const std::vector<CInstance*>& made)
{
    for (CInstance* i : made) Instance_Destroy(i);
    Room_SweepDeadInstances(false);
    GC_CollectAll();
}

void Query(benchmark::State& state, const char* name, std::vector<RValue> args)
{
    const std::vector<CInstance*> made = Populate(state.range(0));
    const int32_t id = FunctionId(name);
    for (auto _ : state) benchmark::DoNotOptimize(CallBuiltin(id, args));
    Clear(made);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InstanceNearestAll(benchmark::State& state) { Query(state, "instance_nearest", {Num(100), Num(200), Num(-3)}); }
void BM_InstanceNearestObject(benchmark::State& state)
{
    Query(state, "instance_nearest", {Num(100), Num(200), Num(kOdd)});
}
void BM_InstanceNumberAll(benchmark::State& state) { Query(state, "instance_number", {Num(-3)}); }
void BM_InstanceNumberObject(benchmark::State& state) { Query(state, "instance_number", {Num(kEven)}); }

// The floor: the nearest of as many points in a flat array.
void BM_Floor_NearestInArray(benchmark::State& state)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(0, 4096);
    std::vector<float> xs(static_cast<size_t>(state.range(0))), ys(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) xs[i] = at(random), ys[i] = at(random);
    for (auto _ : state) {
        float best = FLT_MAX;
        size_t found = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const float dx = xs[i] - 100, dy = ys[i] - 200, key = dx * dx + dy * dy;
            if (key < best) best = key, found = i;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A frame's worth of scripted creations and destructions, then the upkeep
// and the sweep that take the dead out.
void BM_CreateDepthAndDestroy(benchmark::State& state)
{
    TheWorld();
    const int32_t create = FunctionId("instance_create_depth");
    const int32_t destroy = FunctionId("instance_destroy");
    std::vector<RValue> createArgs = {Num(10), Num(20), Num(0), Num(kEven)};
    std::vector<RValue> made(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (RValue& r : made) r = CallBuiltin(create, createArgs);
        MainLoop_ProcessDeferred();
        for (RValue& r : made) {
            std::vector<RValue> target = {Num(static_cast<int32_t>(r.i64))};
            CallBuiltin(destroy, target);
        }
        Room_SweepDeadInstances(false);
        state.PauseTiming();
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_InstanceNearestAll)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstanceNearestObject)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstanceNumberAll)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstanceNumberObject)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor_NearestInArray)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateDepthAndDestroy)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
