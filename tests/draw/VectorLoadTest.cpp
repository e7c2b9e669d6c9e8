// Vector sprites in SPRT entries: the page entry list before the data, the
// entry's box kept, and builder files damaged at one field each: counts and
// lengths that run past the chunk fail the load naming the chunk, the
// sprite and the field; indices that name no point or shape load and are
// never drawn.
#include "builder/GameBuilder.h"
#include "core/VariableNames.h"
#include "draw/Sprite.h"
#include "draw/VectorSprite.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vector_load_test {

namespace {

// Writes a vector sprite description to bytes, wraps it in a one-sprite game, builds that into an
// image in memory and runs the normal chunk loading over it, then looks at the sprite it made or
// at the error left in g_WadFile. The damage cases overwrite one 32-bit word of good data between
// writing and building, so the rest of the game stays well formed. Sprites, loader state and the
// game image are global, so a second load within one test needs a reset first.
uint32_t Word(const std::vector<uint8_t>& b, size_t i)
{
    uint32_t v;
    memcpy(&v, &b[4 * i], 4);
    return v;
}
// i counts 32-bit words, not bytes, and must lie inside the data. The size stays as it was, so a
// raised count has no data behind it.
void SetWord(std::vector<uint8_t>* b, size_t i, uint32_t v) { memcpy(&(*b)[4 * i], &v, 4); }

// Kind 1, version 9: one shape (a gradient rectangle), one frame placing it,
// one mask. Word positions of its fields, checked before they are damaged.
struct FirstFields {
    // The positions hold for FirstData as it stands, with no table bytes, and can move when its
    // contents change. The rectangle's two triangles take six words from 51, so the fringe edges
    // start at 57.
    static constexpr size_t kItemCount = 2, kSubshapeCount = 9, kFillCount = 10, kGradientEntries = 25,
                            kPointCount = 33, kFillTriangles = 36, kFirstTriangle = 51, kFirstFringeEdge = 57,
                            kFrameCount = 74,
                            kObjectCount = 82, kObjectItem = 88, kMaskLength = 112;
};

// Bounds go left, right, top, bottom in twentieths of a pixel: 200 is 10 pixels, in step with the
// 10 x 10 mask of 100 bits.
VectorDesc FirstData()
{
    VectorDesc d;
    VecFill gradient;
    gradient.type = 2;
    gradient.entries = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}};
    VecItem shape;
    shape.subshapes = {Vector_FilledRectangle(0, 0, 200, 200, gradient)};
    d.items = {shape};
    VecObject o;
    d.frames = {VecFrame{{}, {o}}};
    const float bounds[4] = {0, 200, 0, 200};
    std::copy(bounds, bounds + 4, d.bounds);
    d.maskWidth = d.maskHeight = 10;
    d.masks = {Vector_RunLength(std::vector<bool>(100, true))};
    return d;
}

class VectorLoadTest : public testing::Test {
protected:
    void TearDown() override
    {
        Reset();
        // The chunk's owner is global and Load sets it, so it is taken out here to keep it from
        // later tests.
        Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
        VARI_FreeTables();
    }
    static void Reset()
    {
        Sprite_FreeAll();
        Load_Reset();
        WadFile_Free();
    }

    // The box ends at 9 while FirstData's timeline ends at 10, which lets a test tell whose box
    // was kept. The entry's version is separate from vectorVersion, which carries the second
    // layout's version and is 0 for kind 1.
    static GameSpriteDesc Sprite(int32_t kind, std::vector<uint8_t> data, uint32_t version)
    {
        GameSpriteDesc s;
        s.name = "spr_v";
        s.kind = kind;
        s.version = 3;
        s.width = s.height = 10;
        s.bboxRight = s.bboxBottom = 9;
        s.vectorVersion = version;
        s.vectorData = std::move(data);
        return s;
    }
    // False means that building or loading failed. A build failure is also recorded as a test
    // failure, so a case that expects the load to fail can't pass on a game that was not built.
    bool Load(const GameSpriteDesc& s)
    {
        GameDescription game;
        game.sprites = {s};
        std::string error;
        if (!Game_Build(game, &built, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        return Code_Load() && LoadGameData();
    }

    // A member rather than a local of Load, so the image bytes are still there when the test draws
    // the sprite or reads the error.
    BuiltGame built;
};

TEST_F(VectorLoadTest, EntriesOfBothLayoutsLoadKeepingTheEntryBox)
{
    ASSERT_TRUE(Load(Sprite(1, Vector_WriteFirst(FirstData()), 0)));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(SPRITE_VECTOR, s->kind);
    EXPECT_EQ(1, s->frameCount);
    EXPECT_FLOAT_EQ(9.0f, s->bboxRight);  // the entry's box, not the timeline's
    EXPECT_EQ(10, s->width);              // the masks' size
    ASSERT_EQ(1u, s->builtMasks.size());
    EXPECT_EQ(0xFF, s->builtMasks[0][0]);
    Reset();

    VectorDesc second;
    second.version = 4;
    second.items = {FirstData().items[0], FirstData().items[0]};
    // Three frames over two shapes: the frame count is the length of this list, and a shape may be
    // named more than once.
    second.frameShapes = {1, 0, 1};
    ASSERT_TRUE(Load(Sprite(3, Vector_WriteSecond(second), 4)));
    s = Sprite_Get(0);
    EXPECT_EQ(SPRITE_VECTOR2, s->kind);
    EXPECT_EQ(3, s->frameCount);
    EXPECT_EQ(2u, s->vector->shapes.size());
}

TEST_F(VectorLoadTest, DamagedFieldsFailTheLoadOrAreNeverDrawn)
{
    using F = FirstFields;
    const std::vector<uint8_t> clean = Vector_WriteFirst(FirstData());
    ASSERT_EQ(1u, Word(clean, F::kItemCount));
    ASSERT_EQ(1u, Word(clean, F::kSubshapeCount));
    ASSERT_EQ(1u, Word(clean, F::kFillCount));
    ASSERT_EQ(2u, Word(clean, F::kGradientEntries));
    ASSERT_EQ(4u, Word(clean, F::kPointCount));
    ASSERT_EQ(2u, Word(clean, F::kFillTriangles));
    ASSERT_EQ(1u, Word(clean, F::kFrameCount));
    ASSERT_EQ(1u, Word(clean, F::kObjectCount));
    ASSERT_EQ(1u, Word(clean, F::kMaskLength));  // 100 set bits are one run

    VecItem bitmap;
    bitmap.type = 2;
    bitmap.bitmap.width = 2;
    bitmap.bitmap.height = 1;
    bitmap.bitmap.blocks[0].assign(8, 0x7F);
    VectorDesc withBitmap = FirstData();
    withBitmap.version = 7;
    // The bitmap goes in front of the shape, which puts its block length at word 8. That length is
    // 2 x 1 pixels of four bytes.
    withBitmap.items.insert(withBitmap.items.begin(), bitmap);
    const std::vector<uint8_t> bitmapData = Vector_WriteFirst(withBitmap);
    ASSERT_EQ(8u, Word(bitmapData, 8));  // block 1's length

    VectorDesc shapes;
    shapes.version = 4;
    shapes.items = FirstData().items;
    shapes.frameShapes = {0};
    const std::vector<uint8_t> secondData = Vector_WriteSecond(shapes);

    struct Case {
        const char* what;
        int32_t kind;
        const std::vector<uint8_t>* data;
        size_t word;
        uint32_t value;
        const char* message;  // "" when it loads
    };
    // Several counts also test for overflow: 0x20000000 points of eight bytes make 2^32, which a
    // 32-bit product would turn into 0 and let through. The last three cases keep the sizes right
    // and damage an index instead, such as triangle index 4 where the four points are 0 to 3.
    const Case cases[] = {
        {"item count", 1, &clean, F::kItemCount, 0x40000000u, "vector item count runs past"},
        {"subshape count", 1, &clean, F::kSubshapeCount, 0xFFFFFFFFu, "vector subshape count runs past"},
        {"fill count", 1, &clean, F::kFillCount, 0x10000000u, "vector subshape counts runs past"},
        {"gradient entries", 1, &clean, F::kGradientEntries, 0x7FFFFFFFu, "vector gradient entry count runs past"},
        {"point count", 1, &clean, F::kPointCount, 0x20000000u, "vector geometry counts runs past"},
        {"triangle count", 1, &clean, F::kFillTriangles, 0xFFFFFFFFu, "vector geometry counts runs past"},
        {"frame count", 1, &clean, F::kFrameCount, 0x7FFFFFFFu, "vector frame count runs past"},
        {"object count", 1, &clean, F::kObjectCount, 0x01000000u, "vector frame object count runs past"},
        {"mask length", 1, &clean, F::kMaskLength, 0xFFFFFFF0u, "vector mask data runs past"},
        {"bitmap length", 1, &bitmapData, 8, 0x7FFFFFF0u, "vector bitmap data runs past"},
        {"second layout frame count", 3, &secondData, 0, 0x7FFFFFF0u, "vector frame count runs past"},
        {"second layout shape count", 3, &secondData, 2, 0x10000000u, "vector shape count runs past"},
        {"triangle index past the points", 1, &clean, F::kFirstTriangle, 4, ""},
        {"object naming no item", 1, &clean, F::kObjectItem, 0x7FFFFFFFu, ""},
        {"frame naming no shape", 3, &secondData, 1, 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damage does not pile up.
        std::vector<uint8_t> data = *c.data;
        SetWord(&data, c.word, c.value);
        const bool loaded = Load(Sprite(c.kind, data, c.kind == 1 ? 0 : 4));
        if (*c.message) {
            EXPECT_FALSE(loaded);
            EXPECT_NE(std::string::npos, g_WadFile.error.find("chunk SPRT, sprite 0 (spr_v): ")) << g_WadFile.error;
            EXPECT_NE(std::string::npos, g_WadFile.error.find(c.message)) << g_WadFile.error;
        } else {
            // Asserted, not expected, because the draw below goes through the loaded sprite.
            // TearDown still resets when this stops the test.
            ASSERT_TRUE(loaded) << g_WadFile.error;
            // Drawing without a device emits nothing and reads nothing past.
            Sprite_Get(0)->Draw(0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        }
        Reset();
    }

    // A fringe edge past the fringe offsets costs the record its fringes only.
    std::vector<uint8_t> data = clean;
    SetWord(&data, F::kFirstFringeEdge, 9);
    ASSERT_TRUE(Load(Sprite(1, data, 0))) << g_WadFile.error;
    // The two flags are separate: damaged stays false, so the triangles remain usable without
    // their anti-aliased edge.
    const VectorGeometry& g = Sprite_Get(0)->vector->items[0].subshapes[0].geometry[0];
    EXPECT_TRUE(g.fringeDamaged);
    EXPECT_FALSE(g.damaged);
}

}  // namespace

}  // namespace vector_load_test
