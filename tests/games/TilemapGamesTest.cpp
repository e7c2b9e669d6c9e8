// Tile sets and tilemap layers made by the builder, asked through the real
// program: collision_point against a precise tile set whose cells are
// mirrored, flipped and turned, and against a plain one over the same
// image.
#include "GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace tilemap_games_test {
namespace {

using Lines = std::vector<std::string>;

class TilemapGames : public ProgramTest {};

// Tile 1 of the image is all set, tile 2 its left half; tile 2 shows
// nothing on its third frame.
constexpr const char* kTiles =
    "sprite s_tiles 24 8 frames=1 collision=1\n"
    "mask ........############....\nmask ........############....\nmask ........############....\n"
    "mask ........############....\nmask ........############....\nmask ........############....\n"
    "mask ........############....\nmask ........############....\n"
    "sprite s_plain 24 8 frames=1 collision=0\n"
    "tileset ts_precise 0 8 8 frames=3 columns=3\ntile-frames 0 0 0 1 1 1 2 2 0\n"
    "tileset ts_plain 1 8 8 frames=3 columns=3\ntile-frames 0 0 0 1 1 1 2 2 0\n";

// collision_point(x, y, tilemap element, precise, notme) shown as "t".
std::string Probe(const std::string& x, const std::string& y, int32_t element)
{
    return "push.d 0\nconv.d.v\npush.d 1\nconv.d.v\npushref " + std::to_string(0x0C000000 | element) +
           "\npush.d " + y + "\nconv.d.v\npush.d " + x +
           "\nconv.d.v\ncall.i collision_point {argc=5}\npop.v.v $r$ {self}\n" + Show("t", {"r"});
}

TEST_F(TilemapGames, PointsOnTurnedCellsOfPreciseAndPlainTileSets)
{
    // Element 0: the precise map at (0, 0); element 1: the plain one at (100, 0).
    const std::vector<std::pair<std::string, std::string>> precise = {
        {"4", "4"},   {"9", "4"},   {"14.5", "4"}, {"20", "4"},  {"25", "4"},
        {"30", "4"},  {"6", "9"},   {"6", "14.5"}, {"10", "9"}, {"14.5", "9"},
    };
    std::string probes;
    for (const auto& [x, y] : precise) probes += Probe(x, y, 0);
    probes += Probe("114.5", "4", 1) + Probe("120", "4", 1);
    const std::string text = std::string("project Test\nroom-order 0\n") + kTiles + Code("probe", probes) +
                             Code("end", Call("game_end", {})) +
                             "object o_probe\nevent 0 0 probe\nevent 3 0 end\n"
                             "room r0\ninstance 0 100001\n"
                             "layer precise 1 type=4\nlayer-tiles 0 4 2\ntile-row 1 2 0 2m\ntile-row 2r 2f 1 2mfr\n"
                             "layer plain 2 type=4 x=100\nlayer-tiles 1 4 2\ntile-row 1 2 0 2m\ntile-row 2r 2f 1 2mfr\n";
    Write("t.win", text);
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string hit0 = "ref tilemap 0", hit1 = "ref tilemap 1", miss = "ref instance -4";
    const Lines expected = {
        hit0, hit0, miss, miss, miss,  // full; left half set, clear; empty; mirrored: left half clear
        hit0, hit0, miss, hit0, miss,  // mirrored: right half set; turned: top set, bottom clear; flipped
        hit1, miss,                    // plain: the clear half counts; the empty cell not
    };
    EXPECT_EQ(expected, Tagged(run.out, "t")) << run.out;
}

}  // namespace
}  // namespace tilemap_games_test
}  // namespace program_test
