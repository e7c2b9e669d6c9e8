// The skeleton fuzz targets' seeds in the normal build: each loads, and
// each with any one word damaged is read without misreading (the sanitizer
// build checks the reads); the corpus holds the seeds.
#include "builder/FuzzPayload.h"
#include "builder/SkeletonFuzz.h"
#include "core/MemoryManager.h"
#include "skeleton/SkeletonAsset.h"
#include "support/CaptureFd.h"
#include "support/FuzzFindings.h"

#include <gtest/gtest.h>

#include <iterator>

namespace skeleton_fuzz_seeds_test {

namespace {

TEST(SkeletonFuzzSeeds, SeedsSurviveEveryOneWordDamage)
{
    CaptureFd quiet;
    for (const auto& seed : SkeletonFuzz_SpriteSeeds()) {
        SkeletonFuzz_RunSprite(seed.data(), seed.size());
        FuzzPayload_EachOneWordDamage(seed, 0, [](const std::vector<uint8_t>& damaged) {
            SkeletonFuzz_RunSprite(damaged.data(), damaged.size());
        });
    }
    for (const auto& seed : SkeletonFuzz_PageSeeds()) {
        FuzzPayload_EachOneWordDamage(seed, 0, [](const std::vector<uint8_t>& damaged) {
            SkeletonFuzz_RunPage(damaged.data(), damaged.size());
        });
    }
}

TEST(SkeletonFuzzSeeds, TheCorpusHoldsTheSeeds)
{
    const std::pair<const char*, std::vector<std::vector<uint8_t>>> sets[] = {
        {"skeleton_sprite", SkeletonFuzz_SpriteSeeds()}, {"skeleton_pages", SkeletonFuzz_PageSeeds()}};
    for (const auto& [name, seeds] : sets) {
        for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(seeds[i], FuzzSeed(name, i)) << name << " " << i;
    }
}

// A packed page whose header declares more pixels than any image may hold
// is refused before anything is allocated for it.
TEST(SkeletonFuzzSeeds, APageLargerThanAnyImageIsRefused)
{
    const auto found = FuzzFindings("skeleton_pages");
    ASSERT_EQ(1u, found.size());
    const int64_t peak = MemoryManager::PeakBytes();
    int32_t w = 0, h = 0;
    EXPECT_EQ(nullptr, SkeletonPage_Decode(found[0].data(), static_cast<int32_t>(found[0].size()), 4, 4, &w, &h));
    EXPECT_LT(MemoryManager::PeakBytes() - peak, int64_t{1} << 20);
}

}  // namespace

}  // namespace skeleton_fuzz_seeds_test
