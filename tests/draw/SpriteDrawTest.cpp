// Sprite frames drawn on the offscreen device: a 4x4 frame lands pixel for
// pixel, mirrored and turned; trimmed and untrimmed entries give the same
// picture; the frame index wraps; culled sprites add no vertices; the
// failure messages; and the pixel read-back of the clear built-ins.
#include "gfx/GfxFixture.h"

#include "DrawFixture.h"
#include "draw/Sprite.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "support/CaptureFd.h"
#include "world/Instance.h"

#include <cmath>
#include <memory>

namespace sprite_draw_test {

namespace {

// Page pixel (x, y) of the 4x4 test page.
uint32_t PagePixel(int32_t x, int32_t y) { return Rgba(40 + 60 * x, 40 + 60 * y, 200); }

// The fixture owns every page and entry the tests make, so a test can drop or swap a sprite's
// entry pointers freely; the sprites hold plain pointers that stay usable until TearDown.
class SpriteDrawTest : public GfxTest, protected DrawCalls {
protected:
    // The base set-up comes first, so that the states set here are the ones in force when the test
    // body starts.
    void SetUp() override
    {
        GfxTest::SetUp();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        g_RenderStateManager.SetSamplerState(0, SS_MAGFILTER, 0);  // point sampling
        g_RenderStateManager.SetSamplerState(0, SS_MINFILTER, 0);
    }
    // Entries are unregistered while their objects are still alive, since m_entries is only
    // destroyed with the fixture, and the pages go before the base class tears down.
    void TearDown() override
    {
        for (auto& e : m_entries) TPE_Unregister(e.get());
        for (int32_t id : m_pages) GR_Texture_Free(id);
        GfxTest::TearDown();
    }

    // Takes w * h packed pixels of four bytes each, row by row, and notes the id so that TearDown
    // frees the texture.
    int32_t Page(int32_t w, int32_t h, const std::vector<uint32_t>& pixels)
    {
        const int32_t id = GR_Texture_CreateFromMemory(w, h, pixels.data(), w * h * 4, TEXFORMAT_RGBA8, 0);
        m_pages.push_back(id);
        return id;
    }
    // A full size of 0 means untrimmed: the full size is then w x h. A trimmed entry gives its
    // offset (xo, yo) inside the larger full frame. The returned pointer stays good as m_entries
    // grows, because the vector moves only the owning pointers.
    TPE* Entry(int32_t page, int16_t x, int16_t y, int16_t w, int16_t h, int16_t xo = 0, int16_t yo = 0,
               int16_t fullW = 0, int16_t fullH = 0)
    {
        auto e = std::make_unique<TPE>();
        *e = TPE{x, y, w, h, xo, yo, w, h, fullW ? fullW : w, fullH ? fullH : h, static_cast<int16_t>(page)};
        TPE_Register(e.get());
        m_entries.push_back(std::move(e));
        return m_entries.back().get();
    }
    // The 4x4 test sprite with its frames on the test page.
    std::unique_ptr<CSprite> TestSprite(int32_t frames = 1)
    {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) pixels.push_back(PagePixel(x, y));
        const int32_t page = Page(4, 4, pixels);
        auto s = std::make_unique<CSprite>();
        s->width = s->height = 4;
        s->frameCount = frames;
        // With several frames, frame f is the single texel (f, 0), so one pixel's colour tells
        // which frame was drawn. The page is 4 texels wide, which limits this to four frames.
        for (int32_t f = 0; f < frames; ++f) s->tpes.push_back(Entry(page, static_cast<int16_t>(f), 0, 1, 1));
        if (frames == 1) s->tpes[0] = Entry(page, 0, 0, 4, 4);
        s->cullRadius = Sprite_CullRadius(4, 4, 0, 0);
        s->name = "spr_test";
        return s;
    }
    // Unpacks red from the low byte, then green and blue; alpha is not compared.
    static bool Same(const PixelImage& image, int32_t x, int32_t y, uint32_t colour)
    {
        return image.Near(x, y, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }

    std::vector<int32_t> m_pages;
    std::vector<std::unique_ptr<TPE>> m_entries;
};

TEST_F(SpriteDrawTest, AFourByFourFrameLandsExactlyPlainMirroredAndTurned)
{
    auto s = TestSprite();
    s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    s->Draw(0, 24, 10, -1, 1, 0, 0xFFFFFF, 1);  // spans 20..24, mirrored
    s->Draw(0, 30, 34, 1, 1, 90, 0xFFFFFF, 1);  // turned counter-clockwise about its origin
    const PixelImage image = Frame();
    for (int32_t v = 0; v < 4; ++v) {
        for (int32_t u = 0; u < 4; ++u) {
            SCOPED_TRACE(testing::Message() << u << "," << v);
            EXPECT_TRUE(Same(image, 10 + u, 10 + v, PagePixel(u, v)));
            EXPECT_TRUE(Same(image, 20 + u, 10 + v, PagePixel(3 - u, v)));
            // The top row of the frame runs up the left column: texel (0, 0) lands on (30, 33) and
            // texel (3, 0) on (30, 30).
            EXPECT_TRUE(Same(image, 30 + v, 33 - u, PagePixel(u, v)));
        }
    }
}

TEST_F(SpriteDrawTest, TrimmedAndUntrimmedEntriesGiveTheSamePicture)
{
    const uint32_t clear = 0, red = Rgba(255, 0, 0);
    std::vector<uint32_t> full(16, clear);
    for (int32_t i : {5, 6, 9, 10}) full[i] = red;  // the middle 2x2
    CSprite untrimmed, trimmed;
    for (CSprite* s : {&untrimmed, &trimmed}) {
        s->width = s->height = 4;
        s->frameCount = 1;
        s->originX = s->originY = 2;
        s->cullRadius = Sprite_CullRadius(4, 4, 2, 2);
    }
    untrimmed.tpes = {Entry(Page(4, 4, full), 0, 0, 4, 4)};
    // The 2x2 page holds just the red texels; offset (1, 1) in a 4x4 full size puts them back
    // where the untrimmed frame has them.
    trimmed.tpes = {Entry(Page(2, 2, {red, red, red, red}), 0, 0, 2, 2, 1, 1, 4, 4)};
    untrimmed.Draw(0, 20, 20, 3, 3, 0, 0xFFFFFF, 1);
    const PixelImage a = Frame();
    // Without this clear the first picture would still be there, and the comparison would pass
    // even if the trimmed sprite drew nothing.
    Graphics::Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    trimmed.Draw(0, 20, 20, 3, 3, 0, 0xFFFFFF, 1);
    const PixelImage b = Frame();
    EXPECT_EQ(a.bytes, b.bytes);
    // Scaled by 3 about origin (2, 2) at (20, 20), the frame spans 14..26 and its red middle
    // 17..23, so 17 is the first red pixel and 16 still shows the clear colour.
    EXPECT_TRUE(a.Near(17, 17, 255, 0, 0));
    EXPECT_TRUE(a.Near(16, 16, 0, 0, 0));
}

// The fraction is dropped and the rest wrapped by 4: 4.5 gives 4, then frame 0, and -5 gives frame
// 3. The int32 ends 2147483647 and -2147483648 wrap to 3 and 0.
TEST_F(SpriteDrawTest, FrameIndicesWrapIntoTheFrames)
{
    auto s = TestSprite(4);
    struct Case {
        float index;
        int32_t frame;
    };
    // Indices past the int32 range hold at its ends; NaN is the first frame.
    for (const Case& c : {Case{-1, 3}, Case{4.5f, 0}, Case{2.9f, 2}, Case{-5, 3}, Case{1e20f, 3}, Case{-1e20f, 0},
                          Case{std::nanf(""), 0}}) {
        SCOPED_TRACE(c.index);
        s->DrawSimple(c.index, 0, 0);
        EXPECT_TRUE(Same(Frame(), 0, 0, PagePixel(c.frame, 0)));
    }
}

TEST_F(SpriteDrawTest, SpritesFartherThanTheirScaledRadiusAddNoVertices)
{
    auto s = TestSprite();  // radius 6
    struct Case {
        float x;
        float scale;
        bool drawn;
    };
    // The radius grows with the scale: at 3 it is 18, so a sprite at -17 still reaches the view's
    // left edge at 0 and one at -19 does not. The last case does the same past the right edge.
    const Case cases[] = {{-7, 1, false}, {-5, 1, true}, {-17, 3, true}, {-19, 3, false}, {kSide + 7, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const int64_t before = g_BatchStats.frameVertices + g_BatchStats.allocCalls;
        s->Draw(0, c.x, 20, c.scale, c.scale, 0, 0xFFFFFF, 1);
        // The sum is compared with `before` first; a change in it means the draw reached the
        // batch.
        EXPECT_EQ(c.drawn, g_BatchStats.frameVertices + g_BatchStats.allocCalls != before);
    }
    EXPECT_FALSE(View_IsSphereVisible(-10, 20, 0, 9.9f, false));
    EXPECT_TRUE(View_IsSphereVisible(-10, 20, 0, 10.1f, false));

    g_Surfaces.spriteCull = false;  // with culling off the far sprite reaches the batch
    const int64_t before = g_BatchStats.frameVertices + g_BatchStats.allocCalls;
    s->Draw(0, -19, 20, 3, 3, 0, 0xFFFFFF, 1);
    // The switch is global, so it is put back before anything else relies on culling.
    g_Surfaces.spriteCull = true;
    EXPECT_NE(before, g_BatchStats.frameVertices + g_BatchStats.allocCalls);

    // The general draw culls by the sphere around its part, and only while culling is on.
    for (const bool cull : {true, false}) {
        SCOPED_TRACE(cull);
        g_Surfaces.spriteCull = cull;
        const int64_t was = g_BatchStats.frameVertices + g_BatchStats.allocCalls;
        // The part spans x -40..-36, outside the view in both rounds, so only the switch decides
        // whether vertices are added.
        s->DrawGeneral(0, 0, 0, 4, 4, -40, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
        EXPECT_EQ(!cull, g_BatchStats.frameVertices + g_BatchStats.allocCalls != was);
    }
    g_Surfaces.spriteCull = true;
}

TEST_F(SpriteDrawTest, MissingPagesAndRefusedScalesPrintTheirMessages)
{
    auto s = TestSprite();
    CaptureFd out;
    s->tpes[0] = nullptr;
    s->Draw(0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    // A fresh entry on the page TestSprite made, so that the tiled draw gets past the missing page
    // and fails on its x scale alone.
    s->tpes[0] = Entry(m_pages[0], 0, 0, 4, 4);
    s->DrawTiled(0, 0, 0, 0.00001f, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1);
    // Capture ends before the checks, so their own failure output is not swallowed.
    const std::string text = out.Finish();
    EXPECT_NE(std::string::npos, text.find("Error: Texture page for spr_test is not loaded\n")) << text;
    EXPECT_NE(std::string::npos, text.find("Error attempting to draw sprite (16) spr_test\n")) << text;
}

TEST_F(SpriteDrawTest, PixelsReadBackAfterAClear)
{
    Register();
    RValue r = Call("draw_clear", {Real(0x0000FF)});
    EXPECT_EQ(255.0, Number("draw_getpixel", {Real(3), Real(4)}));
    // The same red with its alpha on top: 0xFF0000FF is 4278190335.
    EXPECT_EQ(4278190335.0, Number("draw_getpixel_ext", {Real(3), Real(4)}));
    r = Call("draw_clear_alpha", {Real(0x00FF00), Real(0.5)});
    // Alpha 0.5 is 127.5 of 255, cut down to 127, or 0x7F.
    EXPECT_EQ(0x7F00FF00u, static_cast<uint32_t>(Number("draw_getpixel_ext", {Real(0), Real(0)})));
    Function_Shutdown();
}

}  // namespace

}  // namespace sprite_draw_test
