// Frame pixels as a game sees them: sprite_add's background removal and
// edge smoothing, and frames merged from a sprite of another size. Sprites
// are drawn without blending into a surface and every pixel read back with
// surface_getpixel_ext, so colour bits show even where alpha is 0.
#include "draw/PNGWriter.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace program_test {
namespace pixel_buffer_game_test {
namespace {

constexpr uint32_t R = 0xFF0000FFu, G = 0xFF00FF00u, B = 0xFFFF0000u, M = 0xFFFF00FFu;
constexpr int32_t kW = 4, kH = 3;

// Magenta fills the bottom-left corner, so it is the background.
constexpr uint32_t kImage[kH][kW] = {{R, R, M, M}, {R, M, M, G}, {M, M, B, B}};

// Transparent pixels take the colour of their first opaque neighbour (left,
// right, above, below); one already made transparent is never a source.
constexpr uint32_t kRemoved[kH][kW] = {
    {R, R, 0x000000FFu, 0x0000FF00u}, {R, 0x000000FFu, 0x0000FF00u, G}, {0x000000FFu, 0x00FF0000u, B, B}};

// Each opaque pixel loses 0x20 of alpha per transparent pixel around it.
constexpr uint32_t kSmoothed[kH][kW] = {{0xDF0000FFu, 0x9F0000FFu, 0x000000FFu, 0x0000FF00u},
                                        {0x9F0000FFu, 0x000000FFu, 0x0000FF00u, 0x9F00FF00u},
                                        {0x000000FFu, 0x00FF0000u, 0x9FFF0000u, 0xDFFF0000u}};

// Each sprite frame is drawn at (x, 0) of a surface `width` wide without
// blending; the game prints "p X Y VALUE" for every pixel of the surface.
struct Drawn {
    std::string sprite;  // the script value of the sprite
    int frame, x;
};

std::string Game(const std::string& create, const std::vector<Drawn>& drawn, int width)
{
    std::string draw = Do(Call("surface_set_target", {Var("t")})) + Do(Call("draw_clear_alpha", {N(0), N(0)})) +
                       Do(Call("gpu_set_blendenable", {N(0)}));
    for (const Drawn& d : drawn) draw += Do(Call("draw_sprite", {d.sprite, N(d.frame), N(d.x), N(0)}));
    draw += Do(Call("gpu_set_blendenable", {N(1)})) + Do(Call("surface_reset_target"));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < width; ++x) draw += Say("p", {N(x), N(y), Call("surface_getpixel_ext", {Var("t"), N(x), N(y)})});
    draw += Do(Call("game_end"));
    return "project Test\nspeed 60\ncode e0\n" + SetVar("t", Call("surface_create", {N(width), N(kH)})) + create +
           "end\ncode e8\n" + draw + "end\nobject o\nevent 0 0 e0\nevent 8 0 e8\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

class PixelBufferGameTest : public ProgramTest {
protected:
    void WritePng(const char* name, const uint32_t* pixels, int w, int h)
    {
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_EncodeRGBA(pixels, w, h, &png, nullptr));
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::ssize(png));
    }

    // The surface's pixels, row by row.
    std::vector<uint32_t> Play(const std::string& description, int width)
    {
        Write("g.win", description);
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        std::vector<uint32_t> seen(static_cast<size_t>(width) * kH, 0x12345678u);
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            int x = 0, y = 0;
            double value = 0;
            if (sscanf(line.c_str(), "p %d %d %lf", &x, &y, &value) == 3 && x >= 0 && x < width && y >= 0 && y < kH)
                seen[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(value);
        }
        return seen;
    }
};

// Three sprites from the same file, (removeback, smooth) = (0, 0), (1, 0),
// (1, 1), drawn side by side.
TEST_F(PixelBufferGameTest, SpriteAddRemovesTheBackgroundAndSmoothsItsEdge)
{
    WritePng("img.png", &kImage[0][0], kW, kH);
    std::string create;
    std::vector<Drawn> drawn;
    const int flags[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "s" + std::to_string(i);
        create += SetVar(name, Call("sprite_add", {S("img.png"), N(1), N(flags[i][0]), N(flags[i][1]), N(0), N(0)}));
        drawn.push_back({Var(name), 0, i * kW});
    }
    const std::vector<uint32_t> seen = Play(Game(create, drawn, 3 * kW), 3 * kW);
    const uint32_t (*expected[3])[kW] = {kImage, kRemoved, kSmoothed};
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(expected[i][y][x], seen[static_cast<size_t>(y) * 3 * kW + i * kW + x])
                    << "sprite " << i << " pixel " << x << "," << y;
}

// Frames merged from a sprite of another size are resampled to the nearest
// source pixel: 4 wide into 2 keeps columns 0 and 2, 2 wide into 4 doubles
// each column.
TEST_F(PixelBufferGameTest, MergedFramesTakeTheNearestSourcePixel)
{
    const uint32_t four[kH][4] = {{R, G, B, M}, {G, B, M, R}, {B, M, R, G}};
    const uint32_t two[kH][2] = {{R, G}, {B, M}, {G, R}};
    WritePng("four.png", &four[0][0], 4, kH);
    WritePng("two.png", &two[0][0], 2, kH);
    const std::string add4 = Call("sprite_add", {S("four.png"), N(1), N(0), N(0), N(0), N(0)});
    const std::string add2 = Call("sprite_add", {S("two.png"), N(1), N(0), N(0), N(0), N(0)});
    const std::string create = SetVar("small", add2) + Do(Call("sprite_merge", {Var("small"), add4})) +
                               SetVar("big", add4) + Do(Call("sprite_merge", {Var("big"), add2}));
    const std::vector<uint32_t> seen = Play(Game(create, {{Var("small"), 1, 0}, {Var("big"), 1, 2}}, 6), 6);
    for (int y = 0; y < kH; ++y) {
        const uint32_t expected[6] = {four[y][0], four[y][2], two[y][0], two[y][0], two[y][1], two[y][1]};
        for (int x = 0; x < 6; ++x) EXPECT_EQ(expected[x], seen[static_cast<size_t>(y) * 6 + x]) << x << "," << y;
    }
}

}  // namespace
}  // namespace pixel_buffer_game_test
}  // namespace program_test
