// Surfaces and the surface stack: ids and the map's buckets, the stack's
// limits, what a pop puts back, and resizing refused while on the stack.
#include "GfxFixture.h"

#include "core/Error.h"
#include "gfx/Surface.h"

namespace surface_test {

namespace {

// Runs the GR_Surface calls against the global surface map g_Surfaces and its stack of targets,
// reading results from the level, viewport and error globals or from the drawn frame. Those
// globals outlive a test, so TearDown pops every target still on the stack before it frees the
// surfaces, then rewinds the id counter, which lets the next test expect ids from 0.
class SurfaceTest : public GfxTest {
protected:
    void TearDown() override
    {
        while (g_Surfaces.count > 0) GR_Surface_ResetTarget();
        GR_Surface_FreeAll();
        g_Surfaces.nextId = 0;
        g_ErrorState.suppressed = false;
        g_ErrorState.happened = false;
        GfxTest::TearDown();
    }
    static int32_t Make(int32_t side = 8) { return GR_Surface_Create(side, side, -1, 6); }
};

TEST_F(SurfaceTest, IdsNeverGoBackAndSharedBucketsKeepBothSurfaces)
{
    EXPECT_EQ(Make(), 0);
    EXPECT_EQ(Make(), 1);
    EXPECT_EQ(Make(), 2);
    GR_Surface_Destroy(1);
    EXPECT_EQ(Make(), 3);
    g_Surfaces.nextId = 5;
    EXPECT_EQ(Make(), 5);
    // 133 is 5 + 128, the pair that shares a bucket; destroying 5 must leave 133 reachable in it.
    g_Surfaces.nextId = 133;
    EXPECT_EQ(Make(), 133);
    GR_Surface_Destroy(5);
    EXPECT_TRUE(GR_Surface_Exists(133));
    EXPECT_FALSE(GR_Surface_Exists(5));
    EXPECT_EQ(GR_Surface_GetWidth(133), 8);
    EXPECT_EQ(GR_Surface_GetWidth(5), -1);
}

TEST_F(SurfaceTest, RepeatedTargetsTakeLevelsUpToSeventeenAndTheStackRestoresTheViewport)
{
    const int32_t s = Make(16);
    Graphics::SetViewport(3, 4, 50, 60);
    for (int32_t i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_SetTarget(0, s, -1)) << i;
    EXPECT_EQ(g_TargetLevel, 1);  // only the first changed the target
    // The eighteenth push is refused, and the error is read from `happened` afterwards.
    g_ErrorState.suppressed = true;
    EXPECT_FALSE(GR_Surface_SetTarget(0, s, -1));
    EXPECT_TRUE(g_ErrorState.happened);
    EXPECT_FALSE(GR_Surface_Resize(s, 4, 4));
    EXPECT_EQ(g_StoredViewport.width, 16);
    // Seventeen pushes need seventeen pops before the viewport set at the start returns and the
    // resize is accepted.
    for (int32_t i = 0; i < 17; ++i) ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_TargetLevel, 0);
    EXPECT_EQ(g_StoredViewport.x, 3);
    EXPECT_EQ(g_StoredViewport.width, 50);
    EXPECT_TRUE(GR_Surface_Resize(s, 4, 4));
    EXPECT_EQ(GR_Surface_GetWidth(s), 4);
}

TEST_F(SurfaceTest, DrawingIntoASurfaceLeavesTheWindowAndDrawsBackStretched)
{
    const int32_t s = Make(16);
    ASSERT_TRUE(GR_Surface_SetTarget(0, s, -1));
    Quad(0, 0, 16, 16, Rgba(255, 0, 0));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_TRUE(Frame().Near(5, 5, 0, 0, 0));
    // The 16-texel surface is stretched to 32, so 30 lies inside it and 34 outside.
    GR_Surface_DrawStretched(s, 0, 0, 32, 32, 0xFFFFFF, 1.0f);
    const PixelImage image = Frame();
    EXPECT_TRUE(image.Near(30, 30, 255, 0, 0));
    EXPECT_TRUE(image.Near(34, 34, 0, 0, 0));
}

}  // namespace

}  // namespace surface_test
