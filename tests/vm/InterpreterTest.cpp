// The interpreter end to end: assembled programs run through Code_Run.
#include "support/MainThread.h"
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "os/MessagePump.h"
#include "vm/CallStack.h"
#include "vm/CodeObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterDebug.h"
#include "vm/RegisterForm.h"
#include "vm/StackPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace interpreter_test {

namespace {

std::vector<CCodeObject*> g_runnable;  // what t_run runs, by index

void Sum(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    double sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += args[i].real;
    result = vm::MakeReal(sum);
}

// The running script's argument i (undefined past the count).
void Argument(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t i = static_cast<int32_t>(args[0].real);
    if (i < g_CurrentArgCount) RValue_Copy(&result, &g_CurrentArgs[i]);
}

// Stores into the running script's argument 0, as an argument store does.
void SetArgument0(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { RValue_Copy(&g_CurrentArgs[0], &args[0]); }

void Raise(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Error_Raise("raised on purpose"); }

struct NativeFault {};
void ThrowNative(RValue&, CInstance*, CInstance*, int32_t, RValue*) { throw NativeFault{}; }

void ArgumentCount(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result = vm::MakeReal(g_CurrentArgCount);
}

void CallStackText(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    char* text = VM_GetCallStackText();
    result.str = ScriptString_Create(text);
    result.kind = RV_STRING;
    MemoryManager::Free(text);
}

// Runs code object i from native code: a nested context.
void RunNested(RValue& result, CInstance* self, CInstance* other, int32_t, RValue* args)
{
    Code_Run(self, other, g_runnable[static_cast<size_t>(args[0].real)], &result);
}

// True when every frame of the running context saved an argument base that
// is the one of the call below it (the first frame: the activation's).
void FramesSaveTheirCallersArguments(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    const CExecContext* c = g_pCurrentExec;
    std::vector<RValue*> saved;
    for (const VMCallFrame* f = c->frame; f; f = VM_OuterFrame(c, f)) saved.push_back(VM_FrameArgs(c, f));
    // The two deepest frames: the first one and the call made from it.
    const bool agree = saved.size() >= 2 && saved[saved.size() - 1] == saved[saved.size() - 2];
    result = vm::MakeReal(agree ? 1 : 0);
}

std::string Show(const RValue& v) { return ShowValue(v); }

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Function_Shutdown();
        Function_Add("t_sum", Sum, -1);
        Function_Add("t_argument", Argument, 1);
        Function_Add("t_argument_count", ArgumentCount, 0);
        Function_Add("t_set_argument0", SetArgument0, 1);
        Function_Add("t_callstack", CallStackText, 0);
        Function_Add("t_run", RunNested, 1);
        Function_Add("t_raise", Raise, -1);
        Function_Add("t_frames_agree", FramesSaveTheirCallersArguments, 0);
        Function_Add("t_throw_native", ThrowNative, 0);
        CallStack_RegisterFunctions();
        g_runnable.clear();
    }
    void TearDown() override { Function_Shutdown(); }

    // Runs the program; "error: <message>" when it raised.
    std::string Result(const std::string& text, const std::vector<RValue>& args = {})
    {
        const VMRun run = vm.Run(text, args);
        return run.error.empty() ? Show(run.value) : "error: " + run.error;
    }

    VMHarness vm;
};

struct Program {
    const char* name;
    const char* text;
    const char* result;
};

// Constants, locals, stack shuffles and branches at depth 0.
const Program kPrograms[] = {
    {"real", "push.d 2.5\nret.d", "real 2.5"},
    {"int32 as real", "push.i 7\nret.i", "real 7"},
    {"int64", "push.l 123456789012\nret.l", "int64 123456789012"},
    {"bool", "push.b true\nret.b", "bool 1"},
    {"string", "push.s \"hi\"\nret.s", "string hi"},
    {"second string table", "push.ds \"two\"\nconv.s.v\nret.v", "string two"},
    {"immediate", "push.i.e -12\nconv.i.v\nret.v", "real -12"},
    {"ret.e gives undefined", "ret.e", "undefined"},
    {"value left at the end", "push.i.e 3\nconv.i.v", "real 3"},
    {"int32 left at the end is no result", "push.i.e 3", "undefined"},
    {"exit gives no result", "push.i.e 3\nconv.i.v\npopz.v\nexit.i", "undefined"},
    {"local store and read",
     "push.i.e 4\nconv.i.v\npop.v.v $a$ {local}\npush.l.v $a$\npush.l.v $a$\nadd.v.v\nret.v", "real 8"},
    {"int32 stored through pop.i.v",
     "push.i.e 6\npop.i.i $a$ {local}\npush.l.v $a$\nret.v", "real 6"},
    {"dup of one", "push.d 1.5\ndup.d\nadd.d.d\nret.d", "real 3"},
    {"dup of two values",
     "push.i.e 10\nconv.i.v\npush.i.e 4\nconv.i.v\ndup.v {imm=1}\nsub.v.v\npop.v.v $a$ {local}\nsub.v.v\n"
     "push.l.v $a$\nadd.v.v\nret.v",
     "real 12"},
    {"dup of a string", "push.s \"ab\"\ndup.s\nadd.s.s\nret.s", "string abab"},
    {"dup swap of values",
     "push.i.e 10\nconv.i.v\npush.i.e 4\nconv.i.v\ndup.v {imm=0x8801}\nsub.v.v\nret.v", "real -6"},
    {"pop move swaps", "push.i.e 10\nconv.i.v\npush.i.e 4\nconv.i.v\npop.e.v 4\nsub.v.v\nret.v", "real -6"},
    {"popz of every type",
     "push.d 1\npopz.d\npush.i 1\npopz.i\npush.l 1\npopz.l\npush.b true\npopz.b\npush.s \"x\"\npopz.s\n"
     "push.i.e 2\nconv.i.v\nret.v",
     "real 2"},
    {"loop sums 1 to 10",
     "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\npush.i.e 1\nconv.i.v\npop.v.v $i$ {local}\n"
     "top: push.l.v $i$\npush.i.e 10\nconv.i.v\nset.v.v {gt}\nbt done\n"
     "push.l.v $s$\npush.l.v $i$\nadd.v.v\npop.v.v $s$ {local}\n"
     "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
     "done: push.l.v $s$\nret.v",
     "real 55"},
    {"bf falls through on true", "push.b true\nbf no\npush.i.e 1\nret.i\nno: push.i.e 2\nret.i", "real 1"},
    // The branch at 8 goes back one word, to 4, not to the word after it.
    {"branch offsets count from the branch",
     "b 0x00000008\nb 0x0000000c\nb 0x00000004\npush.i.e 9\nret.i", "real 9"},
    {"branch to the end", "push.i.e 5\nconv.i.v\nb end\npopz.v\nend:", "real 5"},
};

// The fast loop, and the loop a connected debugger runs (no breakpoints).
class BothLoops : public InterpreterTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        InterpreterTest::SetUp();
        link.present = GetParam();
        VM_DebugHooks().link = &link;
    }
    void TearDown() override
    {
        VM_ResetDebugHooks();
        InterpreterTest::TearDown();
    }
    VMDebugLink link;
};

TEST_P(BothLoops, ProgramsGiveTheirResults)
{
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Result(p.text), p.result);
    }
}

TEST_P(BothLoops, ScriptCallsAndNestedRuns)
{
    const char* kArg0 = "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\n";
    ASSERT_TRUE(vm.AddScript("twice", std::string(kArg0) + kArg0 + "add.v.v\nret.v", 1));
    g_runnable.push_back(vm.Compile("nested", "push.i.e 3\nconv.i.v\ncall.i twice {argc=1}\nret.v"));
    EXPECT_EQ(Result("push.i.e 0\nconv.i.v\ncall.i t_run {argc=1}\nret.v"), "real 6");
}

INSTANTIATE_TEST_SUITE_P(Interpreter, BothLoops, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Debug" : "Fast"; });

TEST_F(InterpreterTest, ArgumentsOfTheFirstFrameAreCountedCopies)
{
    RValue text = {{0.0}, 0, RV_UNDEFINED};
    text.str = ScriptString_Create("kept");
    text.kind = RV_STRING;
    // The code overwrites its argument; the caller's value must survive.
    const std::vector<RValue> args = {text};
    EXPECT_EQ(Result("push.s \"new\"\nconv.s.v\ncall.i t_set_argument0 {argc=1}\npopz.v\n"
                     "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\nret.v",
                     args),
              "string new");
    vm.Run("exit.i");  // drops the harness's result
    EXPECT_EQ(text.str->refCount.load(), 1);
    RValue_Free(&text);
}

// Scripts called by id: arguments, padding, results and returns.
TEST_F(InterpreterTest, ScriptCalls)
{
    ASSERT_TRUE(vm.AddScript("count", "call.i t_argument_count {argc=0}\nret.v", 3));
    ASSERT_TRUE(vm.AddScript("third", "push.i.e 2\nconv.i.v\ncall.i t_argument {argc=1}\nret.v", 3));
    ASSERT_TRUE(vm.AddScript("minus",
                             "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\n"
                             "push.i.e 1\nconv.i.v\ncall.i t_argument {argc=1}\nsub.v.v\nret.v",
                             2));
    ASSERT_TRUE(vm.AddScript("noret", "push.i.e 1\nconv.i.v\npopz.v"));
    ASSERT_TRUE(vm.AddScript("quits", "push.i.e 1\nconv.i.v\nexit.i"));
    const Program calls[] = {
        {"declared 3, given 1", "push.i.e 1\nconv.i.v\ncall.i count {argc=1}\nret.v", "real 3"},
        {"declared 3, given 5",
         "push.i.e 1\nconv.i.v\ndup.v\ndup.v {imm=1}\ndup.v\ncall.i count {argc=5}\nret.v", "real 5"},
        {"missing argument is undefined", "push.i.e 1\nconv.i.v\ncall.i third {argc=1}\nret.v", "undefined"},
        {"argument 0 is pushed last", "push.i.e 3\nconv.i.v\npush.i.e 10\nconv.i.v\ncall.i minus {argc=2}\nret.v",
         "real 7"},
        {"end without ret returns 0", "call.i noret {argc=0}\nret.v", "real 0"},
        {"exit returns undefined", "call.i quits {argc=0}\nret.v", "undefined"},
        {"script named by the first argument",
         "push.i.e 3\nconv.i.v\npush.i.e 10\nconv.i.v\npush.i 100002\nconv.i.v\ncall.i 499999 {argc=3}\nret.v",
         "real 7"},
        {"built-in with arguments",
         "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\npush.i.e 3\nconv.i.v\ncall.i t_sum {argc=3}\nret.v", "real 6"},
        {"built-in without arguments pushes a slot", "push.b true\ncall.i t_sum {argc=0}\npopz.v\nret.b", "bool 1"},
        // An int32 left below the arguments leaves them 4-byte aligned.
        {"arguments above an int32",
         "push.i.e 7\npush.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\ncall.i t_sum {argc=2}\n"
         "push.i.e 3\nconv.i.v\ncall.i minus {argc=2}\npop.v.v $a$ {local}\nconv.i.v\npush.l.v $a$\nadd.v.v\nret.v",
         "real 7"},
        {"scripts called in a loop",
         "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
         "top: push.l.v $i$\npush.i.e 50\nconv.i.v\nset.v.v {ge}\nbt done\n"
         "push.i.e 1\nconv.i.v\npush.l.v $s$\ncall.i minus {argc=2}\npop.v.v $s$ {local}\n"
         "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
         "done: push.l.v $s$\nret.v",
         "real -50"},
    };
    for (const Program& p : calls) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Result(p.text), p.result);
    }
}

// depth(n): n <= 0 ? 0 : depth(n - 1) + 1, keeping n in a local.
constexpr const char* kDepth =
    "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\npop.v.v $n$ {local}\n"
    "push.l.v $n$\npush.i.e 0\nconv.i.v\nset.v.v {le}\nbf deeper\npush.i.e 0\nconv.i.v\nret.v\n"
    "deeper: push.l.v $n$\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i depth {argc=1}\n"
    "push.i.e 1\nconv.i.v\nadd.v.v\nret.v";

TEST_F(InterpreterTest, DeepRecursionGrowsTheStackAndLeavesNothingBehind)
{
    ASSERT_TRUE(vm.AddScript("depth", kDepth, 1));
    const VMStackPoolCounts pool = VMStackPool_Counts();
    const int32_t objects = GC_ObjectCount();
    for (int depth : {1, 10, 1000, 5000}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(Result("push.i " + std::to_string(depth) + "\nconv.i.v\ncall.i depth {argc=1}\nret.v"),
                  "real " + std::to_string(depth));
    }
    EXPECT_EQ(VMStackPool_Counts().inUse, pool.inUse);
    EXPECT_EQ(GC_ObjectCount(), objects);  // every call's locals were freed
    EXPECT_EQ(g_pCurrentExec, nullptr);
}

// Argument bases saved in frames count from the block's end in every frame,
// so they survive a block that grew under a nested call.
TEST_F(InterpreterTest, SavedArgumentBasesSurviveStackGrowth)
{
    ASSERT_TRUE(vm.AddScript("leaf", "call.i t_frames_agree {argc=0}\nret.v"));
    ASSERT_TRUE(vm.AddScript("depth", kDepth, 1));
    // Down 2000 calls (the block grows) and back, then a call that looks.
    const VMRun run = vm.Run("push.i 2000\nconv.i.v\ncall.i depth {argc=1}\npopz.v\ncall.i leaf {argc=0}\nret.v");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(Show(run.value), "real 1");
    EXPECT_EQ(Result("call.i leaf {argc=0}\nret.v"), "real 1");
}

// A native exception passing through nested activations leaves the chain,
// the blocks, the locals and the interpreter's state as they were.
TEST_F(InterpreterTest, NativeExceptionsLeaveTheInterpreterAsItWas)
{
    ASSERT_TRUE(vm.AddScript("thrower",
                             "push.i.e 1\nconv.i.v\npop.v.v $x$ {local}\ncall.i t_throw_native {argc=0}\nret.v"));
    g_runnable.push_back(vm.Compile("inner", "push.i.e 5\nconv.i.v\npop.v.v $y$ {local}\ncall.i thrower {argc=0}\nret.v"));
    CCodeObject* outer = vm.Compile("outer", "push.i.e 0\nconv.i.v\ncall.i t_run {argc=1}\nret.v");
    const VMStackPoolCounts pool = VMStackPool_Counts();
    const int32_t objects = GC_ObjectCount();
    const int32_t owners = g_GCOwnerStack.count;
    RValue arg = vm::MakeReal(3);
    RValue result = vm::MakeUndefined();
    EXPECT_THROW(Code_Run(nullptr, nullptr, outer, &result), NativeFault);
    EXPECT_THROW(outer->Execute(nullptr, nullptr, &result, nullptr, 1, &arg, 0), NativeFault);
    EXPECT_EQ(g_pCurrentExec, nullptr);
    EXPECT_EQ(g_VM.nesting, 0);
    EXPECT_EQ(g_CurrentArgs, nullptr);
    EXPECT_EQ(g_CurrentArgCount, 0);
    EXPECT_EQ(g_CurrentBuiltIn, nullptr);
    EXPECT_EQ(g_GCOwnerStack.count, owners);
    EXPECT_EQ(VMStackPool_Counts().inUse, pool.inUse);
    EXPECT_EQ(GC_ObjectCount(), objects);
    EXPECT_EQ(Result("push.i.e 2\nconv.i.v\nret.v"), "real 2");  // and it runs on
}

TEST_F(InterpreterTest, RunawayRecursionIsAScriptError)
{
    ASSERT_TRUE(vm.AddScript("forever", "push.i.e 1\nconv.i.v\npop.v.v $x$ {local}\ncall.i forever {argc=0}\nret.v"));
    // A small limit reaches the same end in a fraction of the time.
    const int64_t limit = g_VMStackLimit;
    g_VMStackLimit = 1 << 20;
    const VMStackPoolCounts pool = VMStackPool_Counts();
    const int32_t objects = GC_ObjectCount();
    {
        // Quietly, so that no error value is made: every call's locals go.
        ErrorQuietScope quiet;
        vm.Run("call.i forever {argc=0}\nret.v");
        EXPECT_TRUE(quiet.Failed());
    }
    EXPECT_EQ(GC_ObjectCount(), objects);
    EXPECT_EQ(Result("call.i forever {argc=0}\nret.v").substr(0, 23), "error: Stack overflow: ");
    EXPECT_EQ(VMStackPool_Counts().inUse, pool.inUse);
    EXPECT_EQ(g_pCurrentExec, nullptr);
    g_VMStackLimit = limit;
}

TEST_F(InterpreterTest, RunawayNestingThroughNativeCodeIsAScriptError)
{
    g_runnable.push_back(vm.Compile("again", "push.i.e 0\nconv.i.v\ncall.i t_run {argc=1}\nret.v"));
    const VMRun run = vm.RunCode(g_runnable[0]);
    EXPECT_EQ(run.error.substr(0, 15), "Stack overflow:");
    EXPECT_EQ(g_pCurrentExec, nullptr);
}

// An error leaves nothing of the running code behind: the string handed in
// is back to the caller's one reference after each run.
TEST_F(InterpreterTest, ErrorsReleaseWhatTheCodeHeld)
{
    // Each level keeps two copies of the string below the call's argument.
    ASSERT_TRUE(vm.AddScript("deeper",
                             "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\ndup.v\ndup.v\n"
                             "call.i deeper {argc=1}\nret.v"));
    RValue text = {{0.0}, 0, RV_STRING};
    text.str = ScriptString_Create("held");
    const std::vector<RValue> args = {text};
    const char* programs[] = {
        // the raising built-in's arguments, and a string left below them
        "push.s \"x\"\npush.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\ncall.i t_raise {argc=1}\npopz.v\npopz.s",
        // every frame's values when the stack runs out, wherever it does
        "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\ncall.i deeper {argc=1}\nret.v",
    };
    const int64_t limit = g_VMStackLimit;
    for (const char* program : programs) {
        for (int64_t bytes : {65536, 65536 + 4000, 65536 + 8000, 65536 + 12000}) {
            SCOPED_TRACE(program);
            g_VMStackLimit = bytes;
            EXPECT_FALSE(vm.Run(program, args).error.empty());
            {
                ErrorQuietScope quiet;
                vm.Run(program, args);
            }
            EXPECT_EQ(text.str->refCount.load(), 1);
        }
    }
    g_VMStackLimit = limit;
    RValue_Free(&text);
}

// An error leaving a with-block releases what lies below the with-frame,
// whose size only the frame itself tells, in both loops.
TEST_F(InterpreterTest, AnErrorLeavingAWithBlockReleasesWhatLiesBelowIt)
{
    RValue text = {{0.0}, 0, RV_STRING};
    text.str = ScriptString_Create("held");
    const std::vector<RValue> args = {text};
    const char* program = "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\npush.i.e -1\npushenv e\n"
                          "b: call.i t_raise {argc=0}\npopz.v\ne: popenv b\nret.v";
    const bool registersWere = RegisterForm_Enabled();
    for (const bool registers : {false, true}) {
        SCOPED_TRACE(registers ? "register form" : "stack instructions");
        RegisterForm_SetEnabled(registers);
        EXPECT_EQ(vm.Run(program, args).error, "raised on purpose");
        EXPECT_EQ(text.str->refCount.load(), 1);
    }
    RegisterForm_SetEnabled(registersWere);
    RValue_Free(&text);
}

// Code that ends with things on the stack: what the path taken left is
// released (the top is the result when it is a whole value).
TEST_F(InterpreterTest, WhatCodeLeavesAtItsEndIsReleased)
{
    ASSERT_TRUE(vm.AddScript("leaves", "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\ndup.v\nexit.i"));
    RValue text = {{0.0}, 0, RV_STRING};
    text.str = ScriptString_Create("held");
    const std::vector<RValue> args = {text};
    const char* programs[] = {
        // the branch to the end leaves more than the path that falls there
        "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\npush.i.e 7\npush.b true\nbt end\npopz.i\npopz.v\nend:",
        // values below the one ret returns
        "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\ndup.v\npush.i.e 1\nret.i",
        "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\ncall.i leaves {argc=1}\npopz.v",
        // a stack move that drops the value with the int32 above it
        "push.i.e 0\nconv.i.v\ncall.i t_argument {argc=1}\npush.i.e 5\npop.e.i 0 {imm=1280}\nret.e",
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        EXPECT_EQ(vm.Run(program, args).error, "");
        EXPECT_EQ(text.str->refCount.load(), 1);
    }
    RValue_Free(&text);
}

TEST_F(InterpreterTest, RuntimeErrors)
{
    const Program errors[] = {
        {"unset local", "push.l.v $zz$\nret.v", "local variable zz(100"},
        {"no such script", "call.i 100099 {argc=0}\nret.v", "call to non-existent script\n"},
        {"no such built-in", "call.i 99999 {argc=0}\nret.v", "call to non-existent function 99999"},
        {"unknown sub-operation", "break 5", "Unhandled break instruction 00000005"},
    };
    for (const Program& p : errors) {
        SCOPED_TRACE(p.name);
        const VMRun run = vm.Run(p.text);
        EXPECT_EQ(run.error.substr(0, strlen(p.result)), p.result);
        EXPECT_EQ(g_pCurrentExec, nullptr);
    }
}

TEST_F(InterpreterTest, SuppressedFatalErrorEndsTheCodeQuietly)
{
    ASSERT_TRUE(vm.AddScript("bad", "push.i.e 1\nconv.i.v\npop.v.v $x$ {local}\npush.l.v $zz$\nret.v"));
    const VMStackPoolCounts pool = VMStackPool_Counts();
    ErrorQuietScope quiet;
    const VMRun run = vm.Run("push.i.e 1\nconv.i.v\ncall.i bad {argc=1}\npush.i.e 2\nconv.i.v\nret.v");
    EXPECT_TRUE(quiet.Failed());
    EXPECT_TRUE(run.error.empty());
    EXPECT_EQ(Show(run.value), "undefined");  // the code ended where it failed
    EXPECT_EQ(VMStackPool_Counts().inUse, pool.inUse);
    EXPECT_EQ(g_pCurrentExec, nullptr);
}

// Damaged code is refused before it runs.
TEST_F(InterpreterTest, MalformedBytecodeIsRefused)
{
    struct Damaged {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t entry;
        const char* error;
    };
    std::vector<uint8_t> truncated = vm.Assemble("push.d 1.0");
    truncated.resize(8);
    const Damaged cases[] = {
        {"truncated operand", truncated, 0, "truncated operand at 00000000"},
        {"partial word", {0x00, 0x00}, 0, "truncated instruction at 00000000"},
        {"branch out of the code", vm.Assemble("b 0x00001000"), 0, "branch out of the code at 00000000"},
        {"branch into an operand", vm.Assemble("b 0x00000008\npush.d 1.0"), 0, "branch out of the code"},
        {"underflow", vm.Assemble("popz.v"), 0, "stack underflow at 00000000"},
        {"wrong type", vm.Assemble("push.d 1.0\npopz.v"), 0, "expected a value on the stack, found an 8-byte"},
        {"string taken as a number", vm.Assemble("push.s \"x\"\npopz.d"), 0, "expected an 8-byte number"},
        {"paths disagree", vm.Assemble("push.b true\nbt l\npush.d 1.0\nl: push.i.e 1\nret.i"), 0, "paths meet"},
        {"type without a stack form", vm.Assemble("push.~"), 0, "type without a stack form"},
        {"call without its id", {0x00, 0x00, 0x02, 0x99}, 0, "missing operand"},
        {"negative argument count", {0xFF, 0xFF, 0x02, 0xD9, 0, 0, 0, 0}, 0, "negative argument count"},
        {"entry inside an operand", vm.Assemble("push.d 1.0"), 4, "entry is not an instruction"},
        {"ret of an empty stack", vm.Assemble("ret.v"), 0, "stack underflow"},
        {"with-frame taken as a value", vm.Assemble("push.i.e -1\npushenv e\npopz.v\ne: popenv {exit}"), 0,
         "expected a value on the stack, found a with-frame"},
    };
    for (const Damaged& d : cases) {
        SCOPED_TRACE(d.name);
        CCodeObject* code = vm.CompileBytes(d.name, d.bytes, d.entry);
        const VMRun run = vm.RunCode(code);
        EXPECT_NE(run.error.find(d.error), std::string::npos) << run.error;
        EXPECT_EQ(run.error.substr(0, 19), "Malformed bytecode ");
    }
}

// Two paths of many pushes of different constants that meet: the check
// merges the stacks item by item without native recursion per item.
TEST_F(InterpreterTest, LongPathsMeetWithoutRecursionPerStackItem)
{
    constexpr int32_t n = 200000;
    std::vector<uint32_t> words;
    words.push_back(0x840F0001u);                           // push.i.e 1
    words.push_back(vm::Instr_MakeBranch(vm::kOpBt, n + 2));  // to the second path
    words.insert(words.end(), n, 0x840F0001u);
    words.push_back(vm::Instr_MakeBranch(vm::kOpB, n + 1));   // to the join
    words.insert(words.end(), n, 0x840F0002u);
    words.push_back(0x9D020000u);                           // join: exit.i
    std::vector<uint8_t> bytes(words.size() * 4);
    memcpy(bytes.data(), words.data(), bytes.size());
    const VMRun run = vm.RunCode(vm.CompileBytes("long paths", bytes));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(g_pCurrentExec, nullptr);
}

TEST_F(InterpreterTest, CallStackText)
{
    char* outside = VM_GetCallStackText();
    EXPECT_STREQ(outside, "allocated_outside_vm:-1");
    MemoryManager::Free(outside);

    ASSERT_TRUE(vm.AddScript("inner", "call.i t_callstack {argc=0}\nret.v"));
    ASSERT_TRUE(vm.AddScript("outer", "call.i inner {argc=0}\nret.v"));
    ASSERT_TRUE(vm.AddScript("levels", "push.i.e 2\nconv.i.v\ncall.i debug_get_callstack {argc=1}\nret.v"));
    EXPECT_EQ(Result("call.i outer {argc=0}\nret.v"), "string inner:-1\nouter:-1\nvxl_Test:-1\n");
    EXPECT_EQ(Result("call.i levels {argc=0}\nret.v"), "array [string levels] [string vxl_Test] [real 0]");
    EXPECT_EQ(Result("call.i debug_get_callstack {argc=0}\nret.v"), "array [string vxl_Test] [real 0]");

    // A nested context counts its own levels first.
    g_runnable.push_back(vm.Compile("native_callee", "call.i t_callstack {argc=0}\nret.v"));
    EXPECT_EQ(Result("push.i.e 0\nconv.i.v\ncall.i t_run {argc=1}\nret.v"), "string native_callee:-1\nvxl_Test:-1\n");
}

TEST_F(InterpreterTest, CallStackLinesComeFromThePositionTable)
{
    static const char kSource[] = "a = 1;\nb = 2;\nshow(a);\n";
    // Code offsets 0 and 4 map to lines 1 and 3 (source offsets 0 and 14).
    static const CodePosition kPairs[] = {{0, 0}, {4, 14}};
    CCodeObject* code = vm.Compile("lines", "push.i.e 0\ncall.i t_callstack {argc=0}\nret.v\n");
    CBytecode positions(sizeof kPairs, 0, 0, reinterpret_cast<const uint8_t*>(kPairs));
    code->m_positions = &positions;
    code->m_source = kSource;
    const VMRun run = vm.RunCode(code);
    EXPECT_EQ(Show(run.value), "string lines:3\n");
    code->m_positions = nullptr;
}

TEST_F(InterpreterTest, EveryFourThousandNinetySixthBranchPumpsMessages)
{
    static int pumps;
    pumps = 0;
    os::MessagePump_Set([] { ++pumps; });
    g_VMBranchCount = 4096 - 3;
    vm.Run("b a\na: b b\nb: b c\nc:");  // three branches: the third is the 4,096th
    EXPECT_EQ(pumps, 1);
    g_VMBranchCount = 0;
    vm.Run("b a\na: b b\nb: b c\nc:");
    EXPECT_EQ(pumps, 1);
    os::MessagePump_Set(nullptr);
}

}  // namespace

}  // namespace interpreter_test
