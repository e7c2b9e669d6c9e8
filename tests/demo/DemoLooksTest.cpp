// The demo as a player meets it, run by the real program for ten seconds
// with a watcher added: the score panel's label shows, the on-screen arrow
// keys show arrows pointing their ways, the bell looks like no gem, and the
// console holds what the player needs (the keys) and no running chatter.
#include "demo/DemoPicture.h"
#include "demo/DemoWatcher.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace program_test {
namespace demo_looks_test {
namespace {

constexpr int kShotFrame = 10;  // the bell is in view while the ship sets off
constexpr int kFrames = 600;    // ten seconds of play
constexpr int kMostChatter = 1;  // lines the game may print over kFrames
constexpr int32_t kWatcher = 102997;

std::string Num(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
std::string Say(const std::string& line) { return line + "call.i show_debug_message {argc=1}\npopz.v\n"; }
std::string Text(const std::string& t) { return "push.s \"" + t + "\"\nconv.s.v\n"; }

// Runs `then` in the watcher's frame `frame`.
std::string At(int frame, const std::string& then)
{
    const std::string label = "not" + std::to_string(frame);
    return "push.v $f$ {self}\n" + Num(frame) + "set.v.v {eq}\nbf " + label + "\n" + then + label + ": " + Num(0) +
           "popz.v\n";
}

// "camera X Y": where view 0's camera is.
std::string SayCamera()
{
    std::string line = Text("camera");
    for (const char* side : {"x", "y"})
        line += Text(" ") + "add.v.v\n" + Num(0) + "call.i view_get_camera {argc=1}\ncall.i camera_get_view_" + side +
                " {argc=1}\ncall.i string {argc=1}\nadd.v.v\n";
    return Say(line);
}

// Counts frames in "f"; marks the first and the last with a line, saves the
// window as look.png in frame kShotFrame (the back buffer then holds the
// frame before, drawn with the camera it reports), and ends the game after
// kFrames.
std::string WatcherStep()
{
    return "push.v $f$ {self}\n" + Num(1) + "add.v.v\npop.v.v $f$ {self}\n" + At(1, Say(Text("watch begins"))) +
           At(kShotFrame, SayCamera() + Num(600) + Num(960) + Num(0) + Num(0) + Text("look.png") +
                              "call.i screen_save_part {argc=5}\npopz.v\n") +
           At(kFrames, Say(Text("watch ends")) + "call.i game_end {argc=0}\npopz.v\n");
}

bool Light(const Rgb& c, int least) { return c.r >= least && c.g >= least && c.b >= least; }

// The pixels of the window box [x0, x1) x [y0, y1) that pass `test`.
template <typename Test>
int CountIn(const RgbaPicture& p, int x0, int y0, int x1, int y1, Test test)
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) n += test(PixelAt(p, x, y)) ? 1 : 0;
    return n;
}

// The score panel lies in the window's bottom right corner: its label
// "SCORE", white, left of its two gems (whose white highlights lie right
// of x 900).
void CheckLabel(const RgbaPicture& look)
{
    EXPECT_GE(CountIn(look, 780, 560, 900, 600, [](const Rgb& c) { return Light(c, 200); }), 60) << "SCORE label";
}

// An on-screen key (48 x 48 at GUI (x, y), a little see-through) shows a
// white arrow pointing
// (dx, dy) on a dark key: a fraction of the key is white, more of it ahead
// of the key's middle (the head) than behind (the shaft), and as much on
// either side of the arrow's line.
struct ArrowKey {
    const char* name;
    int x, y, dx, dy;
};

void CheckArrowKey(const RgbaPicture& look, const ArrowKey& key)
{
    SCOPED_TRACE(key.name);
    const auto [x0, y0] = GuiPixel(key.x, key.y);
    const auto [x1, y1] = GuiPixel(key.x + 48, key.y + 48);
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    int white = 0, ahead = 0, behind = 0, oneSide = 0, otherSide = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!Light(PixelAt(look, x, y), 210)) continue;
            ++white;
            const double along = (x + 0.5 - cx) * key.dx + (y + 0.5 - cy) * key.dy;
            const double across = (x + 0.5 - cx) * key.dy - (y + 0.5 - cy) * key.dx;
            (along > 0 ? ahead : behind) += 1;
            if (std::abs(across) > 1) (across > 0 ? oneSide : otherSide) += 1;
        }
    const int area = (x1 - x0) * (y1 - y0);
    EXPECT_GT(white, area / 10) << "an arrow to see";
    EXPECT_LT(white, area / 2) << "not a white square";
    EXPECT_GT(ahead, behind * 3 / 2) << "its head ahead";
    EXPECT_LE(std::abs(oneSide - otherSide), white / 10) << "as much on either side";
}

// The bell (an o_bell at room (300, 380)) is drawn, and in colours no gem
// has: as many pixels of such colours as half its picture's, none of the
// gem's own colours.
void CheckBell(const RgbaPicture& look, const GameDescription& demo, double camX, double camY)
{
    const auto object = std::find_if(demo.objects.begin(), demo.objects.end(),
                                     [](const GameObjectDesc& o) { return o.name == "o_bell"; });
    const auto gem = std::find_if(demo.sprites.begin(), demo.sprites.end(),
                                  [](const GameSpriteDesc& s) { return s.name == "spr_gem"; });
    ASSERT_NE(demo.objects.end(), object);
    ASSERT_NE(demo.sprites.end(), gem);
    ASSERT_LT(object->sprite, demo.sprites.size());
    const GameSpriteDesc& bell = demo.sprites[object->sprite];
    std::set<uint32_t> gemColours, bellOnly;
    for (uint32_t pixel : gem->frames.at(0))
        if (pixel >> 24) gemColours.insert(pixel);
    int bellPixels = 0;
    for (uint32_t pixel : bell.frames.at(0)) {
        if (!(pixel >> 24)) continue;
        ++bellPixels;
        if (!gemColours.count(pixel)) bellOnly.insert(pixel);
    }
    const auto [x0, y0] = WindowPixel(300 - bell.originX, 380 - bell.originY, camX, camY);
    const auto [x1, y1] = WindowPixel(300 - bell.originX + bell.width, 380 - bell.originY + bell.height, camX, camY);
    ASSERT_TRUE(x0 >= kBar && x1 <= 960 - kBar && y0 >= 0 && y1 <= 600) << "the bell in view";
    const auto in = [](const std::set<uint32_t>& colours) {
        return [&colours](const Rgb& c) {
            return std::any_of(colours.begin(), colours.end(), [&](uint32_t k) { return ColourOf(k) == c; });
        };
    };
    EXPECT_GE(CountIn(look, x0, y0, x1, y1, in(bellOnly)), bellPixels * kRoomToWindow * kRoomToWindow / 2);
    std::set<uint32_t> gemOnly;
    for (uint32_t k : gemColours)
        if (ColourOf(k) != Rgb{255, 255, 255}) gemOnly.insert(k);
    EXPECT_EQ(0, CountIn(look, x0, y0, x1, y1, in(gemOnly)));
}

// The console says the keys before play and keeps quiet while it goes on.
void CheckConsole(const std::string& out)
{
    const size_t begins = out.find("watch begins\n"), ends = out.find("watch ends\n");
    ASSERT_NE(std::string::npos, begins) << out;
    ASSERT_NE(std::string::npos, ends) << out;
    const std::string during = out.substr(begins, ends - begins);
    const int lines = static_cast<int>(std::count(during.begin(), during.end(), '\n')) - 2;  // less "camera"'s line
    EXPECT_LE(lines, kMostChatter) << during;
    std::istringstream before(out.substr(0, begins));
    bool told = false;
    for (std::string line; std::getline(before, line);) {
        bool all = true;
        for (const char* key : {"arrow keys", "on-screen arrows", "Space", "P:", "R:", "F2", "Escape"})
            all = all && line.find(key) != std::string::npos;
        told = told || all;
    }
    EXPECT_TRUE(told) << "a line naming every key:\n" << out.substr(0, begins);
}

class DemoLooks : public ProgramTest {};

TEST_F(DemoLooks, TheLabelTheArrowKeysAndTheBellShowAndTheConsoleKeepsQuiet)
{
    GameDescription demo;
    std::string error;
    ASSERT_TRUE(WriteDemoWithWatcher(dir, 0, WatcherStep(), kWatcher, &error, &demo)) << error;
    const ProgramRun run = Run({"-game", "demo.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture look = LoadPngPicture(InSaveArea("look.png", "RavlinDemo"));
    ASSERT_EQ(960, look.width);
    ASSERT_EQ(600, look.height);
    double camX = 0, camY = 0;
    const size_t camera = run.out.find("\ncamera ");
    ASSERT_NE(std::string::npos, camera) << run.out;
    std::istringstream(run.out.substr(camera + 8)) >> camX >> camY;

    CheckLabel(look);
    for (const ArrowKey& key : {ArrowKey{"left", 480, 60, -1, 0}, ArrowKey{"right", 584, 60, 1, 0},
                                ArrowKey{"up", 532, 8, 0, -1}, ArrowKey{"down", 532, 60, 0, 1}})
        CheckArrowKey(look, key);
    CheckBell(look, demo, camX, camY);
    CheckConsole(run.out);
}

}  // namespace
}  // namespace demo_looks_test
}  // namespace program_test
