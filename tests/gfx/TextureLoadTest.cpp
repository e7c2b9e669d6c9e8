// The texture table and the data file's texture chunks: ids, handles,
// page-entry draws, TXTR and TPAG loading and damaged chunks.
#include "GfxFixture.h"
#include "TextureSupport.h"

#include "builder/GameBuilder.h"
#include "builder/TexturePacker.h"
#include "gfx/TextureGroup.h"
#include "gfx/TextureLoad.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"
#include "support/CaptureFd.h"

#include <algorithm>
#include <cstring>

namespace texture_test {
namespace texture_load_test {
namespace {

// Two 4 x 4 frames with a transparent margin around a 2 x 2 centre.
std::vector<PackFrame> Frames()
{
    std::vector<PackFrame> frames;
    for (int k = 0; k < 2; ++k) {
        // The frame starts as 64 zero bytes, sixteen pixels of four, so what the loop below leaves
        // alone keeps alpha 0 and counts as transparent margin.
        PackFrame f{4, 4, std::vector<uint8_t>(64, 0)};
        const std::vector<uint8_t> p = Pattern(4, 4);
        // Frame k takes its centre from the pattern shifted by k pixels, so the two frames differ.
        // For frame 1, pixel (1, 1) reads pattern pixel 4 + 1 + 1 = 6, which is (2, 1). The
        // largest byte offset is (8 + 2 + 1) * 4 = 44.
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 3; ++x) memcpy(&f.rgba[(y * 4 + x) * 4], &p[(y * 4 + x + k) * 4 % 64], 4);
        frames.push_back(f);
    }
    return frames;
}

// Fixture for loading whole data files built in memory. A test describes a game, Load or LoadBytes
// builds and loads it, and Entry finds the loaded page entries again through the offsets the
// builder recorded.
class TextureLoadTest : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        Image_InstallDecoders();
        Textures_Install();
    }
    // The texture table and the file image are global, so both are dropped here, or the next test
    // would start with this one's pages. The table goes before the file image its pages were
    // loaded from.
    void TearDown() override
    {
        GfxTest::TearDown();
        GR_Texture_ClearTable();
        WadFile_Free();
    }

    // Packs both frames into a page of size 16. The trim flag decides whether the transparent
    // margins are cut away and raw how the page is stored. The pack result is checked with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    static GameDescription PackedGame(bool trim, bool raw)
    {
        GameDescription game;
        PackResult packed;
        EXPECT_TRUE(TexturePacker_Pack(Frames(), 16, trim, &packed));
        TexturePacker_AddToGame(packed, raw, &game);
        return game;
    }

    // Builds and loads; the console output in *out.
    static bool Load(const GameDescription& game, BuiltGame* built, std::string* out = nullptr)
    {
        std::string error;
        EXPECT_TRUE(Game_Build(game, built, &error)) << error;
        return LoadBytes(built->bytes, out);
    }

    // Loads bytes as they are and hands back the result without a check of its own, so that tests
    // with damaged files can expect false. The table is emptied first, which makes page ids start
    // from 0 again. Code_Load runs before LoadGameData, and a failure there skips the second call.
    static bool LoadBytes(const std::vector<uint8_t>& bytes, std::string* out = nullptr)
    {
        GR_Texture_ClearTable();
        WadFile_SetImage(bytes.data(), bytes.size());
        // The capture starts after the image is set, so the text holds what the two load calls
        // print.
        CaptureFd capture;
        const bool ok = Code_Load() && LoadGameData();
        if (out) *out = capture.Finish();
        return ok;
    }

    // Points into the loaded image itself and not at a copy. A test can therefore change the
    // record in place, and must fetch the pointer again after another load.
    static TPE* Entry(const BuiltGame& built, size_t i)
    {
        return reinterpret_cast<TPE*>(g_WadFile.image + built.tpeAt[i]);
    }
};

TEST_F(TextureLoadTest, PagesLoadEncodedAndEntriesPointAtTheirIds)
{
    GameDescription game = PackedGame(true, false);
    // Mip count 0, file number 3, 32 wide and 16 high. The page must still get a table slot, with
    // the record as its one source of size.
    game.texturePages.push_back({{}, 0, 0, 3, 32, 16});  // image not in the file
    BuiltGame built;
    // Sampled before the load: an unchanged counter afterwards shows that loading a page does not
    // decode its picture.
    const int64_t decodes = g_TextureStats.decodes;
    ASSERT_TRUE(Load(game, &built)) << g_WadFile.error;
    EXPECT_EQ(decodes, g_TextureStats.decodes);
    ASSERT_EQ(2, GR_Texture_TableSize());
    const TexturePage* page = GR_Texture_Entry(0);
    EXPECT_EQ(16, page->width);
    EXPECT_EQ(0, page->fileIndex);
    const TexturePage* empty = GR_Texture_Entry(1);
    EXPECT_EQ(nullptr, empty->native);
    EXPECT_EQ(32, empty->width);
    EXPECT_FLOAT_EQ(1.0f / 16, empty->texelHeight);
    EXPECT_EQ(3, empty->fileNumber);
    EXPECT_TRUE(TPE_IsLive(Entry(built, 0)));
    EXPECT_EQ(0, Entry(built, 1)->texturePage);

    // Data-file pages keep their slot when freed; run-time ids are reused lowest first.
    const int32_t a = GR_Texture_Create(8, 8, false, TEXFORMAT_RGBA8);
    const int32_t b = GR_Texture_Create(8, 8, false, TEXFORMAT_RGBA8);
    // Page 0 came from the file, so freeing it must not make its slot available, or the next
    // create would answer 0. Freeing a does release a slot: the first create gets a back, and with
    // nothing else free the second goes one past b.
    GR_Texture_Free(0);
    GR_Texture_Free(a);
    EXPECT_TRUE(GR_Texture_Entry(0)->inUse);
    EXPECT_EQ(16, GR_Texture_Entry(0)->width);
    EXPECT_EQ(a, GR_Texture_Create(4, 4, false, TEXFORMAT_RGBA8));
    EXPECT_EQ(b + 1, GR_Texture_Create(4, 4, false, TEXFORMAT_RGBA8));
}

// A script handle is either a table id or the address of a page entry. Both kinds are tried here
// with a live value, then with values that match neither.
TEST_F(TextureLoadTest, ScriptHandlesResolveOnlyToLiveIdsAndEntries)
{
    BuiltGame built;
    ASSERT_TRUE(Load(PackedGame(false, true), &built));
    int32_t id;
    const TPE* entry;
    EXPECT_TRUE(GR_Texture_ResolveHandle(0, &id, &entry));
    EXPECT_EQ(0, id);
    const auto live = static_cast<int64_t>(reinterpret_cast<uintptr_t>(Entry(built, 1)));
    EXPECT_TRUE(GR_Texture_ResolveHandle(live, &id, &entry));
    EXPECT_EQ(Entry(built, 1), entry);
    // The packed game has one page, so id 5 is past the table. The value live + 2 lies inside a
    // real entry but not at its start, which must not be enough to pass.
    for (int64_t bad : {int64_t{-1}, int64_t{5}, live + 2, int64_t{0x12345678}}) {
        EXPECT_FALSE(GR_Texture_ResolveHandle(bad, &id, &entry)) << bad;
    }
}

TEST_F(TextureLoadTest, TrimmedAndUntrimmedPagesDrawTheSamePicture)
{
    PixelImage frames[2];
    // The flag also serves as the index: untrimmed goes to frames[0], trimmed to frames[1]. Each
    // turn reloads the game, so the entries are looked up anew.
    for (bool trim : {false, true}) {
        BuiltGame built;
        ASSERT_TRUE(Load(PackedGame(trim, false), &built));
        // Black under both draws makes the transparent margins comparable: the untrimmed page
        // blends them, the trimmed one has no pixels there.
        Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR);
        EXPECT_TRUE(GR_TPE_Draw(Entry(built, 0), 4, 4));
        EXPECT_TRUE(GR_TPE_DrawExt(Entry(built, 1), 0, 0, 20, 4, 1, 1, 0, 0xFFFFFF, 1));
        frames[trim] = Frame();
    }
    EXPECT_EQ(frames[0].bytes, frames[1].bytes);
    const std::vector<uint8_t> p = Pattern(4, 4);
    // Drawn at (4, 4) with a margin of one, the first centre pixel lands on (5, 5) and shows
    // pattern pixel (1, 1), which is 50, 70, 195. Three bytes are compared, leaving alpha out.
    EXPECT_EQ(0, memcmp(frames[1].At(5, 5), &p[(1 * 4 + 1) * 4], 3));
    EXPECT_TRUE(frames[1].Near(4, 4, 0, 0, 0));
}

TEST_F(TextureLoadTest, ZeroCropDrawsOnePixelAndMarginPartsDrawNothing)
{
    BuiltGame built;
    ASSERT_TRUE(Load(PackedGame(true, false), &built));
    TPE* e = Entry(built, 0);
    // Written straight into the loaded record. The draw must replace the zero with 1 and store it
    // back, which the check after it reads from the same entry.
    e->cropWidth = 0;
    EXPECT_TRUE(GR_TPE_Draw(e, 30, 30));
    EXPECT_EQ(1, e->cropWidth);
    // The trimmed margin moves the picture by one, so a draw at 30 starts at pixel 31. With a crop
    // width of 1 column 31 is lit and column 32 stays black.
    const PixelImage frame = Frame();
    EXPECT_FALSE(frame.Near(31, 31, 0, 0, 0));
    EXPECT_TRUE(frame.Near(32, 31, 0, 0, 0));
    const int64_t before = g_BatchStats.allocCalls;
    // The part asked for is the leftmost column, one wide and four high, which lies wholly in the
    // trimmed margin. The call still answers true, but it must not reserve vertices, as the
    // unchanged counter shows.
    EXPECT_TRUE(GR_TPE_DrawPart(Entry(built, 1), 0, 0, 1, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(before, g_BatchStats.allocCalls);
}

TEST_F(TextureLoadTest, EntriesAndPagesThatDoNotFitAreMended)
{
    GameDescription game = PackedGame(false, true);
    game.texturePages.push_back({{}, 0, 0, 0, 0, 8});  // zero width, no data
    // Entry 2, after the two packed ones, starts at (10, 12) with size 10 x 10 on a 16 x 16 page.
    // Clipping leaves 16 - 10 = 6 columns and 16 - 12 = 4 rows.
    game.pageEntries.push_back({10, 12, 10, 10, 0, 0, 10, 10, 10, 10, 0});
    // Entry 3 names page -1. The load must accept it and leave that number as it is.
    game.pageEntries.push_back({0, 0, 1, 1, 0, 0, 1, 1, 1, 1, -1});
    BuiltGame built;
    std::string out;
    ASSERT_TRUE(Load(game, &built, &out)) << g_WadFile.error;
    EXPECT_NE(std::string::npos, out.find("Texture page 1 has zero size\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Texture page entry 2 lies outside texture page 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("what!!!!\n")) << out;
    const TPE* clipped = Entry(built, 2);
    EXPECT_EQ(6, clipped->w);
    EXPECT_EQ(4, clipped->h);
    EXPECT_EQ(1, GR_Texture_Entry(1)->width);
    EXPECT_EQ(-1, Entry(built, 3)->texturePage);
}

// Pages without image data keep only their record until something touches
// them: what they then show is the record's, with the group they were given
// at load; entries on them are clipped to the record's size.
TEST_F(TextureLoadTest, PagesWithoutImageDataShowTheirRecordWhenFirstTouched)
{
    GameDescription game;
    game.texturePages = {{{}, 0, 2, 7, 256, 128}, {{}, 0, 0, 3, 0, 0}, {{}, 0, 1, 9, 64, 32}};
    game.textureGroups.push_back({});
    game.textureGroups[0].name = "__QZ__dyn";
    // The pages are listed out of file order, so a page's group must come from these lists and not
    // from its position in the file.
    game.textureGroups[0].pages = {2, 0};
    game.textureGroups.push_back({});
    game.textureGroups[1].name = "plain";
    game.textureGroups[1].pages = {1};
    // Starts at column 60 of page 2, which is 64 wide, so 4 of its 10 columns remain. That width
    // comes from the record, as the page has no picture.
    game.pageEntries.push_back({60, 0, 10, 10, 0, 0, 10, 10, 10, 10, 2});
    BuiltGame built;
    std::string out;
    // LoadBytes empties the texture table but not the group table, so groups left by another test
    // are cleared before the load and this test's own at the end.
    GR_TextureGroup_Clear();
    ASSERT_TRUE(Load(game, &built, &out)) << g_WadFile.error;
    EXPECT_NE(std::string::npos, out.find("Texture page 1 has zero size\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Texture page entry 0 lies outside texture page 2\n")) << out;
    EXPECT_EQ(4, Entry(built, 0)->w);
    // What each page must show, in file order. Page 1 has a 0 x 0 record and is raised to 1 x 1,
    // which also keeps the texel sizes below from dividing by zero.
    struct Case {
        int32_t width, height, mips, fileNumber, group;
        uint8_t onDemand;
    } const cases[] = {{256, 128, 2, 7, 0, 1}, {1, 1, 0, 3, 1, 0}, {64, 32, 1, 9, 0, 1}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const TexturePage* page = GR_Texture_Entry(i);
        ASSERT_NE(nullptr, page);
        EXPECT_EQ(nullptr, page->native);
        EXPECT_EQ(1, page->inUse);
        EXPECT_EQ(i, page->fileIndex);
        EXPECT_EQ(c.width, page->width);
        EXPECT_EQ(c.width, page->actualWidth);
        EXPECT_EQ(c.height, page->height);
        EXPECT_EQ(c.height, page->actualHeight);
        EXPECT_FLOAT_EQ(1.0f / static_cast<float>(c.width), page->texelWidth);
        EXPECT_FLOAT_EQ(1.0f / static_cast<float>(c.height), page->texelHeight);
        EXPECT_EQ(c.mips, page->mipLevels);
        EXPECT_EQ(c.fileNumber, page->fileNumber);
        EXPECT_EQ(c.group, page->group);
        EXPECT_EQ(c.onDemand, page->onDemand);
        // A second lookup gives the same address, so touching the page once more neither moves nor
        // replaces it.
        EXPECT_EQ(page, GR_Texture_Entry(i));
    }
    GR_TextureGroup_Clear();
}

// Seeds written into the table's room and added, as the loader does.
void AddSeeded(const TexturePageSeed* seeds, size_t count, int32_t* ids)
{
    // The two calls belong together: the seeds are written into the table's own room, then added
    // with the same count. The caller's ids array must have room for that many results.
    std::copy(seeds, seeds + count, GR_Texture_SeedSpace(count));
    GR_Texture_AddSpaceSeeds(count, ids);
}

// A page declared into a released slot takes its record at once and is
// then grouped like any other.
TEST_F(TextureLoadTest, APageDeclaredIntoAReleasedSlotReplacesWhatWasThere)
{
    GR_Texture_ClearTable();
    const int32_t id = GR_Texture_AllocSlot();
    // The slot gets values a fresh page must not inherit: borrowed, a failed load and group 4. The
    // checks below would find whichever of them survived the release and the new seed.
    TexturePage* old = GR_Texture_Entry(id);
    old->inUse = 1;
    old->borrowed = 1;
    old->loadFailed = -1;
    old->group = 4;
    GR_Texture_ReleaseSlot(id);
    const TexturePageSeed seed{5, 16, 8, 0, 2};
    int32_t seeded = -1;
    AddSeeded(&seed, 1, &seeded);
    ASSERT_EQ(id, seeded);
    const TexturePage* page = GR_Texture_Entry(id);
    EXPECT_EQ(old, page);
    EXPECT_EQ(1, page->inUse);
    EXPECT_EQ(0, page->borrowed);
    EXPECT_EQ(0, page->loadFailed);
    EXPECT_EQ(-1, page->group);
    EXPECT_EQ(16, page->width);
    EXPECT_EQ(5, page->fileIndex);
    // The pointer taken before this call shows the new group, so grouping changes the record in
    // place.
    GR_Texture_SetGroup(&id, 1, 3, true);
    EXPECT_EQ(3, page->group);
    EXPECT_EQ(1, page->onDemand);
}

// A run larger than the released slots fills them first and takes new slots
// for the rest, each page keeping its own seed.
TEST_F(TextureLoadTest, ARunTakesReleasedSlotsThenNewOnesEachWithItsSeed)
{
    GR_Texture_ClearTable();
    // Slots 0 to 2 are taken and 1 is given back. A run of three must then get 1, followed by the
    // new slots 3 and 4, which makes the table 5 long.
    for (int32_t i = 0; i < 3; ++i) GR_Texture_Entry(GR_Texture_AllocSlot())->inUse = 1;
    GR_Texture_ReleaseSlot(1);
    const TexturePageSeed seeds[] = {{7, 16, 8, 0, 1}, {8, 32, 4, 1, 2}, {9, 0, 0, 2, 3}};
    int32_t ids[3] = {};
    AddSeeded(seeds, 3, ids);
    EXPECT_EQ((std::vector<int32_t>{1, 3, 4}), std::vector<int32_t>(ids, ids + 3));
    ASSERT_EQ(5, GR_Texture_TableSize());
    struct Case {
        int32_t width, height;
    } const sizes[] = {{16, 8}, {32, 4}, {1, 1}};
    // The third seed is 0 x 0 and must read as 1 x 1. The other fields are compared with the seeds
    // directly, to catch a run that mixes up its pages.
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(GR_Texture_LogicalSize(ids[k], &w, &h));
        EXPECT_EQ(sizes[k].width, w);
        EXPECT_EQ(sizes[k].height, h);
        const TexturePage* page = GR_Texture_Entry(ids[k]);
        EXPECT_EQ(seeds[k].fileIndex, page->fileIndex);
        EXPECT_EQ(seeds[k].mipLevels, page->mipLevels);
        EXPECT_EQ(seeds[k].fileNumber, page->fileNumber);
        EXPECT_EQ(-1, page->group);
    }
}

// Pages are added in runs between pages with image data; each page still
// takes the lowest released slot first, then new slots in file order.
TEST_F(TextureLoadTest, PagesTakeReleasedSlotsFirstThenNewOnesInFileOrder)
{
    GameDescription game;
    // Page 1 is the one with a picture, so the pages around it are added in two runs: page 0
    // alone, then pages 2 and 3.
    game.texturePages = {{{}, 0, 1, 5, 64, 32}, PackedGame(true, false).texturePages[0], {{}, 0, 0, 6, 8, 4},
                         {{}, 0, 2, 7, 16, 16}};
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    // Load and LoadBytes would empty the table, so the load is spelled out here to keep the slots
    // prepared below. Slot 3 is released before slot 0, yet page 0 must get slot 0: the lowest
    // number wins, not the latest release.
    GR_Texture_ClearTable();
    for (int32_t i = 0; i < 4; ++i) GR_Texture_Entry(GR_Texture_AllocSlot())->inUse = 1;
    GR_Texture_ReleaseSlot(3);
    GR_Texture_ReleaseSlot(0);
    WadFile_SetImage(built.bytes.data(), built.bytes.size());
    ASSERT_TRUE(Code_Load() && LoadGameData()) << g_WadFile.error;
    EXPECT_EQ((std::vector<int32_t>{0, 3, 4, 5}), TXTR_PageIds());
    ASSERT_EQ(6, GR_Texture_TableSize());
    struct Case {
        int32_t width, mips, fileNumber;
        bool image;
    } const cases[] = {{64, 1, 5, false}, {16, 0, 0, true}, {8, 0, 6, false}, {16, 2, 7, false}};
    for (int32_t file = 0; file < 4; ++file) {
        SCOPED_TRACE(file);
        const Case& c = cases[file];
        // Ids and file positions differ here. File page 1 sits in slot 3, so the lookup has to go
        // through TXTR_PageIds.
        const TexturePage* page = GR_Texture_Entry(TXTR_PageIds()[static_cast<size_t>(file)]);
        EXPECT_EQ(1, page->inUse);
        EXPECT_EQ(file, page->fileIndex);
        EXPECT_EQ(c.width, page->width);
        EXPECT_EQ(c.mips, page->mipLevels);
        EXPECT_EQ(c.fileNumber, page->fileNumber);
        EXPECT_EQ(c.image, page->native != nullptr);
        EXPECT_EQ(-1, page->group);
    }
}

TEST_F(TextureLoadTest, DamagedTextureChunksFailTheLoadNamingTheField)
{
    GameDescription game = PackedGame(true, false);
    BuiltGame built;
    std::string error;
    ASSERT_TRUE(Game_Build(game, &built, &error));
    // The recorded position of a chunk is that of its count, with the 4-byte offsets following it.
    // The count of TXTR is therefore at txtrList - 4 and its first page offset at txtrList.
    const uint32_t tpag = built.chunks.at("TPAG");
    const uint32_t page = built.texturePageAt[0];
    const uint32_t txtrList = built.chunks.at("TXTR") + 4;
    // One field to overwrite and the text the error must contain. The entry count 0x40000000 times
    // 4 bytes per offset is 2 to the power 32, which would wrap to 0 in a 32-bit size check.
    struct Case {
        const char* what;
        uint32_t at, value;
        const char* message;
    } cases[] = {
        {"entry count", tpag, 0x40000000u, "the page entry list of chunk TPAG"},
        {"entry offset", tpag + 4, 0xFFFFFFF0u, "chunk TPAG, page entry 0: offset"},
        {"odd entry offset", tpag + 4, built.tpeAt[0] + 1, "chunk TPAG, page entry 0"},
        {"page count", txtrList - 4, 0x7000u, "the texture page list of chunk TXTR"},
        {"page offset", txtrList, 0xFFFFFFF0u, "chunk TXTR, texture page 0: offset"},
        {"data length", page + 8, 0x7FFFFFF0u, "chunk TXTR, texture page 0: image data"},
        {"data offset", page + 24, 0xFFFFFFF0u, "chunk TXTR, texture page 0: image data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the error can come from no other field than the one
        // named.
        std::vector<uint8_t> bytes = built.bytes;
        PutU32(&bytes, c.at, c.value);
        EXPECT_FALSE(LoadBytes(bytes));
        EXPECT_NE(std::string::npos, g_WadFile.error.find(c.message)) << g_WadFile.error;
    }
}

}  // namespace
}  // namespace texture_load_test
}  // namespace texture_test
