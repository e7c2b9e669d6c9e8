// Sprite built-ins in games run by the real program: the sprite argument
// checked against the table and the kinds a built-in refuses.
#include "program/RunProgram.h"

namespace program_test {
namespace {

std::string Call(const std::string& name, std::initializer_list<double> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// Three sprites (the last a vector sprite) and one instance whose step runs `step`.
std::string Game(const std::string& step)
{
    return "project Test\nspeed 60\n"
           "sprite spr_a 4 4 frames=1\nsprite spr_b 4 4 frames=2\nsprite spr_v 4 4 version=1 kind=1\n"
           "code e3_0\n" + step + Call("game_end", {}) + "end\n"
           "object o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, SpriteBuiltInsRefuseBadReferencesAndKinds)
{
    struct Case {
        const char* what;
        std::string step;
        const char* message;
    };
    const Case cases[] = {
        {"index past the table", Call("draw_sprite", {7, 0, 0, 0}),
         "draw_sprite argument 1 invalid reference to (sprite) - requested 7 max is 3"},
        {"vector sprite", Call("draw_sprite_part", {2, 0, 0, 0, 2, 2, 0, 0}),
         "draw_sprite_part: not supported for vector sprites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("g.win", Game(c.step));
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
    }
}

}  // namespace
}  // namespace program_test
