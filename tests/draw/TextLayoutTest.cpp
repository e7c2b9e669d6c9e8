// Text layout with a font of known advances: decoding (cut and stray
// sequences never read past the end), newline pairs, wrapping, measuring,
// and text element layout (justification, vertical alignment).
#include "DrawFixture.h"

#include "core/DebugConsole.h"
#include "vm/ValueMakers.h"
#include "draw/Font.h"
#include "draw/TextLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace text_layout_test {

namespace {

// Every glyph advances `shift` (the space 3); A carries a kerning pair.
CFont* MonoFont(int16_t shift, int32_t lineHeight)
{
    auto* font = new CFont();
    std::vector<GlyphSpec> specs;
    for (int code : {32, 0x61, 0x62, 0x41, 0x42, 0x77}) {
        GlyphSpec s;
        s.glyph.code = static_cast<uint16_t>(code);
        s.glyph.w = s.glyph.h = 1;
        s.glyph.shift = code == 32 ? 3 : shift;
        if (code == 'B') s.kerning = {'A', -2};
        specs.push_back(s);
    }
    font->SetOwnedGlyphs(std::move(specs));
    font->lineHeight = lineHeight;
    return font;
}

class TextLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_TextDraw.drawFont = Font_AddToTable(MonoFont(4, 20));
        Font_Resolve();
    }
    void TearDown() override
    {
        Font_FreeAll();
        Text_ResetDrawState();
    }

    std::vector<std::string> Lines(const char* text, int32_t width)
    {
        TextLineList list;
        Text_SplitLines(text, width, &list);
        std::vector<std::string> out;
        for (const TextLine& line : list.lines) {
            std::string s;
            for (const uint32_t* c = list.Text(line); *c; ++c) s += static_cast<char>(*c);
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(TextLayoutTest, DecodesValidUtf8AndStopsAtTheEndOfDamagedText)
{
    struct Case {
        const char* text;
        std::vector<uint32_t> codes;
    };
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
        {"\xE2\x82", {0x82 | 0x2 << 6}},  // cut inside a three-byte sequence
        {"\xF0", {0}},                     // a lead byte alone at the end
        {"\x80" "b", {'b'}},               // a stray continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The text ends exactly at the end of its block, so reading past
        // the NUL would leave it (caught under the address sanitizer).
        const size_t n = strlen(c.text) + 1;
        std::unique_ptr<char[]> exact(new char[n]);
        memcpy(exact.get(), c.text, n);
        std::vector<uint32_t> codes;
        Text_Decode(exact.get(), &codes);
        std::vector<uint32_t> want = c.codes;
        want.push_back(0);
        EXPECT_EQ(want, codes);
    }
}

TEST_F(TextLayoutTest, NewlinePairsBreakOnce)
{
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Lines("a\r\nb", -1));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Lines("a\n\rb", -1));
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), Lines("a\n\nb", -1));
    EXPECT_EQ((std::vector<std::string>{"a"}), Lines("a\n", -1));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Lines("a\r\nb", 100));
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndKeepsLongWordsWhole)
{
    // aa, space, b is 15 wide; the whole text 19.
    EXPECT_EQ((std::vector<std::string>{"aa", "bb"}), Lines("aa bb", 16));
    EXPECT_EQ((std::vector<std::string>{"aaaa", "b"}), Lines("aaaa b", 6));
    EXPECT_EQ((std::vector<std::string>{"aa bb"}), Lines("aa bb", 19));
}

TEST_F(TextLayoutTest, NothingFitsLogsAndStops)
{
    static std::string logged;
    Console_SetOutputHook([](const char* text) { logged += text; });
    EXPECT_EQ(0, Text_StringWidth("ab", 0));
    Console_SetOutputHook(nullptr);
    EXPECT_NE(std::string::npos, logged.find("string \"ab\" with width 0 - unable to fit\ncallstack - ")) << logged;
    EXPECT_EQ(8, Text_StringWidth("ab", -1));
    EXPECT_EQ(8, Text_StringWidth("ab", 4));   // one word overflows whole
    EXPECT_EQ(4, Text_StringWidth("a b", 4));  // a word per line
}

TEST_F(TextLayoutTest, MeasuresKerningLinesAndSeparation)
{
    EXPECT_EQ(6, Text_StringWidth("AB", -1));  // kerned by -2
    EXPECT_EQ(8, Text_StringWidth("BA", -1));
    EXPECT_EQ(80, Text_StringHeight("a\nb\na", 30, -1));
    EXPECT_EQ(60, Text_StringHeight("a\nb\na", -1, -1));
    EXPECT_EQ(0, Text_StringHeight("", -1, -1));
    EXPECT_EQ(0, Text_StringWidth("", -1));
}

TEST_F(TextLayoutTest, TextElementsJustifyAndAlignVertically)
{
    // Three words of two glyphs (8 each) with one-space gaps (3): 30 wide,
    // 12 short of the frame; abb does not fit after them.
    TextLineList list;
    float w = 0, h = 0;
    Text_LayoutItem("aa  bb ww abb", &list, 42, 100, 3 | 1 << 8, true, 0, 0, 0, &w, &h);
    ASSERT_EQ(2u, list.lines.size());
    EXPECT_EQ(3, list.lines[0].wordCount);
    EXPECT_FLOAT_EQ(30, list.lines[0].width);  // the run of spaces drawn as one
    EXPECT_FLOAT_EQ(6, list.lines[0].spaceExtra);
    EXPECT_FLOAT_EQ(0, list.lines[1].spaceExtra);  // a paragraph's last line
    EXPECT_FLOAT_EQ(40, h);
    EXPECT_FLOAT_EQ(30, list.lines[0].y);  // (100 - 40) / 2
    EXPECT_FLOAT_EQ(50, list.lines[1].y);
}

TEST_F(TextLayoutTest, StringWidthExtRoundsItsWrapWidth)
{
    // A space (3) then a (4): whole at a width of 3, nothing fits at 2.
    DrawCalls::Register();
    const std::pair<double, double> cases[] = {{2.5, 7}, {2.4, 0}, {-0.4, 0}, {-1, 7}};
    for (const auto& [w, width] : cases) {
        RValue text{};
        RValue_InitString(&text, " a");
        EXPECT_EQ(width, DrawCalls::Number("string_width_ext", {text, Real(0), Real(w)})) << w;
        RValue_Free(&text);
    }
    Function_Shutdown();
}

}  // namespace

}  // namespace text_layout_test
