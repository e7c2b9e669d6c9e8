// FONT entries from builder-made games (both layouts, empty slots, the
// range word, line heights), the table's growth and deletion, damaged
// fields failing the load with their names, and an unsorted glyph table
// that is sorted.
#include "builder/GameBuilder.h"
#include "core/VariableNames.h"
#include "draw/Font.h"
#include "draw/FontTableInternal.h"
#include "startup/AssetRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace font_load_test {

namespace {

// Builds small games in memory with chosen font entries, loads them through the real loader and
// checks the resulting font table. Each test describes its fonts, Load turns them into an image,
// lets an optional callback overwrite bytes in it, and only then registers the FONT chunk's loader
// and starts the load. The image stays in a fixture field because the loader is given just a
// pointer to its bytes. Fonts, assets, variables and the current file are global state, so
// TearDown has to empty them before another game is loaded.
class FontLoadTest : public testing::Test {
protected:
    void SetUp() override { Font_InstallAssetTable(); }
    // DamagedFieldsFailNamingThem also calls this after each case, and gtest calls it once more at
    // the end, so every step must cope with state that is already empty.
    void TearDown() override
    {
        Font_FreeAll();
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("FONT"), nullptr);
        Asset_ResetTables();
        VARI_FreeTables();
    }

    static GameFontDesc Font(const char* name, std::vector<GameGlyphDesc> glyphs = {})
    {
        GameFontDesc f;
        f.name = name;
        f.glyphs = std::move(glyphs);
        return f;
    }
    static GameGlyphDesc Glyph(uint16_t code, int16_t h)
    {
        GameGlyphDesc g;
        g.code = code;
        g.w = 2, g.h = h, g.shift = 3;
        return g;
    }

    // A game that can't be built is reported with ADD_FAILURE as well as false, so a test
    // expecting the load to fail can't pass because of a broken description.
    bool Load(const std::vector<GameFontDesc>& fonts, uint8_t version = 17,
              const std::function<void(std::vector<uint8_t>&)>& damage = {})
    {
        GameDescription game;
        game.version = version;
        game.fonts = fonts;
        std::string error;
        if (!Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        if (damage) damage(built.bytes);
        Load_SetChunkOwner(Wad_Tag("FONT"), FONT_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        return Code_Load() && LoadGameData();
    }

    // There is no bounds check here: four bytes must remain at the offset.
    void Put(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { Wad_WriteU32(b.data() + at, v); }

    BuiltGame built;
};

TEST_F(FontLoadTest, EntriesReadByTheirLayout)
{
    GameFontDesc sized = Font("f_sized", {Glyph('a', 7), Glyph('b', 9)});
    // The loaded size is the magnitude of the stored one, so -12 becomes 12.0.
    sized.size = -12;
    // The low 16 bits give the first code, 32, and the next byte the charset, 1. The 3 in the top
    // byte loads as antialias 2, while a 0 there stays 0 in the older layout's test.
    sized.range = 32 | 0 << 8 | 1 << 16 | 3u << 24;
    GameFontDesc lined = Font("f_lined", {Glyph('a', 7)});
    // A line height in the entry wins over the glyphs: 20 is kept although the only glyph is 7
    // high.
    lined.lineHeight = 20;
    lined.sdfSpread = 4;
    GameFontDesc unused;
    // An unused entry still takes its index, so f_lined lands at 2 and the count is 3.
    unused.unused = true;
    ASSERT_TRUE(Load({sized, unused, lined}));
    ASSERT_EQ(3, Font_Count());
    const CFont* f = Font_Get(0);
    EXPECT_EQ(12.0f, f->size);
    EXPECT_EQ(32, f->first);
    EXPECT_EQ(1, f->charset);
    EXPECT_EQ(2, f->antialias);
    EXPECT_EQ(9, f->lineHeight);  // the tallest glyph
    EXPECT_STREQ("f_sized", Font_GetName(0));
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ("<undefined>", Font_GetName(1));
    EXPECT_EQ(20, Font_Get(2)->lineHeight);
    EXPECT_TRUE(Font_Get(2)->sdfEnabled);
    int32_t kind = -1;
    EXPECT_EQ(2, Asset_FindByName("f_lined", &kind));
    EXPECT_EQ(ASSET_FONT, kind);
}

TEST_F(FontLoadTest, OlderLayoutTakesAWholeNumberSizeAndTheTallestGlyph)
{
    GameFontDesc f = Font("f_old", {Glyph('a', 5), Glyph('b', 8)});
    f.range = 32;
    ASSERT_TRUE(Load({f}, 16));
    EXPECT_EQ(12.0f, Font_Get(0)->size);
    EXPECT_EQ(8, Font_Get(0)->lineHeight);
    EXPECT_EQ(0, Font_Get(0)->charset);
    EXPECT_EQ(0, Font_Get(0)->antialias);
}

TEST_F(FontLoadTest, UnsortedGlyphTableIsSortedForTheSearch)
{
    // Each glyph has its own height, so the lookups below show that whole records moved together
    // with their codes.
    GameFontDesc f = Font("f_raw", {Glyph('c', 1), Glyph('a', 2), Glyph('b', 3)});
    f.raw = true;
    ASSERT_TRUE(Load({f}));
    CFont* font = Font_Get(0);
    const std::pair<int32_t, int16_t> heights[] = {{'a', 2}, {'b', 3}, {'c', 1}};
    for (const auto& [code, h] : heights) {
        const CFontGlyph* g = font->FindGlyph(code);
        ASSERT_NE(nullptr, g) << code;
        EXPECT_EQ(h, g->h);
    }
}

TEST_F(FontLoadTest, TableGrowsByFiveAndDeletedSlotsStayEmpty)
{
    // Two loaded fonts fill the table. Adding index 2 grows it to 7, indices 3 to 6 fit, and index
    // 7 grows it to 12.
    ASSERT_TRUE(Load({Font("f0"), Font("f1")}));
    auto add = [] {
        auto* font = new CFont();
        return Font_AddToTable(font);
    };
    EXPECT_EQ(2, add());
    EXPECT_EQ(7, Font_Capacity());
    for (int32_t i = 0; i < 4; ++i) add();
    EXPECT_EQ(7, Font_Capacity());
    EXPECT_EQ(7, add());
    EXPECT_EQ(12, Font_Capacity());
    EXPECT_STREQ("__newfont7", Font_GetName(7));
    EXPECT_TRUE(Font_Delete(0));
    EXPECT_FALSE(Font_Delete(0));
    EXPECT_EQ(8, add());  // the deleted index is not reused
    // A font that isn't loaded is refused without using up an index: the count stays 9, for
    // indices 0 to 8 with the deleted slot included.
    auto* failed = new CFont();
    failed->loaded = false;
    EXPECT_EQ(-1, Font_AddToTable(failed));
    EXPECT_EQ(9, Font_Count());
}

TEST_F(FontLoadTest, DamagedFieldsFailNamingThem)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const BuiltGame&)> damage;
        const char* message;
    };
    // Messages carry "(f0)" only where the damage is met after the name has been read; a bad
    // header or name leaves just the index.
    const Case cases[] = {
        {"entry outside the chunk",
         [this](std::vector<uint8_t>& b, const BuiltGame& g) { Put(b, g.chunks.at("FONT") + 4, 0x7FFFFFF0u); },
         "chunk FONT, font 0: header lies outside the chunk"},
        {"glyph count past the entry",
         [this](std::vector<uint8_t>& b, const BuiltGame& g) { Put(b, g.fontAt[0].glyphsAt, 0x10000); },
         "chunk FONT, font 0 (f0): glyph count runs past the end of the chunk"},
        {"glyph offset outside the chunk",
         [this](std::vector<uint8_t>& b, const BuiltGame& g) { Put(b, g.fontAt[0].glyphsAt + 4, 8); },
         "chunk FONT, font 0 (f0): glyph lies outside the chunk"},
        {"kerning count past the chunk",
         [](std::vector<uint8_t>& b, const BuiltGame& g) {
             // The kerning count is 16 bits, low byte first, so these two bytes make 0x7FFF, or
             // 32767 pairs.
             const uint32_t at = g.fontAt[0].glyphAt[0] + 16;
             b[at] = 0xFF, b[at + 1] = 0x7F;
         },
         "chunk FONT, font 0 (f0): kerning count runs past the end of the chunk"},
        {"unterminated name",
         [this](std::vector<uint8_t>& b, const BuiltGame& g) { Put(b, g.fontAt[0].at, 0xFFFFFF00u); },
         "chunk FONT, font 0: name is not terminated inside the file"},
        {"page entry outside TPAG",
         [this](std::vector<uint8_t>& b, const BuiltGame& g) { Put(b, g.fontAt[0].at + 28, g.chunks.at("FONT")); },
         "chunk FONT, font 0 (f0): texture page entry lies outside the TPAG chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFontDesc f = Font("f0", {Glyph('a', 2)});
        f.imageWidth = f.imageHeight = 8;
        GameDescription probe;
        probe.fonts = {f};
        std::string error;
        // This first build only supplies the offsets to damage. Load builds the same font again
        // and overwrites the field, hence the copy, and the offsets hold only while both builds
        // lay the file out alike.
        ASSERT_TRUE(Game_Build(probe, &built, &error)) << error;
        const BuiltGame layout = built;
        EXPECT_FALSE(Load({f}, 17, [&](std::vector<uint8_t>& b) { c.damage(b, layout); }));
        EXPECT_NE(std::string::npos, g_WadFile.error.find(c.message)) << g_WadFile.error;
        TearDown();
    }
}

}  // namespace

}  // namespace font_load_test
