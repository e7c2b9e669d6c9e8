/*
 * Exercises the table of built-in variables and the reads and writes by slot that go through it.
 * Tests fill the table either with the full set, instance variables first and globals after, or
 * with a few small accessors whose results show which one ran. Entries are then reached by slot,
 * by name or through an object. The table, the name tables, the global object and the function
 * table outlive a single test, so the fixture resets them each time. Refused operations are
 * checked by the text of the error they raise.
 */
#include "vm/BuiltinVariables.h"

#include "ObjectDouble.h"
#include "RaiseCapture.h"
#include "Values.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "support/CaptureFd.h"
#include "vm/FunctionTable.h"
#include "core/StringMap.h"
#include "core/VariableNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace builtin_variables_test {

namespace {

using testing::HasSubstr;

class BuiltIns : public WithObjects {
protected:
    // Leaves the table empty. Each test adds the entries it needs, and the first one added gets
    // slot 0.
    void SetUp() override { Variable_BuiltIn_Init(); }
    // The global object may be one that a test made through the base class, so the pointer to it
    // is cleared before the base class does its own teardown.
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        VARI_FreeTables();
        Object_SetGlobal(nullptr);
        Function_Shutdown();
        WithObjects::TearDown();
    }
};

TEST_F(BuiltIns, RegistersEveryVariableInSlotOrderAndNamesTranslateBothWays)
{
    // The order of these two calls fixes the slot numbers. Instance variables take 0 to 92 and the
    // mark stays at 93, then the 115 globals take 93 to 207. Swapping the calls would shift both
    // groups.
    Variable_BuiltIn_AddInstance();
    Variable_BuiltIn_AddGlobals();
    EXPECT_EQ(g_BuiltInInstanceMark, 93);
    EXPECT_EQ(g_BuiltInVariableCount, 208);
    // The rows include both sides of the mark, 92 and 93, and the last slot, 207, where a missing
    // or extra entry earlier in the list would show as a shifted name.
    struct Case {
        int32_t slot;
        const char* name;
        bool canSet;
    } const cases[] = {
        {0, "x", true},          {15, "id", false},          {57, "phy_rotation", true},
        {70, "phy_mass", false}, {92, "drawn_by_sequence", true}, {93, "argument_relative", false},
        {95, "argument0", true}, {110, "argument15", true},  {116, "NaN", false},
        {157, "view_object", true}, {184, "current_second", false}, {193, "audio_bus_main", false},
        {194, "os_type", false}, {207, "wallpaper_subscription_data", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Variable_BuiltIn_GetName(c.slot), c.name) << c.slot;
        EXPECT_EQ(g_BuiltInVariables[c.slot].can_set, c.canSet) << c.name;
        EXPECT_EQ(Variable_GetId(c.name), c.slot) << c.name;
        EXPECT_STREQ(Variable_GetName(c.slot), c.name) << c.slot;
    }
    EXPECT_STREQ(Variable_GetName(208), "<unknown built-in variable>");
    EXPECT_EQ(Variable_BuiltIn_Find("no_such_variable"), -1);
    // Assignability has to agree with the presence of a setter in every slot, not just in the rows
    // above.
    for (int32_t i = 0; i < g_BuiltInVariableCount; ++i)
        EXPECT_EQ(g_BuiltInVariables[i].can_set, g_BuiltInVariables[i].setter != nullptr) << i;
}

// Uses neither the instance nor the index, so it can be called with a null instance. The 7 shows
// that this getter answered.
bool ReadSeven(CInstance*, int32_t, RValue* out)
{
    *out = Real(7);
    return true;
}

TEST_F(BuiltIns, TheTableHoldsFiveHundredAndALaterNameWins)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // One static buffer per entry keeps the names distinct and valid even if the table holds only
    // the pointers.
    static char names[kBuiltInVariableCapacity][16];
    for (int i = 0; i < kBuiltInVariableCapacity; ++i) {
        // With 500 entries, i from 0 to 498 gives v0 to v498, and i = 499 wraps to v0 again.
        // Searching for v0 must then give slot 499, while slot 0 still reports v0 as its name.
        snprintf(names[i], sizeof names[i], "v%d", i % 499);  // v0 comes twice
        Variable_BuiltIn_Add(names[i], ReadSeven, nullptr);
    }
    // The capture starts just before the one add that exceeds the capacity, so the text it
    // collects belongs to that call. The refused entry must leave the count as it was and stay out
    // of the name lookup.
    CaptureFd err(STDERR_FILENO);
    Variable_BuiltIn_Add("one_too_many", ReadSeven, nullptr);
    EXPECT_THAT(err.Finish(), HasSubstr("INTERNAL ERROR: Adding too many variables"));
    EXPECT_EQ(g_BuiltInVariableCount, kBuiltInVariableCapacity);
    EXPECT_EQ(Variable_BuiltIn_Find("one_too_many"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("v0"), 499);
    EXPECT_STREQ(Variable_BuiltIn_GetName(0), "v0");
    EXPECT_STREQ(Variable_BuiltIn_GetName(498), "v498");

    // Gives the flags an allocation, so the null pointer checked at the end shows that freeing the
    // table releases them too.
    g_GlobalVarFlags.SetLength(10);
    Variable_BuiltIn_Free();
    EXPECT_EQ(g_BuiltInVariableCount, 0);
    EXPECT_EQ(g_BuiltInVariables[0].name, nullptr);
    EXPECT_EQ(g_GlobalVarFlags.data, nullptr);
}

TEST_F(BuiltIns, ByteArrayKeepsItsBytesAndZeroesNewOnes)
{
    CByteArray a;
    a.SetLength(4);
    // Marks the last byte of the old range, which has to survive the growth to 10000. The last
    // byte of the new range must read as 0.
    a.data[3] = 9;
    a.SetLength(10000);
    EXPECT_EQ(a.length, 10000);
    EXPECT_EQ(a.data[3], 9);
    EXPECT_EQ(a.data[9999], 0);
    a.SetLength(0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.length, 0);
}

int g_getterCalls = 0;
// Returns the array index it was given, which shows that the index reaches the accessor unchanged.
// The counter shows whether an accessor was called at all.
bool CountingGetter(CInstance*, int32_t index, RValue* out)
{
    ++g_getterCalls;
    *out = Real(index);
    return true;
}
bool AcceptingSetter(CInstance*, int32_t, RValue*) { return true; }

TEST_F(BuiltIns, InstanceSlotsGoToAccessorsAndStructsKeepPlainMembers)
{
    Variable_BuiltIn_Add("x", CountingGetter, AcceptingSetter);
    Variable_BuiltIn_Add("id", CountingGetter, nullptr);
    // Moving the mark past both entries makes slots 0 and 1 instance variables. It has to follow
    // the two adds, since it copies the count.
    g_BuiltInInstanceMark = g_BuiltInVariableCount;
    CScriptObject* instance = NewObject(OBJECT_KIND_INSTANCE, 100001);
    CScriptObject* s = NewObject(OBJECT_KIND_STRUCT);
    RValue out = Undefined(), five = Real(5);

    EXPECT_TRUE(Variable_GetValueBySlot(instance, 0, 3, &out, false, false));
    EXPECT_EQ(out.real, 3);
    EXPECT_TRUE(Variable_SetValueBySlot(instance, 0, kNoIndex, &five));
    EXPECT_THAT(RaisedBy([&] { Variable_SetValueBySlot(instance, 1, kNoIndex, &five); }),
                HasSubstr("unable to set built in variable id\n"));

    // On a struct, slot 0 is an ordinary member named x.
    g_getterCalls = 0;
    // A read of a missing member returns false and also overwrites the result with the unset kind,
    // so the 3 from the instance read does not linger.
    EXPECT_FALSE(Variable_GetValueBySlot(s, 0, kNoIndex, &out, false, false));
    EXPECT_EQ(RValue_GetKind(&out), static_cast<uint32_t>(RV_UNSET));
    EXPECT_TRUE(Variable_SetValueBySlot(s, 0, kNoIndex, &five));
    EXPECT_TRUE(Variable_GetValueBySlot(s, 0, kNoIndex, &out, false, false));
    EXPECT_EQ(out.real, 5);
    EXPECT_EQ(g_getterCalls, 0);
}

TEST_F(BuiltIns, AbsentVariablesPrototypesAndReadsForWriting)
{
    // Far above the 500 slots the table can hold, so the accesses below concern ordinary
    // variables. Neither object has id + 1, which the read for writing relies on.
    const int32_t id = 100003;
    CScriptObject* base = NewObject(OBJECT_KIND_STRUCT);
    CScriptObject* derived = NewObject(OBJECT_KIND_STRUCT);
    derived->m_prototype = base;
    RValue out = Undefined(), two = Real(2), three = Real(3);

    Variable_SetValueBySlot(base, id, kNoIndex, &two);
    EXPECT_TRUE(Variable_GetValueBySlot(derived, id, kNoIndex, &out, false, false));
    EXPECT_EQ(out.real, 2);
    EXPECT_EQ(g_VariableHolder, nullptr);  // restored
    // A write makes the derived object's own member; the prototype keeps its.
    Variable_SetValueBySlot(derived, id, kNoIndex, &three);
    Variable_GetValueBySlot(base, id, kNoIndex, &out, false, false);
    EXPECT_EQ(out.real, 2);
    Variable_GetValueBySlot(derived, id, kNoIndex, &out, false, false);
    EXPECT_EQ(out.real, 3);

    // Reading an absent variable for writing leaves an empty array in it.
    EXPECT_TRUE(Variable_GetValueBySlot(derived, id + 1, kNoIndex, &out, true, false));
    EXPECT_EQ(RValue_GetKind(&out), static_cast<uint32_t>(RV_ARRAY));
    // Looks in the derived object's own variables, without the prototype, to show that the array
    // was stored there and not merely returned.
    RValue* cell = derived->m_variables->Find(id + 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(RValue_GetKind(cell), static_cast<uint32_t>(RV_ARRAY));
    EXPECT_EQ(cell->arr->length, 0);
    RValue_Free(&out);
}

// Never called; the test only compares its address with the one stored in the method.
void SomeBuiltIn(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(BuiltIns, GlobalsKeepAttributesAndFunctionNamesReadAsMethods)
{
    CScriptObject* global = NewObject(OBJECT_KIND_STRUCT);
    // The global object needs a nonzero slot count to take part in reads and writes; the end of
    // the test sets it to 0 and the same read fails.
    global->m_slotCount = 4;
    Object_SetGlobal(global);
    VARI_InitTables(0, 2);
    // The variable and the function share nothing but this name, which is what links the unset
    // global to the function.
    const int32_t id = Variable_GetOrCreateId("some_builtin");
    Function_Add("some_builtin", SomeBuiltIn, 0);
    RValue out = Undefined(), one = Real(1);

    // Never set, named like a built-in function: a method that calls it.
    EXPECT_TRUE(Variable_Global_GetBySlot(id, kNoIndex, &out, false, false));
    ASSERT_EQ(RValue_GetKind(&out), static_cast<uint32_t>(RV_OBJECT));
    ASSERT_EQ(out.obj->m_objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(static_cast<CScriptMethod*>(out.obj)->m_builtin, SomeBuiltIn);
    // The read handed out a method object, which the test releases itself before out is used
    // again.
    CScriptObject::Free(out.obj, false);

    Variable_Global_SetBySlot(2, kNoIndex, &one);
    RValue* cell = global->m_variables->Find(2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flags, 7u);
    // The first write created the cell with flags 7. Changing them by hand before the second write
    // shows that writing an existing global leaves its attributes alone.
    cell->flags = RVF_ENUMERABLE;
    Variable_Global_SetBySlot(2, kNoIndex, &one);
    EXPECT_EQ(cell->flags, static_cast<uint32_t>(RVF_ENUMERABLE));
    EXPECT_TRUE(Variable_Global_GetBySlot(2, kNoIndex, &out, false, false));
    EXPECT_EQ(out.real, 1);

    global->m_slotCount = 0;  // a global object without slots takes nothing
    EXPECT_FALSE(Variable_Global_GetBySlot(2, kNoIndex, &out, false, false));
}

// The name must be registered already: an unknown one gives -1, which is no valid position in the
// table.
const BuiltInVariable& Entry(const char* name) { return g_BuiltInVariables[Variable_BuiltIn_Find(name)]; }

TEST_F(BuiltIns, AccessorsThatNeedNoGameWorldAndDefaultsForTheRest)
{
    Variable_BuiltIn_AddInstance();
    Variable_BuiltIn_AddGlobals();
    RValue out = Undefined();
    EXPECT_TRUE(Entry("NaN").getter(nullptr, kNoIndex, &out));
    EXPECT_TRUE(std::isnan(out.real));
    Entry("infinity").getter(nullptr, kNoIndex, &out);
    EXPECT_EQ(out.real, INFINITY);
    Entry("pointer_invalid").getter(nullptr, kNoIndex, &out);
    EXPECT_EQ(RValue_GetKind(&out), static_cast<uint32_t>(RV_PTR));
    EXPECT_EQ(out.i64, -1);
    Entry("current_month").getter(nullptr, kNoIndex, &out);
    EXPECT_GE(out.real, 1);
    EXPECT_LE(out.real, 12);

    // The setter treats 0.5 and above as true. Writing 0.5 first and 0.49 second shows both that
    // the flag is set and that a lower value clears it.
    RValue half = Real(0.5), low = Real(0.49);
    Entry("error_occurred").setter(nullptr, kNoIndex, &half);
    EXPECT_TRUE(g_ErrorState.occurred);
    Entry("error_occurred").setter(nullptr, kNoIndex, &low);
    EXPECT_FALSE(g_ErrorState.occurred);

    // Nobody installed these: reads and writes fail naming the variable.
    EXPECT_THAT(RaisedBy([&] { EXPECT_FALSE(Entry("x").getter(nullptr, kNoIndex, &out)); }),
                HasSubstr("built-in variable x is not available in this build yet"));
    EXPECT_THAT(RaisedBy([&] { Entry("keyboard_string").setter(nullptr, kNoIndex, &half); }),
                HasSubstr("built-in variable keyboard_string is not available in this build yet"));
    EXPECT_THAT(RaisedBy([&] { Entry("rollback_game_running").getter(nullptr, kNoIndex, &out); }),
                HasSubstr("built-in variable rollback_game_running is not available in this build yet"));
}

TEST_F(BuiltIns, ASubsystemInstallsItsAccessorsIntoTheSlotItsNameHas)
{
    Variable_BuiltIn_AddInstance();
    Variable_BuiltIn_AddGlobals();
    const int32_t slot = Variable_BuiltIn_Find("fps");
    // An install must match the entry's assignability: a setter for a read-only name, a missing
    // setter for an assignable one and an unknown name are all refused. A successful install
    // replaces the accessors and keeps the slot, so numbers looked up earlier stay valid.
    EXPECT_FALSE(Variable_BuiltIn_Install("fps", ReadSeven, AcceptingSetter));  // read only
    EXPECT_FALSE(Variable_BuiltIn_Install("x", ReadSeven, nullptr));             // assignable
    EXPECT_FALSE(Variable_BuiltIn_Install("no_such_variable", ReadSeven, nullptr));
    EXPECT_TRUE(Variable_BuiltIn_Install("fps", ReadSeven, nullptr));
    EXPECT_TRUE(Variable_BuiltIn_Install("x", ReadSeven, AcceptingSetter));
    EXPECT_EQ(Variable_BuiltIn_Find("fps"), slot);
    RValue out = Undefined();
    EXPECT_TRUE(g_BuiltInVariables[slot].getter(nullptr, kNoIndex, &out));
    EXPECT_EQ(out.real, 7);
    EXPECT_EQ(Entry("x").setter, AcceptingSetter);
}

}  // namespace

}  // namespace builtin_variables_test
