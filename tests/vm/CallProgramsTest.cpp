// Calls, built-in variables and typed operands through the real program:
// who is other inside a method, what a built-in called back with too few
// arguments reads, push.b without an instance, and constants read as the
// operation declares them. Under CTest these run with and without the
// register form.
#include "program/RunProgram.h"

namespace program_test {
namespace call_programs_test {
namespace {

std::string Text(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string Int(int n) { return "push.i.e " + std::to_string(n) + "\nconv.i.v\n"; }
std::string CallOf(const std::string& name, int argc)
{
    return "call.i " + name + " {argc=" + std::to_string(argc) + "}\n";
}
// Prints the value on top.
std::string Print() { return CallOf("show_debug_message", 1) + "popz.v\n"; }
// A new struct in a global, with its tag.
std::string TaggedStruct(const std::string& global, const std::string& tag)
{
    return CallOf("@@NewVXLObject@@", 0) + "pop.v.v $" + global + "$ {global}\n" + Text(tag) + Text("tag") + "push.v $" +
           global + "$ {global}\n" + CallOf("struct_set", 3) + "popz.v\n";
}
// call.v: the callable on top of the self value, the one argument below.
std::string CallValue(const std::string& argument, const std::string& selfValue, const std::string& callable)
{
    return Text(argument) + selfValue + callable + "call.v {argc=1}\npopz.v\n";
}
// The output from the first `from` on, as long as `expected`.
std::string From(const std::string& out, const std::string& from, const std::string& expected)
{
    const size_t at = out.find(from);
    return at == std::string::npos ? "" : out.substr(at, expected.size());
}

class CallPrograms : public ProgramTest {};

// o_a meets o_b: in its collision event self is o_a ("a") and other o_b
// ("b"). The script prints its argument, its self's tag and its other's.
std::string MethodOtherGame(const std::string& options)
{
    const std::string unbound = "pushref vxl_Script_show\npush.v $undefined$ {builtin}\n" + CallOf("method", 2);
    const std::string bound = "pushref vxl_Script_show\npush.v $bnd$ {global}\n" + CallOf("method", 2);
    const std::string collide =
        Text("a") + "pop.v.v $tag$ {self}\n" + TaggedStruct("st", "struct") + TaggedStruct("bnd", "bound") +
        CallValue("unbound", "push.v $st$ {global}\n", unbound) +  //
        CallValue("bound", "push.v $st$ {global}\n", bound) +      //
        CallValue("number", "push.v $st$ {global}\n", "pushref vxl_Script_show\n") +
        // method_call(method(bnd, show), ["native"]): a native caller
        Text("native") + CallOf("@@NewVXLArray@@", 1) + bound + CallOf("method_call", 2) + "popz.v\n" +
        CallOf("game_end", 0) + "popz.v\n";
    const std::string show = "push.v $argument0$ {builtin}\n" + Text(" ") + "add.v.v\npush.v $tag$ {self}\nadd.v.v\n" +
                             Text(" ") + "add.v.v\npush.v $tag$ {other}\nadd.v.v\n" + Print() + "push.i.e 0\nconv.i.v\nret.v\n";
    return "project Test\nspeed 60\n" + options + "sprite s_box 16 16 frames=1\ncode collide\n" + collide +
           "end\ncode b_create\n" + Text("b") + "pop.v.v $tag$ {self}\nend\nscript show 1\n" + show +
           "end\nobject o_a sprite=0\nevent 4 1 collide\nobject o_b sprite=0\nevent 0 0 b_create\n"
           "room r0\ninstance 0 100001 x=10 y=10\ninstance 1 100002 x=12 y=12\nroom-order 0\n";
}

TEST_F(CallPrograms, AMethodCalledOnAValueGetsTheCallersSelfAsOtherUnlessTheOptionsSayNo)
{
    struct Case {
        const char* options;
        const char* printed;
    };
    const Case cases[] = {
        // The default: an unbound method gets the caller's self, a bound one
        // the object it was called on; a bare function number never.
        {"", "unbound struct a\nbound bound struct\nnumber struct b\nnative bound a\n"},
        {"options 0 0\n", "unbound struct a\nbound bound struct\nnumber struct b\nnative bound a\n"},
        // Option bit 32: other stays the caller's other.
        {"options 4294967296 0\n", "unbound struct b\nbound bound b\nnumber struct b\nnative bound b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Write("t.win", MethodOtherGame(c.options));
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(c.printed, From(run.out, "unbound ", c.printed)) << run.out << run.err;
    }
}

TEST_F(CallPrograms, BuiltinsCalledThroughMethodsAndCallbacksGetUndefinedForMissingArguments)
{
    // string_replace_all(s, "0", undefined) replaces "0" by "undefined".
    const std::string create =
        // array_map calls it with (element, index)
        "pushref string_replace_all\n" + Text("a0b") + CallOf("@@NewVXLArray@@", 1) + CallOf("array_map", 2) +
        "pop.v.v $mapped$ {global}\n" + Int(0) + "push.v $mapped$ {global}\n" + CallOf("array_get", 2) + Print() +
        // call.v with two of its three arguments
        Int(0) + Text("a0b") + Int(-1) + "pushref string_replace_all\ncall.v {argc=2}\n" + Print() +
        // method_call(string_length, []): string_length(undefined)
        CallOf("@@NewVXLArray@@", 0) + "pushref string_length\n" + CallOf("method_call", 2) + Print() +
        // call_later(1, time_source_units_frames, place_free): place_free()
        // next frame, which wants numbers
        "pushref place_free\n" + Int(1) + Int(1) + CallOf("call_later", 3) + "popz.v\n";
    const std::string step = "push.v $frames$ {self}\n" + Int(1) + "add.v.v\npop.v.v $frames$ {self}\n" +
                             "push.v $frames$ {self}\n" + Int(5) + "set.v.v {lt}\nbt go\n" + Text("no error") + Print() +
                             CallOf("game_end", 0) + "popz.v\ngo:\n";
    Write("t.win", "project Test\nspeed 60\ncode create\n" + Int(0) + "pop.v.v $frames$ {self}\n" + create +
                       "end\ncode step\n" + step + "end\nobject o\nevent 0 0 create\nevent 3 0 step\nroom r0\n"
                       "instance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_LT(run.exitCode, 128) << run.out << run.err;
    const std::string printed = "aundefinedb\naundefinedb\n9\n";
    EXPECT_EQ(printed, From(run.out, "aundefinedb\n", printed)) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              (run.out + run.err).find("incorrect type (undefined) expecting a Number"))
        << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("no error")) << run.out;
}

TEST_F(CallPrograms, PushBuiltinOfAnInstanceVariableWithNoInstanceIsAnError)
{
    // delta_time sits among the instance's variables but belongs to the
    // frame: it reads without an instance.
    const std::string step = "push.b.v $delta_time$\n" + CallOf("string", 1) + Print() + Text("read delta_time") +
                             Print() + "push.b.v $y$\n" + CallOf("string", 1) + Print() + Text("not reached") + Print() +
                             CallOf("game_end", 0) + "popz.v\n";
    Write("t.win", "project Test\nspeed 60\ncode step\n" + step +
                       "end\nobject o\nevent 3 0 step\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_LT(run.exitCode, 128) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              (run.out + run.err).find("Unable to find any instance for object index '-4' name '(null)'"))
        << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("not reached")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("read delta_time")) << run.out;
}

TEST_F(CallPrograms, AConstantIsReadAsTheTypeTheOperationDeclares)
{
    struct Case {
        const char* name;
        const char* code;  // leaves one value on top
        const char* printed;
    };
    // 4607182418800017408 and 1065353216 are the bits of 1.0 as a double
    // and as a float.
    const Case cases[] = {
        {"int64 bits under add.d.v", "push.d 5\nconv.d.v\npush.l 4607182418800017408\nadd.d.v\n", "6"},
        {"int64 bits under set.d.v", "push.d 5\nconv.d.v\npush.l 4607182418800017408\nset.d.v {gt}\nconv.b.v\n", "1"},
        {"a real under add.v.l", "push.d 1\npush.d 5\nconv.d.v\nadd.v.l\n", "4607182418800017408"},
        // A float operand is refused: last, since it ends the event.
        {"int32 bits under add.f.v", "push.d 5\nconv.d.v\npush.i 1065353216\nadd.f.v\n", nullptr},
    };
    std::string create, expected;
    for (const Case& c : cases) {
        create += Text(std::string(c.name) + ": ") + c.code + CallOf("string", 1) + "add.v.v\n" + Print();
        if (c.printed) expected += std::string(c.name) + ": " + c.printed + "\n";
    }
    Write("t.win", "project Test\nspeed 60\ncode create\n" + create +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(expected, From(run.out, cases[0].name, expected)) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("DoAdd :: Execution Error")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("add.f.v: ")) << run.out;
}

}  // namespace
}  // namespace call_programs_test
}  // namespace program_test
