// A steady frame of skeletons asks the runtime for no memory: two
// instances, each with two tracks cross-fading (keyed events included),
// updated and drawn into the batch frame after frame.
#include "skeleton/SkeletonDeviceFixture.h"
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

namespace skeleton_steady_frame_test {

namespace {

// Shared by both wrappers below, so a growing reallocation counts the same as a fresh allocation.
int g_requests = 0;
// The hooks in place before the test put in its own. The wrappers forward to them, so this must be
// filled before either wrapper can be called.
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

class SkeletonSteadyFrame : public SkeletonDeviceTest {
protected:
    void SetUp() override
    {
        SkeletonDeviceTest::SetUp();
        OpenAsset(skeleton_game::kAtlas, skeleton_game::kJson, 32, 16, 0xFFFFFFFFu);
    }
};

TEST_F(SkeletonSteadyFrame, AsksTheRuntimeForNoMemory)
{
    Animation* walk = SkeletonData_FindAnimation(m_asset.skeletonData, "walk");
    Animation* run = SkeletonData_FindAnimation(m_asset.skeletonData, "run");
    CSkeletonAnimation a(&m_asset), b(&m_asset);
    for (CSkeletonAnimation* s : {&a, &b}) {
        // A mix this long is nowhere near finished after 240 frames, so both tracks stay in their
        // cross-fade for the whole count.
        s->stateData->defaultMix = 1e9f;
        AnimationState_SetAnimation(s->state, 0, run, 1);
        AnimationState_SetAnimation(s->state, 1, walk, 1);
        // Updates the first pair once before it is replaced, so that the second pair has playing
        // entries to fade from.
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
    // Two frames run uncounted, so that buffers which grow on first use reach their working size
    // before the wrappers go in.
    draw();
    draw();
    g_inner = SkeletonRuntime_MemoryHooks;
    SkeletonRuntime_MemoryHooks.allocate = CountedAllocate;
    SkeletonRuntime_MemoryHooks.reallocate = CountedReallocate;
    g_requests = 0;
    // A second measure beside the request count: it also sees engine memory that was not asked for
    // through the runtime's hooks.
    const int64_t bytes = MemoryManager::BytesInUse();
    for (int i = 0; i < 240; ++i) draw();  // both animations wrap around
    // Both results are taken before the hooks go back and before the assertions run, so neither
    // can add to them.
    const int requests = g_requests;
    const int64_t grown = MemoryManager::BytesInUse() - bytes;
    SkeletonRuntime_MemoryHooks = g_inner;
    EXPECT_EQ(0, requests);
    EXPECT_EQ(0, grown);
}

}  // namespace

}  // namespace skeleton_steady_frame_test
