// Recycled "Locals" objects: a reused one is a fresh object to the collector
// and to the code (no local of the earlier call is present), and one that
// carries more than a call's own state is not recycled.
#include "core/GarbageCollector.h"
#include "core/ScriptObject.h"
#include "vm/Interpreter.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalsPoolTest, AReusedLocalsObjectIsFreshAndCountedOnce)
{
    CScriptObject* first = Locals_Create(3);
    ASSERT_NE(first, nullptr);
    const int32_t objects = GC_ObjectCount();
    *first->FindOrAddVariable(1) = vm::MakeReal(7);
    const int32_t pooled = Locals_PooledCount();
    VM_FreeLocals(first);
    EXPECT_EQ(Locals_PooledCount(), pooled + 1);
    EXPECT_EQ(GC_ObjectCount(), objects - 1);  // out of the table while it waits

    CScriptObject* again = Locals_Create(5);
    EXPECT_EQ(again, first);
    EXPECT_EQ(GC_ObjectCount(), objects);
    EXPECT_GE(again->m_gcSlot, 0);
    EXPECT_EQ(again->m_slotCount, 5);
    EXPECT_EQ(again->m_prev, nullptr);
    EXPECT_STREQ(again->m_className, "Locals");
    EXPECT_EQ(again->m_variables ? again->m_variables->Find(1) : nullptr, nullptr);  // unset: absent
    VM_FreeLocals(again);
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
        EXPECT_EQ(GC_ObjectCount(), objects - 1);
    }
}

}  // namespace
