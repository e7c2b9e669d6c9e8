// Joint handles of a room world: ids, the table, the value codes and the
// joints' removal with their bodies and their world.
#include "core/Error.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Body.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/RevoluteJoint.h"

#include <gtest/gtest.h>

#include <memory>

using namespace physics;

namespace {

class PhysicsJoints : public testing::Test {
protected:
    std::unique_ptr<CPhysicsWorld> world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    b2Body* ground = Body(b2_staticBody);
    b2Body* arm = Body(b2_dynamicBody);

    b2Body* Body(b2BodyType type)
    {
        b2BodyDef def;
        def.type = type;
        return world->engine()->CreateBody(&def);
    }
    CPhysicsJoint* Revolute(float lowerDegrees, float upperDegrees, bool enableLimit = true)
    {
        b2RevoluteJointDef def;
        def.bodyA = ground;
        def.bodyB = arm;
        def.enableLimit = enableLimit;
        def.lowerAngle = lowerDegrees * 3.1415927f / 180.0f;
        def.upperAngle = upperDegrees * 3.1415927f / 180.0f;
        return world->CreateJoint(def);
    }
};

TEST_F(PhysicsJoints, IdsCountUpAndAreNeverReused)
{
    const int32_t first = Revolute(0, 0)->id;
    EXPECT_TRUE(world->DestroyJoint(first));
    EXPECT_FALSE(world->DestroyJoint(first)) << "a deleted id does nothing";
    EXPECT_EQ(PhysicsJoint_Find(first), nullptr);
    EXPECT_EQ(Revolute(0, 0)->id, first + 1);

    // A later room's world goes on counting.
    world = std::make_unique<CPhysicsWorld>(0.1f, 60);
    ground = Body(b2_staticBody);
    arm = Body(b2_dynamicBody);
    EXPECT_EQ(Revolute(0, 0)->id, first + 2);
}

TEST_F(PhysicsJoints, WorldDestructionTakesTheHandlesAlong)
{
    const int32_t first = Revolute(0, 0)->id;
    const int32_t second = Revolute(0, 0)->id;
    world.reset();
    EXPECT_EQ(PhysicsJoint_Find(first), nullptr);
    EXPECT_EQ(PhysicsJoint_Find(second), nullptr);
}

TEST_F(PhysicsJoints, RevoluteValueCodes)
{
    CPhysicsJoint* j = Revolute(-45, 20);
    auto* engine = static_cast<b2RevoluteJoint*>(j->joint);
    EXPECT_NEAR(j->GetValue(19), -45.0f, 1e-4f);
    EXPECT_NEAR(j->GetValue(20), 20.0f, 1e-4f);
    EXPECT_EQ(j->GetValue(21), 1.0f);
    EXPECT_EQ(j->GetValue(99), 0.0f);
    j->SetValue(99, 1);
    EXPECT_EQ(j->GetValue(15), 0.0f) << "a code of another kind";

    // Switching an enabled limit on again wakes nothing and keeps the impulse.
    engine->m_impulse.z = 2.0f;
    arm->SetAwake(false);
    j->SetValue(21, 1);
    EXPECT_FALSE(arm->IsAwake());
    EXPECT_EQ(engine->m_impulse.z, 2.0f);
    j->SetValue(21, 0);
    EXPECT_TRUE(arm->IsAwake());
    EXPECT_EQ(engine->m_impulse.z, 0.0f);

    j->SetValue(7, 3.0f);
    j->SetValue(10, 50.0f);
    EXPECT_EQ(j->GetValue(7), 3.0f);
    EXPECT_EQ(j->GetValue(10), 50.0f);
    engine->m_motorImpulse = 2.0f;
    EXPECT_NEAR(j->GetValue(9), 2.0f / 60.0f, 1e-7f);
}

TEST_F(PhysicsJoints, DistanceLengthIsStoredInMetresAndReadInRoomUnits)
{
    b2DistanceJointDef def;
    def.bodyA = ground;
    def.bodyB = arm;
    def.length = 2.0f;
    CPhysicsJoint* j = world->CreateJoint(def);
    EXPECT_NEAR(j->GetValue(15), 20.0f, 1e-4f);
    j->SetValue(15, 100);
    EXPECT_NEAR(j->GetValue(15), 1000.0f, 1e-3f);
    j->SetValue(18, 2);
    j->SetValue(17, 0.5f);
    EXPECT_EQ(j->GetValue(18), 2.0f);
    EXPECT_EQ(j->GetValue(17), 0.5f);
    EXPECT_EQ(j->GetValue(8), 0.0f) << "the angle is a revolute's";
    j->SetValue(19, 10);
    EXPECT_EQ(j->GetValue(19), 0.0f);
    EXPECT_EQ(j->GetValue(22), 0.0f) << "the maximum is a rope's";
}

TEST_F(PhysicsJoints, LowerAboveUpperIsStoredSilentlyAndRaisesWhileDebugging)
{
    const bool suppressed = g_ErrorState.suppressed;
    g_ErrorState.suppressed = true;
    CPhysicsJoint* j = Revolute(-45, 20);
    for (const bool debug : {false, true}) {
        CPhysicsWorld::SetDebug(debug);
        g_ErrorState.happened = false;
        j->SetValue(19, 30);
        EXPECT_EQ(g_ErrorState.happened, debug);
        EXPECT_NEAR(j->GetValue(19), 30.0f, 1e-4f);
    }
    CPhysicsWorld::SetDebug(false);
    g_ErrorState.suppressed = suppressed;
}

}  // namespace
