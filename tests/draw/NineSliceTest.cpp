// The NineSlice struct as scripts reach it (its properties read and written
// through the variable access of the interpreter), its geometry cache, the
// sprite built-ins that get, set and create one, the draws that refuse
// nine-slice sprites, and the collector keeping an attached nine-slice.
#include "DrawFixture.h"

#include "core/GCInternal.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "draw/NineSlice.h"
#include "draw/Sprite.h"
#include "draw/SpriteTableInternal.h"
#include "gfx/TextureTable.h"
#include "support/CaptureFd.h"
#include "vm/BuiltinVariables.h"

#include <algorithm>

namespace nine_slice_test {

namespace {

// Drives a CNineSlice four ways: through the interpreter's variable access, through the sprite
// built-ins, through direct CSprite calls and through the collector. SetUp gives each test sprite
// 0, 30 x 30 with one frame, and a separate `slice` that is not attached; a test that needs the
// two together calls SetNineSlice itself. Accesses expected to raise run in a child process, so
// whatever they change is not seen by the checks that follow.
class NineSliceTest : public testing::Test {
protected:
    void SetUp() override
    {
        DrawCalls::Register();
        Draw_RegisterSpriteResourceFunctions();
        SpriteTable_Resize(1);
        auto* s = new CSprite();
        s->width = s->height = 30, s->frameCount = 1;
        s->tpes = {&entry};  // its page does not exist: the geometry has no texture to draw with
        SpriteTable_Store(0, s, "spr_panel");
        slice = new CNineSlice();
    }
    void TearDown() override
    {
        // The sprite's list points at `entry`, a member of this fixture and not the sprite's own,
        // so it is emptied before the sprites are freed. Sprite 0 must therefore still exist when
        // a test ends.
        Sprite_Get(0)->tpes.clear();
        Sprite_FreeAll();
        Function_Shutdown();
    }

    // Reads one property as ShowValue's text, kind first, as in "real 7". With kNoIndex the whole
    // property is read, otherwise one element of it. The text is made before the value is freed.
    std::string Get(const char* name, int32_t index = kNoIndex)
    {
        RValue out{};
        Variable_GetValueBySlot(slice, Variable_GetOrCreateId(name), index, &out, false, false);
        const std::string shown = ShowValue(out);
        RValue_Free(&out);
        return shown;
    }
    // Takes over `value` and frees it after the store, so callers pass a fresh one, such as an
    // array from Modes, and do not free it themselves.
    void Set(const char* name, RValue value, int32_t index = kNoIndex)
    {
        Variable_SetValueBySlot(slice, Variable_GetOrCreateId(name), index, &value);
        RValue_Free(&value);
    }
    // Whether the access raises the message (run in a child process).
    bool Raises(const std::string& message, const std::function<void()>& access)
    {
        return RaisedBy(access).find(message) != std::string::npos;
    }
    // Builds a script array with one real per mode. The caller owns it; here that is always Set,
    // which frees it.
    static RValue Modes(std::vector<double> modes)
    {
        RValue a{};
        a.kind = RV_ARRAY;
        a.arr = Array_Create();
        for (double m : modes) {
            RValue v = Real(m);
            a.arr->Push(&v);
        }
        return a;
    }

    TPE entry{0, 0, 30, 30, 0, 0, 30, 30, 30, 30, 9999};
    CNineSlice* slice = nullptr;
};

TEST_F(NineSliceTest, PropertiesReadAndWriteTheSettings)
{
    Set("left", Real(7.9));
    EXPECT_EQ("real 7", Get("left")) << "an integer";
    Set("enabled", Real(1));
    EXPECT_EQ("real 1", Get("enabled"));
    EXPECT_EQ("array [real 0] [real 0] [real 0] [real 0] [real 0]", Get("tilemode"));
    CaptureFd out;
    // Writing a whole array checks its modes: the 7 is reported and stored as 0, while the four
    // before it are kept.
    Set("tilemode", Modes({1, 2, 3, 4, 7}));
    EXPECT_EQ("Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n", out.Finish());
    EXPECT_EQ("array [real 1] [real 2] [real 3] [real 4] [real 0]", Get("tilemode"));
    Set("tilemode", Real(7), 4);
    EXPECT_EQ("real 7", Get("tilemode", 4)) << "an element is stored without a range check";
    // The 7 written to element 4 just above must survive, so neither a 3 nor a reset to 0 has
    // reached the array.
    Set("tilemode", Real(3));
    EXPECT_EQ(7, slice->modes[4]) << "not an array: ignored";

    const std::string notArray = "trying to index a property which is not an array";
    const std::string outside = "trying to access index 5 from an array with 5 elements";
    EXPECT_TRUE(Raises(notArray, [&] { Get("top", 0); }));
    EXPECT_TRUE(Raises(notArray, [&] { Set("bottom", Real(1), 2); }));
    // Elements run from 0 to 4, so 5 is the first index outside, for reading and writing alike.
    EXPECT_TRUE(Raises(outside, [&] { Get("tilemode", 5); }));
    EXPECT_TRUE(Raises(outside, [&] { Set("tilemode", Real(1), 5); }));
    EXPECT_TRUE(Raises("Array passed to tilemode property is too small - should have 5 elements",
                       [&] { Set("tilemode", Modes({1, 1})); }));
}

// BuildCount adds up over the whole test, so each expected number is the previous one plus the
// rebuilds since. A count that stays the same means the kept geometry was used again.
TEST_F(NineSliceTest, TheTilingGeometryIsKeptUntilSizeFrameOrSettingsChange)
{
    slice->modes[4] = NINESLICE_REPEAT;
    const CSprite* s = Sprite_Get(0);
    // Only the width varies between draws; height 40 and frame 0 stay fixed. The sprite is passed
    // in as an argument, so the slice need not be attached to it.
    auto draw = [&](float w) { slice->Draw(0, 0, w, 40, 0, 0xFFFFFF, 1, 0, s, false); };
    draw(50);
    draw(50);
    EXPECT_EQ(1, slice->BuildCount());
    // Switched on and back off, so the next draw differs from the last in nothing but the two
    // writes.
    Set("enabled", Real(1));
    Set("enabled", Real(0));
    draw(50);
    EXPECT_EQ(1, slice->BuildCount()) << "enabled does not touch the geometry";
    draw(60);
    EXPECT_EQ(2, slice->BuildCount()) << "another size";
    Set("left", Real(3));
    draw(60);
    EXPECT_EQ(3, slice->BuildCount()) << "another inset";
    Set("tilemode", Real(2), 1);
    draw(60);
    EXPECT_EQ(4, slice->BuildCount()) << "another mode";
}

TEST_F(NineSliceTest, SpriteBuiltinsGetSetAndCreateNineSlices)
{
    CSprite* s = Sprite_Get(0);
    RValue first = DrawCalls::Call("sprite_get_nineslice", {Real(0)});
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(&first));
    // SetUp attaches no nine-slice, so this object was created by the call and stored on the
    // sprite.
    EXPECT_EQ(s->nineSlice, first.obj) << "made on first use";
    RValue again = DrawCalls::Call("sprite_get_nineslice", {Real(0)});
    EXPECT_EQ(first.obj, again.obj);
    RValue info = DrawCalls::Call("sprite_get_info", {Real(0)});
    EXPECT_EQ(first.obj, info.obj->FindVariableByName("nineslice")->obj) << "the very object, not a copy";
    EXPECT_NE(std::string::npos, DrawCalls::Raised("sprite_get_nineslice", {Real(0), Real(1)})
                                     .find("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument"));
    EXPECT_NE(std::string::npos, DrawCalls::Raised("sprite_set_nineslice", {Real(0)})
                                     .find("Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments"));

    RValue made = DrawCalls::Call("sprite_nineslice_create");
    ASSERT_EQ(RV_OBJECT, RValue_GetKind(&made));
    EXPECT_EQ(OBJECT_KIND_NINESLICE, made.obj->m_objectKind);
    DrawCalls::Call("sprite_set_nineslice", {Real(0), made});
    EXPECT_EQ(made.obj, s->nineSlice);
    CaptureFd out;
    // A real that is neither an object nor -1 only prints a message; the call returns and the
    // nine-slice set before stays.
    DrawCalls::Call("sprite_set_nineslice", {Real(0), Real(5)});
    EXPECT_EQ("Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n", out.Finish());
    EXPECT_EQ(made.obj, s->nineSlice) << "unchanged";
    // -1 detaches the nine-slice, and the sprite's wrapper goes with it.
    DrawCalls::Call("sprite_set_nineslice", {Real(0), Real(-1)});
    EXPECT_EQ(nullptr, s->nineSlice);
    EXPECT_EQ(nullptr, s->wrapper);
    for (RValue* v : {&first, &again, &info, &made}) RValue_Free(v);
}

TEST_F(NineSliceTest, DrawsThatCannotCutAFrameRefuseEnabledNineSlices)
{
    CSprite* s = Sprite_Get(0);
    slice->enabled = true;
    s->SetNineSlice(slice);
    const std::string refusal = "This function can't be used to draw sprites that have nine-slice drawing enabled";
    const std::vector<std::pair<const char*, std::function<void()>>> draws = {
        {"pos", [&] { s->DrawPos(0, 0, 0, 1, 0, 1, 1, 0, 1, 1); }},
        {"part", [&] { s->DrawPart(0, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1); }},
        {"general", [&] { s->DrawGeneral(0, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1); }},
        {"tiled", [&] { s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 10, 10, 0xFFFFFF, 1); }},
    };
    // RaisedBy returns the text of the raised error, or an empty string when nothing was raised.
    for (const auto& [what, draw] : draws) EXPECT_NE(std::string::npos, RaisedBy(draw).find(refusal)) << what;
    // The slice stays attached, so the second round shows that the enabled flag alone decides the
    // refusal.
    slice->enabled = false;
    for (const auto& [what, draw] : draws) EXPECT_EQ("", RaisedBy(draw)) << what << " without enabled drawing";
}

// Checks the same box with the nine-slice disabled, enabled, and enabled at a size smaller than
// its borders.
TEST_F(NineSliceTest, TheScaledBoxMapsThroughTheBorders)
{
    CSprite* s = Sprite_Get(0);
    // Right and bottom are inclusive pixels, so the edges that get scaled are 25 and 15. The y
    // origin stays 0.
    s->bboxLeft = 5, s->bboxRight = 24, s->bboxTop = 12, s->bboxBottom = 14, s->originX = 3;
    slice->left = slice->right = slice->top = slice->bottom = 10;
    s->SetNineSlice(slice);
    float box[4];
    s->GetScaledBBox(2, -3, box);
    // x: 5 * 2 - 6 = 4 and 25 * 2 - 6 = 44. y: 12 * -3 = -36 and 15 * -3 = -45, swapped so that
    // the smaller comes first.
    EXPECT_EQ((std::vector<float>{4, -45, 44, -36}), std::vector<float>(box, box + 4)) << "disabled: scaled evenly";
    slice->enabled = true;
    s->GetScaledBBox(2, -3, box);
    // x: 5 stays, 25 lies in the right border: 25 - 20 + 10 + 40 = 55; less the origin 6.
    // y (90 tall): 12 and 15 in the centre, 70 wide for 10 rows: 24 and 45; then mirrored.
    EXPECT_EQ((std::vector<float>{-1, -45, 49, -24}), std::vector<float>(box, box + 4));
    s->GetScaledBBox(0.5f, 1, box);
    // The sprite is 30 * 0.5 = 15 wide, less than the 20 of both borders, so the right edge stops
    // at 15; the scaled origin 3 * 0.5 is then taken off.
    EXPECT_EQ(15 - 1.5f, box[2]) << "narrower than the borders: the left part is all there is";
}

// Looks for the address in every slot of the collector's table. The object itself is not read, so
// this may be asked about one that has already been freed.
bool Alive(const CScriptObject* o)
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    return std::find(t.entries, t.entries + t.capacity, o) != t.entries + t.capacity;
}

TEST_F(NineSliceTest, AnAttachedNineSliceSurvivesACollection)
{
    GC_CreateRootHolder();
    // The sprite becomes the only holder of `slice`, while `loose` has none; that is the one
    // difference between them when the collection runs.
    Sprite_Get(0)->SetNineSlice(slice);
    auto* loose = new CNineSlice();
    GC_CollectAll();
    EXPECT_TRUE(Alive(slice));
    EXPECT_FALSE(Alive(loose)) << "nothing holds it";
    Sprite_Get(0)->SetNineSlice(nullptr);
    GC_CollectAll();
    // From here on `slice` is a stale pointer, good only for comparing addresses; TearDown does
    // not use it.
    EXPECT_FALSE(Alive(slice)) << "detached";
    // Nothing held the shared prototypes either: the next objects make new ones.
    Object_ForgetSharedObjects();
    Struct_ForgetPrototype();
}

}  // namespace

}  // namespace nine_slice_test
