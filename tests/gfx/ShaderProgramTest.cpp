// Game shaders in games run by the real program: the SHDR table's entries
// as scripts see them, a sprite drawn through a shader's formula and
// captured with screen_save, and the report of a shader that failed.
#include "program/RunProgram.h"

#include "draw/PNGReader.h"

#include <cstring>

namespace program_test {
namespace shader_program_test {
namespace {

// Writes small game descriptions, runs them in the real program and judges the result by its
// console text or by a capture read back from the save area. Shaders and Game assemble the
// description from pieces, with the test's script placed in the object's event. A shader's slot is
// its position in that text, so the numbers in the scripts depend on the order in Shaders. The SDF
// test writes its own description, because it needs a font instead of a sprite.
constexpr const char* kVertex = "vertex\n#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;\n"
                                "in vec2 in_TextureCoord;\nuniform mat4 vx_Matrices[5];\nout vec2 v_uv;\n"
                                "void main()\n{\n    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];\n"
                                "    v_uv = in_TextureCoord;\n}\n";

// (1 - r, g / 2, tint.b, 1) of the sprite's texel.
constexpr const char* kFormula = "pixel\n#version 330 core\nin vec2 v_uv;\nuniform sampler2D vx_BaseTexture;\n"
                                 "uniform vec4 u_tint;\nout vec4 o_colour;\nvoid main()\n{\n"
                                 "    vec4 t = texture(vx_BaseTexture, v_uv);\n"
                                 "    o_colour = vec4(1.0 - t.r, t.g * 0.5, u_tint.b, 1.0);\n}\n";

// The pixels of a saved PNG, four bytes R, G, B, A each (empty when unreadable).
struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // There is no range check: x and y must lie inside the picture, and rgba must not be empty,
    // which the tests assert first.
    const uint8_t* At(int32_t x, int32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Shot ReadShot(const std::string& path)
{
    const std::string png = ReadFile(path);
    Shot shot;
    const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &shot.width, &shot.height, false);
    // On a failed read rgba stays empty, and callers test for that instead of the sizes.
    if (rgba) shot.rgba.assign(rgba, rgba + static_cast<size_t>(shot.width) * shot.height * 4);
    Image_FreePNGReader();  // the pixels belong to the shared reader
    return shot;
}

// pushValue must leave exactly one value on the stack, already converted, for the call to take as
// its single argument.
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }

// The slots run from 0 for good to 4 for badPixel. The three between them have a missing or
// refused stage, so only slot 0 is able to compile.
std::string Shaders()
{
    return std::string("shader good\n") + kVertex + kFormula + "end\n" +
           "shader vertexText\nvertex\nvertex stage refused\nend\n"
           "shader pixelText\npixel\npixel stage refused\nend\n"
           "shader none\nend\n"
           "shader badPixel\n" + kVertex + "pixel\n#version 330 core\nthis is not GLSL\nend\n";
}

std::string Game(const std::string& step)
{
    std::string frame = "frame";
    // Sixteen equal texels fill the 4 x 4 sprite, so a sample anywhere inside it gives the same
    // colour.
    for (int i = 0; i < 16; ++i) frame += " 0xFF3264C8";  // R 200, G 100, B 50
    // game_end follows the step, so the program stops after the script has run once and Run can
    // return.
    return "project Test\nspeed 60\nsprite spr 4 4\n" + frame + "\n" + Shaders() + "code e3_0\n" + step +
           Call("game_end", {}) + "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, ScriptsSeeWhichShadersCompiled)
{
    std::string step;
    for (int i = 0; i < 5; ++i) step += Print("push.d " + std::to_string(i) + "\nconv.d.v\ncall.i shader_is_compiled {argc=1}\n");
    step += Print("push.s \"good\"\nconv.s.v\ncall.i asset_get_index {argc=1}\n");
    // Selecting badPixel raises the fatal error, so it must come after the prints whose output is
    // checked.
    Write("g.win", Game(step + Call("shader_set", {4})));
    const ProgramRun run = Run({"-game", "g.win"});
    // One line for each slot, in order: only the first shader compiled.
    EXPECT_NE(std::string::npos, run.out.find("1\n0\n0\n0\n0\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("Invalid shader (is it marked as incompatible type for this target?) \"none\":\n"));
    EXPECT_NE(std::string::npos, (run.out + run.err).find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: badPixel"
                                                          "\n\n\nPixel shader not compatible with this device"))
        << run.out << run.err;
    // A fatal error ends a run, so the vertex-stage report needs a second game.
    Write("g.win", Game(Call("shader_set", {1})));
    const ProgramRun vertex = Run({"-game", "g.win"});
    EXPECT_NE(std::string::npos, (vertex.out + vertex.err).find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                                                                "vertexText\n\n\nvertex stage refused"))
        << vertex.out << vertex.err;
}

TEST_F(ProgramTest, ASpriteDrawsThroughItsShadersFormula)
{
    const std::string shot = "shot.png";
    // Pushed last argument first, so the call reads handle, 0, 0, 0.25, 0 and the 0.25 lands in
    // the tint's blue. The handle is pushed last by the nested shader_get_uniform call, whose
    // result stays on the stack.
    const std::string tint = "push.d 0\nconv.d.v\npush.d 0.25\nconv.d.v\npush.d 0\nconv.d.v\npush.d 0\nconv.d.v\n"
                             "push.s \"u_tint\"\nconv.s.v\npush.d 0\nconv.d.v\ncall.i shader_get_uniform {argc=2}\n"
                             "call.i shader_set_uniform_f {argc=5}\npopz.v\n";
    // The sprite is drawn twice, through the shader at x 10 and without it at x 20, so one capture
    // shows both the formula and the reset.
    const std::string step = Call("draw_clear", {0}) + Call("shader_set", {0}) + tint + Call("draw_sprite", {0, 0, 10, 10}) +
                             Call("shader_reset", {0}) + Call("draw_sprite", {0, 0, 20, 10}) + "push.s \"" + shot +
                             "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n";
    Write("g.win", Game(step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Shot image = ReadShot(InSaveArea(shot));
    ASSERT_FALSE(image.rgba.empty()) << run.out;
    // One step of tolerance in each channel allows for rounding of halves and quarters.
    auto near = [&](int32_t x, int32_t y, int r, int g, int b) {
        const uint8_t* p = image.At(x, y);
        return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
    };
    // Red is 255 - 200 = 55, green 100 / 2 = 50 and blue 0.25 x 255 = 63.75, which rounds to 64.
    EXPECT_TRUE(near(12, 12, 55, 50, 64));
    EXPECT_TRUE(near(22, 12, 200, 100, 50));
}

// Text of an SDF font draws through the game's SDF shader, which receives the
// font's distance scale: texture width 32 x 0.4 / spread 2 = 6.4 (shown / 8).
// Its glyph quads reach out by the spread and a texel.
TEST_F(ProgramTest, AnSdfFontDrawsThroughItsShader)
{
    const std::string shot = "shot.png";
    // The shader ignores the font texture and writes its uniform as blue, so the scale can be read
    // from the picture.
    const std::string sdf = std::string("shader __qz_sdf_shader\n") + kVertex +
                            "pixel\n#version 330 core\nin vec2 v_uv;\nuniform vec2 vx_SDF_Dist_UV;\n"
                            "out vec4 o_colour;\nvoid main() { o_colour = vec4(0.0, 1.0, vx_SDF_Dist_UV.x / 8.0, 1.0); }\nend\n";
    // No shader_set is called here: drawing the text with an SDF font must select the shader by
    // itself.
    const std::string step = Call("draw_clear", {0}) + Call("draw_set_colour", {16777215}) +
                             Call("draw_set_font", {0}) + "push.s \"A\"\nconv.s.v\npush.d 10\nconv.d.v\npush.d 10\nconv.d.v\ncall.i draw_text {argc=3}\npopz.v\n" +
                             Call("draw_rectangle", {30, 10, 34, 14, 0}) + "push.s \"" + shot +
                             "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" + Call("game_end", {});
    Write("g.win", "project Test\nspeed 60\nfont f_sdf line=10 image=32x8 sdf=2\nglyph 65 1 1 4 6 6\n" + sdf +
                       "code e3_0\n" + step + "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Shot image = ReadShot(InSaveArea(shot));
    ASSERT_FALSE(image.rgba.empty()) << run.out;
    // The text starts at x 10, so x 9 is covered only because the quad reaches out to the left.
    const uint8_t* glyph = image.At(9, 10);
    EXPECT_EQ(0, glyph[0]);
    EXPECT_EQ(255, glyph[1]);
    // 6.4 / 8 = 0.8, and 0.8 x 255 = 204.
    EXPECT_NEAR(204, glyph[2], 1);
    // The SDF shader writes red 0, so the white rectangle's 255 shows that it was drawn without
    // it.
    EXPECT_EQ(255, image.At(32, 12)[0]);  // the pass ended with the text
}

}  // namespace
}  // namespace shader_program_test
}  // namespace program_test
