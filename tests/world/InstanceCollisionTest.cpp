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

#include <functional>

namespace {

using Ask = std::function<bool(CInstance&)>;

enum : int32_t { kBox, kRing, kDiagonal, kBlink, kRotated, kPlainPrecise };

GameSpriteDesc Sprite(const char* name, int32_t w, int32_t h, int32_t collisionKind,
                      const std::vector<std::vector<std::string>>& masks = {})
{
    GameSpriteDesc s;
    s.name = name;
    s.width = w, s.height = h;
    s.bboxRight = w - 1, s.bboxBottom = h - 1;
    s.collisionKind = collisionKind;
    const size_t frames = std::max<size_t>(1, masks.size());
    s.frames.assign(frames, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFFFFFFFFu));
    for (const auto& rows : masks) s.masks.push_back(SpriteMask_FromRows(rows));
    return s;
}

std::vector<GameSpriteDesc> Sprites()
{
    const std::vector<std::string> ring = {"..####..", ".######.", "##....##", "##....##",
                                           "##....##", "##....##", ".######.", "..####.."};
    const std::vector<std::string> diagonal = {"#.......", ".#......", "..#.....", "...#....",
                                               "....#...", ".....#..", "......#.", ".......#"};
    const std::vector<std::string> left(8, "####...."), right(8, "....####");
    GameSpriteDesc rotated = Sprite("spr_rotated", 16, 8, 2);
    rotated.originX = 8, rotated.originY = 4;
    return {Sprite("spr_box", 8, 8, 0),         Sprite("spr_ring", 8, 8, 1, {ring}),
            Sprite("spr_diagonal", 8, 8, 1, {diagonal}), Sprite("spr_blink", 8, 8, 1, {left, right}),
            rotated,                            Sprite("spr_plain_precise", 8, 8, 1)};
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
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load() && LoadGameData());
        Draw_InstallSpriteShapes();
        Draw_InstallSpriteMasks();
        savedOptions = g_GameHeader.optionFlags;
    }
    void TearDown() override
    {
        g_GameHeader.optionFlags = savedOptions;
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
        if (on) g_GameHeader.optionFlags |= 1ull << OPTION_ROUND_BBOXES;
        else g_GameHeader.optionFlags &= ~(1ull << OPTION_ROUND_BBOXES);
    }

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
            WholePixels(c.whole);
            CInstance* i = Place(c.sprite, c.pose);
            EXPECT_EQ(c.expected, c.ask(*i)) << c.what << (c.whole ? " (whole pixels)" : "");
        }
    }

    BuiltGame built;
    uint64_t savedOptions = 0;
};

Ask Point(float x, float y, bool precise = true)
{
    return [=](CInstance& i) { return i.CollisionPoint(x, y, precise); };
}

TEST_F(InstanceCollisionTest, Points)
{
    const Pose at{10, 20};
    const Pose centred{50, 50};
    const Pose turned{50, 50, 1, 1, 45};
    const Pose flat{4, 4, 0, 1, 45};  // a zero x scale
    const Pose second{0, 0, 1, 1, 0, 1};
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

TEST_F(InstanceCollisionTest, MarkedForDestructionCollidesWithNothing)
{
    WholePixels(false);
    CInstance* marked = Place(kBox, {});
    EXPECT_TRUE(marked->CollisionPoint(2, 2, true));
    marked->m_instanceFlags |= INSTANCE_PENDING_DESTROY;
    EXPECT_FALSE(marked->CollisionPoint(2, 2, true));
}

}  // namespace
