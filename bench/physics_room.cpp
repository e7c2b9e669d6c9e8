// A physics room's frame beside the engine's step alone: 1,000 awake boxes
// of two object types, each type with a collision event on the other,
// falling into a walled pit where they pile up and keep touching. The
// room's update adds the copy-back to the instances and the collision
// events (one each way per touching pair) to the same engine step; the
// goal is that they cost at most a quarter of the step.
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Contact.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/Instance.h"

#include "WorldBench.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace physics;

namespace {

constexpr int32_t kBoxes = 1000;

struct Pit {
    CObjectType types[2];
    CPhysicsWorld* world = nullptr;

    Pit()
    {
        VMHarness* vm = WorldBench_Start();
        for (int32_t i = 0; i < 2; ++i) {
            types[i].m_index = i;
            types[i].m_name = i ? "o_b" : "o_a";
            Object_Add(&types[i]);
        }
        CCodeObject* hit = vm->Compile("hit", "push.i.e 1\nconv.i.v\npop.v.v $hits$ {self}\n");
        types[0].AddEvent(EVENT_COLLISION, 1, hit);
        types[1].AddEvent(EVENT_COLLISION, 0, hit);
        Event_BuildObjectLists();
        CRoom* room = Room_Running();
        world = new CPhysicsWorld(0.1f, 60);
        room->physics = world;
        CPhysicsFixture* box = PhysicsFixture_Create();
        box->SetBoxShape(0.4f, 0.4f);
        box->definition.density = 1;
        CPhysicsFixture* wall = PhysicsFixture_Create();
        wall->SetBoxShape(0.5f, 30);
        // Walls and a floor of the pit (type a, static), then the boxes.
        for (float x : {0.0f, 260.0f}) Bind(wall, 0, x, 0, false);
        wall->SetBoxShape(140, 0.5f);
        Bind(wall, 0, 130, 300, false);
        for (int32_t k = 0; k < kBoxes; ++k) Bind(box, k % 2, 15 + 10.0f * (k % 25), 290 - 10.0f * (k / 25.0f), true);
        for (b2Body* b = world->engine()->GetBodyList(); b; b = b->GetNext()) b->m_flags &= ~b2Body::e_autoSleepFlag;
        // Settle into the pile first.
        for (int32_t f = 0; f < 120; ++f) world->Update(60, false);
    }

    void Bind(CPhysicsFixture* definition, int32_t type, float x, float y, bool dynamic)
    {
        definition->definition.density = dynamic ? 1.0f : 0.0f;
        CInstance* i = Instance_Create(x, y, Instance_NextId(), type);
        world->BindFixture(definition, i, 0, 0, false);
    }
};

Pit& ThePit()
{
    static Pit* pit = new Pit();
    return *pit;
}

void BM_PhysicsRoom_Update(benchmark::State& state)
{
    Pit& pit = ThePit();
    int64_t events = 0;
    for (auto _ : state) {
        pit.world->Update(60, false);
        for (b2Contact* c = pit.world->engine()->GetContactList(); c; c = c->GetNext()) events += c->IsTouching() ? 2 : 0;
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    state.counters["events_per_frame"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}

// The same pile's engine step alone: no pairs recorded, nothing copied
// (it runs last, as it takes the world's contact listener away).
void BM_PhysicsRoom_EngineStepAlone(benchmark::State& state)
{
    Pit& pit = ThePit();
    b2World* engine = pit.world->engine();
    engine->SetContactListener(nullptr);
    for (auto _ : state) engine->Step(1.0f / 60, 10, 10);
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

BENCHMARK(BM_PhysicsRoom_Update)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsRoom_EngineStepAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
