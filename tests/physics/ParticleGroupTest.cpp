// Particle groups: filling shapes, spring pairs and elastic triads, joins,
// the depth of solids and the cached statistics.
#include "physics/engine/CircleShape.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"
#include "support/PythonCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace particle_group_test {

using namespace physics;

namespace {

// Each test gets a fresh world without gravity, so no outside force moves the particles. The tests
// create groups and then read the system's raw buffers by index; a group holds one unbroken run of
// indices starting at GetBufferIndex. The expected numbers rest on the default diameter of 1, at
// which a filled shape is sampled every 0.75.
class ParticleGroups : public testing::Test {
protected:
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 0));
    // Bound to the world above, which has to be declared first because members are initialised in
    // order of declaration.
    b2ParticleSystem& system = world->GetParticleSystem();

    static b2PolygonShape Box(float hx, float hy)
    {
        b2PolygonShape box;
        box.SetAsBox(hx, hy);
        return box;
    }
    b2ParticleGroup* Group(const b2Shape& shape, b2Vec2 position, uint32_t flags = 0, uint32_t groupFlags = 0)
    {
        // The definition only points at the shape, so callers keep the shape in a local that
        // outlives this call.
        b2ParticleGroupDef def;
        def.shape = &shape;
        def.position = position;
        def.flags = flags;
        def.groupFlags = groupFlags;
        return system.CreateParticleGroup(def);
    }
    std::set<std::pair<int32_t, int32_t>> Pairs() const
    {
        // A set ignores the order in which pairs were made and folds duplicates together; the join
        // test therefore compares GetPairCount as well. Equality with Touching, which yields the
        // lower index first, also demands indexA < indexB.
        std::set<std::pair<int32_t, int32_t>> pairs;
        for (int32_t i = 0; i < system.GetPairCount(); ++i)
            pairs.insert({system.GetPairs()[i].indexA, system.GetPairs()[i].indexB});
        return pairs;
    }
    // Every two particles of [first, last) × [from, to) closer than a diameter.
    std::set<std::pair<int32_t, int32_t>> Touching(int32_t first, int32_t last, int32_t from, int32_t to)
    {
        std::set<std::pair<int32_t, int32_t>> touching;
        const b2Vec2* p = system.GetPositionBuffer();
        // Starting b at a + 1 counts each couple once when both ranges are the same, and from
        // takes over when the second range lies behind the first, as in the join test. The limit
        // is strict, so two particles exactly a diameter apart do not touch.
        for (int32_t a = first; a < last; ++a)
            for (int32_t b = b2MaxOf(a + 1, from); b < to; ++b)
                if (b2DistanceSquared(p[a], p[b]) < 1.0f) touching.insert({a, b});
        return touching;
    }
};

// The multiples of 0.75 within ±1 are −0.75, 0 and 0.75, which gives 3 × 3 samples. They run along
// x first, so i % 3 is the column and i / 3 the row: particle 5 sits at (0.75, 0).
TEST_F(ParticleGroups, ABoxIsSampledRowByRowAtTheStride)
{
    const b2PolygonShape box = Box(1, 1);
    b2ParticleGroup* group = Group(box, {0, 0});
    ASSERT_EQ(9, group->GetParticleCount());
    const float at[] = {-0.75f, 0.0f, 0.75f};
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(at[i % 3], system.GetPositionBuffer()[i].x) << i;
        EXPECT_FLOAT_EQ(at[i / 3], system.GetPositionBuffer()[i].y) << i;
        EXPECT_EQ(group, system.GetGroupBuffer()[i]);
    }
}

// A particle at offset r from the group's position has to start with the linear velocity plus the
// spin across r, here (2 − r.y, 3 + r.x). The one at offset (0, 0.75) moves at (1.25, 3).
TEST_F(ParticleGroups, ParticlesStartWithTheGroupsSpin)
{
    b2CircleShape circle;
    circle.m_radius = 1.2f;
    b2ParticleGroupDef def;
    def.shape = &circle;
    def.position = {10, 20};
    def.linearVelocity = {2, 3};
    def.angularVelocity = 1;
    system.CreateParticleGroup(def);
    bool found = false;
    for (int32_t i = 0; i < system.GetParticleCount(); ++i) {
        const b2Vec2 offset = system.GetPositionBuffer()[i] - def.position;
        const b2Vec2 v = system.GetVelocityBuffer()[i];
        EXPECT_NEAR(2 - offset.y, v.x, 1e-5f);
        EXPECT_NEAR(3 + offset.x, v.y, 1e-5f);
        // Proves that an off-centre sample was among those checked; the loop alone would also pass
        // for an empty group.
        found = found || (std::fabs(offset.x) < 1e-5f && std::fabs(offset.y - 0.75f) < 1e-5f);
    }
    EXPECT_TRUE(found);
}

// Neighbours in a row or column are 0.75 apart and get a pair, while diagonal ones are 0.75 · √2 ≈
// 1.06 apart and get none. The group is alone in its world, so its indices are 0 to n − 1.
TEST_F(ParticleGroups, ASpringGroupPairsEveryTouchingTwoAndMakesNoTriads)
{
    const b2PolygonShape box = Box(2, 1.5f);
    b2ParticleGroup* group = Group(box, {0, 0}, b2_springParticle);
    const int32_t n = group->GetParticleCount();
    EXPECT_EQ(Touching(0, n, 0, n), Pairs());
    // Two empty sets would compare equal above.
    EXPECT_FALSE(Pairs().empty());
    EXPECT_EQ(0, system.GetTriadCount());
}

TEST_F(ParticleGroups, AnElasticGroupMakesTriadsOfNeighbours)
{
    const b2PolygonShape box = Box(2, 2);
    Group(box, {0, 0}, b2_elasticParticle);
    ASSERT_GT(system.GetTriadCount(), 0);
    for (int32_t i = 0; i < system.GetTriadCount(); ++i) {
        const b2ParticleTriad& t = system.GetTriads()[i];
        // The three corners are stored relative to their midpoint, so they add up to zero apart
        // from rounding.
        EXPECT_NEAR(0.0f, (t.pa + t.pb + t.pc).Length(), 1e-5f);
        // 4 is the square of two diameters.
        EXPECT_LT(b2DistanceSquared(t.pa, t.pb), 4.0f);
    }
}

TEST_F(ParticleGroups, AJoinFollowsAWithBAndPairsOnlyAcrossTheSeam)
{
    const b2PolygonShape box = Box(1, 1);
    b2ParticleGroup* a = Group(box, {0, 0}, b2_springParticle);
    // Created between a and b, this group separates their runs (0–8 and 18–26), so the join has to
    // move particles before a can hold 18 in a row.
    b2ParticleGroup* middle = Group(box, {20, 0});
    b2ParticleGroup* b = Group(box, {1.5f, 0}, b2_springParticle);
    const auto before = Pairs();
    const int32_t pairsBefore = system.GetPairCount();
    system.JoinParticleGroups(a, b);
    EXPECT_EQ(2, system.GetParticleGroupCount());
    EXPECT_EQ(18, a->GetParticleCount());
    EXPECT_EQ(9, middle->GetParticleCount());
    for (int32_t i = a->GetBufferIndex(); i < a->GetBufferIndex() + 18; ++i) {
        EXPECT_EQ(a, system.GetGroupBuffer()[i]);
        // The middle group starts at x = 19.25, so a particle of it inside a's run would fail
        // here.
        EXPECT_LT(system.GetPositionBuffer()[i].x, 3.0f);
    }
    // A's particles first, then B's, each in their old order.
    const int32_t first = a->GetBufferIndex();
    EXPECT_FLOAT_EQ(-0.75f, system.GetPositionBuffer()[first].x);
    EXPECT_FLOAT_EQ(0.75f, system.GetPositionBuffer()[first + 9].x);
    // Only couples with one particle from each old group. The columns of a at 0 and 0.75 meet
    // those of b at 0.75 and 1.5, which makes 3 + 7 + 3 = 13.
    const auto added = Touching(first, first + 9, first + 9, first + 18);
    EXPECT_FALSE(added.empty());
    EXPECT_EQ(pairsBefore + static_cast<int32_t>(added.size()), system.GetPairCount());
    for (const auto& pair : added) EXPECT_TRUE(Pairs().count(pair));
}

TEST_F(ParticleGroups, JoiningAGroupWithItselfChangesNothing)
{
    const b2PolygonShape box = Box(1, 1);
    // Both flags, so that there are pairs and triads which a faulty join could lose or double.
    b2ParticleGroup* a = Group(box, {0, 0}, b2_springParticle | b2_elasticParticle);
    Group(box, {5, 0});
    const int32_t pairs = system.GetPairCount(), triads = system.GetTriadCount();
    system.JoinParticleGroups(a, a);
    EXPECT_EQ(2, system.GetParticleGroupCount());
    EXPECT_EQ(9, a->GetParticleCount());
    EXPECT_EQ(pairs, system.GetPairCount());
    EXPECT_EQ(triads, system.GetTriadCount());
}

TEST_F(ParticleGroups, JoiningWithAnEmptyGroupKeepsTheRunsApart)
{
    const b2PolygonShape box = Box(1, 1);
    b2ParticleGroupDef def;
    // Without a shape the group starts with no particles, and thus with no run of its own to
    // append to.
    b2ParticleGroup* empty = system.CreateParticleGroup(def);
    b2ParticleGroup* other = Group(box, {0, 0});
    b2ParticleGroup* b = Group(box, {9, 0});
    // The join uses up its second group, so b is not touched afterwards.
    system.JoinParticleGroups(empty, b);
    EXPECT_EQ(9, empty->GetParticleCount());
    EXPECT_EQ(9, other->GetParticleCount());
    EXPECT_NE(empty->GetBufferIndex(), other->GetBufferIndex());
    // x = 5 separates the two: other ends at 0.75 and the joined particles begin at 8.25.
    for (int32_t i = 0; i < 18; ++i)
        EXPECT_EQ(system.GetPositionBuffer()[i].x > 5 ? empty : other, system.GetGroupBuffer()[i]) << i;
}

TEST_F(ParticleGroups, ASolidsDepthGrowsInwardsFromZeroAtTheSurface)
{
    const b2PolygonShape box = Box(3, 3);
    b2ParticleGroup* group = Group(box, {0, 0}, 0, b2_solidParticleGroup);
    // No step has run yet, so the depths must already exist when the solid group has been created.
    const float* depth = system.PeekDepthBuffer();
    ASSERT_NE(nullptr, depth);
    float outer = 0, centre = 0;
    for (int32_t i = 0; i < group->GetParticleCount(); ++i) {
        const b2Vec2 p = system.GetPositionBuffer()[i];
        // The larger coordinate tells how far out a sample lies: (3, 0.75) is in the outermost
        // ring, (2.25, 2.25) is not.
        const float edge = b2MaxOf(std::fabs(p.x), std::fabs(p.y));
        if (edge > 2.9f) outer = b2MaxOf(outer, depth[i]);
        if (p.Length() < 0.1f) centre = depth[i];
    }
    EXPECT_EQ(0.0f, outer);
    EXPECT_GT(centre, 1.0f);
}

TEST_F(ParticleGroups, StatisticsAreComputedOnceBetweenSteps)
{
    const b2PolygonShape box = Box(1, 1);
    b2ParticleGroup* group = Group(box, {4, 2});
    // One particle weighs the square of the stride times the density: 0.75² = 0.5625 at density 1.
    EXPECT_FLOAT_EQ(9 * 0.5625f, group->GetMass());
    EXPECT_NEAR(4.0f, group->GetCenter().x, 1e-5f);
    // A write through the buffer does not reach the cached statistics. The true mean is now 4 + 9
    // / 9 = 5, yet the centre reads 4 until the step lets it be computed again.
    system.GetPositionBuffer()[0].x += 9.0f;
    EXPECT_NEAR(4.0f, group->GetCenter().x, 1e-5f);
    world->Step(1.0f / 60.0f, 8, 3);
    EXPECT_GT(group->GetCenter().x, 4.5f);

    b2ParticleGroupDef def;
    b2ParticleGroup* empty = system.CreateParticleGroup(def);
    // With no mass to divide by, the statistics have to come out as zero and not as NaN.
    EXPECT_EQ(0.0f, empty->GetMass());
    EXPECT_EQ(0.0f, empty->GetInertia());
    EXPECT_EQ(b2Vec2(0, 0), empty->GetCenter());
    EXPECT_EQ(b2Vec2(0, 0), empty->GetLinearVelocity());
    EXPECT_EQ(0.0f, empty->GetAngularVelocity());
}

TEST_F(ParticleGroups, AZeroAreaPolygonYieldsNoParticles)
{
    b2PolygonShape line;
    const b2Vec2 points[] = {{0, 0}, {1, 1}, {2, 2}};
    line.Set(points, 3);
    b2ParticleGroup* group = Group(line, {0, 0});
    EXPECT_EQ(0, group->GetParticleCount());
    for (int32_t i = 0; i < system.GetParticleCount(); ++i) EXPECT_TRUE(std::isfinite(system.GetPositionBuffer()[i].x));
}

}  // namespace

namespace {

void WriteHex(std::ostream& out, float v)
{
    // Hexadecimal notation carries the exact bits of the float, where a short decimal would round.
    // The longest text for a float takes 17 characters with its space.
    char text[32];
    std::snprintf(text, sizeof text, "%a ", static_cast<double>(v));
    out << text;
}

TEST(ParticleGroupFill, ShapesFillAsTheGridSamplingModel)
{
    std::mt19937 random(7412);
    std::uniform_real_distribution<float> unit(0, 1);
    const std::string path = PythonCheckFile("physics-particle-fill.txt");
    std::ofstream out(path);
    constexpr int kFills = 40;
    // A new world each time, so the particle count and the buffers belong to this fill alone.
    for (int n = 0; n < kFills; ++n) {
        b2World world(b2Vec2(0, 0));
        b2ParticleSystem& system = world.GetParticleSystem();
        const float diameter = 0.2f + unit(random);
        system.SetRadius(0.5f * diameter);
        b2PolygonShape box;
        b2CircleShape circle;
        const bool isBox = n % 2 == 0;
        // b is drawn and written for circles too, which keeps the records alike and the random
        // sequence independent of the shape.
        const float a = 0.5f + 4 * unit(random), b = 0.5f + 4 * unit(random);
        box.SetAsBox(a, b);
        circle.m_radius = a;
        b2ParticleGroupDef def;
        // The two pointer types are unrelated, so one arm needs the cast to give the conditional a
        // common type.
        def.shape = isBox ? static_cast<const b2Shape*>(&box) : &circle;
        def.position = {20 * unit(random) - 10, 20 * unit(random) - 10};
        def.angle = 6 * unit(random) - 3;
        system.CreateParticleGroup(def);
        out << "fill " << (isBox ? "box " : "circle ");
        for (const float v : {a, b, system.m_particleDiameter, def.position.x, def.position.y, def.angle})
            WriteHex(out, v);
        // The count ends the header line and tells how many position lines follow, in buffer
        // order.
        out << system.GetParticleCount() << '\n';
        for (int32_t i = 0; i < system.GetParticleCount(); ++i) {
            WriteHex(out, system.GetPositionBuffer()[i].x);
            WriteHex(out, system.GetPositionBuffer()[i].y);
            out << '\n';
        }
    }
    // Flushes the file before the Python check reads it; the destructor would come too late.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/physics/particle_model.py", path, kFills));
}

}  // namespace

}  // namespace particle_group_test
