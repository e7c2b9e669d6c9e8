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

}  // namespace
}  // namespace register_loop_games_test
}  // namespace program_test
