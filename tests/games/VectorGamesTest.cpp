// Vector sprites of both layouts drawn by a game run by the real program,
// captured with screen_save_part and compared with the fill model in
// tools/fillmodel.py given the same triangles: first-layout white comes out
// 254, second-layout 255; scales mirror, frame -1 is the last frame, the
// origin moves the shape.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <cstdio>
#include <cstdlib>

namespace program_test {
namespace vector_games_test {
namespace {

struct Rect {
    float l, t, r, b;
    const char* colour;  // the model's RRGGBBAA
};

// A sprite drawn at (x, y) with its scales; its rectangles in the sprite's pixels.
struct Placed {
    int32_t sprite;
    int32_t frame;
    float x, y, xs, ys;
    int32_t ox, oy;
    std::vector<Rect> rects;
};

const char* const kSprites =
    "vector-sprite spr_first kind=1 version=9\n"
    "vector-rect 0 0 10 6 0xFF0000FF\n"
    "vector-rect 4 4 12 12 0xFF00FF00\n"
    "vector-sprite spr_second kind=3 version=4 ox=2 oy=2\n"
    "vector-rect 0 0 8 8 0xFFFF0000\n"
    "vector-rect 0 0 16 4 0xFF00FFFF frame=1\n";

const Placed kDraws[] = {
    {0, 0, 10, 10, 2, 2, 0, 0, {{0, 0, 10, 6, "FE0000FE"}, {4, 4, 12, 12, "00FE00FE"}}},
    {1, -1, 60, 40, 1, 1, 2, 2, {{0, 0, 16, 4, "FFFF00FF"}}},
    {0, 0, 120, 60, -1, 3, 0, 0, {{0, 0, 10, 6, "FE0000FE"}, {4, 4, 12, 12, "00FE00FE"}}},
};

std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// The two triangles of a rectangle as the model's triangles (which it moves
// by one pixel, so they are given one pixel up and left).
std::string ModelTriangles(const Placed& p, const Rect& r)
{
    auto at = [&](float x, float y) {
        return Number((x - p.ox) * p.xs + p.x - 1) + "," + Number((y - p.oy) * p.ys + p.y - 1) + ",";
    };
    const std::string a = at(r.l, r.t), b = at(r.r, r.t), c = at(r.r, r.b), d = at(r.l, r.b);
    return " triangle:" + a + b + c + r.colour + " triangle:" + a + c + d + r.colour;
}

class VectorGamesTest : public ProgramTest {
protected:
    RgbaPicture Model()
    {
        std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tools/fillmodel.py " + Path("model.png") +
                              " 160 120 000000";
        for (const Placed& p : kDraws)
            for (const Rect& r : p.rects) command += ModelTriangles(p, r);
        if (std::system(command.c_str()) != 0) return {};
        return LoadPngPicture(Path("model.png"));
    }
    std::string Game()
    {
        std::string draw = Call("draw_clear", {"0"});
        for (const Placed& p : kDraws)
            draw += Call("draw_sprite_ext", {std::to_string(p.sprite), std::to_string(p.frame), Number(p.x),
                                             Number(p.y), Number(p.xs), Number(p.ys), "0", "16777215", "1"});
        return std::string("project Test\nspeed 60\n") + kSprites + Code("scene", draw) +
               Code("save", SaveInSecondStep("shot.png", 160, 120)) +
               Code("start", SetSelf("f", "0")) +
               "object o_draw\nevent 8 0 scene\nobject o_save\nevent 0 0 start\nevent 3 0 save\n"
               "room r0\ninstance 0 100001\ninstance 1 100002\nroom-order 0\n";
    }
};

TEST_F(VectorGamesTest, BothLayoutsMatchTheFillModel)
{
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture model = Model();
    ASSERT_FALSE(model.rgba.empty());
    EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, CaptureMatch::Blended)) << run.out << run.err;
}

}  // namespace
}  // namespace vector_games_test
}  // namespace program_test
