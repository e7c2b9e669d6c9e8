// Variables through targets: instance ids, object indices with their
// children and waiting instances, all instances; the iterator's order and
// the number-to-instance conversion; the messages that name the target.
#include "WorldFixture.h"

#include "core/Error.h"
#include "vm/Variables.h"
#include "world/InstanceIterator.h"

namespace target_access_test {

namespace {

using TargetAccessTest = WorldTest;

TEST_F(TargetAccessTest, ScopesReachInstancesByIdAndByObjectIndex)
{
    CInstance* a = Make(kBase);   // 100001
    CInstance* b = Make(kChild);  // 100002
    SetVar(a, "hp", 1);
    SetVar(b, "hp", 2);
    // With instance, the scope counts from 100000, so {instance, scope=2} is id 100002, which is
    // b. Without it the scope is an object index, and 2 is kLoner, which has no instance here.
    struct Case {
        const char* name;
        const char* text;
        // Only the start of the result: the check cuts the real one to this length, because error
        // messages go on after it.
        const char* result;
    } const cases[] = {
        {"by id", "push.v $hp$ {instance, scope=2}\nret.v", "real 2"},
        {"by object index: the first instance", "push.v $hp$ {scope=0}\nret.v", "real 1"},
        {"a child's own index", "push.v $hp$ {scope=1}\nret.v", "real 2"},
        {"all: the room's first", "push.v $hp$ {all}\nret.v", "real 1"},
        {"a popped instance id", "push.i 100002\npush.v $hp$ {stack}\nret.v", "real 2"},
        {"a number as stack target", "push.d 1.0\nconv.d.v\npush.v $hp$ {stacktop}\nret.v", "real 2"},
        {"no instance to read: the unset message without a name",
         "push.v $hp$ {scope=2}\nret.v", "error: Variable <unknown_object>.hp("},
        {"no instance to write", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {scope=2}",
         "error: Unable to find any instance for object index '2' name 'obj_loner'"},
        {"unset on the instance names its object",
         "push.v $mp$ {scope=0}\nret.v", "error: Variable obj_base.mp("},
    };
    for (const Case& c : cases) {
        const std::string result = Result(c.text);
        EXPECT_EQ(result.substr(0, strlen(c.result)), c.result) << c.name;
    }

    // A write through the object index reaches every instance of it and
    // of its children; through an id only that one.
    EXPECT_EQ(Result("push.i.e 7\nconv.i.v\npop.v.v $hp$ {scope=0}\npush.i.e 9\nconv.i.v\npop.v.v $mp$ {instance, scope=1}\n"
                     "push.v $hp$ {instance, scope=2}\nret.v"),
              "real 7");
    // The first write goes through index 0 and reaches a as well as b, an instance of the child.
    // The second names id 100001, so b's mp must not become 9.
    EXPECT_EQ(Var(a, "hp"), "real 7");
    EXPECT_EQ(Var(a, "mp"), "real 9");
    EXPECT_NE(Var(b, "mp"), "real 9");
}

TEST_F(TargetAccessTest, WaitingDeactivatedAndDestroyedInstances)
{
    CInstance* active = Make(kLoner);
    // Only the flag is set and no list is changed, so the lookup by object index has to skip the
    // instance because of its flag.
    active->m_instanceFlags |= INSTANCE_DEACTIVATED;
    SetVar(active, "hp", 5);
    RValue out = {{0.0}, 0, RV_UNSET};
    const int32_t hp = Variable_GetOrCreateId("hp");
    // All deactivated: the object index finds nothing, the id still does.
    EXPECT_FALSE(Variable_GetValueOnTarget(kLoner, hp, kNoIndex, &out, false, false));
    // The flag says that the read failed for want of an instance, not for want of the variable.
    EXPECT_TRUE(g_VariableNoInstance);
    EXPECT_TRUE(Variable_GetValueOnTarget(active->m_id, hp, kNoIndex, &out, false, false));
    EXPECT_EQ(ShowValue(out), "real 5");

    // Created in this step (the pending-change list), not yet in the object's list.
    auto* waiting = new CInstance(0, 0, 100050, kChild, false);
    // Built by hand with a fixed id, so the id map, the room and the pending list each have to be
    // told about it.
    waiting->AddToIdMap();
    Room_AddInstance(waiting);
    g_World.pending.push_back(waiting);
    SetVar(waiting, "hp", 8);
    // The waiting instance is a kChild, so asking for kBase finds it only if the pending list is
    // searched with parents taken into account.
    EXPECT_TRUE(Variable_GetValueOnTarget(kBase, hp, kNoIndex, &out, false, false));
    EXPECT_EQ(ShowValue(out), "real 8");
    RValue nine = Real(9);
    EXPECT_TRUE(Variable_SetValueOnTarget(kBase, hp, kNoIndex, &nine));
    EXPECT_EQ(Var(waiting, "hp"), "real 9");

    // A destroyed instance's id: the write fails without a message; an
    // unknown id raises; so does -3 in a room without live instances.
    active->m_instanceFlags = INSTANCE_DESTROYED;
    waiting->m_instanceFlags |= INSTANCE_DESTROYED;
    EXPECT_FALSE(Variable_SetValueOnTarget(active->m_id, hp, kNoIndex, &nine));
    // Returns a copy of the message, or "no error" when the write came back normally, so a silent
    // failure and a raise can be told apart.
    const auto raised = [&](int32_t target) {
        try {
            Variable_SetValueOnTarget(target, hp, kNoIndex, &nine);
        } catch (const ZAVOZIrorezedu& e) {
            return std::string(e.m_value.obj->FindVariableByName("message")->str->text);
        }
        return std::string("no error");
    };
    // The cut is one character longer than the 53 expected, so the message must end at the closing
    // quote: no object name follows, unlike for index 2 in the test above. The -3 check works the
    // same way with 50 and 49.
    EXPECT_EQ(raised(100999).substr(0, 54), "Unable to find any instance for object index '100999'");
    EXPECT_EQ(raised(-3).substr(0, 50), "Unable to find any instance for object index '-3'");
    // Reading from the same target does not raise; it returns false and sets the flag.
    EXPECT_FALSE(Variable_GetValueOnTarget(-3, hp, kNoIndex, &out, false, false));
    EXPECT_TRUE(g_VariableNoInstance);
}

TEST_F(TargetAccessTest, IteratorOrderAndNumberToInstance)
{
    CInstance* base = Make(kBase);
    CInstance* child = Make(kChild);
    Make(kLoner);
    auto* activated = new CInstance(0, 0, 100060, kChild, false);
    activated->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST | INSTANCE_CREATED;
    activated->AddToIdMap();
    Room_AddInstance(activated);
    g_World.activationChanged.push_back(activated);
    std::vector<CInstance*> seen;
    CInstanceIterator it(kBase, nullptr, nullptr, false);
    // Next gives the current instance, or null at the end, and Advance moves on, so each pass
    // needs both.
    for (CInstance* i; (i = it.Next()); it.Advance()) seen.push_back(i);
    // The object's own list comes first, then its child's, then the activation-changed set. The
    // kLoner instance must not appear.
    EXPECT_EQ(seen, (std::vector<CInstance*>{base, child, activated}));
    // Target -4 selects nothing, while an instance id selects just that instance.
    EXPECT_EQ(CInstanceIterator(-4, nullptr, nullptr, false).Next(), nullptr);
    EXPECT_EQ(CInstanceIterator(child->m_id, nullptr, nullptr, false).Next(), child);

    // The activation-changed set wins over the object's own list.
    EXPECT_EQ(Instance_FindByObjectOrId(kChild), activated);
    EXPECT_EQ(Instance_FindByObjectOrId(base->m_id), base);
    // 77 is neither an object index nor an instance id in use here, so the conversion raises
    // instead of returning null.
    EXPECT_THROW(Instance_FindByObjectOrId(77), ZAVOZIrorezedu);
}

TEST_F(TargetAccessTest, TargetNamesInMessages)
{
    CInstance* base = Make(kBase);
    CScriptObject* point = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    // The message name drops the script prefix, giving "point", and the numbered name of the other
    // struct is reduced to "struct".
    point->m_className = "vxl_Script_point";
    CScriptObject* plain = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    plain->m_className = "___struct___12";
    // Target -1 takes its name from the first argument and -2 from the second. An object index
    // gives the object's name only while an instance exists: kBase has one, kLoner has none.
    EXPECT_STREQ(Variable_TargetName(nullptr, nullptr, kBase), "obj_base");
    EXPECT_STREQ(Variable_TargetName(ObjectAsInstance(point), nullptr, -1), "point");
    EXPECT_STREQ(Variable_TargetName(nullptr, ObjectAsInstance(plain), -2), "struct");
    EXPECT_STREQ(Variable_TargetName(nullptr, nullptr, kLoner), "<unknown_object>");
    EXPECT_STREQ(Variable_TargetName(ObjectAsInstance(base), nullptr, -1), "obj_base");
    CScriptObject::Free(point, false);
    CScriptObject::Free(plain, false);
}

}  // namespace

}  // namespace target_access_test
