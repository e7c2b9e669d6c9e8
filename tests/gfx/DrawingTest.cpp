// What reaches the pixels: the engine's conventions on GL (row 0 on top,
// depth 0..1, clockwise faces front), blending, alpha test, fog and light
// known answers, clears under viewports and scissors, and the present quad.
#include "GfxFixture.h"

#include <cmath>

namespace drawing_test {

namespace {

// Each test sets the global render state, queues a few shapes into the vertex batch, then flushes
// and compares single pixels read back from the target. A few check computed values instead: fog
// constants, view bounds, the target stack and matrix inverses. Lights, viewport and target stack
// are globals too, so tests that change them put them back before they end, while the fixture's
// SetUp resets the render states.
void Triangle(const float (*points)[2], uint32_t colour)
{
    auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 3));
    for (int i = 0; i < 3; ++i) v[i] = {points[i][0], points[i][1], 0, colour};
}

TEST_F(GfxTest, AQuadAtTheOriginFillsTheTopLeftOfTheTargetAndOfTheWindow)
{
    Quad(0, 0, 10, 10, Rgba(255, 0, 0));
    const PixelImage image = Frame();
    // Indices 0 to 9 must be red and 10 and 11 black, so a quad one pixel short fails as well as
    // one that is too large.
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const bool inside = i < 10;
        EXPECT_EQ(inside, image.Near(i, 0, 255, 0, 0));  // row 0
        EXPECT_EQ(inside, image.Near(0, i, 255, 0, 0));  // column 0
        EXPECT_EQ(inside, image.Near(9, i, 255, 0, 0));
    }
    GR_D3D_PrepareBackBuffer();
    const PixelImage window = ReadWindowPixels(kSide, kSide);
    EXPECT_TRUE(window.Near(0, 0, 255, 0, 0));
    EXPECT_TRUE(window.Near(9, 9, 255, 0, 0));
    EXPECT_TRUE(window.Near(10, 10, 0, 0, 0));
    // An image turned upside down would put the red in rows 54 to 63, and so in this corner.
    EXPECT_TRUE(window.Near(0, kSide - 1, 0, 0, 0));
}

TEST_F(GfxTest, NearerDepthStaysInFrontInEitherOrder)
{
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 1);
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        // Both colour and depth must go: green left over from the first pass would satisfy the
        // check even if the second pass drew nothing.
        Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
        if (nearFirst) Quad(0, 0, 20, 20, Rgba(0, 255, 0), -100);
        Quad(0, 0, 20, 20, Rgba(255, 0, 0), 100);
        if (!nearFirst) Quad(0, 0, 20, 20, Rgba(0, 255, 0), -100);
        EXPECT_TRUE(Frame().Near(5, 5, 0, 255, 0));
    }
}

TEST_F(GfxTest, CullModeTwoKeepsScreenClockwiseTrianglesAndDropsTheirMirror)
{
    g_RenderStateManager.SetRenderState(RS_CULLMODE, 2);
    const float clockwise[3][2] = {{0, 0}, {20, 0}, {0, 20}};
    // With y pointing down, the first triangle goes right and then down-left, which is clockwise;
    // this one goes down first, so it winds the other way. Pixel (33, 3) lies inside it and would
    // be white without culling.
    const float mirror[3][2] = {{30, 0}, {30, 20}, {50, 0}};
    Triangle(clockwise, Rgba(255, 255, 255));
    Triangle(mirror, Rgba(255, 255, 255));
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(3, 3, 255, 255, 255));
    EXPECT_TRUE(image.Near(33, 3, 0, 0, 0));
}

TEST_F(GfxTest, BlendEquationsGiveTheirKnownAnswers)
{
    struct Case {
        int32_t equation;
        int r, g, b;
    };
    // Source alpha 128 weighs red to 128 and leaves the blue destination 127; differences below
    // zero clamp to 0. The last two rows are the minimum and maximum per channel, which ignore the
    // blend factors, hence 255 and not 128.
    const Case cases[] = {
        {0, 128, 0, 127},  // add: half red over blue
        {1, 0, 0, 127},    // destination - source
        {2, 128, 0, 0},    // source - destination
        {3, 0, 0, 0},
        {4, 255, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.equation);
        g_RenderStateManager.SetRenderState(RS_BLENDOP, 0);
        Graphics::Clear(Rgba(0, 0, 255), 1.0f, 0, CLEAR_COLOUR);
        g_RenderStateManager.SetRenderState(RS_BLENDOP, static_cast<uint32_t>(c.equation));
        Quad(0, 0, 8, 8, Rgba(255, 0, 0, 128));
        EXPECT_TRUE(Frame().Near(4, 4, c.r, c.g, c.b));
    }
}

TEST_F(GfxTest, AlphaTestDiscardsTheReferenceAndKeepsAboveIt)
{
    // With blending on, the surviving quad would come out as grey 129 over black instead of full
    // white.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    g_RenderStateManager.SetRenderState(RS_ALPHATESTENABLE, 1);
    g_RenderStateManager.SetRenderState(RS_ALPHAREF, 128);
    Quad(0, 0, 8, 8, Rgba(255, 255, 255, 128));
    Quad(10, 0, 8, 8, Rgba(255, 255, 255, 129));
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(4, 4, 0, 0, 0));
    EXPECT_TRUE(image.Near(14, 4, 255, 255, 255));
}

TEST_F(GfxTest, FogWithEqualStartAndEndHasAReciprocalRangeOfOne)
{
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, 1);
    g_RenderStateManager.SetRenderStateFloat(RS_FOGSTART, 5.0f);
    g_RenderStateManager.SetRenderStateFloat(RS_FOGEND, 5.0f);
    Graphics::Flush();
    VertexMaterialConstants m;
    StateManager_FillVertexMaterial(&m);
    // End minus start is 0, which has no finite reciprocal, so 1 is expected in its place.
    EXPECT_EQ(1.0f, m.rcpFogRange);
    EXPECT_EQ(1, m.fogEnable);
    // The view-space depth of the quad is 16000 from the eye: fully fogged.
    g_RenderStateManager.SetRenderState(RS_FOGCOLOR, Rgba(0, 0, 255, 0));
    Quad(0, 0, 8, 8, Rgba(255, 0, 0));
    EXPECT_TRUE(Frame().Near(4, 4, 0, 0, 255));
}

TEST_F(GfxTest, OneDirectionalLightFollowsTheLightingFormula)
{
    // Starting from default lights keeps any earlier light from adding to the sum.
    g_Lights = LightData();
    g_Lights.ambient[0] = g_Lights.ambient[1] = g_Lights.ambient[2] = 0.1f;
    LightSlot& l = g_Lights.lights[0];
    l.enabled = true;
    l.kind = 0;
    l.z = 1.0f;  // shining away from the viewer
    l.colour[0] = 1.0f, l.colour[1] = 0.5f, l.colour[2] = 0.25f, l.colour[3] = 1.0f;
    // The lights are written directly into the global, so this flag has to mark them as changed.
    g_DeviceDirty |= DIRTY_LIGHTS;
    g_RenderStateManager.SetRenderState(RS_LIGHTING, 1);
    auto* v = static_cast<Vertex36*>(Graphics::AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 36, 4));
    const float corners[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    // The normal (0, 0, -1) points straight against the light's direction, so the diffuse factor
    // is exactly 1 and the light's colour arrives undimmed.
    for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], 0, 0, 0, -1, Rgba(255, 255, 255), 0, 0};
    const PixelImage image = Frame();
    // min(light x vertex colour + ambient, 1) = (1, 0.6, 0.35).
    EXPECT_TRUE(image.Near(4, 4, 255, 153, 89));
    g_RenderStateManager.SetRenderState(RS_LIGHTING, 0);
    g_Lights = LightData();
    g_DeviceDirty |= DIRTY_LIGHTS;
}

TEST_F(GfxTest, AWholeViewportClearIgnoresTheScissorAndASmallerOneClearsOnlyItsRectangle)
{
    GR_D3D_SetScissor(0, 0, 4, 4);
    Graphics::Clear(Rgba(0, 255, 0), 1.0f, 0, CLEAR_COLOUR);
    PixelImage image = Frame();
    EXPECT_TRUE(image.Near(kSide - 1, kSide - 1, 0, 255, 0));

    // This rectangle covers columns 10 to 17 and rows 20 to 25. The checks below take its first
    // and last pixels and then a neighbour just beyond each side, which must keep the earlier
    // green.
    Graphics::SetViewport(10, 20, 8, 6);
    Graphics::Clear(Rgba(255, 0, 0), 1.0f, 0, CLEAR_COLOUR);
    image = Frame();
    EXPECT_TRUE(image.Near(10, 20, 255, 0, 0));
    EXPECT_TRUE(image.Near(17, 25, 255, 0, 0));
    EXPECT_TRUE(image.Near(9, 20, 0, 255, 0));
    EXPECT_TRUE(image.Near(18, 25, 0, 255, 0));
    EXPECT_TRUE(image.Near(10, 26, 0, 255, 0));
    EXPECT_TRUE(image.Near(10, 19, 0, 255, 0));
    Graphics::SetViewport(0, 0, kSide, kSide);
}

TEST_F(GfxTest, TheTargetStackRefusesANinthPush)
{
    const int32_t start = g_TargetLevel;
    int32_t pushed = 0;
    while (Graphics::PushRenderTarget()) ++pushed;
    EXPECT_EQ(kTargetLevels - 1, g_TargetLevel);
    // The level in use at the start already takes a slot, so from level 0 one push fewer than
    // kTargetLevels succeeds. The refused push must leave the level unchanged.
    EXPECT_EQ(kTargetLevels - 1 - start, pushed);
    while (g_TargetLevel > start) Graphics::PopRenderTarget();
    Graphics::ApplyRenderTargets();
}

TEST_F(GfxTest, ATargetWithoutADepthTextureHasNoDepthBuffer)
{
    NativeTexture* surface = Graphics::CreateTexture(16, 16, 0, TEXCREATE_TARGET, TEXFORMAT_RGBA8);
    ASSERT_TRUE(Graphics::PushRenderTarget());
    ASSERT_TRUE(Graphics::SetRenderTarget(0, surface, nullptr));
    // A target set without a depth texture stores the colour surface itself in the depth slot, not
    // null.
    EXPECT_EQ(surface, g_TargetStack[g_TargetLevel].depth);
    Graphics::SetViewport(0, 0, 16, 16);
    Graphics::SetOrthoView(0, 0, 16, 16, 0);
    Graphics::Clear(Rgba(0, 0, 0), 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 1);
    Quad(0, 0, 8, 8, Rgba(0, 255, 0), -100);
    Quad(0, 0, 8, 8, Rgba(255, 0, 0), 100);  // no depth buffer: drawn over
    Graphics::Flush();
    // Frame() reads the back buffer, so this test flushes and reads its own surface.
    const PixelImage image = ReadTexturePixels(surface);
    EXPECT_TRUE(image.Near(4, 4, 255, 0, 0));
    // The surface leaves the target stack before it is freed below, so the stack does not go on
    // naming a freed texture.
    Graphics::PopRenderTarget();
    Graphics::ApplyRenderTargets();
    Graphics::SetViewport(0, 0, kSide, kSide);
    Graphics::FreeTexture(surface);
}

TEST_F(GfxTest, ViewBoundsWidenOnlyForAnAngleNearZero)
{
    struct Case {
        float angle;
        bool widened;
    };
    // The two angles on either side of 0.001 bracket the limit. The bottom edge is 20 + 50 = 70,
    // or 70.999 when widened; for 0.002 the comparisons must come out false.
    for (const Case& c : {Case{0.0f, true}, Case{0.0005f, true}, Case{0.002f, false}}) {
        SCOPED_TRACE(c.angle);
        Graphics::SetViewBounds(10, 20, 100, 50, c.angle);
        EXPECT_EQ(c.widened, std::fabs(g_ViewRect.left - (10 - 0.999f)) < 1e-4f);
        EXPECT_EQ(c.widened, std::fabs(g_ViewRect.bottom - (70 + 0.999f)) < 1e-4f);
    }
}

TEST_F(GfxTest, ASingularMatrixHasNoInverse)
{
    Matrix singular{};
    singular.m[0][0] = 2;
    const Matrix before = singular;
    EXPECT_FALSE(Matrix_Inverse(&singular));
    // The inverse is written in place, so a failure must leave the caller's matrix untouched, byte
    // for byte.
    EXPECT_EQ(0, memcmp(&before, &singular, sizeof before));
    Matrix m = Matrix_Identity();
    m.m[0][0] = 2;
    m.m[3][1] = 5;
    ASSERT_TRUE(Matrix_Inverse(&m));
    EXPECT_FLOAT_EQ(0.5f, m.m[0][0]);
    // The y scale is 1, so undoing the offset of 5 gives -5; the x scale of 2 has no part in it.
    EXPECT_FLOAT_EQ(-5.0f, m.m[3][1]);
}

}  // namespace

}  // namespace drawing_test
