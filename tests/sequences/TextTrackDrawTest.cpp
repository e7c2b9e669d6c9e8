// The text track's drawer on the offscreen device with the built-in font:
// a text without wrapping or without a frame is never clipped, a wrapped
// one larger than its frame is clipped to it, and either way the render
// states and the stencil are as before; a font index that names no font
// draws with the built-in one, an alpha above 1 draws as 1, and the draw
// font, colour and alpha are put back.
#include "gfx/GfxFixture.h"

#include "draw/Font.h"
#include "gfx/DrawColour.h"
#include "sequences/TextTrack.h"
#include "support/StencilProbe.h"

#include <array>

namespace text_track_draw_test {

namespace {

constexpr const char* kText = "A A A A A A A A A A A A A A A A";

class TextTrackDrawTest : public GfxTest {
protected:
    void TearDown() override
    {
        Graphics::Flush();
        Font_FreeAll();
        Text_ResetDrawState();
        GfxTest::TearDown();
    }

    static PixelImage Drawn(const TextTrackSettings& s)
    {
        Graphics::Clear(0, 1.0f, 0, CLEAR_COLOUR);
        SequenceTrack_DrawText(s);
        return Frame();
    }

    // Lit pixels right of x or below y.
    static int32_t LitBeyond(const PixelImage& image, int32_t x, int32_t y)
    {
        int32_t lit = 0;
        for (int32_t j = 0; j < image.height; ++j)
            for (int32_t i = 0; i < image.width; ++i)
                if ((i > x || j > y) && image.At(i, j)[0] != 0) ++lit;
        return lit;
    }

    static std::array<uint32_t, RS_COUNT> States()
    {
        std::array<uint32_t, RS_COUNT> s{};
        for (int32_t i = 0; i < RS_COUNT; ++i) s[static_cast<size_t>(i)] = g_RenderStateManager.GetRenderState(i);
        return s;
    }
};

TEST_F(TextTrackDrawTest, OnlyAWrappedTextLargerThanItsFrameIsClipped)
{
    // A wrapped text without a frame (-1) is not clipped to nothing.
    struct Case {
        const char* what;
        bool wrap;
        int32_t frame;
        bool clipped;
    } cases[] = {{"wrap off", false, 20, false}, {"wrap on, overflowing", true, 20, true},
                 {"wrap on, no frame", true, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextTrackSettings s;
        s.text = kText;
        s.frameWidth = c.frame, s.frameHeight = c.frame < 0 ? -1 : 8;
        s.wrap = c.wrap;
        const auto before = States();
        const PixelImage image = Drawn(s);
        EXPECT_EQ(before, States());
        EXPECT_GT(LitBeyond(image, -1, -1), 0) << "something is drawn";
        const int32_t outside = LitBeyond(image, 20, 8);
        if (c.clipped) EXPECT_EQ(0, outside);
        else EXPECT_GT(outside, 0);
        EXPECT_TRUE(StencilReadsZero(kSide, g_BackBufferTarget));
    }
}

TEST_F(TextTrackDrawTest, AClippedTextLeavesNoMarkForTheNext)
{
    // Two clipped texts whose lines fall on the same places, the second's
    // frame inside the first's: no pixel of the second may show below its
    // own frame.
    TextTrackSettings s;
    s.text = kText;
    s.wrap = true;
    s.frameWidth = 60, s.frameHeight = 20;
    Drawn(s);
    s.frameWidth = 20, s.frameHeight = 4;
    EXPECT_EQ(0, LitBeyond(Drawn(s), s.frameWidth, s.frameHeight));
    EXPECT_TRUE(StencilReadsZero(kSide, g_BackBufferTarget));
}

TEST_F(TextTrackDrawTest, MissingFontAndLargeAlphaAndTheDrawStateRestored)
{
    const int32_t own = Font_AddToTable(new CFont());
    ASSERT_GE(own, 0);
    g_TextDraw.drawFont = own;
    g_DrawColour.drawAlpha = 0x40;
    g_DrawColour.drawColour = 0x40123456u;
    TextTrackSettings s;
    s.text = "AAA";
    s.font = -1;
    const PixelImage builtIn = Drawn(s);
    s.font = 999;
    s.alpha = 1.5f;
    const PixelImage missing = Drawn(s);
    EXPECT_EQ(builtIn.bytes, missing.bytes) << "font 999 and alpha 1.5: the built-in font, opaque";
    s.alpha = 0.5f;
    EXPECT_NE(builtIn.bytes, Drawn(s).bytes) << "the alpha counts";
    EXPECT_EQ(own, g_TextDraw.drawFont);
    EXPECT_EQ(0x40u, g_DrawColour.drawAlpha);
    EXPECT_EQ(0x40123456u, g_DrawColour.drawColour);
}

}  // namespace

}  // namespace text_track_draw_test
