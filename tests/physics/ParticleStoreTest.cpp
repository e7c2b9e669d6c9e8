// The particle store: growth under the maximum count, the optional arrays,
// marking and compaction, the box query and the contact threshold.
#include "AssertRecorder.h"
#include "physics/engine/ParticleGroup.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace particle_store_test {

using namespace physics;

namespace {

// Each test starts with an empty system in a world without gravity. The member system stays bound
// to the first world: a test that replaces world has to fetch a new reference and can no longer
// use system or Create.
class ParticleStore : public testing::Test {
protected:
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, 0));
    b2ParticleSystem& system = world->GetParticleSystem();

    // Returns the new particle's index, or −1 when the system refuses it.
    int32_t Create(b2Vec2 position, b2ParticleColor color = {}, uint32_t flags = 0)
    {
        b2ParticleDef def;
        def.position = position;
        def.color = color;
        def.flags = flags;
        return system.CreateParticle(def);
    }
    // Particles far enough apart not to push each other.
    void CreateSpread(int32_t count)
    {
        // Rows of 100 at a spacing of 3, three default diameters: particle 250 lands at (150, 6).
        for (int32_t i = 0; i < count; ++i) Create({static_cast<float>(3 * (i % 100)), static_cast<float>(3 * (i / 100))});
    }
    void Step() { world->Step(1.0f / 60.0f, 8, 3); }
};

TEST_F(ParticleStore, CapacityDoublesUnderTheMaximumCount)
{
    struct Case {
        int32_t maximum;
        int32_t created;
        int32_t capacity;
    };
    // A maximum of 0 means no limit. The first allocation holds 256 and each growth doubles it,
    // cut to the maximum: the 257th particle asks for 512 but gets 300 when that is the limit.
    for (const Case& c : {Case{0, 1, 256}, Case{0, 257, 512}, Case{0, 513, 1024}, Case{300, 256, 256},
                          Case{300, 257, 300}, Case{300, 300, 300}}) {
        SCOPED_TRACE(testing::Message() << "maximum " << c.maximum << " created " << c.created);
        // A new world per case, so each starts from a capacity of 0.
        world = std::make_unique<b2World>(b2Vec2(0, 0));
        b2ParticleSystem& s = world->GetParticleSystem();
        s.SetMaxParticleCount(c.maximum);
        // Indices are handed out in order, so a refusal or a gap stops the test at once.
        for (int32_t i = 0; i < c.created; ++i) ASSERT_EQ(i, s.CreateParticle({}));
        EXPECT_EQ(c.capacity, s.GetParticleCapacity());
    }
}

TEST_F(ParticleStore, TheMaximumCountRefusesFurtherParticles)
{
    system.SetMaxParticleCount(300);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(i, Create({}));
    EXPECT_EQ(-1, Create({}));
    EXPECT_EQ(300, system.GetParticleCount());

    // Lowering it below the capacity stops nothing already allocated.
    world = std::make_unique<b2World>(b2Vec2(0, 0));
    b2ParticleSystem& lowered = world->GetParticleSystem();
    lowered.CreateParticle({});
    // The first particle has already brought a capacity of 256. The maximum matters only when the
    // arrays have to grow, so the particles up to number 256 still fit and the next one is
    // refused.
    lowered.SetMaxParticleCount(10);
    for (int32_t i = 1; i < 256; ++i) ASSERT_EQ(i, lowered.CreateParticle({}));
    EXPECT_EQ(-1, lowered.CreateParticle({}));

    // A negative maximum stops growth altogether.
    world = std::make_unique<b2World>(b2Vec2(0, 0));
    // Even the first particle needs an allocation, so it is refused too.
    world->GetParticleSystem().SetMaxParticleCount(-1);
    EXPECT_EQ(-1, world->GetParticleSystem().CreateParticle({}));
}

TEST_F(ParticleStore, TheColourArrayComesWithTheFirstNonZeroColour)
{
    Create({0, 0});
    // An explicit zero colour counts as none and must not bring the array into being.
    Create({5, 0}, {0, 0, 0, 0});
    EXPECT_EQ(nullptr, system.PeekColorBuffer());
    Create({10, 0}, {1, 2, 3, 4});
    const b2ParticleColor* colors = system.PeekColorBuffer();
    ASSERT_NE(nullptr, colors);
    // The array arrives with the third particle, so the entries of the two earlier ones have to be
    // filled with zeros.
    EXPECT_TRUE(colors[0].IsZero());
    EXPECT_TRUE(colors[1].IsZero());
    EXPECT_EQ(3, colors[2].b);
    // Later particles keep theirs through growth.
    CreateSpread(300);
    // With 303 particles the store has grown past 256, so the pointer is fetched again; the old
    // one may no longer be valid.
    EXPECT_EQ(4, system.PeekColorBuffer()[2].a);
}

TEST_F(ParticleStore, MarkedParticlesGoAtTheNextStepInOrder)
{
    CreateSpread(6);
    system.DestroyParticle(1, false);
    // Marking a particle twice must remove it only once.
    system.DestroyParticle(1, false);
    system.DestroyParticle(4, false);
    // Marking leaves the count and the indices alone until the step, so the numbers used here stay
    // valid between the calls.
    EXPECT_EQ(6, system.GetParticleCount());
    Step();
    ASSERT_EQ(4, system.GetParticleCount());
    // The particles started at x = 0, 3, …, 15; without numbers 1 and 4 the others close up in
    // their old order.
    const float expectedX[] = {0, 6, 9, 15};
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(expectedX[i], system.GetPositionBuffer()[i].x) << i;
}

TEST_F(ParticleStore, AnIndexOutOfRangeGoesToTheAssertionHook)
{
    CreateSpread(2);
    AssertRecorder recorder;
    // With two particles, 2 is the first index past the end and −1 the last one before the start.
    system.DestroyParticle(2, false);
    system.DestroyParticle(-1, false);
    // The strings are the text of the failed condition, spaces included, so rewording that
    // condition changes this test.
    EXPECT_EQ((std::vector<std::string>{"index<m_count && index>=0", "index<m_count && index>=0"}), recorder.Failed());
    // Neither existing particle may have been marked by the refused calls.
    EXPECT_EQ(0u, system.GetFlagsBuffer()[0] | system.GetFlagsBuffer()[1]);
}

TEST_F(ParticleStore, AGroupLosingAllItsParticlesIsDestroyedOnlyWhenAutomatic)
{
    b2PolygonShape box;
    box.SetAsBox(1, 1);
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        world = std::make_unique<b2World>(b2Vec2(0, 0));
        b2ParticleSystem& s = world->GetParticleSystem();
        b2ParticleGroupDef def;
        def.shape = &box;
        def.destroyAutomatically = automatic;
        b2ParticleGroup* group = s.CreateParticleGroup(def);
        b2ParticleDef far;
        // An ungrouped survivor, far from the box, so the system is not empty after the step.
        far.position = {50, 50};
        s.CreateParticle(far);
        // The group was created first, so its particles start at index 0. Marking does not lower
        // its count, which keeps the loop bound steady.
        for (int32_t i = 0; i < group->GetParticleCount(); ++i) s.DestroyParticle(i, false);
        world->Step(1.0f / 60.0f, 8, 3);
        EXPECT_EQ(1, s.GetParticleCount());
        EXPECT_EQ(automatic ? 0 : 1, s.GetParticleGroupCount());
        // Only a group that is not automatic still exists here; otherwise the pointer must not be
        // used.
        if (!automatic) {
            EXPECT_EQ(0, group->GetBufferIndex());
            EXPECT_EQ(0, group->GetParticleCount());
        }
        // The survivor has moved down to index 0, and its entry must not name the group that was
        // there before.
        EXPECT_EQ(nullptr, s.GetGroupBuffer()[0]);
    }
}

TEST_F(ParticleStore, CompactionKeepsPairsInOrderAndDropsThoseOfRemovedParticles)
{
    b2PolygonShape box;
    box.SetAsBox(1.5f, 0.1f);
    b2ParticleGroupDef def;
    def.shape = &box;
    def.flags = b2_springParticle;
    system.CreateParticleGroup(def);
    // x = −1.5 to 1.5: the polygon's skin takes in the right end too.
    ASSERT_EQ(5, system.GetParticleCount());
    // Neighbours are 0.75 apart and the next but one 1.5, so the pairs are (0,1), (1,2), (2,3) and
    // (3,4).
    ASSERT_EQ(4, system.GetPairCount());
    system.DestroyParticle(1, false);
    Step();
    ASSERT_EQ(2, system.GetPairCount());
    // Removing particle 1 drops (0,1) and (1,2). The pairs (2,3) and (3,4) stay but are
    // renumbered, as each later particle moves down by one, to (1,2) and (2,3).
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(i + 1, system.GetPairs()[i].indexA);
        EXPECT_EQ(i + 2, system.GetPairs()[i].indexB);
    }
}

// Collects the indices of reported particles; returning true keeps the query going after each one.
class CountingQuery : public b2QueryCallback {
public:
    bool ReportFixture(b2Fixture*) override { return true; }
    bool ReportParticle(int32_t index) override
    {
        reported.push_back(index);
        return true;
    }
    std::vector<int32_t> reported;
};

TEST_F(ParticleStore, ABoxQueryReportsOnlyParticlesStrictlyInside)
{
    Create({1, 1});
    Create({2, 1});  // on the right edge
    Create({1.5f, 3});
    Create({1.5f, 1.5f});
    // The query finds particles through their index, which they enter at their first step.
    Step();
    CountingQuery query;
    world->QueryAABB(&query, b2AABB{{0, 0}, {2, 2}});
    // The order of the reports is not part of what is tested.
    std::sort(query.reported.begin(), query.reported.end());
    EXPECT_EQ((std::vector<int32_t>{0, 3}), query.reported);
}

TEST_F(ParticleStore, ParticlesOneDiameterApartAreNotInContact)
{
    Create({0, 0});
    Create({1, 0});
    Create({10, 0});
    Create({10.999f, 0});
    // Finds contacts without a step, so the positions are still those given above.
    system.UpdateContacts(false);
    ASSERT_EQ(1, system.GetContactCount());
    const b2ParticleContact& c = system.GetContacts()[0];
    // The contact may name its particles either way round, so the lower index is compared. At a
    // distance of 0.999 the weight, 1 minus distance over diameter, is about 0.001.
    EXPECT_EQ(2, b2MinOf(c.indexA, c.indexB));
    EXPECT_GT(c.weight, 0.0f);
    EXPECT_LT(c.weight, 0.01f);
}

TEST_F(ParticleStore, CoincidentParticlesMakeAFiniteContact)
{
    Create({2, 2});
    Create({2, 2});
    system.UpdateContacts(false);
    ASSERT_EQ(1, system.GetContactCount());
    EXPECT_FLOAT_EQ(1.0f, system.GetContacts()[0].weight);
    // Two particles on one spot have no direction between them; the normal has to be zero and not
    // the NaN of 0 / 0.
    EXPECT_EQ(b2Vec2(0, 0), system.GetContacts()[0].normal);
}

// A tag holds y in its top 12 bits and x with 8 fractional bits below, each shifted by 2048 to
// keep negatives in range. One cell right adds 256 and one row up adds 2^20, so a neighbour is a
// fixed sum away: left and up is 2^20 − 256 = 0x000FFF00.
TEST(ParticleTag, NeighbourCellsSitAtFixedTagDistances)
{
    const uint32_t tag = b2ParticleTag(3.0f, 5.0f);
    EXPECT_EQ(tag + 256u, b2ParticleTag(4.0f, 5.0f));
    EXPECT_EQ(tag + 0x000FFF00u, b2ParticleTag(2.0f, 6.0f));
    EXPECT_EQ(tag + 0x00100100u, b2ParticleTag(4.0f, 6.0f));
    EXPECT_EQ((2048u << 20) + 524288u, b2ParticleTag(0, 0));
    // Non-finite coordinates give some tag, not undefined behaviour.
    b2ParticleTag(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
}

TEST(ParticleInvSqrt, IsTheRefinedBitEstimate)
{
    // The tolerance is relative, 0.2 % of the exact value: 2 ± 0.004 for 0.25 and 100 ± 0.2 for
    // 0.0001.
    for (const float x : {0.25f, 1.0f, 2.0f, 0.0001f}) EXPECT_NEAR(1.0f / std::sqrt(x), b2ParticleInvSqrt(x), 0.002f / std::sqrt(x));
    // A finite result for zero means that multiplying it by a zero vector gives zero again and not
    // NaN.
    EXPECT_TRUE(std::isfinite(b2ParticleInvSqrt(0.0f)));
}

TEST_F(ParticleStore, DestroyInShapeMarksOnlyThoseInside)
{
    CreateSpread(10);  // x = 0, 3, 6, ...
    Step();
    b2PolygonShape box;
    const b2Vec2 corners[] = {{1, -1}, {8, -1}, {8, 1}, {1, 1}};
    box.Set(corners, 4);
    // The box reaches from x = 1 to 8 and so holds the particles at 3 and 6. The call returns how
    // many it marked; they leave at the next step.
    EXPECT_EQ(2, system.DestroyParticlesInShape(box, b2Transform(), false));
    Step();
    EXPECT_EQ(8, system.GetParticleCount());
}

TEST_F(ParticleStore, StepsAllocateNothingOnceTheArraysAreLargeEnough)
{
    b2PolygonShape box;
    box.SetAsBox(5, 5);
    b2ParticleGroupDef def;
    def.shape = &box;
    // The flags are combined so that springs, triads, tensile forces and colour mixing run in the
    // same steps, on a solid group that needs depths as well.
    def.flags = b2_springParticle | b2_elasticParticle | b2_tensileParticle | b2_colorMixingParticle;
    def.groupFlags = b2_solidParticleGroup;
    system.CreateParticleGroup(def);
    // These steps let the working arrays grow to the size the scene needs. After them even one
    // allocation in 20 steps fails the test.
    for (int i = 0; i < 5; ++i) Step();
    const int64_t before = b2AllocCallCount();
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(before, b2AllocCallCount());
}

}  // namespace

namespace {

TEST(ParticleSettings, RadiiAndDensitiesThatWouldPoisonTheStepAreRefused)
{
    b2World world(b2Vec2(0, 0));
    b2ParticleSystem& system = world.GetParticleSystem();
    system.SetRadius(0.3f);
    system.SetDensity(2);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The last two values are finite and positive, yet their arithmetic is not: the square of 1e38
    // overflows a float, and so does the reciprocal of 1e-45.
    for (const float bad : {0.0f, -1.0f, nan, inf, -inf, 1e38f, 1e-45f}) {
        system.SetRadius(bad);
        system.SetDensity(bad);
        EXPECT_FLOAT_EQ(0.3f, system.GetRadius()) << bad;
        EXPECT_FLOAT_EQ(2.0f, system.GetDensity()) << bad;
        // The inverse is derived from the radius, so a refused value must leave both as they were:
        // 0.3 gives a diameter of 0.6.
        EXPECT_FLOAT_EQ(1.0f / 0.6f, system.m_inverseDiameter) << bad;
    }
}

}  // namespace

namespace {

// Keeps the arguments of the latest DrawParticles call and counts the calls. The other drawing
// methods have to be overridden but do nothing.
class ParticleDrawRecorder : public b2Draw {
public:
    void DrawPolygon(const b2Vec2*, int32_t, const b2Color&) override {}
    void DrawSolidPolygon(const b2Vec2*, int32_t, const b2Color&) override {}
    void DrawCircle(b2Vec2, float, const b2Color&) override {}
    void DrawSolidCircle(b2Vec2, float, b2Vec2, const b2Color&) override {}
    void DrawSegment(b2Vec2, b2Vec2, const b2Color&) override {}
    void DrawTransform(const b2Transform&) override {}
    void DrawParticles(const b2Vec2* centres, float r, const void* colours, int32_t count) override
    {
        ++calls;
        // With a count of 0 there may be no first element to read.
        first = count > 0 ? centres[0] : b2Vec2();
        radius = r;
        // A null pointer stands for particles without colours.
        coloured = colours != nullptr;
        drawn = count;
    }
    int calls = 0, drawn = 0;
    float radius = 0;
    bool coloured = false;
    b2Vec2 first;
};

TEST(ParticleDebugDraw, TheShapesFlagDrawsAllParticlesInOneCall)
{
    b2World world(b2Vec2(0, 0));
    ParticleDrawRecorder recorder;
    world.SetDebugDraw(&recorder);
    recorder.SetFlags(b2Draw::e_shapeBit);
    world.DrawDebugData();
    EXPECT_EQ(0, recorder.calls);  // no particles, no call
    b2ParticleSystem& system = world.GetParticleSystem();
    system.SetRadius(0.25f);
    b2ParticleDef def;
    def.position = {3, 4};
    system.CreateParticle(def);
    def.position = {5, 4};
    system.CreateParticle(def);
    world.DrawDebugData();
    EXPECT_EQ(1, recorder.calls);
    EXPECT_EQ(2, recorder.drawn);
    EXPECT_EQ(0.25f, recorder.radius);
    EXPECT_FALSE(recorder.coloured);
    EXPECT_EQ(b2Vec2(3, 4), recorder.first);
    def.color = {1, 2, 3, 4};
    // One coloured particle brings the colour array into being for all, so the next call receives
    // a pointer to it.
    system.CreateParticle(def);
    world.DrawDebugData();
    EXPECT_TRUE(recorder.coloured);
    recorder.SetFlags(b2Draw::e_jointBit);
    world.DrawDebugData();
    // Still 2: drawing with only the joint flag set must not draw particles.
    EXPECT_EQ(2, recorder.calls);
}

}  // namespace

}  // namespace particle_store_test
