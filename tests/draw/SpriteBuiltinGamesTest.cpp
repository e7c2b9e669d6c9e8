// The sprite, blend and transform built-ins drawn by a game run by the real
// program, captured with screen_save_part and compared pixel for pixel with
// a model of the quads they make: each pixel whose centre lies inside a quad
// takes the texel under that centre (point sampling), modulated by the
// vertex colour; in windows (and rooms) of several sizes.
#include "program/ScriptText.h"
#include "support/CaptureCompare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace program_test {
namespace sprite_builtin_games_test {
namespace {

constexpr int32_t kShotW = 160, kShotH = 120;
constexpr std::pair<int, int> kSizes[] = {{160, 120}, {640, 480}, {800, 600}};

// The 4 x 4 frame: every texel its own colour (0xAABBGGRR).
uint32_t Texel(int32_t u, int32_t v) { return 0xFF000000u | 200u << 16 | uint32_t(40 + 60 * v) << 8 | uint32_t(40 + 60 * u); }

std::string Frame()
{
    std::string frame = "frame";
    for (int32_t v = 0; v < 4; ++v)
        for (int32_t u = 0; u < 4; ++u) frame += " " + std::to_string(Texel(u, v));
    return frame + "\n";
}

// A picture of 0xAABBGGRR words, opaque black to start with.
struct Model {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kShotW) * kShotH, 0xFF000000u);
    uint32_t& At(int32_t x, int32_t y) { return px[size_t(y) * kShotW + size_t(x)]; }
    // Every pixel with its centre in [x0, x1) x [y0, y1) becomes what `paint` makes of its centre.
    void Fill(double x0, double y0, double x1, double y1, const std::function<uint32_t(double, double, uint32_t)>& paint)
    {
        for (int32_t y = 0; y < kShotH; ++y)
            for (int32_t x = 0; x < kShotW; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                if (cx >= x0 && cx < x1 && cy >= y0 && cy < y1) At(x, y) = paint(cx, cy, At(x, y));
            }
    }
    // A sprite quad at (x, y) spanning w x h texels of the frame from
    // (u0, v0), each texel sx x sy pixels, times `colour` (0xBBGGRR, channel by channel).
    void Sprite(double x, double y, int32_t u0, int32_t v0, int32_t w, int32_t h, double sx, double sy,
                uint32_t colour = 0xFFFFFF)
    {
        Fill(x, y, x + w * sx, y + h * sy, [=](double cx, double cy, uint32_t) {
            return Times(Texel(u0 + int32_t((cx - x) / sx), v0 + int32_t((cy - y) / sy)), colour);
        });
    }
    static uint32_t Times(uint32_t texel, uint32_t bgr)
    {
        uint32_t out = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const uint32_t t = texel >> (8 * c) & 0xFF, k = bgr >> (8 * c) & 0xFF;
            out |= uint32_t(std::lround(t * k / 255.0)) << (8 * c);
        }
        return out;
    }
    RgbaPicture Picture() const
    {
        RgbaPicture p{kShotW, kShotH, {}};
        for (uint32_t w : px)
            for (int c = 0; c < 4; ++c) p.rgba.push_back(uint8_t(w >> (8 * c)));
        return p;
    }
};

// A solid colour for Model::Fill (0xBBGGRR), or a blend of it over what is there.
std::function<uint32_t(double, double, uint32_t)> Solid(uint32_t bgr)
{
    return [=](double, double, uint32_t) { return 0xFF000000u | bgr; };
}
std::function<uint32_t(double, double, uint32_t)> PerChannel(uint32_t bgr, int (*op)(int src, int dst))
{
    return [=](double, double, uint32_t under) {
        uint32_t out = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            const int v = op(int(bgr >> (8 * c) & 0xFF), int(under >> (8 * c) & 0xFF));
            out |= uint32_t(std::clamp(v, 0, 255)) << (8 * c);
        }
        return out;
    };
}

std::vector<std::string> Numbers(const std::vector<double>& values)
{
    std::vector<std::string> pushed;
    for (double v : values) pushed.push_back(N(v));
    return pushed;
}
// A built-in called with number arguments, its result dropped.
std::string Draw(const std::string& name, const std::vector<double>& args) { return Do(Call(name, Numbers(args))); }

struct Scene {
    const char* what;
    std::string draw;  // the draw event, after a clear to black
    std::function<void(Model*)> model;
    CaptureMatch match;
};

// Sprite 0 has its origin at the top-left, sprite 1 the same frame with its origin at (2, 1).
std::vector<Scene> Scenes()
{
    return {
        {"sprite parts, stretches, corners and turns",
         Draw("draw_sprite_stretched", {0, 0, 10, 10, 8, 12}) + Draw("draw_sprite_part", {0, 0, 1, 1, 2, 3, 30, 10}) +
             Draw("draw_sprite_part_ext", {0, 0, 0, 2, 4, 2, 40, 10, 2, 3, 0x00FFFF, 1}) +
             Draw("draw_sprite_general", {0, 0, 1, 0, 3, 2, 60, 10, 2, 2, 0, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0xFFFF00, 1}) +
             Draw("draw_sprite_pos", {0, 0, 80, 10, 88, 10, 88, 18, 80, 18, 1}) +
             Draw("draw_sprite_ext", {1, 0, 110, 20, 2, 2, 180, 0xFFFFFF, 1}) +
             Draw("draw_sprite_ext", {1, 5, 130, 40, 1, 3, 0, 0xFF00FF, 1}) + Draw("draw_sprite", {1, -1, 20, 50}),
         [](Model* m) {
             m->Sprite(10, 10, 0, 0, 4, 4, 2, 3);
             m->Sprite(30, 10, 1, 1, 2, 3, 1, 1);
             m->Sprite(40, 10, 0, 2, 4, 2, 2, 3, 0x00FFFF);
             m->Sprite(60, 10, 1, 0, 3, 2, 2, 2, 0xFFFF00);
             m->Sprite(80, 10, 0, 0, 4, 4, 2, 2);
             // Turned half a turn about the origin (2, 1) at twice the size: the frame upside down, mirrored.
             m->Fill(106, 14, 114, 22, [](double cx, double cy, uint32_t) {
                 return Texel(int32_t((113.5 - (cx - 0.5)) / 2) & 3, int32_t((21.5 - (cy - 0.5)) / 2) & 3);
             });
             m->Sprite(128, 37, 0, 0, 4, 4, 1, 3, 0xFF00FF);  // frame 5 of one is frame 0
             m->Sprite(18, 49, 0, 0, 4, 4, 1, 1);              // frame -1 from an instance: its own frame
         },
         CaptureMatch::Exact},
        {"tiles over the whole view",
         Draw("draw_sprite_tiled", {1, 0, 3, 2}),
         [](Model* m) {
             // The origin plays no part: tiles start on the grid through (3, 2).
             m->Fill(0, 0, kShotW, kShotH, [](double cx, double cy, uint32_t) {
                 return Texel((int32_t(cx) - 3 + 400) % 4, (int32_t(cy) - 2 + 400) % 4);
             });
         },
         CaptureMatch::Exact},
        {"scaled coloured tiles",
         Draw("draw_sprite_tiled_ext", {0, 0, 1, 0, 2, 3, 0x00FFFF, 1}),
         [](Model* m) {
             m->Fill(0, 0, kShotW, kShotH, [](double cx, double cy, uint32_t) {
                 return Model::Times(Texel(((int32_t(cx) - 1 + 800) % 8) / 2, (int32_t(cy) % 12) / 3), 0x00FFFF);
             });
         },
         CaptureMatch::Exact},
        {"blend modes, colour writes and the world matrix",
         Draw("draw_set_colour", {0x000080}) + Draw("draw_rectangle", {10, 10, 29, 29, 0}) +
             Draw("gpu_set_blendmode", {1}) + Draw("draw_set_colour", {0x004040}) +
             Draw("draw_rectangle", {20, 20, 39, 39, 0}) + Draw("gpu_set_blendmode", {0}) +
             Draw("draw_set_colour", {0xFFA020}) + Draw("draw_rectangle", {50, 10, 69, 29, 0}) +
             Draw("gpu_set_blendmode", {4}) + Draw("draw_set_colour", {0x606060}) +
             Draw("draw_rectangle", {60, 20, 79, 39, 0}) + Draw("gpu_set_blendmode", {0}) +
             Draw("draw_set_colour", {0xC0C0C0}) + Draw("draw_rectangle", {90, 10, 109, 29, 0}) +
             Draw("gpu_set_blendmode", {5}) + Draw("draw_set_colour", {0xFF8040}) +
             Draw("draw_rectangle", {100, 20, 119, 39, 0}) + Draw("gpu_set_blendmode", {0}) +
             Draw("gpu_set_colourwriteenable", {1, 0, 1, 1}) + Draw("draw_set_colour", {0xFFFFFF}) +
             Draw("draw_rectangle", {10, 50, 19, 59, 0}) + Draw("gpu_set_colourwriteenable", {1, 1, 1, 1}) +
             Do(Call("matrix_set", {N(2), Call("matrix_build", Numbers({20, 30, 0, 0, 0, 0, 1, 1, 1}))})) +
             Draw("draw_rectangle", {10, 50, 19, 59, 0}) +
             Do(Call("matrix_set", {N(2), Call("matrix_build_identity")})) +
             Draw("draw_set_colour", {0xFFFFFF}) + Draw("draw_sprite_stretched_ext", {0, 0, 130, 60, 8, 8, 0xFFFFFF, 0.5}),
         [](Model* m) {
             m->Fill(10, 10, 30, 30, Solid(0x000080));
             m->Fill(20, 20, 40, 40, PerChannel(0x004040, [](int s, int d) { return s + d; }));
             m->Fill(50, 10, 70, 30, Solid(0xFFA020));
             m->Fill(60, 20, 80, 40, PerChannel(0x606060, [](int s, int d) { return std::min(s, d); }));
             m->Fill(90, 10, 110, 30, Solid(0xC0C0C0));
             // Mode 5's equation takes the destination from the source.
             m->Fill(100, 20, 120, 40, PerChannel(0xFF8040, [](int s, int d) { return s - d; }));
             m->Fill(10, 50, 20, 60, Solid(0xFF00FF));
             m->Fill(30, 80, 40, 90, Solid(0xFFFFFF));
             // Alpha 0.5 is 127 / 255 over black.
             m->Fill(130, 60, 138, 68, [](double cx, double cy, uint32_t) {
                 const uint32_t t = Texel(int32_t((cx - 130) / 2), int32_t((cy - 60) / 2));
                 uint32_t out = 0xFF000000u;
                 for (int c = 0; c < 3; ++c) out |= uint32_t(std::lround((t >> (8 * c) & 0xFF) * 127 / 255.0)) << (8 * c);
                 return out;
             });
         },
         CaptureMatch::Blended},
    };
}

class SpriteBuiltinGamesTest : public ProgramTest {
protected:
    // The scene drawn over black in the draw event of one instance; another
    // saves the top-left kShotW x kShotH in its second step and ends the game.
    std::string Game(const Scene& scene, int w, int h, int shotW = kShotW, int shotH = kShotH,
                     const std::string& create = "")
    {
        const std::string width = std::to_string(w), height = std::to_string(h);
        const std::string save = Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(shotW), N(shotH)}));
        return "project Test\nspeed 60\nwindow " + width + " " + height + " 0\n" +
               "sprite spr 4 4\n" + Frame() + "sprite org 4 4 ox=2 oy=1\n" + Frame() +
               "sprite sol 4 4 frames=1 colour=0xFF20C0E0\n" +
               "code scene\n" + Do(Call("draw_clear", {N(0)})) + scene.draw + "end\n" +
               "code start\n" + SetVar("f", N(0)) + create + "end\n" +
               "code save\n" + SetVar("f", Add(Var("f"), N(1))) + When("f", 2, save + Do(Call("game_end"))) + "end\n" +
               "object o_draw\nevent 0 0 start\nevent 8 0 scene\nobject o_save\nevent 0 0 start\nevent 3 0 save\n"
               "room r0 width=" + width + " height=" + height + "\ninstance 0 100001\ninstance 1 100002\nroom-order 0\n";
    }
};

TEST_F(SpriteBuiltinGamesTest, DrawsMatchTheQuadModelAtEveryWindowSize)
{
    for (const Scene& scene : Scenes()) {
        Model model;
        scene.model(&model);
        for (const auto& [w, h] : kSizes) {
            SCOPED_TRACE(std::string(scene.what) + " at " + std::to_string(w) + " x " + std::to_string(h));
            Write("g.win", Game(scene, w, h));
            const ProgramRun run = Run({"-game", "g.win"});
            ASSERT_EQ(0, run.exitCode) << run.out << run.err;
            EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model.Picture(), scene.match))
                << run.out << run.err;
            std::remove(InSaveArea("shot.png").c_str());
        }
    }
}

// Health bars and buttons are rectangles and triangles of the fill model
// (tools/fillmodel.py), in the colours their rules give.
TEST_F(SpriteBuiltinGamesTest, HealthbarsAndButtonsMatchTheFillModel)
{
    // min 0x0000C8 (red 200), max 0x00C800 (green 200): mid is red 100, green 100.
    const auto bar = [](std::vector<double> box, double amount, double direction, double back) {
        std::vector<double> args = std::move(box);
        for (double v : {amount, double(0x404040), double(0x0000C8), double(0x00C800), direction, back, 0.0})
            args.push_back(v);
        return Draw("draw_healthbar", args);
    };
    Scene scene{"health bars and buttons",
                bar({10, 10, 50, 20}, 75, 0, 1) + bar({60, 10, 100, 20}, 50, 1, 1) + bar({10, 30, 20, 70}, 25, 2, 1) +
                    bar({30, 30, 40, 70}, 150, 3, 0) + bar({50, 30, 60, 70}, 0, 0, 1) +
                    Draw("draw_set_colour", {0x2080F0}) + Draw("draw_button", {70, 30, 110, 60, 1}) +
                    Draw("draw_button", {120, 30, 150, 60, 0}),
                nullptr, CaptureMatch::Exact};
    const char* shapes =
        " rect:10,10,50,20,404040 rect:10,10,40,20,329600"
        " rect:60,10,100,20,404040 rect:80,10,100,20,646400"
        " rect:10,30,20,70,404040 rect:10,30,20,40,963200"
        " rect:30,30,40,70,00C800"
        " rect:50,30,60,70,404040"
        " triangle:70,30,110,30,70,60,FFFFFF triangle:70,60,110,30,110,60,808080 rect:72,32,108,58,F08020"
        " triangle:120,30,150,30,120,60,808080 triangle:120,60,150,30,150,60,FFFFFF rect:122,32,148,58,F08020";
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tools/fillmodel.py " + Path("model.png") + " " +
                                std::to_string(kShotW) + " " + std::to_string(kShotH) + " 000000" + shapes;
    ASSERT_EQ(0, std::system(command.c_str()));
    const RgbaPicture model = LoadPngPicture(Path("model.png"));
    for (const auto& [w, h] : kSizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Write("g.win", Game(scene, w, h));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, scene.match)) << run.out << run.err;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// Through a camera whose matrices are not a 2D view a tiled sprite is drawn
// once. The camera looks straight at the room from 1000 away with a
// perspective that shows the whole room at that distance, so the one frame
// lands around the room's centre.
TEST_F(SpriteBuiltinGamesTest, ATiledSpriteIsDrawnOnceThroughA3DCamera)
{
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{200, 100}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const double cx = w / 2, cy = h / 2;
        const std::string camera =
            SetVar("cam", Call("camera_create")) +
            Do(Call("camera_set_view_mat", {Var("cam"), Call("matrix_build_lookat", Numbers({cx, cy, -1000, cx, cy, 0, 0, 1, 0}))})) +
            Do(Call("camera_set_proj_mat",
                    {Var("cam"), Call("matrix_build_projection_perspective", Numbers({w / 2.0, h / 2.0, 500, 32000}))}));
        // Both instances run the create code; only the drawer draws with its camera.
        const Scene scene{"tiles through a 3D camera",
                          Do(Call("camera_apply", {Var("cam")})) + Draw("draw_sprite_tiled", {2, 0, cx - 2, cy - 2}),
                          nullptr, CaptureMatch::Exact};
        Write("g.win", Game(scene, w, h, w, h, camera));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
        ASSERT_EQ(w, shot.width) << run.out << run.err;
        auto at = [&](int32_t x, int32_t y) {
            uint32_t v;
            memcpy(&v, &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4], 4);
            return v;
        };
        EXPECT_EQ(0xFF20C0E0u, at(w / 2, h / 2));
        EXPECT_EQ(0xFF20C0E0u, at(w / 2 - 1, h / 2 - 1));
        for (const auto& [x, y] : {std::pair{5, 5}, std::pair{w - 6, h - 6}, std::pair{w / 2 + 8, h / 2}})
            EXPECT_EQ(0xFF000000u, at(x, y)) << x << "," << y;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// The prepared game's render states lie at the bottom of the GPU state
// stack: a gpu_pop_state without a push returns to them quietly, and the
// game draws on as before.
TEST_F(SpriteBuiltinGamesTest, AnUnbalancedPopReturnsToThePreparedStates)
{
    const Scene scene{"a pop without a push",
                      When("popped", 0, Draw("gpu_pop_state", {}) + SetVar("popped", N(1))) +
                          Draw("draw_set_colour", {0x0000FF}) + Draw("draw_rectangle", {10, 10, 29, 29, 0}) +
                          Draw("draw_set_alpha", {0.5}) + Draw("draw_rectangle", {20, 20, 39, 39, 0}) +
                          Draw("draw_set_alpha", {1}),
                      nullptr, CaptureMatch::Blended};
    Model model;
    model.Fill(10, 10, 30, 30, Solid(0x0000FF));
    model.Fill(20, 20, 40, 40, [](double, double, uint32_t under) {
        return 0xFF000000u | uint32_t(std::lround((under & 0xFF) * 128 / 255.0 + 255 * 127 / 255.0));
    });
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{640, 480}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Write("g.win", Game(scene, w, h, kShotW, kShotH, SetVar("popped", N(0))));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("Done RenderStateManager\n")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("Attempting to drop below bottom")) << run.out;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model.Picture(), scene.match)) << run.out;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

}  // namespace
}  // namespace sprite_builtin_games_test
}  // namespace program_test
