// The engine's axis, pulley, weld, friction, gear, motor and mouse joints:
// what each holds, frees and refuses, and a gear going with the joints it
// couples.
#include "AssertRecorder.h"

#include "physics/engine/Body.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/FrictionJoint.h"
#include "physics/engine/GearJoint.h"
#include "physics/engine/MotorJoint.h"
#include "physics/engine/MouseJoint.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/WeldJoint.h"
#include "physics/engine/WheelJoint.h"
#include "physics/engine/World.h"
#include "physics/engine/WorldCallbacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace joint_kinds_test {

using namespace physics;

namespace {

// Sixty steps make one simulated second, which the distance and speed expectations below count on.
constexpr float kDt = 1.0f / 60.0f;

// Members initialise in the order they are declared, so world must stay above ground, whose Box
// call already uses it. Gravity points along +y, so a falling body's y grows. The world owns the
// bodies and joints handed out here; the raw pointers are good only until the world destroys what
// they point to.
class JointKinds : public testing::Test {
protected:
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 10));
    b2Body* ground = Box(b2_staticBody, {0, 0});

    // With density 1 the mass equals the area: 1 for the default half size, 1.96 for a half size
    // of 0.7.
    b2Body* Box(b2BodyType type, b2Vec2 position, float half = 0.5f)
    {
        b2BodyDef def;
        def.type = type;
        def.position = position;
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(half, half);
        b2FixtureDef fd;
        fd.shape = &box;
        fd.density = 1;
        body->CreateFixture(&fd);
        return body;
    }
    // The def comes by value, so a test can alter its own copy and reuse it for another joint.
    // Both bodies are overwritten here, whatever the def held. The cast is unchecked: Kind has to
    // match the def's type. A null from CreateJoint passes through as null, which the gear refusal
    // test relies on.
    template <typename Kind, typename Def>
    Kind* Make(Def def, b2Body* a, b2Body* b)
    {
        def.bodyA = a;
        def.bodyB = b;
        return static_cast<Kind*>(world->CreateJoint(&def));
    }
    // The anchor is a world point that Initialize turns into each body's local frame, so both
    // bodies must already stand where they should be joined.
    b2RevoluteJoint* Pin(b2Body* a, b2Body* b, b2Vec2 anchor)
    {
        b2RevoluteJointDef def;
        def.Initialize(a, b, anchor);
        return Make<b2RevoluteJoint>(def, a, b);
    }
    void Steps(int n)
    {
        for (int i = 0; i < n; ++i) world->Step(kDt, 8, 3);
    }
};

// The axis is set on the defs directly, without Initialize, so what is read back is the joints'
// own doing: (3, 4) has length 5 and becomes (0.6, 0.8) in the prismatic joint only.
TEST_F(JointKinds, PrismaticAxisIsMadeUnitAndTheWheelsKeptAsGiven)
{
    b2Body* a = Box(b2_dynamicBody, {2, 0});
    b2PrismaticJointDef prismatic;
    prismatic.localAxisA = {3, 4};
    b2WheelJointDef wheel;
    wheel.localAxisA = {3, 4};
    EXPECT_EQ(Make<b2PrismaticJoint>(prismatic, ground, a)->m_localXAxisA, b2Vec2(0.6f, 0.8f));
    EXPECT_EQ(Make<b2WheelJoint>(wheel, ground, a)->m_localXAxisA, b2Vec2(3, 4));
}

// The body slides down the vertical axis as if free but cannot turn or
// leave the axis; a zero axis holds only the angle.
TEST_F(JointKinds, PrismaticSlidesAlongItsAxisOnly)
{
    b2Body* slider = Box(b2_dynamicBody, {0, 0});
    // The spin and the sideways speed are there for the joint to remove; a body starting at rest
    // would pass the angle and x checks without any joint.
    slider->SetAngularVelocity(3);
    slider->SetLinearVelocity({4, 0});
    b2PrismaticJointDef def;
    def.Initialize(ground, slider, {0, 0}, {0, 1});
    auto* j = Make<b2PrismaticJoint>(def, ground, slider);
    b2Body* loose = Box(b2_dynamicBody, {5, 0});
    loose->SetLinearVelocity({4, 0});
    // A zero axis cannot be normalised and stays (0, 0), so its perpendicular is zero too and the
    // sideways constraint has nothing to act along. The body keeps its 4 m/s and gets from x = 5
    // to about 9 in the second.
    b2PrismaticJointDef zero;
    zero.Initialize(ground, loose, {5, 0}, {0, 0});
    auto* angleOnly = Make<b2PrismaticJoint>(zero, ground, loose);
    Steps(60);
    EXPECT_NEAR(slider->GetPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(slider->GetAngle(), 0.0f, 1e-3f);
    // Stepping updates speed before position, so 60 steps fall 10 / 3600 * (60 * 61 / 2) = 5.083 m
    // rather than 5, which the tolerance of 0.1 allows for.
    EXPECT_NEAR(j->GetJointTranslation(), 0.5f * 10 * 1.0f, 0.1f) << "a free fall along the axis";
    EXPECT_NEAR(j->GetJointSpeed(), 10.0f, 0.2f);
    EXPECT_EQ(angleOnly->m_localXAxisA, b2Vec2(0, 0));
    EXPECT_NEAR(loose->GetAngle(), 0.0f, 1e-3f);
    EXPECT_GT(loose->GetPosition().x, 8.0f) << "the zero axis holds no direction";
}

// Limits 0.009 m apart hold the translation at 0, not at the lower limit;
// a disabled limit never keeps a limit impulse.
TEST_F(JointKinds, PrismaticLimits)
{
    b2Body* slider = Box(b2_dynamicBody, {0, 1});
    b2PrismaticJointDef def;
    def.Initialize(ground, slider, {0, 0}, {0, 1});
    def.localAnchorB = {0, 0};  // B's anchor at its centre: translation 1 now
    def.enableLimit = true;
    def.lowerTranslation = 0.5f;
    def.upperTranslation = 0.509f;
    auto* j = Make<b2PrismaticJoint>(def, ground, slider);
    EXPECT_NEAR(j->GetJointTranslation(), 1.0f, 1e-6f);
    // Without gravity the limit alone moves the slider, which starts at 1, above both limits. The
    // limit state is worked out during a step, so one has to run before it is read.
    world->SetGravity({0, 0});
    world->Step(kDt, 8, 1);
    EXPECT_EQ(j->m_limitState, e_equalLimits);
    Steps(60);
    EXPECT_NEAR(j->GetJointTranslation(), 0.0f, 0.01f);

    // Writing the members directly wakes nothing, and neither does changing gravity. The slider
    // has been still long enough to fall asleep, so without the SetAwake call it could stay at 0
    // and never reach the new upper limit.
    j->m_upperTranslation = 2.0f;
    world->SetGravity({0, 10});
    slider->SetAwake(true);
    Steps(60);
    EXPECT_EQ(j->m_limitState, e_atUpperLimit);
    // Gravity pushes the slider up the axis towards 2, so the impulse that stops it there is
    // negative.
    EXPECT_LT(j->m_impulse.z, 0.0f);
    j->m_enableLimit = false;
    // The impulse is checked after each step from the first one on, because warm starting would
    // otherwise carry over the impulse left from resting on the limit.
    for (int i = 0; i < 5; ++i) {
        Steps(1);
        EXPECT_EQ(j->m_impulse.z, 0.0f);
    }
}

TEST_F(JointKinds, WheelWithoutFrequencySlidesFreely)
{
    b2Body* wheel = Box(b2_dynamicBody, {0, 0});
    b2WheelJointDef def;
    def.Initialize(ground, wheel, {0, 0}, {0, 1});
    // At zero frequency there is no spring along the axis, so the wheel falls freely, 0.5 * 10 * 1
    // = 5 m in the second, while the joint still holds x.
    def.frequencyHz = 0;
    auto* j = Make<b2WheelJoint>(def, ground, wheel);
    wheel->SetAngularVelocity(2);
    Steps(60);
    EXPECT_NEAR(wheel->GetPosition().y, 5.0f, 0.1f);
    EXPECT_NEAR(wheel->GetPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(j->GetJointSpeed(), 2.0f, 1e-3f) << "it turns freely";
    EXPECT_EQ(j->m_springImpulse, 0.0f);
}

TEST_F(JointKinds, PulleyKeepsItsRopeLengthAndRefusesRatioZeroOnlyWhenChecksRaise)
{
    b2Body* a = Box(b2_dynamicBody, {-2, 3});
    // B's mass of 1.96 is just short of the 2 that would balance A's mass of 1 at ratio 2. The
    // rope therefore runs slowly, A sinking by roughly 0.27 m in two seconds: enough for the moved
    // check below.
    b2Body* b = Box(b2_dynamicBody, {2, 4}, 0.7f);
    b2PulleyJointDef def;
    def.Initialize(a, b, {-2, 0}, {2, 0}, {-2, 3}, {2, 4}, 2.0f);
    auto* j = Make<b2PulleyJoint>(def, a, b);
    EXPECT_FLOAT_EQ(j->m_constant, 3.0f + 2.0f * 4.0f);
    Steps(120);
    const float lengthA = b2Distance(j->GetAnchorA(), j->m_groundAnchorA);
    const float lengthB = b2Distance(j->GetAnchorB(), j->m_groundAnchorB);
    EXPECT_NEAR(lengthA + 2.0f * lengthB, 11.0f, 0.01f);
    EXPECT_GT(std::fabs(lengthA - 3.0f), 0.1f) << "the bodies moved";

    // The recorder lets creation carry on past the failed check, so the joint can be inspected:
    // with ratio 0 the second rope length drops out and the constant is 3 + 0 * 4 = 3.
    AssertRecorder recorder;
    def.ratio = 0;
    auto* zero = Make<b2PulleyJoint>(def, a, b);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(recorder.Failed(), std::vector<std::string>{"def->ratio != 0.0f"});
    EXPECT_FLOAT_EQ(zero->m_constant, 3.0f);
}

// Rigid, the weld holds the angle; soft, it swings back towards it.
TEST_F(JointKinds, WeldHoldsOrSpringsTheAngle)
{
    world->SetGravity({0, 0});
    for (const float hz : {0.0f, 1.0f}) {
        SCOPED_TRACE(hz);
        // The frequency also spaces the bodies, at x = 10 and x = 20, so the second never touches
        // the first, which stays in the world.
        b2Body* b = Box(b2_dynamicBody, {10 * (hz + 1), 0});
        b2WeldJointDef def;
        def.Initialize(ground, b, b->GetPosition());
        def.frequencyHz = hz;
        auto* j = Make<b2WeldJoint>(def, ground, b);
        b->SetAngularVelocity(2);
        float lowest = 0, highest = 0;
        // The extremes are kept over all 120 steps because the final angle says little about a
        // swing. At 1 Hz the two seconds span about two periods, and a spin of 2 rad/s would swing
        // an undamped spring by 2 / (2 * pi) = 0.32 rad.
        for (int i = 0; i < 120; ++i) {
            Steps(1);
            lowest = std::fmin(lowest, b->GetAngle());
            highest = std::fmax(highest, b->GetAngle());
        }
        EXPECT_LT(j->GetAnchorA().x - j->GetAnchorB().x, 1e-3f);
        if (hz == 0) {
            EXPECT_LT(highest, 0.05f);
        }
        if (hz > 0) {
            EXPECT_GT(highest, 0.1f);
            EXPECT_LT(lowest, -0.01f) << "it swings back past the reference";
        }
    }
}

TEST_F(JointKinds, FrictionAndMotorWithoutBoundsApplyNothing)
{
    world->SetGravity({0, 0});
    b2Body* a = Box(b2_dynamicBody, {10, 0});
    b2Body* b = Box(b2_dynamicBody, {10, 3});
    a->SetLinearVelocity({1, 2});
    b->SetAngularVelocity(3);
    // This def keeps its default bounds, while the motor's are zeroed by hand. A zero bound clamps
    // every impulse to exactly zero, so the velocities are compared with EXPECT_EQ and not within
    // a tolerance.
    b2FrictionJointDef friction;
    auto* f = Make<b2FrictionJoint>(friction, a, b);
    b2MotorJointDef motor;
    motor.maxForce = 0;
    motor.maxTorque = 0;
    auto* m = Make<b2MotorJoint>(motor, a, b);
    Steps(30);
    EXPECT_EQ(a->GetLinearVelocity(), b2Vec2(1, 2));
    EXPECT_EQ(b->GetAngularVelocity(), 3.0f);
    // The argument is the inverse time step, which turns the stored impulse of a 1/60 s step into
    // a force or torque.
    EXPECT_EQ(f->GetReactionForce(60), b2Vec2());
    EXPECT_EQ(m->GetReactionTorque(60), 0.0f);

    // With bounds they drag both bodies together.
    f->SetMaxForce(100);
    f->SetMaxTorque(100);
    Steps(30);
    // Friction removes the relative turning, not the turning itself, so the two spins are compared
    // with each other and not with zero.
    EXPECT_NEAR(b->GetAngularVelocity(), a->GetAngularVelocity(), 1e-3f);
    AssertRecorder recorder;
    f->SetMaxForce(-1);
    f->SetMaxTorque(NAN);
    EXPECT_EQ(recorder.Failed(), (std::vector<std::string>{"b2IsValid(force) && force >= 0.0f",
                                                           "b2IsValid(torque) && torque >= 0.0f"}));
    EXPECT_EQ(f->m_maxForce, -1.0f) << "stored all the same";
}

// Without a frequency the mouse holds the point's velocity but not its
// place, and every step takes 2 % of the body's turning.
TEST_F(JointKinds, MouseWithoutFrequencyDoesNotPull)
{
    world->SetGravity({0, 0});
    b2Body* b = Box(b2_dynamicBody, {10, 0});
    b->SetAngularVelocity(1);
    b2MouseJointDef def;
    def.target = {10, 0};
    def.frequencyHz = 0;
    def.maxForce = 1000;
    auto* j = Make<b2MouseJoint>(def, ground, b);
    // The joint fixes its grab point on the body from def.target when it is made, so the target
    // starts at the body's centre and is moved only afterwards, 5 m away on each axis.
    j->m_targetA = {15, 5};
    Steps(3);
    EXPECT_NEAR(b->GetAngularVelocity(), 0.98f * 0.98f * 0.98f, 1e-6f);
    EXPECT_NEAR(b->GetPosition().x, 10.0f, 1e-5f);

    def.frequencyHz = 5;
    def.target = {10, 4};
    b2Body* pulled = Box(b2_dynamicBody, {10, 4});
    Make<b2MouseJoint>(def, ground, pulled)->m_targetA = {15, 4};
    Steps(60);
    EXPECT_NEAR(pulled->GetPosition().x, 15.0f, 0.5f) << "a spring pulls";

    AssertRecorder recorder;
    def.maxForce = -1;
    def.dampingRatio = INFINITY;
    Make<b2MouseJoint>(def, ground, b);
    EXPECT_EQ(recorder.Failed(), (std::vector<std::string>{"b2IsValid(def->maxForce) && def->maxForce >= 0.0f",
                                                           "b2IsValid(def->dampingRatio) && def->dampingRatio >= 0.0f"}));
}

// The base class is built first, so world and ground exist when the wheels and pins are made. The
// ground is body A of both pins and the wheels are body B, the side a gear turns. Each test starts
// with these two joints, which the joint counts below include.
class GearJoints : public JointKinds {
protected:
    b2Body* wheelA = Box(b2_dynamicBody, {0, 0});
    b2Body* wheelB = Box(b2_dynamicBody, {3, 0});
    b2RevoluteJoint* pinA = Pin(ground, wheelA, {0, 0});
    b2RevoluteJoint* pinB = Pin(ground, wheelB, {3, 0});

    // The def names wheelA and wheelB even when a given joint holds other bodies, as the axle in
    // the last test does. Either joint may be null, which the refusal test uses.
    b2GearJoint* Gear(b2Joint* j1, b2Joint* j2, float ratio = 2.0f)
    {
        b2GearJointDef def;
        def.joint1 = j1;
        def.joint2 = j2;
        def.ratio = ratio;
        return Make<b2GearJoint>(def, wheelA, wheelB);
    }
};

TEST_F(GearJoints, TwoRevolutesTurnAgainstEachOtherByTheRatio)
{
    world->SetGravity({0, 0});
    Gear(pinA, pinB);
    // Uncoupled, that would be the turn. The wheels have equal inertia, so the gear leaves A 4.8
    // rad/s and gives B -2.4: turns of 0.08 and -0.04 rad, and 0.08 + 2 * -0.04 = 0.
    wheelA->SetAngularVelocity(6.0f);  // 0.1 rad in the first step
    Steps(1);
    const float turnA = wheelA->GetAngle();
    EXPECT_NEAR(wheelA->GetAngle() + 2.0f * wheelB->GetAngle(), 0.0f, 1e-4f);
    EXPECT_LT(wheelB->GetAngle(), 0.0f);
    Steps(59);
    EXPECT_NEAR(wheelB->GetAngle(), -0.5f * wheelA->GetAngle(), 1e-3f);
    EXPECT_NE(turnA, wheelA->GetAngle());
}

// A revolute coupled to a prismatic turns as the slider moves.
TEST_F(GearJoints, RevoluteDrivesAPrismatic)
{
    world->SetGravity({0, 0});
    b2Body* slider = Box(b2_dynamicBody, {0, 5});
    b2PrismaticJointDef def;
    def.Initialize(ground, slider, {0, 5}, {1, 0});
    auto* rail = Make<b2PrismaticJoint>(def, ground, slider);
    // The def is filled in by hand because Gear would name wheelB where the slider belongs.
    b2GearJointDef gear;
    gear.joint1 = pinA;
    gear.joint2 = rail;
    gear.ratio = 1.0f;
    Make<b2GearJoint>(gear, wheelA, slider);
    slider->SetLinearVelocity({1, 0});
    Steps(30);
    // The slider has mass 1 and the wheel inertia 1/6, so the slider keeps 6/7 of its speed and
    // covers about 0.43 m in half a second. This rules out a pass with everything at rest.
    EXPECT_GT(std::fabs(slider->GetPosition().x), 0.05f);
    EXPECT_NEAR(wheelA->GetAngle() + rail->GetJointTranslation(), 0.0f, 1e-3f);
}

TEST_F(GearJoints, OverOtherKindsNothingIsMadeWhetherChecksRaiseOrNot)
{
    b2DistanceJointDef def;
    def.length = 3;
    b2Joint* rod = Make<b2DistanceJoint>(def, wheelA, wheelB);
    AssertRecorder recorder;
    EXPECT_EQ(Gear(pinA, rod), nullptr);
    EXPECT_EQ(Gear(nullptr, pinB), nullptr);
    EXPECT_EQ(recorder.Failed(), (std::vector<std::string>{"m_typeB == e_revoluteJoint || m_typeB == e_prismaticJoint",
                                                           "m_typeA == e_revoluteJoint || m_typeA == e_prismaticJoint"}));
    // The three are the two pins and the rod; neither refused gear left a joint behind.
    EXPECT_EQ(world->GetJointCount(), 3);
}

// The recorded joints are about to be destroyed, so the pointers serve only for comparing
// addresses and must not be dereferenced. The using declaration keeps the base's other SayGoodbye
// overloads visible, which the override would hide.
class RecordGoodbyes : public b2DestructionListener {
public:
    void SayGoodbye(b2Joint* joint) override { joints.push_back(joint); }
    using b2DestructionListener::SayGoodbye;
    std::vector<b2Joint*> joints;
};

// Destroying a coupled joint, or a body under one, takes the gear along
// and tells the listener; the world then steps without it.
TEST_F(GearJoints, GoesWithEitherJointItCouples)
{
    RecordGoodbyes goodbyes;
    world->SetDestructionListener(&goodbyes);
    b2GearJoint* first = Gear(pinA, pinB);
    world->DestroyJoint(pinA);
    // Only the gear is reported: a joint the caller destroys itself is not.
    EXPECT_EQ(goodbyes.joints, std::vector<b2Joint*>{first});
    EXPECT_EQ(world->GetJointCount(), 1);
    Steps(2);

    // The old pinA was destroyed above, so a new pin must replace the pointer before another gear
    // uses it.
    pinA = Pin(ground, wheelA, {0, 0});
    b2GearJoint* second = Gear(pinA, pinB);
    world->DestroyJoint(pinB);
    EXPECT_EQ(goodbyes.joints.back(), second);
    Steps(2);

    // The gear sits on wheels A and B; its joints' other body is the ground.
    pinB = Pin(ground, wheelB, {3, 0});
    b2GearJoint* third = Gear(pinA, pinB);
    // New joints go to the front of a body's list, so the ground gives up pinB first. Destroying
    // it takes the gear along, and pinA follows, which yields the order expected below.
    world->DestroyBody(ground);
    EXPECT_EQ(world->GetJointCount(), 0);
    EXPECT_EQ(goodbyes.joints, (std::vector<b2Joint*>{first, second, pinB, third, pinA}))
        << "each pin told before it goes, the gear on the first";
    Steps(2);
    // The listener is a local that dies before the fixture's world, so the world must let go of it
    // first.
    world->SetDestructionListener(nullptr);
}

// A coupled body taken out of the step is left where it is.
TEST_F(GearJoints, InactiveBodyOfACoupledJointStaysPut)
{
    b2Body* hub = Box(b2_dynamicBody, {0, 10});
    b2Body* spinner = Box(b2_dynamicBody, {0, 12});
    b2RevoluteJoint* axle = Pin(hub, spinner, {0, 12});
    Gear(axle, pinB);
    // Nothing pins the hub to the ground, so it is already falling when it is made inactive; its
    // position is read after that.
    Steps(5);
    hub->SetActive(false);
    const b2Vec2 before = hub->GetPosition();
    // The spin gives the gear something to pass on to the axle, so a hub that was still being
    // solved would move.
    wheelB->SetAngularVelocity(5);
    Steps(30);
    EXPECT_EQ(hub->GetPosition(), before);
}

}  // namespace

}  // namespace joint_kinds_test
