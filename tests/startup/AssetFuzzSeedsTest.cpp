// The asset fuzz target's builder seeds with tile sets and tags: the corpus
// files are the current seeds and each one loads and starts.
// RAVLIN_WRITE_ASSETS_CORPUS=1 rewrites them from the descriptions here.
#include "startup/LoaderSupport.h"

#include "startup/AssetRegistry.h"
#include "startup/Tags.h"
#include "startup/Tileset.h"
#include "world/TimelineStep.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace asset_fuzz_seeds_test {

using namespace loader_test;

namespace {

// Files seed-0..2 hold path and timeline games written before these.
constexpr size_t kFirstSeed = 3;

std::string CorpusFile(size_t index)
{
    return RAVLIN_SOURCE_DIR "/fuzz/corpus/assets/seed-" + std::to_string(kFirstSeed + index);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AssetFuzzSeedsTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        Timeline_InstallHooks();
    }
    void TearDown() override
    {
        Asset_ResetTables();
        LoaderTest::TearDown();
    }
    static GameBackgroundDesc TileSet(const char* name, int32_t version, int32_t pageEntry)
    {
        GameBackgroundDesc b;
        b.name = name;
        b.version = version;
        b.pageEntry = pageEntry;
        b.tileWidth = b.tileHeight = 16;
        b.columns = 2;
        b.frameCount = 3;
        b.tileCount = 4;
        b.frameLength = 250000;
        b.frames = {0, 0, 0, 1, 2, 3, 2, 2, 0, 3, 1, 0};
        return b;
    }

    // Tile sets of both versions, one sharing a path's name, an empty slot;
    // tags on a path, a timeline and a tile set, and one tag nobody carries.
    static GameDescription TaggedTileSets(uint32_t tagsVersion)
    {
        GameDescription g = SmallGame();
        TPE page;
        page.untrimmedWidth = 32;
        page.untrimmedHeight = 32;
        g.pageEntries = {page, page};
        GameBackgroundDesc empty;
        empty.unused = true;
        g.backgrounds = {TileSet("ts_a", 2, 0), empty, TileSet("shared", 1, 1), TileSet("ts_none", 2, -1)};
        g.paths.push_back({false, "shared", 1, false, 3, {{0, 0, 100}, {10, 20, 50}, {30, 0, 100}}});
        g.timelines.push_back({false, "tl_a", {{0, ""}, {4, ""}}});
        g.tags = {true, tagsVersion, {"red", "blue", "unused"},
                  {{Tags_AssetKey(ASSET_PATH, 0), {"red"}},
                   {Tags_AssetKey(ASSET_TIMELINE, 0), {"red", "blue"}},
                   {Tags_AssetKey(ASSET_TILESET, 2), {"blue"}}}};
        return g;
    }
    std::vector<std::vector<uint8_t>> Seeds()
    {
        std::vector<std::vector<uint8_t>> seeds;
        for (uint32_t version : {1u, 2u}) seeds.push_back(Build(TaggedTileSets(version)).bytes);
        return seeds;
    }
};

TEST_F(AssetFuzzSeedsTest, TheCorpusHoldsTheSeedsAndEachStarts)
{
    const std::vector<std::vector<uint8_t>> seeds = Seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (getenv("RAVLIN_WRITE_ASSETS_CORPUS"))
            std::ofstream(CorpusFile(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        EXPECT_EQ(seeds[i], ReadFile(CorpusFile(i))) << CorpusFile(i) << " is stale: rerun with RAVLIN_WRITE_ASSETS_CORPUS=1";
        ASSERT_TRUE(LoadBytes(seeds[i])) << g_WadFile.error;
        Tileset_InitTextures();
        int32_t kind = -1;
        EXPECT_EQ(2, Asset_FindByName("shared", &kind));
        EXPECT_EQ(ASSET_TILESET, kind);
        EXPECT_EQ(32, Background_Get(2)->width);
        EXPECT_EQ(i == 0, Tags_Find(Tags_AssetKey(ASSET_TILESET, 2)) != nullptr);  // the second has a TAGS version 2
        Load_Reset();
        WadFile_Free();
    }
}

}  // namespace

}  // namespace asset_fuzz_seeds_test
