// A game that prints a few results of the array, string and value-to-text
// built-ins, run through the real program.
#include "program/RunProgram.h"

namespace program_test {
namespace array_string_game_test {
namespace {

std::string Number(const char* d) { return std::string("push.d ") + d + "\nconv.d.v\n"; }
std::string Text(const char* s) { return std::string("push.s \"") + s + "\"\nconv.s.v\n"; }
std::string CallOf(const char* name, int argc) { return std::string("call.i ") + name + " {argc=" + std::to_string(argc) + "}\n"; }
// Arguments are pushed last first; the value on top is printed.
std::string Print() { return CallOf("show_debug_message", 1) + "popz.v\n"; }

class ArrayStringGame : public ProgramTest {};

TEST_F(ArrayStringGame, PrintsRowsOfEachGroup)
{
    const std::string code =
        // array_create(3, 7) joined: "7,7,7"
        Number("7") + Number("3") + CallOf("array_create", 2) + Text(",") + CallOf("string_join_ext", 2) + Print() +
        // array_length(array_concat(array_create(2), array_create(3))): 5
        Number("3") + CallOf("array_create", 1) + Number("2") + CallOf("array_create", 1) + CallOf("array_concat", 2) +
        CallOf("array_length", 1) + Print() +
        // the last two elements reversed: "2-2"
        Number("-2") + Number("1") + Number("2") + Number("4") + CallOf("array_create", 2) + CallOf("array_reverse", 3) +
        Text("-") + CallOf("string_join_ext", 2) + Print() +
        Text("b") + Text("aa") + Text("aaa") + CallOf("string_replace_all", 3) + Print() +
        Text("abc") + CallOf("string_upper", 1) + Print() +
        Text("abc") + Text("bc") + CallOf("string_pos", 2) + Print() +
        Number("2") + Number("5") + Number("3.14159") + CallOf("string_format", 3) + Print() +
        Number("7") + Text("{{0}} is {0}") + CallOf("string", 2) + Print() +
        Text("ref sprite 3") + CallOf("handle_parse", 1) + CallOf("is_handle", 1) + Print() +
        Text("hello") + CallOf("handle_parse", 1) + Print();
    Write("t.win", "project Test\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("7,7,7\n5\n2-2\nba\nABC\n2\n    3.14\n{0} is 7\n1\nundefined\n")) << run.out;
}

}  // namespace
}  // namespace array_string_game_test
}  // namespace program_test
