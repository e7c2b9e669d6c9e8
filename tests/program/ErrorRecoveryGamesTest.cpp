// Script errors a game survives, through the program: caught errors and
// rethrows resume in the frame of their handler, and input held before a
// reported error is cleared.
#include "program/ScriptText.h"

namespace program_test {
namespace error_recovery_games_test {
namespace {

inline std::string Builtin(const std::string& name) { return "push.v $" + name + "$ {builtin}\n"; }
inline std::string SetBuiltin(const std::string& name, const std::string& value)
{
    return value + "pop.v.v $" + name + "$ {builtin}\n";
}

// try { BODY } catch (e_ID) { HANDLER } as a compiler lays it out: the
// catch path keeps the value in a local and leaves the try block first.
std::string TryCatch(const std::string& id, const std::string& body, const std::string& handler)
{
    return "push.i.e -1\nconv.i.v\npush.i c_" + id + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb e_" + id + "\nc_" + id + ": pop.v.v $e_" + id +
           "$ {local}\ncall.i @@try_unhook@@ {argc=0}\npopz.v\n" + handler +
           "call.i @@finish_catch@@ {argc=0}\npopz.v\ne_" + id + ": ";
}

// A runtime error two calls deep is caught by an inner try block whose
// catch throws again to an outer one; then the code goes on with the value
// it left on the stack before the try blocks and its own variables. Many passes
// through the handlers leave nothing behind, in both interpreter loops.
TEST_F(ProgramTest, CaughtErrorsAndRethrowsResumeInTheRightFrame)
{
    const std::string scripts = "script fails 0\npush.v $nothing$ {local}\nret.v\nend\n"
                                "script deep 0\ncall.i vxl_Script_fails {argc=0}\nret.v\nend\n";
    const std::string inner = TryCatch("i", Do(Call("vxl_Script_deep")) + Say("not reached"),
                                       Say("inner") + Do(Call("@@throw@@", {S("rethrown")})));
    const std::string outer = TryCatch("o", inner + Say("not reached"), SetVar("m", Add(Var("l"), "push.l.v $e_o$\n")));
    const std::string pass = "push.d 40\nconv.d.v\n" + SetVar("l", S("kept ")) + outer + N(2) + "add.v.v\n" +
                             SetVar("v", "") + Add(Var("n"), N(1)) + "pop.v.v $n$ {self}\n";
    const std::string loop = SetVar("n", N(0)) + "again: " + pass + Var("n") + N(100) + "set.v.v {lt}\nbt again\n";
    const std::string create = loop + Say("after", {Var("v"), Var("m"), Var("n")}) + Do(Call("game_end"));
    Write("g.win", "project Catch\nspeed 60\n" + scripts + "code c\n" + create +
                       "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        SCOPED_TRACE(loopKind);
        const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("not reached")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\nafter 42 kept rethrown 100\n")) << run.out;
    }
}

// An element read of a string raises inside a try block, many times over
// on new long strings: the string the read took is released with the
// error, in both interpreter loops. The memory in use after the passes
// shows a lost one (so does the sanitizer build's leak report).
TEST_F(ProgramTest, AFailedElementReadOfAStringReleasesIt)
{
    constexpr int kPasses = 200, kLength = 20000;
    const std::string used = Do(Call("gc_collect")) +
                             Call("debug_event", {S("DumpMemory"), N(1)}) + "push.v $totalUsed$ {stacktop}\n";
    const std::string read = Var("s") + "push.i.e 0\nconv.i.v\nconv.v.i\npushaf\n" + SetVar("r", "");
    const std::string pass = SetVar("s", Add(Call("string_repeat", {S("x"), N(kLength)}), Str(Var("n")))) +
                             TryCatch("r", read + Say("not reached"), SetVar("m", "push.l.v $e_r$\npush.v $message$ {stacktop}\n")) +
                             SetVar("n", Add(Var("n"), N(1)));
    const std::string loop = SetVar("n", N(0)) + "again: " + pass + Var("n") + N(kPasses) + "set.v.v {lt}\nbt again\n";
    // Whether it grew by more than half of what the lost strings would hold.
    const std::string grew = Var("u1") + Var("u0") + "sub.v.v\n" + N(kPasses * kLength / 2.0) + "set.v.v {gt}\nconv.b.v\n";
    Write("g.win", "project Leak\nspeed 60\ncode c\n" + SetVar("u0", used) + loop + SetVar("s", N(0)) + SetVar("u1", used) +
                       Say("caught", {Var("n"), Var("m")}) + Say("grew", {grew}) + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        SCOPED_TRACE(loopKind);
        const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("not reached")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\ncaught 200 trying to index a variable which is not an array\n"))
            << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\ngrew 0\n")) << run.out;
        EXPECT_EQ(std::string::npos, run.err.find("LeakSanitizer")) << run.err;
    }
}

// try { BODY } finally { FIN } as a compiler lays it out: the path of an
// exception drops the value and leaves the try block before FIN.
std::string TryFinally(const std::string& id, const std::string& body, const std::string& fin)
{
    return "push.i f_" + id + "\nconv.i.v\npush.i.e -1\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + body +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb g_" + id + "\nf_" + id +
           ": popz.v\ncall.i @@try_unhook@@ {argc=0}\npopz.v\ng_" + id + ": " + fin +
           "call.i @@finish_finally@@ {argc=0}\npopz.v\n";
}

// A struct thrown in a try block whose finally block exits never finishes
// its throw: it ends with the code. Left pending, the next finally block
// of any code threw it again, after a collection had freed the struct.
TEST_F(ProgramTest, AnExceptionAFinallyBlockLeavesEndsWithItsCode)
{
    const std::string thrown = Do(Call("@@throw@@", {Call("@@NewObject@@")}));
    const std::string create = TryFinally("a", thrown + Say("not reached"), Say("left") + "exit.i\n");
    const std::string later = TryFinally("b", Say("try"), Say("finally")) + Say("after") + Do(Call("game_end"));
    const std::string step = SetVar("n", Add(Var("n"), N(1))) + When("n", 2, Do(Call("gc_collect"))) + When("n", 4, later);
    Write("g.win", "project Finally\nspeed 60\ncode c\n" + SetVar("n", N(0)) + create + "end\ncode s\n" + step +
                       "end\nobject o\nevent 0 0 c\nevent 3 0 s\nroom r0\ninstance 0 100001\nroom-order 0\n");
    for (const char* loopKind : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        SCOPED_TRACE(loopKind);
        const ProgramRun run = Run({"-game", "g.win"}, {loopKind});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("ERROR")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("not reached")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\nleft\n")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("\ntry\nfinally\nafter\n")) << run.out;
    }
}

// A global script that fails is reported and the start goes on; what the
// player typed before it is gone, as after any error shown.
TEST_F(ProgramTest, InputIsClearedAfterAnErrorTheGameSurvives)
{
    const std::string typed = SetBuiltin("keyboard_string", S("typed")) + SetBuiltin("keyboard_lastkey", N(65)) +
                              Do(Call("@@throw@@", {S("broken")})) + Say("not reached");
    const std::string seen =
        Say("kept", {Call("string_length", {Builtin("keyboard_string")}), Builtin("keyboard_lastkey")}) + Do(Call("game_end"));
    Write("g.win", "project Input\nspeed 60\ncode typed\n" + typed + "end\nglobal-script typed\ncode c\n" + seen +
                       "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("ERROR!!! :: ")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("not reached")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\nkept 0 0\n")) << run.out;
}

}  // namespace
}  // namespace error_recovery_games_test
}  // namespace program_test
