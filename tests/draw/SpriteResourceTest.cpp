// The sprite resource built-ins over a small sprite table: strict and
// lenient lookups of a deleted slot, existence of other values, the hull
// built-in's arguments.
#include "DrawFixture.h"

#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "vm/RefKind.h"

namespace sprite_resource_test {

namespace {

// Each test gets a fresh table of two slots: slot 0 holds a 10 by 10 sprite with three opaque
// pixels, slot 1 holds nothing.
class SpriteResourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        Function_Shutdown();
        Draw_RegisterSpriteResourceFunctions();
        SpriteTable_Resize(2);
        auto* s = new CSprite();
        s->width = s->height = 10;
        s->frameCount = 1;
        // The box edges are inclusive, so a width of 10 ends at 9.
        s->bboxRight = s->bboxBottom = 9;
        auto frame = std::make_unique<CPixelBuffer>();
        frame->InitBlank(10, 10);
        for (uint32_t& p : frame->pixels) p = 0;
        // Offsets are y * 10 + x, giving opaque pixels at (5, 2), (1, 6) and (8, 6), a triangle
        // whose corners are the expected hull.
        for (int32_t at : {2 * 10 + 5, 6 * 10 + 1, 6 * 10 + 8}) frame->pixels[static_cast<size_t>(at)] = 0xFF000000u;
        s->frameBitmaps.push_back(std::move(frame));
        SpriteTable_Store(0, s, "spr_a");  // slot 1 stays empty, as after a delete
    }
    void TearDown() override
    {
        Sprite_FreeAll();
        Function_Shutdown();
    }
    static std::string Hull(std::vector<RValue> args)
    {
        // The returned value belongs to the caller, so its text is taken before it is freed.
        RValue r = DrawCalls::Call("sprite_get_convex_hull", std::move(args));
        const std::string shown = ShowValue(r);
        RValue_Free(&r);
        return shown;
    }
};

TEST_F(SpriteResourceTest, ADeletedSpriteIsMinusOneToLenientGettersAndAnErrorToStrictOnes)
{
    EXPECT_EQ(10.0, DrawCalls::Number("sprite_get_width", {Real(0)}));
    EXPECT_EQ(-1.0, DrawCalls::Number("sprite_get_width", {Real(1)}));
    RValue name = DrawCalls::Call("sprite_get_name", {Real(1)});
    EXPECT_EQ("string <undefined>", ShowValue(name));
    RValue_Free(&name);
    EXPECT_NE(std::string::npos, DrawCalls::Raised("sprite_get_height", {Real(1)})
                                     .find(":\nsprite_get_height argument 1 invalid reference to (sprite) - requested 1 max is 2\n"));
    RValue list{};
    // The kind sits in the upper 32 bits and the index in the lower. This list has index 0, the
    // same number as the live sprite, so only the kind can make sprite_exists answer 0.
    list.i64 = static_cast<int64_t>(static_cast<uint64_t>(REFKIND_DS_LIST) << 32);
    list.kind = RV_REF;
    for (const RValue& v : {Undefined(), list, Real(1)}) EXPECT_EQ(0.0, DrawCalls::Number("sprite_exists", {v}));
    EXPECT_EQ(1.0, DrawCalls::Number("sprite_exists", {Real(0)}));
}

TEST_F(SpriteResourceTest, TheHullTakesOneToThreeArguments)
{
    EXPECT_EQ(Hull({Real(0)}), Hull({Real(0), Undefined(), Undefined()}));
    EXPECT_EQ("array [real 8] [real 6] [real 5] [real 2] [real 1] [real 6]", Hull({Real(0)}));
    // With 2 as second argument the corners (8, 6) and (5, 2) give way to their midpoint, (6.5,
    // 4).
    EXPECT_EQ("array [real 6.5] [real 4] [real 1] [real 6]", Hull({Real(0), Real(2)}));
    EXPECT_EQ("array", Hull({Real(1)}));
    // An index past the table and the arguments 0, -1, 1 must give the same empty array as the
    // deleted slot.
    for (std::vector<RValue> empty : {std::vector<RValue>{Real(1)}, {Real(7)}, {Real(0), Real(-1), Real(1)}})
        EXPECT_EQ(Hull({Real(1)}), Hull(empty));
    EXPECT_NE(std::string::npos, DrawCalls::Raised("sprite_get_convex_hull", {Real(0), Real(0), Real(0), Real(0)})
                                     .find(":\nsprite_get_convex_hull takes 1,2 or 3 parameters, called with 4\n"));
}

}  // namespace

}  // namespace sprite_resource_test
