// Fonts built from sprite frames: consecutive codes from a first code, the
// space added as wide as the widest glyph, a mapping cut to the frames.
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "gfx/TextureTable.h"

#include <gtest/gtest.h>

namespace font_sprite_test {

namespace {

class FontSpriteTest : public testing::Test {
protected:
    void SetUp() override
    {
        SpriteTable_Resize(1);
        auto* s = new CSprite();
        s->width = 12, s->height = 16;
        s->frameCount = 10;
        for (int16_t f = 0; f < 10; ++f) {
            entries[f].xOffset = 1;
            entries[f].cropWidth = static_cast<int16_t>(2 + f);  // frame 9 is the widest
            s->tpes.push_back(&entries[f]);
        }
        SpriteTable_Store(0, s, "spr_digits");
    }
    void TearDown() override
    {
        Font_FreeAll();
        Sprite_FreeAll();
    }
    TPE entries[10];
};

TEST_F(FontSpriteTest, ConsecutiveCodesAndAnAddedSpace)
{
    const int32_t index = Font_AddSprite(0, 48, true, 1);
    ASSERT_GE(index, 0);
    const CFont& font = *Font_Get(index);
    EXPECT_EQ(11, font.glyphCount);
    EXPECT_EQ("spr_digits", font.name);
    EXPECT_EQ(16, font.lineHeight);
    for (int32_t code = 48; code <= 57; ++code) {
        const CFontGlyph* g = font.FindGlyph(code);
        ASSERT_NE(nullptr, g) << code;
        EXPECT_EQ(code - 48, g->w);                   // the frame
        EXPECT_EQ(2 + (code - 48) + 1, g->shift) << code;  // opaque columns and the separation
        EXPECT_EQ(-1, g->offset);
    }
    EXPECT_EQ(12, font.FindGlyph(32)->shift);
    EXPECT_EQ(32, font.first);
}

TEST_F(FontSpriteTest, LongerMappingIsCutAndMissingSpritesRefused)
{
    const int32_t index = Font_AddSpriteExt(0, "abcdefghijklmnop", false, 0);
    ASSERT_GE(index, 0);
    const CFont& font = *Font_Get(index);
    EXPECT_EQ(11, font.glyphCount);  // ten frames and the space
    EXPECT_EQ(nullptr, font.FindGlyph('k'));
    EXPECT_EQ(12, font.FindGlyph('a')->shift);  // the whole width without proportional
    EXPECT_EQ(-1, Font_AddSprite(5, 48, true, 0));
    EXPECT_FALSE(Font_ReplaceSprite(index, 5, 48, true, 0));
    EXPECT_TRUE(Font_ReplaceSprite(index, 0, 65, true, 0));
    EXPECT_NE(nullptr, Font_Get(index)->FindGlyph('A'));
}

}  // namespace

}  // namespace font_sprite_test
