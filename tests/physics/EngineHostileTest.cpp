// The engine against callers that misbehave: calls from inside a step that
// would destroy what the step still reads, the contact table of a pile of
// bodies, and particle growth that runs out of memory.
#include "core/Error.h"
#include "physics/engine/Body.h"
#include "physics/engine/Contact.h"
#include "physics/engine/ContactTable.h"
#include "physics/engine/Fixture.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/ParticleSystem.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace engine_hostile_test {

using namespace physics;

namespace {

b2Body* Box(b2World& world, b2BodyType type, float x, float y, float half)
{
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, y);
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(half, half);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 1.0f;
    body->CreateFixture(&fixture);
    return body;
}

// Tries, from inside the step, every call that would destroy contacts,
// fixtures or bodies.
struct Vandal : b2ContactListener {
    b2World* world = nullptr;
    b2Body* target = nullptr;
    int calls = 0;
    void Strike()
    {
        ++calls;
        target->SetActive(false);
        target->SetType(b2_staticBody);
        target->DestroyFixture(target->GetFixtureList());
        world->DestroyBody(target);
    }
    void BeginContact(b2Contact*) override { Strike(); }
    void PreSolve(b2Contact*, const b2Manifold*) override { Strike(); }
};

TEST(EngineLockedWorld, CallsThatDestroyContactsWaitForTheStepToEnd)
{
    b2World world({0, -10});
    Box(world, b2_staticBody, 0, 0, 5);
    b2Body* falling = Box(world, b2_dynamicBody, 0, 5.4f, 0.5f);
    Vandal vandal;
    vandal.world = &world;
    vandal.target = falling;
    world.SetContactListener(&vandal);
    for (int i = 0; i < 30; ++i) world.Step(1.0f / 60, 8, 3);
    world.SetContactListener(nullptr);
    ASSERT_GT(vandal.calls, 0) << "the box reached the ground";
    EXPECT_TRUE(falling->IsActive());
    EXPECT_EQ(b2_dynamicBody, falling->GetType());
    EXPECT_NE(nullptr, falling->GetFixtureList());
    EXPECT_EQ(2, world.GetBodyCount());
}

TEST(EngineContactTable, APileAtOnePointHasOneContactPerPairFoundEitherWayRound)
{
    b2World world({0, -10});
    Box(world, b2_staticBody, 0, -1, 40);
    std::vector<b2Body*> pile;
    for (int i = 0; i < 60; ++i) pile.push_back(Box(world, b2_dynamicBody, 0, 3, 0.5f));
    for (int i = 0; i < 5; ++i) world.Step(1.0f / 60, 8, 3);
    std::set<std::pair<const b2Fixture*, const b2Fixture*>> seen;
    int count = 0;
    for (b2Contact* c = world.GetContactList(); c; c = c->GetNext(), ++count) {
        const b2Fixture* a = c->GetFixtureA();
        const b2Fixture* b = c->GetFixtureB();
        EXPECT_TRUE(seen.insert(std::minmax(a, b)).second) << "one contact per pair";
    }
    EXPECT_EQ(count, world.GetContactCount());
    EXPECT_GT(count, 1000) << "the pile still overlaps";

    // The table alone: found either way round, gone once removed, the
    // others still found after the removal shifted their probe runs.
    b2ContactTable table;
    std::vector<b2Contact*> contacts;
    for (b2Contact* c = world.GetContactList(); c; c = c->GetNext()) contacts.push_back(c);
    for (b2Contact* c : contacts) ASSERT_TRUE(table.Insert(c));
    for (size_t i = 0; i < contacts.size(); i += 2) table.Remove(contacts[i]);
    for (size_t i = 0; i < contacts.size(); ++i) {
        b2Contact* c = contacts[i];
        const b2Contact* expected = i % 2 ? c : nullptr;
        EXPECT_EQ(expected, table.Find(c->GetFixtureA(), c->GetChildIndexA(), c->GetFixtureB(), c->GetChildIndexB()));
        EXPECT_EQ(expected, table.Find(c->GetFixtureB(), c->GetChildIndexB(), c->GetFixtureA(), c->GetChildIndexA()));
    }
}

// The address space in bytes this process holds now.
size_t AddressSpace()
{
    unsigned long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * 4096ul;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitWorks = false;  // the checkers reserve terabytes
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Fills a large group under an address-space limit and steps once; exits 0
// unless it crashed.
[[noreturn]] void FillBeyondTheMemory()
{
    // Quiet: a failed allocation reports and the engine sees null.
    ErrorQuietScope quiet;
    b2World world({0, -10});
    b2ParticleSystem& system = world.GetParticleSystem();
    system.SetRadius(0.005f);
    const rlimit limit{AddressSpace() + (48ul << 20), AddressSpace() + (48ul << 20)};
    setrlimit(RLIMIT_AS, &limit);
    b2PolygonShape box;
    box.SetAsBox(3.5f, 3.5f);  // about 870,000 particles
    b2ParticleGroupDef def;
    def.shape = &box;
    def.groupFlags = b2_solidParticleGroup;
    system.CreateParticleGroup(def);
    world.Step(1.0f / 60, 8, 3);
    std::_Exit(0);
}

TEST(EngineParticleMemory, GrowthThatRunsOutOfMemoryStopsCleanly)
{
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FillBeyondTheMemory(), testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace engine_hostile_test
