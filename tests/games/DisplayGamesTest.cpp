// The display as a game sees it through the real program: the sample
// count display_reset asks for reaches the application surface and the
// back buffer, and what display_aa reports; a game shader drawing into a
// surface gives the same pixels whether or not the driver offers clip
// control.
#include "games/GameScript.h"
#include "program/RunProgram.h"

#include "draw/PNGReader.h"

#include <set>

namespace program_test {
namespace display_games_test {
namespace {

// The red levels of a saved PNG's pixels (empty when unreadable).
std::set<int> RedLevels(const std::string& path)
{
    const std::string png = ReadFile(path);
    int32_t width = 0, height = 0;
    const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &width, &height, false);
    std::set<int> levels;
    for (int32_t i = 0; rgba && i < width * height; ++i) levels.insert(rgba[i * 4]);
    Image_FreePNGReader();
    return levels;
}

// surface_save(surface, name) of a surface variable or built-in.
std::string SaveSurface(const std::string& surface, const std::string& path)
{
    return "push.s \"" + path + "\"\nconv.s.v\npush.v " + surface + "\ncall.i surface_save {argc=2}\npopz.v\n";
}

class DisplayGamesTest : public ProgramTest {
protected:
    // Create: display_reset(aa, 0) and display_aa shown. Every Draw event: a
    // red triangle with slanted edges on black; the third one also saves the
    // application surface while it is the target and copies it into a
    // surface of its own, saved too. The next step saves the screen (the
    // frame shown last) and ends the game.
    std::string Game(int aa)
    {
        const std::string create = Call("display_reset", {std::to_string(aa), "0"}) + SetSelf("f", "0") +
                                   "push.s \"aa \"\nconv.s.v\npush.v $display_aa$ {builtin}\n"
                                   "call.i string {argc=1}\nadd.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
        const std::string copy = "push.d 48\nconv.d.v\npush.d 64\nconv.d.v\ncall.i surface_create {argc=2}\n"
                                 "pop.v.v $s$ {self}\npush.v $application_surface$ {builtin}\npush.d 0\nconv.d.v\n"
                                 "push.d 0\nconv.d.v\npush.v $s$ {self}\ncall.i surface_copy {argc=4}\npopz.v\n";
        const std::string draw =
            Call("draw_clear", {"0"}) + Call("draw_set_colour", {"255"}) +
            Call("draw_triangle", {"2", "2", "61", "23", "5", "45", "0"}) +
            "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\n"
            "push.d 3\nconv.d.v\nset.v.v {eq}\nbf notyet\n" +
            SaveSurface("$application_surface$ {builtin}", "app.png") + copy +
            SaveSurface("$s$ {self}", "copy.png") + "notyet: push.d 0\nconv.d.v\npopz.v\n";
        const std::string step = "push.v $f$ {self}\npush.d 3\nconv.d.v\nset.v.v {eq}\nbf later\npush.s \"screen.png\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" +
                                 Call("game_end", {}) + "later: push.d 0\nconv.d.v\npopz.v\n";
        return "project Test\nspeed 60\nwindow 64 48 0\n" + Code("create", create) + Code("draw", draw) +
               Code("step", step) +
               "object o_draw\nevent 0 0 create\nevent 8 0 draw\nevent 3 0 step\n"
               "room r0 width=64 height=48\ninstance 0 100001\nroom-order 0\n";
    }

    // Runs the game; answers display_aa and the red levels of each capture.
    int RunGame(int aa, std::vector<std::set<int>>* captures)
    {
        Write("g.win", Game(aa));
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        const std::vector<std::string> mask = Tagged(run.out, "aa");
        EXPECT_EQ(1u, mask.size()) << run.out;
        for (const char* shot : {"app.png", "copy.png", "screen.png"}) captures->push_back(RedLevels(InSaveArea(shot)));
        return mask.empty() ? 0 : std::atoi(mask[0].c_str());
    }
};

// The application surface read while it is the target, a surface copied
// from it and the screen shown: without multisampling the edges hold only
// the two colours; with four samples they have levels between them. A
// level display_aa does not report resets without multisampling.
TEST_F(DisplayGamesTest, AMultisampledDisplayGivesEdgesIntermediateLevels)
{
    std::vector<std::set<int>> plain;
    const int mask = RunGame(0, &plain);
    EXPECT_EQ(0, mask & ~(2 | 4 | 8)) << mask;
    for (const std::set<int>& levels : plain) EXPECT_EQ((std::set<int>{0, 255}), levels);
    if (!(mask & 4)) GTEST_SKIP() << "this driver grants no 4 samples: display_aa " << mask;

    std::vector<std::set<int>> smooth;
    RunGame(4, &smooth);
    for (const std::set<int>& levels : smooth) {
        EXPECT_TRUE(levels.count(0) && levels.count(255));
        EXPECT_GE(levels.size(), 4u) << "the edges have no intermediate levels";
    }
    if (mask & 8) return;
    std::vector<std::set<int>> refused;
    RunGame(8, &refused);
    for (const std::set<int>& levels : refused) EXPECT_EQ((std::set<int>{0, 255}), levels);
}

// Passes the vertex colour through the game's matrices.
constexpr const char* kFlatShader =
    "shader flat\nvertex\n#version 330 core\nin vec3 in_Position;\nin vec4 in_Colour;\n"
    "uniform mat4 vx_Matrices[5];\nout vec4 v_colour;\nvoid main()\n{\n"
    "    gl_Position = vec4(in_Position, 1.0) * vx_Matrices[4];\n    v_colour = in_Colour;\n}\n"
    "pixel\n#version 330 core\nin vec4 v_colour;\nout vec4 o_colour;\nvoid main() { o_colour = v_colour; }\nend\n";

// Into a 32 x 32 surface, with the game shader and then without, clockwise
// culling on: a red triangle at the top left wound one way, one at the
// bottom right wound the other way. Four pixels of each surface shown.
std::string SurfaceShaderGame()
{
    std::string body;
    for (const bool shader : {true, false}) {
        body += "push.d 32\nconv.d.v\npush.d 32\nconv.d.v\ncall.i surface_create {argc=2}\npop.v.v $s$ {self}\npush.v $s$ {self}\ncall.i surface_set_target {argc=1}\npopz.v\n" +
                Call("draw_clear", {"0"}) + (shader ? Call("shader_set", {"0"}) : "") + Call("gpu_set_cullmode", {"1"}) +
                Call("draw_set_colour", {"255"}) + Call("draw_triangle", {"1", "1", "15", "1", "1", "15", "0"}) +
                Call("draw_triangle", {"30", "30", "30", "16", "16", "30", "0"}) + Call("gpu_set_cullmode", {"0"}) +
                (shader ? Call("shader_reset", {}) : "") + "call.i surface_reset_target {argc=0}\npopz.v\n";
        for (const char* at : {"3 3", "28 28", "3 28", "28 3"}) {
            const std::string xy(at);
            const std::string x = xy.substr(0, xy.find(' ')), y = xy.substr(xy.find(' ') + 1);
            body += "push.s \"px \"\nconv.s.v\npush.d " + y + "\nconv.d.v\npush.d " + x +
                    "\nconv.d.v\npush.v $s$ {self}\ncall.i surface_getpixel {argc=3}\ncall.i string {argc=1}\n"
                    "add.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
        }
    }
    return "project Test\nspeed 60\n" + std::string(kFlatShader) + Code("step", body + Call("game_end", {})) +
           "object o_draw\nevent 3 0 step\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(DisplayGamesTest, ShadersDrawIntoSurfacesAlikeWithAndWithoutClipControl)
{
    Write("g.win", SurfaceShaderGame());
    const ProgramRun native = Run({"-game", "g.win"});
    ASSERT_EQ(0, native.exitCode) << native.out << native.err;
    const std::vector<std::string> pixels = Tagged(native.out, "px");
    // Upright, and the culling kept one triangle: the same in both surfaces.
    ASSERT_EQ(8u, pixels.size()) << native.out;
    EXPECT_EQ(std::vector<std::string>(pixels.begin(), pixels.begin() + 4),
              std::vector<std::string>(pixels.begin() + 4, pixels.end()));
    EXPECT_EQ("0", pixels[2]);
    EXPECT_EQ("0", pixels[3]);
    EXPECT_NE(pixels[0], pixels[1]);

    const ProgramRun without = Run({"-game", "g.win"}, {"RAVLIN_NO_CLIP_CONTROL=1"});
    ASSERT_EQ(0, without.exitCode) << without.out << without.err;
    EXPECT_EQ(pixels, Tagged(without.out, "px")) << without.out;
}

}  // namespace
}  // namespace display_games_test
}  // namespace program_test
