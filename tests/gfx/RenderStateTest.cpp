// The render-state cache and the GPU state stack.
#include "GfxFixture.h"

#include "support/CaptureFd.h"

namespace render_state_test {

namespace {

// Drives g_RenderStateManager through set, flush, save and restore, and looks at three places a
// value can live: the current state, the applied copy and the device's own state. Graphics::Flush
// comes first where a test needs a clean dirty mask, since the mask compares the current value
// with the applied one. The manager is global, so the tests share its state and its stack.
TEST_F(GfxTest, SettingBackToTheAppliedValueClearsTheDirtyBit)
{
    RenderStateManager& r = g_RenderStateManager;
    Graphics::Flush();
    ASSERT_EQ(0u, r.AnyDirty());
    r.SetRenderState(RS_SRCBLEND, r.GetRenderState(RS_SRCBLEND));
    EXPECT_EQ(0u, r.AnyDirty());
    r.SetRenderState(RS_SRCBLEND, 2);
    // A render state's own number picks its bit in the mask.
    EXPECT_EQ(1ull << RS_SRCBLEND, r.AnyDirty());
    // 5 is the value applied at the start, so the change cancels out without a flush.
    r.SetRenderState(RS_SRCBLEND, 5);
    EXPECT_EQ(0u, r.AnyDirty());
    r.SetSamplerState(3, SS_MAXANISO, 4);
    // The sampler change on stage 3 reads as 1, not as a bit numbered after the stage.
    EXPECT_EQ(1u, r.AnyDirty());
    r.SetSamplerState(3, SS_MAXANISO, 16);
    EXPECT_EQ(0u, r.AnyDirty());
    r.SetSamplerState(8, 0, 0);  // outside: ignored
    r.SetSamplerState(0, 10, 0);
    EXPECT_EQ(0u, r.AnyDirty());
}

TEST_F(GfxTest, MipEnableIsKeptButNeverReachesTheDevice)
{
    RenderStateManager& r = g_RenderStateManager;
    Graphics::Flush();
    g_DeviceDirty = 0;
    r.SetSamplerState(0, SS_MIPENABLE, 7);
    r.Flush();
    EXPECT_EQ(7u, r.AppliedSamplerState(0, SS_MIPENABLE));
    EXPECT_EQ(0u, g_DeviceDirty);
    // Anisotropy is the counterpart: the same set and flush does carry it into g_DeviceState.
    r.SetSamplerState(0, SS_MAXANISO, 3);
    r.Flush();
    EXPECT_EQ(3, g_DeviceState.maxAniso[0]);
}

TEST_F(GfxTest, TheStackNestsThirtyOnePushesAndReportsOverAndUnderflow)
{
    RenderStateManager& r = g_RenderStateManager;
    // Kept so that the stack gets its old depth back at the end; the saved values are not
    // restored.
    const int32_t base = r.StackCount();
    while (r.StackCount() > 0) r.RestoreState(false);
    CaptureFd out;
    for (uint32_t i = 0; i < 31; ++i) {
        r.SetRenderState(RS_ALPHAREF, i);
        r.SaveState();
    }
    EXPECT_EQ("", out.Finish());
    EXPECT_EQ(31, r.StackCount());
    CaptureFd over;
    // The refused push must leave both the count and the saved records alone, so 99 never comes
    // back in the pops below.
    r.SetRenderState(RS_ALPHAREF, 99);
    r.SaveState();
    EXPECT_EQ("GPU state stack has run out of space\n", over.Finish());
    EXPECT_EQ(31, r.StackCount());
    for (int32_t i = 30; i >= 0; --i) {
        r.RestoreState(false);
        EXPECT_EQ(static_cast<uint32_t>(i), r.GetRenderState(RS_ALPHAREF));
    }
    CaptureFd under;
    r.SetRenderState(RS_ALPHAREF, 50);
    r.RestoreState(false);
    // Popping an empty stack still loads record 0, which holds the 0 saved by the first push, so
    // the 50 is lost.
    EXPECT_EQ(0u, r.GetRenderState(RS_ALPHAREF));  // record 0 again
    EXPECT_EQ(0, r.PeekPrevState(RS_ALPHAREF));
    EXPECT_EQ("Attempting to drop below bottom of GPU state stack\n"
              "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n",
              under.Finish());
    for (int32_t i = 0; i < base; ++i) r.SaveState();
}

TEST_F(GfxTest, AFreedTextureLeavesNoBindingOrSavedReference)
{
    RenderStateManager& r = g_RenderStateManager;
    NativeTexture* texture = Graphics::CreateTexture(4, 4, 0, 0, TEXFORMAT_RGBA8);
    const int32_t base = r.StackCount();
    r.BoundTexture(3) = texture;
    r.SaveState();
    r.SaveState();
    // Freeing must clear the live binding and both saved copies, or a later restore would bind a
    // dead texture.
    Graphics::FreeTexture(texture);
    EXPECT_EQ(nullptr, r.BoundTexture(3));
    EXPECT_EQ(nullptr, r.SavedTexture(base, 3));
    EXPECT_EQ(nullptr, r.SavedTexture(base + 1, 3));
    r.RestoreState(true);
    r.RestoreState(false);
    EXPECT_EQ(nullptr, r.BoundTexture(3));
}

TEST_F(GfxTest, ResetKeepsTheBlendEquationsLastApplied)
{
    RenderStateManager& r = g_RenderStateManager;
    r.SetRenderState(RS_BLENDOP, 3);
    r.SetRenderState(RS_SRCBLEND, 1);
    r.Flush();
    // Not flushed, so 3 is still the applied equation and is what Reset keeps. The source blend
    // has no such exception and returns to 5.
    r.SetRenderState(RS_BLENDOP, 4);
    r.Reset();
    EXPECT_EQ(3u, r.GetRenderState(RS_BLENDOP));
    EXPECT_EQ(5u, r.GetRenderState(RS_SRCBLEND));
    EXPECT_EQ(1.0f, BitsFloat(r.GetRenderState(RS_FOGEND)));
    EXPECT_EQ(16.0f, BitsFloat(r.GetSamplerState(7, SS_MAXMIP)));
}

TEST_F(GfxTest, FogDirtiesBothMaterialBuffers)
{
    Graphics::Flush();
    g_DeviceDirty = 0;
    Graphics::SetRenderState(RS_FOGENABLE, 1);
    EXPECT_EQ(DIRTY_PIXEL_MATERIAL | DIRTY_VERTEX_MATERIAL, g_DeviceDirty);
    Graphics::SetRenderState(RS_FOGENABLE, 0);
}

}  // namespace

}  // namespace render_state_test
