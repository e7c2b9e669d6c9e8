// The hook record through which the interpreter reaches the layers above
// it: what each empty entry gives, and that filled entries are used.
#include "Values.h"
#include "harness/VMHarness.h"

#include "vm/FunctionTable.h"
#include "vm/Methods.h"
#include "vm/RefKind.h"
#include "vm/VMHooks.h"

#include <gtest/gtest.h>

#include <string>

namespace vmhooks_test {

namespace {

// These tests set functions in the record that VM_Hooks() returns and compare what the
// interpreter's entry points and short assembled programs give with and without them. The fixture
// resets the record before and after each test, so a function set by one test cannot answer in
// another. A test that fills or changes the script lookup calls VM_ScriptsChanged() before it asks
// the interpreter again.
class VMHooksTest : public ::testing::Test {
protected:
    void SetUp() override { VM_ResetHooks(); }
    void TearDown() override
    {
        VM_ResetHooks();
        Function_Shutdown();
    }
};

TEST_F(VMHooksTest, EmptyEntriesGiveTheDefaultsOfABuildWithoutTheirLayer)
{
    // A non-null marker that the test never follows; it lets the check after VM_ScriptLookup show
    // that a failed lookup also sets the caller's pointer to null.
    CCodeObject* code = reinterpret_cast<CCodeObject*>(1);
    RValue result = Undefined();
    EXPECT_EQ(VM_InstanceGetId(nullptr), -1);
    EXPECT_EQ(VM_InstanceFindById(100000), nullptr);
    EXPECT_FALSE(VM_InstanceObjectIsManaged(nullptr));
    EXPECT_FALSE(VM_InstanceIsManaged(nullptr));
    EXPECT_STREQ(VM_InstanceGetObjectName(nullptr), "<undefined>");
    EXPECT_FALSE(VM_ScriptLookup(0, &code));
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(VM_ScriptEntry(0), nullptr);
    EXPECT_FALSE(VM_ExtensionCall(nullptr, nullptr, 1, 0, nullptr, &result));
    EXPECT_FALSE(VM_RollbackIsActive());
    EXPECT_EQ(VM_RollbackReadOnlyDepth(), 0);
    EXPECT_STREQ(VM_RollbackReadOnlyReason(), "");
    EXPECT_TRUE(VM_DateIsLocalTimeZone());
}

void Seven(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = Real(7); }

bool OnlyScriptTwo(int32_t index, CCodeObject** code)
{
    *code = nullptr;
    return index == 2;
}

TEST_F(VMHooksTest, CallablesAreBuiltInsAndTheScriptsTheScriptTableKnows)
{
    Function_Add("seven", Seven, 0);
    // Each value is judged twice. 0 is the function registered above and 1 is nothing; 100002 is
    // script 2, and 100001 is script 1, which OnlyScriptTwo rejects. A script reference is judged
    // by its index like a plain number, so index 0 is again the built-in.
    struct Case {
        RValue value;
        bool withoutScripts;
        bool withScripts;
    } const cases[] = {
        {Real(0), true, true},          {Int32(0), true, true},           {Real(1), false, false},
        {Real(100002), false, true},    {Int64(100002), false, true},     {Real(100001), false, false},
        {Ref(REFKIND_SCRIPT, 100002), false, true}, {Ref(REFKIND_SCRIPT, 0), true, true},
        {Real(500001), false, false},   {Real(-1), false, false},         {Undefined(), false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Method_IsCallable(&c.value), c.withoutScripts) << c.value.real;
    // Three cases turn callable with the hook: 100002 as a real, as an int64 and as a script
    // reference.
    VM_Hooks().scriptLookup = OnlyScriptTwo;
    VM_ScriptsChanged();
    for (const Case& c : cases) EXPECT_EQ(Method_IsCallable(&c.value), c.withScripts) << c.value.real;
}

// The script table of the test below: script 0 is whichever code is current.
CCodeObject* g_currentScript = nullptr;
bool CurrentScript(int32_t index, CCodeObject** code)
{
    *code = index == 0 ? g_currentScript : nullptr;
    return index == 0;
}

TEST_F(VMHooksTest, ACallSeesTheScriptTableAsItIsAfterItChanges)
{
    VMHarness vm;
    CCodeObject* one = vm.Compile("one", "push.i.e 1\nconv.i.v\nret.v");
    CCodeObject* two = vm.Compile("two", "push.i.e 2\nconv.i.v\nret.v");
    CCodeObject* caller = vm.Compile("caller", "call.i 100000 {argc=0}\nret.v");
    ASSERT_TRUE(one && two && caller);
    VM_Hooks().scriptLookup = CurrentScript;
    g_currentScript = one;
    VM_ScriptsChanged();
    // The second run passes through a call site that has already run once, so a repeated call must
    // reach script 0 as well.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(vm.RunCode(caller).value.real, 1);
    // The table now gives script 0 other code (as when the scripts are
    // prepared again): the same call site calls it.
    g_currentScript = two;
    VM_ScriptsChanged();
    EXPECT_EQ(vm.RunCode(caller).value.real, 2);
    g_currentScript = nullptr;
}

bool Extension(CInstance*, CInstance*, int32_t number, int32_t argc, RValue* args, RValue* result)
{
    // A call to 500003 arrives here as number 3 with one argument of 4, so the result is 3 * 100 +
    // 1 * 10 + 4 = 314; a wrong number, count or argument would show in it.
    if (number != 3) return false;
    *result = Real(number * 100 + argc * 10 + args[0].real);
    return true;
}

TEST_F(VMHooksTest, ExtensionCallsGoThroughTheHookAndGiveUndefinedWithoutIt)
{
    VMHarness vm;
    const char* program = "push.i.e 4\nconv.i.v\ncall.i 500003 {argc=1}\nret.v";
    VMRun run = vm.Run(program);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(RValue_GetKind(&run.value), static_cast<uint32_t>(RV_UNDEFINED));
    VM_Hooks().extensionCall = Extension;
    run = vm.Run(program);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.value.real, 314);
}

}  // namespace

}  // namespace vmhooks_test
