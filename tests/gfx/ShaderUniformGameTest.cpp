// A game shader's uniforms and samplers as a game finds and fills them:
// names declared with a leading "_" or "sampler__" are found without it,
// and a vec3 array set from a flat list of floats reaches the program one
// element per register, seen in the colour it draws.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include <cstdlib>

namespace program_test {
namespace shader_uniform_game_test {
namespace {

// Builds a small game as script text, runs it through the program and checks what it prints. The
// shader mixes its colour from uniforms and not from the sprite's picture, so one pixel read back
// shows which register each float landed in. Game joins the shader sources to the step code, and
// the test then parses the "uniforms" and "pixel" lines, so both must agree on those words and on
// the order of the six handles.
constexpr const char* kVertex = "vertex\n#version 330 core\nin vec3 in_Position;\nin vec2 in_TextureCoord;\n"
                                "uniform mat4 vx_Matrices[5];\nout vec2 v_uv;\n"
                                "void main()\n{\n    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];\n"
                                "    v_uv = in_TextureCoord;\n}\n";

// The colour takes x of element 3 and y of element 1. Floats packed four to a register would put
// v[5] = 0.25 in u_arr[1].y instead of v[4] = 0.2.
constexpr const char* kPixel = "pixel\n#version 330 core\nin vec2 v_uv;\nuniform sampler2D sampler__extra;\n"
                               "uniform vec4 _u_tint;\nuniform vec3 u_arr[4];\nout vec4 o_colour;\nvoid main()\n{\n"
                               "    o_colour = vec4(u_arr[3].x, u_arr[1].y, _u_tint.b, 1.0);\n}\n";

std::string Uniform(const char* name) { return Call("shader_get_uniform", {N(0), S(name)}); }
std::string Sampler(const char* name) { return Call("shader_get_sampler_index", {N(0), S(name)}); }

std::string Game()
{
    const std::string tint = Do(Call("shader_set_uniform_f", {Uniform("u_tint"), N(0), N(0), N(0.25), N(0)}));
    // u_arr[e] = (v[3e], v[3e+1], v[3e+2]) with v[i] = i / 20.
    const std::string array = Do(Call("shader_set_uniform_f_array",
                                      {Uniform("u_arr"), Call("json_parse", {S("[0,0.05,0.1,0.15,0.2,0.25,0.3,0.35,"
                                                                               "0.4,0.45,0.5,0.55]")})}));
    // tint and array are composed above but spliced in after shader_set and before the draw, so
    // both are set while shader 0 is current. The pixel read at (1, 1) lies within the 4 by 4
    // sprite drawn at (0, 0), and game_end closes the step so that the run stops by itself.
    const std::string step =
        Say("uniforms", {Uniform("u_tint"), Uniform("_u_tint"), Uniform("tint"), Sampler("extra"),
                         Sampler("sampler__extra"), Sampler("sampler_extra")}) +
        SetVar("t", Call("surface_create", {N(8), N(8)})) + Do(Call("surface_set_target", {Var("t")})) +
        Do(Call("draw_clear", {N(0)})) + Do(Call("shader_set", {N(0)})) + tint + array +
        Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})) + Do(Call("shader_reset")) +
        Do(Call("surface_reset_target")) + Say("pixel", {Call("surface_getpixel", {Var("t"), N(1), N(1)})}) +
        Do(Call("game_end"));
    return std::string("project Test\nspeed 60\nsprite spr 4 4 frames=1 colour=0xFF0000FF\nshader arrays\n") + kVertex + kPixel +
           "end\ncode e3\n" + step + "end\nobject o\nevent 3 0 e3\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, ShaderNamesAreFoundWithoutTheirPrefixAndArraysFillOneRegisterPerElement)
{
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    int tint = -9, tintExact = -9, missing = -9, sampler = -9, samplerExact = -9, samplerMissing = -9;
    const size_t at = run.out.find("uniforms ");
    ASSERT_NE(std::string::npos, at) << run.out;
    ASSERT_EQ(6, sscanf(run.out.c_str() + at, "uniforms %d %d %d %d %d %d", &tint, &tintExact, &missing, &sampler,
                        &samplerExact, &samplerMissing))
        << run.out;
    EXPECT_GE(tint, 0);
    EXPECT_EQ(tint, tintExact);
    // Just the underscore may be left out; dropping "u_" as well finds nothing.
    EXPECT_EQ(-1, missing);
    EXPECT_GE(sampler, 0);
    EXPECT_EQ(sampler, samplerExact);
    EXPECT_EQ(-1, samplerMissing);
    const size_t p = run.out.find("pixel ");
    ASSERT_NE(std::string::npos, p) << run.out;
    // Skips the six characters of "pixel "; the ideal number is 115 + 51 * 256 + 64 * 65536 =
    // 4207475.
    const auto colour = static_cast<uint32_t>(strtod(run.out.c_str() + p + 6, nullptr));
    // (u_arr[3].x, u_arr[1].y, tint.b) = (0.45, 0.2, 0.25) as 0xBBGGRR.
    const int expected[3] = {115, 51, 64};
    // 0.45 * 255 is 114.75 and 0.25 * 255 is 63.75, so rounding may move a channel by one.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], static_cast<int>(colour >> (8 * c) & 0xFF), 1) << "channel " << c << "\n" << run.out;
}

}  // namespace
}  // namespace shader_uniform_game_test
}  // namespace program_test
