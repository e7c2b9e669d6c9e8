// The GUI pass of games run by the real program: a red rectangle drawn in
// the GUI draw event over GUI pixels [10, 30) x [10, 20) is found in a
// capture of the window, for several window sizes, application surface
// sizes, GUI sizes, letterboxing and the maximise mode. The capture leaves
// the letterbox bars out, so a letterboxed picture starts at the bar's edge.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace program_test {
namespace gui_pass_program_test {
namespace {

struct Box {
    int32_t left, top, right, bottom;  // inclusive, in captured pixels
};

struct Row {
    const char* what;
    int32_t windowWidth, windowHeight;
    bool keepAspect;
    std::string setUp;  // the controller's create event
    int32_t captureWidth, captureHeight;
    Box red;
};

std::string ResizeSurface(int32_t w, int32_t h)
{
    return "push.d " + std::to_string(h) + "\nconv.d.v\npush.d " + std::to_string(w) +
           "\nconv.d.v\npush.v $application_surface$ {builtin}\ncall.i surface_resize {argc=3}\npopz.v\n";
}
std::string GuiSize(int32_t w, int32_t h)
{
    return Call("display_set_gui_size", {std::to_string(w), std::to_string(h)});
}
std::string Maximise(const std::vector<std::string>& args) { return Call("display_set_gui_maximise", args); }

const Row kRows[] = {
    {"by default GUI pixels are window pixels", 640, 480, false, "", 640, 480, {10, 10, 29, 19}},
    {"a GUI half the window's size is drawn doubled", 640, 480, false, GuiSize(320, 240), 640, 480, {20, 20, 59, 39}},
    {"without a GUI size the GUI follows the application surface", 640, 480, false, ResizeSurface(320, 240), 640,
     480, {20, 20, 59, 39}},
    {"a surface larger than the window halves the GUI", 320, 240, false, ResizeSurface(640, 480), 320, 240,
     {5, 5, 14, 9}},
    // Bars of 120 on both sides; the GUI spans the 720 x 540 between them.
    {"letterboxed left and right the GUI starts at the bar", 960, 540, true,
     ResizeSurface(320, 240) + GuiSize(360, 270), 720, 540, {20, 20, 59, 39}},
    // Bars of 140 above and below; the GUI spans the 480 x 360 between them.
    {"letterboxed above and below the GUI starts at the bar", 480, 640, true,
     ResizeSurface(320, 240) + GuiSize(240, 180), 480, 360, {20, 20, 59, 39}},
    {"maximised the GUI is the window's top-left at the scales", 640, 480, false, Maximise({"2", "3"}), 640, 480,
     {20, 30, 59, 59}},
    {"maximised with offsets the GUI origin moves by them", 640, 480, false, Maximise({"2", "2", "40", "20"}), 640,
     480, {60, 40, 99, 59}},
    {"a GUI size leaves the maximise mode", 640, 480, false, Maximise({"2", "2", "40", "20"}) + GuiSize(320, 240), 640,
     480, {20, 20, 59, 39}},
};

// The controller draws the rectangle in its GUI event and saves the window
// in its third step.
std::string Game(const Row& row, const std::string& shot)
{
    const std::string step = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
                             "push.v $f$ {self}\npush.d 3\nconv.d.v\nset.v.v {eq}\nbf later\npush.s \"" +
                             shot + "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" + Call("game_end", {}) +
                             "later: push.d 0\nconv.d.v\npopz.v\n";
    const std::string gui = Call("draw_set_colour", {"255"}) + Call("draw_rectangle", {"10", "10", "29", "19", "0"});
    return "project Test\nspeed 60\nwindow " + std::to_string(row.windowWidth) + " " +
           std::to_string(row.windowHeight) + " " + (row.keepAspect ? "16" : "0") + "\n" +
           Code("c_create", SetSelf("f", "0") + row.setUp) + Code("c_step", step) + Code("c_gui", gui) +
           "object o_ctl\nevent 0 0 c_create\nevent 3 0 c_step\nevent 8 64 c_gui\n"
           "room r0 width=640 height=480\ninstance 0 100001\nroom-order 0\n";
}

// The smallest box around the pixels that are mostly red; -1s when none.
Box RedBox(const RgbaPicture& p)
{
    Box b{-1, -1, -1, -1};
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            if (c[0] < 128 || c[1] > 100 || c[2] > 100) continue;
            if (b.left < 0 || x < b.left) b.left = x;
            if (b.top < 0) b.top = y;
            b.right = std::max(b.right, x);
            b.bottom = y;
        }
    return b;
}

TEST_F(ProgramTest, TheGuiPassMapsGuiPixelsOntoTheWindowAtEverySize)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const std::string shot = "shot.png";
        Write("g.win", Game(row, shot));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
        ASSERT_FALSE(picture.rgba.empty()) << run.out << run.err;
        EXPECT_EQ(row.captureWidth, picture.width);
        EXPECT_EQ(row.captureHeight, picture.height);
        const Box red = RedBox(picture);
        EXPECT_EQ(row.red.left, red.left);
        EXPECT_EQ(row.red.top, red.top);
        EXPECT_EQ(row.red.right, red.right);
        EXPECT_EQ(row.red.bottom, red.bottom);
        std::remove(InSaveArea(shot).c_str());
    }
}

// Instances on a GUI layer (a layer made with "gui_gui_layer" in its name)
// take their draw begin, draw and draw end events in the GUI pass, between
// the GUI begin and GUI end events of the room's instances, and never in
// the views.
TEST_F(ProgramTest, InstancesOnAGuiLayerDrawInTheGuiPassBetweenTheOthersGuiEvents)
{
    const int32_t events[] = {72, 0, 73, 74, 64, 75};
    std::string text = "project Test\nspeed 60\n";
    for (const char* who : {"A", "G"}) {
        std::string object =
            std::string("object o_") + who + "\nevent 0 0 " + who + "_create\nevent 3 0 " + who + "_step\n";
        for (int32_t n : events) {
            const std::string name = who + std::to_string(n);
            // Printed in the first frame only.
            text += Code(name, "push.v $f$ {self}\npush.d 1\nconv.d.v\nset.v.v {eq}\nbf skip\npush.s \"" + name +
                                   "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"
                                   "skip: push.d 0\nconv.d.v\npopz.v\n");
            object += "event 8 " + std::to_string(n) + " " + name + "\n";
        }
        text += object;
    }
    const std::string count = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n";
    const std::string toGuiLayer = "push.s \"x_gui_gui_layer\"\nconv.s.v\npush.d -100\nconv.d.v\n"
                                   "call.i layer_create {argc=2}\npop.v.v $gui$ {self}\npush.v $id$ {self}\n"
                                   "push.v $gui$ {self}\ncall.i layer_add_instance {argc=2}\npopz.v\n";
    text += Code("A_create", SetSelf("f", "0")) + Code("A_step", count) +
            Code("G_create", SetSelf("f", "0") + toGuiLayer) + Code("G_step", count) + EndAfter(3) +
            "room r0\ninstance 0 100001\ninstance 1 100002\ninstance 2 100003\nroom-order 0\n";
    Write("g.win", text);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    std::string order;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && (line[0] == 'A' || line[0] == 'G') && std::isdigit(static_cast<unsigned char>(line[1])))
            order += line + " ";
    EXPECT_EQ("A72 A0 A73 G72 A74 G0 A64 G73 A75 ", order) << run.out;
}

}  // namespace
}  // namespace gui_pass_program_test
}  // namespace program_test
