/*
 * Tests which glyph table each range kind selects, comparing pointers into the atlas, and that -1,
 * 8 and 1000 fall back to the default table.
 */
#include "OwnWidgetContext.h"
#include "debug/OverlayFont.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace overlay_font_test {

namespace {

TEST(OverlayFont, RangeKindsChooseTheirGlyphSets)
{
    OwnWidgetContext context;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_EQ(OverlayFontRanges(1), atlas.GetGlyphRangesKorean());
    EXPECT_EQ(OverlayFontRanges(5), atlas.GetGlyphRangesCyrillic());
    EXPECT_EQ(OverlayFontRanges(7), atlas.GetGlyphRangesVietnamese());
    for (int kind : {-1, 8, 1000})
        EXPECT_EQ(OverlayFontRanges(kind), atlas.GetGlyphRangesDefault());
    // Greek: Latin first, then the Greek block.
    const uint16_t* greek = OverlayFontRanges(0);
    // Ranges are pairs of first and last code point, both included, ended by a 0.
    EXPECT_EQ(greek[0], 0x20);
    EXPECT_EQ(greek[2], 0x370);
    EXPECT_EQ(greek[3], 0x3FF);
    EXPECT_EQ(greek[4], 0);
}

}  // namespace

}  // namespace overlay_font_test
