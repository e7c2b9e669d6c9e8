// New instances, their allocation and variables, and the iterator over
// every kind of target: without a room, ids of deactivated instances, and an
// object target's order through the object list, the pending list, the
// activation-changed set and the deactivated list.
#include "EventFixture.h"

#include "world/InstanceIterator.h"

namespace event_test {
namespace instance_iteration_test {
namespace {

using InstanceTest = EventTest;

std::string Walk(int32_t target, bool includeDeactivated, CInstance* self = nullptr)
{
    std::string ids;
    CInstanceIterator it(target, self, nullptr, includeDeactivated);
    for (CInstance* i; (i = it.Next()); it.Advance()) ids += (ids.empty() ? "" : " ") + std::to_string(i->m_id - 100000);
    return ids;
}

TEST_F(InstanceTest, ANewInstanceStartsFromItsDefaults)
{
    objects[kLoner].m_flags |= OBJECT_PERSISTENT;
    CInstance* i = Instance_Create(12.5f, 7, nextId++, kLoner);
    CScriptObject* o = InstanceAsObject(i);
    for (int32_t a = 0; a < kAlarmCount; ++a) EXPECT_EQ(-1, i->m_alarms[a]);
    EXPECT_EQ(270.0f, i->m_gravityDirection);
    EXPECT_EQ(12.5f, i->m_xStart);
    EXPECT_EQ(12.5f, i->m_xPrevious);
    EXPECT_TRUE(i->m_instanceFlags & INSTANCE_DRAWN_BY_SEQUENCE);
    EXPECT_EQ(Var(o, "persistent"), "real 1");
    EXPECT_EQ(Var(o, "visible"), "real 1");
    EXPECT_EQ(Var(o, "path_scale"), "real 1");
    EXPECT_EQ(Var(o, "timeline_speed"), "real -1");
    SetVar(o, "path_speed", 2);
    EXPECT_EQ(Var(o, "path_scale"), "real 0");
    EXPECT_EQ(Var(o, "timeline_speed"), "real 1");
    SetVar(o, "path_position", 1.5);
    EXPECT_EQ(Var(o, "path_position"), "real 1");
    SetVar(o, "visible", 0.4);
    EXPECT_EQ(Var(o, "visible"), "real 0");
    SetVar(o, "visible", -1);
    EXPECT_EQ(Var(o, "visible"), "real 1");
    SetVar(o, "alarm", 3.9);  // no index: alarm 0
    EXPECT_EQ(3, i->m_alarms[0]);
    RValue id = {{0.0}, 0, RV_UNSET};
    Variable_GetValueBySlot(o, Variable_GetOrCreateId("id"), kNoIndex, &id, false, false);
    EXPECT_EQ(RV_REF, RValue_GetKind(&id));
    EXPECT_EQ(static_cast<int64_t>(REFKIND_INSTANCE) << 32 | i->m_id, id.i64);
}

// The step walks fetch one cache line for each group of step fields, and the
// type itself demands no such alignment: the allocation gives it.
TEST_F(InstanceTest, NewInstancesStartOnACacheLine)
{
    for (int32_t n = 0; n < 8; ++n) {
        const CInstance* i = Instance_Create(0, 0, nextId++, kLoner);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(i) % kInstanceLineBytes) << "instance " << n;
    }
    static_assert(alignof(CInstance) <= alignof(std::max_align_t));
}

TEST_F(InstanceTest, IterationWithoutARoomAndOverIds)
{
    CRoom* room = g_World.room;
    g_World.room = nullptr;
    EXPECT_EQ("", Walk(-3, true));
    g_World.room = room;
    CInstance* a = Make(kBase);
    Make(kLoner);
    EXPECT_EQ("1 2", Walk(-3, false));
    EXPECT_EQ("", Walk(-4, true));
    a->Deactivate();
    World_ApplyDeferred();
    EXPECT_EQ("1", Walk(a->m_id, false));
    EXPECT_EQ("1", Walk(-1, false, a));
}

TEST_F(InstanceTest, AnObjectTargetVisitsEveryPlaceInstancesWaitIn)
{
    CInstance* base = Make(kBase);        // 1
    CInstance* child = Make(kChild);      // 2
    Make(kGrandchild);                    // 3
    CInstance* changed = Make(kLoner);    // 4
    CInstance* activated = Make(kChild);  // 5
    CInstance* asleep = Make(kChild);     // 6
    activated->Deactivate();
    asleep->Deactivate();
    World_ApplyDeferred();
    EXPECT_EQ("1 2 3", Walk(kBase, false));
    changed->ChangeObject(kChild);
    activated->Activate();
    // Joining order, then changed into it, then activated, then (asked) the
    // deactivated list, which holds the activated one until the upkeep.
    EXPECT_EQ("1 2 3 4 5", Walk(kBase, false));
    EXPECT_EQ("1 2 3 4 5 5 6", Walk(kBase, true));
    // Still under its old type until the upkeep.
    EXPECT_EQ("4", Walk(kLoner, false));
    World_ApplyDeferred();
    EXPECT_EQ("", Walk(kLoner, false));
    EXPECT_EQ("1 2 3 4 5", Walk(kBase, false));
    EXPECT_EQ("2 3 4 5", Walk(kChild, false));
    // Deactivated in this step: still found for its object until the upkeep.
    child->Deactivate();
    EXPECT_EQ("2 3 4 5", Walk(kChild, false));
    World_ApplyDeferred();
    EXPECT_EQ("3 4 5", Walk(kChild, false));
    EXPECT_EQ("3 4 5 6 2", Walk(kChild, true));
    (void)base;
}

}  // namespace
}  // namespace instance_iteration_test
}  // namespace event_test
