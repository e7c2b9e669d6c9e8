// The texture fuzz target's seeds in the normal build: each loads or
// decodes, and each with any one word damaged fails or loads without
// misreading (the sanitizer build checks the reads).
#include "support/MainThread.h"

#include "builder/FuzzPayload.h"
#include "builder/TextureFuzz.h"
#include "draw/Sprite.h"
#include "support/CaptureFd.h"
#include "support/FuzzFindings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace texture_fuzz_seeds_test {

namespace {

TEST(TextureFuzzSeeds, SeedsLoadAndSurviveEveryOneWordDamage)
{
    const std::vector<std::vector<uint8_t>> seeds = TextureFuzz_Seeds();
    CaptureFd quiet;
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(TextureFuzz_Run(seeds[i].data(), seeds[i].size()));
        FuzzPayload_EachOneWordDamage(seeds[i], 0, [](const std::vector<uint8_t>& damaged) {
            TextureFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

TEST(TextureFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = TextureFuzz_Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(seeds[i], FuzzSeed("textures", i)) << i;
}

// A sprite origin at the bottom of the 32-bit range overflowed the cull
// radius's corner offsets.
TEST(TextureFuzzSeeds, FoundInputsFailOrLoadWithoutMisreading)
{
    CaptureFd quiet;
    const auto found = FuzzFindings("textures");
    EXPECT_EQ(1u, found.size());
    for (const auto& input : found) TextureFuzz_Run(input.data(), input.size());
    EXPECT_EQ(INT32_MAX, Sprite_CullRadius(9, 9, INT32_MIN, 0));
}

}  // namespace

}  // namespace texture_fuzz_seeds_test
