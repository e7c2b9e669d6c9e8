// Joints in the engine world: creation and removal with their edges and
// the collide filter, the island solve, and the revolute joint's limits,
// motor and reactions.
#include "AssertRecorder.h"

#include "physics/engine/Body.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/Contact.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/RopeJoint.h"
#include "physics/engine/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace revolute_joint_test {

using namespace physics;

namespace {

// Runs joints inside a bare engine world and checks their links, their solving and their debug
// drawing. The fixture makes boxes with Box, joins them with Pin at a world point and advances
// time with Steps in units of kDt; tests then read positions, impulses and limit states straight
// from the engine objects. Gravity is 10 along positive y, so down is larger y and a reaction with
// negative y points up. Tests that need an undisturbed motion switch gravity off, and those that
// need a clean start for each case replace the whole world.
constexpr float kDt = 1.0f / 60.0f;

class Joints : public testing::Test {
protected:
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 10));

    b2Body* Box(b2BodyType type, b2Vec2 position, float hx = 0.5f, float hy = 0.125f)
    {
        b2BodyDef def;
        def.type = type;
        def.position = position;
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(hx, hy);
        b2FixtureDef fd;
        fd.shape = &box;
        // The default box is 1 by 0.25 m, so density 1 gives a dynamic body a mass of 0.25 and a
        // matching inertia.
        fd.density = 1;
        body->CreateFixture(&fd);
        return body;
    }
    // A revolute joint at a world point, angles from the bodies' current ones.
    b2RevoluteJoint* Pin(b2Body* a, b2Body* b, b2Vec2 anchor, b2RevoluteJointDef def = {})
    {
        def.bodyA = a;
        def.bodyB = b;
        // b2MulT applies the inverse transform, turning the shared world point into each body's
        // own coordinates, so the two anchors coincide at the start.
        def.localAnchorA = b2MulT(a->GetTransform(), anchor);
        def.localAnchorB = b2MulT(b->GetTransform(), anchor);
        // Taking the current angle difference as reference makes the joint angle start at 0, so
        // limits count from the pose at creation.
        def.referenceAngle = b->GetAngle() - a->GetAngle();
        return static_cast<b2RevoluteJoint*>(world->CreateJoint(&def));
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) world->Step(kDt, 8, 3);
    }
    // Zero for a perfectly held pin; any excess is the drift the solver left.
    static float AnchorGap(const b2Joint* j) { return b2Distance(j->GetAnchorA(), j->GetAnchorB()); }
};

TEST_F(Joints, CreationLinksWorldAndBothBodiesAndDestructionUnlinks)
{
    b2Body* ground = Box(b2_staticBody, {0, 0});
    b2Body* a = Box(b2_dynamicBody, {1, 0});
    b2Body* b = Box(b2_dynamicBody, {2, 0});
    b2Joint* j1 = Pin(ground, a, {0.5f, 0});
    b2Joint* j2 = Pin(a, b, {1.5f, 0});
    ASSERT_EQ(world->GetJointCount(), 2);
    EXPECT_EQ(world->GetJointList(), j2) << "newest first";
    EXPECT_EQ(a->m_jointList->joint, j2);
    EXPECT_EQ(a->m_jointList->other, b);
    EXPECT_EQ(a->m_jointList->next->joint, j1);
    EXPECT_EQ(a->m_jointList->next->other, ground);

    world->DestroyJoint(j2);
    EXPECT_EQ(world->GetJointCount(), 1);
    EXPECT_EQ(b->m_jointList, nullptr);
    EXPECT_EQ(a->m_jointList->joint, j1);
    // The head of the list was removed, so the joint moving up to its place must lose its back
    // link.
    EXPECT_EQ(a->m_jointList->prev, nullptr);

    // Destroying a body takes its joints with it.
    world->DestroyBody(a);
    EXPECT_EQ(world->GetJointCount(), 0);
    EXPECT_EQ(world->GetJointList(), nullptr);
    EXPECT_EQ(ground->m_jointList, nullptr);
}

TEST_F(Joints, SameBodyBuildsWhenChecksAreIgnoredAndNothingIsLinkedWhenTheyRaise)
{
    b2Body* a = Box(b2_dynamicBody, {0, 0});
    {
        AssertRecorder recorder;
        EXPECT_NE(Pin(a, a, {0, 0}), nullptr);
        // Ignoring the failed check still builds the joint, which is the one joint counted at the
        // end. The recorder's block closes before the throwing hook is put in.
        EXPECT_EQ(recorder.Failed(), std::vector<std::string>{"def->bodyA != def->bodyB"});
    }
    Steps(5);  // the solve copes with both ends on one body

    const b2AssertFunction saved = b2AssertHook;
    b2AssertHook = [](bool ok, const char* text) {
        if (!ok) throw std::runtime_error(text);
    };
    EXPECT_THROW(Pin(a, a, {0, 0}), std::runtime_error);
    // Restored at once, since the hook is global and the checks below must not run with the
    // throwing one.
    b2AssertHook = saved;
    EXPECT_EQ(world->GetJointCount(), 1);

    b2JointDef unknown;
    unknown.type = e_unknownJoint;
    EXPECT_EQ(world->CreateJoint(&unknown), nullptr);
}

TEST_F(Joints, WithoutCollideConnectedTouchingBodiesLoseTheirContactAtTheNextCollide)
{
    world->SetGravity({0, 0});
    b2Body* a = Box(b2_dynamicBody, {0, 0});
    // Half widths of 0.5 with centres 0.9 m apart make the boxes overlap by 0.1 m, enough for a
    // contact in the first step.
    b2Body* b = Box(b2_dynamicBody, {0.9f, 0});
    Steps(1);
    ASSERT_EQ(world->GetContactCount(), 1);
    Pin(a, b, {0.45f, 0});
    Steps(1);
    EXPECT_EQ(world->GetContactCount(), 0);

    b2RevoluteJointDef connected;
    connected.collideConnected = true;
    b2Body* c = Box(b2_dynamicBody, {10, 0});
    b2Body* d = Box(b2_dynamicBody, {10.9f, 0});
    Pin(c, d, {10.45f, 0}, connected);
    Steps(1);
    // The first pair has no contact left, so this one belongs to the second pair.
    EXPECT_EQ(world->GetContactCount(), 1);
}

TEST_F(Joints, ChainHangsTogetherAndJoinsOneIsland)
{
    b2Body* previous = Box(b2_staticBody, {0, 0});
    b2Body* last = nullptr;
    for (int i = 0; i < 10; ++i) {
        // Link i spans x from i to i + 1 and is pinned at its left end, so the tenth is centred at
        // 9.5, the depth expected once the chain hangs.
        last = Box(b2_dynamicBody, {0.5f + i, 0});
        last->SetLinearDamping(1.0f);  // to come to rest within the run
        Pin(previous, last, {static_cast<float>(i), 0});
        previous = last;
    }
    Steps(600);
    for (b2Joint* j = world->GetJointList(); j; j = j->GetNext()) EXPECT_LT(AnchorGap(j), 0.02f);
    // Ten links of 1 m hang straight down from the origin.
    EXPECT_NEAR(last->GetPosition().x, 0.0f, 0.1f);
    EXPECT_NEAR(last->GetPosition().y, 9.5f, 0.1f);
    // The list runs newest first, so its head is the pin of the last link.
    EXPECT_LT(world->GetJointList()->GetReactionForce(60).y, 0.0f) << "the last pin holds its link up";
}

// Limits closer than two angular slops lock the angle; wider ones let the
// joint turn between them.
TEST_F(Joints, LimitWidthChoosesBetweenLockedAndTwoSided)
{
    struct Case {
        float width;
        b2LimitState state;
    };
    // Two angular slops are 4 degrees, about 0.0698 rad, so 0.06 falls just below the threshold
    // and 0.07 just above it.
    for (const Case c : {Case{0.06f, e_equalLimits}, Case{0.07f, e_atLowerLimit}}) {
        SCOPED_TRACE(c.width);
        world = std::make_unique<b2World>(b2Vec2(0, 10));
        b2Body* ground = Box(b2_staticBody, {0, 0});
        b2Body* arm = Box(b2_dynamicBody, {0.5f, 0});
        b2RevoluteJointDef def;
        def.enableLimit = true;
        def.lowerAngle = 0.0f;
        def.upperAngle = c.width;
        auto* j = Pin(ground, arm, {0, 0}, def);
        Steps(1);
        // Looked at after one step, because the angle starts at 0, exactly on the lower limit, and
        // gravity then carries the arm away from it.
        EXPECT_EQ(j->m_limitState, c.state);
        Steps(120);
        EXPECT_GT(j->GetJointAngle(), -0.01f);
        EXPECT_LT(j->GetJointAngle(), c.width + 0.04f) << "gravity pulls the arm to the upper limit";
    }
}

TEST_F(Joints, MotorWithoutTorqueChangesNothing)
{
    for (const float speed : {-100.0f, 0.0f, 3.0f, 1e6f}) {
        SCOPED_TRACE(speed);
        world = std::make_unique<b2World>(b2Vec2(0, 10));
        b2Body* ground = Box(b2_staticBody, {0, 0});
        b2Body* free = Box(b2_dynamicBody, {0.5f, 0});
        b2Body* motored = Box(b2_dynamicBody, {0.5f, 0});
        // The two boxes lie on top of each other; a shared negative group keeps them from
        // colliding, and it has to be set before the first step.
        motored->GetFixtureList()->m_filter.groupIndex = -1;
        free->GetFixtureList()->m_filter.groupIndex = -1;
        Pin(ground, free, {0, 0});
        b2RevoluteJointDef def;
        def.enableMotor = true;
        // The maximum torque keeps its default of 0, so the motor impulse is clamped to 0 whatever
        // the speed. Both bodies then go through the same arithmetic, which is why the comparisons
        // below are exact.
        def.motorSpeed = speed;
        auto* j = Pin(ground, motored, {0, 0}, def);
        Steps(60);
        EXPECT_EQ(motored->GetAngle(), free->GetAngle());
        EXPECT_EQ(motored->GetPosition(), free->GetPosition());
        EXPECT_EQ(j->m_motorImpulse, 0.0f);
    }
}

TEST_F(Joints, MotorTurnsTheBodyAtItsSpeed)
{
    world->SetGravity({0, 0});
    b2Body* ground = Box(b2_staticBody, {0, 0});
    b2Body* wheel = Box(b2_dynamicBody, {0, 0});
    b2RevoluteJointDef def;
    def.enableMotor = true;
    def.motorSpeed = 2.0f;
    // Far more than needed: the box's inertia is about 0.022, so reaching 2 rad/s within one step
    // takes under 3 N m.
    def.maxMotorTorque = 1000.0f;
    Pin(ground, wheel, {0, 0}, def);
    Steps(30);
    EXPECT_NEAR(wheel->GetAngularVelocity(), 2.0f, 1e-4f);
}

TEST_F(Joints, FixedRotationOnBothSidesSkipsMotorAndLimit)
{
    world->SetGravity({0, 0});
    b2Body* a = Box(b2_dynamicBody, {0, 0});
    b2Body* b = Box(b2_dynamicBody, {1, 0});
    a->SetFixedRotation(true);
    b->SetFixedRotation(true);
    b2RevoluteJointDef def;
    def.enableMotor = true;
    def.motorSpeed = 5.0f;
    def.maxMotorTorque = 100.0f;
    def.enableLimit = true;
    // The joint angle starts at 0, outside the range 1 to 2, so a working limit or motor would
    // have to act. With no inverse inertia on either side there is nothing to turn, and both are
    // left out.
    def.lowerAngle = 1.0f;
    def.upperAngle = 2.0f;
    auto* j = Pin(a, b, {0.5f, 0}, def);
    Steps(10);
    EXPECT_EQ(j->m_motorImpulse, 0.0f);
    EXPECT_EQ(j->m_limitState, e_inactiveLimit);
    EXPECT_EQ(b->GetAngle(), 0.0f);
}

TEST_F(Joints, SetLimitsWakesAndClearsOnlyWhenTheyChange)
{
    b2Body* ground = Box(b2_staticBody, {0, 0});
    b2Body* arm = Box(b2_dynamicBody, {0.5f, 0});
    b2RevoluteJointDef def;
    def.enableLimit = true;
    def.lowerAngle = -0.5f;
    def.upperAngle = 0.5f;
    auto* j = Pin(ground, arm, {0, 0}, def);
    Steps(10);
    arm->SetAwake(false);
    // Planted after the steps, because solving would overwrite it; asleep and non-zero are the two
    // states a real change must undo.
    j->m_impulse.z = 3.0f;
    j->SetLimits(-0.5f, 0.5f);
    EXPECT_FALSE(arm->IsAwake());
    EXPECT_EQ(j->m_impulse.z, 3.0f);
    j->SetLimits(-0.4f, 0.5f);
    EXPECT_TRUE(arm->IsAwake());
    EXPECT_EQ(j->m_impulse.z, 0.0f);
    EXPECT_EQ(j->m_lowerAngle, -0.4f);

    AssertRecorder recorder;
    j->SetLimits(1.0f, 0.0f);
    EXPECT_EQ(recorder.Failed(), std::vector<std::string>{"lower <= upper"});
    EXPECT_EQ(j->m_lowerAngle, 1.0f) << "stored as given when checks are ignored";
}

b2DistanceJoint* Rod(b2World* world, b2Body* a, b2Body* b, float frequency, float damping)
{
    b2DistanceJointDef def;
    def.bodyA = a;
    def.bodyB = b;
    // The rest length is the distance between the centres at the moment of the call, so a test
    // that wants a stretched spring moves the body afterwards. A frequency of 0 makes the rod
    // rigid.
    def.length = b2Distance(a->GetPosition(), b->GetPosition());
    def.frequencyHz = frequency;
    def.dampingRatio = damping;
    return static_cast<b2DistanceJoint*>(world->CreateJoint(&def));
}

TEST_F(Joints, RigidDistanceHoldsItsLength)
{
    b2Body* ground = Box(b2_staticBody, {0, 0});
    b2Body* bob = Box(b2_dynamicBody, {3, 0});
    b2DistanceJoint* j = Rod(world.get(), ground, bob, 0, 0);
    float lowest = 0.0f;
    for (int step = 0; step < 240; ++step) {
        Steps(1);
        ASSERT_NEAR(b2Distance(ground->GetPosition(), bob->GetPosition()), 3.0f, 0.01f) << step;
        // Down is positive y, so the lowest point of the swing is the largest y.
        lowest = b2MaxOf(lowest, bob->GetPosition().y);
    }
    EXPECT_GT(lowest, 2.9f) << "it swings down through the bottom";
    EXPECT_EQ(j->GetReactionTorque(60), 0.0f);
}

// A 2 Hz spring stretched by 0.5 m swings back and forth twice a second.
TEST_F(Joints, DistanceSpringOscillatesAtItsFrequency)
{
    world->SetGravity({0, 0});
    b2Body* ground = Box(b2_staticBody, {0, 0});
    b2Body* bob = Box(b2_dynamicBody, {2, 0});
    Rod(world.get(), ground, bob, 2.0f, 0.1f);
    bob->SetTransform({2.5f, 0}, 0);
    std::vector<int> crossings;
    float previous = 0.5f;
    for (int step = 1; step <= 120; ++step) {
        Steps(1);
        const float stretch = bob->GetPosition().x - 2.0f;
        // A change of sign marks a pass through the rest length, which happens twice in each
        // swing.
        if ((stretch < 0) != (previous < 0)) crossings.push_back(step);
        previous = stretch;
    }
    ASSERT_GE(crossings.size(), 6u);
    // Crossings 1 to 5 span four half periods, about 60 steps, so rounding to whole steps is
    // spread over four. The first crossing is left out, as it comes only a quarter period after
    // the release.
    const float halfPeriod = static_cast<float>(crossings[5] - crossings[1]) / 4.0f;
    EXPECT_NEAR(halfPeriod, 15.0f, 1.0f) << "half of 1/2 s in steps of 1/60 s";
}

// A slack rope applies nothing; a faster separation stops at its length.
TEST_F(Joints, RopeOnlyPullsAtItsMaximum)
{
    world->SetGravity({0, 0});
    b2Body* ground = Box(b2_staticBody, {0, 0});
    b2Body* slack = Box(b2_dynamicBody, {1, 0});
    b2Body* flying = Box(b2_dynamicBody, {0, 5});
    b2RopeJointDef def;
    // Both anchors at the body origins make the rope measure from centre to centre.
    def.localAnchorA = def.localAnchorB = {0, 0};
    def.maxLength = 3.0f;
    def.bodyA = ground;
    def.bodyB = slack;
    auto* loose = static_cast<b2RopeJoint*>(world->CreateJoint(&def));
    def.bodyA = flying;
    def.bodyB = Box(b2_dynamicBody, {0, 5});
    def.bodyB->GetFixtureList()->m_filter.groupIndex = -1;
    flying->GetFixtureList()->m_filter.groupIndex = -1;
    // At 60 m/s the box moves 1 m per step, so the 3 m rope is taut after about three steps. The
    // equal masses then share the speed, 30 each.
    def.bodyB->SetLinearVelocity({60, 0});
    world->CreateJoint(&def);
    for (int step = 0; step < 60; ++step) {
        Steps(1);
        ASSERT_LT(b2Distance(flying->GetPosition(), def.bodyB->GetPosition()), 3.0f + 0.01f) << step;
    }
    EXPECT_EQ(loose->m_impulse, 0.0f);
    // Exact equality is meant: a rope 1 m long out of 3 must not add even a rounding error.
    EXPECT_EQ(slack->GetPosition(), b2Vec2(1, 0));
    EXPECT_NEAR(b2Distance(flying->GetPosition(), def.bodyB->GetPosition()), 3.0f, 0.01f);
    EXPECT_NEAR(flying->GetLinearVelocity().x, 30.0f, 0.5f) << "the rope shares the momentum";
}

// Records joint lines and checks their colour; the other overrides are empty because the base
// class wants them and joint drawing needs only segments.
struct SegmentDraw : b2Draw {
    std::vector<std::pair<b2Vec2, b2Vec2>> segments;
    void DrawPolygon(const b2Vec2*, int32_t, const b2Color&) override {}
    void DrawSolidPolygon(const b2Vec2*, int32_t, const b2Color&) override {}
    void DrawCircle(b2Vec2, float, const b2Color&) override {}
    void DrawSolidCircle(b2Vec2, float, b2Vec2, const b2Color&) override {}
    void DrawSegment(b2Vec2 a, b2Vec2 b, const b2Color& c) override
    {
        EXPECT_EQ(c.r, 0.5f);
        EXPECT_EQ(c.g, 0.8f);
        segments.emplace_back(a, b);
    }
    void DrawTransform(const b2Transform&) override {}
};

TEST_F(Joints, DebugDrawingLinksBodiesThroughTheAnchors)
{
    b2Body* a = Box(b2_staticBody, {0, 0});
    b2Body* b = Box(b2_dynamicBody, {2, 0});
    Pin(a, b, {1, 1});
    SegmentDraw draw;
    draw.SetFlags(b2Draw::e_jointBit);
    world->SetDebugDraw(&draw);
    world->DrawDebugData();
    using Segment = std::pair<b2Vec2, b2Vec2>;
    // The lines run from centre A to its anchor, from anchor to anchor, and from centre B to its
    // anchor. The middle one has no length because the pin's anchors coincide, and no step has
    // run, so the values are exact.
    EXPECT_EQ(draw.segments, (std::vector<Segment>{{{0, 0}, {1, 1}}, {{1, 1}, {1, 1}}, {{2, 0}, {1, 1}}}));
}

}  // namespace

}  // namespace revolute_joint_test
