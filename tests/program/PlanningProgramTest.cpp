// mp_grid_draw in a game run by the real program: blocked cells red, free
// ones green, at the drawing alpha, captured with screen_save.
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <cstring>

namespace program_test {
namespace planning_program_test {
namespace {

TEST_F(ProgramTest, GridsDrawBlockedCellsRedAndFreeOnesGreen)
{
    // A 3 x 2 grid of 8 x 8 cells from (4, 4), the middle top cell blocked,
    // drawn opaque over black. Each cell reaches a pixel into the next, which
    // is drawn over it, and the last ones a pixel past the grid.
    const std::string shot = "grid.png";
    const std::string step = Call("draw_clear", {0}) + Call("mp_grid_create", {4, 4, 3, 2, 8, 8}) +
                             Call("mp_grid_add_cell", {0, 1, 0}) + Call("mp_grid_draw", {0}) + "push.s \"" + shot +
                             "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" + Call("game_end", {});
    Write("g.win", "project Test\nspeed 60\ncode e3_0\n" + step +
                       "end\nobject o_draw\nevent 3 0 e3_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
    ASSERT_FALSE(picture.rgba.empty()) << run.out;
    auto at = [&](int32_t x, int32_t y) {
        uint32_t v;
        memcpy(&v, &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4], 4);
        return v;
    };
    constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF008000u, kBlack = 0xFF000000u;
    struct Pixel {
        int32_t x, y;
        uint32_t colour;
    };
    const Pixel pixels[] = {{4, 4, kGreen},   {11, 11, kGreen}, {12, 4, kRed},   {19, 11, kRed},  {20, 4, kGreen},
                            {6, 14, kGreen},  {16, 18, kGreen}, {28, 20, kGreen}, {29, 21, kBlack}, {3, 3, kBlack},
                            {40, 10, kBlack}};
    for (const Pixel& p : pixels) EXPECT_EQ(p.colour, at(p.x, p.y)) << p.x << "," << p.y;
}

}  // namespace
}  // namespace planning_program_test
}  // namespace program_test
