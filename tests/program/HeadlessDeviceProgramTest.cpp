// A headless run loads the graphics library and its driver only when a
// script first draws: a game that never draws starts without them, and one
// that draws in its create event sees what a windowed run sees.
#include "program/ScriptText.h"

namespace program_test {
namespace headless_device_program_test {
namespace {

// The loader's log (LD_DEBUG=files) names every library it opens; the
// graphics driver comes as the vendor's library and its driver module.
bool LoadedGraphics(const std::string& loaderLog)
{
    for (const char* name : {"_mesa.so", "_dri.so"})
        if (loaderLog.find(name) != std::string::npos) return true;
    return false;
}

std::string Game(const std::string& create)
{
    return "project Lazy\nwindow 64 48 0\nspeed 60\ncode c_create\n" + create + Do(Call("game_end")) +
           "end\nobject o_a\nevent 0 0 c_create\nroom r0 width=64 height=48\ninstance 0 100001\nroom-order 0\n";
}

// Blending off and half alpha before the first draw, then a green square
// on a red surface: the pixels, their alpha and the blend state as read back.
std::string DrawingCreate()
{
    const std::string onSurface = Do(Call("draw_clear", {N(255)})) + Do(Call("draw_set_colour", {N(65280)})) +
                                  Do(Call("draw_rectangle", {N(4), N(4), N(11), N(11), N(0)}));
    return Do(Call("gpu_set_blendenable", {N(0)})) + Do(Call("draw_set_alpha", {N(0.5)})) +
           SetVar("s", Call("surface_create", {N(16), N(16)})) + Do(Call("surface_set_target", {Var("s")})) +
           onSurface + Do(Call("surface_reset_target")) +
           Say("px", {Call("surface_getpixel", {Var("s"), N(1), N(1)}), Call("surface_getpixel", {Var("s"), N(8), N(8)}),
                      Call("surface_getpixel_ext", {Var("s"), N(8), N(8)}), Call("gpu_get_blendenable"),
                      Call("window_get_width")});
}

std::string PixelLine(const std::string& out)
{
    const size_t at = out.find("px ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

class HeadlessDevice : public ProgramTest {};

TEST_F(HeadlessDevice, AGameThatNeverDrawsStartsWithoutTheGraphicsDriver)
{
    Write("t.win", Game(Say("ran")));
    const ProgramRun run = Run({"-game", "t.win", "-headless"}, {"LD_DEBUG=files"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("ran\n")) << run.out;
    EXPECT_FALSE(LoadedGraphics(run.err)) << run.err.substr(0, 4000);
}

TEST_F(HeadlessDevice, DrawingInTheCreateEventBringsTheDeviceAsAWindowedRunHasIt)
{
    Write("t.win", Game(DrawingCreate()));
    const ProgramRun headless = Run({"-game", "t.win", "-headless"}, {"LD_DEBUG=files"});
    EXPECT_EQ(0, headless.exitCode) << headless.out;
    EXPECT_TRUE(LoadedGraphics(headless.err));
    const ProgramRun windowed = Run({"-game", "t.win"});
    EXPECT_EQ(0, windowed.exitCode) << windowed.out;
    // Red outside the square, green inside, blending as the game set it.
    EXPECT_EQ(0u, PixelLine(windowed.out).rfind("px 255 65280 ", 0)) << windowed.out;
    EXPECT_EQ(PixelLine(windowed.out), PixelLine(headless.out)) << headless.out;
}

}  // namespace
}  // namespace headless_device_program_test
}  // namespace program_test
