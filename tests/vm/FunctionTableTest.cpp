/*
 * Exercises the global table of built-in functions: registering, calling by index, replacing
 * handlers, name lookup, release-mode swapping and shutdown. The stub handlers either append a
 * letter to a shared string, so a test can read back which ones ran and in what order, or do
 * nothing and serve only as distinct addresses. The table is process-wide state, so the fixture
 * empties it around each test, and the tests can then rely on indices counting up from 0 in
 * registration order.
 */
#include "vm/FunctionTable.h"

#include "core/RValue.h"
#include "core/VariableNames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace function_table_test {

namespace {

std::string g_calls;
// Taken while A runs, because the table's current-entry pointer is expected to be null again once
// the call returns.
const FunctionEntry* g_seenCurrent = nullptr;

void A(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    g_calls += "A";
    g_seenCurrent = g_CurrentBuiltIn;
}
void B(RValue&, CInstance*, CInstance*, int32_t, RValue*) { g_calls += "B"; }
void Checked(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void Unchecked(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void CheckedColour(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void UncheckedColour(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

RValue& Result()
{
    static RValue result;
    RValue_SetUndefined(&result);
    return result;
}

// Starts id at a non-negative value, so a failed lookup that left it unwritten would break the
// check that found and id >= 0 agree. A miss must therefore both return false and store a negative
// id.
int32_t Find(const char* name)
{
    int32_t id = 12345;
    bool found = Function_Find(name, &id);
    EXPECT_EQ(found, id >= 0) << (name ? name : "(null)");
    return id;
}

}  // namespace

class FunctionTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Function_Shutdown();
        Function_SetCallableLookup({});
        g_calls.clear();
    }
    void TearDown() override
    {
        Function_Shutdown();
        Function_SetCallableLookup({});
        // SetUp does not reset the mode, so a test ending in release mode would otherwise pass it
        // on to the next.
        Function_SetReleaseMode(0);
    }
};

TEST_F(FunctionTableTest, CallsByIndexAndReplacesForLaterCalls)
{
    Function_Add("abs", A, 1);
    Function_Add("sign", B, 1);
    ASSERT_EQ(Function_Count(), 2);
    EXPECT_STREQ(Function_GetEntry(1)->name, "sign");
    EXPECT_EQ(Function_GetEntry(0)->argc, 1);
    EXPECT_EQ(Function_GetEntry(2), nullptr);
    EXPECT_EQ(Function_GetEntry(-1), nullptr);

    EXPECT_TRUE(Function_Call(0, Result(), nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(g_seenCurrent, Function_GetEntry(0));
    EXPECT_EQ(g_CurrentBuiltIn, nullptr);

    Function_Replace("abs", B);
    Function_Replace("not_registered", A);  // changes nothing, raises nothing
    // Index 0 now reaches B, which gives "AB"; the call to index 2 is out of range and adds no
    // letter.
    EXPECT_TRUE(Function_Call(0, Result(), nullptr, nullptr, 0, nullptr));
    EXPECT_FALSE(Function_Call(2, Result(), nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(g_calls, "AB");
    EXPECT_EQ(Function_GetEntry(0)->argc, 1);
}

TEST_F(FunctionTableTest, FindResolvesScriptsThenExtensionsThenBuiltIns)
{
    Function_SetCallableLookup({
        [](const char* n) { return strcmp(n, "sprite_get_width") == 0 ? 3 : -1; },
        [](const char* n) { return strcmp(n, "ext_first") == 0 ? 0 : -1; },
    });
    // Registered as built-ins too, so the ids below show precedence: script 3 gives 100000 + 3,
    // extension 0 gives 500000 + 0, and abs gets its plain table index, 2.
    Function_Add("sprite_get_width", A, 1);
    Function_Add("ext_first", A, 0);
    Function_Add("abs", A, 1);
    EXPECT_EQ(Find("sprite_get_width"), 100003);  // the script hides the built-in
    EXPECT_EQ(Find("ext_first"), 500000);
    EXPECT_EQ(Find("abs"), 2);
    EXPECT_EQ(Find("missing"), -1);
    EXPECT_EQ(Find(""), -1);
    EXPECT_EQ(Find(nullptr), -1);
}

TEST_F(FunctionTableTest, RegisteringANameTwiceIsReported)
{
    // The report goes through the error raise, which ends the process while
    // no game is loaded (there is no script exception to catch); its text is
    // what matters here.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            VARI_FreeTables();
            Function_Add("twice", A, 0);
            try {
                // Runs in the death test's child process. The exit predicate accepts any status,
                // so only the text on stderr decides, which is why stdout is redirected there
                // first.
                Function_Add("twice", B, 1);
            } catch (...) {
            }
            int32_t id = -1;
            Function_Find("twice", &id);
            fprintf(stderr, "\ncount %d, bound to %d\n", Function_Count(), id);
            exit(0);
        },
        [](int) { return true; }, "Function_Add being called twice for the same function name twice");
}

TEST_F(FunctionTableTest, ReleaseModeSwapsTheCheckedHandlers)
{
    Function_Add("ds_grid_set", Checked, 4);
    Function_Add("vertex_colour", CheckedColour, 3);
    Function_Add("vertex_color", CheckedColour, 3);
    ASSERT_TRUE(Function_SetCheckedPair("ds_grid_set", Checked, Unchecked));
    // Only this spelling is given a pair, yet entry 1, the other spelling, must swap along with
    // it.
    ASSERT_TRUE(Function_SetCheckedPair("vertex_color", CheckedColour, UncheckedColour));
    EXPECT_FALSE(Function_SetCheckedPair("ds_list_add", Checked, Unchecked));

    struct Case {
        double value;
        bool release;
    };
    // The switch lies at 0.5 and NaN counts as release. Modes alternate, so every step has to
    // change the handlers, back as well as forth.
    const Case cases[] = {{0.5, true}, {0.49, false}, {1, true}, {0, false}, {NAN, true}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Function_SetReleaseMode(c.value);
        EXPECT_EQ(Function_ChecksOn(), !c.release);
        EXPECT_EQ(Function_GetEntry(0)->handler, c.release ? Unchecked : Checked);
        EXPECT_EQ(Function_GetEntry(1)->handler, c.release ? UncheckedColour : CheckedColour);
        EXPECT_EQ(Function_GetEntry(2)->handler, Function_GetEntry(1)->handler);
    }
}

TEST_F(FunctionTableTest, ShutdownEmptiesTheTableForAFreshStart)
{
    // Static and completely filled before the first Function_Add, so no reallocation or scope exit
    // invalidates the name pointers passed in.
    static std::vector<std::string> names;
    for (int i = 0; i < 1200; ++i) names.push_back("f" + std::to_string(i));
    for (const std::string& name : names) Function_Add(name.c_str(), A, 0);
    EXPECT_EQ(Find("f1199"), 1199);
    Function_Shutdown();
    EXPECT_EQ(Function_Count(), 0);
    EXPECT_EQ(Function_GetEntry(0), nullptr);
    EXPECT_EQ(Find("f5"), -1);
    // The same names register again under the same indices, without a report.
    Function_Add("f0", B, 0);
    EXPECT_EQ(Find("f0"), 0);
}

}  // namespace function_table_test
