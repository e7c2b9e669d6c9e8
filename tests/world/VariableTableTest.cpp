// Every built-in variable the subsystems install, read on an instance with
// no room running, and the instance variables' own rules.
#include "WorldFixture.h"

#include "audio/AudioBus.h"
#include "core/Error.h"
#include "world/FrameSpans.h"
#include "draw/FontTexturePage.h"
#include "ds/DSCore.h"
#include "gfx/Graphics.h"
#include "input/InputBuiltins.h"
#include "layers/Layer.h"
#include "layers/View.h"
#include "net/Wallpaper.h"
#include "rollback/RollbackGame.h"
#include "platform/OSInfo.h"
#include "startup/BuiltinRegistry.h"
#include "world/EventBuiltins.h"
#include "world/FrameLoop.h"
#include "startup/GameHeader.h"
#include "world/InstanceSpriteHooks.h"
#include "world/RoomBuiltins.h"
#include "vm/VMState.h"

#include <gmock/gmock.h>

#include <cmath>

namespace variable_table_test {

namespace {

using testing::HasSubstr;

// Both ends belong to the range, so 28 slots are left out of the read test. The numbers depend on
// the order of the built-in table and must move with it.
constexpr int32_t kFirstPhysicsSlot = 57;
constexpr int32_t kLastPhysicsSlot = 84;

class VariableTable : public WorldTest {
protected:
    // The tests look variables up by name or by slot number in the table these calls fill, so a
    // subsystem whose install is left out here would have no variables to check.
    void SetUp() override
    {
        WorldTest::SetUp();
        World_InstallVariables();
        World_InstallRoomVariables();
        FrameLoop_InstallVariables();
        View_InstallVariables();
        Input_InstallVariables();
        OSInfo_Install();
        Audio_InstallVariables();
        Rollback_Install();
        Wallpaper_Install();
        FrameSpans_Install();
        DS_InstallEventVariables();
        Font_InstallVariables();
        Layer_InstallInstanceVariables();
        Graphics_InstallVariables();
        InitVXLFunctions();
    }
    void TearDown() override
    {
        // SetUp installs everything again for each test, so the registrars are emptied in between
        // and do not pile up.
        Builtins_ClearRegistrars();
        g_ErrorState.suppressed = false;
        WorldTest::TearDown();
    }

    // The message a raise carried, "" when nothing was raised.
    static std::string Raised(const std::function<bool()>& access, bool* result = nullptr)
    {
        try {
            const bool ok = access();
            // Written only when the access returns; after a raise the caller's value stays as it
            // was.
            if (result) *result = ok;
            return "";
        } catch (const ZAVOZIrorezedu& raised) {
            const RValue* text = raised.m_value.obj ? raised.m_value.obj->FindVariableByName("longMessage") : nullptr;
            // A raise without readable text still gives "<raised>", so it cannot be mistaken for
            // the empty string that means no raise.
            return text && RValue_GetKind(text) == RV_STRING && text->str ? text->str->text : "<raised>";
        }
    }

    static bool IsPhysics(int32_t slot) { return slot >= kFirstPhysicsSlot && slot <= kLastPhysicsSlot; }

    // The value is handed over unfreed: the caller has to release it, as Number does.
    RValue Read(CInstance* self, const char* name, int32_t index = kNoIndex)
    {
        RValue out = Real(0);
        Variable_GetValueBySlot(InstanceAsObject(self), Variable_BuiltIn_Find(name), index, &out, false, false);
        return out;
    }
    double Number(CInstance* self, const char* name, int32_t index = kNoIndex)
    {
        RValue v = Read(self, name, index);
        // A reference keeps its index in the lower 32 bits. The cast to int32_t drops the kind and
        // restores the sign, so a reference to nothing reads as -1, like a plain number would.
        const double d = RValue_GetKind(&v) == RV_REF ? static_cast<int32_t>(v.i64) : v.real;
        RValue_Free(&v);
        return d;
    }
    void Write(CInstance* self, const char* name, double value, int32_t index = kNoIndex)
    {
        RValue v = Real(value);
        Variable_SetValueBySlot(InstanceAsObject(self), Variable_BuiltIn_Find(name), index, &v);
    }
};

TEST_F(VariableTable, EverySlotOutsidePhysicsReadsOnAnInstanceWithNoRoomAndReadOnlySlotsRefuseWrites)
{
    CInstance* self = Make(kBase);
    CRoom* room = g_World.room;
    // Getters must cope without a room. The pointer is put back after the loop so that teardown
    // finds the world as SetUp left it.
    g_World.room = nullptr;
    RValue argument = Real(1);  // argument[i] reads only inside a call
    g_CurrentArgs = &argument;
    g_CurrentArgCount = 1;
    for (int32_t slot = 0; slot < g_BuiltInVariableCount; ++slot) {
        if (IsPhysics(slot)) continue;
        const BuiltInVariable& v = g_BuiltInVariables[slot];
        SCOPED_TRACE(v.name);
        RValue out = Real(0);
        // The argument array needs an element, and one cell is provided, so index 0 is the only
        // valid one. Other variables are read without an index.
        const int32_t index = std::string(v.name) == "argument" ? 0 : kNoIndex;
        // The getter is called straight from the table, so no lookup by name can hide a wrong
        // slot.
        EXPECT_EQ("", Raised([&] { return v.getter(self, index, &out); }));
        RValue_Free(&out);
        // Writable slots are done after the read; only read-only ones go on to the refused write.
        if (v.can_set) continue;
        const std::string code = "push.d 1\nconv.d.v\npop.v.v $" + std::string(v.name) + "$ {builtin}\n";
        // The line break after the name makes the match exact: a message about a longer name with
        // the same beginning would not pass.
        EXPECT_THAT(Result(code, InstanceAsObject(self)),
                    HasSubstr("unable to set built in variable " + std::string(v.name) + "\n"));
    }
    g_World.room = room;
    g_CurrentArgs = nullptr;
    g_CurrentArgCount = 0;
}

TEST_F(VariableTable, OnlyThePhysicsSlotsAreStillUnavailable)
{
    CInstance* self = Make(kBase);
    RValue out = Real(0);
    // The first physics slot must be present in the table and raise a message with its own name
    // when read.
    EXPECT_THAT(Raised([&] { return g_BuiltInVariables[kFirstPhysicsSlot].getter(self, kNoIndex, &out); }),
                HasSubstr("built-in variable phy_rotation is not available in this build yet"));
}

TEST_F(VariableTable, InstanceVariableRules)
{
    CInstance* self = Make(kBase);
    // Each row writes value to name at index, then compares what readName gives at readIndex. That
    // lets a row check an effect on another variable, as image_single does on image_index and
    // image_speed.
    struct Case {
        const char* name;
        double value;
        // Alarm indices outside the array fall back to element 0: both 12 and -1 are read back
        // from alarm 0.
        int32_t index;
        const char* readName;
        int32_t readIndex;
        // Directions wrap into 0 up to but not including 360, so 725 gives 5 and -90 gives 270.
        // Alarms are cut toward zero: 3.9 gives 3 and -2.5 gives -2. For solid, 0.6 and -1 count
        // as true and 0.4 as false.
        double expected;
    } const cases[] = {
        {"direction", -90, kNoIndex, "direction", kNoIndex, 270},
        {"direction", 725, kNoIndex, "direction", kNoIndex, 5},
        {"direction", 360, kNoIndex, "direction", kNoIndex, 0},
        {"direction", -360, kNoIndex, "direction", kNoIndex, 0},
        {"alarm", 3.9, 12, "alarm", 0, 3},
        {"alarm", -2.5, -1, "alarm", 0, -2},
        {"solid", 0.6, kNoIndex, "solid", kNoIndex, 1},
        {"solid", 0.4, kNoIndex, "solid", kNoIndex, 0},
        {"solid", -1, kNoIndex, "solid", kNoIndex, 1},
        {"image_single", 2, kNoIndex, "image_index", kNoIndex, 2},
        {"image_single", 2, kNoIndex, "image_speed", kNoIndex, 0},
        {"image_single", -1, kNoIndex, "image_speed", kNoIndex, 1},
        {"xstart", 7.5, kNoIndex, "xstart", kNoIndex, 7.5},
    };
    // The rows share one instance and run in order, so each starts from what the earlier ones left
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        Write(self, c.name, c.value, c.index);
        EXPECT_EQ(c.expected, Number(self, c.readName, c.readIndex));
    }
    // Without a path or timeline record.
    EXPECT_EQ(1, Number(self, "path_scale"));
    EXPECT_EQ(-1, Number(self, "timeline_index"));
    EXPECT_EQ(-1, Number(self, "timeline_speed"));
}

TEST_F(VariableTable, HspeedSetToItselfKeepsDirection)
{
    CInstance* self = Make(kBase);
    Write(self, "hspeed", 3);
    Write(self, "vspeed", -4);
    Write(self, "direction", 10);
    // Writing an equal value must leave direction alone. Working it out again from the two speed
    // components could round it away from exactly 10.
    Write(self, "hspeed", Number(self, "hspeed"));
    EXPECT_EQ(10, Number(self, "direction"));
    // A real change does recompute it: with no horizontal part left, the movement is vertical and
    // direction cannot stay 10.
    Write(self, "hspeed", 0);
    EXPECT_NE(10, Number(self, "direction"));
}

bool SquareSprite(int32_t sprite, SpriteShape* out)
{
    // Only sprite 0 has a shape; false for the others is what makes sprite -1 below behave as no
    // sprite.
    if (sprite != 0) return false;
    *out = SpriteShape{32, 32, 16, 16, 0, 0, 31, 31, 4, 0, 1};
    return true;
}

TEST_F(VariableTable, TheBoxFollowsScaleAndAngleAndImageNumberTheSprite)
{
    Instance_SpriteHooks().shape = SquareSprite;
    const bool options = g_GameOptions.roundBoundingBoxes;
    // Rounding is turned off so that the fractional width of the rotated box survives. The old
    // setting is restored at the end because the options are global.
    g_GameOptions.roundBoundingBoxes = false;
    CInstance* self = Make(kBase);
    self->SetPosition(100, 50);
    Write(self, "sprite_index", 0);
    // The origin lies 16 pixels into the sprite, so the left edge is 100 - 16 = 84.
    EXPECT_EQ(84, Number(self, "bbox_left"));
    EXPECT_EQ(4, Number(self, "image_number"));
    Write(self, "image_xscale", 2);
    EXPECT_EQ(68, Number(self, "bbox_left"));
    // The box covers pixels 0 to 31, so its right edge is at 32, which is 16 past the origin: 100
    // + 16 * 2 = 132.
    EXPECT_EQ(132, Number(self, "bbox_right"));
    EXPECT_EQ(64, Number(self, "sprite_width"));
    Write(self, "image_xscale", 1);
    Write(self, "image_angle", 45);
    // A 32 pixel square turned by 45 degrees is as wide as its diagonal, 32 times the square root
    // of 2, about 45.25.
    EXPECT_NEAR(45.25, Number(self, "bbox_right") - Number(self, "bbox_left"), 0.01);
    Write(self, "sprite_index", -1);
    // Without a sprite the box shrinks to the instance's own position.
    EXPECT_EQ(100, Number(self, "bbox_left"));
    EXPECT_EQ(0, Number(self, "sprite_width"));
    Instance_SpriteHooks().shape = nullptr;
    g_GameOptions.roundBoundingBoxes = options;
}

TEST_F(VariableTable, DepthOnUiLayersAndNanAnglesAreRefused)
{
    CInstance* self = Make(kBase);
    // The flag alone marks the instance as being on a UI layer; no layer has to be built for the
    // check.
    self->m_instanceFlags |= INSTANCE_UI_LAYER;
    RValue v = Real(5);
    const int32_t depth = Variable_BuiltIn_Find("depth");
    EXPECT_THAT(Raised([&] { return Variable_SetValueBySlot(InstanceAsObject(self), depth, kNoIndex, &v); }),
                HasSubstr("Can't set depth on instance on ui layers"));
    // NaN is refused by a raise before it can reach the box calculation, where it would spread to
    // the edges.
    RValue nan = Real(std::nan(""));
    const int32_t angle = Variable_BuiltIn_Find("image_angle");
    EXPECT_THAT(Raised([&] { return Variable_SetValueBySlot(InstanceAsObject(self), angle, kNoIndex, &nan); }),
                HasSubstr("Attempting to set image angle to NaN"));
}

TEST_F(VariableTable, ArgumentWritesReachOnlyTheCallsCells)
{
    // Two cells are provided, so 0 and 1 are the valid indices. Index 2 is the first one past the
    // end, and 15 must fail as well.
    RValue args[2] = {Real(1), Real(2)};
    g_CurrentArgs = args;
    g_CurrentArgCount = 2;
    RValue v = Real(9);
    const char* kMessage = "illegal access of argument, argument is not provided to script";
    struct Case {
        const char* name;
        int32_t index;
        bool reaches;
    } const cases[] = {{"argument", 1, true}, {"argument", 2, false}, {"argument", -1, false},
                       {"argument", 15, false}, {"argument1", kNoIndex, true}, {"argument2", kNoIndex, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(c.index) + "]");
        const BuiltInVariable& var = g_BuiltInVariables[Variable_BuiltIn_Find(c.name)];
        // Self is null because arguments belong to the running call, not to an instance.
        const std::string raised = Raised([&] { return var.setter(nullptr, c.index, &v); });
        if (c.reaches) {
            EXPECT_EQ("", raised);
        } else {
            EXPECT_THAT(raised, HasSubstr(kMessage));
        }
    }
    // Both argument[1] and argument1 lead to this cell, and the refused writes must not have
    // touched it.
    EXPECT_EQ(9, args[1].real);
    RValue out = Real(0);
    EXPECT_THAT(Raised([&] { return g_BuiltInVariables[Variable_BuiltIn_Find("argument")].getter(nullptr, 3, &out); }),
                HasSubstr(kMessage));
    // Reading past the end differs by form: argument[3] raises, while the named argument3 gives
    // undefined.
    EXPECT_EQ("", Raised([&] { return g_BuiltInVariables[Variable_BuiltIn_Find("argument3")].getter(nullptr, kNoIndex, &out); }));
    EXPECT_EQ(RV_UNDEFINED, RValue_GetKind(&out));
    // The pointer refers to an array local to this test, so it has to be cleared before the array
    // goes away.
    g_CurrentArgs = nullptr;
    g_CurrentArgCount = 0;
}

}  // namespace

}  // namespace variable_table_test
