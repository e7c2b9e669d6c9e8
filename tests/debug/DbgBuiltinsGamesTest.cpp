// The dbg built-ins and ref_create in a game run by the real program: the
// reference table's first index and capacity, the messages of refused
// arguments, what the list built-ins answer and the hidden variable of a
// button's callable.
#include "program/ScriptText.h"

namespace program_test {
namespace dbg_builtins_games_test {
namespace {

std::string Game()
{
    const std::string create =
        SetVar("hp", N(1)) + SetVar("r", Call("ref_create", {N(-1), S("hp")})) + Say("first", {Var("r")}) +
        Try(Do(Call("dbg_watch", {N(20)})), "watch20") +
        Try(Do(Call("ref_create", {N(-4), S("hp")})), "noone2") +
        Try(Do(Call("ref_create", {N(-4), S("hp"), N(1)})), "noone3") +
        Try(Do(Call("ref_create", {Var("r"), N(1), N(4)})), "parent") +
        Try(Do(Call("dbg_button", {S("b"), N(99999)})), "notfn") +
        Try(Do(Call("dbg_drop_down", {Var("r"), S("a,b"), Call("array_create", {N(2), S("x")})})), "labels") +
        SetVar("t", Call("dbg_button", {S("b"), S("text")})) + Say("textcallable", {Var("t")}) +
        SetVar("w", Call("dbg_watch", {N(0)})) + Say("watch0", {Call("dbg_control_exists", {Var("w")})}) +
        Say("deleted", {Call("dbg_control_delete", {Var("w")}), Call("dbg_control_exists", {Var("w")})}) +
        SetVar("b", Call("dbg_button", {S("go"), N(100000)})) +
        Say("hidden", {Call("variable_global_exists", {S("@@DbgRef0@@")})}) +
        Say("viewexists", {Call("dbg_view_exists", {N(5)})}) + Do(Call("game_end"));
    return "project Test\nspeed 60\nscript s_go\nend\ncode c\n" + create +
           "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, DbgBuiltinsAnswerAndRefuseAsTheyShould)
{
    Write("t.win", Game());
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const char* line :
         {"first ref dbgref 0", "dbg_watch argument 1 invalid reference to (dbgref) - requested 20 max is 15",
          "argument 1 needs to be function",
          "dbg_drop_down :: when value array is not provided, label array is not supported.",
          "textcallable undefined", "watch0 1", "deleted 0 0", "hidden 1", "viewexists 0"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
    // Both forms of an unresolvable target are refused; a parent with two
    // numbers is not.
    for (const char* refused : {"noone2 { script : c, line : 0, stacktrace : [ \"c (line 0)\" ], message : Unable to create a ref",
                                "noone3 { script : c, line : 0, stacktrace : [ \"c (line 0)\" ], message : Unable to create a ref"})
        EXPECT_NE(std::string::npos, run.out.find(refused)) << refused << "\n" << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("parent ")) << run.out;
}

}  // namespace
}  // namespace dbg_builtins_games_test
}  // namespace program_test
