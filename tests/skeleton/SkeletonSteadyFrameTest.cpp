// A steady frame of skeletons asks the runtime for no memory: two
// instances, each with two tracks cross-fading (keyed events included),
// updated and drawn into the batch frame after frame.
#include "gfx/GfxFixture.h"
#include "skeleton/SkeletonGame.h"

#include "core/MemoryManager.h"
#include "gfx/Graphics.h"
#include "gfx/TextureTable.h"
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonMemoryHooks.h"
#include "skeleton/SkeletonRender.h"
#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"

#include <cstring>
#include <string>

namespace {

int g_requests = 0;
SkeletonMemoryHooks g_inner;

void* CountedAllocate(size_t size, const char* file, int line)
{
    ++g_requests;
    return g_inner.allocate(size, file, line);
}
void* CountedReallocate(void* block, size_t size)
{
    ++g_requests;
    return g_inner.reallocate(block, size);
}

class SkeletonSteadyFrame : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        std::vector<uint32_t> white(32 * 16, 0xFFFFFFFFu);
        m_texture = GR_Texture_CreateFromMemory(32, 16, white.data(), 32 * 16 * 4, TEXFORMAT_RGBA8, 0);
        const std::string atlas = skeleton_game::kAtlas;
        m_asset.atlas = Atlas_Create(atlas.c_str(), static_cast<int32_t>(atlas.size()), "", nullptr, {});
        m_page.textureId = m_texture;
        m_asset.atlas->pages->rendererObject = &m_page;
        m_asset.json = SkeletonJson_Create(m_asset.atlas);
        m_asset.skeletonData = SkeletonJson_ReadSkeletonData(m_asset.json, skeleton_game::kJson);
        ASSERT_NE(nullptr, m_asset.skeletonData);
    }
    void TearDown() override
    {
        m_asset.atlas->pages->rendererObject = nullptr;
        SkeletonData_Dispose(m_asset.skeletonData);
        SkeletonJson_Dispose(m_asset.json);
        Atlas_Dispose(m_asset.atlas);
        m_asset.skeletonData = nullptr, m_asset.json = nullptr, m_asset.atlas = nullptr;
        GR_Texture_Free(m_texture);
        GfxTest::TearDown();
    }

    CSkeletonAsset m_asset;
    SkeletonPageTexture m_page;
    int32_t m_texture = -1;
};

TEST_F(SkeletonSteadyFrame, AsksTheRuntimeForNoMemory)
{
    Animation* walk = SkeletonData_FindAnimation(m_asset.skeletonData, "walk");
    Animation* run = SkeletonData_FindAnimation(m_asset.skeletonData, "run");
    CSkeletonAnimation a(&m_asset), b(&m_asset);
    for (CSkeletonAnimation* s : {&a, &b}) {
        s->stateData->defaultMix = 1e9f;
        AnimationState_SetAnimation(s->state, 0, run, 1);
        AnimationState_SetAnimation(s->state, 1, walk, 1);
        s->Update(1, 1, 1, 0, nullptr, nullptr);
        AnimationState_SetAnimation(s->state, 0, walk, 1);
        AnimationState_SetAnimation(s->state, 1, run, 1);
    }
    float frame = 1;
    auto draw = [&] {
        frame += 1;
        for (CSkeletonAnimation* s : {&a, &b}) {
            s->Update(frame, 1, 1, 0, nullptr, nullptr);
            SkeletonAsset_RenderSkeleton(&m_asset, s->skeleton, 20, 20, 0xFFFFFF, 1, 0);
        }
        Graphics::Flush();
    };
    draw();
    draw();
    g_inner = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_MemoryHooks.allocate = CountedAllocate;
    SkeletonRuntime_MemoryHooks.reallocate = CountedReallocate;
    g_requests = 0;
    const int64_t bytes = MemoryManager::BytesInUse();
    for (int i = 0; i < 240; ++i) draw();  // both animations wrap around
    const int requests = g_requests;
    const int64_t grown = MemoryManager::BytesInUse() - bytes;
    SkeletonRuntime_MemoryHooks = g_inner;
    EXPECT_EQ(0, requests);
    EXPECT_EQ(0, grown);
}

}  // namespace
