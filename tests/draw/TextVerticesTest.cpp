// The vertices text puts into the batch (read back from its staging block
// without a device): corner ids, the alpha byte, the depth, kerning scaled
// with the font, and the drop-shadow pass drawn first.
#include "draw/Font.h"
#include "draw/TextDraw.h"

#include "gfx/DrawColour.h"
#include "gfx/Texture.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"

#include <gtest/gtest.h>

namespace text_vertices_test {

namespace {

class TextVerticesTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto* font = new CFont();
        std::vector<GlyphSpec> specs(2);
        // A 2 x 2 glyph that advances the pen by 4; B has the same size and advance.
        specs[0].glyph = {'A', 1, 1, 2, 2, 4, 0, 0, 0};
        specs[1].glyph = {'B', 5, 1, 2, 2, 4, 0, 0, 0};
        // The pair sits on the second letter and names the one before it, so AB is drawn closer
        // and BA is not.
        specs[1].kerning = {'A', -2};
        font->SetOwnedGlyphs(std::move(specs));
        font->lineHeight = 2;
        font->texture = GR_Texture_Create(16, 16, false, TEXFORMAT_RGBA8);
        // Must come before Font_Resolve, which takes no argument and is expected to find this
        // font.
        g_TextDraw.drawFont = Font_AddToTable(font);
        this->font = Font_Resolve();
        native = GR_Texture_GetNative(font->texture);
        // Room for every quad of a test in one batch.
        Graphics::AllocVerts(PRIM_TRIANGLELIST, native, sizeof(Vertex24), 600);
        Graphics::Flush();
    }
    void TearDown() override
    {
        // Flushed first, while the texture that pending vertices use still exists. The global
        // drawing state is then put back for the next test.
        Graphics::Flush();
        g_DrawColour.cornerIdEnabled = false;
        Draw_SetDepth(0);
        Font_FreeAll();
        GR_Texture_ClearTable();
        Text_ResetDrawState();
    }

    // The last `quads` glyph quads put into the batch.
    const Vertex24* Last(int32_t quads) const
    {
        const int64_t batches = g_BatchStats.batches;
        // Asking for zero vertices gives the position just past the last one written, from which
        // six vertices per quad are counted back. The primitive, texture and vertex size must
        // match the text's, or a new batch would start and the pointer would not follow the text.
        auto* end = static_cast<const Vertex24*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, native, sizeof(Vertex24), 0));
        EXPECT_EQ(batches, g_BatchStats.batches) << "the text's batch ended";
        return end - 6 * quads;
    }

    CFont* font = nullptr;
    NativeTexture* native = nullptr;
    const uint32_t ab[3] = {'A', 'B', 0};
};

TEST_F(TextVerticesTest, CornerIdsAlphaAndDepth)
{
    g_DrawColour.cornerIdEnabled = true;
    Draw_SetDepth(20000);
    font->DrawLine(10, 20, ab, 0xFFFFFF, 1.5f);
    const Vertex24* v = Last(2);
    // Two triangles make a quad, sharing corners 2 and 0.
    const int32_t corners[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const uint32_t c = v[i].colour;
        // The id's low bit is in bit 0 of the colour and its high bit in bit 16, so corner 2 has
        // bit 0 clear and bit 16 set. White is passed in with both bits set, so a clear bit shows
        // that the id replaced it.
        EXPECT_EQ(corners[i], static_cast<int32_t>((c & 1) | (c >> 16 & 1) << 1)) << i;
        EXPECT_EQ(0xFFu, c >> 24) << i;
        // The depth of 20000 set above is expected to be limited to 16000.
        EXPECT_EQ(16000.0f, v[i].z);
    }
    font->DrawLine(10, 20, ab, 0xFFFFFF, -0.2f);
    EXPECT_EQ(0u, Last(1)[0].colour >> 24);
}

TEST_F(TextVerticesTest, KerningMovesByTheFontScale)
{
    for (float scale : {1.0f, 2.0f}) {
        font->scaleX = scale;
        font->DrawLine(10, 20, ab, 0xFFFFFF, 1);
        const Vertex24* v = Last(2);
        // v[6] is the first vertex of B and v[0] that of A: 2 apart at scale 1, 4 at scale 2.
        EXPECT_FLOAT_EQ((4 - 2) * scale, v[6].x - v[0].x) << scale;
        const uint32_t ba[3] = {'B', 'A', 0};
        font->DrawLine(10, 20, ba, 0xFFFFFF, 1);
        const Vertex24* w = Last(2);
        EXPECT_FLOAT_EQ(4 * scale, w[6].x - w[0].x) << scale;
    }
}

TEST_F(TextVerticesTest, DropShadowPassComesFirst)
{
    font->sdfEnabled = true;
    font->sdfSpread = 2;
    font->textureWidth = font->textureHeight = 16;
    FontEffects& e = font->effects;
    e.effectsEnabled = e.dropShadowEnable = true;
    e.dropShadowOffsetX = 5, e.dropShadowOffsetY = 7;
    const int64_t before = g_BatchStats.allocCalls;
    Text_Draw(10, 20, "A", -1, -1);
    // One allocation for the shadow and one for the letter. This is checked before Last, which
    // calls AllocVerts itself.
    EXPECT_EQ(2, g_BatchStats.allocCalls - before);
    // With one letter, v[0] starts the shadow's quad and v[6] the letter's, so the differences
    // below are the shadow's offset.
    const Vertex24* v = Last(2);
    EXPECT_FLOAT_EQ(5, v[0].x - v[6].x);
    EXPECT_FLOAT_EQ(7, v[0].y - v[6].y);
    EXPECT_FLOAT_EQ(10 + (0 - 2) - 1, v[6].x);  // the spread moves the quad out
}

}  // namespace

}  // namespace text_vertices_test
