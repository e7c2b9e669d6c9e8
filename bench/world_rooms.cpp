// Room life cycle per instance: starting and ending a room of 10k and 100k
// placed instances whose type has a one-line Create, and creating,
// destroying and sweeping 10k instances a frame; beside a plain loop that
// allocates, links and frees as many records (the floor). Times are per
// instance.
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "harness/VMHarness.h"
#include "vm/BuiltinVariables.h"
#include "world/EventBuiltins.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/Instance.h"
#include "world/Room.h"
#include "world/RoomFlow.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// One object type with a one-line Create, and rooms made on demand.
struct World {
    VMHarness* vm;
    CObjectType type;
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
        type.m_index = 0;
        type.m_parentIndex = -1;
        Object_Add(&type);
        // hp = 1 (x has no accessors yet)
        type.AddEvent(EVENT_CREATE, 0, vm->Compile("create", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {self}\n"));
        g_NewRoom = ROOM_CHANGE_NONE;
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

// A room template with n placed instances of the type, in creation order.
int32_t RoomOf(int64_t n)
{
    TheWorld();
    const int32_t index = Room_Add();
    CRoom* room = g_Rooms.templates[static_cast<size_t>(index)];
    for (int32_t i = 0; i < n; ++i) {
        RoomInstanceRecord r;
        r.id = 100001 + i;
        r.x = i % 640;
        r.y = i / 640;
        room->records.push_back(r);
        room->AddCreationOrder(r.id);
    }
    return index;
}

void BM_RoomStartAndEnd(benchmark::State& state)
{
    const int32_t room = RoomOf(state.range(0));
    for (auto _ : state) {
        Room_Start(room, false);
        Room_End(false);
        state.PauseTiming();
        GC_CollectAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CreateDestroySweep(benchmark::State& state)
{
    const int32_t room = RoomOf(0);
    Room_Start(room, false);
    std::vector<CInstance*> made(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (CInstance*& i : made) i = Instance_CreateDepth(0, 0, 0, 0, nullptr);
        MainLoop_ProcessDeferred();
        for (CInstance* i : made) Instance_Destroy(i);
        Room_SweepDeadInstances(false);
        state.PauseTiming();
        GC_CollectAll();
        state.ResumeTiming();
    }
    Room_End(false);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: allocate, link into a list and free as many records.
struct Record {
    Record* next;
    double x, y;
    int32_t id;
};

void BM_Floor_AllocateLinkFree(benchmark::State& state)
{
    for (auto _ : state) {
        Record* head = nullptr;
        for (int64_t i = 0; i < state.range(0); ++i) head = new Record{head, 0, 0, static_cast<int32_t>(i)};
        while (head) {
            Record* next = head->next;
            delete head;
            head = next;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_RoomStartAndEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateDestroySweep)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_AllocateLinkFree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
