// Bodies in a world: creation, mass from fixtures, fixed rotation, forces
// and impulses by body type, sleeping, sweeps and placement, and the
// world's body list with its lock.
#include "AssertRecorder.h"
#include "physics/engine/Body.h"
#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace bodies_test {

using namespace physics;

namespace {

// Builds bodies in a new world for each test and reads their members directly after each call. The
// world is never stepped here, so a stored force stays stored, and every expected value follows
// from the calls and assignments in the test itself. Make places a body, AddBox gives it a box
// fixture, and the mass data that results feeds the checks on centres, impulses, type changes and
// sweeps. The last test raises the world's lock flag by hand and uses AssertRecorder to see which
// checks the refused calls report.
class Bodies : public testing::Test {
protected:
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, -10));

    b2Body* Make(b2BodyType type, b2Vec2 position = {}, float angle = 0)
    {
        b2BodyDef def;
        def.type = type;
        def.position = position;
        def.angle = angle;
        return world->CreateBody(&def);
    }

    // The corners run anticlockwise from the lower left. With the default half extents the box has
    // side 2 and area 4, so density 1 gives mass 4. The box is a local, which works because the
    // fixture keeps a clone of the shape. In a locked world the result is nullptr.
    static b2Fixture* AddBox(b2Body* body, float density, float hx = 1, float hy = 1, b2Vec2 centre = {})
    {
        b2PolygonShape box;
        const b2Vec2 corners[] = {{centre.x - hx, centre.y - hy}, {centre.x + hx, centre.y - hy},
                                  {centre.x + hx, centre.y + hy}, {centre.x - hx, centre.y + hy}};
        box.Set(corners, 4);
        b2FixtureDef def;
        def.shape = &box;
        def.density = density;
        return body->CreateFixture(&def);
    }
};

// The tolerance applies to each axis separately, not to the distance between the two points.
void ExpectNear(b2Vec2 expected, b2Vec2 actual, const char* what, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
    EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
}

TEST_F(Bodies, CreationFromTheDefinition)
{
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = {3, 4};
    def.angle = 0.5f;
    def.linearDamping = 0.25f;
    def.gravityScale = 2;
    def.bullet = true;
    b2Body* body = world->CreateBody(&def);
    // The whole flag word is compared, so an extra flag fails as surely as a lacking one. Only the
    // bullet flag was asked for above; the other three come from the definition's defaults.
    EXPECT_EQ(b2Body::e_awakeFlag | b2Body::e_autoSleepFlag | b2Body::e_bulletFlag | b2Body::e_activeFlag, body->m_flags);
    // Without fixtures the local centre is zero, so the sweep's centre is the position itself,
    // whatever the angle.
    EXPECT_EQ(b2Vec2(3, 4), body->m_sweep.c0);
    EXPECT_EQ(b2Vec2(3, 4), body->m_xf0.p);
    EXPECT_EQ(0.5f, body->m_sweep.a0);
    EXPECT_EQ(0.25f, body->m_linearDamping);
    EXPECT_EQ(2, body->m_gravityScale);
    EXPECT_EQ(body, world->GetBodyList());
    EXPECT_EQ(1, world->GetBodyCount());
}

TEST_F(Bodies, MassComesFromFixturesWithDensity)
{
    // For a box of side 2 the mass is 4 times the density, and the inertia about its centre is
    // m(2² + 2²) / 12: density 1 gives 4 · 8 / 12 = 8/3. A dynamic body whose fixtures add no mass
    // falls back to mass 1 with no inertia.
    const struct {
        const char* what;
        b2BodyType type;
        std::vector<float> densities;  // boxes of side 2 at the origin
        float mass, invMass, inertia;
    } cases[] = {
        {"dynamic without fixtures", b2_dynamicBody, {}, 1, 1, 0},
        {"dynamic with a density-0 fixture", b2_dynamicBody, {0}, 1, 1, 0},
        {"dynamic with density 1", b2_dynamicBody, {1}, 4, 0.25f, 8.0f / 3},
        {"density 0 beside density 2", b2_dynamicBody, {2, 0}, 8, 0.125f, 16.0f / 3},
        {"static", b2_staticBody, {1}, 0, 0, 0},
        {"kinematic", b2_kinematicBody, {1}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        b2Body* body = Make(c.type);
        EXPECT_EQ(c.type == b2_dynamicBody ? 1 : 0, body->m_mass) << c.what << ", before any fixture";
        // Each new fixture brings the mass up to date, so the values below must be the sum over
        // all boxes. In the {2, 0} case the weightless box comes last and must leave the 8 as it
        // was.
        for (float density : c.densities) AddBox(body, density);
        EXPECT_NEAR(c.mass, body->m_mass, 1e-5f) << c.what;
        EXPECT_NEAR(c.invMass, body->m_invMass, 1e-5f) << c.what;
        EXPECT_NEAR(c.inertia, body->m_I, 1e-5f) << c.what;
        // The inverse is compared exactly with one derived from the body's own inertia. Zero
        // inertia must give a zero inverse, not a division by zero.
        EXPECT_EQ(c.inertia > 0 ? 1 / body->m_I : 0, body->m_invI) << c.what;
    }
}

TEST_F(Bodies, AnOffCentreFixtureMovesTheCentreAndKeepsTheMotion)
{
    b2Body* body = Make(b2_dynamicBody, {1, 1}, b2_pi / 2);
    // The spin has to be there before the fixture arrives, since the shift of the centre is what
    // changes the linear velocity. With w = 2 and r = (0, 2) in the world, w × r is (−4, 0).
    body->m_angularVelocity = 2;
    AddBox(body, 1, 1, 1, {2, 0});
    ExpectNear({2, 0}, body->GetLocalCenter(), "local centre");
    // The quarter turn takes the local centre (2, 0) to (0, 2), and the position (1, 1) is added.
    ExpectNear({1, 3}, body->GetWorldCenter(), "turned a quarter");
    // Both ends of the sweep move together, so the new centre does not look like motion within a
    // step.
    EXPECT_EQ(body->m_sweep.c, body->m_sweep.c0);
    // The body origin keeps still: the new centre moves at w × r.
    ExpectNear({-4, 0}, body->GetLinearVelocity(), "velocity of the new centre");
    // The inertia is taken about the centre of mass. About the body origin it would be larger by 4
    // · 2² = 16.
    EXPECT_NEAR(8.0f / 3, body->GetInertia(), 1e-5f);
}

TEST_F(Bodies, FixedRotationStopsTheSpinAndKeepsTheCentre)
{
    b2Body* body = Make(b2_dynamicBody, {0, 0}, 0.3f);
    AddBox(body, 1, 1, 0.5f, {1, 0});
    // Set after the fixture, so the centre had already moved while the body was still, and the
    // velocity saved below is zero.
    body->m_angularVelocity = 3;
    const b2Vec2 centre = body->GetWorldCenter();
    const b2Vec2 velocity = body->GetLinearVelocity();
    body->SetFixedRotation(true);
    EXPECT_TRUE(body->IsFixedRotation());
    EXPECT_EQ(0, body->GetAngularVelocity());
    EXPECT_EQ(0, body->m_I);
    EXPECT_EQ(0, body->m_invI);
    ExpectNear(centre, body->GetWorldCenter(), "centre");
    ExpectNear(velocity, body->GetLinearVelocity(), "velocity");
    // Clearing the flag computes the inertia from the fixture again, which brings back a positive
    // inverse.
    body->SetFixedRotation(false);
    EXPECT_GT(body->m_invI, 0);
}

TEST_F(Bodies, ForcesAndImpulsesMoveOnlyDynamicBodies)
{
    // The force and the linear impulse act at (0, 1), off the centre, so they would show in the
    // rotation as well as in the motion.
    const std::pair<const char*, std::function<void(b2Body*)>> pushes[] = {
        {"force", [](b2Body* b) { b->ApplyForce({1, 0}, {0, 1}); }},
        {"torque", [](b2Body* b) { b->ApplyTorque(2); }},
        {"linear impulse", [](b2Body* b) { b->ApplyLinearImpulse({4, 0}, {0, 1}); }},
        {"angular impulse", [](b2Body* b) { b->ApplyAngularImpulse(2); }},
    };
    for (const auto& [what, push] : pushes) {
        for (b2BodyType type : {b2_staticBody, b2_kinematicBody}) {
            b2Body* body = Make(type);
            AddBox(body, 1);
            // The body sleeps first, so that waking it would betray a push that was not ignored.
            body->SetAwake(false);
            push(body);
            EXPECT_FALSE(body->IsAwake()) << what << " type " << type;
            EXPECT_EQ(b2Vec2(), body->GetLinearVelocity()) << what;
            EXPECT_EQ(0, body->GetAngularVelocity()) << what;
            // A force changes no velocity until a step, so the accumulators have to be checked as
            // well.
            EXPECT_EQ(b2Vec2(), body->m_force) << what;
            EXPECT_EQ(0, body->m_torque) << what;
        }
        b2Body* body = Make(b2_dynamicBody);
        AddBox(body, 1);
        body->SetAwake(false);
        push(body);
        EXPECT_TRUE(body->IsAwake()) << what;
        EXPECT_EQ(0, body->m_sleepTime) << what;
    }
    // Above the centre, pushing right: torque −1; impulse 4 on 4 kg.
    b2Body* body = Make(b2_dynamicBody);
    // A new body, because those in the loop already carry the results of their push. It has mass 4
    // and inertia 8/3.
    AddBox(body, 1);
    body->ApplyForce({1, 0}, {0, 1});
    // The torque is r × F = 0 · 0 − 1 · 1.
    EXPECT_EQ(-1, body->m_torque);
    body->ApplyLinearImpulse({4, 0}, {0, 1});
    ExpectNear({1, 0}, body->GetLinearVelocity(), "impulse");
    // r × impulse is −4, and the inverse inertia 3/8 makes it −1.5. The earlier force adds
    // nothing, as it still waits in the accumulator.
    EXPECT_NEAR(-4 * 3.0f / 8, body->GetAngularVelocity(), 1e-5f);
}

TEST_F(Bodies, SleepingAndVelocities)
{
    b2Body* body = Make(b2_dynamicBody);
    body->m_linearVelocity = {1, 2};
    body->m_angularVelocity = 3;
    body->m_force = {4, 5};
    body->m_torque = 6;
    body->m_sleepTime = 1;
    // Going to sleep clears velocities, force and torque, so nothing of the old motion is left
    // when the body wakes.
    body->SetAwake(false);
    EXPECT_FALSE(body->IsAwake());
    EXPECT_EQ(b2Vec2(), body->m_linearVelocity);
    EXPECT_EQ(0, body->m_angularVelocity);
    EXPECT_EQ(b2Vec2(), body->m_force);
    EXPECT_EQ(0, body->m_torque);
    // Zero velocity does not wake; any other does.
    body->SetLinearVelocity({0, 0});
    EXPECT_FALSE(body->IsAwake());
    body->SetLinearVelocity({0, 1});
    EXPECT_TRUE(body->IsAwake());

    b2Body* still = Make(b2_staticBody);
    still->SetAwake(false);
    // A static body refuses the velocity before it can wake. The kinematic body below takes it and
    // wakes, although forces and impulses do not move it.
    still->SetLinearVelocity({1, 0});
    EXPECT_EQ(b2Vec2(), still->GetLinearVelocity());
    EXPECT_FALSE(still->IsAwake());
    b2Body* moving = Make(b2_kinematicBody);
    moving->SetAwake(false);
    moving->SetLinearVelocity({1, 0});
    EXPECT_EQ(b2Vec2(1, 0), moving->GetLinearVelocity());
    EXPECT_TRUE(moving->IsAwake());
    moving->SetBullet(true);
    EXPECT_TRUE(moving->IsBullet());
}

TEST_F(Bodies, TypeChangesResetTheMass)
{
    b2Body* body = Make(b2_kinematicBody, {2, 0});
    AddBox(body, 1, 1, 1, {1, 0});
    body->m_linearVelocity = {3, 0};
    body->SetAwake(false);
    // The fixture was there all along, but its mass counts only from here. The centre goes to (2,
    // 0) + (1, 0) = (3, 0), and the change of type also wakes the body.
    body->SetType(b2_dynamicBody);
    EXPECT_NEAR(4, body->GetMass(), 1e-5f);
    ExpectNear({3, 0}, body->GetWorldCenter(), "centre");
    EXPECT_TRUE(body->IsAwake());
    // Leaves a force in the accumulator for the change to static to clear.
    body->ApplyForce({1, 0}, {0, 0});
    body->SetType(b2_staticBody);
    EXPECT_EQ(0, body->GetMass());
    EXPECT_EQ(b2Vec2(), body->GetLinearVelocity());
    EXPECT_EQ(b2Vec2(), body->m_force);
    ExpectNear({2, 0}, body->GetWorldCenter(), "a static body's centre is its origin");
}

TEST_F(Bodies, SweepsAndPlacement)
{
    b2Body* body = Make(b2_dynamicBody);
    AddBox(body, 1, 1, 1, {1, 0});
    body->m_sweep.c0 = {0, 0};
    body->m_sweep.c = {4, 0};
    body->m_sweep.a0 = 0;
    body->m_sweep.a = b2_pi;
    body->m_sweep.alpha0 = 0.5f;
    // The start of the sweep moves by the weight (0.75 − 0.5) / (1 − 0.5) = 0.5, so c0 goes
    // halfway from 0 to 4 and a0 halfway to π. The end is then drawn back to the same place.
    body->Advance(0.75f);
    // From 0.5 to 0.75 is half of what is left of the step.
    ExpectNear({2, 0}, body->m_sweep.c0, "c0");
    EXPECT_NEAR(b2_pi / 2, body->m_sweep.a0, 1e-6f);
    EXPECT_EQ(body->m_sweep.c0, body->m_sweep.c);
    EXPECT_EQ(0.75f, body->m_sweep.alpha0);
    // The origin sits one unit back from the centre along the body's x axis.
    ExpectNear({2, -1}, body->GetPosition(), "origin");

    body->SetAwake(false);
    // Half a turn takes the local centre (1, 0) to (−1, 0), hence (4, 5). Placement sets both ends
    // of the sweep and the old transform, and leaves the body asleep.
    body->SetTransform({5, 5}, b2_pi);
    EXPECT_FALSE(body->IsAwake());
    ExpectNear({4, 5}, body->GetWorldCenter(), "centre after placement");
    EXPECT_EQ(body->m_sweep.c, body->m_sweep.c0);
    EXPECT_EQ(b2_pi, body->m_sweep.a0);
    EXPECT_EQ(body->m_xf.p, body->m_xf0.p);
    body->m_sweep.c = {0, 0};
    // Works the other way round from SetTransform: the origin is the sweep's centre less the
    // turned local centre, (0, 0) − (−1, 0) = (1, 0).
    body->SynchronizeTransform();
    ExpectNear({1, 0}, body->GetPosition(), "transform from the sweep");
}

TEST_F(Bodies, FixturesTakeTheirDefinitionAndAClone)
{
    b2Body* body = Make(b2_dynamicBody);
    b2ChainShape chain;
    const b2Vec2 points[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    chain.CreateLoop(points, 4);
    b2FixtureDef def;
    def.shape = &chain;
    def.friction = 0.7f;
    def.restitution = 0.3f;
    def.isSensor = true;
    def.filter.groupIndex = -2;
    b2Fixture* fixture = body->CreateFixture(&def);
    EXPECT_NE(&chain, fixture->GetShape());
    EXPECT_EQ(b2Shape::e_chain, fixture->GetShape()->GetType());
    EXPECT_EQ(0.7f, fixture->m_friction);
    EXPECT_EQ(0.3f, fixture->m_restitution);
    EXPECT_TRUE(fixture->m_isSensor);
    EXPECT_EQ(-2, fixture->m_filter.groupIndex);
    // An active body's fixture has one proxy per chain link.
    EXPECT_EQ(4, fixture->m_proxyCount);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i, fixture->m_proxies[i].childIndex);
        EXPECT_EQ(fixture, fixture->m_proxies[i].fixture);
        EXPECT_NE(-1, fixture->m_proxies[i].proxyId);
    }
    body->SetActive(false);
    EXPECT_EQ(0, fixture->m_proxyCount);
    // The count is already 0, yet the entries can still be read: deactivation resets the ids and
    // keeps the array for the next activation.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(-1, fixture->m_proxies[i].proxyId);
    EXPECT_EQ(0, world->GetProxyCount());
    body->SetActive(true);
    EXPECT_TRUE(world->m_flags & b2World::e_newFixture);
    b2Fixture* box = AddBox(body, 1);
    EXPECT_EQ(box, body->GetFixtureList());
    EXPECT_EQ(2, body->m_fixtureCount);
    EXPECT_NEAR(4, body->GetMass(), 1e-5f);
    body->DestroyFixture(box);
    EXPECT_EQ(1, body->m_fixtureCount);
    EXPECT_EQ(fixture, body->GetFixtureList());
    // With the box gone only the weightless chain is left, so the mass falls back to 1.
    EXPECT_EQ(1, body->GetMass());
    // The world's tear-down returns the chain's own vertex array too.
}

TEST_F(Bodies, TheWorldListsBodiesAndRefusesChangesWhileLocked)
{
    b2Body* first = Make(b2_dynamicBody);
    b2Body* second = Make(b2_staticBody);
    b2Body* third = Make(b2_kinematicBody);
    AddBox(second, 1);
    EXPECT_EQ(third, world->GetBodyList());
    // New bodies go to the head, so the list runs third, second, first. Taking out the middle one
    // has to join its neighbours in both directions.
    world->DestroyBody(second);
    EXPECT_EQ(2, world->GetBodyCount());
    EXPECT_EQ(first, third->GetNext());
    EXPECT_EQ(third, first->m_prev);

    // Created after the first DestroyBody, so that call is not counted. As a local it also puts
    // the old hook back before the fixture's world is destroyed.
    AssertRecorder checks;
    world->m_flags |= b2World::e_locked;
    b2BodyDef def;
    EXPECT_EQ(nullptr, world->CreateBody(&def));
    world->DestroyBody(first);
    EXPECT_EQ(nullptr, AddBox(third, 1));
    third->SetType(b2_dynamicBody);
    third->SetTransform({9, 9}, 1);
    EXPECT_EQ(2, world->GetBodyCount());
    EXPECT_EQ(b2_kinematicBody, third->GetType());
    EXPECT_EQ(b2Vec2(), third->GetPosition());
    // Five calls were refused, but only two of them report a failed check; the others return
    // without one.
    EXPECT_EQ((std::vector<std::string>{"IsLocked() == false", "IsLocked() == false"}), checks.Failed());
    // Read before the two DestroyBody calls below, which would raise the count. It is absent from
    // the failures above, so it passed.
    EXPECT_EQ(1, checks.Reported("m_bodyCount > 0"));
    world->m_flags &= ~b2World::e_locked;
    world->DestroyBody(first);
    world->DestroyBody(third);
    EXPECT_EQ(nullptr, world->GetBodyList());
    EXPECT_EQ(0, world->GetBodyCount());
}

}  // namespace

}  // namespace bodies_test
