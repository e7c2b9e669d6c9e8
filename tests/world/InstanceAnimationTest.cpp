// The per-step image index: playback speeds per game frame and per second,
// one wrap a step with Animation End, instances without a sprite, and the
// wrap total a script's image_index clears.
#include "EventFixture.h"

#include "startup/GameSpeed.h"
#include "world/GameFrame.h"
#include "world/InstanceSpriteHooks.h"

#include <vector>

namespace event_test {
namespace instance_animation_test {
namespace {

float g_gameFrameSpeed = 1;  // sprite 0's frames a game frame

// Sprite 0: four frames, g_gameFrameSpeed a game frame; sprite 1: four
// frames, 30 a second.
bool FourFrames(int32_t sprite, SpriteShape* out)
{
    if (sprite > 1) return false;
    *out = SpriteShape{};
    out->frameCount = 4;
    out->playbackSpeed = sprite == 0 ? g_gameFrameSpeed : 30.0f;
    out->playbackSpeedType = sprite == 0 ? 1 : 0;
    return true;
}

class InstanceAnimation : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        Instance_SpriteHooks().shape = FourFrames;
        GameSpeed_Set(60);
        On(kBase, EVENT_OTHER, 7, SayText("end"));
        Inherit();
    }
    void TearDown() override
    {
        g_gameFrameSpeed = 1;
        GameSpeed_Reset();
        Instance_SpriteHooks().shape = nullptr;
        EventTest::TearDown();
    }
};

TEST_F(InstanceAnimation, EachStepAdvancesOnceAndWrapsOnceWithAnimationEnd)
{
    struct Case {
        const char* name;
        int32_t sprite;
        float imageSpeed;
        std::vector<float> indices;  // after each step
        std::vector<int32_t> ends;   // Animation End events in each step
    };
    const Case cases[] = {
        {"forwards", 0, 1, {1, 2, 3, 0, 1}, {0, 0, 0, 1, 0}},
        {"backwards from 0", 0, -1, {3, 2}, {1, 0}},
        // Only one wrap a step: a step longer than the sprite walks on
        // outside its frames.
        {"longer than the sprite", 0, 6, {2, 4, 6, 8}, {1, 1, 1, 1}},
        {"per second at 60 steps a second", 1, 1, {0.5f, 1, 1.5f}, {0, 0, 0}},
        {"no sprite", -1, 1, {1, 2, 3}, {1, 1, 1}},
        {"still", 0, 0, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(kBase);
        i->m_spriteIndex = c.sprite;
        i->m_imageSpeed = c.imageSpeed;
        for (size_t step = 0; step < c.indices.size(); ++step) {
            i->StepAnimation();
            EXPECT_EQ(c.indices[step], i->m_imageIndex) << c.name << ", step " << step;
            const std::string said = Said();
            EXPECT_EQ(c.ends[step] ? "end" : "", said) << c.name << ", step " << step;
        }
    }
}

TEST_F(InstanceAnimation, WrapsCountTheFramesAndAScriptsImageIndexClearsThem)
{
    CInstance* i = Make(kBase);
    i->m_spriteIndex = 0;
    for (int32_t step = 0; step < 8; ++step) i->StepAnimation();
    EXPECT_EQ(8.0f, i->m_imageWrapCount);
    i->m_imageSpeed = -1;
    i->StepAnimation();
    EXPECT_EQ(4.0f, i->m_imageWrapCount);
    EXPECT_EQ(3.0f, i->m_imageIndex);
    EXPECT_EQ("undefined", Result("push.d 2\nconv.d.v\npop.v.v $image_index$ {self}\n", InstanceAsObject(i)));
    EXPECT_EQ(0.0f, i->m_imageWrapCount);
    EXPECT_EQ(2.0f, i->m_imageIndex);
}

// t_faster(): sprite 0 plays at two frames a game frame from now on.
void Faster(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    g_gameFrameSpeed = 2;
    result = Real(0);
}

// The frame's walk steps every instance with the sprite as it is when its
// turn comes: a script run by an earlier instance's Animation End that
// changes the sprite reaches the instances after it in the same walk.
TEST_F(InstanceAnimation, TheFramesWalkSeesASpriteChangedByAnEarlierAnimationEnd)
{
    Function_Add("t_faster", Faster, 0);
    On(kBase, EVENT_OTHER, 7, "call.i t_faster {argc=0}\npopz.v\n" + SayText("end"));
    Inherit();
    CInstance* first = Make(kBase);
    CInstance* second = Make(kBase);
    CInstance* third = Make(kBase);
    for (CInstance* i : {first, second, third}) i->m_spriteIndex = 0;
    first->m_imageIndex = 3;
    MainLoop_Update();
    EXPECT_EQ("end", Said());
    EXPECT_EQ(0.0f, first->m_imageIndex);
    EXPECT_EQ(2.0f, second->m_imageIndex);
    EXPECT_EQ(2.0f, third->m_imageIndex);
}

}  // namespace
}  // namespace instance_animation_test
}  // namespace event_test
