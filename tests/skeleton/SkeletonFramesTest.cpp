// An instance skeleton driven by image indexes: forward and backward steps,
// wraps, jumps of half the animation, mixes that restart the frame, the
// frame count, and the frame a draw time shows.
#include "skeleton/SkeletonAnimation.h"
#include "skeleton/SkeletonAsset.h"
#include "skeleton/SkeletonGame.h"
#include "skeleton/SkeletonRender.h"

#include "skeleton/runtime/AnimationState.h"
#include "skeleton/runtime/Atlas.h"
#include "skeleton/runtime/SkeletonJson.h"
#include "startup/GameSpeed.h"

#include <gtest/gtest.h>

#include <cstring>

namespace skeleton_frames_test {

namespace {

// The test skeleton (walk lasts 2 s: 60 frames at 30 frames a second).
class SkeletonFrames : public testing::Test {
protected:
    void SetUp() override
    {
        GameSpeed_Set(30);
        const char* atlas = skeleton_game::kAtlas;
        asset.atlas = Atlas_Create(atlas, static_cast<int32_t>(strlen(atlas)), "", nullptr, {});
        asset.json = SkeletonJson_Create(asset.atlas);
        asset.skeletonData = SkeletonJson_ReadSkeletonData(asset.json, skeleton_game::kJson);
        ASSERT_NE(nullptr, asset.skeletonData);
    }
    void TearDown() override
    {
        SkeletonData_Dispose(asset.skeletonData);
        SkeletonJson_Dispose(asset.json);
        Atlas_Dispose(asset.atlas);
        asset.skeletonData = nullptr, asset.json = nullptr, asset.atlas = nullptr;
        GameSpeed_Set(60);
    }
    static float TrackTime(const CSkeletonAnimation& s) { return s.state->tracks[0]->trackTime; }

    CSkeletonAsset asset;
};

TEST_F(SkeletonFrames, ImageIndexesStepWrapAndJump)
{
    CSkeletonAnimation s(&asset);
    ASSERT_TRUE(s.state);
    s.SetAnimation("walk", 0, true, nullptr);
    EXPECT_FLOAT_EQ(60, s.FrameCount(nullptr)) << "image_number: duration x speed";
    s.Update(0, 1, 1, 0, nullptr, nullptr);
    // Each row: the image index given, then the frame kept, the direction
    // and how far (in frames) the track moved.
    struct Step {
        float index, frame;
        int32_t direction;
        float advance;
    };
    const Step steps[] = {
        {58, 58, 0, 58},   // more than half the animation in one go: no direction
        {59, 59, 1, 1},    // forwards
        {1, 1, 0, 2},      // 59 -> 1 going forwards wraps: two frames on
        {70, 10, 0, 69},   // past the end: kept modulo the length
        {-5, 55, -1, -15}, // before the start: kept modulo, the track steps back
        {54, 54, -1, -1},  // backwards
    };
    for (const Step& step : steps) {
        const float before = TrackTime(s);
        s.Update(step.index, 1, 1, 0, nullptr, nullptr);
        EXPECT_FLOAT_EQ(step.frame, s.frame) << step.index;
        EXPECT_EQ(step.direction, s.direction) << step.index;
        EXPECT_NEAR(step.advance / 30, TrackTime(s) - before, 1e-4) << step.index;
    }
    // The same index again leaves the state alone.
    const float time = TrackTime(s);
    EXPECT_FALSE(s.Update(54, 1, 1, 0, nullptr, nullptr));
    EXPECT_FLOAT_EQ(time, TrackTime(s));
}

TEST_F(SkeletonFrames, AChangeWithoutMixRestartsTheFrameAndAMixKeepsIt)
{
    CSkeletonAnimation s(&asset);
    s.SetAnimation("walk", 0, true, nullptr);
    s.Update(20, 1, 1, 0, nullptr, nullptr);
    EXPECT_FALSE(s.SetAnimation("run", 0, true, nullptr));
    EXPECT_FLOAT_EQ(0, s.frame) << "no mix: frame 0";
    EXPECT_TRUE(s.dirty);
    s.Update(20, 1, 1, 0, nullptr, nullptr);
    s.SetMix("run", "walk", 0.5f);
    EXPECT_TRUE(s.SetAnimation("walk", 0, true, nullptr)) << "fading in";
    EXPECT_FLOAT_EQ(20, s.frame);
}

TEST_F(SkeletonFrames, ADrawTimeShowsItsFrame)
{
    GameSpeed_Set(60);
    CSkeletonAnimation s(&asset);
    s.SetAnimation("walk", 0, true, nullptr);
    EXPECT_FLOAT_EQ(30, SkeletonAsset_FrameAtTime(s, 0.5f));
}

}  // namespace

}  // namespace skeleton_frames_test
