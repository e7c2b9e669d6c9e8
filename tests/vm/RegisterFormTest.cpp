// The register form against the stack instructions it is made from: every
// program must give the same result, or the same error at the same site,
// with the register loop and without it. The operand values are chosen so
// that the register operations' checks both pass and fail.
#include "support/MainThread.h"
#include "Values.h"
#include "ScriptFixture.h"
#include "harness/VMHarness.h"

#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/VariableNames.h"
#include "os/MessagePump.h"
#include "vm/BuiltinVariables.h"
#include "vm/ValueMakers.h"
#include "vm/CallStack.h"
#include "vm/FrameSlots.h"
#include "vm/FunctionTable.h"
#include "vm/HandlerPrep.h"
#include "vm/CodeObject.h"
#include "vm/Interpreter.h"
#include "vm/ObjectBuiltins.h"
#include "vm/RegisterForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace register_form_test {

namespace {

class RegisterFormTest : public ScriptFixture {
protected:
    void TearDown() override
    {
        RegisterForm_SetEnabled(true);
        ScriptFixture::TearDown();
    }

    // The scripts a program may call.
    struct Helper {
        const char* name;
        const char* text;
        int32_t arguments;
    };
    static constexpr Helper kHelpers[] = {
        {"t_half", "push.v $argument0$ {argument}\npush.d 0.5\nmul.d.v\nret.v", 1},
        {"t_fib",
         "push.v $argument0$ {builtin}\npop.v.v $n$ {local}\n"
         "push.l.v $n$\npush.i.e 2\nset.i.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
         "rec: push.l.v $n$\npush.i.e 1\nsub.i.v\ncall.i t_fib {argc=1}\n"
         "push.l.v $n$\npush.d 2\nsub.d.v\ncall.i t_fib {argc=1}\nadd.v.v\nret.v",
         1},
        {"t_named", "push.s \"x\"\nconv.s.v\npop.v.v $s$ {local}\npush.i.e 7\nconv.i.v\nret.v", 0},
        // Stores a string at each level: its locals leave their slots.
        {"t_fibnamed",
         "push.v $argument0$ {builtin}\npop.v.v $n$ {local}\n"
         "push.l.v $n$\npush.i.e 2\nset.i.v {lt}\nbf rec\npush.l.v $n$\nret.v\n"
         "rec: push.l.v $n$\npush.i.e 1\nsub.i.v\ncall.i t_fibnamed {argc=1}\npop.v.v $r$ {local}\n"
         "push.s \"x\"\nconv.s.v\npop.v.v $s$ {local}\n"
         "push.l.v $n$\npush.d 2\nsub.d.v\ncall.i t_fibnamed {argc=1}\npush.l.v $r$\nadd.v.v\nret.v",
         1},
        {"t_store", "push.i.e 4\nconv.i.v\npop.v.v $k$ {self}", 0},  // ends in a run
        {"t_nocode", "not an instruction", 0},                          // found, but without code
        // Return a variable as they read it: an argument, a local, self's.
        {"t_echo", "push.v $argument0$ {argument}\nret.v", 1},
        {"t_echo3", "push.v $argument3$ {argument}\nret.v", 1},
        {"t_echolocal", "push.v $argument0$ {builtin}\npop.v.v $x$ {local}\npush.l.v $x$\nret.v", 1},
        {"t_echoself", "push.v $argument0$ {argument}\npop.v.v $x$ {self}\npush.v $x$ {self}\nret.v", 1},
        {"t_second", "push.v $argument1$ {argument}\nret.v", 2},
        // Twice its argument, its locals on an object of its own (a string stored).
        {"t_ownlocals",
         "push.v $argument0$ {argument}\npop.v.v $q$ {local}\npush.s \"y\"\nconv.s.v\npop.v.v $w$ {local}\n"
         "push.l.v $q$\npush.i.e 2\nmul.i.v\nret.v",
         1},
        // Removes self's k (by the built-in t_drop_k) and sets z, which takes k's cell.
        // Adds 1 to self's q by register operations alone.
        {"t_bump_q", "push.v $q$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $q$ {self}\npush.v $q$ {self}\nret.v", 0},
        {"t_forget_k", "call.i t_drop_k {argc=0}\npopz.v\npush.i.e 9\nconv.i.v\npop.v.v $z$ {self}\npush.i.e 0\nconv.i.v\nret.v", 0},
    };

    // The program's result, or "error: <message>" and the call stack text
    // at the error, with the register form on or off. The code is made
    // afresh for each run.
    std::string Result(const std::string& text, bool registers, const std::vector<RValue>& args,
                       CInstance* self = nullptr)
    {
        RegisterForm_SetEnabled(registers);
        vm.Clear();
        // Only the scripts the program names: most programs call none, and
        // making all of them for each of the many thousand runs was most of
        // the tables' time.
        for (const Helper& h : kHelpers)
            if (text.find(h.name) != std::string::npos) vm.AddScript(h.name, h.text, h.arguments);
        const VMRun run = vm.Run(text, args, self);
        RegisterForm_SetEnabled(true);
        return run.error.empty() ? ShowValue(run.value, "%.17g") : "error: " + run.error;
    }

    // Runs both ways; returns the result of the stack instructions.
    std::string Same(const std::string& name, const std::string& text, const std::vector<RValue>& args = {},
                     CInstance* self = nullptr)
    {
        const std::string plain = Result(text, false, args, self);
        EXPECT_EQ(Result(text, true, args, self), plain) << name << "\n" << text;
        return plain;
    }

    // Runs both ways, each on a fresh self of the kind; returns the result
    // of the stack instructions.
    std::string SameOnFreshSelf(const std::string& name, const std::string& text, ObjectKind kind,
                                const std::vector<RValue>& args = {})
    {
        std::string results[2];
        for (const bool registers : {false, true}) {
            CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, kind);
            GC_AddRoot(o);
            results[registers] = Result(text, registers, args, ObjectAsInstance(o));
            GC_RemoveRoot(o);
        }
        EXPECT_EQ(results[1], results[0]) << name << "\n" << text;
        return results[0];
    }

    VMHarness vm;
};

// The program with variable `name` a variable of self instead of a local.
std::string OfSelf(std::string text, const std::string& name)
{
    const auto replace = [&text](const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    };
    replace("push.l.v $" + name + "$\n", "push.v $" + name + "$ {self}\n");
    replace("$" + name + "$ {local", "$" + name + "$ {self");
    return text;
}

constexpr ObjectKind kSelfKinds[] = {OBJECT_KIND_STRUCT, OBJECT_KIND_INSTANCE};

// What local a holds in each case.
struct Setting {
    const char* name;
    const char* text;
};
const Setting kValues[] = {
    {"a real", "push.d 2.5\nconv.d.v\npop.v.v $a$ {local}\n"},
    {"a whole real", "push.i.e 6\nconv.i.v\npop.v.v $a$ {local}\n"},
    {"zero", "push.i.e 0\nconv.i.v\npop.v.v $a$ {local}\n"},
    {"an int64", "push.l 7\nconv.l.v\npop.v.v $a$ {local}\n"},
    {"the largest int64", "push.l 9223372036854775807\nconv.l.v\npop.v.v $a$ {local}\n"},
    {"an int32 stored typed", "push.i.e -3\npop.v.i $a$ {local}\n"},
    {"an int64 stored typed", "push.l -5\npop.v.l $a$ {local}\n"},
    {"a real stored typed", "push.d 0.5\npop.v.d $a$ {local}\n"},
    {"argument 0", "push.v $argument0$ {argument}\npop.v.v $a$ {local}\n"},
    {"a bool", "push.b true\nconv.b.v\npop.v.v $a$ {local}\n"},
    {"a string", "push.s \"4\"\nconv.s.v\npop.v.v $a$ {local}\n"},
    {"undefined", "push.v $argument5$ {builtin}\npop.v.v $a$ {local}\n"},
    {"an array", "push.i.e 7\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n"},
    {"unset", ""},
};

// The other operand in each declared form: pushed after a (b) or before it.
struct Form {
    const char* before;  // pushed before a
    const char* after;   // pushed after a
    const char* types;   // the operation's types
};
const Form kForms[] = {
    {"", "push.i.e 3\n", ".i.v"},
    {"push.i.e 3\n", "", ".v.i"},
    {"", "push.i 0\n", ".i.v"},
    {"", "push.d 1.5\n", ".d.v"},
    {"push.d 1.5\n", "", ".v.d"},
    {"", "push.d 0.00000000001\n", ".d.v"},
    {"", "push.l 4\n", ".l.v"},
    {"push.l 4\n", "", ".v.l"},
    {"", "push.l 0\n", ".l.v"},
    {"", "push.l -1\n", ".l.v"},
    {"", "push.l 4\nconv.l.v\n", ".v.v"},
    {"push.l -1\nconv.l.v\n", "", ".v.v"},
    {"", "push.i.e 0\npush.v $argument$ {builtin, indexed}\n", ".v.v"},
    {"push.i.e 1\npush.v $argument$ {builtin, indexed}\n", "", ".v.v"},
    {"", "push.i.e 3\nconv.i.v\n", ".v.v"},
    {"push.d 1.5\nconv.d.v\n", "", ".v.v"},
    {"", "push.l.v $a$\n", ".v.v"},
    {"", "push.v $argument0$ {argument}\n", ".v.v"},
    {"push.v $argument1$ {builtin}\n", "", ".v.v"},
    // A constant of another type than the operation declares is read as
    // the declared type: the bits of 1.0 as an int64 and as an int32.
    {"", "push.l 4607182418800017408\n", ".d.v"},
    {"push.l 4607182418800017408\n", "", ".v.d"},
    {"", "push.i 1065353216\n", ".f.v"},
    {"", "push.d 1.5\n", ".l.v"},
};

const char* const kArithmetic[] = {"add", "sub", "mul", "div", "mod", "rem"};
const char* const kComparisons[] = {"lt", "le", "eq", "ne", "ge", "gt"};

// a's read in each form, the result where the code puts it.
std::string Operation(const Form& f, const std::string& operation)
{
    return std::string(f.before) + "push.l.v $a$\n" + f.after + operation + f.types;
}

// A value pushed first and added last: what a run leaves on the stack, or
// takes off it, shows in the result.
constexpr const char* kBelow = "push.d 1000\nconv.d.v\n";
constexpr const char* kAddBelow = "add.v.v\nret.v";

// The arguments of the runs: numbers, and the integer kinds.
const std::vector<RValue> kArgumentSets[] = {{Real(3), Real(0.25)}, {Int32(3), Int64(-2)}, {Int32(-1), Int32(0)}};

TEST_F(RegisterFormTest, ArithmeticInEveryFormGivesWhatTheInstructionsGive)
{
    for (const std::vector<RValue>& args : kArgumentSets) {
        for (const Setting& a : kValues) {
            for (const Form& f : kForms) {
                for (const char* op : kArithmetic) {
                    const std::string name = std::string(a.name) + " " + op + f.types;
                    const std::string compute = std::string(a.text) + kBelow + Operation(f, op) + "\n";
                    const std::string store = "pop.v.v $r$ {local}\npush.l.v $r$\n";
                    Same(name + " on the stack", compute + kAddBelow, args);
                    Same(name + " into a local", compute + store + kAddBelow, args);
                    Same(name + " into the same local", compute + "pop.v.v $a$ {local}\npush.l.v $a$\n" + kAddBelow, args);
                    // Made an int32 for the store: whole results in range stay, the rest are the handlers'.
                    Same(name + " made an int32 into a local", compute + "conv.v.i\npop.v.i $r$ {local}\npush.l.v $r$\n" + kAddBelow,
                         args);
                    Same(name + " made an int32 into the same local",
                         compute + "conv.v.i\npop.v.i $a$ {local}\npush.l.v $a$\n" + kAddBelow, args);
                    // a op (a op b): the outer operation takes its operands from the stack.
                    const std::string nested = std::string(a.text) + kBelow + "push.l.v $a$\n" + Operation(f, op) + "\n" +
                                               op + ".v.v\n";
                    Same(name + " nested", nested + kAddBelow, args);
                    Same(name + " nested into a local", nested + store + kAddBelow, args);
                    Same(name + " nested into the same local", nested + "pop.v.v $a$ {local}\npush.l.v $a$\n" + kAddBelow,
                         args);
                    // (a op b) op a: the result below the other operand.
                    const std::string left = std::string(a.text) + kBelow + Operation(f, op) + "\npush.l.v $a$\n" + op + ".v.v\n";
                    Same(name + " nested on the left into a local", left + store + kAddBelow, args);
                }
            }
        }
    }
}

TEST_F(RegisterFormTest, ComparisonsInEveryFormBranchAndPushAsTheInstructionsDo)
{
    for (const std::vector<RValue>& args : kArgumentSets) {
        for (const Setting& a : kValues) {
            for (const Form& f : kForms) {
                for (const char* cmp : kComparisons) {
                    const std::string name = std::string(a.name) + " set" + f.types + " " + cmp;
                    const std::string compare = a.text + Operation(f, "set") + " {" + cmp + "}\n";
                    Same(name + " branching",
                         compare + "bf no\npush.i.e 1\nconv.i.v\nret.v\nno: push.i.e 2\nconv.i.v\nret.v", args);
                    Same(name + " pushed", compare + "conv.b.v\nret.v", args);
                    // a against a + b: operands on the stack, a value below them.
                    const std::string sum = std::string(a.text) + kBelow + "push.l.v $a$\n" + Operation(f, "add") +
                                            "\nset.v.v {" + cmp + "}\n";
                    Same(name + " against a sum, pushed", sum + "conv.b.v\n" + kAddBelow, args);
                    Same(name + " against a sum, branching",
                         sum + "bf no\npush.i.e 1\nconv.i.v\n" + kAddBelow + "\nno: push.i.e 2\nconv.i.v\n" + kAddBelow,
                         args);
                }
            }
        }
    }
}

// The forms a compiler emits for one statement each become one register
// operation, whatever their types and scopes: none is left to the handlers.
TEST_F(RegisterFormTest, EveryFormOfAStatementIsOneOperation)
{
    const char* const statements[] = {
        "push.i.e 0\npop.v.i $i$ {local}\n",
        "push.l 0\npop.v.l $i$ {local}\n",
        "push.d 0\npop.v.d $i$ {self}\n",
        "push.l.v $i$\npush.l 1\nconv.l.v\nadd.v.v\npop.v.v $i$ {local}\n",
        "push.l.v $i$\npush.l 1\nadd.l.v\npop.v.v $i$ {local}\n",
        "push.l.v $i$\npush.i.e 1\nadd.i.v\nconv.v.i\npop.v.i $i$ {local}\n",
        "push.i.e 1\npush.v $i$ {self}\nsub.v.i\nconv.v.i\npop.v.i $i$ {self}\n",
        "push.i.e 0\npush.v $argument$ {builtin, indexed}\npop.v.v $i$ {local}\n",
        // a value below an operation of two named operands reads its result
        "push.l.v $s$\npush.l.v $i$\npush.i.e 2\nmul.i.v\nadd.v.v\npop.v.v $s$ {local}\n",
        "push.v $s$ {self}\npush.l 2\nconv.l.v\npush.v $i$ {self}\nmul.v.v\nsub.v.v\nconv.v.i\npop.v.i $s$ {self}\n",
        "push.l.v $a$\npush.l.v $i$\nconv.v.i\npush.v $a$ {local, indexed}\nadd.v.v\npop.v.v $i$ {local}\n",
        // structs and arrays held by self
        "push.v $i$ {self}\nconv.v.i\npush.v $a$ {self, indexed}\npush.v $s$ {self}\npush.v $x$ {scope=-9}\nadd.v.v\n"
        "pop.v.v $i$ {self}\n",
        "push.v $s$ {self}\npush.v $x$ {scope=-9}\npush.v $i$ {self}\nconv.v.i\npop.v.v $a$ {self, indexed}\n",
        "push.v $a$ {self}\npush.l.v $i$\nconv.v.i\npushaf\npush.l 1\nadd.l.v\npush.v $s$ {self}\npop.v.v $x$ {scope=-9}\n",
    };
    for (const char* statement : statements) {
        vm.Clear();
        const std::string text = std::string(statement) + "push.i.e 0\nconv.i.v\nret.v";
        CCodeObject* code = vm.Compile("t", text);
        ASSERT_NE(code, nullptr) << vm.Error();
        vm.RunCode(code, {Real(1)});
        const VMPrepared* prepared = code->m_bytecode->m_prepared;
        ASSERT_NE(prepared, nullptr);
        const RegOp& op = RegisterForm_Of(const_cast<VMPrepared*>(prepared))->ops[0];
        EXPECT_NE(op.kind, REG_OP_GENERAL) << statement;
        EXPECT_EQ(op.next, prepared->count - 3) << statement;  // all but the return's three
    }
}

// A result that an operation reads from below its other operand stays on
// the stack: the operation that pushes it keeps its place.
TEST_F(RegisterFormTest, AResultBelowTheOtherOperandKeepsItsOperation)
{
    for (const char* statement : {"push.l.v $i$\npush.i.e 2\nmul.i.v\npush.l.v $s$\nadd.v.v\npop.v.v $s$ {local}\n",
                                  "push.l.v $i$\npush.i.e 2\nmul.i.v\npush.l.v $s$\npush.l.v $i$\nadd.v.v\nsub.v.v\n"
                                  "pop.v.v $s$ {local}\n"}) {
        vm.Clear();
        const std::string text = std::string(statement) + "push.i.e 0\nconv.i.v\nret.v";
        CCodeObject* code = vm.Compile("t", text);
        ASSERT_NE(code, nullptr) << vm.Error();
        vm.RunCode(code, {Real(1)});
        const RegOp* ops = RegisterForm_Of(const_cast<VMPrepared*>(code->m_bytecode->m_prepared))->ops;
        EXPECT_EQ(ops[0].kind, REG_OP_ARITH_VAR_CONST) << statement;
        EXPECT_EQ(ops[0].next, 3) << statement;
        EXPECT_NE(ops[3].kind, REG_OP_GENERAL) << statement;
    }
}

// Two typed items: the result is the item of the type they meet in, made a
// value here by the conversion of that type.
TEST_F(RegisterFormTest, TypedPairsGiveTheItemTheInstructionsGive)
{
    struct Pair {
        const char* below;
        const char* top;
        const char* types;
        const char* conv;
    };
    const Pair pairs[] = {
        {"push.i 2147483647\n", "push.i.e 2\n", ".i.i", "conv.i.v\n"},
        {"push.i.e -7\n", "push.i.e 0\n", ".i.i", "conv.i.v\n"},
        {"push.i -2147483648\n", "push.i.e -1\n", ".i.i", "conv.i.v\n"},
        {"push.l 9223372036854775807\n", "push.l 1\n", ".l.l", "conv.l.v\n"},
        {"push.l -9\n", "push.i.e 2\n", ".i.l", "conv.l.v\n"},
        {"push.i.e 9\n", "push.l 0\n", ".l.i", "conv.l.v\n"},
        {"push.d 7.5\n", "push.i.e 2\n", ".i.d", "conv.d.v\n"},
        {"push.i.e 7\n", "push.d 0.5\n", ".d.i", "conv.d.v\n"},
        {"push.d 7.5\n", "push.l 2\n", ".l.d", "conv.d.v\n"},
        {"push.d 7.5\n", "push.d 0\n", ".d.d", "conv.d.v\n"},
    };
    for (const Pair& p : pairs) {
        for (const char* op : kArithmetic) {
            const std::string name = std::string(op) + p.types + " of " + p.below + p.top;
            Same(name, std::string(kBelow) + p.below + p.top + op + p.types + "\n" + p.conv + kAddBelow);
            Same(name + " compared", std::string(p.below) + p.top + "set" + p.types + " {le}\nconv.b.v\nret.v");
        }
    }
}

// Stores of a value named by one instruction, into locals and members,
// over whatever the destination holds.
TEST_F(RegisterFormTest, CopiesGiveWhatTheInstructionsGive)
{
    const char* const sources[] = {"push.i.e 5\nconv.i.v\n", "push.d 5.5\nconv.d.v\n", "push.l.v $a$\n",
                                   "push.v $a$ {local}\n", "push.v $argument0$ {argument}\n",
                                   "push.v $argument0$ {builtin}\n", "push.v $argument3$ {argument}\n",
                                   "push.l.v $s$\npush.v $x$ {scope=-9}\n"};
    const std::vector<RValue> args = {Real(3)};
    for (const Setting& a : kValues) {
        for (const char* source : sources) {
            const std::string name = std::string(a.name) + " from " + source;
            const std::string setup = std::string(a.text) + "push.v $argument0$ {argument}\npop.v.v $s$ {local}\n";
            Same(name + " into a", setup + source + "pop.v.v $a$ {local}\npush.l.v $a$\nret.v", args);
            Same(name + " over a", std::string(a.text) + source + "pop.v.v $a$ {local}\npush.l.v $a$\nret.v", args);
            Same(name + " pushed", std::string(a.text) + source + "ret.v", args);
        }
    }
}

// Members of a struct held by a local: the struct's fields are read and
// written in place only while they hold numbers.
TEST_F(RegisterFormTest, MembersOfAStructInALocal)
{
    const char* const programs[] = {
        // s.x = s.x + s.v twice, then s.x
        "push.l.v $s$\npush.v $x$ {scope=-9}\npush.l.v $s$\npush.v $v$ {scope=-9}\nadd.v.v\n"
        "push.l.v $s$\npop.v.v $x$ {scope=-9}\n"
        "push.l.v $s$\npush.v $x$ {scope=-9}\npush.i.e 1\nadd.i.v\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
        "push.l.v $s$\npush.v $x$ {scope=-9}\nret.v",
        // s.t (a string) = s.t + s.t
        "push.l.v $s$\npush.v $t$ {scope=-9}\npush.l.v $s$\npush.v $t$ {scope=-9}\nadd.v.v\n"
        "push.l.v $s$\npop.v.v $t$ {scope=-9}\npush.l.v $s$\npush.v $t$ {scope=-9}\nret.v",
        // s.y (never set) = 4
        "push.i.e 4\nconv.i.v\npush.l.v $s$\npop.v.v $y$ {scope=-9}\npush.l.v $s$\npush.v $y$ {scope=-9}\nret.v",
        // s.x = s.t: a string over a number
        "push.l.v $s$\npush.v $t$ {scope=-9}\npush.l.v $s$\npop.v.v $x$ {scope=-9}\npush.l.v $s$\npush.v $x$ {scope=-9}\nret.v",
        // s.x = k, s.y (never set) = k, then s.x + s.y; 2 * s.v
        "push.i.e 5\nconv.i.v\npop.v.v $k$ {local}\npush.l.v $k$\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
        "push.l.v $k$\npush.l.v $s$\npop.v.v $y$ {scope=-9}\n"
        "push.l.v $s$\npush.v $x$ {scope=-9}\npush.l.v $s$\npush.v $y$ {scope=-9}\nadd.v.v\nret.v",
        "push.i.e 2\npush.l.v $s$\npush.v $v$ {scope=-9}\nmul.v.i\nret.v",
        // a number local read as a struct
        "push.i.e 4\nconv.i.v\npop.v.v $s$ {local}\npush.l.v $s$\npush.v $x$ {scope=-9}\nret.v",
        "push.i.e 4\nconv.i.v\npop.v.v $s$ {local}\npush.i.e 1\nconv.i.v\npush.l.v $s$\npop.v.v $x$ {scope=-9}\n"
        "push.i.e 0\nconv.i.v\nret.v",
    };
    for (const char* program : programs) {
        // The struct {x: 1, v: 2, t: "ab"} in argument 0, copied into s.
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        *o->FindOrAddVariable(Variable_GetOrCreateId("x")) = Real(1);
        *o->FindOrAddVariable(Variable_GetOrCreateId("v")) = Real(2);
        RValue_InitString(o->FindOrAddVariable(Variable_GetOrCreateId("t")), "ab");
        RValue s;
        RValue_SetObject(&s, o);
        GC_AddRoot(o);
        const std::string text = "push.v $argument0$ {argument}\npop.v.v $s$ {local}\n" + std::string(program);
        // Each run changes the struct: its fields are set again before each.
        const auto reset = [o] {
            RValue* x = o->FindOrAddVariable(Variable_GetOrCreateId("x"));
            RValue* t = o->FindOrAddVariable(Variable_GetOrCreateId("t"));
            RValue_Free(x);
            RValue_Free(t);
            *x = Real(1);
            RValue_InitString(t, "ab");
            o->FindOrAddVariable(Variable_GetOrCreateId("y"))->kind = RV_UNSET;
        };
        const std::string plain = Result(text, false, {s});
        reset();
        EXPECT_EQ(Result(text, true, {s}), plain) << program;
        // The struct held by self, a struct or an instance.
        for (const ObjectKind kind : kSelfKinds) {
            CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, kind);
            GC_AddRoot(self);
            reset();
            const std::string ofSelf = Result(OfSelf(text, "s"), false, {s}, ObjectAsInstance(self));
            reset();
            EXPECT_EQ(Result(OfSelf(text, "s"), true, {s}, ObjectAsInstance(self)), ofSelf) << program;
            GC_RemoveRoot(self);
        }
        reset();
        GC_RemoveRoot(o);
    }
}

// a = [7, "s"] made by the code; b the index, c the value stored.
#define ARRAY_A "push.i.e 7\nconv.i.v\npush.i.e 0\npop.v.v $a$ {local, indexed}\n" \
                "push.s \"s\"\nconv.s.v\npush.i.e 1\npop.v.v $a$ {local, indexed}\n"
#define READ_AB "push.l.v $a$\npush.l.v $b$\nconv.v.i\npushaf\n"
#define STORE_C "push.l.v $b$\nconv.v.i\npop.v.v $a$ {local, indexed}\n"

// Elements of an array in a local, read and written in place only while
// they hold numbers and the array needs no copy.
TEST_F(RegisterFormTest, ElementsOfAnArrayInALocal)
{
    const char* const indices[] = {"push.i.e 0\nconv.i.v\n", "push.i.e 1\nconv.i.v\n", "push.d 0.9\nconv.d.v\n",
                                   "push.i.e 2\nconv.i.v\n", "push.i.e -1\nconv.i.v\n", "push.s \"0\"\nconv.s.v\n",
                                   "push.i 70000\nconv.i.v\n", "push.l 0\nconv.l.v\n", "push.l 1\nconv.l.v\n",
                                   ""};
    const char* const tails[] = {
        READ_AB "ret.v",
        READ_AB "push.d 0.5\nadd.d.v\nret.v",
        // the indexed push, and an element that holds an int64
        "push.l.v $b$\nconv.v.i\npush.v $a$ {local, indexed}\nret.v",
        "push.l 5\nconv.l.v\n" STORE_C READ_AB "push.l 1\nadd.l.v\n" STORE_C
        "push.l.v $b$\nconv.v.i\npush.v $a$ {local, indexed}\nret.v",
        READ_AB "pop.v.v $c$ {local}\npush.l.v $c$\nret.v",
        "push.i.e 9\nconv.i.v\n" STORE_C READ_AB "ret.v",
        "push.d 1000\nconv.d.v\npush.i.e 9\nconv.i.v\npush.d 2\nmul.d.v\n" STORE_C READ_AB "add.v.v\nret.v",
        "push.s \"t\"\nconv.s.v\n" STORE_C READ_AB "ret.v",
        READ_AB "push.i.e 1\nadd.i.v\n" STORE_C READ_AB "ret.v",
        // a[b] = b; a constant below the element
        "push.l.v $b$\n" STORE_C READ_AB "ret.v",
        "push.d 0.5\n" READ_AB "add.v.d\nret.v",
        // d shares the array: the store must not reach d's copy
        "push.l.v $a$\npop.v.v $d$ {local}\npush.i.e 9\nconv.i.v\n" STORE_C
        "push.l.v $d$\npush.l.v $b$\nconv.v.i\npushaf\nret.v",
    };
    for (const char* index : indices) {
        for (const char* tail : tails) {
            const std::string setup = std::string(index).empty() ? "" : std::string(index) + "pop.v.v $b$ {local}\n";
            Same("made here", ARRAY_A + setup + tail);
            Same("not an array", "push.i.e 3\nconv.i.v\npop.v.v $a$ {local}\n" + setup + tail);
            // The array, the index or both held by self.
            for (const ObjectKind kind : kSelfKinds) {
                const std::string text = ARRAY_A + setup + tail;
                SameOnFreshSelf("array of self", OfSelf(text, "a"), kind);
                SameOnFreshSelf("index of self", OfSelf(text, "b"), kind);
                SameOnFreshSelf("both of self", OfSelf(OfSelf(text, "b"), "a"), kind);
            }
            // An array that another owner holds: a store copies it first.
            RValue array = {{0.0}, 0, RV_UNDEFINED};
            Array_CreateReals(&array, 2, 7.0, 8.0);
            array.arr->owner = 12345;
            const std::string shared = "push.v $argument0$ {argument}\npop.v.v $a$ {local}\n" + setup + tail;
            Same("shared", shared, {array});
            SameOnFreshSelf("shared, of self", OfSelf(shared, "a"), OBJECT_KIND_INSTANCE, {array});
            EXPECT_EQ(ShowValue(array.arr->items[0]), "real 7");
            RValue_Free(&array);
        }
    }
}

// Members of self, a struct: read in place while they hold numbers.
TEST_F(RegisterFormTest, MembersOfSelf)
{
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(o);
    *o->FindOrAddVariable(Variable_GetOrCreateId("k")) = Real(3);
    RValue_InitString(o->FindOrAddVariable(Variable_GetOrCreateId("t")), "ab");
    const char* const programs[] = {
        "push.v $k$ {self}\npush.i.e 2\nmul.i.v\nret.v",
        "push.v $t$ {self}\npush.i.e 2\nmul.i.v\nret.v",
        "push.v $zz$ {self}\npush.i.e 2\nmul.i.v\nret.v",
        "push.v $k$ {self}\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
        "push.v $t$ {self}\nret.v",
    };
    for (const char* program : programs) {
        Same(program, program, {}, ObjectAsInstance(o));
        Same(std::string(program) + " without self", program);
    }
    GC_RemoveRoot(o);
}

// variable_struct_remove(self, "k"), as a game calls it.
void DropK(RValue& result, CInstance* self, CInstance* other, int32_t, RValue*)
{
    int32_t id;
    ASSERT_TRUE(Function_Find("variable_struct_remove", &id));
    RValue args[2];
    RValue_SetObject(&args[0], InstanceAsObject(self));
    RValue_InitString(&args[1], "k");
    Function_Call(id, result, self, other, 2, args);
    RValue_Free(&args[1]);
}

// Self's variables are looked up once in a loop: a variable removed, or an
// object's values released for its next life, must be looked up afresh (a
// new variable takes the old one's cell first, so a stale cell shows).
TEST_F(RegisterFormTest, SelfVariablesThatWentAreLookedUpAfresh)
{
    StructBuiltins_Register();
    Function_Add("t_drop_k", DropK, 0);
    const int32_t j = Variable_GetOrCreateId("j"), k = Variable_GetOrCreateId("k"), z = Variable_GetOrCreateId("z");
    CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(o);
    const char* const program =
        "push.v $k$ {self}\npush.i.e 2\nmul.i.v\npop.v.v $r$ {local}\n"
        "call.i t_drop_k {argc=0}\npopz.v\n"
        "push.i.e 9\nconv.i.v\npop.v.v $z$ {self}\n"
        "push.v $j$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $k$ {self}\n"
        "push.v $k$ {self}\npush.l.v $r$\nadd.v.v\npush.v $z$ {self}\npush.i.e 100\nmul.i.v\nadd.v.v\nret.v";
    for (const bool registers : {false, true}) {
        o->FreeContents(true);
        *o->FindOrAddVariable(k) = Real(3);
        *o->FindOrAddVariable(j) = Real(5);
        EXPECT_EQ(Result(program, registers, {}, ObjectAsInstance(o)), "real 912") << registers;
    }
    for (const ObjectKind kind : kSelfKinds) {
        CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, kind);
        GC_AddRoot(self);
        for (const double value : {3.0, 7.0}) {
            self->FreeContents(true);
            // k in the first cell, then in the second
            for (const int32_t id : value == 3.0 ? std::vector<int32_t>{k, z} : std::vector<int32_t>{z, k}) {
                *self->FindOrAddVariable(id) = Real(id == k ? value : 9);
            }
            EXPECT_EQ(Result("push.v $k$ {self}\npush.i.e 1\nadd.i.v\nret.v", true, {}, ObjectAsInstance(self)),
                      ShowValue(Real(value + 1)));
        }
        GC_RemoveRoot(self);
    }
    GC_RemoveRoot(o);
}

// The loop keeps self's cells while only its operations run: a with-block
// makes another self, a called script removes a variable whose cell another
// then takes, a called script's block names other variables, and each must
// be looked up afresh after them.
TEST_F(RegisterFormTest, SelfCellsAreFoundAgainAfterAWithBlockOrACall)
{
    StructBuiltins_Register();
    Function_Add("t_drop_k", DropK, 0);
    const int32_t j = Variable_GetOrCreateId("j"), k = Variable_GetOrCreateId("k"), hp = Variable_GetOrCreateId("hp");
    // Three rounds of self.hp += 1 and, with the struct of argument 0, hp += 10.
    const std::string with =
        "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i.e 3\nset.i.v {ge}\nbt done\n"
        "push.v $hp$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $hp$ {self}\n"
        "push.v $argument0$ {argument}\npushenv foot {struct}\n"
        "body: push.v $hp$ {self}\npush.i.e 10\nadd.i.v\npop.v.v $hp$ {self}\n"
        "foot: popenv body\n"
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\n"
        "done: push.v $argument0$ {argument}\npush.v $hp$ {scope=-9}\npush.i 1000\nmul.i.v\npush.v $hp$ {self}\nadd.v.v\nret.v";
    // Two rounds of r = k * 2, the call, k = j + 1 (a store the handler makes).
    const std::string call =
        "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i.e 2\nset.i.v {ge}\nbt done\n"
        "push.v $k$ {self}\npush.i.e 2\nmul.i.v\npop.v.v $r$ {local}\n"
        "call.i t_forget_k {argc=0}\npopz.v\n"
        "push.v $j$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $k$ {self}\n"
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\n"
        "done: push.v $k$ {self}\npush.l.v $r$\nadd.v.v\npush.v $z$ {self}\npush.i.e 100\nmul.i.v\nadd.v.v\nret.v";
    // Two rounds of k += 1, a script that adds 1 to q, k += 10: each block
    // numbers the variables of self it names from its own first.
    const std::string nested =
        "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i.e 2\nset.i.v {ge}\nbt done\n"
        "push.v $k$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $k$ {self}\n"
        "call.i t_bump_q {argc=0}\npop.v.v $u$ {local}\n"
        "push.v $k$ {self}\npush.i.e 10\nadd.i.v\npop.v.v $k$ {self}\n"
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\n"
        "done: push.v $q$ {self}\npush.i 1000\nmul.i.v\npush.v $k$ {self}\nadd.v.v\nret.v";
    const int32_t q = Variable_GetOrCreateId("q");
    for (const ObjectKind kind : kSelfKinds) {
        CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, kind);
        CScriptObject* other = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        GC_AddRoot(self);
        GC_AddRoot(other);
        RValue otherValue;
        RValue_SetObject(&otherValue, other);
        for (const bool registers : {false, true}) {
            SCOPED_TRACE(std::string(kind == OBJECT_KIND_STRUCT ? "struct" : "instance") + (registers ? ", registers" : ""));
            self->FreeContents(true);
            other->FreeContents(true);
            *self->FindOrAddVariable(hp) = Real(1);
            *other->FindOrAddVariable(hp) = Real(1);
            EXPECT_EQ(Result(with, registers, {otherValue}, ObjectAsInstance(self)), "real 31004");
            self->FreeContents(true);
            *self->FindOrAddVariable(k) = Real(3);
            *self->FindOrAddVariable(j) = Real(5);
            EXPECT_EQ(Result(call, registers, {}, ObjectAsInstance(self)), "real 918");
            *self->FindOrAddVariable(k) = Real(3);
            *self->FindOrAddVariable(q) = Real(5);
            EXPECT_EQ(Result(nested, registers, {}, ObjectAsInstance(self)), "real 7025");
        }
        GC_RemoveRoot(other);
        GC_RemoveRoot(self);
    }
}

// A block naming more of self's variables than it has self slots: those
// past the last take the handlers, and every variable keeps its own value.
TEST_F(RegisterFormTest, MoreVariablesOfSelfThanSelfSlots)
{
    constexpr int32_t kCount = kRegMaxSelfSlots + 6;
    const auto name = [](int32_t n) { return "$v" + std::to_string(n) + "$ {self}\n"; };
    std::string text, sum = "push.v " + name(0);
    for (int32_t n = 0; n < kCount; ++n) text += "push.i.e " + std::to_string(n) + "\nconv.i.v\npop.v.v " + name(n);
    for (int32_t n = 0; n < kCount; ++n) text += "push.v " + name(n) + "push.i.e 1\nadd.i.v\npop.v.v " + name(n);
    for (int32_t n = 1; n < kCount; ++n) sum += "push.v " + name(n) + "add.v.v\n";
    text += sum + "push.i 1000\nmul.i.v\n" + sum + "add.v.v\nret.v";
    const int32_t total = kCount * (kCount - 1) / 2 + kCount;
    for (const ObjectKind kind : kSelfKinds) {
        for (const bool registers : {false, true}) {
            CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, kind);
            GC_AddRoot(self);
            EXPECT_EQ(Result(text, registers, {}, ObjectAsInstance(self)), ShowValue(Real(total * 1001.0), "%.17g")) << registers;
            GC_RemoveRoot(self);
        }
    }
}

// Stores into self's variables, of a struct and of an instance: a number
// over a number in place, anything else through the store's handler; and
// code that ends right after a register operation, at the top and in a call.
TEST_F(RegisterFormTest, StoresIntoSelfAndCodeThatEndsInARun)
{
    const int32_t k = Variable_GetOrCreateId("k"), t = Variable_GetOrCreateId("t");
    const char* const programs[] = {
        "push.i.e 5\nconv.i.v\npop.v.v $k$ {self}\npush.v $k$ {self}\nret.v",
        "push.i.e 5\nconv.i.v\npop.v.v $t$ {self}\npush.v $t$ {self}\nret.v",
        "push.i.e 5\nconv.i.v\npop.v.v $zz$ {self}\npush.v $zz$ {self}\nret.v",
        "push.s \"x\"\nconv.s.v\npop.v.v $k$ {self}\npush.v $k$ {self}\nret.v",
        "push.v $k$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $k$ {self}\npush.v $k$ {self}\nret.v",
        "push.v $argument0$ {argument}\npop.v.v $k$ {self}\npush.v $k$ {self}\nret.v",
        // the value already on the stack, from a call
        "push.d 3\nconv.d.v\ncall.i t_half {argc=1}\npop.v.v $k$ {self}\npush.v $k$ {self}\nret.v",
        // ends after the store: no result, the store made
        "push.v $k$ {self}\npush.i.e 1\nadd.i.v\npop.v.v $k$ {self}",
        "push.i.e 7\nconv.i.v\npop.v.v $a$ {local}",
        "push.i.e 7\nconv.i.v\npush.i.e 2\nconv.i.v\nset.v.v {lt}\nbf no\npush.i.e 1\nconv.i.v\npop.v.v $k$ {self}\nno: b end\nend: push.i.e 9\nconv.i.v\npop.v.v $k$ {self}",
        "push.d 3\nconv.d.v\ncall.i t_half {argc=1}",
        "push.i.e 0\nconv.i.v\npush.i 100000\nconv.i.v\ncall.v {argc=0}",
        // the same inside a called script, whose caller goes on
        "call.i t_store {argc=0}\npush.v $k$ {self}\nadd.v.v\nret.v",
    };
    for (const ObjectKind kind : {OBJECT_KIND_STRUCT, OBJECT_KIND_INSTANCE}) {
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, kind);
        GC_AddRoot(o);
        // Both runs start from the same variables; each shows what it left in k.
        const auto run = [&](const char* program, bool registers) {
            RValue_Free(o->FindOrAddVariable(k));
            *o->FindOrAddVariable(k) = Real(3);
            RValue_Free(o->FindOrAddVariable(t));
            RValue_InitString(o->FindOrAddVariable(t), "ab");
            const std::string result = Result(program, registers, {Real(0.5)}, ObjectAsInstance(o));
            return result + " / k " + ShowValue(*o->FindOrAddVariable(k), "%.17g");
        };
        for (const char* program : programs) {
            SCOPED_TRACE(std::string(kind == OBJECT_KIND_STRUCT ? "struct: " : "instance: ") + program);
            EXPECT_EQ(run(program, true), run(program, false));
        }
        GC_RemoveRoot(o);
    }
}

// A ret of any item type is the register loop's return: the caller gets
// the value that ret makes of the item, of the same kind, as with the handler.
TEST_F(RegisterFormTest, TypedReturnsAreRegisterReturns)
{
    const char* const bodies[] = {
        "push.d 2.5\nret.d",         "push.i 7\nret.i",    "push.i.e -3\nret.i", "push.l 9007199254740993\nret.l",
        "push.b true\nret.b",        "push.s \"ab\"\nret.s", "ret.e",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        vm.Clear();
        CCodeObject* code = vm.Compile("t", body);
        ASSERT_NE(code, nullptr) << vm.Error();
        vm.RunCode(code);
        const VMPrepared* prepared = code->m_bytecode->m_prepared;
        ASSERT_NE(prepared, nullptr);
        EXPECT_EQ(RegisterForm_Of(const_cast<VMPrepared*>(prepared))->ops[prepared->count - 1].kind, REG_OP_RET);
        const auto run = [&](bool registers) {
            RegisterForm_SetEnabled(registers);
            vm.Clear();
            vm.AddScript("t_r", body);
            const VMRun r = vm.Run("call.i t_r {argc=0}\nret.v");
            RegisterForm_SetEnabled(true);
            return r.error.empty() ? ShowValue(r.value, "%.17g") : "error: " + r.error;
        };
        EXPECT_EQ(run(true), run(false));
    }
}

// A called script returning a variable of any kind, read where it is:
// what the caller gets, and what is left below it.
TEST_F(RegisterFormTest, ReturnedVariablesGiveWhatTheInstructionsGive)
{
    const std::vector<RValue> args = {Real(3)};
    for (const Setting& a : kValues) {
        for (const char* script : {"t_echo", "t_echo3", "t_echolocal", "t_echoself"}) {
            const std::string name = std::string(a.name) + " through " + script;
            const std::string call = std::string(a.text) + kBelow + "push.l.v $a$\ncall.i " + script + " {argc=1}\n";
            Same(name, call + kAddBelow, args);
            for (const ObjectKind kind : kSelfKinds) SameOnFreshSelf(name + " on self", call + "ret.v", kind, args);
        }
        // A constant and the variable as the call's two arguments.
        const std::string two = std::string(a.text) + kBelow + "push.i.e 5\nconv.i.v\npush.l.v $a$\ncall.i t_second {argc=2}\n";
        Same(std::string(a.name) + " as a second argument", two + kAddBelow, args);
    }
}

// Loops, calls and errors inside runs: the site of an error, the call stack
// text inside a run and a branch into the middle of a run.
TEST_F(RegisterFormTest, ControlFlowAndErrorSitesStayTheSame)
{
    const char* const programs[] = {
        // s = s + (i * 2) % 7 for i < 20
        "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i.e 20\nset.i.v {lt}\nbf done\n"
        "push.l.v $s$\npush.l.v $i$\npush.i.e 2\nmul.i.v\npush.i.e 7\nmod.i.v\nadd.v.v\npop.v.v $s$ {local}\n"
        "push.l.v $i$\npush.d 1\nadd.d.v\npop.v.v $i$ {local}\nb top\ndone: push.l.v $s$\nret.v",
        // fib(15) through builtin.argument0 and typed forms
        "push.i.e 15\nconv.i.v\ncall.i t_fib {argc=1}\nret.v",
        "push.d 3\nconv.d.v\ncall.i t_half {argc=1}\nret.v",
        // a string reaches a run inside a loop: the error's site is the add's
        "push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
        "top: push.l.v $i$\npush.i.e 5\nset.i.v {lt}\nbf done\n"
        "push.l.v $i$\npush.i.e 3\nset.i.v {eq}\nbf skip\npush.s \"x\"\nconv.s.v\npop.v.v $i$ {local}\n"
        "skip: push.l.v $i$\npush.i.e 1\nsub.i.v\npop.v.v $j$ {local}\n"
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\ndone: push.l.v $i$\nret.v",
        // a branch into the middle of a run
        "push.i.e 4\nconv.i.v\npop.v.v $a$ {local}\npush.i.e 1\nconv.i.v\n"
        "b mid\npush.l.v $a$\nmid: push.i.e 1\nadd.i.v\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
        // the call stack text read between runs
        "push.i.e 4\nconv.i.v\npop.v.v $a$ {local}\npush.l.v $a$\npush.i.e 9\nset.i.v {lt}\nbf no\n"
        "call.i t_callstack {argc=0}\nret.v\nno: push.i.e 0\nconv.i.v\nret.v",
        // an unset local read by a run
        "push.l.v $zz$\npush.i.e 1\nadd.i.v\npop.v.v $a$ {local}\npush.l.v $a$\nret.v",
        // mod by zero in each form
        "push.i.e 5\nconv.i.v\npush.i.e 0\nmod.i.v\nret.v",
        "push.i.e 5\nconv.i.v\npop.v.v $a$ {local}\npush.l.v $a$\npush.d 0\nmod.d.v\nret.v",
    };
    for (const char* program : programs) Same(program, program, {});
    // A script found without code is called by the call's own handler.
    EXPECT_EQ(Same("no code", "push.d 3\nconv.d.v\ncall.i t_nocode {argc=1}\nret.v"), "undefined");
}

// A call's numeric locals live in slots until something reads its locals by
// name (a string stored, an unset local read): the locals object then made
// from the slots has every local set so far, and only those.
TEST_F(RegisterFormTest, LocalsMovedOutOfTheirSlotsKeepTheirValues)
{
    struct Program {
        const char* text;
        const char* result;  // null: an error
    };
    const Program programs[] = {
        // set in slots, then a string stored: both numbers read afterwards
        {"push.i.e 4\nconv.i.v\npop.v.v $a$ {local}\npush.d 2.5\nconv.d.v\npop.v.v $b$ {local}\n"
         "push.s \"x\"\nconv.s.v\npop.v.v $s$ {local}\npush.l.v $a$\npush.l.v $b$\nmul.v.v\nret.v",
         "10"},
        // a local never set stays unset next to ones that were
        {"push.i.e 4\nconv.i.v\npop.v.v $a$ {local}\npush.s \"x\"\nconv.s.v\npop.v.v $s$ {local}\n"
         "push.l.v $b$\npush.l.v $a$\nadd.v.v\nret.v",
         nullptr},
        // the same without the string: the read of the unset local moves them
        {"push.i.e 4\nconv.i.v\npop.v.v $a$ {local}\npush.l.v $b$\npush.l.v $a$\nadd.v.v\nret.v", nullptr},
        // the caller's slots are its own again after a callee moved its locals
        {"push.i.e 3\nconv.i.v\npop.v.v $a$ {local}\ncall.i t_named {argc=0}\npush.l.v $a$\nadd.v.v\n"
         "pop.v.v $a$ {local}\npush.l.v $a$\nret.v",
         "10"},
        // every level of a recursion moves its locals after its first call
        {"push.i.e 12\nconv.i.v\ncall.i t_fibnamed {argc=1}\nret.v", "144"},
        // an error in a callee whose caller's locals are in slots
        {"push.i.e 3\nconv.i.v\npop.v.v $a$ {local}\npush.s \"x\"\nconv.s.v\ncall.i t_half {argc=1}\n"
         "push.l.v $a$\nadd.v.v\nret.v",
         nullptr},
    };
    const FrameSlotStack* slots = FrameSlots_Current();
    for (const Program& p : programs) {
        const RValue* top = slots->top;
        const std::string result = Same(p.text, p.text);
        if (p.result) {
            EXPECT_EQ(result, std::string("real ") + p.result) << p.text;
        } else {
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << p.text;
        }
        EXPECT_EQ(slots->top, top) << "every reservation is given back\n" << p.text;
    }
}

// A caller whose locals are on an object keeps the cells it found across
// its calls; a callee on an object of its own finds its own, and the
// caller its own again after the return, call after call.
TEST_F(RegisterFormTest, CallersOnALocalsObjectReadTheirOwnLocalsAfterEachCall)
{
    // acc += callee(i) for i < 5, with acc and i the caller's locals (after
    // `s`, so they share slot numbers with the callee's).
    const auto loop = [](const std::string& start, const char* callee) {
        return start + "push.i.e 0\nconv.i.v\npop.v.v $acc$ {local}\npush.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
                       "top: push.l.v $i$\npush.i.e 5\nset.i.v {lt}\nbf done\n"
                       "push.l.v $acc$\npush.l.v $i$\ncall.i " +
               callee +
               " {argc=1}\nadd.v.v\npop.v.v $acc$ {local}\n"
               "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\nb top\ndone: push.l.v $acc$\nret.v";
    };
    const std::string onObject = "push.s \"x\"\nconv.s.v\npop.v.v $s$ {local}\n";
    const std::string inSlots = "push.i.e 1\nconv.i.v\npop.v.v $s$ {local}\n";
    struct Case {
        std::string text;
        const char* result;
    };
    const Case cases[] = {
        {loop(onObject, "t_half"), "5"},       // the callee on its slots
        {loop(onObject, "t_ownlocals"), "20"},  // the callee on its own object
        {loop(inSlots, "t_ownlocals"), "20"},   // only the callees on objects
        {loop(onObject, "t_fibnamed"), "7"},    // callees on objects, nested
    };
    for (const Case& c : cases) EXPECT_EQ(Same(c.text, c.text), std::string("real ") + c.result) << c.text;
}

// The slot stack: reservations are unset and given back in order; one that
// does not fit is refused (the call then makes its locals object).
TEST(FrameSlotsTest, ReservationsAreUnsetAndAFullStackRefuses)
{
    RValue block[4];
    for (RValue& v : block) v = vm::MakeReal(1);
    FrameSlotStack stack{block, block + 4};
    RValue* first = FrameSlots_Reserve(&stack, 3);
    ASSERT_EQ(first, block);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block[i].kind, RV_UNSET);
    EXPECT_EQ(FrameSlots_Reserve(&stack, 2), nullptr);
    EXPECT_EQ(block[3].kind, RV_NUMBER);
    EXPECT_EQ(FrameSlots_Reserve(&stack, 1), block + 3);
    FrameSlots_Release(&stack, first);
    EXPECT_EQ(stack.top, block);
    EXPECT_EQ(FrameSlots_Reserve(&stack, 0), block);
}

TEST_F(RegisterFormTest, BranchesOfRegisterOperationsCountTowardTheMessagePump)
{
    static int pumps;
    os::MessagePump_Set([] { ++pumps; });
    // The loop's last statement stores in each way a store may take the b after it.
    const char* const lasts[] = {
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\n",
        "push.l.v $i$\npush.i.e 1\nadd.i.v\nconv.v.i\npop.v.i $i$ {local}\n",
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\npush.l.v $i$\npop.v.v $j$ {local}\n",
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npop.v.v $i$ {local}\npush.i.e 2\nconv.i.v\npop.v.v $j$ {local}\n",
        "push.l.v $i$\npush.i.e 1\nadd.i.v\npush.i.e 0\nconv.i.v\npop.v.v $j$ {local}\npop.v.v $i$ {local}\n",
    };
    for (const char* last : lasts) {
        const std::string loop = std::string("push.i.e 0\nconv.i.v\npop.v.v $i$ {local}\n"
                                             "top: push.l.v $i$\npush.i 5000\nset.i.v {lt}\nbf done\n") +
                                 last + "b top\ndone: push.l.v $i$\nret.v";
        int counts[2] = {};
        for (const bool registers : {false, true}) {
            pumps = 0;
            g_VMBranchCount = 0;
            EXPECT_EQ(Result(loop, registers, {}), "real 5000") << last;
            counts[registers] = pumps;
        }
        EXPECT_EQ(counts[0], 2) << last;  // 10,001 branches
        EXPECT_EQ(counts[1], counts[0]) << last;
    }
    os::MessagePump_Set(nullptr);
}

// A counted loop in one of the shapes a compiler emits for
// for (q = start; q cmp limit; q += step) s += q, its body run at most 40
// times; the program's result is s + q / 1000. The limit's variables (the
// local n, self's n) are set first.
struct CountedLoop {
    std::string start = "push.i.e 0\nconv.i.v\n";  // the counter's first value, pushed
    const char* cmp = "lt";                         // the loop goes on while q cmp limit
    std::string limit = "push.i.e 6\n";             // the limit pushed, as the item of `limitType`
    char limitType = 'i';
    std::string limitValue = "push.i.e 6\nconv.i.v\n";  // n's value
    bool left = false;    // the limit pushed before the counter
    bool bt = false;      // the test the other way round, its branch bt for bf
    bool bottom = false;  // the test after the body, entered by a b
    std::string step = "Q push.i.e 1\nadd.i.v\n";  // the step, Q standing for the counter's read
    bool int32Store = false;
    std::string change;   // done in the body after s += q
    std::string counter = "push.l.v $q$\n";
    std::string store = "$q$ {local}\n";

    static int Index(const char* const (&names)[6], const std::string& name)
    {
        return static_cast<int>(std::find(std::begin(names), std::end(names), name) - std::begin(names));
    }

    // Goes to `to` while the loop goes on (goOn), or when it ends.
    std::string Test(const std::string& to, bool goOn) const
    {
        static const char* const cmps[] = {"lt", "le", "eq", "ne", "ge", "gt"};
        static const char* const negated[] = {"ge", "gt", "ne", "eq", "lt", "le"};
        static const char* const turned[] = {"gt", "ge", "eq", "ne", "le", "lt"};
        const bool onTrue = goOn != bt;
        const int c = Index(cmps, cmp);
        const int k = onTrue == goOn ? c : Index(cmps, negated[c]);
        const std::string t(1, limitType);
        const std::string test = left ? limit + counter + "set.v." + t + " {" + turned[k] + "}\n"
                                      : counter + limit + "set." + t + ".v {" + cmps[k] + "}\n";
        return test + (onTrue ? "bt " : "bf ") + to + "\n";
    }

    std::string Text(bool withSelf) const
    {
        std::string text = limitValue + "pop.v.v $n$ {local}\n";
        if (withSelf) text += limitValue + "pop.v.v $n$ {self}\n";
        text += start + "pop.v.v " + store + "push.i.e 0\nconv.i.v\npop.v.v $s$ {local}\n" +
                "push.i.e 0\nconv.i.v\npop.v.v $g$ {local}\n";
        const std::string body = "push.l.v $s$\n" + counter + "add.v.v\npop.v.v $s$ {local}\n" +
                                 "push.l.v $g$\npush.i.e 1\nadd.i.v\npop.v.v $g$ {local}\n"
                                 "push.l.v $g$\npush.i.e 40\nset.i.v {gt}\nbt done\n" + change;
        std::string next = step;
        next.replace(next.find("Q "), 2, counter);
        next += (int32Store ? "conv.v.i\npop.v.i " : "pop.v.v ") + store;
        if (bottom) {
            text += "b test\nbody: " + body + next + "test: " + Test("body", true);
        } else {
            text += "top: " + Test("done", false) + body + next + "b top\n";
        }
        return text + "done: push.l.v $s$\n" + counter + "push.i 1000\nconv.i.v\ndiv.v.v\nadd.v.v\nret.v";
    }

    // The same with the counter read and written in the local scope, or as self's.
    CountedLoop InScope(const char* scope) const
    {
        CountedLoop l = *this;
        l.counter = std::string("push.v $q$ {") + scope + "}\n";
        l.store = std::string("$q$ {") + scope + "}\n";
        return l;
    }
};

// The loop of shape k: each choice from its own digit of k, so that a few
// hundred shapes meet every choice many times. Its limit is argument 0 when
// the shape reads that.
CountedLoop CountedShape(int k, double* argument0)
{
    struct Way {
        const char* cmp;
        int start, limit;
        bool down;
    };
    static const Way ways[] = {{"lt", 0, 6, false}, {"le", 0, 5, false}, {"ne", 0, 6, false},
                               {"eq", 0, 0, false}, {"gt", 6, 0, true},  {"ge", 6, 1, true}};
    // The limit in each typed form, made a value, and in variables.
    static const std::pair<const char*, char> limits[] = {
        {"push.i.e L\n", 'i'}, {"push.i L\n", 'i'}, {"push.l L\n", 'l'}, {"push.d L\n", 'd'},
        {"push.i.e L\nconv.i.v\n", 'v'}, {"push.d L\nconv.d.v\n", 'v'}, {"push.l L\nconv.l.v\n", 'v'},
        {"push.l.v $n$\n", 'v'}, {"push.v $n$ {self}\n", 'v'}, {"push.v $argument0$ {argument}\n", 'v'}};
    // Steps of each constant form, on either side of an add.
    static const char* const ups[] = {"Q push.i.e 1\nadd.i.v\n", "push.i.e 1\nQ add.v.i\n", "Q push.i 2\nadd.i.v\n",
                                      "Q push.l 1\nadd.l.v\n", "push.d 1\nQ add.v.d\n", "Q push.d 0.5\nadd.d.v\n",
                                      "Q push.i.e 1\nconv.i.v\nadd.v.v\n", "push.l 1\nconv.l.v\nQ add.v.v\n"};
    static const char* const downs[] = {"Q push.i.e 1\nsub.i.v\n", "Q push.l 2\nsub.l.v\n", "Q push.d 1.5\nsub.d.v\n",
                                        "Q push.i.e 1\nconv.i.v\nsub.v.v\n", "push.i.e -1\nQ add.v.i\n",
                                        "Q push.d -1\nadd.d.v\n", "Q push.d 0.5\nconv.d.v\nsub.v.v\n",
                                        "push.l -1\nQ add.v.l\n"};
    const Way& way = ways[k % 6];
    CountedLoop l;
    l.cmp = way.cmp;
    l.start = "push.i.e " + std::to_string(way.start) + "\nconv.i.v\n";
    const auto& [limit, type] = limits[(k / 6) % 10];
    l.limit = limit;
    if (const size_t at = l.limit.find('L'); at != std::string::npos) l.limit.replace(at, 1, std::to_string(way.limit));
    l.limitType = type;
    l.limitValue = "push.i.e " + std::to_string(way.limit) + "\nconv.i.v\n";
    *argument0 = way.limit;
    l.left = (k / 2) % 2;
    l.bt = (k / 4) % 2;
    l.bottom = (k / 3) % 2;
    l.int32Store = (k / 5) % 2;
    const int step = (k / 7) % 8;
    l.step = way.down ? downs[step] : ups[step];
    return l;
}

constexpr int kCountedShapes = 6 * 10 * 8;

// Every shape of a counted loop, its counter a local (by push.l and by the
// local scope) or self's: the result and the counter's last value are the
// instructions'.
TEST_F(RegisterFormTest, CountedLoopsOfEveryShapeGiveWhatTheInstructionsGive)
{
    for (int k = 0; k < kCountedShapes; ++k) {
        double limit;
        const CountedLoop l = CountedShape(k, &limit);
        const std::string name = "shape " + std::to_string(k);
        for (const ObjectKind kind : kSelfKinds) {
            for (const CountedLoop& in : {l, l.InScope("local"), l.InScope("self")}) {
                const std::string text = in.Text(true);
                EXPECT_EQ(SameOnFreshSelf(name, text, kind, {Real(limit)}).rfind("real ", 0), 0u) << name << "\n" << text;
            }
        }
    }
}

// An arithmetic result taken at once by the ret after it, or by the script
// call after it as the call's last argument, in every form and of every
// kind of operand, in a called script and at the top (where the ret is the
// handler's).
TEST_F(RegisterFormTest, ResultsTakenAtOnceByARetOrACallGiveWhatTheInstructionsGive)
{
    const auto run = [this](const std::string& callee, const std::string& program, bool registers) {
        RegisterForm_SetEnabled(registers);
        vm.Clear();
        vm.AddScript("t_echo", "push.v $argument0$ {argument}\nret.v", 1);
        // argument0 * 1000 + argument1: which argument is which shows.
        vm.AddScript("t_pair", "push.v $argument0$ {argument}\npush.i 1000\nmul.i.v\npush.v $argument1$ {argument}\nadd.v.v\nret.v", 2);
        vm.AddScript("t_calc", callee, 0);
        const VMRun r = vm.Run(program, {Real(3)});
        RegisterForm_SetEnabled(true);
        return r.error.empty() ? ShowValue(r.value, "%.17g") : "error: " + r.error;
    };
    const std::vector<RValue> args = {Real(3), Real(0.25)};
    for (const Setting& a : kValues) {
        for (const Form& f : kForms) {
            for (const char* op : kArithmetic) {
                const std::string compute = std::string(a.text) + Operation(f, op) + "\n";
                // a op (a op b): the result of an operation of named operands.
                const std::string nested = std::string(a.text) + "push.l.v $a$\n" + Operation(f, op) + "\n" + op + ".v.v\n";
                const std::string name = std::string(a.name) + " " + op + f.types;
                for (const std::string& value : {compute, nested}) {
                    const std::string programs[][2] = {
                        {value + "ret.v", "call.i t_calc {argc=0}\nret.v"},
                        {"push.i.e 0\nconv.i.v\nret.v", value + "call.i t_echo {argc=1}\nret.v"},
                        {"push.i.e 0\nconv.i.v\nret.v", "push.i.e 7\nconv.i.v\n" + value + "call.i t_pair {argc=2}\nret.v"},
                        {value + "call.i t_echo {argc=1}\nret.v", "call.i t_calc {argc=0}\nret.v"},
                    };
                    for (const auto& [callee, program] : programs) {
                        EXPECT_EQ(run(callee, program, true), run(callee, program, false)) << name << "\n" << callee << "\n--\n" << program;
                    }
                    Same(name + " at the top", value + "ret.v", args);
                }
            }
        }
    }
}

// Counted loops whose counter or limit is, or becomes, something other
// than a real (an int64, an int32, a string, a bool, undefined, a NaN or an
// infinity), changed by the body, a called script or a with block: the
// tail runs apart exactly where it must, with the same results and errors.
TEST_F(RegisterFormTest, CountedLoopsWhoseCounterOrLimitIsNoRealGiveWhatTheInstructionsGive)
{
    // Arguments: 1 an int32 0, 2 an int32 6, 3 self.
    const char* const starts[] = {"push.i.e 0\nconv.i.v\n", "push.d 0.5\nconv.d.v\n", "push.l 0\nconv.l.v\n",
                                  "push.v $argument1$ {argument}\n", "push.s \"0\"\nconv.s.v\n", "push.b true\nconv.b.v\n",
                                  "push.v $argument5$ {builtin}\n", "push.d nan\nconv.d.v\n", "push.d -inf\nconv.d.v\n"};
    const char* const limits[] = {"push.i.e 6\nconv.i.v\n", "push.l 6\nconv.l.v\n", "push.v $argument2$ {argument}\n",
                                  "push.s \"6\"\nconv.s.v\n", "push.d nan\nconv.d.v\n", "push.d inf\nconv.d.v\n",
                                  "push.v $argument5$ {builtin}\n"};
    const std::string changes[] = {
        "",
        "Q push.i.e 2\nadd.i.v\npop.v.v S",
        "push.s \"x\"\nconv.s.v\npop.v.v S",
        "push.l 3\npop.v.l S",
        "Q push.i.e 1\nsub.i.v\nconv.v.i\npop.v.i S",
        "push.l.v $n$\npush.i.e 1\nsub.i.v\npop.v.v $n$ {local}\n",
        "push.s \"x\"\nconv.s.v\npop.v.v $n$ {local}\n",
        "push.l 3\npop.v.l $n$ {local}\n",
        "call.i t_bump_q {argc=0}\npopz.v\n",
        "push.v $argument3$ {argument}\npushenv foot {struct}\nhead: push.v $q$ {self}\npush.i.e 1\nadd.i.v\n"
        "pop.v.v $q$ {self}\nfoot: popenv head\n",
    };
    CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(self);
    RValue selfValue;
    RValue_SetObject(&selfValue, self);
    const std::vector<RValue> args = {Real(6), Int32(0), Int32(6), selfValue};
    for (int way = 0; way < 6; ++way) {
        double limit;
        // Digit (k / 6) % 10 of 7: the limit in the local n; the others vary with the way.
        const CountedLoop shape = CountedShape(way + 6 * (7 + 10 * way), &limit);
        for (const CountedLoop& in : {shape, shape.InScope("self")}) {
            for (const char* start : starts) {
                for (const char* limitValue : limits) {
                    for (const std::string& change : changes) {
                        CountedLoop l = in;
                        l.start = start;
                        l.limitValue = limitValue;
                        l.change = change;
                        for (size_t at = l.change.find("Q "); at != std::string::npos; at = l.change.find("Q ")) {
                            l.change.replace(at, 2, l.counter);
                        }
                        if (const size_t at = l.change.find(" S"); at != std::string::npos) l.change.replace(at + 1, 1, l.store);
                        const std::string text = l.Text(false);
                        std::string results[2];
                        for (const bool registers : {false, true}) {
                            self->FreeContents(true);
                            results[registers] = Result(text, registers, args, ObjectAsInstance(self));
                        }
                        EXPECT_EQ(results[1], results[0]) << text;
                    }
                }
            }
        }
    }
    GC_RemoveRoot(self);
}

// The compiler's shapes of a counted loop have their tail as one
// operation, whatever the counter's scope and the limit's form.
TEST_F(RegisterFormTest, EveryShapeOfACountedLoopHasItsTailAsOneOperation)
{
    CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    GC_AddRoot(self);
    for (int k = 0; k < kCountedShapes; ++k) {
        double limit;
        const CountedLoop l = CountedShape(k, &limit);
        for (const CountedLoop& in : {l, l.InScope("local"), l.InScope("self")}) {
            vm.Clear();
            const std::string text = in.Text(true);
            CCodeObject* code = vm.Compile("t", text);
            ASSERT_NE(code, nullptr) << vm.Error();
            vm.RunCode(code, {Real(limit)}, ObjectAsInstance(self));
            VMPrepared* prepared = code->m_bytecode->m_prepared;
            ASSERT_NE(prepared, nullptr);
            const RegisterProgram* program = RegisterForm_Of(prepared);
            EXPECT_TRUE(std::any_of(program->ops, program->ops + prepared->count,
                                    [](const RegOp& op) { return op.counted != REG_COUNTED_NONE; }))
                << "shape " << k << "\n" << text;
        }
    }
    GC_RemoveRoot(self);
}

#undef ARRAY_A
#undef READ_AB
#undef STORE_C

}  // namespace

}  // namespace register_form_test
