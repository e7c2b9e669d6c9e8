// Tilemap layers drawn by the real program under the offscreen driver and
// compared with a numpy model's pictures (reference/tilemap_model.py): a
// 2 x 2-quadrant tile in all eight mirror, flip and rotate combinations, an
// empty index with flags, index bits above the tile index, a tile outside
// the set and one the animation table swaps, from an untrimmed page (quads
// with texture coordinates) and a trimmed one (drawn part by part).
#include "ModelPictures.h"
#include "program/RunProgram.h"

namespace program_test {
namespace tilemap_draw_games_test {
namespace {

// Four 8 x 8 tiles, each in a one-pixel clear border: 0 black, 1 red,
// green, blue and yellow quadrants with a white mark near its top-left, 2
// cyan, 3 purple.
const std::vector<std::string> kImage = {
    "........................................",
    ".kkkkkkkk..rwrrgggg..cccccccc..pppppppp.",
    ".kkkkkkkk..rrrrgggg..cccccccc..pppppppp.",
    ".kkkkkkkk..rrrrgggg..cccccccc..pppppppp.",
    ".kkkkkkkk..rrrrgggg..cccccccc..pppppppp.",
    ".kkkkkkkk..bbbbyyyy..cccccccc..pppppppp.",
    ".kkkkkkkk..bbbbyyyy..cccccccc..pppppppp.",
    ".kkkkkkkk..bbbbyyyy..cccccccc..pppppppp.",
    ".kkkkkkkk..bbbbyyyy..cccccccc..pppppppp.",
    "........................................",
};

// The image's pixels as 0xAABBGGRR words.
std::vector<uint32_t> ImageWords()
{
    const std::pair<char, uint32_t> colours[] = {{'.', 0}, {'k', 0xFF000000u}, {'w', 0xFFFFFFFFu}, {'r', 0xFF0000FFu},
                                                 {'g', 0xFF00FF00u}, {'b', 0xFFFF0000u}, {'y', 0xFF00FFFFu},
                                                 {'c', 0xFFFFFF00u}, {'p', 0xFF800080u}};
    std::vector<uint32_t> words;
    for (const std::string& row : kImage)
        for (char ch : row)
            for (const auto& [key, word] : colours)
                if (key == ch) words.push_back(word);
    return words;
}

constexpr uint32_t kM = 1u << 28, kF = 1u << 29, kR = 1u << 30;

// Tile 1 in every combination, then: index 0 mirrored and flipped, tile 2
// with bit 19 set, tile 5 (outside the set), tile 3 (shown as tile 2).
const std::vector<uint32_t> kCells = {1,      1 | kM,      1 | kF,      1 | kM | kF, 1 | kR, 1 | kM | kR,
                                      1 | kF | kR, 1 | kM | kF | kR, kM | kF, 0x80002, 5, 3, 0, 2 | kR, 1, 2};
const std::vector<uint32_t> kTable = {0, 1, 2, 2};

class TilemapDrawGames : public ProgramTest {
protected:
    std::string Description()
    {
        std::string text = "project Test\nroom-order 0\n";
        text += "sprite s_tiles 40 10\n";
        text += "frame";
        for (uint32_t w : ImageWords()) text += " " + std::to_string(w);
        text += "\n";
        text += "tileset ts 0 8 8 columns=4 sepx=1 sepy=1 image=1\ntile-frames";
        for (uint32_t t : kTable) text += " " + std::to_string(t);
        text += "\n" + ShotObject("shot.png", 72, 24) + "room r0\ninstance 0 100001\nlayer tiles 2 type=4 x=4 y=4 depth=100\nlayer-tiles 0 8 2\n";
        for (size_t r = 0; r < 2; ++r) {
            text += "tile-row";
            for (size_t c = 0; c < 8; ++c) text += " " + std::to_string(kCells[r * 8 + c]);
            text += "\n";
        }
        return text;
    }

    // The same map on a hidden layer elsewhere, drawn by an instance's Draw
    // event at (4, 4) through `draw`.
    std::string DrawnByScript(const std::string& draw)
    {
        std::string text = Description();
        const std::string layer = "layer tiles 2 type=4 x=4 y=4 depth=100\n";
        text.replace(text.find(layer), layer.size(),
                     "instance 1 100002\nlayer drawer 3 depth=0 instances=100002\n"
                     "layer tiles 2 type=4 x=40 y=30 depth=100 visible=0\n");
        const std::string object = Code("drawer_draw", Call("draw_set_colour", {"16777215"}) + draw) +
                                   "object o_drawer\nevent 8 0 drawer_draw\n";
        return text.insert(text.find("room r0"), object);
    }
    void ExpectModel(const std::string& description, const RgbaPicture& model, bool trimmed)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(description, &game, &error)) << error;
        game.trimSpriteFrames = trimmed;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
        const ProgramRun run = Run({"-game", "t.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, CaptureMatch::Exact))
            << run.out << run.err;
        std::remove(InSaveArea("shot.png").c_str());
    }

    RgbaPicture Model()
    {
        std::string spec = "picture 72 24\nset 8 8 1 1 4 1\nmap 4 4 8 0 0x7FFFFFFF\ntable";
        for (uint32_t t : kTable) spec += " " + std::to_string(t);
        spec += "\ncells";
        for (uint32_t c : kCells) spec += " " + std::to_string(c);
        return ModelPicture("tilemap_model.py", spec + "\nimage " + PixelWords(40, 10, ImageWords()) + "\n", dir);
    }
};

TEST_F(TilemapDrawGames, CellsDrawTurnedMaskedAndAnimatedAsTheModelFromTrimmedAndUntrimmedPages)
{
    const RgbaPicture model = Model();
    ASSERT_FALSE(model.rgba.empty());
    for (bool trimmed : {false, true}) {
        SCOPED_TRACE(trimmed ? "trimmed page, part by part" : "untrimmed page, texture coordinates");
        ExpectModel(Description(), model, trimmed);
    }
}

// draw_tilemap puts the map's top-left corner at its arguments (neither the
// element's position nor its layer's offset counts); draw_tile draws each
// word (tile 5 lies outside the set: a console line, nothing drawn).
TEST_F(TilemapDrawGames, DrawTilemapAndDrawTileMatchTheModel)
{
    const RgbaPicture model = Model();
    ASSERT_FALSE(model.rgba.empty());
    const std::string tilemap = "push.d 4\nconv.d.v\npush.d 4\nconv.d.v\npush.s \"tiles\"\nconv.s.v\n"
                                "call.i layer_tilemap_get_id {argc=1}\ncall.i draw_tilemap {argc=3}\npopz.v\n";
    std::string tiles;
    for (size_t k = 0; k < kCells.size(); ++k)
        tiles += Call("draw_tile", {"0", std::to_string(kCells[k]), "0", std::to_string(4 + 8 * (k % 8)),
                                    std::to_string(4 + 8 * (k / 8))});
    for (const std::string& draw : {tilemap, tiles}) {
        SCOPED_TRACE(draw == tilemap ? "draw_tilemap" : "draw_tile");
        ExpectModel(DrawnByScript(draw), model, false);
    }
}

}  // namespace
}  // namespace tilemap_draw_games_test
}  // namespace program_test
