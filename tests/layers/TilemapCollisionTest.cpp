// Tilemaps against points, rectangles, ellipses, lines and instances: one
// table over a 4 x 3 map of 8 x 8 tiles whose set animates three frames a
// tile (one of them empty), with a precise and a plain tile set over the
// same image, mirrored and turned cells, positions off the map, NaN and
// huge coordinates, the missing-tile-set errors and an instance that
// stands where it stood after every test.
#include "world/WorldFixture.h"

#include "builder/GameBuilder.h"
#include "draw/DrawBuiltins.h"
#include "draw/Sprite.h"
#include "layers/Layer.h"
#include "layers/TilemapCollision.h"
#include "startup/ChunkLoop.h"
#include "startup/Tileset.h"
#include "startup/WadFile.h"
#include "support/PythonCheck.h"
#include "vm/RefKind.h"
#include "world/InstanceCollision.h"
#include "world/InstanceSpriteHooks.h"
#include "world/TilemapTests.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

namespace tilemap_collision_test {

namespace {

// Indexes into game.backgrounds in SetUp's order. Only two sets are built, so 7 finds none and
// brings out the missing-tile-set errors.
enum : int32_t { kPreciseSet = 0, kPlainSet = 1, kMissingSet = 7 };
// Indexes into game.sprites in SetUp's order. The first two are also the sprites that the two tile
// sets name, so a reordered list must be matched here.
enum : int32_t { kPreciseTiles = 0, kPlainTiles = 1, kBox = 2, kDot = 3 };
// The one set pixel of tile 3 in the tile set's image.
constexpr int32_t kDotTile = 3, kDotTileX = 26, kDotTileY = 0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Four 8 x 8 tiles side by side: 0 unused, 1 all set, 2 its left half set,
// 3 only its pixel (2, 0) set.
GameSpriteDesc Tiles(const char* name, int32_t collisionKind)
{
    GameSpriteDesc s;
    s.name = name;
    s.width = 32, s.height = 8;
    // The bounds are inclusive, so a 32 x 8 image ends at 31 and 7.
    s.bboxRight = 31, s.bboxBottom = 7;
    s.collisionKind = collisionKind;
    // The image is opaque all over. The tile shapes come from the mask below, which is why the
    // plain and the precise set can answer differently over equal pictures.
    s.frames.assign(1, std::vector<uint32_t>(32 * 8, 0xFFFFFFFFu));
    // Columns 8-15 are tile 1, all set, and columns 16-19 are the left half of tile 2. Tile 3
    // begins at column 24 and stays clear until the next line sets its pixel: 3 * 8 + 2 = 26.
    std::vector<std::string> rows(8, "........############............");
    rows[0][kDotTileX] = '#';
    s.masks.push_back(SpriteMask_FromRows(rows));
    return s;
}

// Makes a solid w x h sprite with collision kind 0 and no mask, so an instance that wears it
// collides by its box alone.
GameSpriteDesc Plain(const char* name, int32_t w, int32_t h)
{
    GameSpriteDesc s;
    s.name = name;
    s.width = w, s.height = h;
    s.bboxRight = w - 1, s.bboxBottom = h - 1;
    s.collisionKind = 0;
    s.frames.assign(1, std::vector<uint32_t>(static_cast<size_t>(w * h), 0xFFFFFFFFu));
    return s;
}

// Three frames a tile; tile 2 shows nothing on its third frame.
GameBackgroundDesc TileSet(const char* name, int32_t sprite)
{
    GameBackgroundDesc b;
    b.name = name;
    b.tileWidth = b.tileHeight = 8;
    b.columns = 4;
    b.frameCount = 3;
    b.tileCount = 4;
    b.sprite = sprite;
    // Three entries for each tile, read at tile * 3 + frame. Tile 2 on frame 2 reads entry 2 * 3 +
    // 2 = 8, which is 0 and so shows no tile.
    b.frames = {0, 0, 0, 1, 1, 1, 2, 2, 0, 3, 3, 3};
    return b;
}

// Builds a small game in memory, loads it through the normal loader and puts one tilemap on a
// layer of the running room. Tests call the collision functions with the id in element, and change
// map in place to vary the tile set, frame, mask or cells. Check runs tables of such calls and
// compares each answer as text. Global masks and hooks are shared with the rest of the program, so
// TearDown puts them back.
class TilemapCollisionTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GameDescription game;
        game.sprites = {Tiles("spr_tiles", 1), Tiles("spr_tiles_plain", 0), Plain("spr_box", 8, 8), Plain("spr_dot", 1, 1)};
        game.backgrounds = {TileSet("ts_precise", kPreciseTiles), TileSet("ts_plain", kPlainTiles)};
        std::string error;
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        // The sprite loader must own its chunk before LoadGameData runs, or the tile sets would
        // have no sprites to take masks from.
        Load_SetChunkOwner(Wad_Tag("SPRT"), SPRT_Load);
        WadFile_SetImage(built.bytes.data(), built.bytes.size());
        ASSERT_TRUE(Code_Load() && LoadGameData()) << g_WadFile.error;
        // These three installs fill the hook tables that TearDown resets. The instance tests need
        // the sprite shapes and masks, and the tilemap tests need the last one.
        Draw_InstallSpriteShapes();
        Draw_InstallSpriteMasks();
        TilemapCollision_Install();
        room = Room_Running();
        layer = Layer_Create(room, 0, "tiles", LAYER_KIND_ROOM);
        // The layer offset adds to the element's own position: 10 + 6 = 16 and 20 + 4 = 24. The
        // map therefore covers x from 16 to 48 and y from 24 to 48.
        layer->xOffset = 10, layer->yOffset = 20;
        map = LayerPool_AllocTilemapElement();
        map->x = 6, map->y = 4;  // the origin: (16, 24)
        map->width = 4, map->height = 3;
        map->tileSet = kPreciseSet;
        // Row by row, four cells a row, so cell (x, y) is at y * 4 + x. Each word holds a tile
        // index in its low bits and the mirror, flip and rotate flags high up.
        const uint32_t cells[12] = {1, 2, 0, 2 | kTileMirror,     //
                                    2 | kTileRotate, kTileMirror, 2 | kTileFlip, 1,  //
                                    0x80000, 1, 1, 2};
        // The cells go to the heap because the map outlives this function, while the array above
        // ends with it.
        map->cells = static_cast<uint32_t*>(std::malloc(sizeof cells));
        std::copy(cells, cells + 12, map->cells);
        // Tests name the map by this id and not by its pointer.
        element = Layer_AddElementNewId(room, layer, map, false);
    }
    void TearDown() override
    {
        // Reset here as well as in the test that changes it, so that a test which stops early
        // cannot leak its mask into the next one.
        g_TilemapGlobalMask = 0x7FFFFFFF;
        Tilemap_TestHooks() = TilemapTestHooks();
        Instance_SpriteHooks() = InstanceSpriteHooks();
        Instance_SpriteMaskHooks() = SpriteMaskHooks();
        // Clears the layers while the room is still there, before the world fixture is torn down.
        Layer_ClearRoomLayers(room);
        WorldTest::TearDown();
        Sprite_FreeAll();
        Background_FreeAll();
        Load_Reset();
        WadFile_Free();
        Load_SetChunkOwner(Wad_Tag("SPRT"), nullptr);
    }

    // Makes an instance with the given sprite at (0, 0), the place the last test expects to find
    // it in again.
    CInstance* Place(int32_t sprite)
    {
        CInstance* i = Make(kLoner);
        i->SetSpriteIndex(sprite);
        i->SetPosition(0, 0);
        return i;
    }

    // The test's answer, or the message it raised.
    static std::string Outcome(const std::function<bool()>& test)
    {
        // Hit, miss and raised error all become one string, so a table row can expect any of the
        // three in the same field.
        try {
            return test() ? "hit" : "miss";
        } catch (const ZAVOZIrorezedu& e) {
            return e.m_value.obj->FindVariableByName("message")->str->text;
        }
    }

    // One table row. The test gets the element id only when Check runs it, so the helpers below
    // can bind coordinates without access to the fixture.
    struct Case {
        const char* what;
        int32_t tileSet;
        std::function<bool(int32_t element)> test;
        std::string expected;
    };
    // Runs each row with its own tile set put into the map, and reports a mismatch under the row's
    // name without stopping the table.
    void Check(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            map->tileSet = c.tileSet;
            EXPECT_EQ(c.expected, Outcome([&] { return c.test(element); })) << c.what;
        }
        // Later direct calls in the same test rely on the precise set being back.
        map->tileSet = kPreciseSet;
    }

    BuiltGame built;
    CRoom* room = nullptr;
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = nullptr;
    int32_t element = -1;
};

// Point, Rect, Ellipse and Line bind their coordinates and return a function of the element id for
// a Case. They pass no hit list, so only the returned answer is tested.
auto Point(float x, float y)
{
    return [=](int32_t e) { return Tilemap_PointPlace(x, y, e, nullptr); };
}
// With precise false the tile masks are left out: a clear half of a tile then hits even in the
// precise set.
auto Rect(float x1, float y1, float x2, float y2, bool precise = true)
{
    return [=](int32_t e) { return Tilemap_CollisionRect(x1, y1, x2, y2, e, precise, false, nullptr); };
}
// The same call as Rect with the ellipse argument true. The corners are those of the box around
// the ellipse.
auto Ellipse(float x1, float y1, float x2, float y2, bool precise = true)
{
    return [=](int32_t e) { return Tilemap_CollisionRect(x1, y1, x2, y2, e, precise, true, nullptr); };
}
auto Line(float x1, float y1, float x2, float y2, bool precise = true)
{
    return [=](int32_t e) { return Tilemap_CollisionLine(x1, y1, x2, y2, e, precise, nullptr); };
}

// Cells: (0,0) full, (1,0) left half, (2,0) empty, (3,0) mirrored: right
// half; (0,1) turned: one half, (1,1) flags without a tile, (2,1) flipped,
// (3,1) full; (0,2) an index bit above the tile bits, (1,2), (2,2) full.
TEST_F(TilemapCollisionTest, PointsRectanglesEllipsesAndLines)
{
    // To check a row by hand, subtract the origin (16, 24) and divide by 8. Point (25, 25) gives
    // (9, 1), which is cell (1, 0) at column 1, in the set half of tile 2; x = 30.5 gives column
    // 6.5, in the clear half. The far edges are outside: x = 48 gives 32 / 8 = 4, one past the
    // last column. In cell (0, 1) the turned tile has its left half on top, so (22, 33) hits.
    Check({
        {"point on a full tile", kPreciseSet, Point(17, 25), "hit"},
        {"point left of the origin", kPreciseSet, Point(15.9f, 25), "miss"},
        {"point above the origin", kPreciseSet, Point(17, 23.9f), "miss"},
        {"point at the end of the last column", kPlainSet, Point(48, 25), "miss"},
        {"point at the end of the last row", kPlainSet, Point(17, 48), "miss"},
        {"point in the last cell", kPlainSet, Point(47.9f, 47.9f), "hit"},
        {"point on the set half", kPreciseSet, Point(25, 25), "hit"},
        {"point on the clear half", kPreciseSet, Point(30.5f, 25), "miss"},
        {"point on the clear half, plain set", kPlainSet, Point(30.5f, 25), "hit"},
        {"mirrored: the left half is clear", kPreciseSet, Point(41, 25), "miss"},
        {"mirrored: the right half is set", kPreciseSet, Point(46, 25), "hit"},
        {"turned: the top half is set", kPreciseSet, Point(22, 33), "hit"},
        {"turned: the bottom half is clear", kPreciseSet, Point(18, 38.5f), "miss"},
        {"flipped keeps the columns", kPreciseSet, Point(33, 38), "hit"},
        {"flipped keeps the clear half", kPreciseSet, Point(38.5f, 38), "miss"},
        {"empty cell", kPlainSet, Point(35, 25), "miss"},
        {"flags without a tile index", kPlainSet, Point(25, 33), "miss"},
        {"an index bit above the tile bits", kPlainSet, Point(17, 41), "miss"},
        {"NaN", kPlainSet, Point(kNaN, 25), "miss"},
        {"infinity", kPlainSet, Point(kInf, 25), "miss"},
        {"huge", kPlainSet, Point(-1e30f, 1e30f), "miss"},
        {"missing tile set", kMissingSet, Point(17, 25), "Tilemap_PointPlace() - could not find tileset for this map"},

        {"rectangle on the empty cell", kPlainSet, Rect(33, 25, 38, 30), "miss"},
        {"rectangle reaching a full tile", kPlainSet, Rect(30, 25, 34, 30), "hit"},
        {"rectangle on the clear half", kPreciseSet, Rect(29, 25, 31, 30), "miss"},
        {"rectangle on the clear half without masks", kPreciseSet, Rect(29, 25, 31, 30, false), "hit"},
        {"rectangle on the clear half, corners reversed", kPreciseSet, Rect(31, 30, 29, 25), "miss"},
        {"rectangle over everything, huge", kPreciseSet, Rect(-1e30f, -1e30f, 1e30f, 1e30f), "hit"},
        {"rectangle with a NaN corner", kPlainSet, Rect(kNaN, 25, 40, 30), "miss"},
        {"rectangle left of the map within a cell", kPlainSet, Rect(10, 25, 15.5f, 30), "miss"},
        {"missing tile set (rectangle)", kMissingSet, Rect(17, 25, 18, 26),
         "Tilemap_CollisionRect() - could not find tileset for this map"},

        {"ellipse inside the set half", kPreciseSet, Ellipse(24, 24, 28, 32), "hit"},
        {"ellipse inside the clear half", kPreciseSet, Ellipse(28.5f, 25, 31.5f, 31), "miss"},
        {"ellipse within the empty cell", kPlainSet, Ellipse(33, 25, 39, 31), "miss"},
        {"ellipse from the empty cell into its neighbour", kPlainSet, Ellipse(31, 23, 41, 33), "hit"},
        {"ellipse with reversed corners, plain set", kPlainSet, Ellipse(20, 30, 18, 26), "miss"},
        {"ellipse with reversed corners, masks", kPreciseSet, Ellipse(20, 30, 18, 26), "hit"},
        {"ellipse, huge", kPlainSet, Ellipse(-1e30f, -1e30f, 1e30f, 1e30f), "hit"},

        {"line across the set half", kPreciseSet, Line(25, 28, 27, 28), "hit"},
        {"line across the clear half", kPreciseSet, Line(29, 28, 31, 28), "miss"},
        {"line across the clear half without masks", kPreciseSet, Line(29, 28, 31, 28, false), "hit"},
        {"line reversed", kPreciseSet, Line(31, 28, 29, 28), "miss"},
        {"steep line on the set half", kPreciseSet, Line(25, 26, 26, 31), "hit"},
        {"line over the empty cell", kPlainSet, Line(33, 26, 38, 30), "miss"},
        {"line with infinite ends", kPlainSet, Line(-kInf, 28, kInf, 28), "miss"},
        {"line huge", kPlainSet, Line(-1e30f, 28, 1e30f, 28), "hit"},
        {"missing tile set (line)", kMissingSet, Line(17, 25, 18, 26),
         "Tilemap_CollisionLine() - could not find tileset for this map"},
    });
}

TEST_F(TilemapCollisionTest, MasksAndAnimationFrames)
{
    // Tile 2's third frame is 0: the half tile goes, the full one stays.
    map->frame = 2;
    // Cell (1, 0) holds tile 2, whose entry 8 is 0. Cell (0, 0) holds tile 1, whose entry 1 * 3 +
    // 2 = 5 is still 1.
    Check({{"frame entry 0", kPlainSet, Point(25, 25), "miss"}, {"frame entry 1", kPlainSet, Point(17, 25), "hit"}});
    map->frame = 0;
    // With the tile bit masked away the index is 0, whatever else is kept.
    g_TilemapGlobalMask = 0x7FFFFFFE;
    // The mask drops bit 0 of the cell word: index 1 becomes 0 and shows nothing, while index 2
    // has that bit clear and stays 2.
    Check({{"global mask clears index 1", kPlainSet, Point(17, 25), "miss"},
           {"global mask keeps index 2", kPlainSet, Point(25, 25), "hit"}});
    // The global mask is opened again before the map's own mask is set, so the next miss can come
    // only from the map's mask.
    g_TilemapGlobalMask = 0x7FFFFFFF;
    map->mask = 0x7FFFFFFE;
    Check({{"map mask clears index 1", kPlainSet, Rect(16, 24, 20, 28), "miss"}});
}

// Tile 3's one set pixel under each of the 8 mirror, flip and rotate
// combinations: a room pixel of its cell hits exactly where the tile model
// (tools/tilemodel.py) shows the set pixel.
TEST_F(TilemapCollisionTest, FlagsMoveAOnePixelMaskAsTheModelSays)
{
    const std::string path = PythonCheckFile("tile-flags.txt");
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_TRUE(out);
    // Puts the values 0 to 7 into bits 28-30 over tile index 3; flags 5 give 0x50000003. The first
    // two rows are overwritten, the third keeps its tiles.
    for (uint32_t flags = 0; flags < 8; ++flags) map->cells[flags] = flags << 28 | kDotTile;
    int hits = 0;
    for (uint32_t cell = 0; cell < 8; ++cell) {
        // The room position of the cell's corner. Cell 5 is column 1 of row 1, so its corner is
        // (24, 32).
        const float left = 16 + 8 * static_cast<float>(cell % 4), top = 24 + 8 * static_cast<float>(cell / 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Half a pixel is added to probe pixel centres, away from the borders where
                // rounding could pick a neighbour.
                const bool hit = Tilemap_PointPlace(left + static_cast<float>(x) + 0.5f,
                                                    top + static_cast<float>(y) + 0.5f, element, nullptr);
                hits += hit;
                // One line for each probe: the cell word, the tile, the set's 4 columns and 8 x 8
                // size, the place in the cell as a fraction, the set pixel in the image, and the
                // answer after the colon. Seventeen digits keep the fractions exact.
                fprintf(out, "shows %u %d 4 8 8 %.17g %.17g %d %d : %d\n", map->cells[cell], kDotTile, (x + 0.5) / 8,
                        (y + 0.5) / 8, kDotTileX, kDotTileY, hit ? 1 : 0);
            }
    }
    // Closed before the model reads it, so that no buffered lines are missing from the file.
    fclose(out);
    // At least one hit for each of the 8 combinations on average, so a function that never hits
    // fails here too.
    EXPECT_LE(8, hits);
    // 8 cells of 64 pixels make 512 lines, the count handed to the checker.
    EXPECT_TRUE(PythonCheckPasses("tools/tilemodel.py", path, 8 * 64));
    std::remove(path.c_str());
}

// A tile taller than the image (or wider) cannot be shown: no hit, and no
// walk over its bogus size.
TEST_F(TilemapCollisionTest, ATileLargerThanItsImageShowsNothing)
{
    CBackground* set = Background_Get(kPlainSet);
    // The line in the next table is a thousand million pixels long and lies in one such cell, so a
    // walk over its pixels would show up as a very slow test.
    set->tile_height = 1 << 30;
    Check({{"point", kPlainSet, Point(17, 25), "miss"}, {"line", kPlainSet, Line(17, 0, 17, 1e9f), "miss"}});
    // 33 is the smallest width that no longer fits the 32 pixel image.
    set->tile_height = 8, set->tile_width = 33;
    Check({{"point", kPlainSet, Point(17, 25), "miss"}});
    set->tile_width = 8;
}

TEST_F(TilemapCollisionTest, HitsAppendTheTilemapReference)
{
    // All the calls share this list, which shows that a hit appends to it and a miss leaves it
    // alone.
    std::vector<RValue> hits;
    EXPECT_TRUE(Tilemap_PointPlace(17, 25, element, &hits));
    EXPECT_FALSE(Tilemap_PointPlace(35, 25, element, &hits));
    // This line crosses two cells that show tiles, yet it adds one reference: the list names the
    // map hit, not its cells.
    EXPECT_TRUE(Tilemap_CollisionLine(17, 25, 40, 25, element, true, &hits));
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(RV_REF, hits[0].kind);
    EXPECT_EQ(RefKind_MakeHandle(REFKIND_TILEMAP, element), hits[1].i64);
    float x, y;
    EXPECT_TRUE(Tilemap_ElementPosition(element, &x, &y));
    // The position is the element's own x, 6, without the layer's offset of 10.
    EXPECT_EQ(6.0f, x);
    EXPECT_FALSE(Tilemap_ElementPosition(element + 99, &x, &y));
    // A failed lookup clears the output: x held 6 from the call before.
    EXPECT_EQ(0.0f, x);
    // Not a tilemap element, and no hooks at all: no hit.
    Tilemap_TestHooks() = TilemapTestHooks();
    // The same point hit at the start of this test, so the miss comes from the emptied hooks.
    EXPECT_FALSE(Tilemap_PointPlace(17, 25, element, &hits));
}

TEST_F(TilemapCollisionTest, InstancesStandWhereTheyStoodAfterEveryTest)
{
    CInstance* box = Place(kBox);
    CInstance* dot = Place(kDot);
    const float* b = box->BoundingBox();
    // The four values are copied out before any test moves the box, to compare with its bounds at
    // the end.
    const std::vector<float> before(b, b + 4);
    auto at = [](CInstance* i, float x, float y) {
        return [=](int32_t e) { return Tilemap_InstancePlace(i, x, y, e, nullptr); };
    };
    // The box spans [x, x + 8]: at 8.4 it reaches 0.4 of a pixel into the
    // first column, at 8.6 0.6.
    Check({
        {"less than half a pixel into a cell", kPlainSet, at(box, 8.4f, 26), "miss"},
        {"more than half a pixel into a cell", kPlainSet, at(box, 8.6f, 26), "hit"},
        {"from the empty cell into its neighbours", kPlainSet, at(box, 32.5f, 24.5f), "hit"},
        {"within the empty cell", kPlainSet, at(dot, 34, 26), "miss"},
        {"on the clear half", kPreciseSet, at(dot, 30, 26), "miss"},
        {"on the set half", kPreciseSet, at(dot, 25, 26), "hit"},
        {"off the map", kPlainSet, at(box, -100, 26), "miss"},
        {"huge", kPlainSet, at(box, 1e30f, 26), "miss"},
        {"missing tile set", kMissingSet, at(box, 17, 25), "Tilemap_InstancePlace() - could not find tileset for this map"},
    });
    // A position that is no number or infinite: the box's error reaches
    // the caller, the instance back in place.
    for (const float x : {kNaN, kInf}) {
        // Outcome catches the raised error, so the checks on the box after the loop still run.
        const std::string raised = Outcome([&] { return Tilemap_InstancePlace(box, x, 26, element, nullptr); });
        // Position 0 means the message starts with this text. Only the start is compared, since an
        // instance id follows it.
        EXPECT_EQ(0u, raised.find("Attempting to set Instance id")) << raised;
    }
    EXPECT_EQ(0.0f, box->m_x);
    EXPECT_EQ(0.0f, box->m_y);
    // Reads the stored bounds directly. Together with the flag check below it shows that they are
    // both the old values and marked as current, not left to be worked out later.
    EXPECT_EQ(before, std::vector<float>(box->m_bbox, box->m_bbox + 4));
    EXPECT_FALSE(box->m_instanceFlags & INSTANCE_BBOX_STALE);
}

}  // namespace

}  // namespace tilemap_collision_test
