// Script calls and returns as the register loop makes them, through the
// program: a caller whose locals became an object goes on with its own
// variables after an inline call of a callee with locals, and so do the
// variables of self it reads and writes after the loop has pumped the
// messages; a member read or written by one operation of a callee follows
// its struct's members as they are removed and added between calls, and
// the structs passed to it; a caller's self read around calls of methods
// bound to structs, nested; counted loops whose counter or limit the body
// changes. Each game prints the same in both interpreter loops.
#include "program/ScriptText.h"

namespace program_test {
namespace register_loop_games_test {
namespace {

std::string Local(const std::string& name) { return "push.l.v $" + name + "$\n"; }
std::string SetLocal(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {local}\n"; }
std::string Show(const std::string& value) { return Do(Call("show_debug_message", {value})); }
std::string CallF(const char* script, const std::vector<std::string>& args = {}) { return Call(std::string("vxl_Script_") + script, args); }
std::string Member(const std::string& local, const std::string& name) { return Local(local) + "push.v $" + name + "$ {scope=-9}\n"; }
std::string StructSet(const std::string& local, const std::string& name, const std::string& value)
{
    return Do(Call("variable_struct_set", {Local(local), S(name), value}));
}
// rd(s) { var x = s; var q = x.a * 1; return q; } and wr(s, v) { var x = s; x.a = v; }: one operation each on x.a.
const std::string kMemberScripts =
    "script rd 1\n" + SetLocal("x", "push.v $argument0$ {argument}\n") + SetLocal("q", Member("x", "a") + N(1) + "mul.v.v\n") +
    Local("q") + "ret.v\nend\nscript wr 2\n" + SetLocal("x", "push.v $argument0$ {argument}\n") +
    "push.v $argument1$ {argument}\n" + Local("x") + "pop.v.v $a$ {scope=-9}\n" + N(0) + "ret.v\nend\n";
// while (self.nn < 6000) self.nn += 1: long enough to pump the messages.
const std::string kCountTo6000 = "top: " + Var("nn") + N(6000) + "set.v.v {lt}\nbf done\n" + SetVar("nn", Add(Var("nn"), N(1))) +
                                 "b top\ndone: " + N(0) + "popz.v\n";

// getk (script 0) and nest (script 1): see the game that calls them.
const std::string kMethodScripts =
    "script getk 0\n" + Var("k") + "ret.v\nend\nscript nest 1\n" + Var("k") + N(10) +
    "push.v $argument0$ {argument}\npush.v $argument0$ {argument}\npush.v $g$ {scope=-9}\ncall.v {argc=0}\nmul.v.v\n" +
    "add.v.v\nret.v\nend\n";
// local.member = method(local, script `index`).
std::string BindTo(const std::string& local, const std::string& member, int index)
{
    return Call("method", {Local(local), N(100000 + index)}) + Local(local) + "pop.v.v $" + member + "$ {scope=-9}\n";
}
// local.member(arg), the struct as the call's self value.
std::string MethodCallOf(const std::string& local, const std::string& member, const std::string& arg = "")
{
    return arg + Local(local) + Member(local, member) + "call.v {argc=" + (arg.empty() ? "0" : "1") + "}\n";
}

struct Game {
    const char* name;
    std::string scripts;  // script blocks
    std::string code;     // the create event
    const char* shown;    // the lines it prints
};

std::vector<Game> Games()
{
    std::string tenLocals;
    for (int i = 0; i < 10; ++i) tenLocals += SetLocal("l" + std::to_string(i), N(i));
    std::string tenMembers;  // past the cells and entries inside t's map
    for (int i = 0; i < 10; ++i) tenMembers += StructSet("t", "m" + std::to_string(i), N(i));
    return {
        // f(x) { var q = x * 10; return q; } called before and after the caller's locals became an object.
        {"the caller's locals after a return",
         "script f 1\n" + SetLocal("q", "push.v $argument0$ {argument}\n" + N(10) + "mul.v.v\n") + Local("q") + "ret.v\nend\n",
         Do(CallF("f", {N(0)})) + SetLocal("label", S("sum")) + SetLocal("a", CallF("f", {N(1)})) +
             SetLocal("b", CallF("f", {N(2)})) + Show(Local("a")) + Show(Local("b")),
         "10\n20\n"},
        // The caller's slot lies past the end of the callee's numbering.
        {"a caller's slot past the callee's",
         "script f 0\n" + SetLocal("q", N(7)) + Local("q") + "ret.v\nend\n",
         Do(CallF("f")) + tenLocals + SetLocal("s", S("str")) + SetLocal("r", CallF("f")) + Show(Local("r")), "7\n"},
        // c() { var q = 1; return self.yy; } before and after a pumping loop.
        {"variables of self read after a return and a pump",
         "script c 0\n" + SetLocal("q", N(1)) + Var("yy") + "ret.v\nend\n",
         SetVar("nn", N(0)) + SetVar("yy", N(42)) + SetVar("junk", N(0)) + Do(CallF("c")) + SetLocal("s", S("str")) +
             SetVar("junk", CallF("c")) + kCountTo6000 + Show(CallF("c")) + Show(Var("yy")),
         "42\n42\n"},
        // c() { var q = 1; self.yy += 1; return self.yy; }
        {"variables of self written after a return and a pump",
         "script c 0\n" + SetLocal("q", N(1)) + SetVar("yy", Add(Var("yy"), N(1))) + Var("yy") + "ret.v\nend\n",
         SetVar("nn", N(0)) + SetVar("yy", N(42)) + SetVar("junk", N(0)) + Do(CallF("c")) + SetLocal("s", S("str")) +
             SetVar("junk", CallF("c")) + kCountTo6000 + Show(CallF("c")) + Show(Var("nn")) + Show(Var("yy")),
         "45\n6000\n45\n"},
        // s.a removed, s.c added (it may take a's cell), s.a set again, s
        // having been the last through rd's and wr's one operation; then t,
        // of the other order, grows.
        {"a struct member after its struct changed", kMemberScripts,
         SetLocal("s", Call("@@NewObject@@", {S("a"), N(1), S("b"), N(2)})) +
             SetLocal("t", Call("@@NewObject@@", {S("b"), N(20), S("a"), N(10)})) + Show(CallF("rd", {Local("t")})) +
             Show(CallF("rd", {Local("s")})) + Do(CallF("wr", {Local("t"), N(40)})) + Do(CallF("wr", {Local("s"), N(4)})) +
             Do(Call("struct_remove", {Local("s"), S("a")})) + StructSet("s", "c", N(5)) + StructSet("s", "a", N(3)) +
             Show(CallF("rd", {Local("s")})) + Do(CallF("wr", {Local("s"), N(6)})) + Show(Member("s", "c")) +
             Show(Member("s", "a")) + tenMembers + Show(CallF("rd", {Local("t")})) + Do(CallF("wr", {Local("t"), N(41)})) +
             Show(Member("t", "a")) + Show(Member("t", "m9")),
         "10\n1\n3\n5\n6\n40\n41\n9\n"},
        // getk() { return self.k; } and nest(t) { return self.k + 10 * t.g(); }
        // as methods of structs s (k 5) and t (k 7), called between reads of
        // the caller's self.k (1) in one run of register operations (each
        // called once before: a callee's first run makes its register form).
        {"self after a method call", kMethodScripts,
         SetVar("k", N(1)) + SetLocal("s", Call("@@NewObject@@", {S("k"), N(5)})) +
             SetLocal("t", Call("@@NewObject@@", {S("k"), N(7)})) + BindTo("s", "f", 0) + BindTo("t", "g", 0) +
             BindTo("s", "h", 1) + Do(MethodCallOf("s", "f")) + Do(MethodCallOf("s", "h", Local("t"))) +
             SetLocal("x", Add(Var("k"), MethodCallOf("s", "f"))) + SetLocal("y", Add(Var("k"), N(100))) +
             SetLocal("z", Add(Var("k"), MethodCallOf("s", "h", Local("t")))) + SetLocal("w", Add(Var("k"), N(200))) +
             Show(Local("x")) + Show(Local("y")) + Show(Local("z")) + Show(Local("w")),
         "6\n101\n76\n201\n"},
    };
}

TEST_F(ProgramTest, ACallerGoesOnWithItsOwnVariablesAfterAReturn)
{
    for (const Game& game : Games()) {
        SCOPED_TRACE(game.name);
        Write("g.win", "project Returns\nspeed 60\n" + game.scripts + "code c\n" + game.code + Do(Call("game_end")) +
                           "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
        for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
            SCOPED_TRACE(loopKind);
            const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            EXPECT_NE(std::string::npos, run.out.find(std::string("\n") + game.shown + "###game_end###")) << run.out;
        }
    }
}

// The register loop's own calls keep light frames, completed only when
// something else runs: the call stack read three calls deep, a callee's
// error caught by its caller (its call stack and text), argument_count, a
// with block's self in a callee, and results stored into a local, a
// variable of self and an array element. Both loops print the same, and
// the call stack names the callers innermost first.
TEST_F(ProgramTest, WhatTheFramesSayIsTheSameThroughLightFrames)
{
    const std::string arg0 = "push.v $argument0$ {argument}\n";
    const std::string scripts =
        "script leaf 0\n" + Call("debug_get_callstack") + "ret.v\nend\n"
        "script mid 1\n" + SetLocal("q", Add(arg0, N(1))) + CallF("leaf") + "ret.v\nend\n"
        "script top 0\n" + CallF("mid", {N(1)}) + "ret.v\nend\n"
        "script fails 0\npush.v $nothing$ {local}\nret.v\nend\n"
        "script calls_fails 0\n" + CallF("fails") + "ret.v\nend\n"
        "script count 3\npush.v $argument_count$ {builtin}\n" + arg0 + "add.v.v\nret.v\nend\n"
        "script who 0\n" + Var("tag") + "ret.v\nend\n";
    const std::string caught = "c_e", after = "a_e";
    const std::string tryFails = "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" +
                                 Do(CallF("calls_fails")) + "call.i @@try_unhook@@ {argc=0}\npopz.v\nb " + after + "\n" + caught +
                                 ": pop.v.v $e$ {local}\ncall.i @@try_unhook@@ {argc=0}\npopz.v\n" +
                                 Say("stack", {"push.l.v $e$\npush.v $stacktrace$ {stacktop}\n"}) +
                                 Say("text", {"push.l.v $e$\npush.v $longMessage$ {stacktop}\n"}) +
                                 "call.i @@finish_catch@@ {argc=0}\npopz.v\n" + after + ": ";
    const std::string arrayStore = SetLocal("arr", Call("@@NewVXLArray@@", {N(0), N(0)})) + CallF("count", {N(5), N(6), N(7)}) +
                                   "push.i.e 1\npop.v.v $arr$ {local, indexed}\n";
    const std::string withCall = "push.i 100002\npushenv w_end\nw_top: " + SetLocal("seen", CallF("who")) + "w_end: popenv w_top\n";
    const std::string code = Say("callstack", {CallF("top")}) + tryFails + SetLocal("n", CallF("count", {N(1), N(2), N(3)})) +
                             SetVar("m", CallF("count", {N(2), N(0), N(0)})) + arrayStore + SetVar("tag", N(1)) + withCall +
                             Say("values", {Local("n"), Var("m"), "push.i.e 1\npush.v $arr$ {local, indexed}\n", Local("seen")});
    const std::string other = "code oc\n" + SetVar("tag", N(2)) + "end\n";
    Write("g.win", "project Frames\nspeed 60\n" + scripts + other + "code c\n" + code + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 c\nobject p\nevent 0 0 oc\nroom r0\ninstance 1 100002\ninstance 0 100001\n"
                       "room-order 0\n");
    std::string shown[2];
    int k = 0;
    for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        SCOPED_TRACE(loopKind);
        const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        const size_t from = run.out.find("callstack ");
        ASSERT_NE(std::string::npos, from) << run.out;
        shown[k++] = run.out.substr(from);
        const size_t leaf = run.out.find("leaf", from), mid = run.out.find("mid", from), top = run.out.find("top", from);
        EXPECT_TRUE(leaf < mid && mid < top && top != std::string::npos) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("fails", run.out.find("\ntext ", from))) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\nvalues 4 5 8 2\n", from)) << run.out;
    }
    EXPECT_EQ(shown[0], shown[1]);
}

// Arrays kept in locals: element k of the array local x holds, and its
// store (the value on top).
std::string Element(const std::string& x, int k) { return "push.i.e " + std::to_string(k) + "\npush.v $" + x + "$ {local, indexed}\n"; }
std::string SetElement(const std::string& x, int k, const std::string& value)
{
    return value + "push.i.e " + std::to_string(k) + "\npop.v.v $" + x + "$ {local, indexed}\n";
}
std::string Pair(double a, double b) { return Call("@@NewVXLArray@@", {N(a), N(b)}); }
// with (instance 100002) { body }: what it makes is that instance's code's.
std::string WithOther(const std::string& body)
{
    const std::string head = Label(), foot = Label();
    return "push.i 100002\npushenv " + foot + "\n" + head + ": " + body + foot + ": popenv " + head + "\n";
}

std::vector<Game> ArrayGames()
{
    const std::string write0 = "script w 1\n" + SetLocal("q", "push.v $argument0$ {argument}\n") + SetElement("q", 0, N(9)) +
                               Local("q") + "ret.v\nend\n";
    return {
        // a made by other code, b = a, b[0] = 5 copies; a then alone, so a[1] = 7 in place.
        {"a write through a shared array of other code copies it",
         "", WithOther(SetLocal("a", Pair(1, 2))) + SetLocal("b", Local("a")) + SetElement("b", 0, N(5)) +
                 SetElement("a", 1, N(7)) + Show(Element("a", 0)) + Show(Element("b", 0)) + Show(Element("a", 1)) +
                 Show(Element("b", 1)),
         "1\n5\n7\n2\n"},
        // The running code's own array is written in place through either local.
        {"a write through a shared array of the running code", "",
         SetLocal("a", Pair(1, 2)) + SetLocal("b", Local("a")) + SetElement("b", 0, N(5)) + Show(Element("a", 0)) +
             Show(Element("b", 0)),
         "5\n5\n"},
        // w(x) { q = x; q[0] = 9; return q; }: a copy for another code's array only.
        {"an array passed to a script, written and returned", write0,
         WithOther(SetLocal("a", Pair(1, 2))) + SetLocal("r", CallF("w", {Local("a")})) + SetLocal("c", Pair(3, 4)) +
             SetLocal("s", CallF("w", {Local("c")})) + Show(Element("a", 0)) + Show(Element("r", 0)) +
             Show(Element("c", 0)) + Show(Element("s", 0)),
         "1\n9\n9\n9\n"},
        // a[2] = [3, 4]; b = a[2]; b[0] = 8 grows nothing and copies nothing;
        // the arrays stay through a pumping loop and a call with arrays of its own.
        {"a nested array, kept across a pump and a call", write0,
         SetVar("nn", N(0)) + SetLocal("a", Pair(1, 2)) + SetElement("a", 2, Pair(3, 4)) + SetLocal("b", Element("a", 2)) +
             SetElement("b", 0, N(8)) + kCountTo6000 + Do(CallF("w", {Pair(5, 6)})) + Show(Element("a", 1)) +
             Show(Element("b", 0)) + Show(Element("b", 1)) + Show(Call("array_length", {Local("a")})),
         "2\n8\n4\n3\n"},
    };
}

TEST_F(ProgramTest, ArraysInLocalsCopyExactlyWhenTheStackLoopDoes)
{
    for (const Game& game : ArrayGames()) {
        SCOPED_TRACE(game.name);
        Write("g.win", "project Arrays\nspeed 60\n" + game.scripts + "code c\n" + game.code + Do(Call("game_end")) +
                           "end\nobject o\nevent 0 0 c\nobject p\nroom r0\ninstance 0 100001\ninstance 1 100002\nroom-order 0\n");
        for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
            SCOPED_TRACE(loopKind);
            const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            EXPECT_NE(std::string::npos, run.out.find(std::string("\n") + game.shown + "###game_end###")) << run.out;
        }
    }
}

// for (x = from; x cmp limit; x += step) { body }, x read by `read` and
// written by `set`: the counted loop's shape (the test at the top, left by bf).
std::string CountedFor(const std::string& read, std::string (*set)(const std::string&), double from, const std::string& limit,
                       const char* cmp, double step, const std::string& body)
{
    const std::string top = Label(), out = Label();
    return set(N(from)) + top + ": " + read + limit + "set.v.v {" + cmp + "}\nbf " + out + "\n" + body +
           set(Add(read, N(step))) + "b " + top + "\n" + out + ": ";
}
std::string SetQ(const std::string& value) { return SetVar("q", value); }
std::string SetI(const std::string& value) { return SetLocal("i", value); }

// Counted loops (their tail one operation in the register loop) whose body
// changes the counter or the limit: a called script, the body itself, a
// with block of self, a try block that throws; one long enough to pump the
// messages, and one tested at its bottom that counts in int64s.
TEST_F(ProgramTest, CountedLoopsFollowTheirCounterAndLimitWhereverTheyChange)
{
    const std::string scripts = "script bump 0\n" + SetVar("q", Add(Var("q"), N(2))) + N(0) + "ret.v\nend\n";
    const std::string withSelf = "push.i.e -1\npushenv w_foot\nw_head: " + SetVar("q", Add(Var("q"), N(1))) + "w_foot: popenv w_head\n";
    const std::string code =
        SetLocal("s", N(0)) +
        CountedFor(Var("q"), SetQ, 0, N(10), "lt", 1, SetLocal("s", Add(Local("s"), Var("q"))) + If(Var("q"), N(3), Do(CallF("bump")))) +
        Say("callee", {Local("s"), Var("q")}) + SetLocal("n", N(10)) +
        CountedFor(Local("i"), SetI, 0, Local("n"), "lt", 1, SetLocal("n", Add(Local("n"), N(-1)))) +
        Say("limit", {Local("i"), Local("n")}) + SetLocal("c", N(0)) +
        CountedFor(Var("q"), SetQ, 0, N(8), "lt", 1, SetLocal("c", Add(Local("c"), N(1))) + withSelf) +
        Say("with", {Local("c"), Var("q")}) +
        CountedFor(Var("q"), SetQ, 0, N(6), "lt", 1, Try(SetQ(Add(Var("q"), N(1))) + Do(Call("@@throw@@", {N(5)})), "caught")) +
        Say("throw", {Var("q")}) + SetLocal("s", N(0)) +
        CountedFor(Local("i"), SetI, 0, N(5000), "lt", 1, SetLocal("s", Add(Local("s"), Local("i")))) + Say("pump", {Local("s")}) +
        SetLocal("s", N(0)) + "push.l 0\npop.v.l $j$ {local}\nb j_test\nj_body: " + SetLocal("s", Add(Local("s"), Local("j"))) +
        SetLocal("j", Local("j") + "push.l 2\nadd.l.v\n") + "j_test: " + Local("j") + N(9) + "set.v.v {lt}\nbt j_body\n" +
        Say("int64", {Local("s"), Local("j")});
    Write("g.win", "project Counted\nspeed 60\n" + scripts + "code c\n" + code + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        SCOPED_TRACE(loopKind);
        const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("\ncallee 36 10\nlimit 5 5\nwith 4 8\ncaught 5\ncaught 5\ncaught 5\nthrow 6\n"
                                                  "pump 12497500\nint64 20 10\n###game_end###"))
            << run.out;
    }
}

}  // namespace
}  // namespace register_loop_games_test
}  // namespace program_test
