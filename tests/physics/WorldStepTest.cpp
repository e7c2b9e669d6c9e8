// The world step: integration and its limits, the contact solver through
// whole steps, sleeping, listener reports and the lock, islands, the
// time-of-impact pass, debug drawing and per-step allocation.
#include "physics/engine/Body.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/Contact.h"
#include "physics/engine/EdgeShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace world_step_test {

using namespace physics;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// Gravity is +10 on y, so down is towards greater y: a floor lies at a larger y than what rests on
// it, and a negative y velocity means upwards.
class WorldStep : public testing::Test {
protected:
    // Held by pointer so that a test can replace it with a fresh world. The bodies belong to the
    // world, so pointers from the old one are dead after that.
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 10));

    b2Body* Make(b2BodyType type, b2Vec2 position, b2Vec2 velocity = {})
    {
        b2BodyDef def;
        def.type = type;
        def.position = position;
        def.linearVelocity = velocity;
        return world->CreateBody(&def);
    }
    // hx and hy are half sizes: 0.5 and 0.5 make a box of side 1.
    static b2Fixture* AddBox(b2Body* body, float hx, float hy, float restitution = 0, float friction = 0.6f)
    {
        b2PolygonShape box;
        box.SetAsBox(hx, hy);
        return Add(body, box, restitution, friction);
    }
    static b2Fixture* AddCircle(b2Body* body, float radius, float restitution = 0)
    {
        b2CircleShape circle;
        circle.m_radius = radius;
        return Add(body, circle, restitution, 0.6f);
    }
    // CreateFixture clones the shape, so callers may pass one that lives on their stack. Density 1
    // gives dynamic bodies their mass.
    static b2Fixture* Add(b2Body* body, const b2Shape& shape, float restitution, float friction)
    {
        b2FixtureDef def;
        def.shape = &shape;
        def.density = 1;
        def.restitution = restitution;
        def.friction = friction;
        return body->CreateFixture(&def);
    }
    // A static floor whose top is at y.
    b2Body* Ground(float y = 10)
    {
        // The box is 1 high on either side of its centre, so a centre at y + 1 puts the top at y.
        // The floor reaches from x = -50 to 50.
        b2Body* ground = Make(b2_staticBody, {0, y + 1});
        AddBox(ground, 50, 1);
        return ground;
    }
    // Uses the same iteration count for the velocity and the position solver.
    void Steps(int n, int iterations = 10)
    {
        for (int i = 0; i < n; ++i) world->Step(kDt, iterations, iterations);
    }
};

TEST_F(WorldStep, FreeFallFollowsTheSemiImplicitSum)
{
    const float y0 = 1, v0 = -2;
    b2Body* body = Make(b2_dynamicBody, {0, y0}, {0, v0});
    AddCircle(body, 0.5f);
    for (int n = 1; n <= 60; ++n) {
        Steps(1);
        // Each step updates the velocity before the position, so gravity adds g * dt * dt * (1 + 2
        // + ... + n). After 60 steps that is about 5.083, where the exact fall over one second
        // would be 5.
        const float expected = y0 + v0 * n * kDt + 10.0f * kDt * kDt * n * (n + 1) / 2.0f;
        ASSERT_NEAR(body->GetPosition().y, expected, 2e-5f) << "step " << n;
    }
}

TEST_F(WorldStep, SpeedLimitsAndDamping)
{
    // Without gravity the limits and the damping are the only things that change these speeds.
    world->SetGravity({0, 0});
    b2Body* fast = Make(b2_dynamicBody, {0, 0}, {300, 0});
    AddCircle(fast, 0.5f);
    b2Body* spinning = Make(b2_dynamicBody, {10, 0});
    AddCircle(spinning, 0.5f);
    spinning->m_angularVelocity = 200;
    b2Body* damped = Make(b2_dynamicBody, {20, 0}, {5, 0});
    AddCircle(damped, 0.5f);
    // 120 times 1/60 is 2, which would make the factor 1 - 2 negative. It is held at 0, so the
    // body stops dead instead of turning back.
    damped->SetLinearDamping(120);
    b2Body* kinematic = Make(b2_kinematicBody, {30, 0}, {300, 0});
    Steps(1);
    // 300 / 60 would be a move of 5, but one step covers at most 2, and the speed is cut in the
    // same ratio to 120. Spin is held to a quarter turn a step, which is 94.25 a second.
    EXPECT_NEAR(fast->GetPosition().x, 2.0f, 1e-5f);
    EXPECT_NEAR(fast->GetLinearVelocity().x, 120.0f, 1e-3f);
    EXPECT_NEAR(spinning->GetAngle(), b2_pi / 2, 1e-5f);
    EXPECT_NEAR(spinning->GetAngularVelocity(), 94.24778f, 1e-3f);
    EXPECT_EQ(damped->GetLinearVelocity(), b2Vec2(0, 0));
    EXPECT_NEAR(kinematic->GetPosition().x, 32.0f, 1e-4f) << "kinematic bodies are limited too";
}

TEST_F(WorldStep, RestitutionBouncesOnlyAboveTheThreshold)
{
    world->SetGravity({0, 0});
    Ground(10);
    b2Body* quick = Make(b2_dynamicBody, {0, 9.0f}, {0, 5});
    // The floor's restitution is 0 and the ball's is 1, yet the ball gets its full speed back: the
    // pair takes the larger of the two.
    AddCircle(quick, 0.5f, 1.0f);
    // Starts 0.01 above the floor at speed 0.5, too slow to bounce, so restitution 1 makes no
    // difference and the ball just stops.
    b2Body* slow = Make(b2_dynamicBody, {5, 9.49f}, {0, 0.5f});
    AddCircle(slow, 0.5f, 1.0f);
    Steps(30);
    EXPECT_NEAR(quick->GetLinearVelocity().y, -5.0f, 0.05f);
    EXPECT_NEAR(slow->GetLinearVelocity().y, 0.0f, 1e-3f);
}

// A listener for one test: each hook is an optional function.
struct Listener : b2ContactListener {
    std::function<void(b2Contact*)> begin, end;
    std::function<void(b2Contact*, const b2ContactImpulse*)> post;
    int begins = 0, ends = 0, preSolves = 0;
    void BeginContact(b2Contact* c) override
    {
        ++begins;
        // Hooks are optional and calling an empty std::function throws, hence the test. The count
        // goes up first, so it includes a call whose hook throws.
        if (begin) begin(c);
    }
    void EndContact(b2Contact* c) override
    {
        ++ends;
        if (end) end(c);
    }
    void PreSolve(b2Contact*, const b2Manifold*) override { ++preSolves; }
    void PostSolve(b2Contact* c, const b2ContactImpulse* impulse) override
    {
        if (post) post(c, impulse);
    }
};

TEST_F(WorldStep, FrictionNeverExceedsTheCone)
{
    Listener listener;
    // Counts the contact points checked, so the test cannot pass merely because no impulse was
    // reported.
    int reports = 0;
    listener.post = [&](b2Contact* c, const b2ContactImpulse* impulse) {
        for (int32_t i = 0; i < impulse->count; ++i) {
            // The tiny factor and offset leave room for rounding; the offset matters when the
            // normal impulse is zero.
            ++reports;
            EXPECT_LE(std::fabs(impulse->tangentImpulses[i]),
                      c->GetFriction() * impulse->normalImpulses[i] * (1 + 1e-6f) + 1e-9f);
        }
    };
    world->SetContactListener(&listener);
    Ground(10);
    b2Body* slider = Make(b2_dynamicBody, {0, 9.5f}, {8, 0});
    AddBox(slider, 0.5f, 0.5f);
    Steps(60);
    EXPECT_GT(reports, 60);
    EXPECT_LT(slider->GetLinearVelocity().x, 8.0f);
}

TEST_F(WorldStep, PositionCorrectionIsClampedAndHasASlop)
{
    struct Case {
        // One pass pushes by 0.2 * (overlap - 0.005), held between 0 and 0.2. An overlap of 0.5
        // gives 0.2 * 0.495 = 0.099, one of 1.2 would give 0.239 and is cut to 0.2, and one at or
        // below the slop gives nothing.
        float overlap;
        float push;
    } cases[] = {{1.2f, 0.2f}, {1.005f, 0.2f}, {0.5f, 0.2f * 0.495f}, {0.005f, 0.0f}, {0.003f, 0.0f}};
    for (const Case& c : cases) {
        // A fresh world for each case, so the previous ball cannot push this one.
        world = std::make_unique<b2World>(b2Vec2(0, 0));
        // With the time-of-impact pass off, the position solver is the one thing left that can
        // move the ball.
        world->m_continuousPhysics = false;
        Ground(10);
        // The overlap counts the ground's skin.
        b2Body* ball = Make(b2_dynamicBody, {0, 9.5f - b2_polygonRadius + c.overlap});
        AddCircle(ball, 0.5f);
        // A single position iteration, so the distance moved is one push and not the sum of
        // several.
        world->Step(kDt, 1, 1);
        EXPECT_NEAR(9.5f - b2_polygonRadius + c.overlap - ball->GetPosition().y, c.push, 1e-4f) << "overlap " << c.overlap;
    }
}

TEST_F(WorldStep, IslandsSleepTogetherAfterHalfASecondAndAnInsomniacKeepsThemAwake)
{
    Ground(10);
    b2Body* bottom = Make(b2_dynamicBody, {0, 9.5f});
    AddBox(bottom, 0.5f, 0.5f);
    b2Body* top = Make(b2_dynamicBody, {0, 8.5f});
    AddBox(top, 0.5f, 0.5f);
    b2Body* alone = Make(b2_dynamicBody, {10, 9.5f});
    AddBox(alone, 0.5f, 0.5f);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(10, 8.5f);
    // This body rests on alone and shares its island, so it keeps that one awake as well.
    def.allowSleep = false;
    b2Body* insomniac = world->CreateBody(&def);
    AddBox(insomniac, 0.5f, 0.5f);

    int asleepAt = -1;
    for (int n = 1; n <= 300 && asleepAt < 0; ++n) {
        Steps(1);
        if (!bottom->IsAwake()) asleepAt = n;
        // The check on top runs just once, in the very step that puts bottom to sleep.
        if (asleepAt < 0) continue;
        EXPECT_FALSE(top->IsAwake()) << "the whole island sleeps at once";
    }
    // 30 steps of 1/60 are half a second. If bottom never fell asleep, asleepAt is still -1 and
    // this fails too.
    ASSERT_GE(asleepAt, 30) << "not before half a second at rest";
    EXPECT_EQ(top->GetLinearVelocity(), b2Vec2(0, 0));
    Steps(60);
    // Both stacks stand on the same floor, yet one sleeps while the other stays awake: a static
    // body does not tie islands together.
    EXPECT_TRUE(alone->IsAwake());
    EXPECT_TRUE(insomniac->IsAwake());
}

TEST_F(WorldStep, ZeroStepUpdatesContactsButMovesNothing)
{
    Listener listener;
    world->SetContactListener(&listener);
    Ground(10);
    b2Body* ball = Make(b2_dynamicBody, {0, 9.5f}, {1, 1});
    AddCircle(ball, 0.5f);
    Steps(1);
    // Puts the ball back where it touches the floor, so the zero step finds the contact still
    // touching and reports no second begin.
    ball->SetTransform({0, 9.5f}, 0);
    // The next real step uses this rate to scale the stored impulses to its own length, so a step
    // of zero must leave it alone.
    const float invDt0 = world->m_inv_dt0;
    const b2Vec2 velocity = ball->GetLinearVelocity();
    world->Step(0, 10, 10);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(ball->GetPosition(), b2Vec2(0, 9.5f));
    // Moves the ball far off the floor. The zero step still updates contacts, so this ends the
    // touch although no time passes.
    ball->SetTransform({0, 5}, 0);
    world->Step(0, 10, 10);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(ball->GetPosition(), b2Vec2(0, 5));
    EXPECT_EQ(ball->GetLinearVelocity(), velocity);
    EXPECT_EQ(world->m_inv_dt0, invDt0);
}

TEST_F(WorldStep, NewFixturesFindContactsAtTheStartOfTheNextStep)
{
    Listener listener;
    world->SetContactListener(&listener);
    Ground(10);
    // Lets the world take a step with the floor alone, so the ball is a later addition.
    Steps(1);
    b2Body* ball = Make(b2_dynamicBody, {0, 9.5f});
    AddCircle(ball, 0.5f);
    // Creating the fixture does not look for partners. The next step searches first and updates
    // contacts after that, so the touch begins within that same step.
    EXPECT_EQ(world->GetContactCount(), 0);
    Steps(1);
    EXPECT_EQ(world->GetContactCount(), 1);
    EXPECT_EQ(listener.begins, 1) << "found before the contacts are updated";
}

TEST_F(WorldStep, DestroyingABodyInsideACallbackDoesNothingAfterwardsItEndsItsContacts)
{
    Listener listener;
    world->SetContactListener(&listener);
    Ground(10);
    b2Body* ball = Make(b2_dynamicBody, {0, 9.5f});
    AddCircle(ball, 0.5f);
    // The world is locked while listeners run, so this call is ignored and the ball outlives the
    // step.
    listener.begin = [&](b2Contact*) { world->DestroyBody(ball); };
    Steps(1);
    EXPECT_EQ(world->GetBodyCount(), 2);
    EXPECT_FALSE(world->IsLocked());
    // The hook still refers to the ball, which is about to be destroyed.
    listener.begin = nullptr;
    world->DestroyBody(ball);
    EXPECT_EQ(world->GetBodyCount(), 1);
    // Destroying a body that is touching something reports the end of the touch.
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(world->GetContactCount(), 0);
    Steps(2);
}

TEST_F(WorldStep, AStaticBodyJoinsEveryIslandOnIt)
{
    b2Body* ground = Ground(10);
    // The boxes are 40 apart and share just the floor, so each has an island of its own and both
    // islands need the floor in them.
    b2Body* left = Make(b2_dynamicBody, {-20, 9.0f});
    AddBox(left, 0.5f, 0.5f);
    b2Body* right = Make(b2_dynamicBody, {20, 9.0f});
    AddBox(right, 0.5f, 0.5f);
    Steps(120);
    EXPECT_NEAR(left->GetPosition().y, 9.5f, 0.02f);
    EXPECT_NEAR(right->GetPosition().y, 9.5f, 0.02f);
    // The mark that a body has been put in an island must be off again after the step, even on a
    // static body taken by two of them.
    EXPECT_FALSE(ground->m_flags & b2Body::e_islandFlag);
}

TEST_F(WorldStep, BulletsStopAtThinWallsOtherFastBodiesTunnelThroughEachOther)
{
    world->SetGravity({0, 0});
    b2Body* wall = Make(b2_staticBody, {10, 0});
    AddBox(wall, 0.05f, 5);
    // 110 / 60 is about 1.83 a step, below the limit of 2. Step 5 ends near x = 9.17 and step 6
    // would end at 11, so without continuous collision the ball would skip the wall, which is 0.1
    // thick.
    b2Body* bullet = Make(b2_dynamicBody, {0, 0}, {110, 0});
    AddCircle(bullet, 0.1f);
    bullet->SetBullet(true);
    b2Body* a = Make(b2_dynamicBody, {0, 20}, {110, 0});
    AddCircle(a, 0.1f);
    // The two close by about 3.67 a step from 3 apart, so they swap sides in the first step
    // without overlapping at the end of it.
    b2Body* b = Make(b2_dynamicBody, {3, 20}, {-110, 0});
    AddCircle(b, 0.1f);
    Steps(20);
    EXPECT_LT(bullet->GetPosition().x, 10.0f);
    EXPECT_GT(a->GetPosition().x, b->GetPosition().x) << "non-bullets passed through each other";
}

// A listener inside the time-of-impact pass makes a fast body a bullet:
// its impact with a thin dynamic plank is found in the same pass.
TEST_F(WorldStep, ABulletMadeInsideTheImpactPassStopsAtAThinPlankThatStep)
{
    Listener listener;
    world->SetContactListener(&listener);
    world->SetGravity({0, 0});
    b2Body* wall = Make(b2_staticBody, {10, 0});
    AddBox(wall, 0.05f, 5);
    b2Body* trigger = Make(b2_dynamicBody, {0, 0}, {110, 0});
    AddCircle(trigger, 0.1f);
    trigger->SetBullet(true);
    b2Body* plank = Make(b2_dynamicBody, {10, 20});
    AddBox(plank, 0.05f, 5);
    // Keeps the same x and speed as trigger, so both reach x = 10 in the same step. The pairs are
    // 20 apart on y and do not disturb each other.
    b2Body* fast = Make(b2_dynamicBody, {0, 20}, {110, 0});
    AddCircle(fast, 0.1f);
    listener.begin = [&](b2Contact* c) {
        // Called when trigger touches the wall, in the middle of the impact pass. Against the
        // dynamic plank, fast is swept just as long as it is a bullet.
        if (c->GetFixtureA()->GetBody() == wall || c->GetFixtureB()->GetBody() == wall) fast->SetBullet(true);
    };
    int steps = 0;
    // Ends with the step that made fast a bullet, so the position below is that step's result. The
    // cap of 20 stops the loop if the wall is never hit.
    while (!fast->IsBullet() && steps < 20) {
        Steps(1);
        ++steps;
    }
    ASSERT_TRUE(fast->IsBullet());
    EXPECT_LT(trigger->GetPosition().x, 10.0f);
    EXPECT_LT(fast->GetPosition().x, plank->GetPosition().x) << "passed through the plank in step " << steps;
}

TEST_F(WorldStep, ContactsTakeAtMostNineImpactsPerStep)
{
    world->SetGravity({0, 0});
    b2Body* left = Make(b2_staticBody, {0, 0});
    AddBox(left, 0.05f, 5);
    b2Body* right = Make(b2_staticBody, {0.6f, 0});
    AddBox(right, 0.05f, 5);
    // The inner faces are 0.5 apart and the ball is 0.4 wide, leaving 0.1 to move in. At 100 / 60,
    // about 1.67 a step, it would need some 16 bounces, enough to reach the limit.
    b2Body* ball = Make(b2_dynamicBody, {0.3f, 0}, {100, 0});
    AddCircle(ball, 0.2f, 1.0f);
    ball->SetBullet(true);
    for (int n = 0; n < 30; ++n) {
        Steps(1);
        // A contact is passed over once its count exceeds b2_maxSubSteps, so the count can end one
        // above that.
        for (b2Contact* c = world->GetContactList(); c; c = c->GetNext()) ASSERT_LE(c->m_toiCount, b2_maxSubSteps + 1);
    }
    // Running out of impacts must not let the ball slip through a wall.
    EXPECT_GT(ball->GetPosition().x, 0.0f);
    EXPECT_LT(ball->GetPosition().x, 0.6f);
}

TEST_F(WorldStep, AnErrorRaisedInsideAStepUnlocksTheWorldAndReturnsTheScratch)
{
    Listener listener;
    listener.post = [](b2Contact*, const b2ContactImpulse*) { throw std::runtime_error("raised"); };
    world->SetContactListener(&listener);
    Ground(10);
    b2Body* ball = Make(b2_dynamicBody, {0, 9.5f});
    AddCircle(ball, 0.5f);
    // The error comes out of PostSolve, while the world is locked and the solver holds scratch
    // memory, and it passes through Step to the caller.
    EXPECT_THROW(Steps(1), std::runtime_error);
    EXPECT_FALSE(world->IsLocked());
    EXPECT_EQ(world->m_stackAllocator.GetEntryCount(), 0);
    // With the hook left in place the next step would throw again.
    listener.post = nullptr;
    // A locked world refuses to create bodies, so getting one shows that the lock is really gone.
    EXPECT_NE(Make(b2_dynamicBody, {5, 0}), nullptr);
    Steps(1);
}

TEST_F(WorldStep, ContactKindsPutTheKindNamedFirstAsFixtureA)
{
    world->SetGravity({0, 0});
    // A circle body created first, so its fixture is found as A.
    b2Body* ballBody = Make(b2_dynamicBody, {0, 0});
    b2Fixture* ball = AddCircle(ballBody, 0.5f);
    b2Body* boxBody = Make(b2_dynamicBody, {0.8f, 0});
    b2Fixture* box = AddBox(boxBody, 0.5f, 0.5f);
    AddBox(boxBody, 0.5f, 0.5f);  // the same body's fixtures never pair
    b2EdgeShape edge;
    edge.Set({-2, 0}, {2, 0});
    b2Body* edgeA = Make(b2_staticBody, {0, 3});
    Add(edgeA, edge, 0, 0.6f);
    b2Body* edgeB = Make(b2_kinematicBody, {0, 3});
    Add(edgeB, edge, 0, 0.6f);
    Steps(1);
    int circlePolygon = 0;
    for (b2Contact* c = world->GetContactList(); c; c = c->GetNext()) {
        EXPECT_NE(c->GetFixtureA()->GetShape()->GetType(), b2Shape::e_edge) << "edges never meet edges";
        // The ball's body was created first, but the contact swaps the pair so that the polygon
        // comes first.
        if (c->GetFixtureA() == box && c->GetFixtureB() == ball) ++circlePolygon;
        EXPECT_NE(c->GetFixtureA()->GetBody(), c->GetFixtureB()->GetBody());
    }
    EXPECT_EQ(circlePolygon, 1) << "the polygon is fixture A";
    // The ball meets each of the two boxes on boxBody. The edges add nothing, although they lie on
    // the same spot.
    EXPECT_EQ(world->GetContactCount(), 2);
}

TEST_F(WorldStep, SensorsReportBeginAndEndButNeverSolve)
{
    Listener listener;
    world->SetContactListener(&listener);
    world->SetGravity({0, 0});
    b2Body* area = Make(b2_staticBody, {0, 0});
    // Set before the first step, so the contact is a sensor's from its beginning.
    AddBox(area, 1, 1)->m_isSensor = true;
    b2Body* ball = Make(b2_dynamicBody, {-3, 0}, {6, 0});
    AddCircle(ball, 0.25f);
    // At 0.1 a step the ball goes from x = -3 to 6. With its radius of 0.25 it touches the area
    // from about -1.25 to 1.25, which makes one begin and one end.
    Steps(90);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(listener.preSolves, 0);
    EXPECT_NEAR(ball->GetLinearVelocity().x, 6.0f, 1e-6f) << "passed straight through";
}

TEST_F(WorldStep, TypeChangesAndPlacementRemakeContacts)
{
    Listener listener;
    world->SetContactListener(&listener);
    Ground(10);
    b2Body* box = Make(b2_kinematicBody, {0, 9.5f}, {0, 1});
    AddBox(box, 0.5f, 0.5f);
    b2Body* ball = Make(b2_dynamicBody, {0.9f, 9.5f});
    b2Fixture* ballFixture = AddCircle(ball, 0.5f);
    b2Body* far = Make(b2_dynamicBody, {30, 9.5f});
    AddCircle(far, 0.5f);
    Steps(1);
    // The three are ball and floor, ball and box, far and floor.
    EXPECT_EQ(world->GetContactCount(), 3) << "kinematic and static never pair";
    // Turning static clears the body's speed and destroys its contacts at once, leaving the two
    // with the floor.
    box->SetType(b2_staticBody);
    EXPECT_EQ(box->GetLinearVelocity(), b2Vec2(0, 0));
    EXPECT_EQ(world->GetContactCount(), 2) << "the type change dropped its contacts";
    Steps(1);
    EXPECT_EQ(world->GetContactCount(), 3) << "found again at the next search";

    ball->SetTransform({30.9f, 9.5f}, 0);
    // The contact with far is added while the two from the old place remain, as stale contacts are
    // dropped in a step. That makes 2 + 1 + 1 = 4.
    EXPECT_EQ(world->GetContactCount(), 4) << "the new place's contacts come at once";
    ball->DestroyFixture(ballFixture);
    // Takes the ball's three contacts with it, so far and floor is the one left.
    EXPECT_EQ(world->GetContactCount(), 1);

    struct Found : b2QueryCallback {
        // Returning true asks for the next fixture; the limit ends a query that goes on too long.
        bool ReportFixture(b2Fixture*) override { return ++count < 100; }
        int count = 0;
    } found;
    world->QueryAABB(&found, {{-1, 8}, {1, 10}});
    EXPECT_EQ(found.count, 2) << "the ground and the box";
}

TEST_F(WorldStep, SleepingPairsKeepTheirTouchingState)
{
    Ground(10);
    b2Body* box = Make(b2_dynamicBody, {0, 9.5f});
    AddBox(box, 0.5f, 0.5f);
    Steps(120);
    ASSERT_FALSE(box->IsAwake());
    ASSERT_EQ(world->GetContactCount(), 1);
    EXPECT_TRUE(world->GetContactList()->IsTouching());
    // The contact of a sleeping pair is not worked out again, so its touching state has to survive
    // from before.
    Steps(10);
    EXPECT_TRUE(world->GetContactList()->IsTouching());
    EXPECT_FALSE(box->IsAwake());
}

// Sorts the calls by what they stand for: filled shapes, circles and segments leave their colour,
// polygon outlines are the bounding boxes, and transforms are the centres of mass.
struct RecordingDraw : b2Draw {
    std::vector<b2Color> colors;
    int boxes = 0, centres = 0;
    void DrawPolygon(const b2Vec2*, int32_t, const b2Color&) override { ++boxes; }
    void DrawSolidPolygon(const b2Vec2*, int32_t, const b2Color& c) override { colors.push_back(c); }
    void DrawCircle(b2Vec2, float, const b2Color& c) override { colors.push_back(c); }
    void DrawSolidCircle(b2Vec2, float, b2Vec2, const b2Color& c) override { colors.push_back(c); }
    void DrawSegment(b2Vec2, b2Vec2, const b2Color& c) override { colors.push_back(c); }
    void DrawTransform(const b2Transform&) override { ++centres; }
};

TEST_F(WorldStep, DebugDrawUsesTheInactiveColourFirst)
{
    b2Body* ground = Ground(10);
    // An inactive body loses its proxies, so it has no bounding box to draw, though its shape and
    // centre still are drawn.
    ground->SetActive(false);
    b2Body* ball = Make(b2_dynamicBody, {0, 0});
    AddCircle(ball, 0.5f);
    RecordingDraw draw;
    draw.SetFlags(b2Draw::e_shapeBit | b2Draw::e_aabbBit | b2Draw::e_centerOfMassBit);
    world->SetDebugDraw(&draw);
    world->DrawDebugData();
    ASSERT_EQ(draw.colors.size(), 2u);
    // Newest first: the ball, then the inactive static ground.
    EXPECT_EQ(draw.colors[0].r, 0.9f);
    // The ground is both inactive and static. The colour found is the inactive one, so that test
    // comes before the one for static bodies.
    EXPECT_EQ(draw.colors[1].r, 0.5f);
    EXPECT_EQ(draw.colors[1].g, 0.5f);
    EXPECT_EQ(draw.colors[1].b, 0.3f);
    EXPECT_EQ(draw.boxes, 1) << "inactive bodies have no proxies";
    EXPECT_EQ(draw.centres, 2);
}

TEST_F(WorldStep, WarmStepsAllocateNothingAndLargeIslandsOverflowToTheHeap)
{
    Ground(10);
    for (int i = 0; i < 100; ++i) {
        // The integer division gives the row: ten columns of ten boxes. At 0.9 wide and 1 apart,
        // neighbouring columns do not touch.
        b2Body* box = Make(b2_dynamicBody, {static_cast<float>(i % 10) - 5, 9.5f - static_cast<float>(i / 10)});
        AddBox(box, 0.45f, 0.45f);
    }
    // Lets the pools and the arena grow to what this scene needs; the count is taken after that.
    Steps(60);
    const int64_t before = b2AllocCallCount();
    Steps(60);
    EXPECT_EQ(b2AllocCallCount(), before);
    EXPECT_LT(world->m_stackAllocator.GetMaxAllocation(), b2_stackSize);

    // An island bigger than the arena still steps, from the heap.
    for (int i = 0; i < 2000; ++i) {
        b2Body* box = Make(b2_dynamicBody, {static_cast<float>(i % 50) - 25, -static_cast<float>(i / 50)});
        AddBox(box, 0.45f, 0.45f);
    }
    Steps(5);
    EXPECT_GT(world->m_stackAllocator.GetMaxAllocation(), b2_stackSize);
    // Blocks that came from the heap must be given back just like those from the arena.
    EXPECT_EQ(world->m_stackAllocator.GetEntryCount(), 0);
}

// An island bigger than the arena (a 40-row pyramid, 820 boxes) reuses
// its overflow block: once warm its steps make no heap call either.
TEST_F(WorldStep, LargeIslandsMakeNoHeapCallOnceWarm)
{
    Ground(10);
    for (int row = 0; row < 40; ++row)
        for (int i = 0; i < 40 - row; ++i) {
            // Each row starts half a box further in than the one below. Boxes of side 1 set 1
            // apart touch their neighbours, which joins the pyramid into one island.
            b2Body* box = Make(b2_dynamicBody, {-19.5f + 0.5f * static_cast<float>(row) + static_cast<float>(i),
                                                9.5f - static_cast<float>(row)});
            AddBox(box, 0.5f, 0.5f);
        }
    Steps(10);
    const int64_t before = b2AllocCallCount();
    Steps(30);
    EXPECT_EQ(b2AllocCallCount(), before);
    // Shows that the arena really was too small, so the unchanged count means the overflow block
    // was reused and not that it was never needed.
    EXPECT_GT(world->m_stackAllocator.GetMaxAllocation(), b2_stackSize);
    EXPECT_EQ(world->m_stackAllocator.GetEntryCount(), 0);
}

}  // namespace

}  // namespace world_step_test
