// with blocks over instances and structs: how many times and in which order
// the body runs for each form of the pending list, break, instances
// destroyed by the body, and self and other inside and after the block.
#include "WorldFixture.h"

#include "core/Error.h"
#include "core/MemoryManager.h"

#include <string>
#include <vector>

namespace with_test {

namespace {

std::vector<std::string> g_visits;

std::string Id(CInstance* i)
{
    CScriptObject* o = InstanceAsObject(i);
    if (!o) return "-";
    return o->m_objectKind == OBJECT_KIND_INSTANCE ? std::to_string(static_cast<CInstance*>(o)->m_id - 100000) : "s";
}

// Records "self/other" of each call.
void Visit(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    g_visits.push_back(Id(self) + "/" + Id(other));
    result = Real(0);
}

// Destroys the instance with the id given.
void Destroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc > 0) {
        if (CInstance* i = Instance_FindById(static_cast<int32_t>(args[0].real))) i->m_instanceFlags |= INSTANCE_DESTROYED;
    }
    result = Real(0);
}

class WithTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Function_Add("t_visit", Visit, 0);
        Function_Add("t_destroy", Destroy, 1);
        g_visits.clear();
    }
    // Runs the text and gives the visits, joined.
    std::string Visits(const std::string& text, CScriptObject* self = nullptr)
    {
        g_visits.clear();
        const std::string result = Result(text, self);
        std::string all;
        for (const std::string& v : g_visits) all += (all.empty() ? "" : " ") + v;
        return result.rfind("error", 0) == 0 ? result : all;
    }
};

// The body records self/other; after the block so does the code.
std::string WithOver(const std::string& target)
{
    return target + "pushenv foot\nbody: call.i t_visit {argc=0}\npopz.v\nfoot: popenv body\n"
                    "call.i t_visit {argc=0}\npopz.v\n";
}

TEST_F(WithTest, TheBodyRunsOncePerInstanceInEachListForm)
{
    // Collection order: the object's own list, then the child's instances.
    std::vector<CInstance*> made;
    for (int i = 0; i < 5; ++i) made.push_back(Make(i < 3 ? kBase : kChild));  // 1 2 3 base, 4 5 child
    Make(kLoner);                                                               // 6
    struct Case {
        const char* name;
        std::string target;
        const char* visits;
    } const cases[] = {
        {"no instance", "push.i.e 7\n", "-/-"},
        {"one instance by id", "push.i 100006\n", "6/- -/-"},
        {"one object's instance", "push.i.e 2\n", "6/- -/-"},
        {"two: in collection order", "push.i.e 1\n", "4/- 5/- -/-"},
        {"five: the last first, then in reverse", "push.i.e 0\n", "5/- 4/- 3/- 2/- 1/- -/-"},
        {"all of the room", "push.i.e -3\n", "6/- 5/- 4/- 3/- 2/- 1/- -/-"},
        {"an id through a stack target", "push.d 100006.0\nconv.d.v\npush.i.e -9\n", "6/- -/-"},
        {"undefined runs nothing", "push.v $argument5$ {argument}\npush.i.e -9\n", "-/-"},
        {"noone runs nothing", "push.i.e -4\n", "-/-"},
    };
    for (const Case& c : cases) {
        const std::string visits = Visits(WithOver(c.target));
        EXPECT_EQ(visits.substr(0, strlen(c.visits)), c.visits) << c.name;
    }
}

TEST_F(WithTest, SelfAndOtherInsideAndAfterTheBlock)
{
    Make(kBase);  // 1
    Make(kBase);  // 2
    Make(kBase);  // 3
    CScriptObject* walker = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    SetVar(walker, "hp", 4);
    // Inside: self the instance, other the code's self; reads of other reach the walker.
    EXPECT_EQ(Visits(WithOver("push.i.e 0\n"), walker), "3/s 2/s 1/s s/s");
    EXPECT_EQ(Result("push.i 100002\npushenv foot\nbody: push.v $hp$ {other}\npush.i.e 10\nconv.i.v\nadd.v.v\n"
                     "pop.v.v $hp$ {self}\nfoot: popenv body\npush.v $hp$ {instance, scope=2}\nret.v",
                     walker),
              "real 14");
    // with (self) and with (other) swap them for one run.
    EXPECT_EQ(Visits("push.i 100001\npushenv foot1\nb1: push.i.e -2\npushenv foot2\nb2: call.i t_visit {argc=0}\npopz.v\n"
                     "foot2: popenv b2\npush.i.e -1\npushenv foot3\nb3: call.i t_visit {argc=0}\npopz.v\nfoot3: popenv b3\n"
                     "foot1: popenv b1\ncall.i t_visit {argc=0}\npopz.v\n",
                     walker),
              "s/1 1/1 s/s");
    CScriptObject::Free(walker, false);
}

TEST_F(WithTest, BreakRestoresSelfAndOtherAndDestroyedInstancesAreSkipped)
{
    for (int i = 0; i < 5; ++i) Make(kBase);
    CScriptObject* walker = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    // break at the first instance, in each form (1, 2, 5 instances).
    const char* kBreak = "pushenv foot\nbody: call.i t_visit {argc=0}\npopz.v\npopenv {exit}\nb done\n"
                         "foot: popenv body\ndone: call.i t_visit {argc=0}\npopz.v\n";
    EXPECT_EQ(Visits(std::string("push.i 100003\n") + kBreak, walker), "3/s s/s");
    EXPECT_EQ(Visits(std::string("push.i.e 0\n") + kBreak, walker), "5/s s/s");
    // The first visited destroys instance 2 (still pending) and 5 (running).
    EXPECT_EQ(Visits("push.i.e 0\npushenv foot\nbody: call.i t_visit {argc=0}\npopz.v\npush.i 100002\nconv.i.v\n"
                     "call.i t_destroy {argc=1}\npopz.v\nfoot: popenv body\n",
                     walker),
              "5/s 4/s 3/s 1/s");
    CScriptObject::Free(walker, false);
}

// Code given up inside a with block over many instances (a fatal error
// while errors are suppressed: the frames' items cannot be walked) still
// frees the block's list of pending instances.
TEST_F(WithTest, CodeGivenUpInsideABlockFreesItsPendingList)
{
    for (int i = 0; i < 5; ++i) Make(kBase);
    ASSERT_TRUE(harness->AddScript("fails", "push.i.e 0\npushenv foot\nbody: push.v $undefined$ {builtin}\npush.i.e 1\n"
                                            "conv.i.v\nadd.v.v\npopz.v\nfoot: popenv body\n"));
    CCodeObject* fails = harness->Script(0);
    ErrorQuietScope quiet;
    harness->RunCode(fails);  // the first run prepares the code
    const int64_t before = MemoryManager::BytesInUse();
    for (int run = 0; run < 3; ++run) harness->RunCode(fails);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);
}

TEST_F(WithTest, StructsAndTheTargetsThatCannotBeUsed)
{
    CScriptObject* point = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    CScriptObject* walker = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    SetVar(point, "x", 3);
    RValue p;
    RValue_SetObject(&p, point);
    const VMRun run = harness->Run("push.v $argument0$ {argument}\npushenv foot {struct}\nbody: call.i t_visit {argc=0}\n"
                                   "popz.v\nfoot: popenv body\ncall.i t_visit {argc=0}\npopz.v\n",
                                   {p}, ObjectAsInstance(walker));
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(g_visits, (std::vector<std::string>{"s/s", "s/s"}));
    EXPECT_EQ(Result("push.i.e -5\npushenv foot\nfoot: popenv foot\n"), "error: Cannot use global in with statement");
    EXPECT_EQ(Result("push.i.e -7\npushenv foot\nfoot: popenv foot\n"), "error: Cannot use local in with statement");
    CScriptObject::Free(point, false);
    CScriptObject::Free(walker, false);
}

}  // namespace

}  // namespace with_test
