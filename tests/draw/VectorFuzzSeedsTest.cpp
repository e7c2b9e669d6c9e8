// The vector fuzz target's seeds in the normal build: each loads and draws,
// and each with any one word damaged fails or loads and draws without
// misreading (the sanitizer build checks the reads).
#include "builder/FuzzPayload.h"
#include "builder/VectorFuzz.h"
#include "support/CaptureFd.h"
#include "support/FuzzFindings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vector_fuzz_seeds_test {

namespace {

TEST(VectorFuzzSeeds, SeedsLoadAndSurviveEveryOneWordDamage)
{
    const std::vector<std::vector<uint8_t>> seeds = VectorFuzz_Seeds();
    CaptureFd quiet;
    for (size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(VectorFuzz_Run(seeds[i].data(), seeds[i].size()));
        FuzzPayload_EachOneWordDamage(seeds[i], 0, [](const std::vector<uint8_t>& damaged) {
            VectorFuzz_Run(damaged.data(), damaged.size());
        });
    }
}

TEST(VectorFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = VectorFuzz_Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ifstream in(RAVLIN_SOURCE_DIR "/fuzz/corpus/vector/seed-" + std::to_string(i),
                         std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seeds[i], bytes) << i;
    }
}

// Item heads and line colours counted only up front, before earlier bodies
// took their words: both read past the chunk.
TEST(VectorFuzzSeeds, FoundInputsFailOrLoadWithoutMisreading)
{
    CaptureFd quiet;
    const auto found = FuzzFindings("vector");
    EXPECT_EQ(3u, found.size());
    for (const auto& input : found) VectorFuzz_Run(input.data(), input.size());
}

}  // namespace

}  // namespace vector_fuzz_seeds_test
