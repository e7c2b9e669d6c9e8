// The skeleton texts' scrambling, path splitting and the page images
// pages accept.
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonText.h"

#include "core/MemoryManager.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skeleton_asset_test {

namespace {

TEST(SkeletonAsset, ScrambleRoundTripsAndChangesTheText)
{
    std::string text = "{\"skeleton\": {}} and an atlas\n";
    // Scrambling works in place, so a copy is kept to compare with.
    const std::string original = text;
    SkeletonText_Scramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    EXPECT_NE(original, text);
    SkeletonText_Descramble(reinterpret_cast<uint8_t*>(text.data()), text.size());
    EXPECT_EQ(original, text);
}

TEST(SkeletonAsset, PathsSplitIntoFolderAndBaseName)
{
    // Each row is the path, the expected folder with its separator, and the expected base name.
    // Just the last extension goes, so a.b.json gives a.b, and the dot in v1.2/hero belongs to the
    // folder and cuts nothing.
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
    // A 2 x 2 page at four bytes a pixel is 16 bytes, and that exact length is what lets the data
    // pass as raw pixels.
    std::vector<uint8_t> raw(2 * 2 * 4, 7);
    raw[0] = 0x13, raw[1] = 0xAB, raw[2] = 0xA1, raw[3] = 0x5C;
    int32_t w = 0, h = 0;
    uint8_t* pixels = SkeletonPage_Decode(raw.data(), static_cast<int32_t>(raw.size()), 2, 2, &w, &h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(2, w);
    // The decoded pixels belong to the caller and go back through MemoryManager.
    MemoryManager::Free(pixels);
    // The same 16 bytes fail as a 4 x 4 page, which needs 64, and one byte fewer fails even at 2 x
    // 2.
    EXPECT_EQ(nullptr, SkeletonPage_Decode(raw.data(), static_cast<int32_t>(raw.size()), 4, 4, &w, &h));
    EXPECT_EQ(nullptr, SkeletonPage_Decode(raw.data(), static_cast<int32_t>(raw.size() - 1), 2, 2, &w, &h));
    // "RAW " pages: a size that runs past the data gives no image.
    std::vector<uint8_t> header = {'R', 'A', 'W', ' ', 100, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(nullptr, SkeletonPage_Decode(header.data(), static_cast<int32_t>(header.size()), 0, 0, &w, &h));
    // A qoif page (4 x 8, one run of black) by the bytes its files start with.
    const uint8_t qoif[] = {'f', 'i', 'o', 'q', 4, 0, 8, 0, 0, 0, 0, 0, 0x5F};
    // The expected size is passed as 0 x 0, so the height of 8 checked below can only come from
    // the image's own header.
    pixels = SkeletonPage_Decode(qoif, sizeof qoif, 0, 0, &w, &h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(8, h);
    MemoryManager::Free(pixels);
    // Five bytes are one too many for a raw 1 x 1 page and match no image format, so both ways of
    // reading fail.
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(nullptr, SkeletonPage_Decode(junk, 5, 1, 1, &w, &h));
}

// A data-file block: scrambled JSON and atlas, then the page records.
std::vector<uint8_t> Block(std::string json, std::string atlas, const std::vector<uint32_t>& records)
{
    // Both texts are scrambled separately and in place; the parameters are copies, so the caller's
    // strings stay readable and their sizes can still be passed to the loader.
    SkeletonText_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonText_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    std::vector<uint8_t> block(json.begin(), json.end());
    block.insert(block.end(), atlas.begin(), atlas.end());
    // Each value is written as four bytes, lowest first.
    for (uint32_t v : records)
        for (int k = 0; k < 4; ++k) block.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return block;
}

// Sizes in the order of the atlas's page list, so a test can compare all pages at once.
std::vector<std::pair<int32_t, int32_t>> PageSizes(const CSkeletonAsset& asset)
{
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const AtlasPage* p = asset.atlas->pages; p; p = p->next) sizes.emplace_back(p->width, p->height);
    return sizes;
}

// The name arm appears in both skins for the same slot, which is what shows whether attachment
// names are repeated.
const char* kTwoSkins = R"({"bones": [{"name": "root"}], "slots": [{"name": "arm", "bone": "root"}],
"skins": [{"name": "default", "attachments": {"arm": {"arm": {"type": "point"}, "arm_b": {"type": "point"}}}},
          {"name": "other", "attachments": {"arm": {"arm": {"type": "point"}}}}]})";

TEST(SkeletonAsset, PagesTakeTheBlocksRecordsInTurnTheLastOneRepeated)
{
    using Sizes = std::vector<std::pair<int32_t, int32_t>>;
    const std::string atlas = "a.png\nsize: 8,8\n\nb.png\nsize: 16,16\n\nc.png\nsize: 32,32\n";
    const std::string json = kTwoSkins;
    // Three values make one record, and the first two come back as the page's width and height.
    std::vector<uint8_t> block = Block(json, atlas, {10, 20, 0, 30, 40, 0});
    // The block holds no lengths of its own: the text sizes tell the loader where the JSON ends
    // and where the records begin, and the 2 is the number of records.
    CSkeletonAsset* a = (new CSkeletonAsset)->LoadFromMemory(block.data(), block.size(), json.size(), atlas.size(), 2, nullptr);
    ASSERT_TRUE(a->Complete());
    EXPECT_EQ((Sizes{{10, 20}, {30, 40}, {30, 40}}), PageSizes(*a)) << "three pages, two records";
    // Index 5 falls back to the first page, which has no texture here, hence -1. The next test
    // tells this apart from a plain failure by giving the pages textures.
    EXPECT_EQ(-1, a->GetAtlasPageTexture(5)) << "past the last page: the first page's (none here)";
    EXPECT_EQ((std::vector<std::string>{"arm", "arm_b"}), a->GetSlotAttachmentNames("arm")) << "each name once";
    EXPECT_TRUE(a->GetSlotAttachmentNames("nope").empty());
    CSkeletonAsset::Free(a);
    // No records: file mode, the pages keep the atlas's sizes (no files here).
    block = Block(json, atlas, {});
    a = (new CSkeletonAsset)->LoadFromMemory(block.data(), block.size(), json.size(), atlas.size(), 0, nullptr);
    EXPECT_EQ((Sizes{{8, 8}, {16, 16}, {32, 32}}), PageSizes(*a));
    CSkeletonAsset::Free(a);
}

TEST(SkeletonAsset, APageIndexPastTheLastGivesTheFirstPagesTexture)
{
    const std::string atlas = "a.png\nsize: 8,8\n\nb.png\nsize: 16,16\n";
    // This asset lives on the stack with just its atlas filled in, so the test takes it apart by
    // hand instead of calling Free.
    CSkeletonAsset asset;
    asset.atlas = Atlas_Create(atlas.data(), static_cast<int32_t>(atlas.size()), "", nullptr, {});
    SkeletonPageTexture first, second;
    first.textureId = 11, second.textureId = 12;
    // The pages point at local variables, with different ids so that the fallback to page 0 (11)
    // cannot be mistaken for the last page (12).
    asset.atlas->pages->rendererObject = &first;
    asset.atlas->pages->next->rendererObject = &second;
    EXPECT_EQ(2, asset.GetAtlasPageCount());
    EXPECT_EQ(12, asset.GetAtlasPageTexture(1));
    EXPECT_EQ(11, asset.GetAtlasPageTexture(5));
    // The pointers to the locals are cleared before the atlas is disposed, and the asset's own
    // pointer after it, so nothing later can reach either through them.
    asset.atlas->pages->rendererObject = asset.atlas->pages->next->rendererObject = nullptr;
    Atlas_Dispose(asset.atlas);
    asset.atlas = nullptr;
}

}  // namespace

}  // namespace skeleton_asset_test
