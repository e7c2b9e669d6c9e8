// Recycled "Locals" objects: a call's locals object stays out of the
// collector's table for its whole life unless it is left to the collector;
// a reused one is fresh to the code (no local of the earlier call is
// present), and one that carries more than a call's own state is not
// recycled.
#include "core/GarbageCollector.h"
#include "core/ScriptObject.h"
#include "vm/Interpreter.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

namespace locals_pool_test {

namespace {

TEST(LocalsPoolTest, AReusedLocalsObjectIsFreshAndNeverInTheCollectorsTable)
{
    const int32_t objects = GC_ObjectCount();
    CScriptObject* first = Locals_Create(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GC_ObjectCount(), objects);
    EXPECT_LT(first->m_gcSlot, 0);
    *first->FindOrAddVariable(1) = vm::MakeReal(7);
    *first->FindOrAddVariable(2) = vm::MakeReal(8);
    const int32_t pooled = Locals_PooledCount();
    VM_FreeLocals(first);
    EXPECT_EQ(Locals_PooledCount(), pooled + 1);
    EXPECT_EQ(GC_ObjectCount(), objects);

    CScriptObject* again = Locals_Create(5);
    EXPECT_EQ(again, first);
    EXPECT_EQ(GC_ObjectCount(), objects);
    EXPECT_LT(again->m_gcSlot, 0);
    EXPECT_EQ(again->m_slotCount, 5);
    EXPECT_EQ(again->m_prev, nullptr);
    EXPECT_STREQ(again->m_className, "Locals");
    ASSERT_NE(again->m_variables, nullptr);
    EXPECT_EQ(again->m_variables->Count(), 0);
    EXPECT_EQ(again->m_variables->Find(1), nullptr);  // unset: absent
    EXPECT_EQ(again->m_variables->Find(2), nullptr);
    // The emptied map takes new locals as a fresh one does.
    *again->FindOrAddVariable(2) = vm::MakeReal(9);
    EXPECT_EQ(again->m_variables->Find(2)->real, 9);
    VM_FreeLocals(again);
}

// Left to the collector, it has a slot; freed after all, it waits out of
// the table again.
TEST(LocalsPoolTest, ALocalsObjectLeftToTheCollectorIsCountedUntilFreed)
{
    const int32_t objects = GC_ObjectCount();
    CScriptObject* locals = Locals_Create(2);
    Locals_LeaveToCollector(locals);
    EXPECT_GE(locals->m_gcSlot, 0);
    EXPECT_EQ(GC_ObjectCount(), objects + 1);
    VM_FreeLocals(locals);
    EXPECT_LT(locals->m_gcSlot, 0);
    EXPECT_EQ(GC_ObjectCount(), objects);
}

// A locals object that something else changed goes the usual way.
TEST(LocalsPoolTest, ALocalsObjectWithMoreThanCallStateIsNotRecycled)
{
    struct Case {
        const char* name;
        void (*change)(CScriptObject*);
    };
    const Case cases[] = {
        {"prototype", [](CScriptObject* o) { o->m_prototype = Struct_GetPrototype(); }},
        {"hooks", [](CScriptObject* o) { o->SetDefaultHooks(); }},
        {"class", [](CScriptObject* o) { o->m_className = "Object"; }},
        {"not extensible", [](CScriptObject* o) { o->m_flags &= ~OBJ_EXTENSIBLE; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptObject* locals = Locals_Create(2);
        c.change(locals);
        const int32_t pooled = Locals_PooledCount();
        const int32_t objects = GC_ObjectCount();
        VM_FreeLocals(locals);
        EXPECT_EQ(Locals_PooledCount(), pooled);
        EXPECT_EQ(GC_ObjectCount(), objects);
    }
}

}  // namespace

}  // namespace locals_pool_test
