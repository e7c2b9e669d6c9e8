// Variables through every scope code: assembled programs that read and
// write self, other, globals, built-ins, locals, arguments, statics and
// stack targets, and the messages of reads and writes that fail.
#include "ObjectDouble.h"
#include "Values.h"
#include "harness/VMHarness.h"

#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"
#include "vm/VMHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace variables_test {

namespace {

// Runs short assembled programs against a struct as self and a global object, and compares what
// they return, or the error they stop with, as text. SetUp installs the built-in variables and
// creates the harness and both objects, so each test starts with unset members. Result() folds
// value and error into one string, which lets a table row expect either. The tests cover plain
// scopes, then targets taken from the stack, then accesses that must fail.
class VariablesTest : public WithObjects {
protected:
    void SetUp() override
    {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        harness = new VMHarness();
        global = NewObject(OBJECT_KIND_STRUCT);
        global->m_slotCount = 4;
        Object_SetGlobal(global);
        self = NewObject(OBJECT_KIND_STRUCT);
        // The error table expects messages to name this object "struct", as in "Variable
        // struct.nothing(".
        self->m_className = "___struct___walker";
    }
    void TearDown() override
    {
        // The harness goes first, while the global object, the variable tables and the functions
        // its code was prepared with are still in place; the base fixture's teardown comes last.
        delete harness;
        Object_SetGlobal(nullptr);
        Variable_BuiltIn_Free();
        Function_Shutdown();
        WithObjects::TearDown();
    }

    // Self is a plain struct passed where the run takes an instance. An error replaces the value
    // entirely, so a program that fails can never match a row that expects a value.
    std::string Result(const std::string& text, const std::vector<RValue>& args = {})
    {
        const VMRun run = harness->Run(text, args, ObjectAsInstance(self));
        return run.error.empty() ? ShowValue(run.value) : "error: " + run.error;
    }

    VMHarness* harness = nullptr;
    CScriptObject* global = nullptr;
    CScriptObject* self = nullptr;
};

TEST_F(VariablesTest, EachScopeReadsAndWritesItsStore)
{
    // The argument list copies this value with its string pointer, not the text, so the string has
    // to live until the last run that uses args; it is released once, at the end of the test.
    RValue text = {{0.0}, 0, RV_STRING};
    text.str = ScriptString_Create("two");
    const std::vector<RValue> args = {Real(10), text, Real(12)};
    // An indexed store expects the value below and the index on top: the "self, indexed" row
    // pushes 4, then index 1, and the load pushes only the index. Reading an argument that was not
    // passed gives undefined, not an error: argument5 is read with three arguments.
    struct Case {
        const char* name;
        const char* text;
        const char* result;
    } const cases[] = {
        {"self", "push.i.e 4\nconv.i.v\npop.v.v $hp$ {self}\npush.v $hp$ {self}\nret.v", "real 4"},
        {"self, indexed",
         "push.i.e 4\nconv.i.v\npush.i.e 1\npop.v.v $row$ {self, indexed}\npush.i.e 1\npush.v $row$ {self, indexed}\nret.v",
         "real 4"},
        {"global", "push.i.e 6\nconv.i.v\npop.v.v $g$ {global}\npush.v $g$ {global}\nret.v", "real 6"},
        {"push.g", "push.i.e 6\nconv.i.v\npop.v.v $g$ {global}\npush.g.v $g$\nret.v", "real 6"},
        {"built-in of the interpreter", "push.v $infinity$ {scope=-6}\nret.v", "real inf"},
        {"push.b", "push.b.v $infinity$\nret.v", "real inf"},
        {"-6 on a user variable reads self", "push.i.e 3\nconv.i.v\npop.v.v $hp$ {self}\npush.v $hp$ {scope=-6}\nret.v", "real 3"},
        {"local", "push.i.e 2\nconv.i.v\npop.v.v $l$ {local}\npush.v $l$ {local}\nret.v", "real 2"},
        {"-8 prefers a local", "push.i.e 2\nconv.i.v\npop.v.v $l$ {local}\npush.v $l$ {scope=-8}\nret.v", "real 2"},
        {"-8 falls back to self", "push.i.e 8\nconv.i.v\npop.v.v $hp$ {self}\npush.v $hp$ {scope=-8}\nret.v", "real 8"},
        {"argument1", "push.v $argument1$ {argument}\nret.v", "string two"},
        {"argument5 of three", "push.v $argument5$ {argument}\nret.v", "undefined"},
        {"argument[2]", "push.i.e 2\npush.v $argument$ {argument, indexed}\nret.v", "real 12"},
        {"argument store", "push.i.e 9\nconv.i.v\npop.v.v $argument0$ {argument}\npush.v $argument0$ {argument}\nret.v",
         "real 9"},
        {"static", "push.i.e 3\nconv.i.v\npop.v.v $s$ {static}\npush.v $s$ {static}\nret.v", "real 3"},
        {"-14 is never set", "push.v $hp$ {scope=-14}\nret.v",
         "error: Variable <unknown_object>.hp("},
    };
    for (const Case& c : cases) {
        // Only as many characters as the row spells out are compared, because error messages go on
        // with a number after the opening parenthesis.
        const std::string result = Result(c.text, args);
        EXPECT_EQ(result.substr(0, strlen(c.result)), c.result) << c.name;
    }

    // Scope -13 names argument 2 of the current call by its id's low bits.
    std::vector<uint8_t> bytes = {0xF3, 0xFF, 0x05, 0xC0, 0x02, 0x00, 0x00, 0xA0};
    // The bytes above only push the value, so an assembled return is appended to hand it back as
    // the result of the run.
    const std::vector<uint8_t> ret = harness->Assemble("ret.v");
    bytes.insert(bytes.end(), ret.begin(), ret.end());
    const VMRun run = harness->RunCode(harness->CompileBytes("slot", bytes), args);
    EXPECT_EQ(ShowValue(run.value), "real 12") << run.error;
    RValue_Free(&text);
}

TEST_F(VariablesTest, StackTargetsReachStructsArraysAndMembersByKey)
{
    const RValue walker = NewObjectValue(OBJECT_KIND_STRUCT);
    const std::vector<RValue> args = {walker};
    // Scope -9 takes its target from the top of the stack, so the value 7 is pushed before the
    // struct. The same struct serves the next runs too, and each one stores a different number, so
    // a value left from an earlier run would not pass.
    EXPECT_EQ(Result("push.i.e 7\nconv.i.v\npush.v $argument0$ {argument}\npop.v.v $hp$ {scope=-9}\n"
                     "push.v $argument0$ {argument}\npush.v $hp$ {scope=-9}\nret.v",
                     args),
              "real 7");
    // Keyed: the key below, the target on top.
    EXPECT_EQ(Result("push.i.e 5\nconv.i.v\npush.s \"hp\"\nconv.s.v\npush.v $argument0$ {argument}\npop.v.v $x$ {scope=-10}\n"
                     "push.v $argument0$ {argument}\npush.v $hp$ {scope=-9}\nret.v",
                     args),
              "real 5");
    // A key that is no string names the member its text names.
    EXPECT_EQ(Result("push.i.e 6\nconv.i.v\npush.i.e 3\nconv.i.v\npush.v $argument0$ {argument}\npop.v.v $x$ {scope=-10}\n"
                     "push.s \"3\"\nconv.s.v\npush.v $argument0$ {argument}\npush.v $x$ {scope=-10}\nret.v",
                     args),
              "real 6");
    // With an array as the target the key is an element index: a[0] is set to 9, then key 0 with
    // the array on top reads it back. The name x in the instruction plays no part.
    EXPECT_EQ(Result("push.i.e 9\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n"
                     "push.i.e 0\nconv.i.v\npush.l.v $a$\npush.v $x$ {scope=-10}\nret.v"),
              "real 9");
    // With no extension hook set, call 500001 gives undefined, which is no valid target. The 40
    // characters kept are exactly the length of the expected text.
    EXPECT_EQ(Result("call.i 500001 {argc=0}\npush.v $hp$ {scope=-9}\nret.v").substr(0, 40),
              "error: Variable <unknown_object>.hp(1000");
}

TEST_F(VariablesTest, ReadsAndWritesThatFindNothingReportIt)
{
    // Instance operands are offsets from 100000, so scope 7 is reported as instance 100007, while
    // a plain scope 5 is reported as object index 5. In the last row storing a[0] makes an array
    // of length 1, so reading index 3 reports [3] out of range [1], with -7 as the local scope.
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    } const cases[] = {
        {"unset member of self", "push.v $nothing$ {self}\nret.v", "Variable struct.nothing("},
        {"unset local", "push.v $nothing$ {local}\nret.v", "Variable <unknown_object>.nothing("},
        {"other (self here)", "push.v $hp$ {other}\nret.v", "Variable struct.hp("},
        {"noone", "push.v $hp$ {scope=-4}\nret.v", "Variable <unknown_object>.hp("},
        {"an instance id without a world", "push.v $hp$ {instance, scope=1}\nret.v", "Variable <unknown_object>.hp("},
        {"write to an object index without a world", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {scope=5}",
         "Unable to find any instance for object index '5' name '(null)'"},
        {"write to an instance id without a world", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {instance, scope=7}",
         "Unable to find any instance for object index '100007'"},
        {"invalid scope", "push.i.e 1\nconv.i.v\npop.v.v $hp$ {scope=-12}",
         "Pop :: Execution Error - Variable references invalid object (-12).hp"},
        {"read-only built-in", "push.i.e 1\nconv.i.v\npop.v.v $infinity$ {scope=-6}", "unable to set built in variable infinity"},
        {"built-in nobody installed", "push.v $fps$ {scope=-6}\nret.v", "built-in variable fps is not available in this build yet"},
        {"global never set", "push.g.v $nowhere$\nret.v", "global variable name 'nowhere' index ("},
        {"element past the end", "push.i.e 1\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n"
                                 "push.i.e 3\npush.v $a$ {local, indexed}\nret.v",
         "Push :: Execution Error - Variable Index [3] out of range [1] - -7.a("},
    };
    for (const Case& c : cases) {
        const std::string result = Result(c.text);
        // The 7 is the length of "error: ", which Result() adds and the table leaves out.
        EXPECT_EQ(result.substr(0, 7 + strlen(c.error)), std::string("error: ") + c.error) << c.name;
    }
}

}  // namespace

}  // namespace variables_test
