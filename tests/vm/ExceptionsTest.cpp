// Script exceptions through the interpreter: runtime errors and script
// throws caught by try blocks in outer calls, finally code on every path,
// throws inside finally code, targets the check refuses, the values and
// frames given back, and the report of an uncaught error.
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/Error.h"
#include "core/ObjectOps.h"
#include "vm/BuiltinVariables.h"
#include "vm/CodeObject.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "core/ScriptString.h"
#include "os/MessagePump.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/RegisterForm.h"
#include "vm/StackPool.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace exceptions_test {

namespace {

std::string g_log;

void Log(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    g_log += (g_log.empty() ? "" : " ") + (argc > 0 ? ShowValue(args[0]) : std::string("?"));
    result = Real(0);
}

// try { BODY } catch (e) { return e } with finally target -1.
std::string CatchAround(const std::string& body)
{
    return "push.i.e -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\npush.s \"none\"\nconv.s.v\nret.v\n"
           "catch: call.i @@try_unhook@@ {argc=0}\npopz.v\ncall.i @@finish_catch@@ {argc=0}\npopz.v\nret.v\n";
}

// try { BODY } finally { log("finally"); AFTER }: the throw path drops the
// value the finally code is entered with.
std::string FinallyAround(const std::string& body, const std::string& inFinally = "")
{
    return "push.i fin_t\nconv.i.v\npush.i.e -1\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb fin\nfin_t: popz.v\ncall.i @@try_unhook@@ {argc=0}\npopz.v\n"
           "fin: push.s \"finally\"\nconv.s.v\ncall.i t_log {argc=1}\npopz.v\n" +
           inFinally + "call.i @@finish_finally@@ {argc=0}\npopz.v\n";
}

// try { BODY } catch (e_ID) { HANDLER } as a compiler lays it out: the
// catch path keeps the value in a local and leaves the try block first.
std::string TryCatch(const std::string& id, const std::string& body, const std::string& handler)
{
    return "push.i.e -1\nconv.i.v\npush.i c_" + id + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb e_" + id + "\nc_" + id + ": pop.v.v $e_" + id +
           "$ {local}\ncall.i @@try_unhook@@ {argc=0}\npopz.v\n" + handler +
           "call.i @@finish_catch@@ {argc=0}\npopz.v\ne_" + id + ": ";
}

// try { BODY } finally { FIN }: the path of an exception drops the value and
// leaves the try block before the finally code runs.
std::string TryFinally(const std::string& id, const std::string& body, const std::string& fin)
{
    return "push.i f_" + id + "\nconv.i.v\npush.i.e -1\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb g_" + id + "\nf_" + id +
           ": popz.v\ncall.i @@try_unhook@@ {argc=0}\npopz.v\ng_" + id + ": " + fin +
           "call.i @@finish_finally@@ {argc=0}\npopz.v\n";
}

// Raises a runtime error while g_failsLeft counts down.
int g_failsLeft = 0;
void FailFor(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (g_failsLeft-- > 0) Error_Raise("failed");
    result = Real(0);
}

std::string Log(const char* text) { return std::string("push.s \"") + text + "\"\nconv.s.v\ncall.i t_log {argc=1}\npopz.v\n"; }
std::string Throw(const char* text) { return std::string("push.s \"") + text + "\"\nconv.s.v\ncall.i @@throw@@ {argc=1}\npopz.v\n"; }

// Makes a global object holding the string "dead" as s; returns the
// string, whose one count is the global's.
ScriptString* GlobalWithString(CScriptObject** global)
{
    *global = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    Object_SetGlobal(*global);
    ScriptString* text = ScriptString_Create("dead");
    RValue held = MakeValue(RV_STRING, 0);
    held.str = text;
    (*global)->AddRValue("s", &held, 0);
    ScriptString_Release(text);
    return text;
}

class ExceptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        InitIntrinsicFunctions([](const char* name, TRoutine handler, int32_t argc) { Function_Add(name, handler, argc); });
        Function_Add("t_log", Log, 1);
        Function_Add("t_fail", FailFor, 0);
        g_log.clear();
        harness = std::make_unique<VMHarness>();
    }
    void TearDown() override
    {
        harness.reset();
        RValue_Free(&g_PendingException);
        RValue_SetUndefined(&g_PendingException);
        g_ExceptionPending = false;
        Variable_BuiltIn_Free();
        Function_Shutdown();
    }
    std::string Result(const std::string& text)
    {
        const VMRun run = harness->Run(text);
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }
    std::unique_ptr<VMHarness> harness;
};

TEST_F(ExceptionsTest, ACatchAtDepthZeroTakesAnErrorThreeCallsDeep)
{
    // Each level has a locals object; the "d" scripts also leave a copy of
    // the global string s on the stack at each level.
    CScriptObject* global = nullptr;
    ScriptString* text = GlobalWithString(&global);
    for (const char* d : {"", "d"}) {
        const std::string dead = *d ? "push.g.v $s$\n" : "";
        const std::string add = *d ? "add.v.v\n" : "";
        const std::string f = std::string("f") + d;
        ASSERT_TRUE(harness->AddScript(f + "3", dead + "push.v $nothing$ {local}\n" + add + "ret.v"));
        ASSERT_TRUE(harness->AddScript(f + "2", dead + "call.i " + f + "3 {argc=0}\n" + add + "ret.v"));
        ASSERT_TRUE(harness->AddScript(f + "1", "push.i.e 1\nconv.i.v\npop.v.v $l$ {local}\ncall.i " + f + "2 {argc=0}\nret.v"));
    }
    const std::string deep = "push.s \"kept\"\nconv.s.v\npop.v.v $keep$ {local}\n" +
                             CatchAround("push.g.v $s$\ncall.i fd1 {argc=0}\npopz.v\npopz.v\n");
    // The same calls without the strings: what the exception itself holds
    // (collected objects, their texts).
    const std::string shallow = "push.s \"kept\"\nconv.s.v\npop.v.v $keep$ {local}\n" +
                                CatchAround("call.i f1 {argc=0}\npopz.v\n");
    auto growth = [&](const std::string& program, int32_t* objects) {
        for (int i = 0; i < 3; ++i) {
            if (i == 2) *objects = GC_ObjectCount();
            const VMRun run = harness->Run(program);
            ASSERT_TRUE(run.error.empty()) << run.error;
            ASSERT_EQ(RValue_GetKind(&run.value), RV_OBJECT);
            const RValue* message = run.value.obj->FindVariableByName("message");
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(std::string(message->str->text).substr(0, 37), "Variable <unknown_object>.nothing(100");
            EXPECT_EQ(VMStackPool_Counts().inUse, 0);
            EXPECT_EQ(g_pCurrentExec, nullptr);
        }
        *objects = GC_ObjectCount() - *objects;
    };
    int32_t deepObjects, shallowObjects;
    growth(shallow, &shallowObjects);
    growth(deep, &deepObjects);
    // Frames, stack values and locals objects are all given back.
    EXPECT_EQ(deepObjects, shallowObjects);
    EXPECT_EQ(text->refCount.load(), 1);  // the global's own
    Object_SetGlobal(nullptr);
    CScriptObject::Free(global, false);
}

TEST_F(ExceptionsTest, FinallyRunsOnEveryPath)
{
    ASSERT_TRUE(harness->AddScript("throws_a", FinallyAround(Throw("a")) + "push.i.e 0\nconv.i.v\nret.v"));
    ASSERT_TRUE(harness->AddScript("throws_in_finally", FinallyAround(Throw("a"), Throw("b")) + "push.i.e 0\nconv.i.v\nret.v"));
    // A return inside the try block: the frame's records go with it.
    ASSERT_TRUE(harness->AddScript("returns", "push.i.e -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\n"
                                              "popz.v\n" + Log("finally") + "push.i.e 5\nconv.i.v\nret.v\n"
                                              "catch: popz.v\npush.i.e 6\nconv.i.v\nret.v"));
    struct Case {
        const char* name;
        std::string text;
        const char* result;
        const char* log;
    } const cases[] = {
        {"normal exit", FinallyAround(Log("body")) + Log("after"), "", "string body string finally string after"},
        {"break out of a loop",
         "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\nloop: " +
             FinallyAround(Log("body") + "push.v $i$ {local}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\n") +
             "push.v $i$ {local}\npush.i.e 2\nconv.i.v\nset.v.v {lt}\nbt loop\n" + Log("after"),
         "", "string body string finally string body string finally string after"},
        {"return", "call.i returns {argc=0}\npopz.v\npush.v $nothing$ {local}\nret.v", "error: Variable <unknown_object>.nothing",
         "string finally"},
        {"throw", CatchAround("call.i throws_a {argc=0}\npopz.v\n"), "string a", "string finally"},
        {"throw inside the finally code", CatchAround("call.i throws_in_finally {argc=0}\npopz.v\n"), "string b",
         "string finally"},
        {"uncaught after the finally code", "call.i throws_a {argc=0}\nret.v", "error: Unable to find a handler for exception a",
         "string finally"},
    };
    for (const Case& c : cases) {
        g_log.clear();
        const std::string result = Result(c.text);
        if (*c.result) {
            EXPECT_EQ(result.substr(0, strlen(c.result)), c.result) << c.name;
        }
        EXPECT_EQ(g_log, c.log) << c.name;
        EXPECT_EQ(g_pCurrentExec, nullptr) << c.name;
    }
}

// Each try block's record lives until its own unhook: entering a catch or a
// finally must not end it, or the unhook that follows ends the enclosing one.
TEST_F(ExceptionsTest, NestedTryBlocksReachTheirOwnHandlers)
{
    const std::string logE = "push.l.v $e_i$\ncall.i t_log {argc=1}\npopz.v\n";
    ASSERT_TRUE(harness->AddScript("s_finally", TryFinally("i", Throw("x"), Log("finally")) + "push.i.e 0\nconv.i.v\nret.v"));
    ASSERT_TRUE(harness->AddScript("s_rethrow", TryFinally("i", Throw("x"), Throw("y")) + "push.i.e 0\nconv.i.v\nret.v"));
    ASSERT_TRUE(harness->AddScript("s_catch", TryCatch("i", Throw("x"), logE) + "push.i.e 0\nconv.i.v\nret.v"));
    ASSERT_TRUE(harness->AddScript("s_catch_throws", TryCatch("i", Throw("x"), Throw("z")) + "push.i.e 0\nconv.i.v\nret.v"));
    auto calls = [](const char* script) { return std::string("call.i ") + script + " {argc=0}\npopz.v\n"; };
    // The outer catch's value, or "none".
    auto caught = [](const std::string& body) {
        return "push.s \"none\"\nconv.s.v\npop.v.v $e_o$ {local}\n" + TryCatch("o", body, "") + "push.l.v $e_o$\nret.v";
    };
    auto finished = [](const std::string& body) {
        return TryFinally("o", body, Log("outer finally")) + "push.s \"done\"\nconv.s.v\nret.v";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* result;
        const char* log;
    } const cases[] = {
        {"catch around finally", caught(TryFinally("i", Throw("x"), Log("finally"))), "string x", "string finally"},
        {"finally around catch", finished(TryCatch("i", Throw("x"), logE)), "string done", "string x string outer finally"},
        {"rethrow from finally", caught(TryFinally("i", Throw("x"), Throw("y"))), "string y", ""},
        {"throw inside a catch", caught(TryCatch("i", Throw("x"), Throw("z"))), "string z", ""},
        {"throw after a caught one", caught(TryCatch("i", Throw("x"), "") + Throw("w")), "string w", ""},
        {"throw after a finally", caught(TryFinally("i", Log("body"), Log("finally")) + Throw("w")), "string w",
         "string body string finally"},
        {"calls: catch around finally", caught(calls("s_finally")), "string x", "string finally"},
        {"calls: finally around catch", finished(calls("s_catch")), "string done", "string x string outer finally"},
        {"calls: rethrow from finally", caught(calls("s_rethrow")), "string y", ""},
        {"calls: throw inside a catch", caught(calls("s_catch_throws")), "string z", ""},
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(Result(c.text), c.result) << c.name;
        EXPECT_EQ(g_log, c.log) << c.name;
        EXPECT_FALSE(g_ExceptionPending) << c.name;
        EXPECT_EQ(g_pCurrentExec, nullptr) << c.name;
    }
}

// A runtime error raised while a value is being stored into a local: the
// catch resumes with the collector's owner stack at the script's level and
// nothing of the value kept.
TEST_F(ExceptionsTest, AnErrorInsideAStoreLeavesNoOwnerAndNoValueBehind)
{
    static ScriptString* text;
    text = ScriptString_Create("stored");
    Function_Add("t_text", [](RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
        ScriptString_AddRef(text);
        result = MakeValue(RV_STRING, 0);
        result.str = text;
    }, 0);
    const int32_t owners = g_GCOwnerStack.count;
    const std::string store = "call.i t_text {argc=0}\npush.i 2147483647\npop.v.v $a$ {local, indexed}\n";
    const std::string program = "push.s \"none\"\nconv.s.v\npop.v.v $e_o$ {local}\n" + TryCatch("o", store, "") +
                              "push.i.e 1\nconv.i.v\nret.v";
    EXPECT_EQ(Result(program), "real 1");
    EXPECT_EQ(g_GCOwnerStack.count, owners);
    EXPECT_EQ(text->refCount.load(), 1);
    ScriptString_Release(text);
}

// Owners a native caller pushed before running the script (a container
// being filled, a callback's struct) are still there after the script
// catches an error, the first catch of the run and a later one alike.
TEST_F(ExceptionsTest, ACaughtErrorKeepsTheOwnersItsCallersPushed)
{
    const std::string raise = "push.i 2147483647\npush.v $nothing$ {local, indexed}\npopz.v\n";
    const std::string program = "push.s \"none\"\nconv.s.v\npop.v.v $e_o$ {local}\n" + TryCatch("o", raise, "") +
                                "push.i.e 1\nconv.i.v\nret.v";
    const int32_t before = g_GCOwnerStack.count;
    GC_PushOwner(nullptr);
    GC_PushOwner(nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Result(program), "real 1");
        EXPECT_EQ(g_GCOwnerStack.count, before + 2) << pass;
    }
    g_GCOwnerStack.count = before;
}

TEST_F(ExceptionsTest, TargetsThatAreNotResumePointsAreRefused)
{
    // An operand word, an offset past the end, and an instruction whose
    // stack is not the hook's: the error passes on as if there were no try.
    for (const char* target : {"2", "1000", "start"}) {
        const std::string text = std::string("start: push.i.e -1\nconv.i.v\npush.i ") + target +
                                 "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\npush.v $nothing$ {local}\nret.v";
        EXPECT_EQ(Result(text).substr(0, 43), "error: Variable <unknown_object>.nothing(10") << target;
    }
}

TEST_F(ExceptionsTest, ALoopThroughItsOwnHandlerPumpsTheMessages)
{
    // Each pass resumes at the catch target, opens a try block whose target
    // is refused (the code's start) and fails again: no branch instruction
    // runs, each resume counts as one. The refused blocks pile up and the
    // search for the handler goes past all of them.
    const std::string text = "start: push.i.e -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\n"
                             "catch: popz.v\npush.i.e -1\nconv.i.v\npush.i start\nconv.i.v\n"
                             "call.i @@try_hook@@ {argc=2}\npopz.v\ncall.i t_fail {argc=0}\npopz.v\n"
                             "push.s \"done\"\nconv.s.v\nret.v";
    static int pumps;
    os::MessagePump_Set([] { ++pumps; });
    struct Case {
        uint32_t branchesBefore;
        int fails, pumps;
    } const cases[] = {{4096 - 3, 2, 0}, {4096 - 3, 3, 1}, {0, 4 * 4096 + 7, 4}};
    for (const Case& c : cases) {
        pumps = 0;
        g_VMBranchCount = c.branchesBefore;
        g_failsLeft = c.fails;
        EXPECT_EQ(Result(text), "string done") << c.fails;
        EXPECT_EQ(pumps, c.pumps) << c.fails;
    }
    os::MessagePump_Set(nullptr);
}

TEST_F(ExceptionsTest, APumpThatEndsTheCodeAsItResumesReleasesTheDeadItemsOnce)
{
    // The error leaves two copies of the global string s above the try
    // block's position; the unwinding to the catch target releases them and
    // puts the exception where the first lay, and the pump of the resume
    // then ends the code natively. Both ways each copy goes once and the
    // global keeps its own.
    CScriptObject* global = nullptr;
    ScriptString* text = GlobalWithString(&global);
    const std::string code = "push.i.e -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\n"
                             "catch: popz.v\npush.g.v $s$\npush.g.v $s$\npush.v $nothing$ {local}\npopz.v\npopz.v\npopz.v\n"
                             "push.s \"done\"\nconv.s.v\nret.v";
    struct Stop {};
    os::MessagePump_Set([] { throw Stop{}; });
    for (const bool registers : {false, true}) {
        RegisterForm_SetEnabled(registers);
        g_VMBranchCount = 4095;
        EXPECT_THROW(harness->Run(code), Stop) << registers;
        EXPECT_EQ(text->refCount.load(), 1) << registers;
        EXPECT_EQ(g_pCurrentExec, nullptr);
        EXPECT_EQ(VMStackPool_Counts().inUse, 0);
    }
    RegisterForm_SetEnabled(true);
    os::MessagePump_Set(nullptr);
    Object_SetGlobal(nullptr);
    CScriptObject::Free(global, false);
}

TEST_F(ExceptionsTest, AnUncaughtErrorEndsTheGameWithTheReport)
{
    EXPECT_EXIT(
        {
            g_ErrorState.dialogsEnabled = false;
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the report goes to the console
            CCodeObject* code = harness->Compile("vxl_Script_boom", "push.v $nothing$ {local}\nret.v");
            try {
                RValue result = Undefined();
                Code_Run(nullptr, nullptr, code, &result);
            } catch (const ZAVOZIrorezedu& raised) {
                Error_UnhandledException(&raised.m_value);
            }
        },
        testing::ExitedWithCode(1), "ERROR in action number 1\nof <undefined> for object <undefined>:\n"
                                    "Variable <unknown_object>.nothing\\([0-9]+, -2147483648\\) not set before reading it.\n"
                                    "at vxl_Script_boom");
}

}  // namespace

}  // namespace exceptions_test
