// The input passes with nothing happening: one HandleKeys step with 50
// object types listening to 20 keys each, and one HandleMouse step with
// 10k instances listening to mouse events (no button, enter, leave) and the
// cursor over none of them. Each beside its floor: a plain loop over the
// same key tables and listener lists, and plain point-in-box tests over the
// same instances. Times are per step.
#include "input/IOState.h"
#include "input/InputPasses.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/GameControl.h"
#include "world/Instance.h"

#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32_t kKeyTypes = 50, kKeysEach = 20, kFirstKey = 65;
constexpr int32_t kMouseType = kKeyTypes;
constexpr int32_t kInstances = 10000;
const int32_t kMouseNumbers[] = {3, 10, 11};

struct World {
    std::vector<CObjectType> types = std::vector<CObjectType>(kKeyTypes + 1);
    World()
    {
        VMHarness* vm = WorldBench_Start();
        CCodeObject* code = vm->Compile("note", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {self}\n");
        for (int32_t t = 0; t <= kKeyTypes; ++t) {
            types[t].m_index = t;
            Object_Add(&types[t]);
        }
        for (int32_t t = 0; t < kKeyTypes; ++t)
            for (int32_t k = 0; k < kKeysEach; ++k) types[t].AddEvent(EVENT_KEYBOARD, kFirstKey + k, code);
        for (int32_t n : kMouseNumbers) types[kMouseType].AddEvent(EVENT_MOUSE, n, code);
        Event_BuildObjectLists();
        Room_Running();
        g_NewRoom = ROOM_CHANGE_NONE;
        for (int32_t t = 0; t < kKeyTypes; ++t) Instance_Create(0, 0, Instance_NextId(), t);
        for (int32_t i = 0; i < kInstances; ++i)
            Instance_Create(static_cast<float>(i % 100 * 20), static_cast<float>(i / 100 * 20), Instance_NextId(), kMouseType);
        IO_Reset();
        g_IOState.deviceX[0] = g_IOState.deviceY[0] = -1000;  // over none
        HandleMouse();  // every box computed once, every instance tested outside
    }
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

void BM_HandleKeys(benchmark::State& state)
{
    TheWorld();
    for (auto _ : state) HandleKeys();
}

// The key tables walked as HandleKeys walks them, and the three listener
// lists of "no key" looked at.
void BM_Floor_KeyTablesAndLists(benchmark::State& state)
{
    TheWorld();
    const IOState& io = g_IOState;
    for (auto _ : state) {
        int32_t active = 0;
        for (int32_t key = 8; key < kIOKeyCount; ++key) active += io.keyDown[key] | io.keyPressed[key] | io.keyReleased[key];
        for (int32_t kind : {EVENT_KEYBOARD, EVENT_KEY_PRESS, EVENT_KEY_RELEASE})
            active += static_cast<int32_t>(Event_ObjectList(kind, active ? 1 : 0).size());
        benchmark::DoNotOptimize(active);
    }
}

void BM_HandleMouse(benchmark::State& state)
{
    TheWorld();
    for (auto _ : state) HandleMouse();
}

// The same listener lists walked as plainly as can be: each live instance's
// box tested against the point, once per listened number.
void BM_Floor_PointInBoxPerListener(benchmark::State& state)
{
    TheWorld();
    const float x = static_cast<float>(g_IOState.deviceX[0]), y = static_cast<float>(g_IOState.deviceY[0]);
    for (auto _ : state) {
        int32_t hits = 0;
        for (int32_t number : kMouseNumbers) {
            for (int32_t index : Event_ObjectList(EVENT_MOUSE, number)) {
                for (const CInstance* i : Object_FindByIndex(index)->m_instances) {
                    const float* b = i->m_bbox;
                    hits += i->IsLive() && x >= b[0] && x < b[2] && y >= b[1] && y < b[3];
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}

}  // namespace

BENCHMARK(BM_HandleKeys);
BENCHMARK(BM_Floor_KeyTablesAndLists);
BENCHMARK(BM_HandleMouse);
BENCHMARK(BM_Floor_PointInBoxPerListener);

BENCHMARK_MAIN();
