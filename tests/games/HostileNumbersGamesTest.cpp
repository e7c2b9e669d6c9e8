// Games that hand the frame loop, the views and the window numbers no
// sound game would: a tiny game speed, a port at the edge of int32, an
// empty or negative port, a room of negative height, a camera destroyed while its view
// draws, an image index past int32 when the sprite changes, and sprites
// tiled at tiny or infinite scales or over an enormous
// room. Each runs its frames and ends; the sanitizer build aborts on
// the overflowing sums and casts these once reached.
#include "program/RunProgram.h"

#include <functional>

namespace program_test {
namespace hostile_numbers_games_test {
namespace {

std::string Call(const std::string& name, const std::vector<std::string>& args = {})
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + *it + "\nconv.d.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// Counts steps in `f`; the third ends the game after saying "done".
const char* const kStep =
    "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\npush.i.e 3\n"
    "conv.i.v\nset.v.v {eq}\nbf past\npush.s \"done\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"
    "call.i game_end {argc=0}\npopz.v\npast: push.i.e 0\nconv.i.v\npop.v.v $z$ {self}\n";

struct HostileRow {
    const char* what;
    std::string create;  // the controller's create event, after the counter
    std::string draw;    // its draw event
    std::function<void(GameDescription&)> adjust;
};

GameViewDesc Port(int32_t x, int32_t y, int32_t w, int32_t h)
{
    GameViewDesc v;
    v.portX = x, v.portY = y, v.portWidth = w, v.portHeight = h;
    return v;
}

void OneView(GameDescription& g, const GameViewDesc& v)
{
    g.rooms[0].viewsEnabled = true;
    g.rooms[0].views = {v};
}

const HostileRow kRows[] = {
    {"a game speed of 1e-20 in the header", "", "", [](GameDescription& g) { g.gameSpeed = 1e-20f; }},
    {"game_set_speed of 1e30 microseconds a frame", Call("game_set_speed", {"1e30", "1"}), "", {}},
    {"a view port at x 2147483647", "", "", [](GameDescription& g) { OneView(g, Port(2147483647, 0, 640, 480)); }},
    {"a view port of width 0 in the room", "", "", [](GameDescription& g) { OneView(g, Port(0, 0, 0, 480)); }},
    {"view_set_wport(0, 0)", Call("view_set_wport", {"0", "0"}), "",
     [](GameDescription& g) { OneView(g, Port(0, 0, 640, 480)); }},
    {"view_set_hport(0, -5)", Call("view_set_hport", {"0", "-5"}), "",
     [](GameDescription& g) { OneView(g, Port(0, 0, 640, 480)); }},
    {"image_index 1e30, then another sprite",
     "push.d 1e30\nconv.d.v\npop.v.v $image_index$ {self}\npush.d 0\nconv.d.v\npop.v.v $sprite_index$ {self}\n", "", {}},
    {"a room height of INT32_MIN", "", "", [](GameDescription& g) { g.rooms[0].height = INT32_MIN; }},
    {"camera_destroy of the drawing view's camera in a Draw event", "",
     "push.d 0\nconv.d.v\ncall.i view_get_camera {argc=1}\ncall.i camera_destroy {argc=1}\npopz.v\n",
     [](GameDescription& g) { OneView(g, Port(0, 0, 640, 480)); }},
    {"draw_sprite_tiled_ext at scale 0.0002", "", Call("draw_sprite_tiled_ext", {"0", "0", "0", "0", "0.0002", "0.0002", "16777215", "1"}), {}},
    {"draw_sprite_tiled_ext at an infinite scale", "", Call("draw_sprite_tiled_ext", {"0", "0", "0", "0", "1e400", "1", "16777215", "1"}), {}},
    {"draw_sprite_tiled in a room two billion pixels wide", "", Call("draw_sprite_tiled", {"0", "0", "0", "0"}),
     [](GameDescription& g) { OneView(g, Port(0, 0, 640, 480)); g.rooms[0].views[0].width = 2000000000; g.rooms[0].width = 2000000000; }},
};

TEST_F(ProgramTest, HostileNumbersLeaveTheFramesRunning)
{
    for (const HostileRow& row : kRows) {
        SCOPED_TRACE(row.what);
        GameDescription game;
        BuiltGame built;
        std::string error;
        const std::string text = "project Test\nspeed 60\nsprite spr 8 8 frames=1 colour=0xFF0000FF\ncode ctl_create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\n" +
                                 row.create + "end\ncode ctl_step\n" + kStep + "end\ncode ctl_draw\n" + row.draw +
                                 "exit.i\nend\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n"
                                 "event 8 0 ctl_draw\nroom r0\ninstance 0 100001\nroom-order 0\n";
        ASSERT_TRUE(Game_ParseDescription(text, &game, &error)) << error;
        if (row.adjust) row.adjust(game);
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("done")) << run.out;
        EXPECT_EQ(std::string::npos, (run.out + run.err).find("OpenGL function failed")) << run.out << run.err;
    }
}

}  // namespace
}  // namespace hostile_numbers_games_test
}  // namespace program_test
