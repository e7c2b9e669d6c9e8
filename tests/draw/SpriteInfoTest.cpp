// sprite_get_info over a small sprite table: a three-frame bitmap sprite on
// three pages, a bitmap sprite whose first frame has no page entry, a
// vector sprite, and an empty slot.
#include "DrawFixture.h"

#include "core/ScriptObject.h"
#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "gfx/TextureTable.h"

#include <map>

namespace sprite_info_test {

namespace {

// SetUp fills slots 0 to 2 and leaves slot 3 empty, and the tests read the built-in's result back
// as text through Members. The sprites point into the fixture's own entries, so TearDown must
// detach them before the table is freed.
class SpriteInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        DrawCalls::Register();
        SpriteTable_Resize(4);
        // Entry i sits at x 10 * i on page 3 + i, so entry 2 has x 20 and page 5. Different values
        // per frame let the test notice frames that are swapped or repeated.
        for (int16_t i = 0; i < 3; ++i) entries[i] = {static_cast<int16_t>(10 * i), 2, 8, 6, 1, 1, 8, 6, 10, 8, static_cast<int16_t>(3 + i)};
        auto* bitmap = Sprite(10, 8, 3, SPRITE_BITMAP);
        bitmap->tpes = {&entries[0], &entries[1], &entries[2]};
        bitmap->originX = 4, bitmap->collisionKind = 2, bitmap->storedMaskCount = 3;
        SpriteTable_Store(0, bitmap, "spr_three");
        auto* unloaded = Sprite(4, 4, 2, SPRITE_BITMAP);
        // The sprite claims two frames, but its first entry is null; the second test expects it to
        // report no subimages at all.
        unloaded->tpes = {nullptr, &entries[1]};
        SpriteTable_Store(1, unloaded, "spr_unloaded");
        SpriteTable_Store(2, Sprite(4, 4, 5, SPRITE_VECTOR), "spr_vector");  // slot 3 stays empty
    }
    void TearDown() override
    {
        // The loop stops before slot 3, which holds no sprite to dereference.
        for (int32_t i = 0; i < 3; ++i) Sprite_Get(i)->tpes.clear();  // the entries are the test's
        Sprite_FreeAll();
        Function_Shutdown();
    }
    // The box edges are inclusive, so a width of 10 gives a right edge of 9. SetUp hands the new
    // sprite to the table and does not delete it.
    static CSprite* Sprite(int32_t w, int32_t h, int32_t frames, int32_t kind)
    {
        auto* s = new CSprite();
        s->width = w, s->height = h, s->frameCount = frames, s->kind = kind;
        s->bboxRight = static_cast<float>(w - 1), s->bboxBottom = static_cast<float>(h - 1);
        return s;
    }
    // The members named, shown; "absent" for a missing one.
    static std::map<std::string, std::string> Members(const RValue& info, const std::vector<std::string>& names)
    {
        std::map<std::string, std::string> shown;
        for (const std::string& n : names) {
            // A null cell means the object has no such member, which differs from a member that
            // exists and holds undefined.
            RValue* cell = info.obj->FindVariableByName(n.c_str());
            shown[n] = cell ? ShowValue(*cell) : "absent";
        }
        return shown;
    }
    TPE entries[3];
};

TEST_F(SpriteInfoTest, ABitmapSpriteListsItsFramesWithTheirPages)
{
    RValue info = DrawCalls::Call("sprite_get_info", {Real(0)});
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(&info));
    const std::map<std::string, std::string> expected = {
        {"width", "real 10"},       {"xoffset", "real 4"},       {"type", "real 0"},
        {"bbox_right", "real 9"},   {"name", "string spr_three"}, {"num_subimages", "real 3"},
        {"frame_speed", "real 30"}, {"use_mask", "bool 0"},       {"rotated_bounds", "bool 1"},
        {"num_masks", "real 3"},    {"nineslice", "undefined"},   {"messages", "undefined"},
        {"frame_info", "undefined"}};
    // Asking for exactly the expected keys lets one map comparison cover all members and print
    // both sides when it fails.
    std::vector<std::string> names;
    for (const auto& [n, v] : expected) names.push_back(n);
    EXPECT_EQ(expected, Members(info, names));
    RValue* frames = info.obj->FindVariableByName("frames");
    // The checks run left to right, so a missing member or a value of another kind stops the test
    // before its array is read.
    ASSERT_TRUE(frames && RValue_GetKind(frames) == RV_ARRAY && frames->arr->length == 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::map<std::string, std::string> frame = {
            {"x", "real " + std::to_string(10 * i)}, {"y", "real 2"}, {"w", "real 8"}, {"x_offset", "real 1"},
            {"crop_height", "real 6"}, {"original_width", "real 10"}, {"texture", "real " + std::to_string(3 + i)}};
        std::vector<std::string> keys;
        for (const auto& [n, v] : frame) keys.push_back(n);
        EXPECT_EQ(frame, Members(frames->arr->items[i], keys));
    }
    // The frames pointer leads into this object, so the object is freed after the last frame is
    // compared.
    RValue_Free(&info);
}

TEST_F(SpriteInfoTest, UnloadedFirstFramesVectorSpritesAndEmptySlots)
{
    RValue unloaded = DrawCalls::Call("sprite_get_info", {Real(1)});
    const std::map<std::string, std::string> none = {{"num_subimages", "real 0"}, {"frames", "real 0"}};
    EXPECT_EQ(none, Members(unloaded, {"num_subimages", "frames"})) << "no entry for the first frame";
    RValue vector = DrawCalls::Call("sprite_get_info", {Real(2)});
    // The vector sprite keeps its count of 5 but has no frames member, whereas the unloaded bitmap
    // sprite has one holding the number 0.
    const std::map<std::string, std::string> vectorMembers = {
        {"type", "real 1"}, {"num_subimages", "real 5"}, {"frames", "absent"}, {"nineslice", "undefined"}};
    EXPECT_EQ(vectorMembers, Members(vector, {"type", "num_subimages", "frames", "nineslice"}));
    for (RValue* v : {&unloaded, &vector}) RValue_Free(v);
    // Slot 3 is inside the table of 4, so this shows that an empty slot is refused just as an
    // index out of range would be.
    EXPECT_NE(std::string::npos, DrawCalls::Raised("sprite_get_info", {Real(3)})
                                     .find("sprite_get_info argument 1 invalid reference to (sprite) - requested 3 max is 4"));
}

}  // namespace

}  // namespace sprite_info_test
