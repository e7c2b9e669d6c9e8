// Errors raised in callbacks that the frame itself runs (time sources),
// reported through the real program: the report names no event, the
// failing function, and keeps its closing line on a line of its own.
#include "ScriptText.h"

namespace program_test {
namespace callback_error_program_test {
namespace {

// call_later(1, frames, callback) in the Create event; frame 4 would end
// the game, had the callback not ended it first.
std::string Game(const std::string& callback)
{
    return "project Test\nspeed 60\nscript s_bad\n" + Do(Call("real", {S("abc")})) + "end\ncode c_create\n" +
           SetVar("f", N(0)) + Do(Call("call_later", {N(1), N(1), callback})) + "end\ncode c_step\n" +
           SetVar("f", Add(Var("f"), N(1))) + When("f", 4, Say("not reached") + Do(Call("game_end"))) +
           "end\nobject o_run\nevent 0 0 c_create\nevent 3 0 c_step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

const std::string kRule(92, '#');

TEST_F(ProgramTest, ATimeSourceCallbacksErrorNamesNoEvent)
{
    const struct {
        const char* what;
        std::string callback;
        std::string report;
    } cases[] = {
        {"script", N(100000),
         "unable to convert string \"abc\" to number\nat vxl_Script_s_bad\n" + kRule + "\nvxl_Script_s_bad (line 0)\n"},
        // An unset global named like a built-in reads as a method value.
        {"built-in by its number", Call("method_get_index", {"push.v $string_copy$ {global}\n"}),
         "string_copy argument 2 incorrect type (undefined) expecting a Number (QZGI32)\n" + kRule + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("g.win", Game(c.callback));
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(1, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("not reached")) << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("ERROR!!! :: " + kRule + "\nERROR in action number 1\nof <Unknown Event> for object <undefined>:\n" +
                               c.report))
            << run.out;
    }
}

}  // namespace
}  // namespace callback_error_program_test
}  // namespace program_test
