// Fonts added from a font file: every glyph's metrics (measured when first
// looked up, or all for the info) and kerning pairs checked against
// FreeType's own answers for the same face, the glyph
// count against fonttools' character map, and the glyph cache (binding on
// first use, clearing for a taller glyph, a cache too small for a cell).
#include "DrawFixture.h"

#include "core/DebugConsole.h"
#include "core/ScriptObject.h"
#include "draw/Font.h"
#include "draw/FontTexturePage.h"
#include "draw/GlyphCache.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace font_free_type_test {

namespace {

// The reference checks open this path directly, while Font_Add is given just the file name. Both
// have to reach the same face for the comparisons to hold.
constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Turns FreeType's 26.6 fixed point into whole pixels, rounding towards positive infinity: 65
// becomes 2 and -65 becomes -1.
int32_t Ceil64(FT_Pos v) { return static_cast<int32_t>(std::ceil(static_cast<double>(v) / 64.0)); }

// Collects the console output of the current test. It is a global so that the hook, a lambda
// without captures, can reach it.
std::string g_logged;

class FontFreeTypeTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_logged.clear();
        Console_SetOutputHook([](const char* text) { g_logged += text; });
    }
    // The hook goes first, so nothing printed while the fonts are freed is collected. The page
    // size is restored because some tests shrink it, which would make later fonts fail to fit.
    void TearDown() override
    {
        Console_SetOutputHook(nullptr);
        Font_FreeAll();
        GR_Texture_ClearTable();
        g_FontTexturePageSize = 1024;
    }
};

// Asks fonttools, through Python, how many codes below 0x10000 the face maps. Any failure to start
// the command or read a number gives 0, which the caller must treat as an error.
size_t FontToolsCount()
{
    const std::string command = std::string("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; "
                                            "print(sum(1 for c in TTFont('") +
                                kFace + "').getBestCmap() if c < 0x10000))\"";
    FILE* pipe = popen(command.c_str(), "r");
    size_t n = 0;
    if (pipe && fscanf(pipe, "%zu", &n) != 1) n = 0;
    if (pipe) pclose(pipe);
    return n;
}

// A glyph's metrics as the font keeps them: w, h, shift, offset.
using Metrics = std::array<int32_t, 4>;

Metrics MetricsOf(const CFontGlyph& g) { return {g.w, g.h, g.shift, g.offset}; }

// The height runs from the ascender line down to the glyph's lowest edge and is not the height of
// the outline. With an ascender of 960 (15 pixels), a glyph resting on the baseline is 15 high
// however short it is, and one reaching 3 pixels below is 18.
Metrics MetricsOf(FT_Face face, FT_UInt index)
{
    FT_Load_Glyph(face, index, FT_LOAD_DEFAULT);
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    return {Ceil64(m.width), Ceil64(face->size->metrics.ascender + m.height - m.horiBearingY),
            Ceil64(face->glyph->advance.x), Ceil64(m.horiBearingX)};
}

// What the face answers for one size: metrics per code and the kerning
// pairs of the codes inside first..last.
void CheckAgainstFreeType(const CFont& font, float size, int32_t first, int32_t last)
{
    // The face is opened a second time, apart from the font under test, so the expected values
    // come straight from FreeType. An ASSERT in here ends just this helper and not the test that
    // called it.
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    ASSERT_EQ(0, FT_New_Face(library, kFace, 0, &face));
    // The size is in points as 26.6 fixed point, at 96 dpi: 12 becomes 768, an em of 16 pixels. It
    // must match what Font_Add uses, or every metric differs.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 96, 96);
    std::vector<FT_ULong> inRange;
    FT_UInt index;
    // FreeType sets index to 0 after the last mapped character, which ends the walk.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index; c = FT_Get_Next_Char(face, c, &index))
        if (static_cast<int32_t>(c) >= first && static_cast<int32_t>(c) <= last) inRange.push_back(c);
    int32_t checked = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index; c = FT_Get_Next_Char(face, c, &index)) {
        // Codes from 0x10000 up are left out here just as in FontToolsCount.
        if (c >= 0x10000) continue;
        const CFontGlyph* g = font.FindGlyph(static_cast<int32_t>(c));
        ASSERT_NE(nullptr, g) << c;
        ASSERT_EQ(MetricsOf(face, index), MetricsOf(*g)) << c;
        std::map<int32_t, int32_t> pairs;
        // Pairs are looked for only when both codes lie in first..last. That also keeps the nested
        // loop to a couple of hundred codes a side instead of the whole face.
        if (static_cast<int32_t>(c) >= first && static_cast<int32_t>(c) <= last) {
            for (FT_ULong p : inRange) {
                FT_Vector k;
                // Here p is the left character and c the right one, so a glyph lists the
                // characters that may come before it. FT_Get_Kerning returns 0 on success. Pairs
                // with no horizontal kerning and a character paired with itself are left out.
                if (p != c && !FT_Get_Kerning(face, FT_Get_Char_Index(face, p), index, FT_KERNING_DEFAULT, &k) && k.x)
                    pairs[static_cast<int32_t>(p)] = Ceil64(k.x);
            }
        }
        std::map<int32_t, int32_t> got;
        // Kerning() is a flat array of twos: the preceding code at 2 * i and its adjustment at 2 *
        // i + 1. Going through a map makes the comparison independent of their order.
        for (int32_t i = 0; i < g->kerningCount; ++i) got[g->Kerning()[2 * i]] = g->Kerning()[2 * i + 1];
        ASSERT_EQ(pairs, got) << c;
        ++checked;
    }
    // Guards against a loop that checked little or nothing and so passed without proving much.
    EXPECT_GT(checked, 1000);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(FontFreeTypeTest, GlyphMetricsAndKerningFollowTheFace)
{
    const size_t mapped = FontToolsCount();
    // A count of 0 means the command failed, and the glyph count check below would then mislead.
    ASSERT_GT(mapped, 0u) << "fonttools could not read the face";
    for (float size : {12.0f, 30.0f}) {
        SCOPED_TRACE(size);
        // Found by file name among the system's fonts; a last code above
        // 255 kerns as 255.
        const int32_t index = Font_Add("DejaVuSans.ttf", size, false, false, 32, 1000);
        ASSERT_GE(index, 0) << g_logged;
        const CFont& font = *Font_Get(index);
        // 1000 was asked for, but the stored end of the range is 255, which is why the check below
        // uses 32..255. The range limits kerning and not the glyphs: the font holds one more than
        // the character map has.
        EXPECT_EQ(255, font.last);
        EXPECT_EQ(static_cast<int32_t>(1 + mapped), font.glyphCount);
        EXPECT_TRUE(font.IsFreeType());
        CheckAgainstFreeType(font, size, 32, 255);
    }
}

TEST_F(FontFreeTypeTest, GlyphsAreCachedOnFirstUseAndATallerOneClearsTheCache)
{
    CFont& font = *Font_Get(Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127));
    // The pointer is kept across the calls below, since clearing the cache resets a glyph's
    // position without replacing the glyph. A position of -1 means it is not in the cache.
    CFontGlyph* dot = font.FindGlyph('.');
    EXPECT_EQ(-1, dot->x);
    EXPECT_EQ(-1, dot->y);
    font.GetGlyph('.', false);
    EXPECT_EQ(-1, dot->x);  // measuring never renders
    font.GetGlyph('.', true);
    EXPECT_NE(-1, dot->x);
    font.GetGlyph('A', true);  // taller than the dot
    // The A needs a taller cell, so the cache is cleared and the dot loses its place, while the A
    // gets one in the new layout.
    EXPECT_EQ(-1, dot->x);
    EXPECT_NE(-1, font.FindGlyph('A')->x);
}

// Drawn every frame, a glyph that does not fit would print every frame: the
// error comes once for each font.
TEST_F(FontFreeTypeTest, ACacheTooSmallReportsOncePerFont)
{
    // Shrunk before the fonts are added, so that their caches are 8x8 and cannot hold a W at 12
    // points.
    g_FontTexturePageSize = 8;
    CFont& font = *Font_Get(Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127));
    for (int i = 0; i < 3; ++i) font.GetGlyph('W', true);
    // A different glyph of the same font must not report again, so the error is tied to the font
    // and not to the glyph.
    font.GetGlyph('M', true);
    CFont& other = *Font_Get(Font_Add("DejaVuSans.ttf", 14, false, false, 32, 127));
    other.GetGlyph('W', true);
    const std::string line = "ERROR: Font cache too small for font glyph - cache size is 8x8, glyph bounds are 0,0 to ";
    size_t count = 0;
    // Counts each occurrence by searching on from one past the last hit. Four failed calls on the
    // first font and one on the second must give two lines.
    for (size_t at = g_logged.find(line); at != std::string::npos; at = g_logged.find(line, at + 1)) ++count;
    EXPECT_EQ(2u, count) << g_logged;
    EXPECT_EQ(-1, font.FindGlyph('W')->x);
    EXPECT_EQ(-1, other.FindGlyph('W')->x);
}

TEST_F(FontFreeTypeTest, SizesPastTheLimitAreRefused)
{
    EXPECT_EQ(-1, Font_Add("DejaVuSans.ttf", 10000, false, false, 32, 127));
    // NAN compares false with everything, so a plain "larger than the limit" test would let it
    // through.
    EXPECT_EQ(-1, Font_Add("DejaVuSans.ttf", NAN, false, false, 32, 127));
    EXPECT_NE(std::string::npos, g_logged.find("font_add() - font size 10000 is larger than the limit of 512\n"))
        << g_logged;
    // A refused font must not leave an entry in the table.
    EXPECT_EQ(0, Font_Count());
    // The largest size allowed still fits the glyph cache.
    CFont& font = *Font_Get(Font_Add("DejaVuSans.ttf", kFontMaxSize, false, false, 'W', 'W'));
    // The range holds just the W, yet the glyph still has to be rendered and placed at the limit
    // without the cache error.
    font.GetGlyph('W', true);
    EXPECT_NE(-1, font.FindGlyph('W')->x);
    EXPECT_EQ(std::string::npos, g_logged.find("Font cache too small")) << g_logged;
}

TEST_F(FontFreeTypeTest, MoreGlyphsThanCellsFlushBeforeEachReusedSlot)
{
    g_FontTexturePageSize = 64;
    CFont& font = *Font_Get(Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127));
    font.GetGlyph('W', true);  // the widest and tallest cell first: no clearing below
    // Heights are counted from the ascender line, so the j, which reaches below the baseline, can
    // need a taller cell than the W.
    font.GetGlyph('j', true);
    ASSERT_GT(font.cache->slotCount, 0);
    // Fewer than 20 cells for 26 letters makes reuse certain. At least one is needed, or nothing
    // could be drawn.
    ASSERT_LT(font.cache->slotCount, 20);
    std::vector<uint32_t> codes;
    for (uint32_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    // The line ends at a zero code, as no length is passed to DrawLine.
    codes.push_back(0);
    // Room for the whole line in one batch, so that only evictions end it.
    Graphics::AllocVerts(PRIM_TRIANGLELIST, font.cache->image, sizeof(Vertex24), 600);
    // Ends the batch just reserved before the counter is read, so that the difference below counts
    // what DrawLine causes.
    Graphics::Flush();
    const int64_t batches = g_BatchStats.batches;
    font.DrawLine(0, 0, codes.data(), 0xFFFFFF, 1);
    // Vertices still waiting may point at a cell about to be overwritten, so the batch must be
    // drawn before the cell is reused. With 10 cells, the 26 letters need at least 16 such
    // flushes.
    EXPECT_GE(g_BatchStats.batches - batches, 26 - font.cache->slotCount);
}

TEST_F(FontFreeTypeTest, MissingFileIsReported)
{
    // A missing file gives -1 and a logged line, and the table stays empty.
    EXPECT_EQ(-1, Font_Add("no-such-font-file.ttf", 12, false, false, 32, 127));
    EXPECT_NE(std::string::npos, g_logged.find("FreeType :: unable to find font file no-such-font-file.ttf\n"));
    EXPECT_EQ(0, Font_Count());
}

// The member of a struct value, or null.
const RValue* Member(const RValue& s, const char* name)
{
    // The kind is checked before obj is read, because the value's field means something else for
    // other kinds.
    return RValue_GetKind(&s) == RV_OBJECT && s.obj ? s.obj->FindVariableByName(name) : nullptr;
}

TEST_F(FontFreeTypeTest, InfoShowsCachePositionsOnceAGlyphIsCached)
{
    // The fixture does not register the built-ins, so the tests that call them by name do it
    // themselves and shut the table down at the end.
    DrawCalls::Register();
    const double index = Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127);
    // Fetches a fresh info struct on each call and copies x out before freeing it, as the members
    // must not be read afterwards. A missing glyph or member gives -2, which cannot be mistaken
    // for the -1 of an uncached glyph.
    auto glyphX = [&] {
        RValue info = DrawCalls::Call("font_get_info", {Real(index)});
        EXPECT_TRUE(Member(info, "freetype") && Member(info, "freetype")->i64 != 0);
        const RValue* glyphs = Member(info, "glyphs");
        const RValue* a = glyphs ? Member(*glyphs, "A") : nullptr;
        const double x = a && Member(*a, "x") ? Member(*a, "x")->real : -2;
        RValue_Free(&info);
        return x;
    };
    // Asking for the info measures the glyph but does not render it, so its position is still -1.
    EXPECT_EQ(-1, glyphX());
    RValue cached = DrawCalls::Call("font_cache_glyph", {Real(index), Real('A')});
    ASSERT_NE(nullptr, Member(cached, "x"));
    EXPECT_GE(Member(cached, "x")->real, 0);
    // Both built-ins must report the same position for the cached glyph.
    EXPECT_EQ(Member(cached, "x")->real, glyphX());
    RValue_Free(&cached);
    Font_Delete(static_cast<int32_t>(index));
    EXPECT_NE(std::string::npos, DrawCalls::Raised("font_cache_glyph", {Real(index), Real('A')})
                                     .find("trying to get texture from non-existing font"));
    Function_Shutdown();
}

// Glyphs are measured when first looked up; the info lists them all
// measured, looked up before or not.
TEST_F(FontFreeTypeTest, InfoListsEveryGlyphMeasured)
{
    DrawCalls::Register();
    const double index = Font_Add("DejaVuSans.ttf", 20, false, false, 32, 127);
    // Looks one glyph up ahead of the info, so the list mixes glyphs measured earlier with ones
    // measured for it.
    Font_Get(static_cast<int32_t>(index))->FindGlyph('g');
    RValue info = DrawCalls::Call("font_get_info", {Real(index)});
    const RValue* glyphs = Member(info, "glyphs");
    ASSERT_NE(nullptr, glyphs);
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    ASSERT_EQ(0, FT_New_Face(library, kFace, 0, &face));
    FT_Set_Char_Size(face, 0, 20 * 64, 96, 96);
    // Inside the kerning range and past it, looked up before and not.
    for (const char* name : {"g", "W", ".", "\xC3\x9F", "\xCE\xA9", "\xE2\x82\xAC"}) {
        SCOPED_TRACE(name);
        // Glyphs are keyed by their character as UTF-8 text, so some of these names are several
        // bytes long.
        const RValue* g = Member(*glyphs, name);
        ASSERT_NE(nullptr, g);
        const Metrics listed = {static_cast<int32_t>(Member(*g, "w")->real), static_cast<int32_t>(Member(*g, "h")->real),
                                static_cast<int32_t>(Member(*g, "shift")->real),
                                static_cast<int32_t>(Member(*g, "offset")->real)};
        const auto code = static_cast<FT_ULong>(Member(*g, "char")->real);
        // The listed code leads back to FreeType's glyph index, which also shows that the name and
        // the code belong together.
        EXPECT_EQ(MetricsOf(face, FT_Get_Char_Index(face, code)), listed);
        // Rules out a match between two sets of zeros.
        EXPECT_GT(listed[2], 0);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    RValue_Free(&info);
    Function_Shutdown();
}

TEST_F(FontFreeTypeTest, SpreadRangeAndSdfCacheClearing)
{
    DrawCalls::Register();
    const int32_t index = Font_Add("DejaVuSans.ttf", 12, false, false, 32, 127);
    CFont& font = *Font_Get(index);
    auto call = [](const char* name, std::vector<RValue> args) {
        RValue r = DrawCalls::Call(name, std::move(args));
        RValue_Free(&r);
    };
    // 1 and 33 lie just outside the range and are refused with a message, while 2 and 32 are its
    // ends and are accepted. As 32 comes last, it is the value left.
    for (double spread : {1.0, 33.0, 2.0, 32.0}) call("font_sdf_spread", {Real(index), Real(spread)});
    for (const char* spread : {"1", "33"})
        EXPECT_NE(std::string::npos, g_logged.find(std::string("font_sdf_spread() - specified spread value ") + spread +
                                                   " out of range (must be between 2 and 32)\n"));
    EXPECT_EQ(32, font.sdfSpread);
    font.GetGlyph('A', true);
    call("font_sdf_spread", {Real(index), Real(8)});  // SDF off: only stored
    EXPECT_NE(-1, font.FindGlyph('A')->x);
    call("font_enable_sdf", {Real(index), Real(1)});  // the cache renders again
    EXPECT_EQ(-1, font.FindGlyph('A')->x);
    font.GetGlyph('A', true);
    // With SDF on, the cached images depend on the spread, so a new value must clear them. While
    // it was off, the same call left the A in place.
    call("font_sdf_spread", {Real(index), Real(12)});
    EXPECT_EQ(-1, font.FindGlyph('A')->x);
    EXPECT_EQ(1, DrawCalls::Number("font_get_sdf_enabled", {Real(index)}));
    Function_Shutdown();
}

}  // namespace

}  // namespace font_free_type_test
