// Nine-slice sprites (their block written by the builder) drawn by the real
// program under the offscreen driver and compared with a numpy model's
// pictures (reference/nineslice_model.py): corners at their own size while
// the centre stretches, sizes below the insets, negative widths mirroring
// everything (so culling must stay off), repeated and mirrored tiles cut
// at the region's end, and a tile mode outside the known ones drawn as one
// copy.
#include "ModelPictures.h"
#include "program/RunProgram.h"

namespace program_test {
namespace nine_slice_games_test {
namespace {

// A frame whose every pixel differs from its neighbours: red across, green
// down, blue in a checker.
std::vector<uint32_t> Frame(int32_t size)
{
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            words.push_back(0xFF000000u | ((x + y) % 2 ? 0xFF0000u : 0) | static_cast<uint32_t>(y * 255 / (size - 1)) << 8 |
                            static_cast<uint32_t>(x * 255 / (size - 1)));
    return words;
}

struct Draw {
    bool stretched;  // draw_sprite_stretched (x, y, w, h), else draw_sprite_ext (x, y, x scale, y scale)
    double x, y, a, b;
};

struct Row {
    const char* what;
    int32_t size;
    std::vector<int32_t> slice;  // left, top, right, bottom, five tile modes
    std::vector<Draw> draws;
};

std::string DrawCode(const Draw& d)
{
    auto n = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    if (d.stretched) return Call("draw_sprite_stretched", {"0", "0", n(d.x), n(d.y), n(d.a), n(d.b)});
    return Call("draw_sprite_ext", {"0", "0", n(d.x), n(d.y), n(d.a), n(d.b), "0", "16777215", "1"});
}

constexpr int32_t kW = 140, kH = 96;

class NineSliceGames : public ProgramTest {
protected:
    std::string Game(const Row& row)
    {
        std::string text = "project Test\nroom-order 0\nsprite s_slice " + std::to_string(row.size) + " " +
                           std::to_string(row.size) + "\nframe";
        for (uint32_t w : Frame(row.size)) text += " " + std::to_string(w);
        text += "\nnineslice";
        for (size_t i = 0; i < 4; ++i) text += " " + std::to_string(row.slice[i]);
        text += " 1";
        for (size_t i = 4; i < 9; ++i) text += " " + std::to_string(row.slice[i]);
        std::string draws;
        for (const Draw& d : row.draws) draws += DrawCode(d);
        return text + "\n" + ShotObject("shot.png", kW, kH) + Code("drawing", draws) +
               "object o_draw\nevent 8 0 drawing\nroom r0\ninstance 0 100001\ninstance 1 100002\n";
    }

    RgbaPicture Model(const Row& row)
    {
        std::string spec = "picture " + std::to_string(kW) + " " + std::to_string(kH) + "\nimage " +
                           PixelWords(row.size, row.size, Frame(row.size)) + "\nslice";
        for (int32_t v : row.slice) spec += " " + std::to_string(v);
        for (const Draw& d : row.draws) {
            const double w = d.stretched ? d.a : d.a * row.size, h = d.stretched ? d.b : d.b * row.size;
            spec += "\ndraw " + std::to_string(int(d.x)) + " " + std::to_string(int(d.y)) + " " + std::to_string(int(w)) +
                    " " + std::to_string(int(h));
        }
        return ModelPicture("nineslice_model.py", spec + "\n", dir);
    }
};

TEST_F(NineSliceGames, NineSlicesDrawAsTheModel)
{
    const std::vector<int32_t> stretch = {10, 10, 10, 10, 0, 0, 0, 0, 0};
    const Row rows[] = {
        {"corners keep their size while edges and centre stretch", 30, stretch, {{true, 4, 4, 100, 50}}},
        {"narrower than both insets cuts the right one from its start; narrower than the left shows its start",
         30, stretch, {{true, 4, 4, 15, 44}, {true, 30, 4, 6, 44}}},
        {"a negative width mirrors the whole nine-slice", 30, stretch, {{false, 70, 4, -2, 1}}},
        {"repeat: a 30-pixel tile over 100 pixels draws four, the last cut to 10", 50,
         {10, 10, 10, 10, 1, 1, 1, 1, 1}, {{true, 4, 4, 120, 80}}},
        {"mirror: every other tile turned", 50, {10, 10, 10, 10, 2, 2, 2, 2, 2}, {{true, 4, 4, 120, 80}}},
        {"mirrored tiles under a negative width", 30, {10, 10, 10, 10, 2, 2, 2, 2, 2}, {{false, 70, 4, -2, 3}}},
        {"a tile mode of 7 draws one copy", 30, {10, 10, 10, 10, 0, 0, 0, 0, 7}, {{true, 4, 4, 60, 50}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Write("n.win", Game(row));
        const ProgramRun run = Run({"-game", "n.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture model = Model(row);
        ASSERT_FALSE(model.rgba.empty());
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, CaptureMatch::Exact)) << run.out;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// The box of an instance of a nine-slice sprite follows the borders: each
// edge of the sprite's box lands where the stretched drawing puts it. Where
// the borders overlap in the frame (10 and 10 of 16 pixels) an edge at 8
// lies in both, and the left (top) one holds it.
TEST_F(NineSliceGames, InstanceBoxesFollowTheBordersTheLeftAndTopOnesFirst)
{
    struct Box {
        const char* what;
        int32_t border, first, last, origin;  // borders all alike; the sprite's box first..last in both axes
        int32_t x, y, xscale, yscale;
        const char* expected;  // bbox_left, top, right, bottom
    };
    const Box boxes[] = {
        {"apart, stretched 3 x 2", 4, 2, 13, 8, 100, 100, 3, 2, "78 86 122 114"},
        {"apart, mirrored", 4, 2, 13, 8, 100, 200, -3, 2, "78 186 122 214"},
        {"overlapping, stretched 2 x 2", 10, 8, 15, 0, 200, 100, 2, 2, "208 108 232 132"},
    };
    GameDescription game;
    std::string error, placed, shown;
    std::string text = "project Test\nroom-order 0\n";
    for (size_t i = 0; i < std::size(boxes); ++i) {
        const Box& b = boxes[i];
        const std::string n = std::to_string(i), id = std::to_string(100001 + i), border = std::to_string(b.border);
        const std::string origin = std::to_string(b.origin);
        text += "sprite s" + n + " 16 16 frames=1 ox=" + origin + " oy=" + origin + "\nnineslice " + border + " " +
                border + " " + border + " " + border + " 1 0 0 0 0 0\nobject o" + n + " sprite=s" + n + "\n";
        placed += "instance o" + n + " " + id + " x=" + std::to_string(b.x) + " y=" + std::to_string(b.y) +
                  " xscale=" + std::to_string(b.xscale) + " yscale=" + std::to_string(b.yscale) + "\n";
        std::string line = "push.s \"box\"\nconv.s.v\n";
        for (const char* edge : {"bbox_left", "bbox_top", "bbox_right", "bbox_bottom"})
            line += "push.s \" \"\nconv.s.v\nadd.v.v\npush.i " + id + "\npush.v $" + edge +
                    "$ {stack}\ncall.i string {argc=1}\nadd.v.v\n";
        shown += line + "call.i show_debug_message {argc=1}\npopz.v\n";
    }
    ASSERT_TRUE(Game_ParseDescription(text + Code("show", shown) + "object o_show\nevent 0 0 show\nroom r0\n" + placed +
                                          "instance o_show 100099\n",
                                      &game, &error))
        << error;
    for (size_t i = 0; i < std::size(boxes); ++i) {
        GameSpriteDesc& s = game.sprites[i];
        s.bboxLeft = s.bboxTop = boxes[i].first;
        s.bboxRight = s.bboxBottom = boxes[i].last;
    }
    BuiltGame built;
    ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
    std::ofstream(Path("n.win"), std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
    const ProgramRun run = Run({"-game", "n.win", "-headless"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> lines = Tagged(run.out, "box");
    ASSERT_EQ(std::size(boxes), lines.size()) << run.out;
    for (size_t i = 0; i < std::size(boxes); ++i) EXPECT_EQ(boxes[i].expected, lines[i]) << boxes[i].what;
}

}  // namespace
}  // namespace nine_slice_games_test
}  // namespace program_test
