// Instance boxes: the oriented box and the bounding box of random sprites,
// scales and angles against shapely, and when a box is recomputed.
#include "WorldFixture.h"

#include "startup/GameHeader.h"
#include "support/PythonCheck.h"
#include "world/InstanceSpriteHooks.h"
#include "world/OrientedBox.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace instance_geometry_test {

namespace {

// The sprite every index names in these tests.
SpriteShape g_shape;

// Ignores the index and hands out g_shape, so a test changes the sprite or the mask by writing to
// g_shape before the box is computed.
bool AnySprite(int32_t, SpriteShape* out)
{
    *out = g_shape;
    return true;
}

class InstanceGeometry : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Instance_SpriteHooks().shape = AnySprite;
        g_GameOptions.roundBoundingBoxes = false;
    }
    void TearDown() override
    {
        // The options and the hooks are globals that outlive the fixture, so the rounding that one
        // test switches on must be undone here for the tests that follow.
        g_GameOptions.roundBoundingBoxes = false;
        Instance_SpriteHooks().shape = nullptr;
        WorldTest::TearDown();
    }
};

// Each case becomes one line of text: eleven inputs, a colon, the four corners as x y pairs, a
// colon, and the four bounding box values. The script reads that layout, so a change to the order
// here needs the same change there.
TEST_F(InstanceGeometry, RandomBoxesEqualShapelysTurnedScaledRectangleAndItsHull)
{
    std::mt19937 random(44);
    std::uniform_real_distribution<float> position(-1000, 1000), magnitude(0.1f, 4), angle(-720, 720);
    // The origin range is wider than the edge range, so the turning point often lies outside the
    // sprite's box.
    std::uniform_int_distribution<int32_t> edge(0, 63), origin(-16, 80);
    const std::string file = PythonCheckFile("ravlin-oriented-boxes.txt");
    std::ofstream out(file);
    // Nine significant digits are enough to bring a float back unchanged from text.
    out.precision(9);
    CInstance* i = Make(kBase);
    i->m_spriteIndex = 0;
    for (int32_t n = 0; n < 10000; ++n) {
        // The edges are drawn in any order and sorted by min and max below, which keeps left <=
        // right and top <= bottom. Equal edges are allowed and give a box one pixel wide, as the
        // right and bottom edges are inclusive.
        const int32_t a = edge(random), b = edge(random), c = edge(random), d = edge(random);
        g_shape.bboxLeft = static_cast<float>(std::min(a, b)), g_shape.bboxRight = static_cast<float>(std::max(a, b));
        g_shape.bboxTop = static_cast<float>(std::min(c, d)), g_shape.bboxBottom = static_cast<float>(std::max(c, d));
        g_shape.originX = origin(random), g_shape.originY = origin(random);
        i->m_x = position(random), i->m_y = position(random);
        // The magnitude starts at 0.1 so that no box collapses to nothing, and the random sign
        // adds mirrored ones.
        i->m_xScale = magnitude(random) * (random() % 2 ? 1 : -1);
        i->m_yScale = magnitude(random) * (random() % 2 ? 1 : -1);
        // Every tenth box stands upright, which takes the plain box formula.
        i->m_angle = n % 10 == 0 ? 0 : angle(random);
        OrientedBox box;
        i->ComputeOrientedBox(&box);
        ASSERT_TRUE(i->ComputeBoundingBox());
        out << i->m_x << ' ' << i->m_y << ' ' << i->m_xScale << ' ' << i->m_yScale << ' ' << i->m_angle << ' '
            << g_shape.bboxLeft << ' ' << g_shape.bboxTop << ' ' << g_shape.bboxRight << ' ' << g_shape.bboxBottom
            << ' ' << g_shape.originX << ' ' << g_shape.originY << " :";
        for (int32_t k = 0; k < 4; ++k) out << ' ' << box.x[k] << ' ' << box.y[k];
        out << " :";
        for (float v : i->m_bbox) out << ' ' << v;
        out << '\n';
    }
    // Closing flushes the stream, so the script finds all 10000 lines.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/world/instance_box_shapely.py", file, 10000));
    std::remove(file.c_str());
}

TEST_F(InstanceGeometry, TheMaskGivesTheBoxAndNoSpriteGivesThePosition)
{
    CInstance* i = Make(kBase);
    // With neither sprite nor mask there is nothing to turn, so all four corners fall on the
    // position in spite of the angle.
    i->m_x = 5, i->m_y = 7, i->m_angle = 30;
    OrientedBox box;
    i->ComputeOrientedBox(&box);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(5.0f, box.x[k]);
        EXPECT_EQ(7.0f, box.y[k]);
    }
    // A mask of its own outranks a sprite-less instance.
    g_shape = SpriteShape{};
    g_shape.bboxRight = 9, g_shape.bboxBottom = 3;
    i->m_maskIndex = 4, i->m_angle = 0;
    i->ComputeOrientedBox(&box);
    // The inclusive right edge 9 makes the box ten wide, from 5 to 5 + 9 + 1 = 15, and the bottom
    // edge 3 ends it at 7 + 3 + 1 = 11. The corners run top left, top right, bottom right, bottom
    // left.
    EXPECT_EQ((std::vector<float>{5, 15, 15, 5}), std::vector<float>(box.x, box.x + 4));
    EXPECT_EQ((std::vector<float>{7, 7, 11, 11}), std::vector<float>(box.y, box.y + 4));
}

// EnsureBoundingBox returns true when it recomputed the box and false when it kept the stored one.
TEST_F(InstanceGeometry, TheBoundingBoxIsRecomputedOnlyWhenStale)
{
    g_shape = SpriteShape{};
    g_shape.bboxRight = 15, g_shape.bboxBottom = 15;
    CInstance* i = Make(kBase);
    i->m_spriteIndex = 0;
    i->m_instanceFlags |= INSTANCE_BBOX_STALE;
    EXPECT_TRUE(i->EnsureBoundingBox());
    EXPECT_EQ(16.0f, i->m_bbox[2]);
    i->m_x = 100;  // moved behind the setters' back: the box stays
    EXPECT_FALSE(i->EnsureBoundingBox());
    EXPECT_EQ(16.0f, i->m_bbox[2]);
    // The setter marks the box stale, unlike the plain write to m_x, so the right side moves to 50
    // + 16 = 66.
    i->SetPosition(50, 0);
    EXPECT_TRUE(i->EnsureBoundingBox());
    EXPECT_EQ(66.0f, i->m_bbox[2]);
}

TEST_F(InstanceGeometry, RoundedBoxesSnapToWholePixelsAndEndOneShort)
{
    g_GameOptions.roundBoundingBoxes = true;
    g_shape = SpriteShape{};
    g_shape.bboxRight = 31, g_shape.bboxBottom = 31;
    CInstance* i = Make(kBase);
    i->m_spriteIndex = 0;
    i->SetPosition(10.4f, 20.6f);
    // Unrounded, the box would run from 10.4 to 42.4 and from 20.6 to 52.6. The near sides round
    // to 10 and 21; the far sides round to 42 and 53 and then lose one, giving 41 and 52.
    EXPECT_EQ((std::vector<float>{10, 21, 41, 52}), std::vector<float>(i->BoundingBox(), i->BoundingBox() + 4));
}

}  // namespace

}  // namespace instance_geometry_test
