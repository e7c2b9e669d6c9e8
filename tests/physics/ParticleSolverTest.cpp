// The particle step: gravity and the speed limit, walls, fixtures stopping
// and carrying particles, colour mixing, rigid groups, one step against an
// independent model, and a dam break that replays exactly.
#include "physics/engine/Body.h"
#include "physics/engine/EdgeShape.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

namespace particle_solver_test {

using namespace physics;

namespace {

// Shared by the steps, the expected values and the records for the model, which must all speak of
// the same step length.
constexpr float kDt = 1.0f / 60.0f;

// Each test starts in a world without gravity and sets one where it needs it. Gravity then points
// to +y, so floors lie at the larger y. Tests ignore the index returned by Create and count on
// creation order: the first particle is 0, the second 1.
class ParticleSolver : public testing::Test {
protected:
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 0));
    b2ParticleSystem& system = world->GetParticleSystem();

    int32_t Create(b2Vec2 position, b2Vec2 velocity = {}, uint32_t flags = 0, b2ParticleColor color = {})
    {
        b2ParticleDef def;
        def.position = position;
        def.velocity = velocity;
        def.flags = flags;
        def.color = color;
        return system.CreateParticle(def);
    }
    b2Body* StaticEdge(b2Vec2 a, b2Vec2 b)
    {
        b2BodyDef bodyDef;
        b2Body* body = world->CreateBody(&bodyDef);
        b2EdgeShape edge;
        edge.Set(a, b);
        b2FixtureDef def;
        def.shape = &edge;
        // The shape and the definition are locals that end with this function, while the body is
        // used on, so the fixture has to hold its own copy of the edge.
        body->CreateFixture(&def);
        return body;
    }
    // An open box of three static edges, inside x in [−w, w], y up to h.
    b2Body* Container(float w, float h)
    {
        // The floor is at y = h and the side at y = 0 stays open. The walls are added to the
        // floor's body, so a test has a single body to look at for motion.
        b2Body* body = StaticEdge({-w, h}, {w, h});
        for (const float x : {-w, w}) {
            b2EdgeShape edge;
            edge.Set({x, 0}, {x, h});
            b2FixtureDef def;
            def.shape = &edge;
            body->CreateFixture(&def);
        }
        return body;
    }
    b2ParticleGroup* Box(b2Vec2 centre, float hx, float hy, uint32_t flags = 0, uint32_t groupFlags = 0)
    {
        b2PolygonShape box;
        box.SetAsBox(hx, hy);
        b2ParticleGroupDef def;
        def.shape = &box;
        def.position = centre;
        def.flags = flags;
        def.groupFlags = groupFlags;
        return system.CreateParticleGroup(def);
    }
    void Step(int times = 1)
    {
        for (int i = 0; i < times; ++i) world->Step(kDt, 8, 3);
    }
    // Returns a copy, so a value read before a step can be compared with one read after it.
    b2Vec2 P(int32_t i) const { return system.GetPositionBuffer()[i]; }
    // Also a copy: to set a velocity, a test has to write through GetVelocityBuffer.
    b2Vec2 V(int32_t i) { return system.GetVelocityBuffer()[i]; }
};

TEST_F(ParticleSolver, GravityAddsPerStepUpToTheSpeedLimit)
{
    world->SetGravity({0, 10});
    // The limit is one diameter per step, so a diameter of 0.1 brings it down to 0.1 × 60 = 6. At
    // 1/6 per step it is reached after 36 steps; without it, 50 steps would give 8.33.
    system.SetRadius(0.05f);
    Create({0, 0});
    for (int i = 1; i <= 10; ++i) {
        Step();
        EXPECT_NEAR(10.0f * static_cast<float>(i) / 60.0f, V(0).y, 1e-4f) << i;
    }
    Step(40);
    EXPECT_FLOAT_EQ(0.1f * 60.0f, V(0).y);
}

TEST_F(ParticleSolver, AnEmptySystemOnlyAdvancesItsTimestamp)
{
    Step(3);
    EXPECT_EQ(3, system.GetTimestamp());
    // Stepping without particles must not allocate the arrays.
    EXPECT_EQ(0, system.GetParticleCapacity());
    EXPECT_EQ(0, system.GetContactCount());
}

TEST_F(ParticleSolver, AWallParticleStaysWhilePushingOthersAway)
{
    // The wall is given a velocity on purpose: the step has to cancel it as well as hold the
    // position.
    Create({0, 0}, {3, 0}, b2_wallParticle);
    // This particle and the next lie about 0.4 from the wall, well inside a diameter of 1, so both
    // overlap it and have to be pushed outwards.
    Create({0.4f, 0});
    Create({-0.4f, 0.1f});
    Step(10);
    EXPECT_EQ(b2Vec2(0, 0), P(0));
    EXPECT_EQ(b2Vec2(0, 0), V(0));
    EXPECT_GT(P(1).x, 0.45f);
    EXPECT_LT(P(2).x, -0.45f);
}

TEST_F(ParticleSolver, AFastParticleStopsJustBeforeAThinEdge)
{
    StaticEdge({-5, 0}, {5, 0});
    Create({0, -0.5f});
    // A particle is indexed from its first step on.
    Step();
    // 60 per second is a whole unit per step, which would carry the particle from −0.5 to 0.5,
    // right through the edge at 0. It has to stop one linear slop short of it.
    system.GetVelocityBuffer()[0] = {0, 60};
    Step();
    EXPECT_NEAR(0.0f, P(0).x, 1e-6f);
    EXPECT_NEAR(-b2_linearSlop, P(0).y, 1e-6f);
    // Once stopped, it must not creep across in later steps either.
    Step(30);
    EXPECT_LT(P(0).y, 0.0f);
}

TEST_F(ParticleSolver, ParticlesRestingInAStaticBoxPushNothingIntoIt)
{
    world->SetGravity({0, 10});
    system.SetRadius(0.1f);
    b2Body* container = Container(1, 1);
    // The block covers y from 0.5 to 0.9 and falls onto the floor at 1. The 120 steps are two
    // seconds, enough for it to land.
    Box({0, 0.7f}, 0.5f, 0.2f);
    Step(120);
    // Without contacts the checks on the container's velocity would prove nothing.
    EXPECT_GT(system.GetBodyContactCount(), 0);
    EXPECT_EQ(b2Vec2(0, 0), container->GetLinearVelocity());
    EXPECT_EQ(0.0f, container->GetAngularVelocity());
    for (int32_t i = 0; i < system.GetParticleCount(); ++i) {
        EXPECT_LT(P(i).y, 1.0f);
        EXPECT_GT(P(i).x, -1.0f);
        EXPECT_LT(P(i).x, 1.0f);
    }
}

TEST_F(ParticleSolver, LiquidPushesADynamicBodyItRunsInto)
{
    system.SetRadius(0.1f);
    b2BodyDef bodyDef;
    bodyDef.type = b2_dynamicBody;
    // The plate spans y from 0.9 to 1.1 and the liquid starts between 0.3 and 0.7. At speed 4 a
    // particle moves 0.067 per step, so it crosses the gap early in the 20 steps.
    bodyDef.position = {0, 1};
    b2Body* plate = world->CreateBody(&bodyDef);
    b2PolygonShape shape;
    shape.SetAsBox(2, 0.1f);
    b2FixtureDef def;
    def.shape = &shape;
    def.density = 1;
    plate->CreateFixture(&def);
    Box({0, 0.5f}, 0.5f, 0.2f);
    // The first step indexes the particles; the velocities are set after it, so they replace
    // whatever that step gave them.
    Step();
    for (int32_t i = 0; i < system.GetParticleCount(); ++i) system.GetVelocityBuffer()[i] = {0, 4};
    Step(20);
    EXPECT_GT(plate->GetLinearVelocity().y, 0.05f);
    // Nothing may have passed through to the far side of the plate.
    for (int32_t i = 0; i < system.GetParticleCount(); ++i) EXPECT_LT(P(i).y, plate->GetPosition().y);
}

TEST_F(ParticleSolver, ColourMixingMovesHalfTheDifference)
{
    Create({0, 0}, {}, b2_colorMixingParticle, {255, 0, 0, 255});
    Create({0.5f, 0}, {}, b2_colorMixingParticle, {0, 0, 255, 255});
    Step();
    const b2ParticleColor* c = system.PeekColorBuffer();
    // Half of 255 is 127.5, so one side has to round: the first particle loses 128 of red and
    // gains 127 of blue, and the second changes by the opposite amounts. Each channel still adds
    // up to 255.
    EXPECT_EQ((std::vector<int>{127, 0, 127, 255}), (std::vector<int>{c[0].r, c[0].g, c[0].b, c[0].a}));
    EXPECT_EQ((std::vector<int>{128, 0, 128, 255}), (std::vector<int>{c[1].r, c[1].g, c[1].b, c[1].a}));
}

TEST_F(ParticleSolver, ARigidGroupKeepsItsShapeWhileItSpins)
{
    b2PolygonShape box;
    box.SetAsBox(1.5f, 0.75f);
    b2ParticleGroupDef def;
    def.shape = &box;
    def.groupFlags = b2_rigidParticleGroup;
    def.angularVelocity = 2;
    def.linearVelocity = {1, 0};
    b2ParticleGroup* group = system.CreateParticleGroup(def);
    const int32_t n = group->GetParticleCount();
    std::vector<float> distances;
    // Each particle is measured against the one three places on, wrapping at the end, so each
    // takes part in two distances.
    for (int32_t a = 0; a < n; ++a) distances.push_back(b2Distance(P(a), P((a + 3) % n)));
    Step(30);
    for (int32_t a = 0; a < n; ++a) EXPECT_NEAR(distances[a], b2Distance(P(a), P((a + 3) % n)), 2e-3f) << a;
    EXPECT_NEAR(2.0f, group->GetAngularVelocity(), 0.05f);
    // Two radians per second for 30 steps of 1/60 s turn the group by 1 radian, which its
    // transform has to follow.
    EXPECT_NEAR(2.0f * 30 * kDt, group->GetTransform().q.GetAngle(), 0.05f);
}

TEST_F(ParticleSolver, CoincidentSpringParticlesStayFinite)
{
    // At a half height of 0.1 only the row y = 0 is filled, so the group is a single chain of
    // springs.
    b2ParticleGroup* group = Box({0, 0}, 1.5f, 0.1f, b2_springParticle);
    ASSERT_GE(system.GetPairCount(), 1);
    const b2ParticlePair& pair = system.GetPairs()[0];
    // Puts both ends of a spring on one spot. Its length is then zero and has no direction, and a
    // division by it would spread NaN into positions and velocities.
    system.GetPositionBuffer()[pair.indexB] = P(pair.indexA);
    Step(3);
    for (int32_t i = group->GetBufferIndex(); i < group->GetBufferIndex() + group->GetParticleCount(); ++i) {
        EXPECT_TRUE(std::isfinite(P(i).x) && std::isfinite(P(i).y)) << i;
        EXPECT_TRUE(std::isfinite(V(i).x) && std::isfinite(V(i).y)) << i;
    }
}

// Hashes the raw bytes of the positions and velocities, so a change in the last bit counts, and
// even 0 and −0 differ.
uint64_t StateHash(b2ParticleSystem& system)
{
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Mixes in one byte at a time; the product wraps modulo 2^64, which is well defined for
        // unsigned integers. The multiplication between bytes makes their order matter.
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    // Only the particles in use are hashed; elements beyond the count may hold anything.
    const size_t n = static_cast<size_t>(system.GetParticleCount());
    mix(system.GetPositionBuffer(), n * sizeof(b2Vec2));
    mix(system.GetVelocityBuffer(), n * sizeof(b2Vec2));
    return hash;
}

// A block of liquid let go in a static box; the hash of every step.
std::vector<uint64_t> DamBreak(int steps)
{
    // The world is local to the call, so two runs share no state.
    auto world = std::make_unique<b2World>(b2Vec2(0, 10));
    b2BodyDef bodyDef;
    b2Body* ground = world->CreateBody(&bodyDef);
    // The floor is at y = 2 because gravity points to +y, with walls at x = ±4 rising to y = −3.
    const b2Vec2 outline[][2] = {{{-4, 2}, {4, 2}}, {{-4, -3}, {-4, 2}}, {{4, -3}, {4, 2}}};
    for (const auto& segment : outline) {
        b2EdgeShape edge;
        edge.Set(segment[0], segment[1]);
        b2FixtureDef def;
        def.shape = &edge;
        ground->CreateFixture(&def);
    }
    b2ParticleSystem& system = world->GetParticleSystem();
    system.SetRadius(0.05f);
    b2PolygonShape block;
    block.SetAsBox(1.7f, 1.7f);
    b2ParticleGroupDef def;
    def.shape = &block;
    // The block spans x from −3.95 to −0.55 and y from −1.45 to 1.95, one radius clear of the left
    // wall and the floor.
    def.position = {-2.25f, 0.25f};
    system.CreateParticleGroup(def);
    // At a stride of 0.075 each axis takes 45 samples, so 45² = 2025 particles are expected.
    // ASSERT macros need a function returning void, hence EXPECT.
    EXPECT_GE(system.GetParticleCount(), 2000);
    std::vector<uint64_t> hashes;
    for (int i = 0; i < steps; ++i) {
        world->Step(kDt, 8, 3);
        // One hash per step shows at which step two runs part, not just that they did.
        hashes.push_back(StateHash(system));
    }
    return hashes;
}

// Runs the same scene twice in one process and compares all 90 hashes.
TEST(ParticleDamBreak, ReplaysByteForByte)
{
    const std::vector<uint64_t> first = DamBreak(90);
    EXPECT_EQ(first, DamBreak(90));
}

void WriteFloat(std::ostream& out, float v)
{
    // Hexadecimal again, so the model starts from the very bits the engine used.
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    out << text << ' ';
}

// One case for the model: the settings and the state before a step, the
// pairs and triads, then the state after it.
void WriteCase(std::ostream& out, b2World& world)
{
    // Steps the world itself, so the caller must have the scene ready before the call. The state
    // written after the step follows the same particle order as the one before it, since nothing
    // is destroyed here.
    b2ParticleSystem& s = world.GetParticleSystem();
    out << "case ";
    for (const float v : {kDt, world.GetGravity().x, world.GetGravity().y, s.m_particleDiameter, s.m_density,
                          s.m_gravityScale, s.m_pressureStrength, s.m_dampingStrength, s.m_elasticStrength,
                          s.m_springStrength, s.m_colorMixingStrength})
        WriteFloat(out, v);
    out << s.GetParticleCount() << ' ' << s.GetPairCount() << ' ' << s.GetTriadCount() << '\n';
    // Gives an array even when no particle was created with a colour. The pointer is used again
    // after the step, which is sound because no particle is added in between.
    const b2ParticleColor* colors = s.GetColorBuffer();
    for (int32_t i = 0; i < s.GetParticleCount(); ++i) {
        for (const float v : {s.GetPositionBuffer()[i].x, s.GetPositionBuffer()[i].y, s.GetVelocityBuffer()[i].x,
                              s.GetVelocityBuffer()[i].y})
            WriteFloat(out, v);
        // The unary plus turns each uint8_t into an int, which would otherwise be streamed as a
        // character.
        out << s.GetFlagsBuffer()[i] << ' ' << +colors[i].r << ' ' << +colors[i].g << ' ' << +colors[i].b << ' '
            << +colors[i].a << '\n';
    }
    for (int32_t i = 0; i < s.GetPairCount(); ++i) {
        const b2ParticlePair& p = s.GetPairs()[i];
        out << p.indexA << ' ' << p.indexB << ' ' << p.flags << ' ';
        WriteFloat(out, p.strength);
        WriteFloat(out, p.distance);
        out << '\n';
    }
    for (int32_t i = 0; i < s.GetTriadCount(); ++i) {
        const b2ParticleTriad& t = s.GetTriads()[i];
        out << t.indexA << ' ' << t.indexB << ' ' << t.indexC << ' ' << t.flags << ' ';
        for (const float v : {t.strength, t.pa.x, t.pa.y, t.pb.x, t.pb.y, t.pc.x, t.pc.y}) WriteFloat(out, v);
        out << '\n';
    }
    // The step length must equal the kDt written at the head of the case.
    world.Step(kDt, 8, 3);
    // Positions and velocities are fetched anew, so nothing depends on the step leaving their
    // buffers in place.
    for (int32_t i = 0; i < s.GetParticleCount(); ++i) {
        for (const float v : {s.GetPositionBuffer()[i].x, s.GetPositionBuffer()[i].y, s.GetVelocityBuffer()[i].x,
                              s.GetVelocityBuffer()[i].y})
            WriteFloat(out, v);
        out << +colors[i].r << ' ' << +colors[i].g << ' ' << +colors[i].b << ' ' << +colors[i].a << '\n';
    }
}

TEST(ParticleModel, OneStepMatchesTheNumpyModel)
{
    struct Case {
        const char* name;
        uint32_t flags;
        float halfExtent;  // of a box group; 0 for loose particles
        int loose;
        float jitter;
        b2Vec2 gravity;
    };
    // A case fills either a box or a number of loose particles, so one of halfExtent and loose is
    // 0. Together the cases cover pairs, triads, both at once, colours and walls.
    const Case cases[] = {
        {"two close", 0, 0, 2, 0.3f, {0, 0}},
        {"liquid box", 0, 1.2f, 0, 0.2f, {0, 10}},
        {"springs", b2_springParticle, 1.2f, 0, 0.25f, {0, 0}},
        {"elastic", b2_elasticParticle, 1.5f, 0, 0.25f, {0, 0}},
        {"springy elastic", b2_springParticle | b2_elasticParticle, 1.0f, 0, 0.2f, {3, -2}},
        {"colour mixing", b2_colorMixingParticle, 1.2f, 0, 0.2f, {0, 0}},
        {"walls among liquid", b2_wallParticle, 0, 40, 0.0f, {0, 10}},
        {"fifty loose", 0, 0, 50, 0.0f, {1, 10}},
    };
    std::mt19937 random(7474);
    std::uniform_real_distribution<float> unit(-1, 1);
    const std::string path = PythonCheckFile("physics-particle-model.txt");
    std::ofstream out(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b2World world(c.gravity);
        b2ParticleSystem& s = world.GetParticleSystem();
        if (c.halfExtent > 0) {
            b2PolygonShape box;
            box.SetAsBox(c.halfExtent, c.halfExtent);
            b2ParticleGroupDef def;
            def.shape = &box;
            def.flags = c.flags;
            // At a strength of 1 a factor left out of the step would not show.
            def.strength = 0.8f;
            s.CreateParticleGroup(def);
        }
        // In the case of 40 with walls, i = 0, 3, …, 39 makes 14 of them.
        for (int i = 0; i < c.loose; ++i) {
            b2ParticleDef def;
            def.position = {2.0f * unit(random), 2.0f * unit(random)};
            // Every third of the "walls" case is a wall.
            def.flags = (c.flags & b2_wallParticle) && i % 3 == 0 ? uint32_t{b2_wallParticle} : 0u;
            s.CreateParticle(def);
        }
        // Fetched after the last particle is created, because growth may move the array.
        b2ParticleColor* colors = s.GetColorBuffer();
        for (int32_t i = 0; i < s.GetParticleCount(); ++i) {
            // Pairs and triads took their rest shape when the group was made. Moving the particles
            // afterwards stretches them, so that the step has forces to apply.
            s.GetPositionBuffer()[i] += c.jitter * b2Vec2(unit(random), unit(random));
            s.GetVelocityBuffer()[i] = {3 * unit(random), 3 * unit(random)};
            colors[i] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                         static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
        }
        // Confirms that each scene holds the constraints its flags promise, and none in the other
        // cases.
        EXPECT_EQ((c.flags & b2_springParticle) != 0, s.GetPairCount() > 0);
        EXPECT_EQ((c.flags & b2_elasticParticle) != 0, s.GetTriadCount() > 0);
        ASSERT_GE(s.GetParticleCount(), 2);
        ASSERT_LE(s.GetParticleCount(), 50);
        // Writes the state before, takes the step and writes the state after, so the world is
        // finished with after this call.
        WriteCase(out, world);
    }
    // The check reads the file by its path, so it has to be complete on disk first.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/physics/particle_model.py", path, static_cast<int>(std::size(cases))));
}

}  // namespace

}  // namespace particle_solver_test
