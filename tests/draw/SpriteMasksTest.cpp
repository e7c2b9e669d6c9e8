// Sprite boxes and collision masks: how masks are packed and built (precise,
// ellipse, diamond, frames sharing the first mask), the box of each mode,
// the three built-ins that change them, and the sprite-side precise tests
// at their edges.
#include "DrawFixture.h"

#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "draw/TileMasks.h"
#include "gfx/TextureTable.h"
#include "startup/GameHeader.h"
#include "vm/MathSettings.h"
#include "world/InstanceCollision.h"

#include <bitset>
#include <cmath>

namespace sprite_masks_test {

namespace {

using Rows = std::vector<std::string>;

// A bitmap sprite with frame bitmaps of its own, drawn as rows ('#' opaque,
// '.' clear); full-image box, precise collisions.
CSprite* Own(int32_t index, const std::vector<Rows>& frames)
{
    // The first row of the first frame sets the width, so there must be at least one row, and all
    // rows of all frames must be as long and as many as in the first.
    auto* s = new CSprite();
    s->height = static_cast<int32_t>(frames[0].size());
    s->width = static_cast<int32_t>(frames[0][0].size());
    s->frameCount = static_cast<int32_t>(frames.size());
    // Mode 1 is the full-image box; a test that wants a manual or automatic box has to switch it.
    s->bboxMode = 1;
    s->bboxRight = static_cast<float>(s->width - 1), s->bboxBottom = static_cast<float>(s->height - 1);
    for (const Rows& rows : frames) {
        auto bitmap = std::make_unique<CPixelBuffer>();
        bitmap->InitBlank(s->width, s->height);
        // Pixel k lies in row k / width and column k % width, so in a frame 8 wide, pixel 43 is
        // column 3 of row 5.
        for (size_t k = 0; k < bitmap->pixels.size(); ++k)
            bitmap->pixels[k] = rows[k / static_cast<size_t>(s->width)][k % static_cast<size_t>(s->width)] == '#'
                                    ? 0xFF000000u
                                    : 0;
        s->frameBitmaps.push_back(std::move(bitmap));
    }
    SpriteTable_Store(index, s, ("spr_" + std::to_string(index)).c_str());
    return s;
}

Rows Blank(int32_t w, int32_t h) { return Rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.')); }

Rows Dot(int32_t w, int32_t h, int32_t x, int32_t y)
{
    Rows r = Blank(w, h);
    r[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    return r;
}

// Counts the set bits in whole bytes, padding included, so a stray bit past the right edge raises
// the count too. A sprite without a mask counts 0.
int CountBits(const CSprite& s, int32_t frame)
{
    const uint8_t* mask = Sprite_FrameMask(s, frame);
    int n = 0;
    for (int64_t k = 0; mask && k < s.MaskRowBytes() * s.MaskRows(); ++k)
        n += static_cast<int>(std::bitset<8>(mask[k]).count());
    return n;
}

bool Bit(const CSprite& s, int32_t frame, int32_t x, int32_t y)
{
    // The position is in image pixels; the box goes along because the mask starts at the box's
    // left top corner, not at the image's.
    return Mask_BitSet(Sprite_FrameMask(s, frame), s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom, x, y);
}

std::vector<float> Box(const CSprite& s) { return {s.bboxLeft, s.bboxTop, s.bboxRight, s.bboxBottom}; }

// The tests change sprites through the registered built-ins, then look at the box, the mask bits
// or the installed hooks. Functions, hooks, epsilon and the rounding option are global, so
// TearDown puts them all back; a test that changes one need not restore it.
class SpriteMasksTest : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Shutdown();
        Draw_RegisterSpriteResourceFunctions();
        Draw_InstallSpriteMasks();
        // The tests may use slots 0 to 3.
        SpriteTable_Resize(4);
    }
    void TearDown() override
    {
        Instance_SpriteMaskHooks() = SpriteMaskHooks();
        Sprite_FreeAll();
        Function_Shutdown();
        g_CompareEpsilon = 0.00001;
        g_GameOptions.roundBoundingBoxes = false;
    }
    // sprite_collision_mask(sprite, separate, mode, l, t, r, b, kind, tolerance)
    static void CollisionMask(int32_t sprite, int separate, int mode, std::vector<float> box, int kind,
                              int tolerance = 0)
    {
        // Modes are 0 automatic, 1 full image and 2 manual. Kinds are 0 precise, 1 rectangle, 2
        // ellipse, 3 diamond and 4 skeleton. The box counts in manual mode; the calls in the other
        // modes pass filler.
        RValue r = DrawCalls::Call("sprite_collision_mask", {Real(sprite), Real(separate), Real(mode), Real(box[0]),
                                                             Real(box[1]), Real(box[2]), Real(box[3]), Real(kind),
                                                             Real(tolerance)});
        RValue_Free(&r);
    }
    static void Call(const char* name, std::vector<RValue> args)
    {
        RValue r = DrawCalls::Call(name, std::move(args));
        RValue_Free(&r);
    }
};

TEST_F(SpriteMasksTest, RowsArePackedFromTheLeftmostPixelInWholeBytes)
{
    const std::pair<int32_t, int64_t> widths[] = {{10, 2}, {16, 2}, {17, 3}};
    int32_t slot = 0;
    for (const auto& [w, bytes] : widths) {
        Rows row = Blank(w, 1);
        // Setting just the two end pixels shows both where a row starts and where it stops.
        row[0][0] = row[0][static_cast<size_t>(w - 1)] = '#';
        CSprite* s = Own(slot, {row});
        CollisionMask(slot++, 1, 1, {0, 0, 0, 0}, 0);
        ASSERT_EQ(bytes, s->MaskRowBytes()) << w;
        const uint8_t* mask = Sprite_FrameMask(*s, 0);
        ASSERT_TRUE(mask);
        EXPECT_EQ(0x80, mask[0] & 0x80) << w;
        // The leftmost pixel is the high bit. For width 10 the last pixel, 9, is 0x40 in byte 1;
        // for width 17 it is 0x80 in byte 2.
        EXPECT_EQ(0x80 >> ((w - 1) & 7), mask[(w - 1) / 8]) << w;
        EXPECT_EQ(2, CountBits(*s, 0)) << w;
    }
}

TEST_F(SpriteMasksTest, EllipsesAndDiamondsFillTheirBox)
{
    CSprite* s = Own(0, {Blank(8, 8)});
    CollisionMask(0, 1, 2, {0, 0, 4, 4}, 3);
    // The rows hold 1 + 3 + 5 + 3 + 1 pixels.
    EXPECT_EQ(13, CountBits(*s, 0)) << "a 5 x 5 diamond";
    CollisionMask(0, 1, 2, {3, 2, 3, 2}, 2);
    EXPECT_EQ(1, CountBits(*s, 0));
    EXPECT_TRUE(Bit(*s, 0, 3, 2)) << "a one-pixel ellipse sets its pixel";
    // Ellipses and diamonds need no opaque pixel, and may leave the image.
    CollisionMask(0, 1, 2, {-4, -2, 11, 9}, 2);
    EXPECT_EQ((std::vector<float>{-4, -2, 11, 9}), Box(*s));
    // Column -1 is left of the image but inside the box, so the mask really extends beyond the
    // image.
    EXPECT_TRUE(Bit(*s, 0, -1, 3));
    // A precise mask keeps its box on the image.
    CollisionMask(0, 1, 2, {-4, -2, 11, 9}, 0);
    EXPECT_EQ((std::vector<float>{0, 0, 7, 7}), Box(*s));
}

TEST_F(SpriteMasksTest, FramesShareTheFirstMaskUnlessSeparate)
{
    CSprite* s = Own(0, {Dot(4, 4, 0, 0), Dot(4, 4, 1, 1), Dot(4, 4, 2, 2)});
    CollisionMask(0, 0, 1, {0, 0, 0, 0}, 0);
    // With separate off, frame 2 has its own pixel (2, 2) on top of frame 0's (0, 0).
    EXPECT_TRUE(Bit(*s, 2, 0, 0) && Bit(*s, 2, 2, 2));
    EXPECT_FALSE(Bit(*s, 2, 1, 1)) << "frame 2 holds frame 0's pixels, not frame 1's";
    CollisionMask(0, 1, 1, {0, 0, 0, 0}, 0);
    EXPECT_FALSE(Bit(*s, 2, 0, 0));
    // Frames wrap round the masks; negative ones count from the end.
    EXPECT_EQ(Sprite_FrameMask(*s, 0), Sprite_FrameMask(*s, 3));
    EXPECT_EQ(Sprite_FrameMask(*s, 2), Sprite_FrameMask(*s, -1));
    // A rectangle builds no masks: the box alone decides.
    CollisionMask(0, 1, 1, {0, 0, 0, 0}, 1);
    EXPECT_EQ(nullptr, Sprite_FrameMask(*s, 0));
    // The built-in's kind and the stored collisionKind are numbered differently: rectangle is 1 in
    // the call and 0 in the sprite.
    EXPECT_EQ(0, s->collisionKind);
}

TEST_F(SpriteMasksTest, AutomaticBoxesHoldTheOpaquePixels)
{
    CPixelBuffer b;
    float box[4];
    b.GetOpaqueBounds(&box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), std::vector<float>(box, box + 4)) << "an invalid buffer";
    // Without an opaque pixel the bounds must be all zero, not the inverted box that a running
    // minimum and maximum would start from.
    for (const auto& [w, h] : {std::pair{8, 8}, std::pair{1, 6}}) {
        b.InitBlank(w, h);
        std::fill(b.pixels.begin(), b.pixels.end(), 0x00FFFFFFu);
        b.GetOpaqueBounds(&box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), std::vector<float>(box, box + 4)) << w << " x " << h;
    }
    b.InitBlank(8, 8);
    std::fill(b.pixels.begin(), b.pixels.end(), 0u);
    // Index 5 * 8 + 3 is pixel (3, 5), so left and right are 3 and top and bottom are 5.
    b.pixels[5 * 8 + 3] = 0x01000000u;
    b.GetOpaqueBounds(&box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ((std::vector<float>{3, 5, 3, 5}), std::vector<float>(box, box + 4));

    CSprite* s = Own(0, {Blank(6, 6)});
    // Automatic mode ignores the box passed in and takes it from the pixels, of which there are
    // none here.
    CollisionMask(0, 1, 0, {1, 1, 4, 4}, 0);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), Box(*s)) << "a transparent sprite";
    EXPECT_EQ(0, s->bboxMode);
    // Frames widen the box together; the tolerance drops faint pixels.
    Own(1, {Dot(8, 8, 2, 6), Dot(8, 8, 5, 1)});
    CollisionMask(1, 1, 0, {0, 0, 0, 0}, 0);
    // The dots at (2, 6) and (5, 1) give left 2, top 1, right 5 and bottom 6, a box that neither
    // frame has alone.
    EXPECT_EQ((std::vector<float>{2, 1, 5, 6}), Box(*Sprite_Get(1)));
    EXPECT_EQ(1, CountBits(*Sprite_Get(1), 1));
    // The dots have alpha 255 and are still dropped, so a pixel must be above the tolerance, not
    // equal to it.
    CollisionMask(1, 1, 0, {0, 0, 0, 0}, 0, 255);
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), Box(*Sprite_Get(1)));
    // Written directly, the mode changes while the box stays all zero. The box expected below can
    // then come only from a recompute, and one that does not reuse the tolerance of 255.
    Sprite_Get(1)->bboxMode = 1;
    Call("sprite_set_bbox_mode", {Real(1), Real(0)});
    EXPECT_EQ((std::vector<float>{2, 1, 5, 6}), Box(*Sprite_Get(1))) << "sprite_set_bbox_mode recomputes";
}

TEST_F(SpriteMasksTest, ManualBoxesRebuildOnlyWhenTheyChange)
{
    CSprite* s = Own(0, {Dot(8, 8, 1, 1)});
    // The test compares against this count, since a rebuild that gives the same mask would not
    // show in the bits.
    const uint32_t builds = s->maskBuilds;
    Call("sprite_set_bbox", {Real(0), Real(1), Real(1), Real(5), Real(5)});
    EXPECT_EQ((std::vector<float>{0, 0, 7, 7}), Box(*s)) << "an automatic box stays";
    Call("sprite_set_bbox_mode", {Real(0), Real(2)});
    Call("sprite_set_bbox", {Real(0), Real(0), Real(0), Real(7), Real(7)});
    // Neither the switch to manual mode nor setting the box it already has may cost a rebuild.
    EXPECT_EQ(builds, s->maskBuilds) << "the current box";
    Call("sprite_set_bbox", {Real(0), Real(1), Real(1), Real(5), Real(5)});
    EXPECT_EQ((std::vector<float>{1, 1, 5, 5}), Box(*s));
    EXPECT_EQ(builds + 1, s->maskBuilds);
    EXPECT_TRUE(Bit(*s, 0, 1, 1));
    EXPECT_EQ(1, CountBits(*s, 0));
}

// A precise mask narrower than its image reads no pixel past its right edge.
TEST_F(SpriteMasksTest, PreciseMasksReadOnlyTheirBox)
{
    CSprite* s = Own(0, {Rows(3, std::string(16, '#'))});
    CollisionMask(0, 1, 2, {0, 0, 4, 2}, 0);
    ASSERT_EQ(1, s->MaskRowBytes());
    // The box is 5 pixels wide, which fills the five high bits: 0xF8. The image is opaque further
    // right, so bits there would mean the build read past the box.
    for (int row = 0; row < 3; ++row) EXPECT_EQ(0xF8, Sprite_FrameMask(*s, 0)[row]) << row;
    // An image without width gives no box to build a mask over.
    s->width = 0;
    CollisionMask(0, 1, 2, {0, 0, 4, 2}, 0);
    EXPECT_EQ(nullptr, Sprite_FrameMask(*s, 0));
    // A failed build must not leave the sprite marked as built.
    EXPECT_FALSE(s->masksBuilt);
}

TEST_F(SpriteMasksTest, ADataFileSpriteOnlySwitchesBetweenRectangleAndPrecise)
{
    static const uint8_t stored[] = {0xAA, 0x55};
    TPE entry;
    CSprite* s = Own(0, {Dot(8, 2, 0, 0)});
    // With page entries and stored masks in place of bitmaps, the sprite looks as if it came from
    // a data file. One byte for each of the two rows makes up the stored mask.
    s->frameBitmaps.clear();
    s->tpes = {&entry};
    s->storedMasks = stored, s->storedMaskCount = 1;
    CollisionMask(0, 1, 0, {0, 0, 3, 1}, 1);
    EXPECT_EQ(0, s->collisionKind);
    CollisionMask(0, 1, 0, {0, 0, 3, 1}, 2);
    // An ellipse was asked for, but the masks are fixed in the data, so the sprite becomes precise
    // and keeps its full box.
    EXPECT_EQ(1, s->collisionKind);
    EXPECT_EQ((std::vector<float>{0, 0, 7, 1}), Box(*s));
    // The pointer itself is compared: the stored bytes are used, not a copy.
    EXPECT_EQ(stored, Sprite_FrameMask(*s, 0));
    // The entry is a local variable, so it must be detached before TearDown frees the sprite.
    s->tpes.clear();
}

TEST_F(SpriteMasksTest, KindsRefuseWhatTheyCannotDo)
{
    Own(0, {Dot(4, 4, 0, 0)});
    CSprite* skeletal = Own(1, {Dot(4, 4, 0, 0)});
    skeletal->kind = SPRITE_SKELETON;
    Own(2, {Dot(4, 4, 0, 0)})->kind = SPRITE_VECTOR;
    // Returns the text raised by the call. The last argument moves the right and bottom edges,
    // which lets one case ask for a huge box.
    auto mask = [](int32_t sprite, int mode, int kind, double edge = 3) {
        return DrawCalls::Raised("sprite_collision_mask", {Real(sprite), Real(0), Real(mode), Real(0), Real(0),
                                                           Real(edge), Real(edge), Real(kind), Real(0)});
    };
    // The calls run in order while the array is filled. A box with edges at 1e9 would need about
    // 1.25e17 bytes, so it has to end in the allocation message.
    const std::pair<std::string, std::string> cases[] = {
        {mask(0, 1, 4), "sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites"},
        {mask(1, 0, 1),
         "sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine sprites"},
        {mask(1, 1, 0), "sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine sprites"},
        {mask(2, 1, 1), "sprite_collision_mask: not supported for this sprite type"},
        {mask(0, 2, 2, 1e9), "Memory allocation failed: Attempting to allocate"},
        {DrawCalls::Raised("sprite_set_bbox_mode", {Real(1), Real(0)}),
         "sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)"},
    };
    for (const auto& [raised, message] : cases) EXPECT_NE(std::string::npos, raised.find(message)) << raised;
    // Edges that are no number leave a box without pixels, and no mask.
    CollisionMask(0, 1, 2, {NAN, 0, NAN, 3}, 2);
    EXPECT_EQ(nullptr, Sprite_FrameMask(*Sprite_Get(0), 0));
    // A skeletal sprite takes a manual box and collides by its skeleton.
    CollisionMask(1, 0, 2, {3, 3, 1, 1}, 4);
    EXPECT_EQ((std::vector<float>{1, 1, 3, 3}), Box(*skeletal)) << "the box ordered";
    // A skeleton is kind 4 in the call and collisionKind 3 in the sprite.
    EXPECT_EQ(3, skeletal->collisionKind);
}

// --- The sprite-side precise tests ------------------------------------------------------------

MaskPose PoseAt(int32_t sprite, float x, float y, float box[4])
{
    // Scale and angle keep their defaults; a test sets them afterwards where it needs them.
    MaskPose p;
    p.sprite = sprite, p.x = x, p.y = y;
    p.left = box[0], p.top = box[1], p.right = box[2], p.bottom = box[3];
    return p;
}

TEST_F(SpriteMasksTest, PreciseTestsAtTheirEdges)
{
    SpriteMaskHooks& hooks = Instance_SpriteMaskHooks();
    // Origin (2, 2); only the pixel 3 below it is set.
    CSprite* s = Own(0, {Dot(8, 8, 2, 5)});
    s->originX = s->originY = 2;
    CollisionMask(0, 1, 1, {0, 0, 0, 0}, 0);
    float box[4] = {-20, -20, 20, 20};
    MaskPose turned = PoseAt(0, 0, 0, box);
    turned.angle = 90;
    // The pixel's centre is (0.5, 3.5) from the origin. A quarter turn counter-clockwise on
    // screen, where y grows downwards, takes it to (3.5, -0.5), the very point probed.
    EXPECT_TRUE(hooks.hitsPoint(turned, 3.5f, -0.5f)) << "3 px right at 90 degrees is 3 px below the origin";
    EXPECT_FALSE(hooks.hitsPoint(turned, -0.5f, 3.5f));

    // A mirrored pose reads the pixel as far left of the origin.
    Own(1, {Dot(8, 1, 1, 0)})->originX = 4;
    CollisionMask(1, 1, 1, {0, 0, 0, 0}, 0);
    // Column 1 lies from -3 to -2 relative to the origin at 4, with its centre at -2.5; mirroring
    // moves that to 2.5.
    MaskPose mirrored = PoseAt(1, 0, 0, box);
    mirrored.xScale = -1;
    EXPECT_TRUE(hooks.hitsPoint(mirrored, 2.5f, 0.5f));
    EXPECT_FALSE(hooks.hitsPoint(mirrored, -2.5f, 0.5f));

    // A rectangle along the box's integer edge has no pixel centre inside.
    float edge[4] = {10, 20, 18, 28};
    MaskPose square = PoseAt(2, 10, 20, edge);
    Own(2, {Rows(8, std::string(8, '#'))});
    CollisionMask(2, 1, 1, {0, 0, 0, 0}, 0);
    // The columns cover x 10 to 18, and the last centre is at 17.5. A rectangle starting at 18
    // passes it, and one starting at 17 takes it in.
    const float along[4] = {18, 22, 25, 24}, inside[4] = {17, 22, 25, 24};
    EXPECT_FALSE(hooks.hitsRectangle(square, along, false));
    float whole[4] = {10, 20, 17, 27};
    EXPECT_TRUE(hooks.hitsRectangle(PoseAt(2, 10, 20, whole), inside, true));

    // A tiny angle turns the pixel-centre test only past the epsilon: far
    // below the origin it moves the sample across a column edge.
    Own(3, {Dot(4, 1, 2, 0)})->originY = -1000;
    CollisionMask(3, 1, 1, {0, 0, 0, 0}, 0);
    float far[4] = {-10, 990, 10, 1010};
    // The sample at 2.5 falls exactly on the left edge of column 2. Over 1000 pixels the angle
    // shifts it by about 0.00009, enough to land in the empty column 1.
    MaskPose tiny = PoseAt(3, 0.5f, 0, far);
    tiny.angle = 0.000005f;
    const float probe[4] = {2.2f, 1000.2f, 2.8f, 1000.8f};
    EXPECT_TRUE(hooks.hitsRectangle(tiny, probe, false));
    // The angle 0.000005 is below the default epsilon of 0.00001 and counts as none; now it is
    // above the epsilon, so the sample turns.
    g_CompareEpsilon = 0.000001;
    EXPECT_FALSE(hooks.hitsRectangle(tiny, probe, false));

    // Without masks every test is true; without frames every test false.
    s->FreeCollisionMasks();
    // The poses still name sprite 0, whose masks have just been freed, so the tests fall back to
    // their answer for a sprite without masks.
    const float line[4] = {-5, 5, 5, 6};
    EXPECT_TRUE(hooks.hitsPoint(turned, 15, 15) && hooks.hitsRectangle(turned, along, false) &&
                hooks.hitsEllipse(turned, along) && hooks.hitsLine(turned, line, false));
    s->frameCount = 0;
    EXPECT_FALSE(hooks.hitsPoint(turned, 15, 15) || hooks.hitsLine(turned, line, true));
}

TEST_F(SpriteMasksTest, ScaledBoxesAndTileLines)
{
    CSprite* s = Own(0, {Blank(16, 16)});
    s->originX = 8;
    float box[4];
    s->GetScaledBBox(-2, 1, box);
    // The edges are (0 - 8) * -2 = 16 and (16 - 8) * -2 = -16. A negative scale swaps them, and
    // the box must come back in order.
    EXPECT_EQ((std::vector<float>{-16, 0, 16, 16}), std::vector<float>(box, box + 4));
    g_GameOptions.roundBoundingBoxes = true;
    s->GetScaledBBox(-2, 1, box);
    // With rounding on, right and bottom come out one lower, as the last pixel covered.
    EXPECT_EQ((std::vector<float>{-16, 0, 15, 15}), std::vector<float>(box, box + 4));

    // The x-major walk checks its truncated start against the tile's edges.
    TileQuad q;
    TileQuad_SetRoom(&q, 3.5, 0, 8, 8);
    // The start 3.5 truncates to 3, which is left of the tile's edge, so the line counts as a
    // miss. With the edge at 3 the truncated start lies on it and the same line hits.
    EXPECT_FALSE(Tilemap_LineHitsRect(q, 0, 2, 20, 3));
    TileQuad_SetRoom(&q, 3, 0, 8, 8);
    EXPECT_TRUE(Tilemap_LineHitsRect(q, 0, 2, 20, 3));
}

}  // namespace

}  // namespace sprite_masks_test
