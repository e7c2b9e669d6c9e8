// The debug-information fuzz target's seeds: their lines are found, and every
// one-word damage of them is read without leaving the image (the sanitizer
// builds check that). RAVLIN_WRITE_DEBUGINFO_CORPUS=1 rewrites the corpus.
#include "builder/DebugInfoFuzz.h"
#include "builder/FuzzPayload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace debug_info_fuzz_seeds_test {
namespace {

TEST(DebugInfoFuzzSeeds, SeedsGiveLinesAndSurviveOneWordDamage)
{
    const std::vector<std::vector<uint8_t>> seeds = DebugInfoFuzz_Seeds();
    ASSERT_EQ(2u, seeds.size());
    EXPECT_GT(DebugInfoFuzz_Run(seeds[0].data(), seeds[0].size()), 0);
    EXPECT_EQ(0, DebugInfoFuzz_Run(seeds[1].data(), seeds[1].size()));  // names only
    for (size_t i = 0; i < seeds.size(); ++i) {
        FuzzPayload_EachOneWordDamage(seeds[i], 0, [](const std::vector<uint8_t>& damaged) {
            EXPECT_GE(DebugInfoFuzz_Run(damaged.data(), damaged.size()), 0);  // the game still loads
        });
        if (getenv("RAVLIN_WRITE_DEBUGINFO_CORPUS")) {
            const std::string path = RAVLIN_SOURCE_DIR "/fuzz/corpus/debuginfo/seed-" + std::to_string(i);
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seeds[i].data()),
                                                        std::streamsize(seeds[i].size()));
        }
    }
}

}  // namespace
}  // namespace debug_info_fuzz_seeds_test
