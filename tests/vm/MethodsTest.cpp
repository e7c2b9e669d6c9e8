// call.v and Method_Call: numbers and script references bound into
// methods, method objects with native handlers or script code, bound and
// given self values, and the calls that cannot be made.
#include "ObjectDouble.h"
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/ScriptMethod.h"
#include "vm/BuiltinVariables.h"
#include "vm/CodeObject.h"
#include "vm/FrameSlots.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/Methods.h"
#include "vm/ObjectBuiltins.h"
#include "vm/ScriptEntry.h"
#include "vm/VMHooks.h"
#include "vm/ValueMakers.h"
#include "vm/ArrayElements.h"
#include "core/ObjectOps.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace methods_test {

namespace {

// The self value of the latest call to Sum, so a test can see which object a call really ran on.
CInstance* g_seenSelf = nullptr;
// A deque, because emplace_back leaves existing elements where they are: methods keep pointers to
// these entries while later scripts add more.
std::deque<CScriptEntry> g_entries;
// Entry is installed as a plain function and has no access to the fixture, so it finds the harness
// here. It is set only between SetUp and TearDown.
VMHarness* g_harness = nullptr;

void Sum(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    g_seenSelf = self;
    // Reads the real field without converting, so it suits only arguments that are already reals.
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i].real;
    result = Real(sum);
}

CScriptEntry* Entry(int32_t index)
{
    CCodeObject* code = g_harness ? g_harness->Script(index) : nullptr;
    // An index without a script gives nullptr before the list grows, and the call then fails as an
    // invalid function.
    if (!code) return nullptr;
    while (static_cast<int32_t>(g_entries.size()) <= index) g_entries.emplace_back();
    // Only the code pointer is written again on each lookup, so a name that a test sets on an
    // entry stays there.
    g_entries[static_cast<size_t>(index)].m_code = code;
    return &g_entries[static_cast<size_t>(index)];
}

class MethodsTest : public WithObjects {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        Function_Add("t_sum", Sum, -1);  // id 0
        g_harness = &vm;
        VM_Hooks().scriptEntry = Entry;
        // The first script added has index 0 and is called as 100000; the next ones are 100001 and
        // 100002. It returns its first argument added to itself, so 1 gives 2, which tells it
        // apart from t_sum, where 1 and 2 give 3.
        ASSERT_TRUE(vm.AddScript("twice", "push.v $argument0$ {argument}\npush.v $argument0$ {argument}\nadd.v.v\nret.v"));
    }
    void TearDown() override
    {
        // Cleared first, so an entry lookup during the rest of the teardown finds no script.
        g_harness = nullptr;
        for (CScriptEntry& e : g_entries) e.m_code = nullptr;  // the harness owns the code
        g_entries.clear();
        VM_Hooks().scriptEntry = nullptr;
        Variable_BuiltIn_Free();
        Function_Shutdown();
        WithObjects::TearDown();
    }

    // Folds a run into one string, either the shown value or "error: " and the message, so that
    // one table can expect successes and failures alike.
    std::string Result(const std::string& text, const std::vector<RValue>& args = {})
    {
        const VMRun run = vm.Run(text, args);
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    // A method object whose handler is t_sum, optionally bound to an object.
    RValue SumMethod(CScriptObject* boundSelf)
    {
        RValue m;
        RValue_NewMethod(&m);
        // The handler is set directly, so calls through this method need no function id.
        static_cast<CScriptMethod*>(m.obj)->m_builtin = Sum;
        if (boundSelf) RValue_SetObject(&static_cast<CScriptMethod*>(m.obj)->m_boundSelf, boundSelf);
        return m;
    }

    // g_harness points to this member. TearDown runs before the fixture's members are destroyed,
    // so the pointer is gone by then.
    VMHarness vm;
};

// Arguments 1 and 2, then the self value and the callable (argument 0 of the run).
constexpr const char* kCallArg0 =
    "push.i.e 2\nconv.i.v\npush.i.e 1\nconv.i.v\npush.v $argument1$ {argument}\npush.v $argument0$ {argument}\n"
    "call.v {argc=2}\nret.v";

TEST_F(MethodsTest, CallablesByNumberAndByMethodObject)
{
    // Numbers below 100000 are looked up as built-in functions and those from 100000 up as
    // scripts, so 77 and 100005 fail for want of a function and a script. An int64 and a script
    // reference lead to the same targets as a plain number.
    struct Case {
        const char* name;
        RValue callable;
        const char* result;
    } const cases[] = {
        {"built-in by number", Real(0), "real 3"},
        {"built-in by int64", Int64(0), "real 3"},
        {"script by number", Real(100000), "real 2"},
        {"script by reference", Ref(0x01000005, 100000), "real 2"},
        {"no such function", Real(77), "error: attempting to call invalid function with script index 77"},
        {"no such script", Real(100005), "error: attempting to call invalid function with script index 100005"},
        {"not callable", Undefined(), "error: Invalid callv target #2"},
        {"method object", SumMethod(nullptr), "real 3"},
    };
    // The second run argument is the self value for call.v; a number there leaves the self of the
    // running code in place.
    for (const Case& c : cases) EXPECT_EQ(Result(kCallArg0, {c.callable, Real(0)}), c.result) << c.name;
}

TEST_F(MethodsTest, SelfIsTheBoundOneElseTheSelfValue)
{
    CScriptObject* bound = NewObject(OBJECT_KIND_STRUCT);
    CScriptObject* given = NewObject(OBJECT_KIND_STRUCT);
    RValue givenValue;
    RValue_SetObject(&givenValue, given);
    // Both a bound and a given object are present here, and the bound one must win.
    EXPECT_EQ(Result(kCallArg0, {SumMethod(bound), givenValue}), "real 3");
    EXPECT_EQ(g_seenSelf, ObjectAsInstance(bound));
    EXPECT_EQ(Result(kCallArg0, {SumMethod(nullptr), givenValue}), "real 3");
    EXPECT_EQ(g_seenSelf, ObjectAsInstance(given));
    EXPECT_EQ(Result(kCallArg0, {SumMethod(nullptr), Real(0)}), "real 3");
    EXPECT_EQ(g_seenSelf, nullptr);  // a number: the running code's self
}

TEST_F(MethodsTest, ConstructorsOnlyThroughNewAndTheScriptNamedByTheFirstArgument)
{
    // Marks the existing "twice" as a constructor, so the same script shows both the refusal and
    // the permitted call.
    vm.Script(0)->m_codeFlags |= CODE_FLAG_CONSTRUCTOR;
    const std::string refused = "error: calling a constructor directly - constructors should only be called using new";
    EXPECT_EQ(Result(kCallArg0, {Real(100000), Real(0)}), refused);
    // While the allowance is above zero the same direct call goes through. It is global, so it has
    // to come down again before the next refusal is checked.
    ++g_VMNewAllowance;
    EXPECT_EQ(Result(kCallArg0, {Real(100000), Real(0)}), "real 2");
    --g_VMNewAllowance;
    // Both levels' locals objects wait in the pool now; a refused call
    // gives back every one it took, the method's too.
    const int32_t pooled = Locals_PooledCount();
    EXPECT_EQ(Result(kCallArg0, {Real(100000), Real(0)}), refused);
    EXPECT_EQ(Locals_PooledCount(), pooled);
    // Without the flag cleared, the call below would be refused as well.
    vm.Script(0)->m_codeFlags &= ~CODE_FLAG_CONSTRUCTOR;
    // Function 499999 takes the script from its first argument, which is the one pushed last. The
    // 4 is passed on to script 100000, and twice 4 is 8; argc counts the script number too.
    EXPECT_EQ(Result("push.i.e 4\nconv.i.v\npush.i 100000\nconv.i.v\ncall.i 499999 {argc=2}\nret.v"), "real 8");
}

TEST_F(MethodsTest, NativeCallersRunAnyCallable)
{
    RValue one = Real(1), two = Real(2);
    // Native callers pass pointers to the arguments in plain order, while bytecode pushes them
    // last to first.
    RValue* args[] = {&one, &two};
    RValue result = Undefined();
    const RValue callables[] = {Real(0), Real(100000), SumMethod(nullptr)};
    const double expected[] = {3, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        Method_Call(nullptr, nullptr, &result, 2, args, &callables[i]);
        EXPECT_EQ(ShowValue(result), "real " + std::to_string(static_cast<int>(expected[i]))) << i;
    }
    const RValue nothing = Undefined();
    // A native caller gets an exception for a value that can't be called, and no execution may be
    // left as the current one afterwards.
    EXPECT_THROW(Method_Call(nullptr, nullptr, &result, 0, nullptr, &nothing), ZAVOZIrorezedu);
    EXPECT_EQ(g_pCurrentExec, nullptr);
}

// A method over script `index` with members set by the test.
RValue ScriptMethod(int32_t index)
{
    RValue m;
    RValue_NewMethod(&m);
    // Points into g_entries, so the method is usable only until TearDown clears that list.
    static_cast<CScriptMethod*>(m.obj)->m_script = Entry(index);
    return m;
}

TEST_F(MethodsTest, BoundArgumentsComeFirstAndTheDeclaredLengthPads)
{
    // a0 * 100 + a1 * 10 + a2.
    ASSERT_TRUE(vm.AddScript("digits", "push.v $argument0$ {argument}\npush.i.e 100\nconv.i.v\nmul.v.v\n"
                                       "push.v $argument1$ {argument}\npush.i.e 10\nconv.i.v\nmul.v.v\nadd.v.v\n"
                                       "push.v $argument2$ {argument}\nadd.v.v\nret.v"));
    // Stores into argument 4: only a padded call has it.
    ASSERT_TRUE(vm.AddScript("store4", "push.i.e 4\nconv.i.v\npop.v.v $argument4$ {argument}\npush.v $argument4$ {argument}\nret.v"));
    // "digits" is script 1 and "store4" script 2, after the fixture's "twice".
    RValue method = ScriptMethod(1);
    auto* m = static_cast<CScriptMethod*>(method.obj);
    CScriptObject* holder = NewObject(OBJECT_KIND_STRUCT);
    CScriptObject* store = NewObject(OBJECT_KIND_STRUCT);
    RValue five = Real(5), storeValue, holderValue;
    // Bound arguments sit two levels down: the method's "[[BoundArgs]]" is an object whose
    // variable 1 is another object, and that one's elements are the arguments.
    Object_SetElement(store, 0, &five);
    RValue_SetObject(&storeValue, store);
    RValue_Copy(holder->FindOrAddVariable(1), &storeValue);
    RValue_SetObject(&holderValue, holder);
    m->AddRValue("[[BoundArgs]]", &holderValue, 0);
    // The call passes 1 and 2, so the script sees 5, 1, 2 and works out 500 + 10 + 2.
    EXPECT_EQ(Result(kCallArg0, {method, Real(0)}), "real 512");  // 5, then 1 and 2
    // A declared length of 5 pads the call with undefined arguments.
    RValue padded = ScriptMethod(2);
    const std::string callWithNone = "push.i.e 0\nconv.i.v\npush.v $argument0$ {argument}\ncall.v {argc=0}\nret.v";
    // Without a declared length the call has no argument 4 and the store fails. Only the first 47
    // characters of the message are compared.
    EXPECT_EQ(Result(callWithNone, {padded}).substr(0, 47), "error: Pop :: Execution Error - Variable set fa");
    RValue length = Real(5);
    static_cast<CScriptMethod*>(padded.obj)->AddRValue("length", &length, 0);
    // Length 5 makes arguments 0 to 4 exist, so the script can store 4 in the last one and read it
    // back.
    EXPECT_EQ(Result(callWithNone, {padded}), "real 4");
}

// A method without a scope keeps its number locals in slots; once it stores
// a string they move to a locals object, which its return gives back.
TEST_F(MethodsTest, AMethodsLocalsKeepTheirValuesWhenTheyLeaveTheirSlots)
{
    // The string is stored between writing and reading a, so the sum 1 + 1 is right only if a kept
    // its value through the move.
    ASSERT_TRUE(vm.AddScript("keeps", "push.v $argument0$ {argument}\npop.v.v $a$ {local}\n"
                                      "push.s \"x\"\nconv.s.v\npop.v.v $s$ {local}\n"
                                      "push.l.v $a$\npush.l.v $a$\nadd.v.v\nret.v"));
    const FrameSlotStack* slots = FrameSlots_Current();
    EXPECT_EQ(Result(kCallArg0, {Real(100001), Real(0)}), "real 2");  // the pool has what a run uses
    // The same script is called through a method object and by its number, and both have to clean
    // up alike.
    for (const RValue& callable : {ScriptMethod(1), Real(100001)}) {
        const RValue* top = slots->top;
        const int32_t pooled = Locals_PooledCount();
        EXPECT_EQ(Result(kCallArg0, {callable, Real(0)}), "real 2");
        // The slot stack must end where it began; a top left higher would mean slots still held by
        // a finished call.
        EXPECT_EQ(slots->top, top);
        EXPECT_EQ(Locals_PooledCount(), pooled);
    }
}

TEST_F(MethodsTest, TheLocalsOfAMethodCallLinkToItsScope)
{
    // Argument 1 one function level up: the scope's "arguments" array.
    std::vector<uint8_t> bytes = {0xF3, 0xFF, 0x05, 0xC0, 0x01, 0x01, 0x00, 0xA0};  // scope -13, id 0x101
    const std::vector<uint8_t> ret = vm.Assemble("ret.v");
    // The push is given as raw bytes and only the return is assembled; the script is the two
    // joined together.
    bytes.insert(bytes.end(), ret.begin(), ret.end());
    ASSERT_TRUE(vm.AddScriptBytes("outer_argument", bytes));
    vm.Script(1)->m_locals = 1;
    RValue method = ScriptMethod(1);
    CScriptObject* scope = NewObject(OBJECT_KIND_STRUCT);
    RValue array = Undefined();
    RValue seven = Real(7), eight = Real(8);
    RValue_AssignIndexed(&array, &seven, scope, 0);
    RValue_AssignIndexed(&array, &eight, scope, 1);
    scope->AddRValue("arguments", &array, 0);
    // Gives up the test's own hold on the array. The scope keeps its value, which the run below
    // still reads.
    RValue_Free(&array);
    RValue_SetObject(&static_cast<CScriptMethod*>(method.obj)->m_scope, scope);
    // The call passes no arguments, so the 8 can only come from element 1 of the scope's array.
    EXPECT_EQ(Result("push.i.e 0\nconv.i.v\npush.v $argument0$ {argument}\ncall.v {argc=0}\nret.v", {method}), "real 8");
}

TEST_F(MethodsTest, NewRunsAConstructorScriptAndStaticsBelongToTheScript)
{
    // The intrinsics have to be in the function table before a script calls one by name. They are
    // added after t_sum, which therefore keeps id 0.
    InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t argc) { Function_Add(name, handler, argc); });
    ASSERT_TRUE(vm.AddScript("point", "push.i.e 3\nconv.i.v\npop.v.v $x$ {self}\nexit.i"));
    vm.Script(1)->m_codeFlags |= CODE_FLAG_CONSTRUCTOR;
    // The entry lookup returns this same element later, so the name is in place when the
    // constructor runs.
    Entry(1)->m_name = "vxl_Script_point";
    // The constructor's id is the only argument of the intrinsic. The script stores x on its self,
    // and reading x from the returned object shows that self was the new object.
    EXPECT_EQ(Result("push.i 100001\nconv.i.v\ncall.i @@NewVXLObject@@ {argc=1}\npush.v $x$ {stacktop}\nret.v"), "real 3");
    EXPECT_EQ(Result("call.i point {argc=0}\nret.v"),
              "error: calling a constructor directly - constructors should only be called using new");
    CScriptObject* statics = Statics_GetForScript(100001);
    ASSERT_NE(statics, nullptr);
    // A second request must return the same object, which is also the one stored on the script's
    // code.
    EXPECT_EQ(Statics_GetForScript(100001), statics);
    EXPECT_EQ(vm.Script(1)->m_statics, statics);
    // 5 is below 100000 and names no script, so there are no statics.
    EXPECT_EQ(Statics_GetForScript(5), nullptr);
}

// A typed reference's index is its low word: every place that takes a
// function id by number takes it from a reference the same way.
TEST_F(MethodsTest, AReferenceNamesAFunctionByItsIndex)
{
    InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t argc) { Function_Add(name, handler, argc); });
    MethodBuiltins_Register();
    // Static, so the lambdas below can use it without capturing, which keeps them convertible to
    // plain function pointers.
    static int32_t copied;
    // A static outlives the test, so it is reset for a repeated run in the same process.
    copied = -1;
    Object_Hooks().copyStatic = [](int32_t id) { copied = id; };
    // Lets bytecode read back the id that the hook received, so this case can return a value like
    // the others.
    Function_Add("t_copied", [](RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = Real(copied); }, 0);
    ASSERT_TRUE(vm.AddScript("point", "push.i.e 3\nconv.i.v\npop.v.v $x$ {self}\nexit.i"));
    vm.Script(1)->m_codeFlags |= CODE_FLAG_CONSTRUCTOR;
    Entry(1)->m_name = "vxl_Script_point";

    // The callable is argument 0; "twice" is 100000, the constructor 100001.
    const std::string callTwice = "push.i.e 2\nconv.i.v\npush.i.e 0\nconv.i.v\npush.l.v $m$\ncall.v {argc=1}\nret.v";
    const std::string callable = "push.v $argument0$ {argument}\n";
    const std::string undefined = "push.v $argument3$ {argument}\n";  // past the count
    // Each case hands argument 0 to one place that accepts a function id, then shows by the result
    // which function was reached. The three expected strings are for the two kinds of reference
    // and the plain number. Only call.v tells the kinds apart and refuses the second. The
    // exception_unhandled_handler case sets the callable, then calls again with undefined to get
    // it back and run it.
    struct Case {
        const char* name;
        std::string text;
        int32_t id;
        const char* byScriptRef;
        const char* byAssetRef;
        const char* byNumber;
    } const cases[] = {
        {"call.v", callable + "pop.v.v $m$ {local}\n" + callTwice, 100000, "real 4", "error: Invalid callv target #2",
         "real 4"},
        {"method", callable + undefined + "call.i method {argc=2}\npop.v.v $m$ {local}\n" + callTwice, 100000, "real 4",
         "real 4", "real 4"},
        {"exception_unhandled_handler",
         callable + "call.i exception_unhandled_handler {argc=1}\npopz.v\n" + undefined +
             "call.i exception_unhandled_handler {argc=1}\npop.v.v $m$ {local}\n" + callTwice,
         100000, "real 4", "real 4", "real 4"},
        {"new", callable + "call.i @@NewVXLObject@@ {argc=1}\npush.v $x$ {stacktop}\nret.v", 100001, "real 3", "real 3",
         "real 3"},
        {"@@CopyStatic@@", callable + "call.i @@CopyStatic@@ {argc=1}\npopz.v\ncall.i t_copied {argc=0}\nret.v", 100001,
         "real 100001", "real 100001", "real 100001"},
    };
    for (const Case& c : cases) {
        // All three runs carry the same id and differ only in how it is wrapped. For "twice" the
        // argument is 2, so reaching it gives 4.
        EXPECT_EQ(Result(c.text, {Ref(0x01000005, c.id)}), c.byScriptRef) << c.name;
        EXPECT_EQ(Result(c.text, {Ref(0x01000001, c.id)}), c.byAssetRef) << c.name;
        EXPECT_EQ(Result(c.text, {Real(c.id)}), c.byNumber) << c.name;
    }
    // The hook is global and would otherwise still be in place for later tests.
    Object_Hooks().copyStatic = nullptr;
}

}  // namespace

}  // namespace methods_test
