// The extended instruction's array, reference and static sub-operations,
// through assembled programs.
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/Error.h"
#include "core/ScriptArray.h"
#include "vm/FunctionTable.h"
#include "vm/Interpreter.h"

#include <gtest/gtest.h>

#include <string>

namespace array_ops_test {

namespace {

// a = [0, 1, 2] in a local, built from the top index down.
constexpr const char* kThree =
    "push.i.e 2\nconv.i.v\npush.i.e 2\npop.v.v $a$ {local, indexed}\n"
    "push.i.e 1\nconv.i.v\npush.i.e 1\npop.v.v $a$ {local, indexed}\n"
    "push.i.e 0\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n";

// Each test gets a harness of its own, and the programs inside one test share it. That sharing
// matters for the static marks, where a second run must still see what the first one set.
class ArrayOpsTest : public ::testing::Test {
protected:
    void TearDown() override { Function_Shutdown(); }

    // Folds both outcomes into one string, so a table row can expect a value or a failure with the
    // same comparison. An error takes precedence: the value is shown only when the error text is
    // empty.
    std::string Result(const std::string& text)
    {
        const VMRun run = vm.Run(text);
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    VMHarness vm;
};

TEST_F(ArrayOpsTest, Programs)
{
    // The text is a std::string because many rows join kThree with their own code. In every store
    // the value is pushed first and the index last, so the index is on top when the store runs.
    struct Case {
        const char* name;
        std::string text;
        const char* result;
    } const cases[] = {
        {"chkindex takes 31999", "push.i 31999\nchkindex\npopz.i\npush.i.e 1\nconv.i.v\nret.v", "real 1"},
        {"chkindex refuses 32000", "push.i 32000\nchkindex\npopz.i", "error: Array index must be < 32000"},
        {"chkindex refuses -1", "push.i.e -1\nchkindex\npopz.i", "error: Array index must be positive"},
        {"pushaf reads", std::string(kThree) + "push.l.v $a$\npush.i.e 1\npushaf\nret.v", "real 1"},
        {"pushaf at the length", std::string(kThree) + "push.l.v $a$\npush.i.e 3\npushaf\nret.v",
         "error: Variable Index [3] out of range [3]"},
        {"pushaf without an index is the value", std::string(kThree) + "push.l.v $a$\npush.i 0x80000000\npushaf\nret.v",
         "array [real 0] [real 1] [real 2]"},
        {"pushaf of a number", "push.i.e 4\nconv.i.v\npush.i.e 0\npushaf\nret.v",
         "error: trying to index a variable which is not an array"},
        {"nested write grows the inner array",
         std::string(kThree) + "push.i.e 7\nconv.i.v\npush.l.v $a$\npush.i.e 2\npushac\npush.i.e 10\npopaf\n"
                               "push.l.v $a$\npush.i.e 2\npushaf\npush.i.e 10\npushaf\n"
                               "push.l.v $a$\npush.i.e 2\npushaf\npush.i.e 9\npushaf\nadd.v.v\nret.v",
         "real 7"},
        {"the grown inner array has 11 elements",
         std::string(kThree) + "push.i.e 7\nconv.i.v\npush.l.v $a$\npush.i.e 2\npushac\npush.i.e 10\npopaf\n"
                               "push.l.v $a$\npush.i.e 2\npushaf\npush.i.e 11\npushaf\nret.v",
         "error: Variable Index [11] out of range [11]"},
        {"pushac past the end grows the outer array",
         std::string(kThree) + "push.i.e 5\nconv.i.v\npush.l.v $a$\npush.i.e 4\npushac\npush.i.e 0\npopaf\n"
                               "push.l.v $a$\npush.i.e 4\npushaf\npush.i.e 0\npushaf\nret.v",
         "real 5"},
        {"pushac of a number", "push.i.e 4\nconv.i.v\npush.i.e 0\npushac\npopz.v", "error: variable is not an array"},
        {"pushac below 0", std::string(kThree) + "push.l.v $a$\npush.i.e -1\npushac\npopz.v",
         "error: Variable Index [-1] out of range [3]"},
        {"popaf without a pointer", "push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\npush.i.e 0\npopaf",
         "error: Array setup incorrect"},
        {"isnullish of undefined", "call.i 500001 {argc=0}\nisnullish\nconv.i.v\nret.v", "real 1"},
        {"isnullish of 0", "push.i.e 0\nconv.i.v\nisnullish\nconv.i.v\nret.v", "real 0"},
    };
    // The nested write row runs a[2][10] = 7. The 2 held in a[2] gives way to an array of 11
    // elements, and a[2][10] + a[2][9] is 7 + 0. The next row reads index 11 of the same array to
    // pin its length.
    for (const Case& c : cases) EXPECT_EQ(Result(c.text), c.result) << c.name;
}

// The 1 that a[1] held is not carried into the new array: after a[1][3] = 4 the elements below
// index 3 are all 0.
TEST_F(ArrayOpsTest, AnElementReplacedByAnArrayAndAQuietOutOfRangeReadGivesZero)
{
    // a[1] holds 1; writing a[1][3] makes it an array first.
    EXPECT_EQ(Result(std::string(kThree) + "push.i.e 4\nconv.i.v\npush.l.v $a$\npush.i.e 1\npushac\npush.i.e 3\npopaf\n"
                                           "push.l.v $a$\npush.i.e 1\npushaf\nret.v"),
              "array [real 0] [real 0] [real 0] [real 4]");
    // Opened only after the first program, so that one still runs with errors raised normally.
    // Inside the scope the read at index 3, which is an error in the table of programs above, ends
    // with a value and no error text.
    ErrorQuietScope quiet;
    EXPECT_EQ(Result(std::string(kThree) + "push.l.v $a$\npush.i.e 3\npushaf\nret.v"), "real 0");
    // The 0 alone proves little, since a[0] is 0 as well. The failure mark is what tells an out of
    // range read from a real one.
    EXPECT_TRUE(quiet.Failed());
}

// Owner 1 builds the array and stores it in both locals, then owner 2 takes over before the first
// write to b. Every expectation runs this whole prefix again, so none depends on the writes of the
// one before.
TEST_F(ArrayOpsTest, ASecondOwnerWritesItsOwnCopy)
{
    // b = a (one array, two holders); code of another owner writes b[1]
    // and b[0][1]: b becomes a copy, nested writes grow the copy, a stays.
    const std::string share = "push.i.e 1\nsetowner\n" + std::string(kThree) +
                              "push.l.v $a$\npop.v.v $b$ {local}\npush.i.e 2\nsetowner\n"
                              "push.i.e 9\nconv.i.v\npush.i.e 1\npop.v.v $b$ {local, indexed}\n";
    EXPECT_EQ(Result(share + "push.l.v $a$\nret.v"), "array [real 0] [real 1] [real 2]");
    EXPECT_EQ(Result(share + "push.l.v $b$\nret.v"), "array [real 0] [real 9] [real 2]");
    // b[0] holds the number 0 when b[0][1] = 4 is written, so it turns into a two-element array
    // with 0 filled in below the 4.
    EXPECT_EQ(Result(share + "push.i.e 4\nconv.i.v\npush.l.v $b$\npush.i.e 0\npushac\npush.i.e 1\npopaf\n"
                             "push.l.v $b$\npush.i.e 0\npushaf\nret.v"),
              "array [real 0] [real 4]");
}

TEST_F(ArrayOpsTest, ReferencesOwnerAndStatics)
{
    VMRun run = vm.Run("pushref 0x0E0186A5\nret.v");
    EXPECT_EQ(RValue_GetKind(&run.value), static_cast<uint32_t>(RV_REF));
    // The low 24 bits of the operand, 0x0186A5, become the low word, and the top byte selects the
    // high word. That byte is not simply copied: 0x0E gives 0x04000001 here, while 0x03 below
    // gives 0x01000003.
    EXPECT_EQ(static_cast<uint64_t>(run.value.i64), 0x04000001000186A5ull);
    run = vm.Run("pushref 0x03000007\nret.v");
    EXPECT_EQ(static_cast<uint64_t>(run.value.i64), 0x0100000300000007ull);

    // setowner stamps what the code makes after it; the run's end gives the
    // caller back its own owner.
    const int64_t saved = CurrentArrayOwner;
    // 77 differs from the -5 the program sets, so the checks below can tell the owner stamped on
    // the array from the one given back after the run.
    CurrentArrayOwner = 77;
    run = vm.Run("push.i.e -5\nsetowner\n" + std::string(kThree) + "push.l.v $a$\nret.v");
    ASSERT_EQ(RValue_GetKind(&run.value), static_cast<uint32_t>(RV_ARRAY));
    EXPECT_EQ(run.value.arr->owner, -5);
    EXPECT_EQ(CurrentArrayOwner, 77);
    CurrentArrayOwner = saved;

    // A function's static block runs once: the mark is set by its first call.
    ASSERT_TRUE(vm.AddScript("once", "isstaticok\nconv.i.v\nsetstatic\nret.v"));
    // The script reads the mark before setting it and returns what it read. The first call
    // therefore gives 0, and the second, a separate run on the same harness, gives 1.
    EXPECT_EQ(Result("call.i once {argc=0}\nret.v"), "real 0");
    EXPECT_EQ(Result("call.i once {argc=0}\nret.v"), "real 1");
    EXPECT_EQ(Result("isstaticok\nconv.i.v\nret.v"), "real 0");  // other code, its own statics
}

// A real index that does not fit an int32 is an index out of range for
// every element access: never the absent index that means the whole value.
TEST_F(ArrayOpsTest, AnIndexBeyondTheInt32RangeIsOutOfRange)
{
    // In order: NaN from 0/0, two values far beyond either end of int32, and 2^32. The last has 32
    // zero low bits, so plain truncation would turn it into the valid index 0.
    const char* const indices[] = {"push.d 0\npush.d 0\ndiv.d.d", "push.d 1e300", "push.d -1e300", "push.d 4294967296"};
    const struct Access {
        const char* name;
        const char* text;  // i holds the index, a the array [0, 1, 2]
        const char* error;
    } accesses[] = {
        {"pushaf", "push.l.v $a$\npush.l.v $i$\nconv.v.i\npushaf\nret.v", "error: Variable Index ["},
        {"push indexed", "push.l.v $i$\nconv.v.i\npush.v $a$ {local, indexed}\nret.v", "error: Push :: Execution Error - Variable Index ["},
        {"store indexed", "push.i.e 7\nconv.i.v\npush.l.v $i$\nconv.v.i\npop.v.v $a$ {local, indexed}\npush.l.v $a$\nret.v",
         "error: Pop :: Execution Error - Variable Index ["},
        {"pushac", "push.l.v $a$\npush.l.v $i$\nconv.v.i\npushac\npopz.v\npush.l.v $a$\nret.v", "error: Variable Index ["},
    };
    for (const char* index : indices) {
        // Each index is stored in i as a real and converted only inside the access under test. A
        // store or pushac that wrongly succeeded would go on to return a, so the failure message
        // would show what happened to the array.
        for (const Access& a : accesses) {
            const std::string text = std::string(kThree) + index + "\nconv.d.v\npop.v.v $i$ {local}\n" + a.text;
            const std::string result = Result(text);
            // rfind with position 0 succeeds only for a prefix. The expected text stops at the
            // bracket because the number printed for such an index is left open; the next check
            // still requires the length to be 3, so the array has not grown.
            EXPECT_EQ(result.rfind(a.error, 0), 0u) << a.name << " with " << index << ": " << result;
            EXPECT_NE(result.find("out of range [3]"), std::string::npos) << a.name << " with " << index << ": " << result;
        }
    }
}

}  // namespace

}  // namespace array_ops_test
