// The short run of the joint built-ins fuzz target: random sequences of
// calls with hostile values create, step and delete without harm, with
// physics debugging on and off.
#include "builder/PhysicsJointsFuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace physics_joints_fuzz_test {

TEST(PhysicsJointsFuzz, HostileSequencesRunClean)
{
    std::mt19937 random(73);
    int32_t joints = 0;
    for (int32_t n = 0; n < 200; ++n) {
        std::vector<uint8_t> bytes(static_cast<size_t>(random() % 600));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        joints += PhysicsJointsFuzz_Run(bytes.data(), bytes.size());
    }
    EXPECT_GT(joints, 50) << "the inputs reach the engine";
}

}  // namespace physics_joints_fuzz_test
