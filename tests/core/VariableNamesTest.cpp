/*
 * Checks how variable names map to ids and back. Built-in names keep their table slots, globals
 * count from 0, and user names get ids from 100000 upward in the order they are first seen. The
 * fixture installs a three-name built-in table and sizes the name tables before each test, then
 * undoes both, because this state is global and would carry over into the next test.
 */
#include "core/VariableNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace variable_names_test {

namespace {

// A stand-in for the built-in variable table: x, y and room in slots 0-2.
const char* const kBuiltIns[] = {"x", "y", "room"};

int32_t FindSlot(const char* name)
{
    for (int32_t i = 0; i < 3; ++i)
        if (strcmp(kBuiltIns[i], name) == 0) return i;
    // A negative slot tells the caller that the name is not a built-in, so it can become a user
    // name.
    return -1;
}
// Tests ask for ids such as 3, 99999 and -1, so the range check must come before the table is
// read.
const char* SlotName(int32_t slot) { return slot >= 0 && slot < 3 ? kBuiltIns[slot] : nullptr; }

class VariableNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Variable_SetBuiltInNames({FindSlot, SlotName});
        Variable_SetNewerFormat(true);
        // Sized for one global and three user names; the first test adds a fourth user name to
        // make the table grow.
        VARI_InitTables(1, 3);
    }
    void TearDown() override
    {
        Variable_SetBuiltInNames({});
        Variable_SetNewerFormat(true);
        // FreedTablesForgetEveryName has already freed the tables once by this point, so a second
        // call must be allowed.
        VARI_FreeTables();
    }
};

TEST_F(VariableNamesTest, DeclaredNamesResolveToGlobalsUsersAndBuiltIns)
{
    // Globals and built-ins number their slots separately, so score and x both answer 0.
    EXPECT_EQ(VARI_AddGlobalName("score"), 0);
    EXPECT_EQ(VARI_FindOrAddName("hp"), 100000);
    EXPECT_EQ(VARI_FindOrAddName("x"), 0);          // a built-in, not a new user name
    EXPECT_EQ(VARI_FindOrAddName("score"), 0);      // the global's slot
    EXPECT_EQ(VARI_FindOrAddName("hp"), 100000);    // declared twice, one id
    EXPECT_EQ(VARI_FindOrAddName("speed"), 100001);
    EXPECT_EQ(VARI_FindOrAddName("dir"), 100002);
    // More names than the table was sized for still get ids.
    EXPECT_EQ(VARI_FindOrAddName("extra"), 100003);
    EXPECT_STREQ(Variable_GetName(100003), "extra");
    EXPECT_EQ(Variable_GetId("extra"), 100003);
}

TEST_F(VariableNamesTest, NamesAndIdsTranslateBothWays)
{
    VARI_FindOrAddName("hp");
    struct Case {
        const char* name;
        int32_t id;
    };
    const Case cases[] = {{"x", 0}, {"room", 2}, {"hp", 100000}};
    for (const Case& c : cases) {
        EXPECT_EQ(Variable_GetId(c.name), c.id) << c.name;
        EXPECT_STREQ(Variable_GetName(c.id), c.name);
    }
    EXPECT_EQ(Variable_GetId("nothing"), -1);
    // Slot 3 is the first past the built-ins and 99999 is the last id below the user range. 100001
    // lies in the user range, just after hp, so it gets the other text.
    EXPECT_STREQ(Variable_GetName(3), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(99999), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(100001), "<unknown variable>");
}

TEST_F(VariableNamesTest, GetOrCreateIdMakesEachNewNameOnce)
{
    const int32_t id = Variable_GetOrCreateId("member");
    EXPECT_EQ(id, 100000);
    EXPECT_EQ(Variable_GetOrCreateId("member"), id);
    EXPECT_EQ(Variable_GetOrCreateId("y"), 1);
    EXPECT_STREQ(Variable_GetName(id), "member");
    // The user table stores the id as the value, and a built-in such as y never enters it.
    EXPECT_EQ(UserVariable_FindByName("member")->value, id);
    EXPECT_EQ(UserVariable_FindByName("y"), nullptr);
    // Scripts may name a struct member with the empty text.
    const int32_t empty = Variable_GetOrCreateId("");
    EXPECT_EQ(empty, 100001);
    EXPECT_EQ(Variable_GetId(""), empty);
}

// After the tables are freed (a game's end) no name keeps its id: a name
// made then is not given an id an old name still finds.
TEST_F(VariableNamesTest, FreedTablesForgetEveryName)
{
    const int32_t old = Variable_GetOrCreateId("old_name");
    VARI_FreeTables();
    EXPECT_EQ(-1, Variable_GetId("old_name"));
    EXPECT_EQ(nullptr, UserVariable_FindByName("old_name"));
    const int32_t made = Variable_GetOrCreateId("new_name");
    EXPECT_STREQ("new_name", Variable_GetName(made));
    // Asking for the old name creates it again, and it must not share the id just given to
    // new_name.
    EXPECT_NE(made, Variable_GetOrCreateId("old_name")) << "two names, one id (" << old << ")";
}

TEST_F(VariableNamesTest, OlderFormatKeepsItsOwnList)
{
    Variable_SetNewerFormat(false);
    const int32_t a = Variable_FindOrAddInstanceName("older_a");
    const int32_t b = Variable_FindOrAddInstanceName("older_b");
    // Only the step between ids is checked, not where the older list starts.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(Variable_FindOrAddInstanceName("older_b"), b);
    EXPECT_EQ(Variable_FindOrAddInstanceName("room"), 2);
    EXPECT_STREQ(Variable_GetName(b), "older_b");
    EXPECT_STREQ(Variable_GetName(b + 1), "<unknown variable>");
}

TEST_F(VariableNamesTest, DebuggerLookupSearchesUserNamesForSomeScopeKinds)
{
    VARI_FindOrAddName("hp");
    // Indexed by scope kind: kinds 0, 1, 2 and 4 find the user name and the others answer -1,
    // while the built-in room is found for all eight.
    const int32_t expected[] = {100000, 100000, 100000, -1, 100000, -1, -1, -1};
    for (int32_t kind = 0; kind < 8; ++kind) {
        EXPECT_EQ(Variable_GetIdForKind("hp", kind), expected[kind]) << kind;
        EXPECT_EQ(Variable_GetIdForKind("room", kind), 2) << kind;
    }
}

}  // namespace

}  // namespace variable_names_test
