// Filled shapes drawn by a game run by the real program, captured with
// screen_save and compared with the fill model in tools/fillmodel.py:
// exactly when opaque, within one when blended; in windows (and rooms) of
// several sizes.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace program_test {
namespace shape_games_test {
namespace {

struct Shape {
    const char* builtin;
    const char* model;  // the model's kind
    std::vector<std::string> args;
    uint32_t rgb;  // 0xRRGGBB
    double alpha = 1;
    bool outlineArgument = true;  // the built-in takes an outline flag (given false)
};

std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string ModelArgument(const Shape& s)
{
    std::string text = std::string(s.model) + ":";
    for (const std::string& a : s.args) text += a + ",";
    text += Hex(s.rgb, 6);
    if (s.alpha < 1) text += Hex(static_cast<uint32_t>(s.alpha * 255), 2);
    return text;
}

std::string Script(const Shape& s)
{
    const uint32_t bgr = (s.rgb & 0xFF) << 16 | (s.rgb & 0xFF00) | s.rgb >> 16;
    std::vector<std::string> args = s.args;
    if (s.outlineArgument) args.push_back("0");
    return Call("draw_set_colour", {std::to_string(bgr)}) + Call("draw_set_alpha", {std::to_string(s.alpha)}) +
           Call(s.builtin, args);
}

struct Scene {
    const char* what;
    std::vector<Shape> shapes;
    CaptureMatch match;
};

// Corners and centres off the pixel grid's diagonals, so that no edge runs
// through a pixel centre except where the rectangles put it on purpose.
const Scene kScenes[] = {
    {"opaque shapes",
     {{"draw_rectangle", "rect", {"10", "10", "20", "20"}, 0xFF0000},
      {"draw_rectangle", "rect", {"40", "20", "30", "10"}, 0x00FF00},
      {"draw_circle", "circle", {"60.3", "30.1", "12"}, 0x0000FF},
      {"draw_ellipse", "ellipse", {"90", "8", "130", "30"}, 0xFFFF00},
      {"draw_roundrect_ext", "roundrect", {"100.2", "40.7", "150.6", "70.1", "12", "8"}, 0x00FFFF},
      {"draw_roundrect_ext", "roundrect", {"5.3", "110.2", "25.7", "116.1", "100", "100"}, 0xFF8000},
      {"draw_triangle", "triangle", {"10.3", "60.1", "50.6", "72.2", "23.1", "101.7"}, 0xFF00FF},
      {"draw_line_width", "linewidth", {"60", "90", "130", "110", "5"}, 0xFFFFFF, 1, false}},
     CaptureMatch::Exact},
    {"shapes at alpha 0.5 over others",
     {{"draw_rectangle", "rect", {"10", "10", "40", "40"}, 0xFF0000},
      {"draw_circle", "circle", {"35.3", "30.1", "14"}, 0x0000FF, 0.5},
      {"draw_ellipse", "ellipse", {"60", "8", "130", "50"}, 0xFFFFFF, 0.5},
      {"draw_roundrect_ext", "roundrect", {"80.2", "30.7", "150.6", "100.1", "20", "30"}, 0x00FF00, 0.5}},
     CaptureMatch::Blended},
};

// Window and room sizes the games run at; the shapes lie in the top-left 160 x 120.
constexpr std::pair<int, int> kSizes[] = {{160, 120}, {640, 480}, {800, 600}};

class ShapeGamesTest : public ProgramTest {
protected:
    RgbaPicture Model(const Scene& scene)
    {
        std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tools/fillmodel.py " + Path("model.png") +
                              " 160 120 000000";
        for (const Shape& s : scene.shapes) command += " " + ModelArgument(s);
        if (std::system(command.c_str()) != 0) return {};
        return LoadPngPicture(Path("model.png"));
    }
    // The drawer draws the scene over black; the controller saves the
    // window's top-left 160 x 120 in its second step.
    std::string Game(const Scene& scene, int w, int h)
    {
        std::string draw = Call("draw_clear", {"0"});
        for (const Shape& s : scene.shapes) draw += Script(s);
        const std::string width = std::to_string(w), height = std::to_string(h);
        return "project Test\nspeed 60\nwindow " + width + " " + height + " 0\n" + Code("scene", draw) +
               Code("save", SaveInSecondStep("shot.png", 160, 120)) +
               Code("start", SetSelf("f", "0")) +
               "object o_draw\nevent 8 0 scene\nobject o_save\nevent 0 0 start\nevent 3 0 save\n"
               "room r0 width=" + width + " height=" + height + "\ninstance 0 100001\ninstance 1 100002\nroom-order 0\n";
    }
};

TEST_F(ShapeGamesTest, FilledShapesMatchTheFillModel)
{
    for (const Scene& scene : kScenes) {
        const RgbaPicture model = Model(scene);
        ASSERT_FALSE(model.rgba.empty());
        for (const auto& [w, h] : kSizes) {
            SCOPED_TRACE(std::string(scene.what) + " at " + std::to_string(w) + " x " + std::to_string(h));
            Write("g.win", Game(scene, w, h));
            const ProgramRun run = Run({"-game", "g.win"});
            ASSERT_EQ(0, run.exitCode) << run.out << run.err;
            EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, scene.match)) << run.out << run.err;
            std::remove(InSaveArea("shot.png").c_str());
        }
    }
}

}  // namespace
}  // namespace shape_games_test
}  // namespace program_test
