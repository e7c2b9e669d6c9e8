// Joint handles of a room world: ids, the table, the value codes and the
// joints' removal with their bodies and their world.
#include "core/Error.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Body.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/FrictionJoint.h"
#include "physics/engine/GearJoint.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/WeldJoint.h"
#include "physics/engine/WheelJoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace physics_joint_test {

using namespace physics;

namespace {

// Checks the handles a room world gives out for its engine joints: how ids are issued and looked
// up, what each value code reads and writes per joint kind, and when a handle disappears. Every
// test starts with a fresh world holding one static and one dynamic body. Joints are made through
// world->CreateJoint, whose result carries the engine's object in its joint member, so a test can
// compare the handle's degrees and room units with the engine's own fields. Ids, the debug switch
// and the error state outlive a world, so tests compare ids relatively and put the global switches
// back.
class PhysicsJoints : public testing::Test {
protected:
    // Must stay declared before the bodies: members are initialised in declaration order, and
    // Body() already uses the world. The 0.1 is metres per room unit, 60 the update speed.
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
        // Limits come in degrees but the definition takes radians: -45 becomes about -0.785 and 20
        // about 0.349.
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
    // The bodies belonged to the replaced world, so both pointers must be renewed before the next
    // joint is built.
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
    // At 0.1 metres per room unit, 2 m reads as 2 / 0.1 = 20. The write below is not scaled: 100
    // is stored as 100 m and reads back as 1000.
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

// One table over the other kinds: what each code reads after creation or
// after a write, and the codes a kind does not have.
TEST_F(PhysicsJoints, ValueCodesOfTheOtherKinds)
{
    b2PrismaticJointDef prismatic;
    prismatic.maxMotorForce = 7;
    prismatic.motorSpeed = 2;
    b2WheelJointDef wheel;
    wheel.frequencyHz = 4;
    wheel.dampingRatio = 0.5f;
    wheel.maxMotorTorque = 3;
    b2WeldJointDef weld;
    weld.referenceAngle = -1.5f;
    weld.frequencyHz = 2;
    b2PulleyJointDef pulley;
    pulley.lengthA = 3;
    pulley.lengthB = 4;
    b2FrictionJointDef friction;
    friction.maxForce = 5;
    friction.maxTorque = 6;
    struct Case {
        b2JointDef* def;
        int32_t code;
        float set;  // NAN: read only
        float expected;
    };
    // A row that writes and expects 0 names a code its kind lacks, except the wheel's code 18,
    // where a real 0 replaces the 4. Pulley lengths 3 and 4 read as 30 and 40 through the 0.1
    // scale, and writing 1 to code 15 leaves the 30 in place.
    const Case cases[] = {
        {&prismatic, 14, NAN, 7}, {&prismatic, 7, NAN, 2}, {&prismatic, 14, 9, 9}, {&prismatic, 13, NAN, 0},
        {&prismatic, 10, 1, 0},   {&prismatic, 17, 1, 0},  {&wheel, 18, NAN, 4},    {&wheel, 17, NAN, 0.5f},
        {&wheel, 10, 8, 8},       {&wheel, 18, 0, 0},      {&wheel, 14, 1, 0},      {&weld, 8, NAN, -1.5f},
        {&weld, 18, 1, 1},        {&weld, 7, 1, 0},        {&pulley, 15, NAN, 30},  {&pulley, 16, NAN, 40},
        {&pulley, 15, 1, 30},     {&friction, 24, NAN, 5}, {&friction, 23, 2, 2},   {&friction, 24, -1, -1},
        {&friction, 99, 1, 0},    {&weld, 99, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.def->type << " code " << c.code);
        c.def->bodyA = ground;
        c.def->bodyB = arm;
        // Each row builds its own joint from the definition, so a write in one row cannot reach
        // the next row's reading.
        CPhysicsJoint* j = world->CreateJoint(*c.def);
        ASSERT_NE(j, nullptr);
        // NAN compares unequal even to itself, so the read-only mark has to be tested with isnan.
        if (!std::isnan(c.set)) j->SetValue(c.code, c.set);
        EXPECT_NEAR(j->GetValue(c.code), c.expected, 1e-4f);
        world->DestroyJoint(j->id);
    }
}

TEST_F(PhysicsJoints, MotorsSwitchOnTheirThreeKindsOnly)
{
    b2PrismaticJointDef prismatic;
    b2WheelJointDef wheel;
    b2WeldJointDef weld;
    for (b2JointDef* def : std::initializer_list<b2JointDef*>{&prismatic, &wheel, &weld}) {
        def->bodyA = ground;
        def->bodyB = arm;
        // Put to sleep before the joint is made: the weld round expects the body still asleep at
        // the end, so neither creating a joint nor SetMotor on a weld may wake it.
        arm->SetAwake(false);
        CPhysicsJoint* j = world->CreateJoint(*def);
        j->SetMotor(true);
        EXPECT_EQ(arm->IsAwake(), def != &weld) << def->type;
        if (def == &prismatic) {
            EXPECT_TRUE(static_cast<b2PrismaticJoint*>(j->joint)->m_enableMotor);
        }
        if (def == &wheel) {
            EXPECT_TRUE(static_cast<b2WheelJoint*>(j->joint)->m_enableMotor);
        }
    }
}

// A gear's handle goes when the engine takes the gear with a joint it
// coupled.
TEST_F(PhysicsJoints, GearHandleGoesWithACoupledJoint)
{
    CPhysicsJoint* pin = Revolute(0, 0);
    b2Body* other = Body(b2_dynamicBody);
    b2RevoluteJointDef second;
    second.bodyA = ground;
    second.bodyB = other;
    CPhysicsJoint* pin2 = world->CreateJoint(second);
    b2GearJointDef gear;
    gear.bodyA = arm;
    gear.bodyB = other;
    gear.joint1 = pin->joint;
    gear.joint2 = pin2->joint;
    const int32_t gearId = world->CreateJoint(gear)->id;
    ASSERT_NE(PhysicsJoint_Find(gearId), nullptr);
    EXPECT_TRUE(world->DestroyJoint(pin2->id));
    EXPECT_EQ(PhysicsJoint_Find(gearId), nullptr);
    // Only the first pin is left of three joints: the second was destroyed by id and the gear went
    // with it.
    EXPECT_EQ(world->engine()->GetJointCount(), 1);
}

TEST_F(PhysicsJoints, LowerAboveUpperIsStoredSilentlyAndRaisesWhileDebugging)
{
    const bool suppressed = g_ErrorState.suppressed;
    g_ErrorState.suppressed = true;
    CPhysicsJoint* j = Revolute(-45, 20);
    for (const bool debug : {false, true}) {
        CPhysicsWorld::SetDebug(debug);
        g_ErrorState.happened = false;
        // Lower 30 now exceeds upper 20. The second round writes the 30 that is already stored, so
        // the check has to run even when the value does not change.
        j->SetValue(19, 30);
        EXPECT_EQ(g_ErrorState.happened, debug);
        EXPECT_NEAR(j->GetValue(19), 30.0f, 1e-4f);
    }
    // The switch is global, so it must not stay on for later tests. The checks above are EXPECTs,
    // which carry on after a failure, so these restoring lines are still reached.
    CPhysicsWorld::SetDebug(false);
    g_ErrorState.suppressed = suppressed;
}

}  // namespace

}  // namespace physics_joint_test
