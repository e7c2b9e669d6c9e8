// Fonts built from sprite frames: consecutive codes from a first code, the
// space added as wide as the widest glyph, a mapping cut to the frames, the
// extents of vector frames.
#include "draw/Font.h"
#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "draw/VectorSprite.h"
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

// Proportional glyphs of vector sprites span their frame's stored bounds:
// the first layout's frame records, the second layout's shape of the frame
// (nothing for a frame without one).
TEST_F(FontSpriteTest, VectorFramesGiveTheirStoredBounds)
{
    SpriteTable_Resize(3);
    for (int32_t kind : {SPRITE_VECTOR, SPRITE_VECTOR2}) {
        auto* s = new CSprite();
        s->kind = kind;
        s->width = 20, s->height = 8;
        s->frameCount = 3;
        s->tpes.push_back(&entries[0]);  // a page for its gradients
        s->vector = std::make_unique<VectorSpriteData>();
        if (kind == SPRITE_VECTOR) {
            s->vector->frames.resize(3);
            s->vector->frames[0].bounds = {2, 6, 0, 8};
            s->vector->frames[1].bounds = {-1, 9, 0, 8};
            s->vector->frames[2].bounds = {3, 4, 0, 8};
        } else {
            s->vector->shapes.resize(2);
            s->vector->shapes[0].bounds = {1, 11, 0, 8};
            s->vector->shapes[1].bounds = {4, 6, 0, 8};
            s->vector->frameShapes = {1, 0};  // frame 2 has no shape
        }
        SpriteTable_Store(kind == SPRITE_VECTOR ? 1 : 2, s, "spr_vector");
    }
    struct Case {
        int32_t sprite;
        int16_t shift[3], offset[3];
    } cases[] = {{1, {5, 11, 2}, {-2, 1, -3}}, {2, {3, 11, 1}, {-4, -1, 0}}};
    for (const Case& c : cases) {
        const CFont& font = *Font_Get(Font_AddSprite(c.sprite, 'a', true, 1));
        for (int32_t frame = 0; frame < 3; ++frame) {
            EXPECT_EQ(c.shift[frame], font.FindGlyph('a' + frame)->shift) << c.sprite << " " << frame;
            EXPECT_EQ(c.offset[frame], font.FindGlyph('a' + frame)->offset) << c.sprite << " " << frame;
        }
        EXPECT_EQ(21, Font_Get(Font_AddSprite(c.sprite, 'a', false, 1))->FindGlyph('b')->shift);
    }
}

}  // namespace

}  // namespace font_sprite_test
