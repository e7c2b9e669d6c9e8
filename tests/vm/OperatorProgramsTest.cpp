// Operators and array element stores end to end: assembled programs run
// through Code_Run.
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/ScriptObject.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace operator_programs_test {

namespace {

// Lives outside the programs so that a value kept by one run can be read by the next.
RValue g_kept = {{0.0}, 0, RV_UNDEFINED};

// Gives programs an undefined value to work on, through a call.
void Undefined(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { result = vm::MakeUndefined(); }

// [1, 2], a new array each call.
void NewArray(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { Array_CreateReals(&result, 2, 1.0, 2.0); }

// Keeps a counted copy of its argument; t_kept gives it back.
void Keep(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { RValue_Copy(&g_kept, &args[0]); }
void Kept(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_Copy(&result, &g_kept); }

// Seventeen significant digits are enough to tell any two doubles apart, so a result that is
// slightly off cannot print as the expected one.
std::string Show(const RValue& v) { return ShowValue(v, "%.17g"); }

// Starts each test with a function table that holds only the four helpers, which programs call by
// name.
class OperatorPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        Function_Shutdown();
        Function_Add("t_undefined", Undefined, 0);
        Function_Add("t_array", NewArray, 0);
        Function_Add("t_keep", Keep, 1);
        Function_Add("t_kept", Kept, 0);
    }
    void TearDown() override
    {
        // Releases the counted copy and then resets the variable, so the next test neither reads
        // nor frees the old value again.
        RValue_Free(&g_kept);
        g_kept = vm::MakeUndefined();
        Function_Shutdown();
    }

    // The result of the program, or "error: <message>".
    std::string Result(const std::string& text, CInstance* self = nullptr)
    {
        // A run that raised is reported by its message, so a table can expect errors and values in
        // the same column.
        const VMRun run = vm.Run(text, {}, self);
        return run.error.empty() ? Show(run.value) : "error: " + run.error;
    }

    VMHarness vm;
};

// The text has one instruction per line. In a binary operation the first type letter belongs to
// the top of the stack and the second to the value below: add.s.d adds a string on top to a real.
struct Program {
    const char* name;
    const char* text;
    const char* result;
};

TEST_F(OperatorPrograms, ArithmeticAcrossKinds)
{
    // A string on top of a real is cut to an integer, so 1.5 + "2.7" is 1.5 + 2 = 3.5. mod keeps
    // the sign of the left side, and rem is the whole quotient: -7 rem 2 is -3. A divisor of 0.5
    // becomes 0 for rem and raises. Shift counts wrap at 32, so 33 shifts by 1. The flagged shr
    // treats -8 as 0xFFFFFFF8 and gives 0x7FFFFFFC, 2147483644. The rows dividing INT_MIN by -1
    // matter because that quotient does not fit an int32 and plain C++ division leaves it
    // undefined.
    const Program programs[] = {
        {"number below string", "push.i.e 1\nconv.i.v\npush.s \"2\"\nconv.s.v\nadd.v.v\nret.v", "real 3"},
        {"string below number", "push.s \"2\"\nconv.s.v\npush.i.e 1\nconv.i.v\nadd.v.v\nret.v",
         "error: DoAdd :: Execution Error"},
        {"real below string truncates it", "push.d 1.5\npush.s \"2.7\"\nadd.s.d\nret.d", "real 3.5"},
        {"concatenation", "push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nret.s", "string abcd"},
        {"repetition", "push.i 3\npush.s \"ab\"\nmul.s.i\nret.s", "string ababab"},
        {"int32 wraps", "push.i 2147483647\npush.i 1\nadd.i.i\nret.i", "real -2147483648"},
        {"int64 below int32", "push.l 5000000000\npush.i 2\nmul.i.l\nret.l", "int64 10000000000"},
        {"int32 quotient", "push.i 7\npush.i 2\ndiv.i.i\nret.i", "real 3"},
        {"integer division by zero", "push.i 1\npush.i 0\ndiv.i.i\nret.i", "error: DoDiv :: Divide by zero"},
        {"real division by zero", "push.d 1\npush.d 0\ndiv.d.d\nret.d", "real inf"},
        {"mod of a negative", "push.i -7\npush.i 2\nmod.i.i\nret.i", "real -1"},
        {"mod of numbers", "push.d -7.5\nconv.d.v\npush.i.e 2\nconv.i.v\nmod.v.v\nret.v", "real -1.5"},
        {"mod of a number by int32", "push.d 7.5\nconv.d.v\npush.i 2\nmod.i.v\nret.v", "real 1.5"},
        {"mod of numbers by a tiny divisor", "push.i.e 1\nconv.i.v\npush.d 1e-11\nconv.d.v\nmod.v.v\nret.v",
         "error: DoMod :: Divide by zero"},
        {"mod of a number by int32 0", "push.i.e 1\nconv.i.v\npush.i 0\nmod.i.v\nret.v", "error: DoMod :: Divide by zero"},
        {"rem of a negative", "push.i -7\npush.i 2\nrem.i.i\nret.i", "real -3"},
        {"rem of a real", "push.d 7.9\npush.i 2\nrem.i.d\nret.d", "real 3"},
        {"rem by a fraction", "push.i 5\npush.d 0.5\nrem.d.i\nret.d", "error: DoRem :: Divide by zero"},
        {"INT_MIN / -1", "push.i -2147483648\npush.i -1\ndiv.i.i\nret.i", "real -2147483648"},
        {"INT_MIN mod -1", "push.i -2147483648\npush.i -1\nmod.i.i\nret.i", "real 0"},
        {"INT_MIN rem -1", "push.i -2147483648\npush.i -1\nrem.i.i\nret.i", "real -2147483648"},
        {"shift by more than the width", "push.i 1\npush.i 33\nshl.i.i\nret.i", "real 2"},
        {"shr clearing the sign", "push.i -8\npush.i 1\nshr.i.i {imm=0x8000}\nret.i", "real 2147483644"},
        {"neg of a string", "push.s \"4\"\nneg.s.s\nret.v", "real -4"},
        {"not of int32", "push.i 0\nnot.i.i\nret.i", "real -1"},
        {"string to int32", "push.s \"0x1F\"\nconv.s.i\nret.i", "real 31"},
        {"real to string", "push.d 2.5\nconv.d.s\nret.s", "string 2.5"},
        {"bool to string", "push.b true\nconv.b.s\nret.s", "string true"},
        {"variable string to real", "push.s \"x\"\nconv.s.v\nconv.v.d\nret.d",
         "error: unable to convert string \"x\" to float"},
    };
    for (const Program& p : programs) {
        // Names the row in a failure message; the program text alone would be hard to recognise.
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Result(p.text), p.result);
    }
}

TEST_F(OperatorPrograms, ComparisonsAcrossKinds)
{
    // 0.1 + 0.2 is 0.30000000000000004 as a double and still has to equal 0.3. NaN is made as 0 /
    // 0 and, unlike in IEEE comparison, equals itself. A text that is no number is merely unequal
    // to 5, but ordering it against 5 raises. Arrays compare by identity: dup.v gives the same
    // array twice, while two calls of t_array give equal contents in different arrays.
    const Program programs[] = {
        {"within the tolerance", "push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d {eq}\nret.b", "bool 1"},
        {"NaN equals NaN", "push.d 0\npush.d 0\ndiv.d.d\ndup.d\nset.d.d {eq}\nret.b", "bool 1"},
        {"NaN differs from 1", "push.d 0\npush.d 0\ndiv.d.d\npush.d 1\nset.d.d {ne}\nret.b", "bool 1"},
        {"NaN is not below 1", "push.d 0\npush.d 0\ndiv.d.d\npush.d 1\nset.d.d {lt}\nret.b", "bool 0"},
        {"strings", "push.s \"abc\"\npush.s \"abd\"\nset.s.s {lt}\nret.b", "bool 1"},
        {"string that is no number equals nothing",
         "push.s \"abc\"\nconv.s.v\npush.i.e 5\nconv.i.v\nset.v.v {eq}\nret.b", "bool 0"},
        {"ordering a string that is no number",
         "push.s \"abc\"\nconv.s.v\npush.i.e 5\nconv.i.v\nset.v.v {lt}\nret.b",
         "error: unable to convert string \"abc\" to float"},
        {"undefined equals undefined", "call.i t_undefined {argc=0}\ndup.v\nset.v.v {eq}\nret.b", "bool 1"},
        {"undefined is only different from 0",
         "call.i t_undefined {argc=0}\npush.i.e 0\nconv.i.v\nset.v.v {le}\nret.b", "bool 0"},
        {"an array equals itself", "call.i t_array {argc=0}\ndup.v\nset.v.v {eq}\nret.b", "bool 1"},
        {"two arrays differ", "call.i t_array {argc=0}\ncall.i t_array {argc=0}\nset.v.v {ne}\nret.b", "bool 1"},
        {"arrays have no order", "call.i t_array {argc=0}\ndup.v\nset.v.v {lt}\nret.b", "error: illegal array use"},
        {"bool against number", "push.b true\nconv.b.v\npush.i.e 1\nconv.i.v\nset.v.v {eq}\nret.b", "bool 1"},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Result(p.text), p.result);
    }
}

TEST_F(OperatorPrograms, ElementStoreGrowsTheArray)
{
    // An indexed store takes the value first and the index on top. Storing 7 at index 5 of a local
    // that does not exist yet makes an array of six, with real 0 in the five places before it.
    EXPECT_EQ(Result("push.i.e 7\nconv.i.v\npush.i.e 5\npop.v.v $a$ {local, indexed}\npush.l.v $a$\nret.v"),
              "array [real 0] [real 0] [real 0] [real 0] [real 0] [real 7]");
}

// Code running for another self writes through its reference to an array
// made elsewhere: it gets a copy, and the original stays as it was.
TEST_F(OperatorPrograms, WritingThroughASecondOwnerCopies)
{
    // These two serve only as the self a program runs for, which decides whether a store counts as
    // the owner's.
    CScriptObject* first = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    CScriptObject* second = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    // Builds [1, 2] in a local and hands it to t_keep, so g_kept refers to the array made for the
    // first self. popz.v drops the result of that call before the array is returned.
    const char* kMake =
        "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n"
        "push.i.e 2\nconv.i.v\npush.i.e 1\npop.v.v $a$ {local, indexed}\n"
        "push.l.v $a$\ncall.i t_keep {argc=1}\npopz.v\npush.l.v $a$\nret.v";
    // Fetches the kept array into another local and stores 9 at index 1. The same text runs for
    // both selves, so only the self can cause a different outcome.
    const char* kWrite =
        "call.i t_kept {argc=0}\npop.v.v $b$ {local}\n"
        "push.i.e 9\nconv.i.v\npush.i.e 1\npop.v.v $b$ {local, indexed}\npush.l.v $b$\nret.v";
    EXPECT_EQ(Result(kMake, ObjectAsInstance(first)), "array [real 1] [real 2]");
    // The second self has to come before the first: its write leaves g_kept at [1, 2], whereas the
    // owner's write changes the kept array for good.
    EXPECT_EQ(Result(kWrite, ObjectAsInstance(second)), "array [real 1] [real 9]");
    EXPECT_EQ(Show(g_kept), "array [real 1] [real 2]");

    // The owner writes in place: what it kept changes with it.
    EXPECT_EQ(Result(kWrite, ObjectAsInstance(first)), "array [real 1] [real 9]");
    // The returned array and g_kept now both show the 9, so no copy was made this time.
    EXPECT_EQ(Show(g_kept), "array [real 1] [real 9]");
}

}  // namespace

}  // namespace operator_programs_test
