// Script calls and returns as the register loop makes them, through the
// program: a caller whose locals became an object goes on with its own
// variables after an inline call of a callee with locals, and so do the
// variables of self it reads and writes after the loop has pumped the
// messages. Each game prints the same in both interpreter loops.
#include "program/ScriptText.h"

namespace program_test {
namespace register_loop_games_test {
namespace {

std::string Local(const std::string& name) { return "push.l.v $" + name + "$\n"; }
std::string SetLocal(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {local}\n"; }
std::string Show(const std::string& value) { return Do(Call("show_debug_message", {value})); }
std::string CallF(const char* script, const std::vector<std::string>& args = {}) { return Call(std::string("vxl_Script_") + script, args); }
// while (self.nn < 6000) self.nn += 1: long enough to pump the messages.
const std::string kCountTo6000 = "top: " + Var("nn") + N(6000) + "set.v.v {lt}\nbf done\n" + SetVar("nn", Add(Var("nn"), N(1))) +
                                 "b top\ndone: " + N(0) + "popz.v\n";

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

}  // namespace
}  // namespace register_loop_games_test
}  // namespace program_test
