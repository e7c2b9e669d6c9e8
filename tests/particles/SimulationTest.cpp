// Emission, ageing, spawning, motion and looks of particles, counted in
// updates.
#include "ParticleFixture.h"

#include "core/Error.h"
#include "os/Clock.h"
#include "world/GameFrame.h"

#include <cmath>

namespace simulation_test {

// With a life of 20 and ten births an update, the count climbs to 200 and then holds, because the
// batch born in update 1 is gone in update 21, just as a new ten arrive. That requires a batch to
// be counted in the update that bears it, but to die only 20 updates later.
TEST_F(ParticleTest, AStreamOfTenWithLifeTwentyHoldsTwoHundredFromUpdateTwenty)
{
    Type().life_min = Type().life_max = 20;
    ParticleEmitter_Stream(system, emitter, type, 10);
    for (int32_t update = 1; update <= 40; ++update) {
        Update();
        EXPECT_EQ(Count(), std::min(update, 20) * 10) << "update " << update;
    }
}

// Bursts of one region; the number of particles each burst made.
struct BurstCase {
    // May be negative or fractional: -3 stands for one particle with chance one in three, 2.5 for
    // two and a third one half of the time.
    float number;
    bool relative;
    // Becomes both xmax and ymax; the lower edges keep the values the emitter was created with.
    float size;
};

class BurstCounts : public ParticleTest {
protected:
    // Measures each burst as the growth of the system's count. No update runs in between, so
    // nothing ages or dies and the difference is exactly what the burst made.
    std::vector<int32_t> Bursts(const BurstCase& c, int32_t times)
    {
        Emitter().xmax = Emitter().ymax = c.size;
        Emitter().relative = c.relative;
        std::vector<int32_t> made;
        for (int32_t i = 0; i < times; ++i) {
            const int32_t before = Count();
            ParticleEmitter_Burst(system, emitter, type, c.number);
            made.push_back(Count() - before);
        }
        return made;
    }
};

TEST_F(BurstCounts, NegativeNumbersMakeOneWithChanceOneIn)
{
    int32_t total = 0;
    for (int32_t n : Bursts({-3, false, 10}, 3000)) {
        EXPECT_LE(n, 1);
        total += n;
    }
    // 3000 bursts at one in three give 1000 on average with a standard deviation of about 26, so
    // 90 is a wide margin; the fixture's fixed seed also makes the outcome repeatable.
    EXPECT_NEAR(total, 1000, 90);
}

TEST_F(BurstCounts, AFractionAddsOneWithItsChance)
{
    int32_t threes = 0;
    for (int32_t n : Bursts({2.5f, false, 10}, 2000)) {
        EXPECT_TRUE(n == 2 || n == 3) << n;
        threes += n == 3;
    }
    // Half of 2000 bursts should make the third particle; the standard deviation is about 22.
    EXPECT_NEAR(threes, 1000, 90);
}

TEST_F(BurstCounts, ARelativeRegionScalesByItsArea)
{
    // All 20 bursts must agree on 3, so a relative number leaves no room for the chance extra
    // particle that 2.5 gets above.
    for (int32_t n : Bursts({10, true, 100}, 20)) EXPECT_EQ(n, 3);
    // A negative number whose magnitude truncates to 0 makes nothing.
    for (int32_t n : Bursts({-10, true, 10}, 20)) EXPECT_EQ(n, 0);
}

TEST_F(ParticleTest, RegionShapesKeepTheirParticlesInside)
{
    // The region spans 100 each way around (150, 100). The two axes have different centres, so
    // mixing up x and y would show.
    Emitter().xmin = 100;
    Emitter().xmax = 200;
    Emitter().ymin = 50;
    Emitter().ymax = 150;
    struct Case {
        int32_t shape, distribution;
        std::function<bool(float a, float b)> inside;  // a, b relative to the centre, in [-0.5, 0.5]
    };
    // In these units the ellipse's edge is a * a + b * b = 0.25 and the diamond's |a| + |b| = 0.5;
    // the small excess allows for float rounding. The line runs from (xmin, ymin) to (xmax, ymax),
    // where a equals b: (175, 125) gives 0.25 for both.
    const Case cases[] = {
        {EMITTER_RECTANGLE, DISTRIBUTION_LINEAR, [](float a, float b) { return std::fabs(a) <= 0.5f && std::fabs(b) <= 0.5f; }},
        {EMITTER_ELLIPSE, DISTRIBUTION_GAUSSIAN, [](float a, float b) { return a * a + b * b <= 0.2501f; }},
        {EMITTER_DIAMOND, DISTRIBUTION_INVGAUSSIAN, [](float a, float b) { return std::fabs(a) + std::fabs(b) <= 0.5001f; }},
        {EMITTER_LINE, DISTRIBUTION_LINEAR, [](float a, float b) { return std::fabs(a - b) < 1e-5f; }},
    };
    for (const Case& c : cases) {
        // Without this the earlier shape's particles would stay in front, and the indices 0 to 199
        // below would test those instead of the new burst.
        ParticleSystem_ClearParticles(system);
        Emitter().shape = c.shape;
        Emitter().distribution = c.distribution;
        ParticleEmitter_Burst(system, emitter, type, 200);
        ASSERT_EQ(Count(), 200);
        for (int32_t i = 0; i < 200; ++i) {
            const CParticle& p = Emitter().particles[i];
            EXPECT_TRUE(c.inside((p.x - 150) / 100, (p.y - 100) / 100)) << c.shape << ": " << p.x << ", " << p.y;
        }
    }
}

TEST_F(ParticleTest, GravityGrowsTheSpeedAndTurnsTheDirection)
{
    Type().grav_amount = 0.5f;
    Type().grav_dir = 270;
    Spawn();
    for (int32_t step = 1; step <= 5; ++step) {
        Update();
        EXPECT_FLOAT_EQ(First().speed, 0.5f * step);
        EXPECT_FLOAT_EQ(First().direction, 270);
    }
    // The position sums the speeds 0.5, 1, 1.5, 2 and 2.5 to 7.5, so each update must add gravity
    // before it moves the particle. Direction 270 increases y, which means y points down.
    EXPECT_NEAR(First().y, 0.5f * (1 + 2 + 3 + 4 + 5), 1e-4);
}

TEST_F(ParticleTest, ThreeColoursPassTheMiddleOneHalfWay)
{
    ParticleType_Get(type)->color_mode = PARTICLE_COLOUR_THREE;
    const int32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    std::copy(colours, colours + 3, Type().color);
    Spawn();
    // The type's life is left as created; the counts here rely on it being 100, so that 50 updates
    // are half of it and the hundredth ends it.
    Update(50);
    EXPECT_EQ(First().colour, 0x00FF00u);
    Update(49);
    // At age 99 the second half is 49/50 done: 255 * 0.98 = 249.9, expected as 250, or 0xFA. The
    // mask leaves out the fading green.
    EXPECT_EQ(First().colour & 0xFF0000u, 0xFA0000u);
    Update();
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, ThreeAlphasOverALifeOfTen)
{
    Type().life_min = Type().life_max = 10;
    Type().alpha1 = Type().alpha2 = 1;
    Type().alpha3 = 0;
    Spawn();
    // Indexed by age - 1. The first five updates blend between two equal alphas; after that each
    // takes off a fifth, so age 6 gives 0.8. Alpha 0 is never seen, since the particle is removed
    // at age 10.
    const float expected[] = {1, 1, 1, 1, 1, 0.8f, 0.6f, 0.4f, 0.2f};
    for (int32_t age = 1; age <= 9; ++age) {
        Update();
        EXPECT_NEAR(First().alpha, expected[age - 1], 1e-6) << age;
    }
    Update();
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, DeathSpawnsWhereTheParticleDies)
{
    const int32_t spark = ParticleType_Create();
    Type().life_min = Type().life_max = 3;
    Type().speed_min = Type().speed_max = 2;
    Type().death_type = spark;
    Type().death_number = 5;
    Spawn();
    Update(2);
    // Copied as a value, because after the next update the first particle is one of the children.
    // The comparison below holds only if the dying update does not move the parent any further.
    const float x = First().x;
    Update();
    ASSERT_EQ(Count(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Emitter().particles[i].type, spark);
        // Born at the death position, then moved by their own (zero) speed.
        EXPECT_FLOAT_EQ(Emitter().particles[i].x, x);
    }
}

TEST_F(ParticleTest, ATypeSteppingItselfRaisesOnceTheStepIsWhole)
{
    Type().step_type = type;
    Type().step_number = 1;
    Spawn();
    std::string message;
    // The script error arrives as a C++ exception. If none is thrown, the message stays empty and
    // the search below fails.
    try {
        Update();
    } catch (const ZAVOZIrorezedu& e) {
        message = e.m_value.obj->FindVariableByName("message")->str->text;
    }
    EXPECT_NE(message.find("a particle cannot spawn another of the same type"), std::string::npos) << message;
    // The update finished before raising: the particle is still there, has aged by one and has no
    // child.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(First().age, 1);
}

// Two types spawning each other every step, each born with a life of one:
// the children of this pass's children wait for the next step.
TEST_F(ParticleTest, TypesSpawningEachOtherDoNotLoopWithinOneStep)
{
    const int32_t other = ParticleType_Create();
    for (int32_t t : {type, other}) {
        ParticleType_Get(t)->life_min = ParticleType_Get(t)->life_max = 1;
        ParticleType_Get(t)->death_type = t == type ? other : type;
        ParticleType_Get(t)->death_number = 2;
    }
    Spawn();
    Update();
    // The first dies and makes 2, which die at once and make 4 more; those
    // are aged and die too but spawn nothing yet.
    EXPECT_EQ(Count(), 0);
    // With lives of two, the first particle dies in the second update and its two children have
    // not reached their own end, so both remain.
    Type().life_min = Type().life_max = 2;
    ParticleType_Get(other)->life_min = ParticleType_Get(other)->life_max = 2;
    Spawn();
    Update(2);
    EXPECT_EQ(Count(), 2);
}

TEST_F(ParticleTest, AParticleOfADestroyedTypeAgesWithoutMovingAndVanishes)
{
    Type().life_min = Type().life_max = 4;
    Type().speed_min = Type().speed_max = 3;
    Type().death_type = ParticleType_Create();
    Type().death_number = 3;
    Spawn();
    // The particle is already alive and carries its own life of 4, so it still ends on the fourth
    // update. Its speed and its death spawn are looked for in the type, and with that gone it
    // stays at x = 0 and leaves no children.
    ParticleType_Destroy(type);
    Update(3);
    EXPECT_EQ(First().age, 3);
    EXPECT_EQ(First().x, 0);
    Update();
    EXPECT_EQ(Count(), 0);
}

TEST_F(ParticleTest, ASecondsIntervalEmitsOncePerHalfSecondOfVirtualTime)
{
    // Static, so that the lambda below can read it without a capture.
    static int64_t nanos = 0;
    os::Clock_Hooks().nanos = [] { return nanos; };
    Emitter().mode = EMITTER_STREAM;
    Emitter().intervalUnit = TIME_UNIT_SECONDS;
    Emitter().intervalMin = Emitter().intervalMax = 0.5;
    ParticleEmitter_RollInterval(&Emitter());
    ParticleEmitter_Stream(system, emitter, type, 1);
    Type().life_min = Type().life_max = 100000;
    // Sets the starting time before the clock moves, so that the first frame in the loop measures
    // 1/32 s.
    MainLoop_BeginFrame();
    // 1/32 s frames (exact in binary) for 3 s: one emission every 16 frames.
    for (int32_t frame = 1; frame <= 96; ++frame) {
        // The order matters: the clock moves, the frame start picks up the elapsed time, and only
        // then does the update spend it on the interval. Frame 15 still has no particle, frame 16
        // has the first and frame 96 the sixth.
        nanos += 31250000;
        MainLoop_BeginFrame();
        Update();
        EXPECT_EQ(Count(), frame / 16) << frame;
    }
    EXPECT_EQ(Count(), 6);
    // The hook is global to the process, so later tests would go on reading this frozen clock.
    os::Clock_Hooks().nanos = nullptr;
}

TEST_F(ParticleTest, DelaysAndIntervalsCountWholeFrames)
{
    Type().life_min = Type().life_max = 1000;
    Emitter().mode = EMITTER_BURST;
    // Equal bounds make the roll certain. A delay of 2 lets the first update pass and bursts in
    // the second; the five updates after it add nothing, as a burst emitter fires once.
    Emitter().delayMin = Emitter().delayMax = 2;
    ParticleEmitter_RollDelay(&Emitter());
    Emitter().number = 4;
    Emitter().parttype = type;
    Update();
    EXPECT_EQ(Count(), 0);
    Update();
    EXPECT_EQ(Count(), 4);
    Update(5);
    EXPECT_EQ(Count(), 4);

    const int32_t stream = ParticleEmitter_Create(system);
    CParticleEmitter& e = *System().Emitter(stream);
    e.mode = EMITTER_STREAM;
    e.intervalMin = e.intervalMax = 5;
    ParticleEmitter_RollInterval(&e);
    ParticleEmitter_Stream(system, stream, type, 1);
    for (int32_t update = 1; update <= 10; ++update) {
        Update();
        // Read from this emitter, since the system's count also includes the first emitter's four.
        // Update 4 gives 0, update 5 gives 1 and update 10 gives 2.
        EXPECT_EQ(e.count, update / 5) << update;
    }
}

}  // namespace simulation_test
