// The skeleton texts' scrambling, path splitting and the page images
// pages accept.
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonText.h"

#include "core/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SkeletonAsset, ScrambleRoundTripsAndChangesTheText)
{
    std::string text = "{\"skeleton\": {}} and an atlas\n";
    const std::string original = text;
    SkeletonText_Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    EXPECT_NE(original, text);
    SkeletonText_Descramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    EXPECT_EQ(original, text);
}

TEST(SkeletonAsset, PathsSplitIntoFolderAndBaseName)
{
    const char* cases[][3] = {{"assets/hero.json", "assets/", "hero"},
                              {"a.b.json", "", "a.b"},
                              {"dir\\x.json", "dir\\", "x"},
                              {"plain", "", "plain"},
                              {"v1.2/hero", "v1.2/", "hero"}};
    for (const auto& c : cases) {
        std::string dir, base;
        SkeletonAsset_SplitPath(c[0], &dir, &base);
        EXPECT_EQ(c[1], dir) << c[0];
        EXPECT_EQ(c[2], base) << c[0];
    }
}

TEST(SkeletonAsset, RawPixelPagesMustMatchThePageSizeExactly)
{
    std::vector<uint8_t> raw(2 * 2 * 4, 7);
    raw[0] = 0x13, raw[1] = 0xAB, raw[2] = 0xA1, raw[3] = 0x5C;
    int32_t w = 0, h = 0;
    uint8_t* pixels = SkeletonPage_Decode(raw.data(), static_cast<int32_t>(raw.size()), 2, 2, &w, &h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(2, w);
    MemoryManager::Free(pixels);
    EXPECT_EQ(nullptr, SkeletonPage_Decode(raw.data(), static_cast<int32_t>(raw.size()), 4, 4, &w, &h));
    EXPECT_EQ(nullptr, SkeletonPage_Decode(raw.data(), static_cast<int32_t>(raw.size() - 1), 2, 2, &w, &h));
    // "RAW " pages: a size that runs past the data gives no image.
    std::vector<uint8_t> header = {'R', 'A', 'W', ' ', 100, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(nullptr, SkeletonPage_Decode(header.data(), static_cast<int32_t>(header.size()), 0, 0, &w, &h));
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(nullptr, SkeletonPage_Decode(junk, 5, 1, 1, &w, &h));
}

}  // namespace
