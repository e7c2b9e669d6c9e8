// SPRT entries from builder-made games: the old form and the version
// blocks, stored masks, empty slots, the name map and the cull radius; and
// one damaged field at a time failing the load with its name.
#include "builder/GameBuilder.h"
#include "core/VariableNames.h"
#include "draw/Sprite.h"
#include "startup/ChunkLoop.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace sprite_load_test {

namespace {

// Load turns sprite descriptions into game bytes, optionally damages them and runs the SPRT loader
// over them. The loaded sprites point into those bytes, so the fixture keeps them in a member and
// TearDown frees the sprites before it drops the image.
class SpriteLoadTest : public testing::Test {
protected:
    void TearDown() override
    {
        Sprite_FreeAll();
        Load_Reset();
        WadFile_Free();
        // The chunk owner is global, so it is cleared here or SPRT_Load would stay registered for
        // later tests.
        Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
        // The load made the variable tables; with them a raise throws a
        // script exception instead of reporting, which later tests do not expect.
        VARI_FreeTables();
    }

    // Describes a sprite of fully opaque frames with an inclusive box over the whole image.
    // Version 0 stands for the old entry form.
    static GameSpriteDesc Sprite(const char* name, int32_t w, int32_t h, int32_t frames, int32_t version = 0)
    {
        GameSpriteDesc s;
        s.name = name;
        s.width = w;
        s.height = h;
        s.bboxRight = w - 1;
        s.bboxBottom = h - 1;
        s.version = version;
        s.frames.assign(static_cast<size_t>(frames), std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFFFFFFFFu));
        return s;
    }
    static std::vector<uint8_t> FullMask(const GameSpriteDesc& s)
    {
        // Rows are rounded up to whole bytes before they are multiplied by the height: 9 x 4 takes
        // 2 * 4 = 8 bytes, and 32 x 32 takes 128.
        return std::vector<uint8_t>(static_cast<size_t>((s.width + 7) / 8 * s.height), 0xFF);
    }

    // Builds the game, lets `damage` change the bytes, and loads them.
    bool Load(const std::vector<GameSpriteDesc>& sprites, const std::function<void(std::vector<uint8_t>&)>& damage = {})
    {
        GameDescription game;
        game.sprites = sprites;
        std::string error;
        if (!Game_Build(game, &built, &error)) {
            // A failed build is reported here as well as returned, because the damage test expects
            // false and would otherwise pass without having loaded anything.
            ADD_FAILURE() << error;
            return false;
        }
        // The damage runs after the build, when the offsets in built are known, and before the
        // loader sees the bytes.
        if (damage) damage(built.bytes);
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        // The loader gets a pointer into built.bytes, so the vector must not grow or move while
        // the sprites are in use.
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        return Code_Load() && LoadGameData();
    }

    BuiltGame built;
};

void Put(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v)
{
    // Writes the low byte first, so 0x40000000 becomes 00 00 00 40. The caller must leave four
    // bytes from the offset on.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(SpriteLoadTest, EveryEntryFormGivesTheSameFramesMasksAndNames)
{
    struct Case {
        const char* what;
        int32_t version;
        bool countAfter;
    };
    const Case cases[] = {
        {"old form", 0, false}, {"old form, count in the next word", 0, true},
        {"version 1", 1, false}, {"version 2", 2, false}, {"version 3", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The centred origin gives this sprite a smaller cull radius than spr_two, whose origin
        // stays at the corner. One mask for three frames also sets it apart from spr_two, which
        // has a mask for each frame.
        GameSpriteDesc one = Sprite("spr_one", 32, 32, 3, c.version);
        one.countAfter = c.countAfter;
        one.originX = one.originY = 16;
        one.masks = {FullMask(one)};
        GameSpriteDesc two = Sprite("spr_two", 32, 32, 2, c.version);
        two.masks = {FullMask(two), FullMask(two)};
        two.playbackSpeed = 12.5f;
        GameSpriteDesc empty;
        // An unused entry still takes a slot: the count is 3 and spr_two lands at index 2.
        empty.unused = true;
        ASSERT_TRUE(Load({one, empty, two})) << g_WadFile.error;
        ASSERT_EQ(3, Sprite_Count());
        const CSprite* a = Sprite_Get(0);
        const CSprite* b = Sprite_Get(2);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(nullptr, Sprite_Get(1));
        EXPECT_STREQ("<undefined>", Sprite_GetName(1));
        EXPECT_STREQ("spr_two", Sprite_GetName(2));
        EXPECT_EQ(2, Sprite_Find("spr_two"));
        EXPECT_EQ(-1, Sprite_Find("spr_none"));
        EXPECT_EQ(3, a->frameCount);
        EXPECT_EQ(3u, a->tpes.size());
        EXPECT_EQ(1, a->storedMaskCount);
        EXPECT_FALSE(a->maskPerFrame);  // one mask serves every frame
        EXPECT_TRUE(b->maskPerFrame);
        // The radius is the distance from the origin to the farthest corner, rounded up: 22.63
        // from the centre gives 23, and 45.25 from a corner gives 46.
        EXPECT_EQ(23, a->cullRadius);
        EXPECT_EQ(46, b->cullRadius);
        EXPECT_EQ(31.0f, a->bboxRight);
        // The old form does not carry the speed set above, so the sprite falls back to 30.
        EXPECT_EQ(c.version ? 12.5f : 30.0f, b->playbackSpeed);
        // The masks are used in place in the image, starting after the four-byte count at masksAt.
        EXPECT_EQ(built.spriteAt[2].masksAt + 4, static_cast<uint32_t>(b->storedMasks - g_WadFile.image));
        // Each form must start from an empty table and loader. TearDown repeats these calls after
        // the last pass.
        Sprite_FreeAll();
        Load_Reset();
        WadFile_Free();
    }
}

TEST_F(SpriteLoadTest, WrapAndCullRadiusKnownAnswers)
{
    // The result lies from 0 up to but not including the count: -0.5 + 4 and 7.5 - 4 both give
    // 3.5, and -4 gives 0 rather than 4. With a count of 0 the index comes back unchanged.
    EXPECT_EQ(3.5f, Sprite_WrapFrameIndex(-0.5f, 4));
    EXPECT_EQ(3.5f, Sprite_WrapFrameIndex(7.5f, 4));
    EXPECT_EQ(0.0f, Sprite_WrapFrameIndex(-4, 4));
    EXPECT_EQ(-9.0f, Sprite_WrapFrameIndex(-9, 0));
    EXPECT_EQ(23, Sprite_CullRadius(32, 32, 16, 16));
    EXPECT_EQ(46, Sprite_CullRadius(32, 32, 0, 0));
    EXPECT_EQ(46, Sprite_CullRadius(32, 32, 32, 32));
}

TEST_F(SpriteLoadTest, DamagedFieldsFailTheLoadNamingSpriteAndField)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, const BuiltGame&)> damage;
        const char* message;
    };
    const auto entry = [](const BuiltGame& b) { return b.spriteAt[0]; };
    // The values are chosen to upset careless arithmetic: 0x40000000 list entries of four bytes
    // wrap to 0 in 32 bits, and 0xFFFFFFF0 read as signed is -16. Where the header or the name
    // cannot be read, the expected message gives just the sprite's number.
    const Case cases[] = {
        {"sprite count", [](auto& bytes, const BuiltGame& b) { Put(bytes, b.chunks.at("SPRT"), 0x40000000); },
         "the sprite list of chunk SPRT runs past the end of the chunk"},
        {"entry offset", [](auto& bytes, const BuiltGame& b) { Put(bytes, b.chunks.at("SPRT") + 4, 0xFFFFFF00u); },
         "chunk SPRT, sprite 0: header lies outside the chunk"},
        {"frame count", [&](auto& bytes, const BuiltGame& b) { Put(bytes, entry(b).framesAt, 0x10000000); },
         "chunk SPRT, sprite 0 (spr): frame count does not fit in the chunk"},
        {"frame entry", [&](auto& bytes, const BuiltGame& b) { Put(bytes, entry(b).framesAt + 4, 0xFFFFFFF0u); },
         "chunk SPRT, sprite 0 (spr): texture page entry lies outside the file"},
        {"mask count", [&](auto& bytes, const BuiltGame& b) { Put(bytes, entry(b).masksAt, 1000); },
         "chunk SPRT, sprite 0 (spr): masks run past the end of the chunk"},
        {"inverted box", [&](auto& bytes, const BuiltGame& b) { Put(bytes, entry(b).at + 16, 0xFFFFFFF0u); },
         "chunk SPRT, sprite 0 (spr): bounding box is empty, so its masks have no rows"},
        {"name", [&](auto& bytes, const BuiltGame& b) { Put(bytes, entry(b).at, 0xFFFFFFF0u); },
         "chunk SPRT, sprite 0: name is not terminated inside the file"},
        {"nine-slice block",
         [&](auto& bytes, const BuiltGame& b) { Put(bytes, entry(b).at + 80, static_cast<uint32_t>(bytes.size() - 8)); },
         "chunk SPRT, sprite 0 (spr): nine-slice block runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameSpriteDesc s = Sprite("spr", 9, 4, 2, 3);
        s.masks = {FullMask(s)};
        s.nineSlice = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
        // The wrapper passes built by reference, so the damage sees the offsets of the build that
        // Load has just made.
        EXPECT_FALSE(Load({s}, [&](std::vector<uint8_t>& bytes) { c.damage(bytes, built); }));
        EXPECT_NE(std::string::npos, g_WadFile.error.find(c.message)) << g_WadFile.error;
        Sprite_FreeAll();
        Load_Reset();
        WadFile_Free();
    }
}

}  // namespace

}  // namespace sprite_load_test
