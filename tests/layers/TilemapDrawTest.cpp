// The tilemap and tile drawers' vertex counts, without a device (the batch
// counts what a flush would draw): culling to the view's cells, the global
// mask before the index, empty indices with flags, tiles outside the set,
// animation frames wrapped, tile sets that cannot cut tiles, and vertex
// runs whose unused end goes back to the batch.
#include "world/WorldFixture.h"

#include "builder/GameBuilder.h"
#include "builder/TilemapDrawFuzz.h"
#include "draw/Sprite.h"
#include "gfx/Surface.h"
#include "gfx/TextureTable.h"
#include "gfx/VertexBatch.h"
#include "layers/Layer.h"
#include "layers/TilemapDraw.h"
#include "layers/ViewFrame.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace tilemap_draw_test {

namespace {

// Bits 28-30 of a cell word, the mirror, flip and rotate flags together, with no tile index.
constexpr uint32_t kFlags = 0x70000000u;

// Loads a one-tile-set game and draws from it without a device, using the vertices counted at a
// flush as the result. A shown tile is two triangles, so 6 vertices. Tests fill map through Fill,
// set the view or break fields of set, then ask MapVertices or Vertices for the count.
class TilemapDrawTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GameDescription game;
        GameSpriteDesc s;
        s.name = "spr_tiles";
        s.width = 32, s.height = 8;
        s.bboxRight = 31, s.bboxBottom = 7;
        s.frames.assign(1, std::vector<uint32_t>(32 * 8, 0xFFFFFFFFu));
        game.sprites = {s};
        GameBackgroundDesc b;
        b.name = "ts";
        b.tileWidth = b.tileHeight = 8;
        b.columns = 4, b.frameCount = 3, b.tileCount = 4;
        b.spriteImage = true;
        // Entry tile * 3 + frame: tile 3 on frame 1 reads entry 10, which is 0. Tile 1 runs
        // through 1, 2 and 3, so it shows something on each frame.
        b.frames = {0, 0, 0, 1, 2, 3, 2, 2, 2, 3, 0, 3};  // tile 3 shows nothing on its second frame
        game.backgrounds = {b};
        std::string error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load() && LoadGameData()) << g_WadFile.error;
        set = Background_Get(0);
        // Stops the setup here if the set has no page entry, before Retarget is given the set.
        ASSERT_TRUE(set && set->pageEntry);
        page = std::make_unique<TilemapFuzzPage>();
        page->Retarget(*set);
        g_Surfaces.spriteCull = true;
    }
    void TearDown() override
    {
        // Fill takes the cells from malloc and nothing else in the fixture frees them.
        std::free(map.cells);
        g_TilemapGlobalMask = 0x7FFFFFFF;
        g_Surfaces.spriteCull = true;
        page.reset();
        VertexBatch_Discard();
        WorldTest::TearDown();
        Sprite_FreeAll();
        Background_FreeAll();
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
    }

    // Replaces the map's cells with w x h new ones. The callback gets the row by row index y * w +
    // x and returns the whole cell word, flags included.
    void Fill(int32_t w, int32_t h, const std::function<uint32_t(int32_t)>& cell)
    {
        std::free(map.cells);
        map.width = w, map.height = h;
        map.tileSet = 0;
        map.cells = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(w * h)));
        for (int32_t i = 0; i < w * h; ++i) map.cells[i] = cell(i);
    }

    // Vertices a flush after the call draws.
    int64_t Vertices(const std::function<void()>& draw)
    {
        // Ending the frame first starts a new count, so several calls in one test do not add up.
        // The flush after the draw brings the waiting vertices into the count.
        VertexBatch_EndFrame();
        draw();
        Graphics::Flush();
        return g_BatchStats.frameVertices;
    }
    int64_t MapVertices(float frame = 0)
    {
        map.frame = frame;
        return Vertices([&] { Tilemap_Draw(view, nullptr, &map, 0, 0, 0); });
    }

    BuiltGame built;
    CBackground* set = nullptr;
    std::unique_ptr<TilemapFuzzPage> page;
    CLayerTilemapElement map;
    DrawBounds view{0, 0, 32, 32};
};

TEST_F(TilemapDrawTest, CullingDrawsTheViewsCellsAndOffDrawsThemAll)
{
    Fill(64, 64, [](int32_t) { return 1u; });
    // The view's right edge 32 is exactly where column 4 begins, and a cell that touches the edge
    // is still drawn: columns 0-4, not 0-3.
    EXPECT_EQ(5 * 5 * 6, MapVertices()) << "columns and rows 0-4 reach the view's right and bottom edges";
    view = {100, 200, 132, 232};
    // x from 100 to 132 covers columns 12 to 16, and y from 200 to 232 covers rows 25 to 29, so
    // again 5 x 5.
    EXPECT_EQ(5 * 5 * 6, MapVertices());
    view = {-1000, -1000, -900, -900};
    EXPECT_EQ(0, MapVertices()) << "a view off the map";
    g_Surfaces.spriteCull = false;
    // The view is still off the map, so these vertices show that switching culling off ignores the
    // view.
    EXPECT_EQ(64 * 64 * 6, MapVertices());
}

TEST_F(TilemapDrawTest, CellsMasksFramesAndBrokenTileSets)
{
    struct Row {
        const char* what;
        uint32_t cell;
        float frame;
        std::function<void()> change;
        int64_t vertices;
    };
    // Worked rows: cell 3 under the mask 0x7FFFFFFE is tile 2, which shows on frame 0. Frames wrap
    // at 3, also from below: 7 and -2 both become 1, where tile 3 is empty, and 6 becomes 0. Index
    // 4 is the first outside a set of 4 tiles.
    const Row rows[] = {
        {"a tile", 1, 0, [] {}, 6},
        {"index 0 with every flag", kFlags, 0, [] {}, 0},
        {"flags and bits above the index", 1 | kFlags | 0x80000u, 0, [] {}, 6},
        {"a tile outside the set", 4, 0, [] {}, 0},
        {"the largest index", 0x7FFFF, 0, [] {}, 0},
        {"the global mask clears the index's low bit", 1, 0, [] { g_TilemapGlobalMask = 0x7FFFFFFE; }, 0},
        {"the global mask leaves tile 2 of cell 3", 3, 0, [] { g_TilemapGlobalMask = 0x7FFFFFFE; }, 6},
        {"tile 3 shows nothing on frame 1", 3, 1, [] {}, 0},
        {"frame 7 wraps to 1", 3, 7, [] {}, 0},
        {"frame 6 wraps to 0", 3, 6, [] {}, 6},
        {"frame -2 wraps to 1", 3, -2, [] {}, 0},
        {"a huge frame", 1, 1e30f, [] {}, 6},
        {"no frames per tile", 1, 0, [this] { set->frame_count = 0; }, 0},
        {"no columns", 1, 0, [this] { set->tile_columns = 0; }, 0},
        {"no tile width", 1, 0, [this] { set->tile_width = 0; }, 0},
        {"no table", 1, 0, [this] { set->tileFrames = nullptr; }, 0},
    };
    // Some rows zero a field or drop the table pointer, so the set is copied first and put back
    // after each row.
    const CBackground saved = *set;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        // The second cell is empty, so the whole count comes from the first one.
        Fill(2, 1, [&](int32_t i) { return i == 0 ? row.cell : 0u; });
        EXPECT_EQ(row.vertices, MapVertices(row.frame));
        // Converting a float that does not fit an int32_t is undefined in C++, so 1e30 is cut to
        // 1e9 first. The count does not depend on which frame that gives, as tile 1 shows on all
        // three.
        const auto frame = static_cast<int32_t>(std::clamp(row.frame, -1e9f, 1e9f));
        EXPECT_EQ(row.vertices, Vertices([&] { Tile_Draw(set, row.cell, frame, 5, 5, 0); }))
            << "the same through the single tile drawer";
        *set = saved;
        g_TilemapGlobalMask = 0x7FFFFFFF;
    }
}

TEST_F(TilemapDrawTest, RunsGiveBackWhatTheyDidNotUse)
{
    // With culling on, the 32 x 32 view would leave only a few of the 10000 cells.
    g_Surfaces.spriteCull = false;
    Fill(100, 100, [](int32_t i) { return i % 2 ? 0u : 1u; });
    EXPECT_EQ(5000 * 6, MapVertices()) << "half the cells show a tile";
    // Only the last 10 cells, the end of the bottom row, show a tile. The empty cells before them
    // must leave no vertices in the count.
    Fill(100, 100, [](int32_t i) { return i < 9990 ? 0u : 1u; });
    EXPECT_EQ(10 * 6, MapVertices()) << "a run of the cells left, cut to what was drawn";
}

}  // namespace

}  // namespace tilemap_draw_test
