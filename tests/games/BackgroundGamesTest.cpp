// Background layers in games run by the real program: a colour background
// clears the target every frame (no trails behind a moving instance),
// whatever the view; a sprite background stretched to the room or tiled
// along one axis; a hidden one draws nothing. Captures are compared with
// pictures of the rectangle model in tests/games/reference.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include "layers/Layer.h"
#include "layers/LayerDraw.h"

#include <cstdlib>

namespace program_test {
namespace background_games_test {
namespace {

// 64 x 32: red on the left half, green on the right.
std::string HalvesSprite()
{
    std::string text = "sprite spr_halves 64 32\n";
    for (int32_t y = 0; y < 32; ++y) text += "row " + std::string(32, 'r') + std::string(32, 'g') + "\n";
    return text;
}

struct BackgroundRow {
    const char* what;
    std::string room;   // the room's lines after its header
    int32_t captureStep;
    std::vector<std::string> model;  // "x,y,w,h,RRGGBB" on black, of the 640 x 480 window
};

// Sprite 0 (8 x 8 red), sprite 1 the halves; the controller (instance
// 100001) captures the window in the step given and ends the game; o_mover
// goes 10 px right a frame.
std::string BackgroundGame(const BackgroundRow& row, const std::string& shot)
{
    const std::string save = "push.s \"" + shot + "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n";
    const std::string step = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
                             "push.v $f$ {self}\npush.d " + std::to_string(row.captureStep) +
                             "\nconv.d.v\nset.v.v {eq}\nbf later\n" + save + Call("game_end", {}) +
                             "later: push.d 0\nconv.d.v\npopz.v\n";
    return "project Test\nspeed 60\nsprite spr_red 8 8 frames=1 colour=0xFF0000FF\n" + HalvesSprite() +
           Code("ctl_create", SetSelf("f", "0")) + Code("ctl_step", step) + Code("mover", SetSelf("hspeed", "10")) +
           "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nobject o_mover sprite=0\n"
           "room r0\ninstance 0 100001\n" + row.room + "room-order 0\n";
}

const char* const kBlueBackground = "layer bg 2 type=1 depth=100\nlayer-background -1 colour=0xFFFF0000\n";

const BackgroundRow kBackgrounds[] = {
    {"a colour background under an instance moving 10 px a frame leaves one copy of its sprite",
     std::string("layer main 1 type=2 instances=100001,100002\n") + kBlueBackground +
         "instance 1 100002 x=10 y=10 code=mover\n",
     4, {"0,0,640,480,0000FF", "40,10,8,8,FF0000"}},
    {"the colour covers the target through a view twice as large at (100, 50)",
     std::string("view x=100 y=50 w=320 h=240 px=0 py=0 pw=640 ph=480\nlayer main 1 type=2 instances=100001\n") +
         kBlueBackground,
     2, {"0,0,640,480,0000FF"}},
    {"stretch scales a 64 x 32 sprite to the 640 x 480 room",
     "layer main 1 type=2 instances=100001\nlayer bg 2 type=1 depth=100\nlayer-background 1 stretch=1\n", 2,
     {"0,0,320,480,E03030", "320,0,320,480,40C040"}},
    {"tiled horizontally alone, one row across the view from the layer's offset",
     "layer main 1 type=2 instances=100001\nlayer bg 2 type=1 depth=100 x=3 y=16\nlayer-background 0 htiled=1\n", 2,
     {"0,16,640,8,FF0000"}},
    {"a hidden background draws nothing",
     "layer main 1 type=2 instances=100001\nlayer bg 2 type=1 depth=100\n"
     "layer-background -1 colour=0xFFFF0000 visible=0\n",
     2, {}},
};

class BackgroundGamesTest : public ProgramTest {
protected:
    RgbaPicture Reference(const std::vector<std::string>& rects)
    {
        std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/games/reference/make_reference.py " +
                              Path("reference.png") + " 640 480 000000";
        for (const std::string& r : rects) command += " " + r;
        if (std::system(command.c_str()) != 0) return {};
        return LoadPngPicture(Path("reference.png"));
    }
};

TEST_F(BackgroundGamesTest, BackgroundLayersDrawUnderTheRoom)
{
    for (const BackgroundRow& row : kBackgrounds) {
        SCOPED_TRACE(row.what);
        Write("g.win", BackgroundGame(row, "shot.png"));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture reference = Reference(row.model);
        ASSERT_FALSE(reference.rgba.empty());
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), reference, CaptureMatch::Exact))
            << run.out << run.err;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// A sprite that draws through a nine-slice cannot be a background: the
// draw raises instead of tiling it.
TEST_F(BackgroundGamesTest, ANineSliceSpriteIsRefusedAsABackground)
{
    BackgroundRow row{"nine-slice", "layer main 1 type=2 instances=100001\nlayer bg 2 type=1 depth=100\n"
                                    "layer-background 1 htiled=1\n", 2, {}};
    std::string game = BackgroundGame(row, "shot.png");
    game.insert(game.find("code ctl_create"), "nineslice 4 4 4 4 1 0 0 0 0 0\n");
    Write("g.win", game);
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_NE(std::string::npos, (run.out + run.err).find("Background can't draw sprites that have nine-slice drawing "
                                                         "enabled"))
        << run.out << run.err;
}

// The colour's alpha is truncated to a byte and held to 0..255.
TEST(BackgroundColour, AlphaIsTruncatedIntoTheTopByte)
{
    const struct {
        float alpha;
        uint32_t word;
    } rows[] = {{0.5f, 0x7F123456u}, {2.0f, 0xFF123456u}, {-1.0f, 0x00123456u}, {1.0f, 0xFF123456u}};
    for (const auto& row : rows) {
        LayerBackgroundSettings s{};
        s.blend = 0xAB123456u;  // bits above the colour are not alpha
        s.alpha = row.alpha;
        EXPECT_EQ(row.word, Layer_BackgroundColour(s)) << row.alpha;
    }
}

}  // namespace
}  // namespace background_games_test
}  // namespace program_test
