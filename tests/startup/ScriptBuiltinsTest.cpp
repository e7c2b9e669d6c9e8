// The script built-ins through their registered handlers: calls by index
// with arguments from an array, and the errors that end them.
#include "vm/RaiseCapture.h"

#include "core/ScriptArray.h"
#include "startup/AssetRegistry.h"
#include "vm/FunctionTable.h"
#include "vm/VMState.h"

#include <gmock/gmock.h>

#include <vector>

namespace script_builtins_test {

namespace {

// Arguments of the latest F_Record call. Tests preset it to {-1}, so an empty list afterwards
// proves a call with no arguments instead of no call.
std::vector<double> g_seen;

// The target of the script calls: it keeps the arguments as reals and returns their number, so
// forwarding and the passed-back result can both be checked.
void F_Record(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    g_seen.clear();
    for (int32_t i = 0; i < argc; ++i) g_seen.push_back(args[i].real);
    result = RValue{{static_cast<double>(argc)}, 0, RV_NUMBER};
}

RValue Num(double d) { return RValue{{d}, 0, RV_NUMBER}; }

// Looks a function up and registers it first if the table lacks it, so the tests do not depend on
// their order. Only the two names tested here are added on demand; script_execute brings the other
// asset functions with it.
int32_t Id(const char* name)
{
    int32_t id = -1;
    if (!Function_Find(name, &id) && std::string(name) == "script_execute") Assets_RegisterFunctions();
    if (!Function_Find(name, &id) && std::string(name) == "test_record_args") Function_Add(name, F_Record, -1);
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    return id;
}

RValue Call(const char* name, std::vector<RValue> args)
{
    // Makes sure the asset functions are registered, because Id would not add a name such as
    // script_exists by itself.
    Id("script_execute");
    RValue result = RValue{{0.0}, 0, RV_UNDEFINED};
    Function_Call(Id(name), result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
}

RValue Array(std::vector<double> items)
{
    RValue v{{0.0}, 0, RV_UNDEFINED};
    Array_CreateReals(&v, 0);
    for (double d : items) {
        RValue item = Num(d);
        v.arr->Push(&item);
    }
    return v;
}

TEST(ScriptBuiltins, ExecuteExtPassesTheSelectedItems)
{
    struct Case {
        std::vector<RValue> extra;
        std::vector<double> passed;
    };
    // After the array come an offset and a count. Offset 1 passes 20 and 30, and count 1 narrows
    // that to 20. Offset 3 equals the length and passes nothing, as does the negative count -2;
    // the target is still called in both.
    const Case cases[] = {
        {{Array({10, 20, 30})}, {10, 20, 30}},
        {{Array({10, 20, 30}), Num(1)}, {20, 30}},
        {{Array({10, 20, 30}), Num(1), Num(1)}, {20}},
        {{Array({10, 20, 30}), Num(3)}, {}},
        {{Array({10, 20, 30}), Num(0), Num(-2)}, {}},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args = {Num(Id("test_record_args"))};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        g_seen = {-1};
        Call("script_execute_ext", args);
        EXPECT_EQ(c.passed, g_seen) << c.extra.size();
    }
    g_seen = {-1};
    // The result of the target, its argument count 2, becomes the result of script_execute.
    EXPECT_EQ(2.0, Call("script_execute", {Num(Id("test_record_args")), Num(4), Num(5)}).real);
    EXPECT_EQ((std::vector<double>{4, 5}), g_seen);
}

TEST(ScriptBuiltins, ErrorsEndTheCallAndRestoreThePermission)
{
    const RValue target = Num(Id("test_record_args"));
    using testing::HasSubstr;
    // For an array of one item the offset may be 0 or 1, where 1 is just past the end and selects
    // nothing; 2 and -1 lie outside.
    EXPECT_THAT(RaisedBy([&] { Call("script_execute_ext", {target, Array({10}), Num(2)}); }),
                HasSubstr("array base offset 2 is out of range 0..1"));
    EXPECT_THAT(RaisedBy([&] { Call("script_execute_ext", {target, Array({10}), Num(-1)}); }),
                HasSubstr("array base offset -1 is out of range 0..1"));
    EXPECT_THAT(RaisedBy([&] { Call("script_execute_ext", {target, Num(7)}); }),
                HasSubstr("script_execute_ext : argument 2 is not an array"));
    EXPECT_THAT(RaisedBy([] { Call("script_execute", {Num(100000 + 4321)}); }),
                HasSubstr("Trying to execute non-existing script."));
    // With errors suppressed the built-in returns: the permission is back.
    g_VMNewAllowance = 0;
    // The allowance starts at 0, so finding 0 afterwards shows that the call left no change
    // behind.
    g_ErrorState.suppressed = true;
    Call("script_execute", {Num(100000 + 4321)});
    g_ErrorState.suppressed = false;
    EXPECT_EQ(0, g_VMNewAllowance);
}

TEST(ScriptBuiltins, NamesAndExistence)
{
    const int32_t builtin = Id("test_record_args");
    RValue name = Call("script_get_name", {Num(builtin)});
    EXPECT_STREQ("test_record_args", name.str->text);
    // The returned string belongs to the caller, and `name` is about to be overwritten.
    RValue_Free(&name);
    name = Call("script_get_name", {Num(-1)});
    EXPECT_STREQ("<undefined>", name.str->text);
    RValue_Free(&name);
    EXPECT_EQ(0.0, Call("script_exists", {Num(100000 + 4321)}).real);
}

}  // namespace

}  // namespace script_builtins_test
