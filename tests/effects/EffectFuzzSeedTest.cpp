// The effect fuzz routines' seeds (the short run of the fuzz targets in CI):
// FEDS payloads load and every one-word damage of them fails cleanly or
// loads; hostile parameter descriptions upload without fault.
#include "builder/EffectFuzz.h"
#include "builder/FuzzPayload.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"

#include <gtest/gtest.h>

namespace effect_fuzz_seed_test {

TEST(EffectFuzzSeeds, FedsSeedsLoadAndSurviveOneWordDamage)
{
    CaptureFd quiet(1);
    for (const std::vector<uint8_t>& seed : FedsFuzz_Seeds(69, 4)) {
        ASSERT_TRUE(FedsFuzz_Run(seed.data(), seed.size())) << g_WadFile.error;
        FuzzPayload_EachOneWordDamage(seed, FedsFuzz_PayloadAt(), [](const std::vector<uint8_t>& damaged) {
            FedsFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

TEST(EffectFuzzSeeds, HostileParametersUploadWithoutFault)
{
    CaptureFd quiet(1);
    int32_t described = 0, uploaded = 0;
    for (const std::string& seed : EffectParamsFuzz_Seeds(69, 200)) {
        const auto* text = reinterpret_cast<const uint8_t*>(seed.data());
        const int32_t values = EffectParamsFuzz_Run(text, seed.size());
        described += values >= 0;
        uploaded += values > 0 ? values : 0;
        for (size_t cut : {seed.size() / 3, seed.size() / 2}) EffectParamsFuzz_Run(text, cut);
    }
    EXPECT_EQ(described, 200);
    EXPECT_GT(uploaded, 50);
}

}  // namespace effect_fuzz_seed_test
