// Whether an instance touches a point, rectangle, ellipse, line or another
// instance: one table over builder sprites (boxes, precise rings, diagonals
// and an animated mask, a rotated rectangle), with and without the
// whole-pixel option.
#include "WorldFixture.h"

#include "builder/GameBuilder.h"
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "startup/ChunkLoop.h"
#include "startup/GameHeader.h"
#include "startup/WadFile.h"
#include "world/InstanceCollision.h"
#include "world/InstanceSpriteHooks.h"
#include "world/OrientedBox.h"

#include <cmath>
#include <functional>
#include <random>

namespace instance_collision_test {

namespace {

using Ask = std::function<bool(CInstance&)>;

// Builds a small game from described sprites, loads it, and asks instances of those sprites
// whether they touch a given shape or each other. The enumerators are used as sprite indices, so
// their order has to match the list Sprites returns. A test lists cases of sprite, pose,
// whole-pixel option and question; Check sets the option, places a fresh instance and compares the
// answer. Other tests pair instances both ways round, compare a full mask with its rotated box at
// random points, and mark instances for destruction. The option, hooks and loaded sprites are
// global and are reset in teardown.
enum : int32_t { kBox, kRing, kDiagonal, kBlink, kRotated, kPlainPrecise, kHollowBox, kFull };

GameSpriteDesc Sprite(const char* name, int32_t w, int32_t h, int32_t collisionKind,
                      const std::vector<std::vector<std::string>>& masks = {})
{
    GameSpriteDesc s;
    s.name = name;
    s.width = w, s.height = h;
    s.bboxRight = w - 1, s.bboxBottom = h - 1;
    s.collisionKind = collisionKind;
    // One frame per mask, but at least one frame, so a sprite without masks still has a picture.
    // Such a sprite keeps masks empty, which kPlainPrecise needs.
    const size_t frames = std::max<size_t>(1, masks.size());
    s.frames.assign(frames, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFFFFFFFFu));
    for (const auto& rows : masks) s.masks.push_back(SpriteMask_FromRows(rows));
    return s;
}

// A precise 8 x 6 sprite whose mask is all set, its origin off the middle.
GameSpriteDesc Full()
{
    GameSpriteDesc s = Sprite("spr_full", 8, 6, 1, {std::vector<std::string>(6, "########")});
    s.originX = 3, s.originY = 2;
    return s;
}

std::vector<GameSpriteDesc> Sprites()
{
    const std::vector<std::string> ring = {"..####..", ".######.", "##....##", "##....##",
                                           "##....##", "##....##", ".######.", "..####.."};
    const std::vector<std::string> diagonal = {"#.......", ".#......", "..#.....", "...#....",
                                               "....#...", ".....#..", "......#.", ".......#"};
    // Frame 0 is set on the left and frame 1 on the right, so an answer that used the wrong frame
    // would come out reversed.
    const std::vector<std::string> left(8, "####...."), right(8, "....####");
    // Kind 2 is tested by its turned rectangle instead of its upright box. The origin is the
    // middle, so a pose's position is the centre that it turns about.
    GameSpriteDesc rotated = Sprite("spr_rotated", 16, 8, 2);
    rotated.originX = 8, rotated.originY = 4;
    return {Sprite("spr_box", 8, 8, 0),         Sprite("spr_ring", 8, 8, 1, {ring}),
            Sprite("spr_diagonal", 8, 8, 1, {diagonal}), Sprite("spr_blink", 8, 8, 1, {left, right}),
            rotated,                            Sprite("spr_plain_precise", 8, 8, 1),
            Sprite("spr_hollow_box", 8, 8, 0, {ring}), Full()};
}

class InstanceCollisionTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GameDescription game;
        game.sprites = Sprites();
        std::string error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        // The loader for the sprite chunk has to be in place before LoadGameData walks the chunks,
        // and the hooks come after it, once there are sprites to ask about.
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load() && LoadGameData());
        Draw_InstallSpriteShapes();
        Draw_InstallSpriteMasks();
        savedOptions = g_GameOptions.roundBoundingBoxes;
    }
    void TearDown() override
    {
        // The hooks are dropped before Sprite_FreeAll runs, so nothing can ask through them for a
        // sprite that has been freed.
        g_GameOptions.roundBoundingBoxes = savedOptions;
        Instance_SpriteHooks() = InstanceSpriteHooks();
        Instance_SpriteMaskHooks() = SpriteMaskHooks();
        WorldTest::TearDown();
        Sprite_FreeAll();
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
    }

    static void WholePixels(bool on)
    {
        g_GameOptions.roundBoundingBoxes = on;
    }

    // The order of the fields matters, since the tables fill them by position: {-4, 0, 1, 1, 0, 1}
    // is x -4, unscaled, not turned, on frame 1. Fields left out give an unscaled, upright first
    // frame.
    struct Pose {
        float x = 0, y = 0;
        float xScale = 1, yScale = 1, angle = 0, frame = 0;
    };
    CInstance* Place(int32_t sprite, const Pose& p)
    {
        CInstance* i = Make(kLoner);
        i->SetSpriteIndex(sprite);
        i->SetPosition(p.x, p.y);
        i->m_xScale = p.xScale, i->m_yScale = p.yScale, i->m_angle = p.angle, i->m_imageIndex = p.frame;
        // The scale, angle and frame are written straight to the fields, so the box has to be
        // marked stale by hand, or a box worked out for the earlier pose could be used.
        i->m_instanceFlags |= INSTANCE_BBOX_STALE;
        return i;
    }

    struct Case {
        const char* what;
        int32_t sprite;
        Pose pose;
        bool whole;
        Ask ask;
        bool expected;
    };
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // Set before the instance is placed, so that its box is worked out under the option
            // being tested.
            WholePixels(c.whole);
            CInstance* i = Place(c.sprite, c.pose);
            EXPECT_EQ(c.expected, c.ask(*i)) << c.what << (c.whole ? " (whole pixels)" : "");
        }
    }

    // A member and not a local of SetUp, so the bytes handed to WadFile_SetImage exist until
    // teardown has called WadFile_Free.
    BuiltGame built;
    bool savedOptions = false;
};

Ask Point(float x, float y, bool precise = true)
{
    return [=](CInstance& i) { return i.CollisionPoint(x, y, precise); };
}

TEST_F(InstanceCollisionTest, Points)
{
    const Pose at{10, 20};
    // Turned by 45 degrees, the 16 x 8 sprite has a box about 8.5 out from (50, 50) each way. (42,
    // 42) is in that box but 11.3 off across the short side, where the half width is 4. (55, 45)
    // is 7.1 along the long side, within the half length of 8.
    const Pose turned{50, 50, 1, 1, 45};
    // The turn matters: upright, a zero x scale would leave the box without width, while at 45
    // degrees the 8 pixels of height still span about 4 to 9.7 in both directions. So the box can
    // be hit while the mask cannot.
    const Pose flat{4, 4, 0, 1, 45};  // a zero x scale
    const Pose second{0, 0, 1, 1, 0, 1};
    // A sprite of kind 0 is tested by its upright box even when turned, as the last case shows:
    // turned by 45 degrees at (46, 46) the box spans about 46 to 57.3 by 40.3 to 51.7, so (46.5,
    // 51) counts, although it is outside the turned square.
    Check({
        // The box alone: [10, 18) x [20, 28), or the pixels 10..17 x 20..27.
        {"inside the box", kBox, at, false, Point(17.9f, 27.9f), true},
        {"on the right edge", kBox, at, false, Point(18, 22), false},
        {"on the bottom edge", kBox, at, false, Point(12, 28), false},
        {"on the left and top edges", kBox, at, false, Point(10, 20), true},
        {"on the right edge", kBox, at, true, Point(17, 22), true},
        {"on the bottom edge", kBox, at, true, Point(12, 27), true},
        {"within the last pixel", kBox, at, true, Point(17.9f, 27.9f), true},
        {"past the last pixel", kBox, at, true, Point(18, 22), false},
        {"NaN", kBox, at, false, Point(NAN, 22), false},
        // Precise masks decide only when asked to.
        {"ring's hole", kRing, {}, false, Point(3.5f, 3.5f), false},
        {"ring's hole, not precise", kRing, {}, false, Point(3.5f, 3.5f, false), true},
        {"ring", kRing, {}, false, Point(0.5f, 2.5f), true},
        {"ring's clear corner", kRing, {}, false, Point(0.5f, 0.5f), false},
        {"ring's hole", kRing, {}, true, Point(3.5f, 3.5f), false},
        {"ring", kRing, {}, true, Point(0.4f, 2.4f), true},
        {"diagonal", kDiagonal, {}, false, Point(2.5f, 2.5f), true},
        {"beside the diagonal", kDiagonal, {}, false, Point(2.5f, 3.5f), false},
        {"beside the diagonal", kDiagonal, {}, true, Point(3, 2), false},
        {"first frame's left half", kBlink, {}, false, Point(1.5f, 1.5f), true},
        {"first frame's right half", kBlink, {}, false, Point(6.5f, 1.5f), false},
        {"second frame's left half", kBlink, second, false, Point(1.5f, 1.5f), false},
        {"second frame's right half", kBlink, second, false, Point(6.5f, 1.5f), true},
        {"second frame's right half", kBlink, second, true, Point(6, 1), true},
        {"precise sprite without masks", kPlainPrecise, {}, false, Point(3.5f, 3.5f), true},
        // A zero scale maps points into the mask at infinity: outside.
        {"flat ring's box", kRing, flat, false, Point(4.2f, 4.2f, false), true},
        {"flat ring's mask", kRing, flat, false, Point(4.2f, 4.2f), false},
        {"flat ring's mask", kRing, flat, true, Point(4, 4), false},
        {"flat sprite without masks", kPlainPrecise, flat, true, Point(4, 4), false},
        // Rotated rectangles: the box's corners are not the sprite's.
        {"rotated rectangle's middle", kRotated, turned, false, Point(50, 50, false), true},
        {"rotated rectangle's box corner", kRotated, turned, false, Point(42, 42, false), false},
        {"rotated rectangle along its length", kRotated, turned, false, Point(55, 45, false), true},
        {"box sprite turned the same", kBox, Pose{46, 46, 1, 1, 45}, false, Point(46.5f, 51, false), true},
    });
}

Ask Rectangle(float x1, float y1, float x2, float y2, bool precise = true)
{
    return [=](CInstance& i) { return i.CollisionRectangle(x1, y1, x2, y2, precise); };
}

TEST_F(InstanceCollisionTest, Rectangles)
{
    const Pose at{10, 20};
    const Pose turned{50, 50, 1, 1, 45};
    const Pose flat{4, 4, 0, 1, 45};
    // Edges without area in common miss, and so does a thin overlap: x from 17.6 reaches 0.4 into
    // a box ending at 18. With whole pixels the same rectangle starts at pixel 17, the last one of
    // the box, and hits.
    Check({
        {"overlapping", kBox, at, false, Rectangle(15, 25, 30, 30), true},
        {"reversed corners", kBox, at, false, Rectangle(30, 30, 15, 25), true},
        {"touching the right edge", kBox, at, false, Rectangle(18, 22, 25, 24), false},
        {"touching the left edge", kBox, at, false, Rectangle(2, 22, 10, 24), false},
        {"less than half a pixel in", kBox, at, false, Rectangle(17.6f, 22, 25, 24), false},
        {"touching the right edge", kBox, at, true, Rectangle(17, 22, 25, 24), true},
        {"touching the left edge", kBox, at, true, Rectangle(2, 22, 10, 24), true},
        {"less than half a pixel in", kBox, at, true, Rectangle(17.6f, 22, 25, 24), true},
        {"past the right edge", kBox, at, true, Rectangle(18, 22, 25, 24), false},
        {"ring's hole", kRing, {}, false, Rectangle(3, 3, 4.5f, 4.5f), false},
        {"ring's hole, not precise", kRing, {}, false, Rectangle(3, 3, 4.5f, 4.5f, false), true},
        {"across the ring", kRing, {}, false, Rectangle(0, 3, 4, 4), true},
        {"ring's hole", kRing, {}, true, Rectangle(3, 3, 4, 4), false},
        {"across the ring", kRing, {}, true, Rectangle(1.4f, 3, 4, 4), true},
        {"above the diagonal", kDiagonal, {}, false, Rectangle(4.5f, 0, 7.9f, 3), false},
        {"on the diagonal", kDiagonal, {}, false, Rectangle(0, 0, 7.9f, 0.9f), true},
        {"second frame's left half", kBlink, Pose{0, 0, 1, 1, 0, 1}, false, Rectangle(0, 0, 3.9f, 7.9f), false},
        {"second frame's right half", kBlink, Pose{0, 0, 1, 1, 0, 1}, false, Rectangle(4, 0, 7.9f, 7.9f), true},
        {"flat ring's box", kRing, flat, false, Rectangle(4.1f, 4.1f, 5, 5, false), true},
        {"flat ring's mask", kRing, flat, false, Rectangle(4.1f, 4.1f, 5, 5), false},
        {"flat ring's mask", kRing, flat, true, Rectangle(4, 4, 5, 5), false},
        {"rotated rectangle's box corner", kRotated, turned, false, Rectangle(41.5f, 41.5f, 43, 43, false), false},
        {"rotated rectangle's middle", kRotated, turned, false, Rectangle(49, 49, 51, 51, false), true},
    });
}

Ask Ellipse(float x1, float y1, float x2, float y2, bool precise = true)
{
    return [=](CInstance& i) { return i.CollisionEllipse(x1, y1, x2, y2, precise); };
}

TEST_F(InstanceCollisionTest, Ellipses)
{
    const Pose at{10, 20};
    const Pose turned{50, 50, 1, 1, 45};
    // In whole pixels the ellipse from (17.2, 27.2) to (19.4, 35) becomes 17 to 19 by 27 to 35,
    // centre (18, 31), radii 1 and 4. The box's last pixel (17, 27) gives 1 + 1 = 2, more than 1,
    // so it is outside. For the one from (16, 26) to (20, 30) the sum is 0.25 + 0.25, and it hits.
    Check({
        {"inside the box", kBox, at, false, Ellipse(12, 22, 16, 26), true},
        // Without width in whole pixels: the rectangle's rules, which miss
        // a sliver under half a pixel wide.
        {"rounded width 0", kBox, at, false, Ellipse(12.2f, 22, 12.4f, 26), false},
        {"rounded width 2", kBox, at, false, Ellipse(12.2f, 22, 14.4f, 26), true},
        // Beside the box's corner: an ellipse needs the corner inside it, a
        // rectangle does not.
        {"narrow, past the corner", kBox, at, true, Ellipse(17.2f, 27.2f, 17.4f, 35), true},
        {"wide, past the corner", kBox, at, true, Ellipse(17.2f, 27.2f, 19.4f, 35), false},
        {"wide, over the corner", kBox, at, true, Ellipse(16, 26, 20, 30), true},
        {"grazing the right edge", kBox, at, false, Ellipse(18, 22, 25, 24), false},
        {"ring's hole", kRing, {}, false, Ellipse(3, 3, 5, 5), false},
        {"ring's hole, not precise", kRing, {}, false, Ellipse(3, 3, 5, 5, false), true},
        {"across the ring", kRing, {}, false, Ellipse(0, 2, 3, 5), true},
        {"rotated rectangle's box corner", kRotated, turned, false, Ellipse(41, 41, 43, 43, false), false},
        {"rotated rectangle's middle", kRotated, turned, false, Ellipse(49, 49, 51, 51, false), true},
    });
}

Ask Line(float x1, float y1, float x2, float y2, bool precise = true)
{
    return [=](CInstance& i) { return i.CollisionLine(x1, y1, x2, y2, precise); };
}

TEST_F(InstanceCollisionTest, Lines)
{
    const Pose at{10, 20};
    const Pose turned{50, 50, 1, 1, 45};
    const Pose flat{4, 4, 0, 1, 45};
    // The box's corner is (18, 28), whose coordinates add up to 46. The line from (16, 30) to (20,
    // 26) keeps that sum and just touches the corner, a miss; the one from (15, 30) to (19, 26)
    // has the sum 45 and cuts through the box.
    Check({
        {"across the box", kBox, at, false, Line(0, 0, 30, 40), true},
        {"along the bottom edge", kBox, at, false, Line(0, 28, 30, 28), false},
        {"along the last row", kBox, at, true, Line(0, 27, 30, 27), true},
        {"below the last row", kBox, at, true, Line(0, 28, 30, 28), false},
        {"past the corner", kBox, at, false, Line(16, 30, 20, 26), false},
        {"cutting the corner", kBox, at, false, Line(15, 30, 19, 26), true},
        {"reversed ends", kBox, at, false, Line(19, 26, 15, 30), true},
        {"a point inside", kBox, at, false, Line(12, 22, 12, 22), true},
        {"vertical through", kBox, at, false, Line(12, 0, 12, 40), true},
        {"ring's hole", kRing, {}, false, Line(2.5f, 3.5f, 5.5f, 3.5f), false},
        {"ring's hole, not precise", kRing, {}, false, Line(2.5f, 3.5f, 5.5f, 3.5f, false), true},
        {"into the ring", kRing, {}, false, Line(0.5f, 3.5f, 5.5f, 3.5f), true},
        {"down the ring's hole", kRing, {}, false, Line(3.5f, 2.5f, 4.5f, 5.5f), false},
        {"down through the ring", kRing, {}, false, Line(3.5f, 0, 4.5f, 7), true},
        {"ring's hole", kRing, {}, true, Line(3, 3, 5, 3), false},
        {"ring's hole diagonally", kRing, {}, true, Line(2, 2, 5, 5), false},
        {"along a ring's row", kRing, {}, true, Line(0, 2, 7, 2), true},
        {"flat ring's box", kRing, flat, false, Line(4.1f, 4.1f, 6, 6, false), true},
        {"flat ring's mask", kRing, flat, false, Line(4.1f, 4.1f, 6, 6), false},
        {"rotated rectangle's box corner", kRotated, turned, false, Line(41.5f, 44, 44, 41.5f, false), false},
        {"rotated rectangle's middle", kRotated, turned, false, Line(40, 60, 60, 40, false), true},
    });
}

TEST_F(InstanceCollisionTest, InstancePairs)
{
    // The precise halves: at x -4 the second sprite's first frame is set from -4 to 0 and the
    // first sprite's from 0 to 4, so their boxes overlap and their pixels do not. Switching the
    // second to frame 1 moves its set half to 0 to 4, and they hit.
    struct Pair {
        const char* what;
        int32_t a;
        Pose poseA;
        int32_t b;
        Pose poseB;
        bool whole;
        bool expected;
    } cases[] = {
        {"boxes overlapping", kBox, {}, kBox, {7, 7}, false, true},
        {"boxes touching", kBox, {}, kBox, {8, 0}, false, false},
        {"boxes touching", kBox, {}, kBox, {8, 0}, true, false},
        {"boxes sharing a pixel", kBox, {}, kBox, {7, 7}, true, true},
        // Masks of sprites without precise collision play no part.
        {"hollow box in a hollow box's hole", kHollowBox, {}, kHollowBox, {3, 3, 0.25f, 0.25f}, false, true},
        {"precise halves apart", kBlink, {}, kBlink, {-4, 0}, false, false},
        {"precise halves over each other", kBlink, {}, kBlink, {-4, 0, 1, 1, 0, 1}, false, true},
        {"precise halves apart", kBlink, {}, kBlink, {-4, 0}, true, false},
        {"precise halves over each other", kBlink, {}, kBlink, {-4, 0, 1, 1, 0, 1}, true, true},
        {"box in a ring's hole", kRing, {}, kBox, {3, 3, 0.25f, 0.25f}, false, false},
        {"box on a ring", kRing, {}, kBox, {0, 3, 0.25f, 0.25f}, false, true},
        {"box on a ring", kRing, {}, kBox, {0, 3, 0.25f, 0.25f}, true, true},
        {"ring scaled up around a box", kRing, {-8, -8, 3, 3}, kBox, {2, 2, 0.5f, 0.5f}, false, false},
        {"ring scaled up under a box", kRing, {-8, -8, 3, 3}, kBox, {-8, -2, 0.5f, 0.5f}, false, true},
        // A zero scale maps every pixel into the mask at infinity.
        {"flat ring across a box", kRing, {4, 4, 0, 1, 45}, kBox, {4, 4}, false, false},
        {"flat ring across a box", kRing, {4, 4, 0, 1, 45}, kBox, {4, 4}, true, false},
        // A turned precise sprite: rotated boxes first, then the pixels.
        {"turned half away from a half", kBlink, {0, 0, 1, 1, 90}, kBlink, {0, -12}, false, false},
        {"turned half on a half", kBlink, {0, 0, 1, 1, 90}, kBlink, {0, -10}, false, true},
        {"turned half on a half", kBlink, {0, 0, 1, 1, 90}, kBlink, {0, -10}, true, true},
        {"rotated rectangle and a box at its corner", kRotated, {50, 50, 1, 1, 45}, kBox, {41.5f, 41.5f, 0.25f, 0.25f},
         false, false},
        {"rotated rectangle and a box in it", kRotated, {50, 50, 1, 1, 45}, kBox, {49, 49, 0.25f, 0.25f}, false, true},
    };
    for (const Pair& c : cases) {
        WholePixels(c.whole);
        CInstance* a = Place(c.a, c.poseA);
        CInstance* b = Place(c.b, c.poseB);
        EXPECT_EQ(c.expected, a->CollisionInstance(b, true)) << c.what << (c.whole ? " (whole pixels)" : "");
        // The pair is asked both ways because the two sprites can be of different kinds, and the
        // answer may not depend on which one does the asking.
        EXPECT_EQ(c.expected, b->CollisionInstance(a, true)) << c.what << ", other way round";
    }
    CInstance* a = Place(kBox, {});
    EXPECT_FALSE(a->CollisionInstance(a, true));
    EXPECT_FALSE(a->CollisionInstance(nullptr, true));
}

// Signed distance of the point from the closest edge of the box (positive
// inside), whichever way round its corners run.
double InsideBy(const OrientedBox& b, double px, double py)
{
    double nearest = 1e30, sign = 0;
    for (int k = 0; k < 4; ++k) {
        const double ex = b.x[(k + 1) % 4] - b.x[k], ey = b.y[(k + 1) % 4] - b.y[k];
        const double cross = (ex * (py - b.y[k]) - ey * (px - b.x[k])) / std::hypot(ex, ey);
        // The first edge sets which side counts as positive. A point inside is on the same side of
        // all four edges, so the minimum stays positive; a point outside differs at one edge at
        // least, which makes it negative. In an 8 x 6 box at 0, (1, 3) gives 3, 7, 3 and 1, so 1.
        if (sign == 0) sign = cross < 0 ? -1 : 1;
        nearest = std::min(nearest, cross * sign);
    }
    return nearest;
}

// A full mask, turned and scaled any way: a point is in the mask exactly
// when it is in the rotated box, so the mask mapping and the box agree on
// the turning direction, the origin and mirrored scales.
TEST_F(InstanceCollisionTest, AFullMaskAgreesWithItsRotatedBox)
{
    WholePixels(false);
    // A fixed seed repeats the same draws in each run. The pose below is filled in braces, which
    // evaluate from left to right, so the draws are used in a fixed order too.
    std::mt19937 random(117);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int32_t checked = 0, inside = 0;
    for (int n = 0; n < 300; ++n) {
        const float xScale = uniform(0.3f, 3) * (n % 3 == 0 ? -1 : 1), yScale = uniform(0.3f, 3) * (n % 5 == 0 ? -1 : 1);
        CInstance* i = Place(kFull, {uniform(-50, 50), uniform(-50, 50), xScale, yScale, uniform(-360, 360)});
        OrientedBox box;
        i->ComputeOrientedBox(&box);
        for (int k = 0; k < 40; ++k) {
            const float px = i->m_x + uniform(-15, 15), py = i->m_y + uniform(-15, 15);
            const double by = InsideBy(box, px, py);
            // Points nearer than 0.001 to an edge are left out, since rounding could put them on
            // either side in the two calculations.
            if (std::fabs(by) < 1e-3) continue;
            ++checked, inside += by > 0;
            ASSERT_EQ(by > 0, i->CollisionPoint(px, py, true))
                << "point " << px << ", " << py << " instance at " << i->m_x << ", " << i->m_y << " scales " << xScale
                << ", " << yScale << " angle " << i->m_angle;
        }
    }
    // Out of 300 x 40 = 12000 points, few may be dropped at the edges, and enough must fall
    // inside; otherwise the comparison could pass while testing very little.
    EXPECT_GT(checked, 11000);
    EXPECT_GT(inside, 1000);
}

TEST_F(InstanceCollisionTest, MarkedForDestructionCollidesWithNothing)
{
    WholePixels(false);
    // The shapes overlap a box at the origin. The last question places a new, unmarked box there
    // each time it is asked, so the partner overlaps as well.
    const Ask asks[] = {Point(2, 2), Rectangle(1, 1, 3, 3), Ellipse(1, 1, 3, 3), Line(0, 0, 5, 5),
                        [this](CInstance& i) { return i.CollisionInstance(Place(kBox, {}), true); }};
    for (uint32_t flag : {INSTANCE_PENDING_DESTROY, INSTANCE_DESTROYED}) {
        for (const Ask& ask : asks) {
            CInstance* marked = Place(kBox, {});
            // Asked before marking as well, so the false that follows is due to the flag and not
            // to a miss.
            EXPECT_TRUE(ask(*marked));
            marked->m_instanceFlags |= flag;
            EXPECT_FALSE(ask(*marked)) << flag;
        }
    }
    CInstance* marked = Place(kBox, {});
    marked->m_instanceFlags |= INSTANCE_PENDING_DESTROY;
    EXPECT_FALSE(Place(kBox, {})->CollisionInstance(marked, true));
}

}  // namespace

}  // namespace instance_collision_test
