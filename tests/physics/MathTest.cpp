// The engine's math records: normalising vectors, transforms and sweeps.
#include "physics/engine/EngineMath.h"

#include <gtest/gtest.h>

namespace math_test {

using namespace physics;

namespace {

TEST(PhysicsMath, NormaliseLeavesVectorsTooShortToHaveADirection)
{
    const struct {
        b2Vec2 v;
        float length;
        b2Vec2 unit;
    } cases[] = {
        {{3, 4}, 5, {0.6f, 0.8f}},
        {{0, -2}, 2, {0, -1}},
        {{1e-7f, 0}, 0, {1e-7f, 0}},  // below epsilon: unchanged
        {{0, 0}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        b2Vec2 v = c.v;
        EXPECT_FLOAT_EQ(c.length, v.Normalize()) << c.v.x << "," << c.v.y;
        EXPECT_FLOAT_EQ(c.unit.x, v.x);
        EXPECT_FLOAT_EQ(c.unit.y, v.y);
    }
}

TEST(PhysicsMath, TransformsAndSweeps)
{
    const b2Transform xf({1, 2}, b2Rot(b2_pi / 2));
    const b2Vec2 world = b2Mul(xf, {3, 0});
    EXPECT_NEAR(1, world.x, 1e-6f);
    EXPECT_NEAR(5, world.y, 1e-6f);
    const b2Vec2 back = b2MulT(xf, world);
    EXPECT_NEAR(3, back.x, 1e-6f);
    EXPECT_NEAR(0, back.y, 1e-6f);

    // Halfway through a sweep whose centre sits one unit along the body's x.
    b2Sweep sweep;
    sweep.localCenter = {1, 0};
    sweep.c0 = {0, 0};
    sweep.c = {4, 0};
    sweep.a = b2_pi;
    b2Transform at;
    sweep.GetTransform(&at, 0.5f);
    EXPECT_NEAR(2, at.p.x, 1e-6f);
    EXPECT_NEAR(-1, at.p.y, 1e-6f);

    // Whole turns come off both angles; a0 lands in [0, 2π).
    const std::pair<float, float> angles[] = {{-0.5f, 0.25f}, {7.0f, 8.0f}, {-13.0f, -14.0f}, {0, 1}};
    for (auto [a0, a] : angles) {
        b2Sweep s;
        s.a0 = a0;
        s.a = a;
        s.Normalize();
        EXPECT_GE(s.a0, 0) << a0;
        EXPECT_LT(s.a0, 2 * b2_pi) << a0;
        EXPECT_NEAR(a - a0, s.a - s.a0, 1e-5f) << a0;
        EXPECT_NEAR(0, std::remainder(s.a0 - a0, 2 * b2_pi), 1e-5f) << a0;
    }
}

}  // namespace

}  // namespace math_test
