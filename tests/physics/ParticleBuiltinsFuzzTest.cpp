// The short run of the particle built-ins fuzz target: random sequences
// of calls with hostile values build, step and export without harm.
#include "builder/ParticleBuiltinsFuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace particle_builtins_fuzz_test {

TEST(ParticleBuiltinsFuzz, HostileSequencesRunClean)
{
    std::mt19937 random(74);
    int32_t particles = 0;
    for (int32_t n = 0; n < 150; ++n) {
        std::vector<uint8_t> bytes(static_cast<size_t>(random() % 400));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        particles += ParticleBuiltinsFuzz_Run(bytes.data(), bytes.size());
    }
    EXPECT_GT(particles, 100) << "the inputs reach the engine";
}

}  // namespace particle_builtins_fuzz_test
