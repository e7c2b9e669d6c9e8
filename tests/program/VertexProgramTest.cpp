// Script vertex buffers in a game run by the real program: a format ended
// first gets the first id, one rectangle is submitted from memory, another
// filled by the release-mode writers is frozen and drawn from the device,
// and the capture shows both colours; a game shader draws a format that
// carries its inputs and refuses one that lacks them.
#include "program/RunProgram.h"

#include "draw/PNGReader.h"
#include "support/TestShaders.h"

#include <array>
#include <cstdlib>

namespace program_test {
namespace vertex_program_test {
namespace {

// std::to_string writes six decimals, so 0x1000000 becomes "push.d 16777216.000000", exact for the
// ids and colours used here; conv.d.v then turns the double into the variant that calls take.
std::string Value(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
std::string Global(const char* name) { return std::string("push.v $") + name + "$ {global}\n"; }
// Calls with arguments given as assembly that pushes each; leaves the result.
std::string Invoke(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    // Arguments are pushed last to first, which leaves the first one on top of the stack when
    // call.i runs. An argument may itself be the text of another Invoke, whose result stays on the
    // stack as the value.
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
// Every call leaves a result, so statements have to pop it to keep the stack balanced.
std::string Drop(const std::string& call) { return call + "popz.v\n"; }
std::string Store(const std::string& call, const char* global) { return call + "pop.v.v $" + global + "$ {global}\n"; }

// Six vertices of a rectangle in one colour into the buffer named.
std::string Rectangle(const char* buffer, double x, double y, double w, double h, double colour)
{
    // Two triangles share the diagonal. For (0, 0, 32, 32) they are (0, 0), (32, 0), (0, 32) and
    // (32, 0), (32, 32), (0, 32).
    const double corners[6][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    std::string text = Drop(Invoke("vertex_begin", {Global(buffer), Global("fmt")}));
    // Each vertex writes position and then colour, the order in which the format added them.
    for (const auto& c : corners) {
        text += Drop(Invoke("vertex_position", {Global(buffer), Value(c[0]), Value(c[1])}));
        text += Drop(Invoke("vertex_colour", {Global(buffer), Value(colour), Value(1)}));
    }
    return text + Drop(Invoke("vertex_end", {Global(buffer)}));
}

TEST_F(ProgramTest, VertexBuffersDrawFromMemoryAndFromTheDevice)
{
    const std::string shot = "shot.png";
    // The order carries the test: fmt is stored before either rectangle begins with it, "mem" is
    // filled before vxl_release_mode and "dev" after it, the clear precedes both submits, and the
    // capture is taken before the game ends.
    const std::string step =
        Drop(Invoke("vertex_format_begin")) + Drop(Invoke("vertex_format_add_position")) +
        Drop(Invoke("vertex_format_add_colour")) + Store(Invoke("vertex_format_end"), "fmt") +
        // The first format's id is 0x1000000: its stride is found by that number.
        Drop(Invoke("show_debug_message", {Invoke("vertex_format_get_info", {Value(0x1000000)})})) +
        Drop(Invoke("show_debug_message",
                    {Invoke("vertex_get_buffer_size", {Invoke("vertex_create_buffer_ext", {Value(10)})})})) +
        Store(Invoke("vertex_create_buffer"), "mem") + Store(Invoke("vertex_create_buffer"), "dev") +
        Rectangle("mem", 0, 0, 32, 32, 0x3264C8) + Drop(Invoke("vxl_release_mode", {Value(1)})) +
        Rectangle("dev", 32, 0, 32, 32, 0x20A040) + Drop(Invoke("vertex_freeze", {Global("dev")})) +
        Drop(Invoke("draw_clear", {Value(0)})) + Drop(Invoke("vertex_submit", {Global("mem"), Value(4), Value(-1)})) +
        Drop(Invoke("vertex_submit", {Global("dev"), Value(4), Value(-1)})) +
        Drop(Invoke("screen_save", {"push.s \"" + shot + "\"\nconv.s.v\n"})) + Drop(Invoke("game_end"));
    // The globals are declared ahead of the code that uses them, and the single instance runs that
    // code in its step event.
    Write("g.win", "project Test\nspeed 60\nglobal fmt\nglobal mem\nglobal dev\ncode e3_0\n" + step +
                       "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The buffer asked for 10 bytes and reports 256. The newlines on both sides make the match a
    // whole line, not part of a longer number.
    EXPECT_NE(std::string::npos, run.out.find("\n256\n")) << run.out;
    // Position takes the first 8 bytes and colour the next 4, so the colour's offset is 8 and the
    // stride 12.
    EXPECT_NE(std::string::npos, run.out.find("stride : 12")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("{ usage : 2, type : 5, size : 4, offset : 8 }")) << run.out;
    const std::string png = ReadFile(InSaveArea(shot));
    int32_t w = 0, h = 0;
    uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, false);
    ASSERT_NE(nullptr, rgba) << run.out << run.err;
    auto at = [&](int32_t x, int32_t y) {
        uint32_t v;
        // Copying the four bytes avoids an unaligned or wrongly typed read; the size_t cast keeps
        // the offset from being computed in 32 bits.
        memcpy(&v, rgba + (static_cast<size_t>(y) * w + x) * 4, 4);
        return v;
    };
    // Script colours hold red in the low byte: 0x3264C8 is red C8, green 64, blue 32. Read as a
    // little-endian word with alpha FF on top, the pixel has the same digits as the script's
    // number.
    EXPECT_EQ(0xFF3264C8u, at(10, 10));  // R, G, B, A in memory
    EXPECT_EQ(0xFF20A040u, at(50, 10));
    // Both rectangles end at y 32, so this point still shows the clear colour.
    EXPECT_EQ(0xFF000000u, at(10, 50));
    Image_FreePNGReader();
}

// Reads position, colour and texture coordinates; draws (g, r, u).
const std::string kShader = std::string("shader sh_uv\nvertex\n") + kPassThroughVertexShader + R"(pixel
#version 330 core
in vec4 v_colour;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = vec4(v_colour.g, v_colour.r, v_uv.x, 1.0); }
end
)";

TEST_F(ProgramTest, AGameShaderReadsTheFormatsThatCarryItsInputsAndRefusesTheOthers)
{
    const std::string shot = "shot.png";
    // Builds a format with or without texture coordinates and stores its id; only the one with
    // them supplies what kShader's v_uv needs.
    auto format = [](const char* global, bool uv) {
        return Drop(Invoke("vertex_format_begin")) + Drop(Invoke("vertex_format_add_position")) +
               Drop(Invoke("vertex_format_add_colour")) + (uv ? Drop(Invoke("vertex_format_add_texcoord")) : "") +
               Store(Invoke("vertex_format_end"), global);
    };
    // Written out by hand because Rectangle sends no texture coordinates; the corners follow the
    // same two-triangle order over x 32 to 64.
    std::string uvRectangle = Drop(Invoke("vertex_begin", {Global("uv"), Global("fmtuv")}));
    // Naming the array type on the first element is enough for the list's type to be deduced; the
    // bare pairs convert to it.
    for (const auto& c : {std::array<double, 2>{32, 0}, {64, 0}, {32, 32}, {64, 0}, {64, 32}, {32, 32}}) {
        uvRectangle += Drop(Invoke("vertex_position", {Global("uv"), Value(c[0]), Value(c[1])}));
        uvRectangle += Drop(Invoke("vertex_colour", {Global("uv"), Value(0x3264C8), Value(1)}));
        // The same u at all six vertices leaves nothing to interpolate, so the whole rectangle has
        // u 0.5.
        uvRectangle += Drop(Invoke("vertex_texcoord", {Global("uv"), Value(0.5), Value(0)}));
    }
    uvRectangle += Drop(Invoke("vertex_end", {Global("uv")}));
    // "mem" is submitted twice under the shader to show what a repeated refusal logs, then "uv" to
    // show that drawing still works after it. "mem" is frozen and "uv" is not.
    const std::string step =
        format("fmt", false) + format("fmtuv", true) + Store(Invoke("vertex_create_buffer"), "mem") +
        Rectangle("mem", 0, 0, 32, 32, 0x3264C8) + Drop(Invoke("vertex_freeze", {Global("mem")})) +
        Store(Invoke("vertex_create_buffer"), "uv") + uvRectangle + Drop(Invoke("draw_clear", {Value(0)})) +
        Drop(Invoke("shader_set", {Value(0)})) + Drop(Invoke("vertex_submit", {Global("mem"), Value(4), Value(-1)})) +
        Drop(Invoke("vertex_submit", {Global("mem"), Value(4), Value(-1)})) +
        Drop(Invoke("vertex_submit", {Global("uv"), Value(4), Value(-1)})) + Drop(Invoke("shader_reset")) +
        Drop(Invoke("screen_save", {"push.s \"" + shot + "\"\nconv.s.v\n"})) + Drop(Invoke("game_end"));
    Write("g.win", std::string("project Test\nspeed 60\nglobal fmt\nglobal fmtuv\nglobal mem\nglobal uv\n") + kShader +
                       "code e3_0\n" + step +
                       "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\n"
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The layout message comes once and the draw failure twice: the second submit repeats only the
    // failure. Searching for the three lines as one string also proves that nothing is printed
    // between them.
    const std::string refused = "Could not generate input layout (is there a mismatch between your shader and vertex "
                                "format?)\nDraw failed due to invalid input layout\nDraw failed due to invalid input "
                                "layout\n";
    EXPECT_NE(std::string::npos, run.out.find(refused)) << run.out;
    const std::string png = ReadFile(InSaveArea(shot));
    int32_t w = 0, h = 0;
    uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &w, &h, false);
    ASSERT_NE(nullptr, rgba) << run.out << run.err;
    // Allows one step per channel, since 0.5 * 255 = 127.5 may round to 127 or 128. Alpha is not
    // compared.
    auto near = [&](int32_t x, int32_t y, int r, int g, int b) {
        const uint8_t* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
        return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1;
    };
    // The point lies inside the "mem" rectangle, so black means neither submit drew anything.
    EXPECT_TRUE(near(10, 10, 0, 0, 0)) << "refused";
    // The vertex colour has red C8 and green 64; the shader swaps them and puts u in blue, giving
    // 64, C8 and 80.
    EXPECT_TRUE(near(50, 10, 0x64, 0xC8, 0x80)) << "the shader's formula";
    Image_FreePNGReader();
}

}  // namespace
}  // namespace vertex_program_test
}  // namespace program_test
