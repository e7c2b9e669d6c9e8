// The display as a game sees it through the real program: a game shader
// drawing into a surface gives the same pixels whether or not the driver
// offers clip control.
#include "games/GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace {

class DisplayGamesTest : public ProgramTest {};

// Passes the vertex colour through the game's matrices.
constexpr const char* kFlatShader =
    "shader flat\nvertex\n#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;\n"
    "uniform mat4 vx_Matrices[5];\nout vec4 v_colour;\nvoid main()\n{\n"
    "    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];\n    v_colour = in_Colour;\n}\n"
    "pixel\n#version 330 core\nin vec4 v_colour;\nout vec4 o_colour;\nvoid main() { o_colour = v_colour; }\nend\n";

// Into a 32 x 32 surface, with the game shader and then without, clockwise
// culling on: a red triangle at the top left wound one way, one at the
// bottom right wound the other way. Four pixels of each surface shown.
std::string SurfaceShaderGame()
{
    std::string body;
    for (const bool shader : {true, false}) {
        body += "push.d 32\nconv.d.v\npush.d 32\nconv.d.v\ncall.i surface_create {argc=2}\npop.v.v $s$ {self}\npush.v $s$ {self}\ncall.i surface_set_target {argc=1}\npopz.v\n" +
                Call("draw_clear", {"0"}) + (shader ? Call("shader_set", {"0"}) : "") + Call("gpu_set_cullmode", {"1"}) +
                Call("draw_set_colour", {"255"}) + Call("draw_triangle", {"1", "1", "15", "1", "1", "15", "0"}) +
                Call("draw_triangle", {"30", "30", "30", "16", "16", "30", "0"}) + Call("gpu_set_cullmode", {"0"}) +
                (shader ? Call("shader_reset", {}) : "") + "call.i surface_reset_target {argc=0}\npopz.v\n";
        for (const char* at : {"3 3", "28 28", "3 28", "28 3"}) {
            const std::string xy(at);
            const std::string x = xy.substr(0, xy.find(' ')), y = xy.substr(xy.find(' ') + 1);
            body += "push.s \"px \"\nconv.s.v\npush.d " + y + "\nconv.d.v\npush.d " + x +
                    "\nconv.d.v\npush.v $s$ {self}\ncall.i surface_getpixel {argc=3}\ncall.i string {argc=1}\n"
                    "add.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
        }
    }
    return "project Test\nspeed 60\n" + std::string(kFlatShader) + Code("step", body + Call("game_end", {})) +
           "object o_draw\nevent 3 0 step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(DisplayGamesTest, ShadersDrawIntoSurfacesAlikeWithAndWithoutClipControl)
{
    Write("g.win", SurfaceShaderGame());
    const ProgramRun native = Run({"-game", "g.win"});
    ASSERT_EQ(0, native.exitCode) << native.out << native.err;
    const std::vector<std::string> pixels = Tagged(native.out, "px");
    // Upright, and the culling kept one triangle: the same in both surfaces.
    ASSERT_EQ(8u, pixels.size()) << native.out;
    EXPECT_EQ(std::vector<std::string>(pixels.begin(), pixels.begin() + 4),
              std::vector<std::string>(pixels.begin() + 4, pixels.end()));
    EXPECT_EQ("0", pixels[2]);
    EXPECT_EQ("0", pixels[3]);
    EXPECT_NE(pixels[0], pixels[1]);

    const ProgramRun without = Run({"-game", "g.win"}, {"RAVLIN_NO_CLIP_CONTROL=1"});
    ASSERT_EQ(0, without.exitCode) << without.out << without.err;
    EXPECT_EQ(pixels, Tagged(without.out, "px")) << without.out;
}

}  // namespace
}  // namespace program_test
