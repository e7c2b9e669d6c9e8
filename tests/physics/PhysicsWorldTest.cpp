// The room world's frame without a game around it: how many engine steps
// of which length one frame makes, the pause switch, gravity waking bodies,
// and fixture definitions' stored settings.
#include "core/Error.h"
#include "physics/Physics.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Body.h"
#include "vm/ProfileMarker.h"
#include "world/Instance.h"
#include "world/PhysicsHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace physics_world_test {

using namespace physics;

namespace {

// Checks how the room world turns one game frame into engine steps, and how fixture definitions
// and engine checks behave around it. Frame tests put a dynamic body without fixtures into a
// world, call Update, and read velocity and position to see how much time passed. One test goes
// through the installed hooks and Instance_StepMotionAll instead of calling Update itself. Debug
// hooks, physics hooks, the current room and the error state are global, so tests that touch them
// restore them before they end.
b2Body* FallingBody(CPhysicsWorld& world)
{
    b2BodyDef def;
    def.type = b2_dynamicBody;
    return world.engine()->CreateBody(&def);
}

TEST(PhysicsWorldFrame, OneFrameIsTheGameSpeedsTimeInStepsOfTheUpdateSpeed)
{
    // A frame lasts 1 / gameSpeed seconds and is cut into steps of 1 / updateSpeed. At 50 and 30
    // that is 50 / 30 = 1.667 steps: one of 0.02 s and a remainder of 0.0133 s, together 1/30 s.
    // At 30 and 60 there is only half a step. A zero in either speed gives no step.
    const struct {
        int32_t updateSpeed, gameSpeed;
        std::vector<float> steps;  // the engine steps' lengths in seconds
    } cases[] = {
        {60, 60, {1.0f / 60}},
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {50, 30, {1.0f / 50, (50.0f / 30 - 1) * (1.0f / 50)}},
        {30, 60, {0.5f * (1.0f / 30)}},
        {0, 60, {}},
        {60, 0, {}},
    };
    for (const auto& c : cases) {
        CPhysicsWorld world(0.1f, c.updateSpeed);
        b2Body* body = FallingBody(world);
        world.Update(c.gameSpeed, false);
        // The engine's semi-implicit sums, step by step.
        float v = 0, y = 0;
        for (float dt : c.steps) {
            v += 10.0f * dt;
            y += v * dt;
        }
        EXPECT_FLOAT_EQ(v, body->GetLinearVelocity().y) << c.updateSpeed << "/" << c.gameSpeed;
        EXPECT_FLOAT_EQ(y, body->GetPosition().y) << c.updateSpeed << "/" << c.gameSpeed;
    }
}

TEST(PhysicsWorldFrame, APausedWorldStepsNothingAndForcesLastOneFrame)
{
    CPhysicsWorld world(0.1f, 60);
    b2Body* body = FallingBody(world);
    world.paused = true;
    world.Update(60, false);
    EXPECT_EQ(0.0f, body->GetPosition().y);
    world.paused = false;
    // The force acts along x while gravity acts along y, so the x velocity shows the force alone;
    // it must not grow again in the second frame.
    body->ApplyForce({5, 0}, body->GetWorldCenter());
    world.Update(60, false);
    EXPECT_EQ(0.0f, body->m_force.x) << "forces are cleared after the frame";
    const float vx = body->GetLinearVelocity().x;
    world.Update(60, false);
    EXPECT_EQ(vx, body->GetLinearVelocity().x);
}

TEST(PhysicsWorldFrame, OnlyGravityThatIsNotZeroWakesDynamicBodies)
{
    CPhysicsWorld world(0.1f, 60);
    b2Body* body = FallingBody(world);
    // The inverted flag is promoted to int, hence the cast back to the field's 16 bits. The sleep
    // time of 3 is planted so that its reset to 0 can be seen.
    body->m_flags &= static_cast<uint16_t>(~b2Body::e_awakeFlag);
    body->m_sleepTime = 3;
    world.SetGravity(0, 0);
    EXPECT_FALSE(body->IsAwake());
    world.SetGravity(0, 5);
    EXPECT_TRUE(body->IsAwake());
    EXPECT_EQ(0.0f, body->m_sleepTime);
}

TEST(PhysicsFixtureDefinition, IdsCountUpAndChainsGrowByHalf)
{
    CPhysicsFixture* a = PhysicsFixture_Create();
    CPhysicsFixture* b = PhysicsFixture_Create();
    EXPECT_EQ(a->id + 1, b->id);
    b->SetChainShape(false);
    for (int32_t k = 0; k < 33; ++k) EXPECT_TRUE(b->AddPoint(static_cast<float>(k), 0));
    // The 33rd point is the first beyond 32, and 32 grown by half is 48.
    EXPECT_EQ(48u, b->points.capacity());
    a->SetCircleShape(1);
    EXPECT_FALSE(a->AddPoint(0, 0)) << "circles take no points";
    const int32_t id = a->id;
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    EXPECT_EQ(nullptr, PhysicsFixture_Find(id));
    EXPECT_TRUE(PhysicsFixture_Delete(b->id));
}

TEST(PhysicsFixtureDefinition, APolygonTakesAtMost32Points)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // Clockwise on screen round a circle.
    for (int32_t k = 0; k < 32; ++k) {
        // With y pointing down, a growing angle runs clockwise: k = 8 gives a quarter turn and the
        // point (0, 1), below the centre.
        const float a = 6.2831853f * static_cast<float>(k) / 32;
        EXPECT_TRUE(f->AddPoint(std::cos(a), std::sin(a))) << k;
    }
    EXPECT_FALSE(f->AddPoint(1, 0));
    EXPECT_EQ(32u, f->points.size());
    PhysicsFixture_Delete(f->id);
}

}  // namespace

namespace {

// The hook lambdas capture nothing, so they record through this global. A begin adds kind * 10 +
// id and an end adds 0.
std::vector<int32_t> g_markers;

TEST(PhysicsWorldFrame, TheMotionStepOfAPhysicsRoomRunsTheWorldInsideProfilerMarkers)
{
    Physics_Install();
    static const bool kProfiling = true;
    VMDebugHooks& hooks = VM_DebugHooks();
    hooks.profilerActive = &kProfiling;
    hooks.profilerBegin = [](int32_t kind, int32_t id) { g_markers.push_back(kind * 10 + id); };
    hooks.profilerEnd = [] { g_markers.push_back(0); };
    {
        CRoom room;
        room.physics = new CPhysicsWorld(0.1f, 60);
        b2Body* body = FallingBody(*room.physics);
        // The local room stands in as the current one only for this call; the saved pointer goes
        // back before the room leaves scope, or the global would dangle.
        CRoom* saved = std::exchange(g_World.room, &room);
        EXPECT_TRUE(Instance_StepMotionAll(false));
        g_World.room = saved;
        EXPECT_GT(body->GetPosition().y, 0.0f);
    }
    // Two begins followed by two ends show that the second marker is nested inside the first.
    EXPECT_EQ((std::vector<int32_t>{65, 66, 0, 0}), g_markers);
    VM_ResetDebugHooks();
    World_PhysicsHooks() = PhysicsHooks{};
}

}  // namespace

namespace {

// With the engine checks raising, a hull edge too short to have a normal
// becomes a script error naming the check; silent otherwise.
TEST(PhysicsWorldFrame, EngineChecksRaiseOnlyWhileDebuggingIsOn)
{
    const bool suppressed = g_ErrorState.suppressed;
    g_ErrorState.suppressed = true;
    CPhysicsFixture* f = PhysicsFixture_Create();
    for (bool debug : {false, true}) {
        CPhysicsWorld::SetDebug(debug);
        g_ErrorState.happened = false;
        f->SetPolygonShape();
        // The last point is one float step left of (1, 1), so the edge between them is only about
        // 6e-8 long.
        for (b2Vec2 p : {b2Vec2{0, 0}, b2Vec2{1, 0}, b2Vec2{1, 1}, b2Vec2{std::nextafter(1.0f, 0.0f), 1}}) f->AddPoint(p.x, p.y);
        f->BuildShape("o");
        EXPECT_EQ(debug, g_ErrorState.happened);
    }
    CPhysicsWorld::SetDebug(false);
    PhysicsFixture_Delete(f->id);
    g_ErrorState.suppressed = suppressed;
}

}  // namespace

}  // namespace physics_world_test
