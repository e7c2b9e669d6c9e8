// Fixed inputs of the fixture fuzz target, and the shapes it must never
// turn into bodies: numbers that are not finite are refused with an error.
#include "builder/PhysicsFixtureFuzz.h"
#include "core/Error.h"
#include "physics/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace physics_fixture_fuzz_test {

// Drives the fixture code with random byte strings and with numbers that are not finite, expecting
// it to survive the first and refuse the second. The byte strings repeat from run to run because
// the generator has a fixed seed. The second test keeps one fixture throughout and changes its
// shape.
TEST(PhysicsFixtureFuzz, HostileShapesBuildAndStepWithoutHarm)
{
    std::mt19937 random(72);
    int32_t bodies = 0;
    for (int32_t n = 0; n < 400; ++n) {
        // Lengths run from 0 to 299, so empty input can occur too.
        std::vector<uint8_t> bytes(static_cast<size_t>(random() % 300));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        bodies += PhysicsFixtureFuzz_Run(bytes.data(), bytes.size());
    }
    EXPECT_GT(bodies, 100) << "the inputs reach the engine";
}

TEST(PhysicsFixtureFuzz, ShapesWithNumbersThatAreNotFiniteAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const bool suppressed = g_ErrorState.suppressed;
    // The error state is global, so the old value is kept and put back at the end.
    g_ErrorState.suppressed = true;
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    EXPECT_FALSE(f->AddPoint(nan, 0));
    EXPECT_FALSE(f->AddPoint(0, inf));
    f->SetChainShape(false);
    EXPECT_FALSE(f->AddPoint(-inf, 0));
    EXPECT_TRUE(f->points.empty());
    const struct {
        const char* name;
        void (*set)(CPhysicsFixture*, float);
    } shapes[] = {
        {"circle", [](CPhysicsFixture* d, float v) { d->SetCircleShape(v); }},
        {"box", [](CPhysicsFixture* d, float v) { d->SetBoxShape(1, v); }},
        {"edge", [](CPhysicsFixture* d, float v) { d->SetEdgeShape(0, 0, v, 1); }},
    };
    for (const auto& s : shapes) {
        for (float v : {nan, inf}) {
            s.set(f, v);
            EXPECT_FALSE(f->BuildShape("o")) << s.name << " " << v;
        }
        // A finite size on the same fixture builds again, so the refusal came from the number and
        // left the fixture usable.
        s.set(f, 1);
        EXPECT_TRUE(f->BuildShape("o")) << s.name;
    }
    PhysicsFixture_Delete(f->id);
    g_ErrorState.suppressed = suppressed;
}

}  // namespace physics_fixture_fuzz_test
