// The vertex script fuzz target's seeds and a spread of pseudo-random call
// sequences in the normal build: no buffer's write position leaves its block
// (the sanitizer build checks every access on the way).
#include "support/MainThread.h"

#include "builder/VertexScriptFuzz.h"
#include "support/CaptureFd.h"
#include "support/FuzzFindings.h"

#include <gtest/gtest.h>

#include <random>

namespace vertex_fuzz_seeds_test {

namespace {

TEST(VertexScriptFuzz, SeedsAndRandomSequencesKeepEveryWriteInsideItsBuffer)
{
    CaptureFd quiet;
    const std::vector<std::vector<uint8_t>> seeds = VertexScriptFuzz_Seeds();
    for (const std::vector<uint8_t>& seed : seeds) EXPECT_TRUE(VertexScriptFuzz_Run(seed.data(), seed.size()));
    // Random tails after a seed, so that most calls meet buffers being filled.
    std::mt19937 random(58);
    for (int32_t run = 0; run < 400; ++run) {
        std::vector<uint8_t> bytes = seeds[static_cast<size_t>(run) % seeds.size()];
        for (int32_t i = 0; i < 64 + run; ++i) bytes.push_back(static_cast<uint8_t>(random()));
        ASSERT_TRUE(VertexScriptFuzz_Run(bytes.data(), bytes.size())) << run;
    }
}

TEST(VertexScriptFuzz, TheCorpusHoldsTheSeeds)
{
    const std::vector<std::vector<uint8_t>> seeds = VertexScriptFuzz_Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(seeds[i], FuzzSeed("vertexscript", i)) << i;
}

}  // namespace

}  // namespace vertex_fuzz_seeds_test
