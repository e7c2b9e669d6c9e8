// What a game's scripts see of the script machine, through the real
// program: values as text, operators across kinds, calls and arguments,
// array elements, built-in variables, the struct, method, type and weak
// reference built-ins, the argument type messages, caught and uncaught
// errors. Each row's value is printed with its tag, or the message of the
// error it raised.
#include "ScriptText.h"

#include <map>
#include <sstream>

namespace program_test {
namespace script_rules_games_test {
namespace {

// One row is one small check: Shown turns it into script code that prints a line, and Check
// compares that line with the expected text. The rows of one Check run in order inside a single
// Create event, so a variable or built-in set by one row is still set for the rows after it, and
// some rows rely on that.
struct Row {
    // ShownByTag cuts each line at its first blank, so a tag with a blank would never be found. It
    // must also be unique within one Check: the first line with a tag wins, and a second row would
    // be compared with the first row's value.
    const char* tag;    // no blanks
    // May begin with whole statements, such as SetVar or SetBuiltin, as long as these leave the
    // stack as they found it and one value is on top at the end.
    std::string value;  // assembly that leaves the value on the stack
    // The star is taken only as the last character. It serves messages whose tail is not fixed
    // here, such as the number after "local variable unset_local(".
    std::string shown;  // what string() gives, "! message" for an error; a final '*' matches a prefix
};

// --- Script text ---------------------------------------------------------------------------------

std::string Op(const std::string& a, const std::string& b, const char* op) { return a + b + op + ".v.v\n"; }
// Gives a comparison as a script value. The kinds used here are eq, ne and lt; the result is a
// bool, which string() shows as 1 or 0.
std::string Compare(const std::string& a, const std::string& b, const char* kind)
{
    // set.v.v leaves a bare bool on the stack. Without conv.b.v it could not be passed on as a
    // call argument or printed like the other values.
    return a + b + "set.v.v {" + kind + "}\nconv.b.v\n";
}
// The script itself does the division, so Divide(0, 0) yields not-a-number and Divide(1, 0)
// infinity without either having to be written as a literal.
std::string Divide(double a, double b) { return Op(N(a), N(b), "div"); }
// A read of the built-in variable, so it can stand wherever a value's assembly is expected, as a
// call argument too.
const std::string kUndefined = "push.v $undefined$ {builtin}\n";
// Makes a struct from name and value pairs, the values given as assembly. Members are passed on in
// the order given, which is also the order the expected texts list them in.
std::string Struct(const std::vector<std::pair<std::string, std::string>>& members)
{
    // The pairs are laid flat as name, value, name, value: {{"a", N(1)}} becomes a call with two
    // arguments, and no pairs a call with none, which makes an empty struct.
    std::vector<std::string> args;
    for (const auto& [name, value] : members) args.insert(args.end(), {S(name), value});
    return Call("@@NewObject@@", args);
}
// An array literal: the items' assembly become the call's arguments in order. Since this is text,
// using the same string twice makes two separate arrays when the script runs.
std::string Array(const std::vector<std::string>& items) { return Call("@@NewVXLArray@@", items); }
// The object's assembly runs first and leaves the object on the stack, where the {stacktop} read
// takes it from.
std::string Member(const std::string& object, const std::string& name) { return object + "push.v $" + name + "$ {stacktop}\n"; }
// Leaves a built-in variable's value on the stack, for use as a row's value or as an argument.
std::string Builtin(const std::string& name) { return "push.v $" + name + "$ {builtin}\n"; }
// A statement: the pop takes the value off again, so it can stand in front of a row's value
// without disturbing the stack.
std::string SetBuiltin(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {builtin}\n"; }
// Reads one element of a built-in array variable such as alarm. The index may lie outside the
// array, which is what several rows are about.
std::string BuiltinAt(const std::string& name, int index)
{
    // An indexed read takes its index from the stack, so the index must be pushed first.
    return "push.i.e " + std::to_string(index) + "\npush.v $" + name + "$ {builtin indexed}\n";
}
// Writes one element of a built-in array variable and leaves nothing on the stack.
std::string SetBuiltinAt(const std::string& name, int index, const std::string& value)
{
    // The indexed pop expects the index on top and the value below it, hence the value first.
    // Swapped, 9 stored at index 12 would become 12 stored at index 9.
    return value + "push.i.e " + std::to_string(index) + "\npop.v.v $" + name + "$ {builtin indexed}\n";
}
// call.v: the callable on top, the self value below it.
std::string CallValue(const std::string& callable) { return N(-1) + callable + "call.v {argc=0}\n"; }

// Scripts 100000 on: B(a, b) = a * 10 + b; C(a, b) = argument3; D(a, b) =
// argument[3]; the constructor Foo; E calls F, which gives the call stack;
// G gives the call stack of at most one level; H ends without a value; X
// exits; R raises an argument error; T answers 3; L answers [count, [its
// first three arguments]].
const char kScripts[] =
    "script B 2\npush.v $argument0$ {argument}\npush.d 10\nconv.d.v\nmul.v.v\npush.v $argument1$ {argument}\n"
    "add.v.v\nret.v\nend\n"
    "script C 2\npush.v $argument3$ {argument}\nret.v\nend\n"
    "script D 2\npush.i.e 3\npush.v $argument$ {builtin indexed}\nret.v\nend\n"
    "constructor Foo 0\npush.d 2\nconv.d.v\npop.v.v $y$ {self}\npush.d 0\nconv.d.v\nret.v\nend\n"
    "script E 0\ncall.i 100005 {argc=0}\nret.v\nend\n"
    "script F 0\ncall.i debug_get_callstack {argc=0}\nret.v\nend\n"
    "script G 0\npush.d 1\nconv.d.v\ncall.i debug_get_callstack {argc=1}\nret.v\nend\n"
    "script H 0\npush.d 5\nconv.d.v\npopz.v\nend\n"
    "script X 0\nexit.i\nend\n"
    "script R 0\npush.d 1\nconv.d.v\npush.d 99\nconv.d.v\ncall.i ds_list_add {argc=2}\npopz.v\n"
    "push.d 0\nconv.d.v\nret.v\nend\n"
    "script T 1\npush.d 3\nconv.d.v\nret.v\nend\n"
    "script L 0\npush.v $argument2$ {argument}\npush.v $argument1$ {argument}\npush.v $argument0$ {argument}\n"
    "call.i @@NewVXLArray@@ {argc=3}\npush.v $argument_count$ {builtin}\ncall.i @@NewVXLArray@@ {argc=2}\nret.v\nend\n";

// Calls a script by its place in the game's text, counted from 0: Script(0, ...) calls B as
// 100000. kScripts holds places 0 to 11 and MoreScripts 12 to 14, so a script put in between
// shifts the later ones, along with numbers written out elsewhere, such as the 100005 by which E
// calls F.
std::string Script(int index, const std::vector<std::string>& args = {}) { return Call(std::to_string(100000 + index), args); }

// try { body } catch { handler }: the handler starts with the exception on
// the stack and ends however it likes (only the protocol's prologue here).
std::string TryCatch(const std::string& body, const std::string& handler)
{
    // Arguments are pushed last first, so this hooks with the catch address as the first argument
    // and -1 as the second. If the body throws, control arrives at the caught label, where the
    // exception is dropped and the block unhooked before the handler's text begins. No
    // @@finish_catch@@ follows, which is the situation the early-exit tests need. The labels are
    // made anew for each block, because several blocks can share one piece of code.
    const std::string caught = Label(), after = Label();
    return "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb " + after + "\n" + caught + ": popz.v\ncall.i @@try_unhook@@ {argc=0}\n" +
           "popz.v\n" + handler + after + ": " + N(0) + "popz.v\n";
}
// try { body } finally { }.
std::string TryFinally(const std::string& body)
{
    // Here the first hook argument is the finally address and the second is -1, the reverse of
    // TryCatch. Both ways must reach the common label with one value on the stack, because a
    // single popz.v follows: the normal way pushes undefined for it, the other way brings the
    // exception. @@finish_finally@@ then throws again an exception that is still pending.
    const std::string finally = Label(), common = Label();
    return "push.i " + finally + "\nconv.i.v\npush.i.e -1\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\npush.v $undefined$ {builtin}\nb " + common + "\n" + finally +
           ": call.i @@try_unhook@@ {argc=0}\npopz.v\n" + common + ": popz.v\n" + Do(Call("@@finish_finally@@"));
}
// Throws the struct { m : "A" }. What it holds does not matter to the tests; it only has to bring
// control into a catch block.
const std::string kThrowA = Do(Call("@@throw@@", {Call("@@NewObject@@", {S("m"), S("A")})}));

// Scripts 100012 on: catch blocks left by a return (K) and an exit (Y)
// before their finish; W(name, value) sets the member of self's struct fs.
std::string MoreScripts()
{
    // The handlers of K and Y leave the script from inside the catch block. The N(0) and ret.v
    // behind them are reached only if nothing was thrown. W takes its arguments in the order
    // struct_foreach hands them over, name and then value, and needs self.fs to be a struct
    // already.
    return "script K 0\n" + TryCatch(kThrowA, N(1) + "ret.v\n") + N(0) + "ret.v\nend\n" +  //
           "script Y 0\n" + TryCatch(kThrowA, "exit.i\n") + N(0) + "ret.v\nend\n" +          //
           "script W 2\n" +
           Do(Call("struct_set", {Var("fs"), "push.v $argument0$ {argument}\n", "push.v $argument1$ {argument}\n"})) +
           N(0) + "ret.v\nend\n";
}

// Prints "tag value", or "tag ! message" when the value raises.
std::string Shown(const Row& row)
{
    // Wraps the row in a try block of its own, so an error ends that row and the next one still
    // runs. For "text_and_number" the line becomes "text_and_number ! DoAdd :: Execution Error".
    // In the error branch, @@finish_catch@@ marks the exception as handled, and SetVar with an
    // empty value stores what is already on the stack, the exception, in e. The closing assignment
    // to z gives the after label an instruction to stand on.
    const std::string caught = Label(), after = Label();
    return "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" +
           Say(row.tag, {row.value}) + "call.i @@try_unhook@@ {argc=0}\npopz.v\nb " + after + "\n" + caught +
           ": call.i @@try_unhook@@ {argc=0}\npopz.v\ncall.i @@finish_catch@@ {argc=0}\npopz.v\n" + SetVar("e", "") +
           Do(Call("show_debug_message", {Add(S(std::string(row.tag) + " ! "), Member(Var("e"), "message"))})) + after +
           ": " + SetVar("z", N(0));
}

// Object 1 is a child whose Create event runs code of its own; sprite 0 has
// a nine-slice.
std::string Game(const std::string& create)
{
    // The room holds one instance, number 100001 of o_ctl, and its Create event is the test's
    // code. game_end comes last in it, so each run ends once the rows are through. In the
    // nine-slice line, 3 and 4 come back as right and bottom, and the last five numbers as the
    // tile modes 0 to 4. kScripts must come before MoreScripts, since script numbers follow the
    // order of the text.
    return "project Test\nspeed 60\nsprite spr_slice 8 6\nnineslice 1 2 3 4 1 0 1 2 3 4\n" + std::string(kScripts) +
           MoreScripts() + "code c_create\n" + create + Do(Call("game_end")) + "end\ncode child_create\n" +
           SetVar("made", N(1)) + "end\nobject o_ctl\nevent 0 0 c_create\nobject o_child\nevent 0 0 child_create\n" +
           "room r0\ninstance 0 100001\nroom-order 0\n";
}

// tag -> the rest of the first line that starts with "tag ".
std::map<std::string, std::string> ShownByTag(const std::string& out)
{
    // Takes in every line with a blank, the engine's own output too, so a tag must not equal the
    // first word of an earlier line.
    std::map<std::string, std::string> shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Only the first blank separates: "nested [ 1,2 ]" gives the tag "nested" and the value "[
        // 1,2 ]". A line that ends right after the blank gives an empty value, so a row expecting
        // "" is still found. Lines with no blank are passed over.
        const size_t blank = line.find(' ');
        // emplace keeps an entry that is already there, so the first line with a tag counts and
        // later ones are ignored.
        if (blank != std::string::npos) shown.emplace(line.substr(0, blank), line.substr(blank + 1));
    }
    // A value that spans several lines is kept only up to its first line break.
    return shown;
}

// Turns a table of rows into one game, runs it once and compares the printed lines. The tests that
// need other options or another exit code call Write and Run themselves.
class ScriptRulesGames : public ProgramTest {
protected:
    // The setUp code runs before the first row and outside any try block, so an error in it ends
    // the game with a failing exit code instead of showing up in a row.
    void Check(const std::vector<Row>& rows, const std::string& setUp = "", const std::vector<std::string>& env = {})
    {
        // All rows are joined into one Create event, which costs one program start per table
        // rather than one per row, and lets later rows use what earlier ones stored.
        std::string create = setUp;
        for (const Row& row : rows) create += Shown(row);
        Write("t.win", Game(create));
        const ProgramRun run = Run({"-game", "t.win", "-headless"}, env);
        // After a failed run the output can be cut short anywhere, so the rows are not compared at
        // all and the whole output is shown instead.
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const std::map<std::string, std::string> shown = ShownByTag(run.out);
        // A wrong value lets the loop go on to the next row, while a missing tag stops it, since
        // there is nothing to compare.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.tag);
            // Looked up by tag rather than by position, so engine lines printed in between do no
            // harm.
            const auto it = shown.find(row.tag);
            ASSERT_NE(shown.end(), it) << run.out;
            // Both texts are cut to the length before the star. If the printed value is shorter
            // than that, substr returns what there is and the comparison fails as it should.
            if (!row.shown.empty() && row.shown.back() == '*')
                EXPECT_EQ(row.shown.substr(0, row.shown.size() - 1), it->second.substr(0, row.shown.size() - 1));
            else
                EXPECT_EQ(row.shown, it->second);
        }
    }
    // The same in the register loop and in the stack instructions' loop.
    void CheckInBothLoops(const std::vector<Row>& rows, const std::string& setUp = "")
    {
        // The rows' text is the same both times and goes into two separate games, so labels inside
        // it do not clash. An ASSERT that fails in Check returns from Check only, so the second
        // setting is still tried and the trace says which one failed.
        for (const char* loop : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
            SCOPED_TRACE(loop);
            Check(rows, setUp, {loop});
        }
    }
};

// Whole numbers print without decimals and others with two: 2.5 gives 2.50 and -1/3 gives -0.33.
// 1e20 is whole but too large for a 64-bit integer, and takes the form with decimals. Text is
// quoted directly inside an array, but not as a member of a struct in an array.
TEST_F(ScriptRulesGames, ValuesAsText)
{
    // A struct that holds itself is printed with a warning in place of the inner copy, which keeps
    // the walk from going on forever. "ref ds_map 0" holds because this row makes the game's first
    // map, so another map made in an earlier row would change it.
    Check({
        {"whole", N(2), "2"},
        {"fraction", N(2.5), "2.50"},
        {"minus_third", Divide(-1, 3), "-0.33"},
        {"infinity", Divide(1, 0), "inf"},
        {"minus_infinity", Divide(-1, 0), "-inf"},
        {"not_a_number", Divide(0, 0), "NaN"},
        {"minus_zero", N(-0.0), "0"},
        {"beyond_int64", N(1e20), "100000000000000000000.00"},
        {"bool", Compare(N(1), N(1), "eq"), "1"},
        {"undefined", kUndefined, "undefined"},
        {"null", Call("@@Null@@"), ""},
        {"null_object", Call("@@NullObject@@"), "null"},
        {"null_pointer", Builtin("pointer_null"), "null"},
        {"array_of_text", Array({S("a")}), "[ \"a\" ]"},
        {"nested", Array({N(1), S("a"), Array({N(2)})}), "[ 1,\"a\",[ 2 ] ]"},
        {"empty_array", Array({}), "[  ]"},
        {"struct", Struct({{"a", N(1)}}), "{ a : 1 }"},
        {"empty_struct", Struct({}), "{  }"},
        {"struct_in_array", Array({Struct({{"a", S("q")}})}), "[ { a : q } ]"},
        {"number_to_string", Struct({{"toString", N(5)}}), ""},
        {"self_holding", SetVar("s", Struct({{"k", N(1)}})) + Do(Call("struct_set", {Var("s"), S("me"), Var("s")})) + Var("s"),
         "{ k : 1, me : \"Warning: recursive struct found\" }"},
        {"ds_reference", Call("ds_map_create"), "ref ds_map 0"},
        {"script_reference", Call("method_get_index", {Call("method", {kUndefined, N(100000)})}), "ref script B"},
    });
}

// The left operand decides how number and text mix: 1 + "2" is 3, while "2" + 1 raises an error.
// Equality across kinds simply answers no, whereas ordering text against a number tries to convert
// the text and raises when it can't.
TEST_F(ScriptRulesGames, OperatorsAcrossKinds)
{
    // In 1.5 + "2.7" the text counts as 2, giving 3.50. 5 rem 0.5 divides by zero because the
    // divisor is cut to 0, and -7 mod 2 keeps the sign of the left side. 0.1 + 0.2 is not exactly
    // 0.3 in binary, so the row that finds them equal depends on the comparison's tolerance.
    Check({
        {"join", Op(S("a"), S("b"), "add"), "ab"},
        {"number_and_text", Op(N(1), S("2"), "add"), "3"},
        {"text_and_number", Op(S("2"), N(1), "add"), "! DoAdd :: Execution Error"},
        {"text_truncated", Op(N(1.5), S("2.7"), "add"), "3.50"},
        {"repeat", Op(N(3), S("ab"), "mul"), "ababab"},
        {"repeat_none", Op(N(0), S("ab"), "mul"), ""},
        {"repeat_negative", Op(N(-1), S("ab"), "mul"), ""},
        {"quotient", Op(N(7), N(2), "rem"), "3"},
        {"quotient_truncates", Op(N(7.9), N(2), "rem"), "3"},
        {"quotient_small_divisor", Op(N(5), N(0.5), "rem"), "! DoRem :: Divide by zero"},
        {"remainder_sign", Op(N(-7), N(2), "mod"), "-1"},
        {"remainder_tiny_divisor", Op(N(5), N(1e-11), "mod"), "! DoMod :: Divide by zero"},
        {"within_tolerance", Compare(Op(N(0.1), N(0.2), "add"), N(0.3), "eq"), "1"},
        {"nan_equals_nan", Compare(Divide(0, 0), Divide(0, 0), "eq"), "1"},
        {"nan_unequal_one", Compare(Divide(0, 0), N(1), "ne"), "1"},
        {"array_ordered", Compare(Array({}), Array({}), "lt"), "! illegal array use"},
        {"undefined_equal", Compare(kUndefined, kUndefined, "eq"), "1"},
        {"text_equal_number", Compare(S("abc"), N(5), "eq"), "0"},
        {"text_below_number", Compare(S("abc"), N(5), "lt"), "! unable to convert string \"abc\" to float"},
    });
}

// B(1, 2) gives 1 * 10 + 2 = 12, which proves the arguments arrive in order. Reading past the
// given arguments depends on the form: argument3 is undefined, argument[3] raises. A script that
// runs off its end answers 0, one left by exit answers undefined.
TEST_F(ScriptRulesGames, CallsArgumentsAndElements)
{
    // Writing element 5 of an undefined variable makes an array of six, with zeros in places 0 to
    // 4. The error_struct row spells out its own try block with the fixed labels "caught" and
    // "over", so it can stand in a game only once. In the two store_nowhere rows the store raises
    // before N(1) is reached. The row that sets error_last comes last, because that value would
    // stay for any row behind it.
    Check({
        {"arguments", Script(0, {N(1), N(2)}), "12"},
        {"argument_beyond_count", Script(1, {N(1), N(2)}), "undefined"},
        {"argument_index_beyond_count", Script(2, {N(1), N(2)}),
         "! illegal access of argument, argument is not provided to script"},
        {"constructor_called", Script(3), "! calling a constructor directly - constructors should only be called using new"},
        {"no_return", Script(7), "0"},
        {"exit", Script(8), "undefined"},
        {"call_stack", Script(4), "[ \"vxl_Script_F\",\"vxl_Script_E\",\"c_create\",0 ]"},
        {"call_stack_one", Script(6), "[ \"vxl_Script_G\",0 ]"},
        {"invalid_function", CallValue(N(99999)), "! attempting to call invalid function with script index 99999"},
        {"text_called", CallValue(S("x")), "! Invalid callv target #2"},
        {"index_of_number", SetVar("n", N(5)) + "push.i.e 3\npush.v $n$ {self indexed}\n",
         "! trying to index a variable which is not an array"},
        {"element_out_of_range", SetVar("a", Array({N(1)})) + "push.i.e 5\npush.v $a$ {self indexed}\n",
         "! Push :: Execution Error - Variable Index [5] out of range [1]*"},
        {"write_grows", SetVar("u", kUndefined) + N(7) + "push.i.e 5\npop.v.v $u$ {self indexed}\n" + Var("u"),
         "[ 0,0,0,0,0,7 ]"},
        {"local_unset", "push.l.v $unset_local$\n", "! local variable unset_local(*"},
        {"global_unset", "push.g.v $unset_global$\n", "! global variable name 'unset_global' index (*"},
        {"error_struct", SetVar("e", kUndefined) +
                             "push.i.e -1\nconv.i.v\npush.i caught\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" +
                             Do(Script(9)) + "call.i @@try_unhook@@ {argc=0}\npopz.v\nb over\ncaught: "
                             "call.i @@try_unhook@@ {argc=0}\npopz.v\ncall.i @@finish_catch@@ {argc=0}\npopz.v\n" +
                             SetVar("e", "") + "over: " + Array({Member(Var("e"), "script"), Member(Var("e"), "stacktrace")}),
         "[ \"vxl_Script_R\",[ \"vxl_Script_R (line 0)\",\"c_create\" ] ]"},
        {"store_nowhere", N(5) + "pop.v.v $nowhere$ {noone}\n" + N(1),
         "! Pop :: Execution Error - Variable set failed nowhere - read only variable?"},
        {"store_nowhere_after_error", SetBuiltin("error_last", S("kept")) + N(5) + "pop.v.v $nowhere$ {noone}\n" + N(1),
         "! Pop :: Execution Error - Variable set failed nowhere. No error"},
    });
}

// Most rows write a value and read back what the engine made of it. Directions are brought into
// one turn: -90 becomes 270 and 725 becomes 5. Index 12 of alarm and index 8 of view_xview both
// end up at element 0.
TEST_F(ScriptRulesGames, BuiltinVariables)
{
    // The on/off limits differ: error_occurred is on from 0.5, room_persistent only above it, so
    // 0.5 gives 1 for one and 0 for the other. Alarms are cut toward zero, 3.9 to 3 and -2.5 to
    // -2. Port widths round halves to the even number, 100.5 to 100 and 101.5 to 102, while view
    // widths keep their fraction. Key 256 is refused, so the 7 stored before it remains.
    Check({
        {"direction_negative", SetBuiltin("direction", N(-90)) + Builtin("direction"), "270"},
        {"direction_past_turn", SetBuiltin("direction", N(725)) + Builtin("direction"), "5"},
        {"direction_minus_turn", SetBuiltin("direction", N(-360)) + Builtin("direction"), "0"},
        {"alarm_outside", SetBuiltinAt("alarm", 12, N(9)) + BuiltinAt("alarm", 0), "9"},
        {"alarm_truncates", SetBuiltinAt("alarm", 1, N(3.9)) + BuiltinAt("alarm", 1), "3"},
        {"alarm_truncates_up", SetBuiltinAt("alarm", 1, N(-2.5)) + BuiltinAt("alarm", 1), "-2"},
        {"solid_below_half", SetBuiltin("solid", N(0.4)) + Builtin("solid"), "0"},
        {"solid_negative", SetBuiltin("solid", N(-1)) + Builtin("solid"), "1"},
        {"path_scale", Builtin("path_scale"), "1"},
        {"timeline_index", Builtin("timeline_index"), "-1"},
        {"timeline_speed", Builtin("timeline_speed"), "-1"},
        {"image_single_off", SetBuiltin("image_single", N(-1)) + Builtin("image_speed"), "1"},
        {"image_single_two", SetBuiltin("image_single", N(2)) + Array({Builtin("image_index"), Builtin("image_speed")}),
         "[ 2,0 ]"},
        {"view_outside", SetBuiltinAt("view_xview", 0, N(33)) + BuiltinAt("view_xview", 8), "33"},
        {"view_width", SetBuiltinAt("view_wview", 0, N(100.7)) + BuiltinAt("view_wview", 0), "100.70"},
        {"port_half_down", SetBuiltinAt("view_wport", 0, N(100.5)) + BuiltinAt("view_wport", 0), "100"},
        {"port_half_up", SetBuiltinAt("view_wport", 0, N(101.5)) + BuiltinAt("view_wport", 0), "102"},
        {"key_past_table", SetBuiltin("keyboard_key", N(7)) + SetBuiltin("keyboard_key", N(256)) + Builtin("keyboard_key"), "7"},
        {"last_char", SetBuiltin("keyboard_lastchar", S("ab")) + Builtin("keyboard_lastchar"), "a"},
        {"error_flag_half", SetBuiltin("error_occurred", N(0.5)) + Builtin("error_occurred"), "1"},
        {"error_flag_below", SetBuiltin("error_occurred", N(0.49)) + Builtin("error_occurred"), "0"},
        {"persistent_half", SetBuiltin("room_persistent", N(0.5)) + Builtin("room_persistent"), "0"},
        {"persistent_more", SetBuiltin("room_persistent", N(0.6)) + Builtin("room_persistent"), "1"},
        {"instance_past_count", BuiltinAt("instance_id", 1), "ref instance -4"},
        {"transition_steps", SetBuiltin("transition_steps", N(5)) + Builtin("transition_steps"), "0"},
        {"display_name", Builtin("game_display_name"), "Made with Vantorix"},
        {"event_object", Builtin("event_object"), "ref object o_ctl"},
    });
}

// The rows lean on the variables made in front of them and on each other, so their order matters.
TEST_F(ScriptRulesGames, StructAndVariableBuiltins)
{
    // c is an empty struct with p behind it as its prototype, so pm can be read through c although
    // c has no member of that name.
    const std::string prototype = SetVar("p", Struct({{"pm", N(4)}})) + SetVar("c", Struct({})) +
                                  Do(Call("static_set", {Var("c"), Var("p")}));
    // The same array is held by the variable inner and by o2.arr, so comparing a clone's arr with
    // inner tells whether the clone shares the array or has its own.
    const std::string holder = SetVar("inner", Array({N(1)})) + SetVar("o2", Struct({{"arr", Var("inner")}}));
    // static_loop fails and must leave p in place, as from_prototype still reads 4 through c
    // afterwards. frame_time_floor reads 0 because the row before it set -5. set_post answers the
    // value before its write, 1, and leaves 2 in o3; set_pre uses the same o3 and answers the
    // value it writes, 3.
    Check(
        {
            {"dispose_hash", Call("variable_get_hash", {S("@@Dispose@@")}), "-1"},
            {"count_of_no_object", Call("variable_struct_names_count", {N(-4)}), "-1"},
            {"count_of_empty", Call("variable_struct_names_count", {Struct({})}), "0"},
            {"static_loop", Call("static_set", {Var("c"), Var("c")}), "! static_set :: infinite loop detected, unable to set"},
            {"frame_time_type", Do(Call("gc_target_frame_time", {N(-5)})) + Call("typeof", {Call("gc_get_target_frame_time")}),
             "int64"},
            {"frame_time_floor", Call("gc_get_target_frame_time"), "0"},
            {"enabled_type", Call("typeof", {Call("gc_is_enabled")}), "number"},
            {"generations", Call("struct_get", {Call("gc_get_stats"), S("num_generations")}), "5"},
            {"internal_name", Call("variable_struct_set", {Struct({}), S("@@x"), N(1)}),
             "! illegal to use internal names (names that start with @@)"},
            {"empty_name", Call("variable_struct_set", {Struct({}), S(""), N(1)}),
             "! variable_struct_set: illegal to use empty names"},
            {"empty_name_pre", Call("variable_struct_set_pre", {Struct({}), S(""), N(1)}), "! illegal to use empty names"},
            {"foreach_number", Call("struct_foreach", {N(1), N(100000)}),
             "! struct_foreach :: argument 0 should be of type struct"},
            {"from_prototype", Call("struct_get", {Var("c"), S("pm")}), "4"},
            {"remove_leaves_prototype", Do(Call("struct_remove", {Var("c"), S("pm")})) + Call("struct_get", {Var("p"), S("pm")}),
             "4"},
            {"own_names_only", Call("struct_get_names", {Var("c")}), "[  ]"},
            {"static_of_struct", Call("static_get", {Var("c")}), "{ pm : 4 }"},
            {"clone_shallow_shares", Compare(Call("struct_get", {Call("variable_clone", {Var("o2"), N(0)}), S("arr")}), Var("inner"), "eq"),
             "1"},
            {"clone_deep_copies", Compare(Call("struct_get", {Call("variable_clone", {Var("o2")}), S("arr")}), Var("inner"), "eq"),
             "0"},
            {"set_post", SetVar("o3", Struct({{"v", N(1)}})) + Call("variable_struct_set_post", {Var("o3"), S("v"), N(2)}), "1"},
            {"set_pre", Call("variable_struct_set_pre", {Var("o3"), S("v"), N(3)}), "3"},
        },
        prototype + holder);
}

// typeof and @@typeof@@ name the same values differently: method and struct against function and
// object. Script numbers are written out here: 100000 is B, 100003 the constructor Foo and 100011
// is L.
TEST_F(ScriptRulesGames, MethodTypeAndWeakReferenceBuiltins)
{
    // A method with no self that calls B. It is text, so each use runs the call again, and
    // unbound_cached checks that two such calls still give the same method.
    const std::string unbound = Call("method", {kUndefined, N(100000)});
    // L answers how many arguments it got and the first three of them, which makes visible exactly
    // which part of the array method_call passed on.
    const std::string listing = Call("method", {kUndefined, N(100011)}), three = Array({N(1), N(2), N(3)});
    // The variable held keeps the struct in use, so both weak references in w stay alive for all
    // the rows that ask about them.
    const std::string weakPair = SetVar("held", Struct({})) + SetVar("w", Array({Call("weak_ref_create", {Var("held")}),
                                                                               Call("weak_ref_create", {Var("held")})}));
    // method_call takes a start and a count after the array. Start -1 is the last element and a
    // negative count walks backwards, so start -1 with count -2 passes 3 and 2, and B gives 32. A
    // count that runs past either end is cut. weak_ref_any_alive treats -1 as the place before the
    // first element: with count 2 it still reaches element 0 and answers 1, with count 1 it
    // reaches nothing and answers undefined.
    Check({
        {"typeof_method", Call("typeof", {unbound}), "method"},
        {"typeof_struct", Call("typeof", {Struct({})}), "struct"},
        {"typeof_instance_id", Call("typeof", {N(100001)}), "number"},
        {"typeof_bool", Call("typeof", {Compare(N(1), N(1), "eq")}), "bool"},
        {"language_typeof_method", Call("@@typeof@@", {unbound}), "function"},
        {"language_typeof_struct", Call("@@typeof@@", {Struct({})}), "object"},
        {"unbound_cached", Compare(unbound, unbound, "eq"), "1"},
        {"bound_made_anew", Compare(Call("method", {Struct({}), N(100000)}), Call("method", {Struct({}), N(100000)}), "eq"), "0"},
        {"call_backwards", Call("method_call", {unbound, Array({N(1), N(2), N(3)}), N(-1), N(-2)}), "32"},
        {"call_nothing", Call("method_call"), "! method_call : wrong number of arguments"},
        {"call_without_array", Call("method_call", {unbound, N(3)}), "! method_call : argument 1 must be an array"},
        {"self_of_instance", Call("method_get_self", {Call("method", {N(-1), N(100000)})}), "ref instance 100001"},
        {"self_of_struct", Call("method_get_self", {Call("method", {Struct({{"q", N(1)}}), N(100000)})}), "{ q : 1 }"},
        {"minus_sixteen_binds_nothing", Call("method_get_self", {Call("method", {N(-16), N(100000)})}), "undefined"},
        {"no_instance", Call("method", {N(123456), N(100000)}), "! Unable to find instance for id 123456"},
        {"class_of_constructed", Call("instanceof", {Call("@@NewVXLObject@@", {N(100003)})}), "Foo"},
        {"instanceof_two", Call("instanceof", {Struct({}), N(1)}), "! too many arguments to instanceof"},
        {"is_instanceof", Call("is_instanceof", {Call("@@NewVXLObject@@", {N(100003)}), N(100003)}), "1"},
        {"any_alive_with_number", Call("weak_ref_any_alive", {Array({N(5), Call("weak_ref_create", {Struct({})})})}),
         "undefined"},
        {"call_from", Call("method_call", {listing, three, N(1)}), "[ 2,[ 2,3,undefined ] ]"},
        {"call_back_past_start", Call("method_call", {listing, three, N(0), N(-5)}), "[ 1,[ 1,undefined,undefined ] ]"},
        {"call_past_end", Call("method_call", {listing, three, N(5)}), "[ 0,[ undefined,undefined,undefined ] ]"},
        {"call_count_cut", Call("method_call", {listing, three, N(-1), N(5)}), "[ 1,[ 3,undefined,undefined ] ]"},
        {"any_alive_from", Call("weak_ref_any_alive", {Var("w"), N(1)}), "1"},
        {"any_alive_past_end", Call("weak_ref_any_alive", {Var("w"), N(2)}), "undefined"},
        {"any_alive_before_start", Call("weak_ref_any_alive", {Var("w"), N(-1), N(2)}), "1"},
        {"any_alive_none", Call("weak_ref_any_alive", {Var("w"), N(-1), N(1)}), "undefined"},
        {"any_alive_no_storage", Call("weak_ref_any_alive", {Array({})}), "! array passed to weak_ref_any_alive is invalid"},
        {"weak_of_nothing", Call("weak_ref_create"), "! incorrect number of arguments to weak_ref_create"},
        {"weak_of_noone", Call("weak_ref_create", {N(-4)}), "! invalid argument passed to weak_ref_create"},
        {"alive_two", Call("weak_ref_alive", {N(1), N(2)}), "! incorrect number of arguments to weak_ref_alive"},
        {"any_alive_of_number", Call("weak_ref_any_alive", {N(1)}),
         "! first argument to weak_ref_any_alive is not an array"},
        {"new_of_number", Call("@@NewVXLObject@@", {N(3)}), "! Trying to construct something that isn't a function"},
        {"handler_of_no_function", Call("exception_unhandled_handler", {N(987654)}),
         "! attempting to call invalid function with script index 987654"},
        {"handler_of_text", Call("exception_unhandled_handler", {S("x")}), "! argument needs to be callable"},
    },
          weakPair);
}

// conv.v.T of a value, made a variable again to be shown.
std::string Conv(const std::string& value, char to) { return value + "conv.v." + to + "\nconv." + to + ".v\n"; }

// A struct, a method or an instance converted to a number or used as an
// index: an instance is its id and other objects are refused, never their
// address (which an index once grew an array to).
TEST_F(ScriptRulesGames, ObjectsConvertToTheirIdOrAreRefused)
{
    // Both are assembly text, so every row that uses them makes a new struct or method and no row
    // can affect another through them.
    const std::string st = Struct({{"q", N(1)}}), method = Call("method", {kUndefined, N(100000)});
    // The read through a takes its index from the stack, so it must follow code that leaves a
    // converted index there.
    const std::string self = Call("@@This@@"), a = "push.v $a$ {self indexed}\n";
    // The array has two elements, so an index of 100001 must be reported as out of range [2]. In
    // struct_index_write the conversion raises before the store, so the array_length behind it is
    // never reached. Conversion to bool or text does not need an id and still works for a struct.
    CheckInBothLoops(
        {
            {"struct_int32", Conv(st, 'i'), "! I32 argument incorrect type 6"},
            {"struct_real", Conv(st, 'd'), "! REAL argument incorrect type struct"},
            {"struct_int64", Conv(st, 'l'), "! I64 argument incorrect type 6"},
            {"struct_bool", Conv(st, 'b'), "1"},
            {"struct_text", Conv(st, 's'), "{ q : 1 }"},
            {"struct_kept", st + "conv.v.v\n", "{ q : 1 }"},
            {"struct_index", st + "conv.v.i\n" + a, "! I32 argument incorrect type 6"},
            {"struct_index_write", N(5) + st + "conv.v.i\npop.v.v $a$ {self indexed}\n" + Call("array_length", {Var("a")}),
             "! I32 argument incorrect type 6"},
            {"method_int32", Conv(method, 'i'), "! I32 argument incorrect type 6"},
            {"method_real", Conv(method, 'd'), "! REAL argument incorrect type method"},
            {"instance_int32", Conv(self, 'i'), "100001"},
            {"instance_real", Conv(self, 'd'), "100001"},
            {"instance_int64", Conv(self, 'l'), "100001"},
            {"instance_index", self + "conv.v.i\n" + a, "! Push :: Execution Error - Variable Index [100001] out of range [2]*"},
            {"instance_equals_id", Compare(self, N(100001), "eq"), "1"},
            {"instance_below_more", Compare(self, N(100002), "lt"), "1"},
            {"real_of_struct", Call("real", {st}), "! REAL argument incorrect type struct"},
            {"int64_of_method", Call("int64", {method}), "! I64 argument incorrect type 6"},
            {"int64_of_instance", Call("int64", {self}), "100001"},
        },
        SetVar("a", Array({N(1), N(2)})));
}

// A catch block left before its finish (by a return, an exit, a branch
// out) has handled its exception: a later finally block does not throw it
// again.
TEST_F(ScriptRulesGames, CatchBlocksLeftEarlyAreFinished)
{
    // A try block with nothing wrong in it, followed by the value 1. If the earlier exception were
    // still pending, @@finish_finally@@ would throw it here and the row would show a message
    // instead of 1. Being a function, it gives each row labels of its own.
    const auto later = [] { return TryFinally(Do(N(0))) + N(1); };
    // Stands behind the whole try block, so the branch leaves the handler without passing the end
    // of the catch.
    const std::string out = Label();
    // Script 12 is K, which returns from its handler, and 13 is Y, which exits from it. Do drops
    // their results, so the 1 shown comes from the code after the finally block.
    CheckInBothLoops({
        {"left_by_return", Do(Script(12)) + later(), "1"},
        {"left_by_exit", Do(Script(13)) + later(), "1"},
        {"left_by_branch", TryCatch(kThrowA, "b " + out + "\n") + out + ": " + later(), "1"},
    });
}

// An array made right after an instance's Create event ran belongs to the
// code that made it: a with block over the new instance writing through a
// second holder copies it.
TEST_F(ScriptRulesGames, AnArrayMadeAfterACreateEventIsTheCallers)
{
    // Reads the second holder, the one the with block never writes to.
    const std::string local = "push.l.v $h2$\n";
    // Object 1 is o_child, whose Create event runs its own code before the call returns. The array
    // has to be made after that for the test to mean anything.
    const std::string made = SetVar("c", Call("instance_create_depth", {N(0), N(0), N(0), N(1)}));
    // Stores one array in h and then the same array in h2, so a write through h has to copy it
    // first.
    const std::string shared = Array({N(1), N(2)}) + "pop.v.v $h$ {local}\npush.l.v $h$\npop.v.v $h2$ {local}\n";
    // Writes 4 to element 1 of h while the new instance is self. The labels wf and wh are fixed,
    // so this text can stand only once in a game.
    const std::string write = Var("c") + "push.i.e -9\npushenv wf\nwh: " + N(4) + "push.i.e 1\npop.v.v $h$ {local, indexed}\n" +
                              "wf: popenv wh\n";
    // h2 must still show [ 1,2 ]. A write made in place would show up in it as [ 1,4 ].
    CheckInBothLoops({{"array_after_create", made + shared + write + local, "[ 1,2 ]"}});
}

// With bad references ignored, a call of a value that is no function is
// skipped: its result is undefined.
TEST_F(ScriptRulesGames, IgnoredBadReferencesSkipCalls)
{
    // The result is kept in r so that the setting can be switched back before the row's value is
    // read. Without the switch back, the next row would run with bad references still ignored.
    const std::string ignored = Do(Call("debug_event", {S("VMBadRefsIgnore")})) + SetVar("r", CallValue(Struct({}))) +
                                Do(Call("debug_event", {S("VMBadRefsCrash")})) + Var("r");
    // The second row makes the same call with the normal setting and must raise, which also shows
    // that the first row restored it.
    CheckInBothLoops({{"call_of_struct_ignored", ignored, "undefined"}, {"call_of_struct", CallValue(Struct({})), "! Invalid callv target #2"}});
}

// The engine's structs keep their members behind accessors: every built-in
// that walks a struct's members lists them and reads each through its
// getter (never the accessor's own record, which holds addresses).
TEST_F(ScriptRulesGames, EngineStructsShowTheirMembers)
{
    // array_sort works in place, so the array is first put in sn and read from there again.
    // Sorting keeps the expected names independent of the order in which the built-in lists them.
    // The comparison of 1 with 1 supplies a true for ascending order.
    const auto sorted = [](const std::string& array) {
        return SetVar("sn", array) + Do(Call("array_sort", {Var("sn"), Compare(N(1), N(1), "eq")})) + Var("sn");
    };
    // Takes the name of a variable holding the struct, not the struct's assembly, as do json and
    // walked.
    const auto names = [&](const char* s) { return sorted(Call("variable_struct_get_names", {Var(s)})); };
    // Takes assembly instead, so it can read from a call's result directly.
    const auto member = [](const std::string& value, const char* name) { return Call("struct_get", {value, S(name)}); };
    // Writes the struct as JSON, parses that and reads one member of the result, so the value has
    // passed through the text form and does not come from the engine's struct itself.
    const auto json = [&](const char* s, const char* name) {
        return member(Call("json_parse", {Call("json_stringify", {Var(s)})}), name);
    };
    // struct_foreach calls W, script 100014, for the members, and W copies each one into fs. fs is
    // replaced by an empty struct first, so a member left from an earlier row can't stand in for a
    // missing one.
    const auto walked = [&](const char* s, const char* name) {
        return SetVar("fs", Struct({})) + Do(Call("struct_foreach", {Var(s), N(100014)})) + member(Var("fs"), name);
    };
    // Each struct is made once and kept in a variable, so the different walks in the rows look at
    // the same one.
    const std::string made = SetVar("ns", Call("sprite_get_nineslice", {N(0)})) +
                             SetVar("wr", Call("weak_ref_create", {Struct({{"q", N(1)}})})) +
                             SetVar("sq", Call("sequence_create")) + SetVar("tr", Call("sequence_track_new", {N(1)})) +
                             SetVar("cv", Call("animcurve_create")) + SetVar("pt", Call("animcurve_point_new")) +
                             SetVar("bus", Call("audio_bus_create")) + SetVar("fx", Call("audio_effect_create", {N(1)}));
    // The nine-slice numbers come from the sprite line in Game, so a change there must be made
    // here too. sprite_info_nineslice reaches the nine-slice through another struct, and JSON
    // writes the whole number 1 as 1.0.
    Check(
        {
            {"nineslice_names", names("ns"), "[ \"bottom\",\"enabled\",\"left\",\"right\",\"tilemode\",\"top\" ]"},
            {"nineslice_count", Call("variable_struct_names_count", {Var("ns")}), "6"},
            {"nineslice_json", json("ns", "tilemode"), "[ 0,1,2,3,4 ]"},
            {"nineslice_walked", walked("ns", "right"), "3"},
            {"sprite_info_nineslice", SetVar("ni", member(Call("sprite_get_info", {N(0)}), "nineslice")) + json("ni", "bottom"),
             "4"},
            {"weak_ref_json", Call("json_stringify", {Var("wr")}), "{\"ref\":{\"q\":1.0}}"},
            {"sequence_json", json("sq", "playbackSpeed"), "30"},
            {"sequence_count", Call("struct_names_count", {Var("sq")}), "19"},
            {"track_json", json("tr", "linkedTrack"), "-1"},
            {"curve_names", names("cv"), "[ \"channels\",\"name\" ]"},
            {"point_walked", walked("pt", "posx"), "0"},
            {"bus_names", names("bus"), "[ \"bypass\",\"effects\",\"gain\" ]"},
            {"bus_json", json("bus", "gain"), "1"},
            {"effect_walked", walked("fx", "feedback"), "0.50"},
        },
        made);
}

// The argument getters' messages name the built-in and count from 1.
TEST_F(ScriptRulesGames, ArgumentTypeMessages)
{
    // struct_foreach words its own messages and counts from 0, so its argument 1 is the callable,
    // the second one passed. The ds_map reference is refused by its kind, whatever its number, and
    // "-5" is refused as a number although it reads like one.
    Check({
        {"other_reference", Call("ds_list_add", {Call("ds_map_create"), N(1)}),
         "! ds_list_add argument 1 incorrect type (ds_map) expecting a ds_list"},
        {"null_as_text", Call("string_length", {Call("@@Null@@")}),
         "! string_length argument 1 incorrect type (null) expecting a String (QZGS)"},
        {"text_as_callable", Call("struct_foreach", {Struct({}), S("x")}),
         "! struct_foreach :: argument 1 is neither a method or a function"},
        {"number_as_struct", Call("static_set", {N(1), Struct({})}),
         "! static_set argument 1 incorrect type (number) needs to be a struct"},
        {"text_as_bool", Call("gc_enable", {S("x")}), "! gc_enable argument 1 incorrect type (string) expecting a Boolean (QZGB)"},
        {"signed_text_as_integer", Call("ds_list_find_value", {Call("ds_list_create"), S("-5")}),
         "! ds_list_find_value argument 2 incorrect type (string) expecting a Number (QZGI32)"},
        // An older built-in that only answers, registered under both spellings.
        {"background_colour", Call("room_set_background_colour", {N(0), N(255), N(1)}), "0"},
        {"background_color", Call("room_set_background_color", {N(0), N(255), N(1)}), "0"},
    });
}

// An exception no script catches ends the game with its value as text
// (numbers in their shortest form); a handler's result is the exit code.
TEST_F(ScriptRulesGames, UncaughtValuesEndTheGameWithTheirText)
{
    // This text differs from what string() gives: 1/3 is written out in full instead of as 0.33,
    // and a bool is "true" instead of 1.
    const struct {
        std::string value;
        const char* text;
    } thrown[] = {
        {N(0.1), "0.1"},
        {Divide(1, 3), "0.3333333333333333"},
        {N(1e21), "1e+21"},
        {N(1e-7), "1e-7"},
        {N(123456), "123456"},
        {S("boom"), "boom"},
        {Compare(N(1), N(1), "eq"), "true"},
        {kUndefined, "undefined"},
    };
    // Each value needs a game of its own, since the throw ends the program.
    for (const auto& t : thrown) {
        SCOPED_TRACE(t.text);
        // The throw stands directly in the Create event, without the try block that Shown would
        // put around it.
        Write("t.win", Game(Do(Call("@@throw@@", {t.value}))));
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        EXPECT_EQ(1, run.exitCode);
        // The line break after the value is part of the search, so "0.1" is not found in a longer
        // number that merely begins the same way.
        EXPECT_NE(std::string::npos, run.out.find("Unable to find a handler for exception " + std::string(t.text) + "\n"))
            << run.out;
    }
    // Script 100010 is T, which answers 3 whatever it is given. The thrown 7 must therefore not
    // show up as the exit code.
    Write("t.win", Game(Do(Call("exception_unhandled_handler", {N(100010)})) + Do(Call("@@throw@@", {N(7)}))));
    EXPECT_EQ(3, Run({"-game", "t.win", "-headless"}).exitCode);
}

// The game's folder is said once, framed, when the game file is found, and
// is what working_directory reads.
TEST_F(ScriptRulesGames, TheGamesFolderIsSaidAndIsTheWorkingDirectory)
{
    // The game is named by the relative "t.win", while the folder expected below is the full path
    // with a slash at its end.
    Write("t.win", Game(Say("folder", {Builtin("working_directory")})));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    ASSERT_EQ(0, run.exitCode) << run.out;
    // The frame is a line of 73 number signs above and below the folder's line.
    const std::string rule(73, '#');
    // Searching for all three lines as one text also checks that nothing is printed between them.
    const size_t said = run.out.find(rule + "\n####!!!!$$$$$$ pwd - " + dir + "/\n" + rule + "\n");
    EXPECT_NE(std::string::npos, said) << run.out;
    // First and last place are the same only when the text occurs once. They would also agree if
    // it were absent, which the check before this one rules out.
    EXPECT_EQ(run.out.find("pwd - "), run.out.rfind("pwd - ")) << run.out;
    // The game's own reading of working_directory, printed by its script, must be the same folder,
    // slash included.
    EXPECT_NE(std::string::npos, run.out.find("folder " + dir + "/\n")) << run.out;
}

// The -output log takes the game's own lines and its shown errors, not the
// engine's diagnostics; the -debugoutput log takes those.
TEST_F(ScriptRulesGames, TheOutputLogHoldsTheGamesLinesAndErrors)
{
    // List 99 was never made, so after printing its line the game fails with an error no script
    // catches, which accounts for the exit code 1 below.
    Write("t.win", Game(Say("said") + Do(Call("ds_list_add", {N(99), N(1)}))));
    // Both logs get relative names. Run starts the program in the test's folder, so they are
    // looked for there.
    const ProgramRun run = Run({"-game", "t.win", "-headless", "-output", "out.txt", "-debugoutput", "debug.txt"});
    EXPECT_EQ(1, run.exitCode);
    // ReadFile gives an empty text for a file that does not exist. The checks that something is
    // absent would then pass by themselves, so each log is also checked for something it must
    // hold.
    const std::string out = ReadFile(Path("out.txt")), debug = ReadFile(Path("debug.txt"));
    EXPECT_NE(std::string::npos, out.find("said\n")) << out;
    EXPECT_NE(std::string::npos, out.find("ERROR!!! :: ")) << out;
    // "Process Chunk" stands for the engine's diagnostics: it must be missing from this log and
    // present in the other.
    EXPECT_EQ(std::string::npos, out.find("Process Chunk")) << out;
    EXPECT_NE(std::string::npos, debug.find("Process Chunk")) << debug;
    EXPECT_EQ(std::string::npos, debug.find("said\n")) << debug;
}

// With -oldexec no code runs: the game says nothing and never ends itself.
TEST_F(ScriptRulesGames, OldExecRunsNoCode)
{
    // The Create event still holds the printing and the game_end call, so their absence from the
    // output shows that the event's code was not run.
    Write("t.win", Game(Say("ran")));
    const ProgramRun run = Run({"-game", "t.win", "-headless", "-oldexec"});
    // Run waits for the program without a time limit, so it must still finish by itself here, and
    // do so with code 0.
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("ran\n")) << run.out;
    // This line would show that the script's game_end had been carried out.
    EXPECT_EQ(std::string::npos, run.out.find("###game_end###")) << run.out;
}

}  // namespace
}  // namespace script_rules_games_test
}  // namespace program_test
