// Sizes a script gives for what it makes are checked against the 1 GiB
// limit before anything is allocated: past it the built-in raises the
// allocation error (which the game can catch) and the game goes on. An
// array's limit is in bytes of items (16 each), whether a built-in or an
// element write asks for the length.
#include "program/ScriptText.h"

namespace program_test {
namespace script_size_program_test {
namespace {

struct SizeCase {
    const char* tag;
    std::string code;       // the statement that asks for the size
    const char* bytes;      // the size the error names; null: no error
};

TEST_F(ProgramTest, ScriptSizesPastTheLimitRaiseTheAllocationErrorWithoutAllocating)
{
    const std::string surface = Var("s");
    const std::vector<SizeCase> cases = {
        {"vertex", Do(Call("vertex_create_buffer_ext", {N(-1)})), "4294967295"},
        {"buffer", Do(Call("buffer_create", {N(1073741825), N(0), N(1)})), "1073741825"},
        {"resize", Do(Call("buffer_resize", {Var("b"), N(2147483647)})), "2147483647"},
        {"grid", Do(Call("ds_grid_create", {N(16384), N(8192)})), "2147483648"},
        // A surface past the limit fails as any refused surface does: -1.
        {"surface", Do(Call("surface_create", {N(16385), N(16384)})), nullptr},
        {"sprite", Do(Call("sprite_create_from_surface", {surface, N(0), N(0), N(20000), N(20000), N(0), N(0), N(0), N(0)})),
         "1600000000"},
        {"array", Do(Call("array_create", {N(67108865)})), "1073741840"},
        // Refused before the function is called once for each element.
        {"arrayext", Do(Call("array_create_ext", {N(100000000), "pushref abs\n"})), "1600000000"},
        {"arrayresize", Do(Call("array_resize", {Var("a"), N(100000000)})), "1600000000"},
        // a[100000000] = 1
        {"element", "push.i.e 1\nconv.i.v\npush.i 100000000\npop.v.v $a$ {self, indexed}\n", "1600000016"},
        {"smallbuffer", Do(Call("buffer_create", {N(1048576), N(0), N(1)})), nullptr},
        {"smallgrid", Do(Call("ds_grid_create", {N(1000), N(1000)})), nullptr},
        {"smallarray", Do(Call("array_create", {N(1000000)})), nullptr},
    };
    std::string create = SetVar("b", Call("buffer_create", {N(16), N(0), N(1)})) +
                         SetVar("s", Call("surface_create", {N(8), N(8)})) + SetVar("a", Call("array_create", {N(3)}));
    for (const SizeCase& c : cases) create += Try(c.code, c.tag);
    // The refused writes left the array as it was.
    create += Say("kept", {Call("array_length", {Var("a")})});
    create += Say("went on") + Do(Call("game_end"));
    Write("g.win", "project Sizes\nspeed 60\ncode c\n" + create +
                       "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    for (const SizeCase& c : cases) {
        const std::string tag = std::string("\n") + c.tag + " ";
        const size_t at = run.out.find(tag);
        if (!c.bytes) {
            EXPECT_EQ(std::string::npos, at) << c.tag << "\n" << run.out;
            continue;
        }
        ASSERT_NE(std::string::npos, at) << c.tag << "\n" << run.out;
        const std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(std::string::npos, line.find(std::string("Attempting to allocate ") + c.bytes + " bytes")) << line;
    }
    EXPECT_NE(std::string::npos, run.out.find("\nkept 3\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("went on\n")) << run.out;
}

}  // namespace
}  // namespace script_size_program_test
}  // namespace program_test
