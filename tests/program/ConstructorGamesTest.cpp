// `new` on constructors named by a script id or an asset reference, through
// the real program.
#include "ScriptText.h"

namespace program_test {
namespace constructor_games_test {
namespace {

// The constructor B: sets y to 2.
const char kConstructorB[] = "constructor B 0\npush.d 2\nconv.d.v\npop.v.v $y$ {self}\n"
                             "push.d 0\nconv.d.v\nret.v\nend\n";

std::string New(const std::string& constructor) { return Call("@@NewVXLObject@@", {constructor}); }
std::string GlobalExists() { return Call("variable_global_exists", {S("B")}); }

std::string Game(const std::string& create)
{
    return "project Test\nspeed 60\n" + std::string(kConstructorB) + "code c_create\n" + create +
           Do(Call("game_end")) + "end\nobject o_ctl\nevent 0 0 c_create\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

// Either way of naming the script makes the global variable named after it
// (a method value), and the object is made.
TEST_F(ProgramTest, NewOnAScriptMakesTheGlobalNamedAfterIt)
{
    const struct {
        const char* way;
        std::string constructor;
    } ways[] = {{"script id", N(100000)}, {"asset reference", Call("asset_get_index", {S("B")})}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        Write("t.win", Game(Say("before", {GlobalExists()}) + SetVar("o", New(w.constructor)) +
                            Say("made", {"push.v $o$ {self}\npush.v $y$ {stacktop}\n"}) + Say("after", {GlobalExists()}) +
                            Say("global", {Call("typeof", {Call("variable_global_get", {S("B")})})}) +
                            SetVar("o", New(w.constructor)) + Say("again", {"push.v $o$ {self}\npush.v $y$ {stacktop}\n"})));
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        EXPECT_EQ(0, run.exitCode) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("before 0\nmade 2\nafter 1\nglobal method\nagain 2\n")) << run.out;
    }
}

}  // namespace
}  // namespace constructor_games_test
}  // namespace program_test
