// sprite_add's background removal and edge smoothing seen by a game: the
// sprite is drawn without blending into a surface and every pixel read back
// with surface_getpixel_ext, so its colour bits show even where alpha is 0.
#include "draw/PNGWriter.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include <cstdlib>
#include <sstream>

namespace program_test {
namespace background_removal_game_test {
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

// Three sprites from the same file, (removeback, smooth) = (0, 0), (1, 0),
// (1, 1), drawn side by side; "p X Y VALUE" per pixel of the surface.
std::string Game()
{
    std::string create = SetVar("t", Call("surface_create", {N(3 * kW), N(kH)}));
    std::string draw = Do(Call("surface_set_target", {Var("t")})) + Do(Call("draw_clear_alpha", {N(0), N(0)})) +
                       Do(Call("gpu_set_blendenable", {N(0)}));
    const int flags[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "s" + std::to_string(i);
        create += SetVar(name, Call("sprite_add", {S("img.png"), N(1), N(flags[i][0]), N(flags[i][1]), N(0), N(0)}));
        draw += Do(Call("draw_sprite", {Var(name), N(0), N(i * kW), N(0)}));
    }
    draw += Do(Call("gpu_set_blendenable", {N(1)})) + Do(Call("surface_reset_target"));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 3 * kW; ++x)
            draw += Say("p", {N(x), N(y), Call("surface_getpixel_ext", {Var("t"), N(x), N(y)})});
    draw += Do(Call("game_end"));
    return "project Test\nspeed 60\ncode e0\n" + create + "end\ncode e8\n" + draw +
           "end\nobject o\nevent 0 0 e0\nevent 8 0 e8\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, SpriteAddRemovesTheBackgroundAndSmoothsItsEdge)
{
    std::vector<uint8_t> png;
    ASSERT_TRUE(PNG_EncodeRGBA(&kImage[0][0], kW, kH, &png, nullptr));
    std::ofstream(Path("img.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::ssize(png));
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    uint32_t seen[kH][3 * kW] = {};
    int lines = 0;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        int x = 0, y = 0;
        double value = 0;
        if (sscanf(line.c_str(), "p %d %d %lf", &x, &y, &value) != 3 || x < 0 || x >= 3 * kW || y < 0 || y >= kH) continue;
        seen[y][x] = static_cast<uint32_t>(value);
        ++lines;
    }
    ASSERT_EQ(3 * kW * kH, lines) << run.out << run.err;
    const uint32_t (*expected[3])[kW] = {kImage, kRemoved, kSmoothed};
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(expected[i][y][x], seen[y][i * kW + x]) << "sprite " << i << " pixel " << x << "," << y;
}

}  // namespace
}  // namespace background_removal_game_test
}  // namespace program_test
