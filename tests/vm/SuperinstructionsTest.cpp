// Fused runs of instructions: each shape whose precondition fails must
// leave the same result or error (text and site) as the plain handlers.
#include "support/MainThread.h"
#include "ObjectDouble.h"
#include "Values.h"
#include "ScriptFixture.h"
#include "harness/VMHarness.h"

#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/VariableNames.h"
#include "os/MessagePump.h"
#include "vm/BuiltinVariables.h"
#include "vm/CallStack.h"
#include "vm/FunctionTable.h"
#include "vm/Instruction.h"
#include "vm/Interpreter.h"
#include "vm/ValueMakers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace superinstructions_test {

namespace {

// Runs small assembled programs twice, once with g_VM.fuseRuns off and once with it on, and
// compares the two outcomes as text. The plain run is the reference, so a test need not spell out
// a whole error message to notice that the fused run changed it.
class SuperinstructionsTest : public ScriptFixture {
protected:
    // The flag lives in the global g_VM and outlasts the fixture, so it is put back to true before
    // the base class frees the built-ins and the function table.
    void TearDown() override
    {
        g_VM.fuseRuns = true;
        ScriptFixture::TearDown();
    }

    // The program's result or "error: <message>", with runs fused or not.
    // The scripts are made afresh, so that they are prepared the same way.
    std::string Result(const std::string& text, bool fused)
    {
        // The flag is set before any script is added, so that adding the scripts, compiling the
        // text and running it all happen under the same setting.
        g_VM.fuseRuns = fused;
        // Removes the scripts of the previous call; the same names are added again below.
        vm.Clear();
        // Reads its argument and doubles it: 4 gives 8. It covers an argument read followed by a
        // return to script code.
        vm.AddScript("t_twice", "push.v $argument0$ {argument}\npush.i.e 2\nconv.i.v\nmul.v.v\nret.v", 1);
        // Returns 2 while the 1 pushed first is still on its stack. The caller must receive the 2,
        // and the leftover 1 must not stay beneath it.
        vm.AddScript("t_left", "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\nret.v");
        // Returns n when n < 2, otherwise t_fib(n - 1) + t_fib(n - 2). The first result waits on
        // the stack while the second call runs, so a return that restores the wrong stack position
        // spoils the sum. For 12 the answer is 144.
        vm.AddScript("t_fib",
                     "push.v $argument0$ {argument}\npop.v.v $n$ {local}\n"
                     "push.l.v $n$\npush.i.e 2\nconv.i.v\nset.v.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
                     "rec: push.l.v $n$\npush.i.e 1\nconv.i.v\nsub.v.v\ncall.i t_fib {argc=1}\n"
                     "push.l.v $n$\npush.i.e 2\nconv.i.v\nsub.v.v\ncall.i t_fib {argc=1}\nadd.v.v\nret.v",
                     1);
        vm.AddScript("t_nocode", "not an instruction");  // found, but without code
        // An error is returned in the run's result, so the next line is reached for failing
        // programs too and the flag is put back.
        const VMRun run = vm.Run(text);
        g_VM.fuseRuns = true;
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    // One harness serves both runs of a case; Result clears it at the start, so scripts do not
    // carry over from one run to the next.
    VMHarness vm;
};

// One program with the start of its expected outcome, in the form Result gives: "real 8", "string
// x" or "error: " and the message. The member access tests further down use it as well.
struct FusedCase {
    const char* name;
    const char* text;
    // An empty prefix matches any outcome; such a row then checks just that both runs agree.
    const char* expected;  // what the plain handlers give (a prefix)
};

// a and b set up by each case; the fused run follows.
#define SET_A(value) "push." value "\npop.v.v $a$ {local}\n"
// Puts the string "x" in a, so that a run expecting a plain number there has to leave the work to
// the general handlers.
#define STRING_A "push.s \"x\"\nconv.s.v\npop.v.v $a$ {local}\n"
// The value text completes the push and includes its conversion: SET_B("i.e 0\nconv.i.v")
// assembles to push.i.e 0, conv.i.v and pop.v.v into b.
#define SET_B(value) "push." value "\npop.v.v $b$ {local}\n"
// a = [7, "s"]; then a[b].
#define ARRAY_A "push.i.e 7\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n" \
                "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v $a$ {local, indexed}\n"
// Returns a[b]. The index is pushed as a variable and conv.v.i makes it an integer, which is where
// 0.9 becomes 0.
#define ELEMENT "push.l.v $a$\npush.l.v $b$\nconv.v.i\npushaf\nret.v"
#define SET_C(value) "push." value "\npop.v.v $c$ {local}\n"
// Does a[b] = c. The value goes on the stack first and the index above it; the array itself is not
// pushed, because the pop names the local a. A program without SET_C therefore fails on reading c.
#define STORE "push.l.v $c$\npush.l.v $b$\nconv.v.i\npop.v.v $a$ {local, indexed}\n"
#define HEADER "push.l.v $a$\npush.i.e 3\nconv.i.v\nset.v.v {lt}\nbf no\npush.i.e 1\nconv.i.v\nret.v\nno: push.i.e 2\nconv.i.v\nret.v\n"

// Rows are grouped by the shape of the run they exercise. Some numbers worth tracing:
// 2.99999999999 is 1e-11 below 3 but compares as equal, so the branch goes to no and gives 2. 0/0
// is NaN, which is not less than 3, and gives 2 as well. A store at index 3 into the two-element
// array grows it, and the read then finds 9. In the branch into the middle, the jump skips the
// push of a, so the add lacks an operand and must fail as it does unfused.
const FusedCase kCases[] = {
    // push.l.v, push.i, conv.i.v, set.v.v, bf
    {"compare: local unset", HEADER, "error: local variable a("},
    {"compare: local a string", STRING_A HEADER, "error: "},
    {"compare: local an int64", "push.l 2\nconv.l.v\npop.v.v $a$ {local}\n" HEADER, "real 1"},
    {"compare: local a bool", "push.b true\nconv.b.v\npop.v.v $a$ {local}\n" HEADER, "real 1"},
    {"compare: local undefined", "push.e 0\npop.v.v $a$ {local}\n" HEADER, "error: "},
    {"compare: number taken", SET_A("d 2.5\nconv.d.v") HEADER, "real 1"},
    {"compare: number not taken", SET_A("d 3.5\nconv.d.v") HEADER, "real 2"},
    {"compare: within the tolerance", SET_A("d 2.99999999999\nconv.d.v") HEADER, "real 2"},
    {"compare: NaN", "push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\npop.v.v $a$ {local}\n" HEADER, "real 2"},
    // push.l.v, push.i, conv.i.v, add/sub.v.v, pop.v.v
    {"step: local unset", "push.l.v $a$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
     "error: local variable a("},
    {"step: local a string", STRING_A "push.l.v $a$\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
     "error: "},
    {"step: local a string joined", STRING_A "push.l.v $a$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
     ""},
    {"step: local an int64", "push.l 5\nconv.l.v\npop.v.v $a$ {local}\n"
                             "push.l.v $a$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
     "real 6"},
    {"step: target holds a string", SET_A("i.e 4\nconv.i.v") "push.s \"old\"\nconv.s.v\npop.v.v $b$ {local}\n"
                                    "push.l.v $a$\npush.i.e 1\nconv.i.v\nsub.v.v\npop.v.v $b$ {local}\npush.l.v $b$\nret.v",
     "real 3"},
    {"step: target holds an array", SET_A("i.e 4\nconv.i.v") "push.i.e 7\nconv.i.v\npush.i.e 0\npop.v.v $b$ {local, indexed}\n"
                                    "push.l.v $a$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $b$ {local}\npush.l.v $b$\nret.v",
     "real 5"},
    {"step: target never set", SET_A("i 70000\nconv.i.v")
                               "push.l.v $a$\npush.i 70000\nconv.i.v\nadd.v.v\npop.v.v $b$ {local}\npush.l.v $b$\nret.v",
     "real 140000"},
    {"step: branch into the middle",
     SET_A("i.e 4\nconv.i.v") "b mid\npush.l.v $a$\nmid: push.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ {local}\nret.v",
     "error: "},
    // push.i, conv.i.v
    {"constant", "push.i 70000\nconv.i.v\npush.i.e -2\nconv.i.v\nadd.v.v\nret.v", "real 69998"},
    // Single instructions the threaded loop runs inline for plain numbers.
    {"push local: a string", STRING_A "push.l.v $a$\nret.v", "string x"},
    {"pop local: a string over a number", SET_A("i.e 4\nconv.i.v") STRING_A "push.l.v $a$\nret.v", "string x"},
    {"pop local: a number over a string", STRING_A SET_A("d 2.5\nconv.d.v") "push.l.v $a$\nret.v", "real 2.5"},
    {"add: a string", STRING_A "push.l.v $a$\npush.l.v $a$\nadd.v.v\nret.v", "string xx"},
    {"sub: a string", STRING_A "push.l.v $a$\npush.l.v $a$\nsub.v.v\nret.v", "error: "},
    {"mul: a string", STRING_A "push.l.v $a$\npush.i.e 2\nconv.i.v\nmul.v.v\nret.v", ""},
    {"mod: by zero", "push.i.e 5\nconv.i.v\npush.i.e 0\nconv.i.v\nmod.v.v\nret.v", "error: "},
    {"mod: by NaN", "push.i.e 5\nconv.i.v\npush.d 0\npush.d 0\ndiv.d.d\nconv.d.v\nmod.v.v\nret.v", ""},
    {"set: a string", STRING_A "push.l.v $a$\npush.i.e 1\nconv.i.v\nset.v.v {lt}\nret.v", ""},
    {"loop ending by a branch to the end", SET_A("i.e 0\nconv.i.v")
                                           "top: push.l.v $a$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ {local}\n"
                                           "push.l.v $a$\npush.i.e 3\nconv.i.v\nset.v.v {lt}\nbt top\npush.l.v $a$\nret.v",
     "real 3"},
    // push.l.v, push.l.v, conv.v.i, pushaf
    {"element: a number", ARRAY_A SET_B("i.e 0\nconv.i.v") ELEMENT, "real 7"},
    {"element: a string", ARRAY_A SET_B("i.e 1\nconv.i.v") ELEMENT, "string s"},
    {"element: index truncated", ARRAY_A SET_B("d 0.9\nconv.d.v") ELEMENT, "real 7"},
    {"element: index past the end", ARRAY_A SET_B("i.e 2\nconv.i.v") ELEMENT, "error: "},
    {"element: index negative", ARRAY_A SET_B("i.e -1\nconv.i.v") ELEMENT, "error: "},
    {"element: index a string", ARRAY_A "push.s \"0\"\nconv.s.v\npop.v.v $b$ {local}\n" ELEMENT, ""},
    {"element: index unset", ARRAY_A ELEMENT, "error: local variable b("},
    {"element: array unset", SET_B("i.e 0\nconv.i.v") ELEMENT, "error: local variable a("},
    {"element: not an array", SET_A("i.e 0\nconv.i.v") SET_B("i.e 0\nconv.i.v") ELEMENT, "error: "},
    // push.l.v, push.l.v, conv.v.i, pop.v.v {local, indexed}
    {"element store: a number", ARRAY_A SET_B("i.e 0\nconv.i.v") SET_C("i.e 9\nconv.i.v") STORE ELEMENT, "real 9"},
    {"element store: over a string", ARRAY_A SET_B("i.e 1\nconv.i.v") SET_C("i.e 9\nconv.i.v") STORE ELEMENT, "real 9"},
    {"element store: a string", ARRAY_A SET_B("i.e 0\nconv.i.v") "push.s \"t\"\nconv.s.v\npop.v.v $c$ {local}\n" STORE
     ELEMENT, "string t"},
    {"element store: past the end", ARRAY_A SET_B("i.e 3\nconv.i.v") SET_C("i.e 9\nconv.i.v") STORE ELEMENT, "real 9"},
    {"element store: index negative", ARRAY_A SET_B("i.e -1\nconv.i.v") SET_C("i.e 9\nconv.i.v") STORE ELEMENT,
     "error: "},
    {"element store: into an unset local", SET_B("i.e 0\nconv.i.v") SET_C("i.e 9\nconv.i.v") STORE ELEMENT, "real 9"},
    {"element store: value unset", ARRAY_A SET_B("i.e 0\nconv.i.v") STORE ELEMENT, "error: local variable c("},
    // d shares the array; the running code owns it, so the store writes in place.
    {"element store: a shared array", ARRAY_A "push.l.v $a$\npop.v.v $d$ {local}\n" SET_B("i.e 0\nconv.i.v")
     SET_C("i.e 9\nconv.i.v") STORE "push.l.v $d$\npush.l.v $b$\nconv.v.i\npushaf\nret.v", "real 9"},
    // A script's argument read and its return to script code.
    {"call: a number", "push.i.e 4\nconv.i.v\ncall.i t_twice {argc=1}\nret.v", "real 8"},
    {"call: argument a string", STRING_A "push.l.v $a$\ncall.i t_twice {argc=1}\nret.v", "error: "},
    {"call: argument missing", "call.i t_twice {argc=0}\nret.v", "error: "},
    {"call: argument an int64", "push.l 3\nconv.l.v\ncall.i t_twice {argc=1}\nret.v", "real 6"},
    {"call: a value left below the result", "call.i t_left {argc=0}\nret.v", "real 2"},
    {"call: recursion", "push.i.e 12\nconv.i.v\ncall.i t_fib {argc=1}\nret.v", "real 144"},
    {"call: a script without code", "push.i.e 4\nconv.i.v\ncall.i t_nocode {argc=1}\nret.v", "undefined"},
    {"call: a value that is no function", "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\ncall.v {argc=0}\nret.v", ""},
    {"call: error after the return", "push.i.e 4\nconv.i.v\ncall.i t_twice {argc=1}\npop.v.v $a$ {local}\n"
                                     "push.l.v $zz$\nret.v",
     "error: local variable zz("},
    // The site of an error after a fused run is the failing instruction's.
    {"error after a run", SET_A("i.e 4\nconv.i.v") "push.l.v $a$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $a$ {local}\n"
                                                   "push.l.v $zz$\nret.v",
     "error: local variable zz("},
    {"call stack inside a run", SET_A("i.e 4\nconv.i.v")
                                "push.l.v $a$\npush.i.e 9\nconv.i.v\nset.v.v {lt}\nbf no\ncall.i t_callstack {argc=0}\nret.v\n"
                                "no: push.i.e 0\nconv.i.v\nret.v",
     "string "},
};

// Goes through kCases and holds each row to two checks: the plain outcome against the written
// prefix, then the fused outcome against the whole plain one.
TEST_F(SuperinstructionsTest, AFailedGuardGivesWhatThePlainHandlersGive)
{
    for (const FusedCase& c : kCases) {
        // The plain run comes first because its text serves as the expected value of the fused
        // run.
        const std::string plain = Result(c.text, false);
        // rfind with position 0 can match at the start only, which makes it a prefix test: "error:
        // local variable a(" accepts any ending after the bracket.
        EXPECT_EQ(plain.rfind(c.expected, 0), 0u) << c.name << ": " << plain;
        // The full text is compared here, so a different message or site fails even where the
        // prefix is just "error: ". For the call stack row this also requires the same call stack
        // text from both runs.
        EXPECT_EQ(Result(c.text, true), plain) << c.name;
    }
}

// The check accepts an operand on any instruction (the next word is skipped
// as its operand); a fused run must not take such a word for the shape it
// expects, nor find the next instruction by adding up the lengths it expects.
TEST_F(SuperinstructionsTest, OperandBitsOnOperandlessInstructionsRunAsThePlainHandlersRunThem)
{
    // A program whose assembled bytes are altered afterwards by setting the operand bit on one
    // instruction, so that the word after it is skipped instead of executed.
    struct Crafted {
        const char* name;
        const char* text;
        // Counted from 0 over the assembled instructions. In the first row SET_A makes
        // instructions 0 to 2, the push of a is 3, the push of 3 is 4, and conv.i.v is 5.
        int flagged;  // the instruction that gets the operand bit
        // Compared in full here, not as a prefix. In the second row 1 < 3 holds, so bf falls
        // through to 1; had the swallowed bt run, the result would be 3.
        const char* expected;
    } const cases[] = {
        // conv.i.v swallows popz.v: the set is one word further on.
        {"conv before a compare", SET_A("i.e 1\nconv.i.v") "push.l.v $a$\npush.i.e 3\nconv.i.v\npopz.v\nset.v.v {lt}\nbf no\n"
                                  "push.i.e 1\nconv.i.v\nret.v\nno: push.i.e 2\nconv.i.v\nret.v",
         5, "real 1"},
        // set.v.v swallows the bt: the bf decides.
        {"set before its branch", SET_A("i.e 1\nconv.i.v") "push.l.v $a$\npush.i.e 3\nconv.i.v\nset.v.v {lt}\nbt yes\nbf no\n"
                                  "push.i.e 1\nconv.i.v\nret.v\nno: push.i.e 2\nconv.i.v\nret.v\nyes: push.i.e 3\nconv.i.v\nret.v",
         6, "real 1"},
        {"conv before a step", SET_A("i.e 1\nconv.i.v") "push.l.v $a$\npush.i.e 3\nconv.i.v\npopz.v\nadd.v.v\npop.v.v $a$ {local}\n"
                               "push.l.v $a$\nret.v",
         5, "real 4"},
        // conv.i.v swallows the last word of the code.
        {"conv at the end", "push.i.e 5\nconv.i.v\npopz.v", 1, "real 5"},
    };
    for (const Crafted& c : cases) {
        // Assembled anew for each case, since the bytes are changed in place below.
        std::vector<uint8_t> bytes = vm.Assemble(c.text);
        // Stops the test on an assembly error, as the walk below would index into an empty vector.
        ASSERT_FALSE(bytes.empty()) << c.name << ": " << vm.Error();
        // Byte offset of the flagged instruction, found by stepping over those before it. The
        // lengths differ, because some instructions carry operand words, so the index cannot
        // simply be multiplied by 4.
        size_t at = 0;
        for (int i = 0; i < c.flagged; ++i) {
            uint32_t word;
            // Copies the word out of the byte vector instead of casting the pointer, which keeps
            // the read free of alignment and aliasing trouble.
            memcpy(&word, &bytes[at], 4);
            at += static_cast<size_t>(vm::Instr_Length(word));
        }
        // The operand bit belongs to the opcode in the highest byte of the word, which in
        // little-endian order is the fourth byte. OR leaves the other opcode bits as they were.
        bytes[at + 3] |= vm::kOpHasOperand;
        std::string results[2];
        // The bool doubles as the index into results: 0 is the plain run and 1 the fused run.
        for (const bool fused : {false, true}) {
            g_VM.fuseRuns = fused;
            // The bytes are compiled again under each setting, so the second run does not reuse
            // code prepared for the first.
            const VMRun run = vm.RunCode(vm.CompileBytes(c.name, bytes));
            g_VM.fuseRuns = true;
            results[fused] = run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
        }
        // Pins the plain outcome first; otherwise both runs could agree on a wrong result and
        // pass.
        EXPECT_EQ(results[0], c.expected) << c.name;
        EXPECT_EQ(results[1], results[0]) << c.name;
    }
}

// A branch inside a fused run must still advance the counter that decides when the message pump
// runs, or a long loop would pump less often once fused.
TEST_F(SuperinstructionsTest, FusedBranchesCountTowardTheMessagePump)
{
    // Static, so that the lambda can reach it without a capture; a lambda with captures would not
    // convert to a plain function pointer.
    static int pumps;
    os::MessagePump_Set([] { ++pumps; });
    // Counts i from 0 to 5000. A pass executes bf, not taken, and then b top, which makes 10,000
    // branches in 5000 passes; the last bf, taken to done, is number 10,001. The bf ends a fused
    // compare, while b top stands alone.
    const char* loop = "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
                       "top: push.l.v $i$\npush.i 5000\nconv.i.v\nset.v.v {lt}\nbf done\n"
                       "push.l.v $i$\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ {local}\nb top\n"
                       "done: push.l.v $i$\nret.v";
    int counts[2] = {};
    for (const bool fused : {false, true}) {
        pumps = 0;
        // The branch counter is global and keeps its value between runs. Without the reset the
        // second run would start part of the way to its next pump and could give another count.
        g_VMBranchCount = 0;
        EXPECT_EQ(Result(loop, fused), "real 5000");
        counts[fused] = pumps;
    }
    // Takes the counting hook out before the checks, so that programs run by later tests do not
    // call it.
    os::MessagePump_Set(nullptr);
    EXPECT_EQ(counts[0], 2);  // 10,001 branches
    EXPECT_EQ(counts[1], counts[0]);
}

// An element store into an array another owner shares copies it first,
// fused or not: the caller's array keeps its element.
TEST_F(SuperinstructionsTest, AStoreIntoASharedArrayCopiesIt)
{
    // Copies argument 0 to a, sets b = 0 and c = 9, then stores and reads back a[b]. The program
    // must see 9 while the caller's array still holds 7.
    const char* text = "push.v $argument0$ {argument}\npop.v.v $a$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $b$ {local}\n"
                       "push.i.e 9\nconv.i.v\npop.v.v $c$ {local}\n" STORE ELEMENT;
    for (const bool fused : {false, true}) {
        // Made anew for each setting, so the second run starts from [7, 8] whatever the first one
        // did.
        RValue array = {{0.0}, 0, RV_UNDEFINED};
        Array_CreateReals(&array, 2, 7.0, 8.0);
        // This mark is what separates the test from the shared array row in kCases: there the
        // running code owns the array and d sees the 9, here the owner differs and the store has
        // to copy.
        array.arr->owner = 12345;  // not the running code's
        g_VM.fuseRuns = fused;
        const VMRun run = vm.Run(text, {array});
        g_VM.fuseRuns = true;
        // The program reads through its own local, so 9 shows that the store took effect on the
        // copy.
        EXPECT_EQ(run.error.empty() ? ShowValue(run.value) : run.error, "real 9") << fused;
        // Looks at the test's own array directly; 9 here would mean that the store wrote through
        // to the shared items.
        EXPECT_EQ(ShowValue(array.arr->items[0]), "real 7") << fused;
        // Releases the reference the test itself holds, after the last look at the items.
        RValue_Free(&array);
    }
}

// Member reads and writes of a struct on the stack (push.v / pop.v.v with
// scope -9) have a guarded handler for plain numbers; anything else must
// give what the general path gives.
class MemberAccessTest : public WithObjects {
protected:
    // The programs name $argument0$ and its neighbours, so the built-in variables have to be
    // registered before any text is assembled.
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
    }
    // Undoes this class's own setup first and then lets the base class finish.
    void TearDown() override
    {
        Variable_BuiltIn_Free();
        WithObjects::TearDown();
    }

    // The program run on a fresh struct {x: 1, s: "text", o: {x: 7}} as
    // argument 0 and as self, and the number 5 as argument 1.
    std::string Result(const std::string& text, bool guarded)
    {
        // Built anew for each run, because the write cases change its members and the next run
        // must find x = 1 again.
        RValue target = NewObjectValue(OBJECT_KIND_STRUCT);
        *target.obj->FindOrAddVariable(Variable_GetOrCreateId("x")) = Real(1);
        // Finds or makes the slot for s and fills it in place with the string.
        RValue_InitString(target.obj->FindOrAddVariable(Variable_GetOrCreateId("s")), "text");
        // Has an x of its own with the value 7, so that a read of o and then x cannot be mistaken
        // for the outer x, which is 1.
        RValue inner = NewObjectValue(OBJECT_KIND_STRUCT);
        *inner.obj->FindOrAddVariable(Variable_GetOrCreateId("x")) = Real(7);
        *target.obj->FindOrAddVariable(Variable_GetOrCreateId("o")) = inner;
        // The same switch that controls fused runs also turns the guarded member handlers on and
        // off.
        g_VM.fuseRuns = guarded;
        // The struct is passed twice, as argument 0 for the scope -9 programs and as self for the
        // scope -1 programs, so both kinds reach the same members. With two arguments given,
        // argument2 is past the count.
        const VMRun run = vm.Run(text, {target, Real(5)}, ObjectAsInstance(target.obj));
        g_VM.fuseRuns = true;
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    VMHarness vm;
};

// #n turns the number into text, so ARG(1) pushes $argument1$.
#define ARG(n) "push.v $argument" #n "$ {argument}\n"
// The member read takes its struct from the stack, which is why the argument is pushed immediately
// before it.
#define READ(member) ARG(0) "push.v $" member "$ {scope=-9}\nret.v"
// The value lies below and the struct on top when pop.v.v runs. The member is then read back, so
// the result shows what was stored and not merely that the write succeeded.
#define WRITE(value, member) "push." value "\n" ARG(0) "pop.v.v $" member "$ {scope=-9}\n" READ(member)
// The same through a local holding the struct (argument 0, or n).
#define LOCAL(n) ARG(n) "pop.v.v $s$ {local}\n"
// Needs LOCAL before it; used alone it reads an unset local and gives the error that two of the
// cases expect. The local is named s like one of the members, so LREAD("s") reads member s of
// local s.
#define LREAD(member) "push.l.v $s$\npush.v $" member "$ {scope=-9}\nret.v"
#define LWRITE(value, member) "push." value "\npush.l.v $s$\npop.v.v $" member "$ {scope=-9}\n" LREAD(member)

// The same pair of checks as for kCases, applied to member reads and writes through an argument, a
// local and self.
TEST_F(MemberAccessTest, AFailedGuardGivesWhatTheGeneralPathGives)
{
    // The rows named with "through a number" and "through undefined" put something other than a
    // struct where one is expected. In the write through a number, the push and return after the
    // pop would give real 0 if the failed write were passed over.
    const FusedCase cases[] = {
        {"read a number", READ("x"), "real 1"},
        {"read a string", READ("s"), "string text"},
        {"read a member never set", READ("zz"), "error: "},
        {"read through a number", ARG(1) "push.v $x$ {scope=-9}\nret.v", "error: "},
        {"read through undefined", "push.e 0\npush.v $x$ {scope=-9}\nret.v", "error: "},
        {"write a number over a number", WRITE("i.e 4\nconv.i.v", "x"), "real 4"},
        {"write a string over a number", WRITE("s \"t\"\nconv.s.v", "x"), "string t"},
        {"write a number over a string", WRITE("i.e 4\nconv.i.v", "s"), "real 4"},
        {"write a new member", WRITE("i.e 4\nconv.i.v", "zz"), "real 4"},
        {"write through a number", "push.i.e 4\nconv.i.v\n" ARG(1) "pop.v.v $x$ {scope=-9}\npush.i.e 0\nconv.i.v\nret.v",
         "error: "},
        {"local: read a number", LOCAL(0) LREAD("x"), "real 1"},
        {"local: read a string", LOCAL(0) LREAD("s"), "string text"},
        {"local: read a member never set", LOCAL(0) LREAD("zz"), "error: "},
        {"local: read through a number", LOCAL(1) LREAD("x"), "error: "},
        {"local: read through an unset local", LREAD("x"), "error: local variable s("},
        {"local: write a number over a number", LOCAL(0) LWRITE("i.e 4\nconv.i.v", "x"), "real 4"},
        {"local: write a string over a number", LOCAL(0) LWRITE("s \"t\"\nconv.s.v", "x"), "string t"},
        {"local: write a number over a string", LOCAL(0) LWRITE("i.e 4\nconv.i.v", "s"), "real 4"},
        {"local: write a new member", LOCAL(0) LWRITE("i.e 4\nconv.i.v", "zz"), "real 4"},
        {"local: write through an unset local", LWRITE("i.e 4\nconv.i.v", "x"), "error: local variable s("},
        {"local: pushed whole", LOCAL(0) "push.l.v $s$\nret.v", "kind 6"},
        {"local: read a struct member", LOCAL(0) "push.l.v $s$\npush.v $o$ {scope=-9}\npush.v $x$ {scope=-9}\nret.v",
         "real 7"},
        {"self: read a number", "push.v $x$ {scope=-1}\nret.v", "real 1"},
        {"self: read a string", "push.v $s$ {scope=-1}\nret.v", "string text"},
        {"self: read a struct member", "push.v $o$ {scope=-1}\npush.v $x$ {scope=-9}\nret.v", "real 7"},
        {"self: read a member never set", "push.v $zz$ {scope=-1}\nret.v", "error: "},
        {"argument: a number", ARG(1) "ret.v", "real 5"},
        {"argument: a struct", ARG(0) "push.v $x$ {scope=-9}\nret.v", "real 1"},
        {"argument: past the count", ARG(2) "ret.v", "undefined"},
    };
    // Result builds new structs for both calls, so a write made by the plain run is not visible to
    // the guarded one.
    for (const FusedCase& c : cases) {
        const std::string plain = Result(c.text, false);
        EXPECT_EQ(plain.rfind(c.expected, 0), 0u) << c.name << ": " << plain;
        EXPECT_EQ(Result(c.text, true), plain) << c.name;
    }
}

#undef SET_A
#undef STRING_A
#undef SET_B
#undef ARRAY_A
#undef ELEMENT
#undef SET_C
#undef STORE
#undef HEADER
#undef ARG
#undef READ
#undef WRITE
#undef LOCAL
#undef LREAD
#undef LWRITE

}  // namespace

}  // namespace superinstructions_test
