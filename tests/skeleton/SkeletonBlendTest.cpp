// Slot blend modes drawn on the device: four grey squares over a grey
// background, one per mode, read back and compared with the blend
// equations; the four blend states are as before afterwards, and with the
// modes off every slot draws normally.
#include "skeleton/SkeletonDeviceFixture.h"

#include "gfx/TextureTable.h"
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonRender.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/Bone.h"
#include "skeleton/runtime/Skeleton.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <cstring>
#include <string>

namespace skeleton_blend_test {

namespace {

const char* kBlendJson = R"({"bones": [{"name": "root"}, {"name": "b1", "parent": "root", "x": 16},
  {"name": "b2", "parent": "root", "x": 32}, {"name": "b3", "parent": "root", "x": 48}],
"slots": [{"name": "normal", "bone": "root", "attachment": "r"},
          {"name": "additive", "bone": "b1", "attachment": "r", "blend": "additive"},
          {"name": "multiply", "bone": "b2", "attachment": "r", "blend": "multiply"},
          {"name": "screen", "bone": "b3", "attachment": "r", "blend": "screen"}],
"skins": [{"name": "default", "attachments": {"normal": {"r": {"width": 16, "height": 16}},
   "additive": {"r": {"width": 16, "height": 16}}, "multiply": {"r": {"width": 16, "height": 16}},
   "screen": {"r": {"width": 16, "height": 16}}}}]})";

class SkeletonBlend : public SkeletonDeviceTest {
protected:
    void SetUp() override
    {
        SkeletonDeviceTest::SetUp();
        OpenAsset("page.png\nsize: 16,16\nr\n  bounds: 0,0,16,16\n", kBlendJson, 16, 16, 0xFF808080u);
        Bone_yDown = 1;
    }
    void TearDown() override
    {
        g_SkeletonDraw.blendModesEnabled = false;
        SkeletonDeviceTest::TearDown();
    }

    // The grey of each slot's square drawn over a background of 64.
    std::vector<int> Greys(bool modes)
    {
        Quad(0, 0, kSide, kSide, 0xFF404040u);
        g_SkeletonDraw.blendModesEnabled = modes;
        CSkeletonAnimation s(&m_asset);
        s.Update(0, 1, 1, 0, nullptr, nullptr);
        Skeleton_UpdateWorldTransform(s.skeleton);
        SkeletonAsset_RenderSkeleton(&m_asset, s.skeleton, 10, 20, 0xFFFFFF, 1, 0);
        const PixelImage image = Frame();
        std::vector<int> greys;
        for (int i = 0; i < 4; ++i) greys.push_back(image.At(10 + 16 * i, 20)[0]);
        return greys;
    }
};

TEST_F(SkeletonBlend, EachModeBlendsByItsFactorsAndTheStatesAreRestored)
{
    const int32_t states[4] = {RS_SRCBLEND, RS_DESTBLEND, RS_SRCBLENDALPHA, RS_DESTBLENDALPHA};
    uint32_t before[4];
    for (int i = 0; i < 4; ++i) before[i] = g_RenderStateManager.GetRenderState(states[i]);
    const std::vector<int> greys = Greys(true);
    // S = 128 over D = 64: normal S, additive S + D, multiply S x D, screen S + D (1 - S).
    const int want[4] = {128, 192, 128 * 64 / 255, 128 + 64 * 127 / 255};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(want[i], greys[static_cast<size_t>(i)], 2) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i], g_RenderStateManager.GetRenderState(states[i])) << i;
}

TEST_F(SkeletonBlend, WithTheModesOffEverySlotDrawsNormally)
{
    for (int grey : Greys(false)) EXPECT_NEAR(128, grey, 2);
}

}  // namespace

}  // namespace skeleton_blend_test
