// The particle fuzz target's seeds load; every one-word damage of them
// fails cleanly or loads (the short run of the fuzz target in CI).
#include "builder/FuzzPayload.h"
#include "builder/ParticleFuzz.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

namespace fuzz_seed_test {

TEST(ParticleFuzzSeeds, SeedsLoadAndSurviveOneWordDamage)
{
    for (const std::vector<uint8_t>& seed : ParticleFuzz_Seeds(68, 5)) {
        ASSERT_TRUE(ParticleFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        FuzzPayload_EachOneWordDamage(seed, ParticleFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            ParticleFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

}  // namespace fuzz_seed_test
