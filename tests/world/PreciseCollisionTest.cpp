// Instances with precise masks built by their sprites, through the world's
// tests: random pairs against the brute-force sampler of
// tools/masksampler.py, the rotated boxes turning pairs away before any
// pixel is sampled, and a flat instance under whole pixels.
#include "WorldFixture.h"

#include "draw/DrawBuiltins.h"
#include "startup/GameHeader.h"
#include "support/MaskSampler.h"
#include "support/PythonCheck.h"
#include "world/InstanceCollision.h"
#include "world/InstanceSpriteHooks.h"

#include <cstdio>

namespace precise_collision_test {

namespace {

constexpr int kPairs = 2000;

class PreciseCollisionTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Draw_InstallSpriteShapes();
        Draw_InstallSpriteMasks();
        first = Make(kLoner), second = Make(kLoner);
    }
    void TearDown() override
    {
        g_GameOptions.roundBoundingBoxes = false;
        Instance_SpriteHooks() = InstanceSpriteHooks();
        Instance_SpriteMaskHooks() = SpriteMaskHooks();
        WorldTest::TearDown();
        Sprite_FreeAll();
    }
    // The instance on sprite `slot`, at a pose; its box recomputed.
    static void Pose(CInstance* i, int32_t slot, float x, float y, float xs, float ys, float angle)
    {
        i->SetSpriteIndex(slot);
        i->SetPosition(x, y);
        i->m_xScale = xs, i->m_yScale = ys, i->m_angle = angle;
        i->m_instanceFlags |= INSTANCE_BBOX_STALE;
        i->EnsureBoundingBox();
    }
    // "W H OX OY BL BT BR BB HEX X Y XS YS ANGLE IL IT IR IB"
    static void Print(FILE* out, CInstance* i)
    {
        MaskSampler_PrintSprite(out, *Sprite_Get(i->m_spriteIndex));
        fprintf(out, " %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g ", i->m_x, i->m_y, i->m_xScale, i->m_yScale,
                i->m_angle, i->m_bbox[0], i->m_bbox[1], i->m_bbox[2], i->m_bbox[3]);
    }
    void WritePair(FILE* out, int seed)
    {
        std::mt19937 r(static_cast<uint32_t>(seed));
        const bool whole = MaskSampler_Pick(r, 0, 1) == 1;
        g_GameOptions.roundBoundingBoxes = whole;
        SpriteTable_Resize(2);
        for (int32_t slot = 0; slot < 2; ++slot) {
            MaskSampler_PreciseSprite(r, slot);
            const float x = static_cast<float>(MaskSampler_Uniform(r, -3, 3));
            const float y = static_cast<float>(MaskSampler_Uniform(r, -3, 3));
            // One in four stands unscaled and upright (the direct whole-pixel walk).
            CInstance* i = slot ? second : first;
            if (MaskSampler_Pick(r, 0, 3) == 0)
                Pose(i, slot, x, y, 1, 1, 0);
            else
                Pose(i, slot, x, y, MaskSampler_Scale(r), MaskSampler_Scale(r), MaskSampler_Angle(r));
        }
        fprintf(out, "pair %d %d ", seed, whole ? 1 : 0);
        Print(out, first);
        Print(out, second);
        fprintf(out, ": %d\n", first->CollisionInstance(second, false) ? 1 : 0);
    }

    CInstance* first = nullptr;
    CInstance* second = nullptr;
};

TEST_F(PreciseCollisionTest, RandomPairsEqualTheBruteForceSampler)
{
    const std::string path = PythonCheckFile("mask-pairs.txt");
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    for (int k = 0; k < kPairs; ++k) WritePair(out, 9000 + k);
    fclose(out);
    EXPECT_TRUE(PythonCheckPasses("tools/masksampler.py", path, kPairs));
    std::remove(path.c_str());
}

// Counts the mask lookups the pixel walk makes.
int g_lookups = 0;
const uint8_t* CountedMask(int32_t sprite, int32_t frame)
{
    ++g_lookups;
    const CSprite* s = Sprite_Get(sprite);
    return s ? Sprite_FrameMask(*s, frame) : nullptr;
}

TEST_F(PreciseCollisionTest, TurnedPairsAreTurnedAwayByTheirRotatedBoxesFirst)
{
    SpriteTable_Resize(2);
    std::mt19937 r(3);
    for (int32_t slot = 0; slot < 2; ++slot) {
        CSprite* s = MaskSampler_Sprite(r, slot, 20, 4);
        s->SetCollisionMask(true, 1, 0, 0, 0, 0, 0, 0);
        s->originX = 10, s->originY = 2;
    }
    Instance_SpriteMaskHooks().frameMask = CountedMask;
    // A bar turned 45 degrees whose box's empty corner holds the end of a
    // flat one: their boxes meet, their rotated boxes do not.
    Pose(first, 0, 0, 0, 1, 1, 0);
    Pose(second, 1, 14, 6, 1, 1, 45);
    g_lookups = 0;
    EXPECT_FALSE(first->CollisionInstance(second, false));
    EXPECT_EQ(0, g_lookups) << "no pixel sampled";
    Pose(second, 1, 8, 0, 1, 1, 90);
    first->CollisionInstance(second, false);
    EXPECT_LT(0, g_lookups);

    // A flat instance under whole pixels maps every room point outside.
    g_GameOptions.roundBoundingBoxes = true;
    Pose(second, 1, 0, 0, 0, 1, 0);
    EXPECT_FALSE(first->CollisionInstance(second, false));
    EXPECT_FALSE(second->CollisionPoint(0, 0, true));
}

}  // namespace

}  // namespace precise_collision_test
