// The planners through their registered handlers: mp_grid cells,
// rectangles, instances and paths, the copies to and from ds_grids with
// their messages, grids without cells, and a cross-check of the grid
// search against networkx on random grids.
#include "WorldFixture.h"

#include "../vm/RaiseCapture.h"
#include "core/ScriptMethod.h"
#include "ds/DSCore.h"
#include "ds/DSGrid.h"
#include "startup/Path.h"
#include "world/CollisionSpaces.h"
#include "support/PythonCheck.h"
#include "vm/ValueMakers.h"
#include "world/InstanceBuiltins.h"
#include "world/MPGrid.h"
#include "world/InstanceSpriteHooks.h"
#include "world/MotionPlanning.h"

#include <fstream>
#include <random>

namespace motion_planning_test {

namespace {

enum : int32_t { kSquare = 0, kRotatedSquare = 1 };

// A 10 x 10 box from the position, and a 20 x 20 rotated-rectangle mask
// about its centre.
bool Squares(int32_t sprite, SpriteShape* out)
{
    // Any other sprite index has no shape, and out is left as it was.
    if (sprite != kSquare && sprite != kRotatedSquare) return false;
    *out = SpriteShape();
    out->width = out->height = 20;
    // The right and bottom edges are inclusive, so 9 gives a box of 10 pixels and 19 one of 20.
    // The origin of 10 puts the second mask's centre on the instance's position, which is also the
    // point it turns about.
    out->bboxRight = out->bboxBottom = sprite == kSquare ? 9 : 19;
    out->originX = out->originY = sprite == kSquare ? 0 : 10;
    out->frameCount = 1;
    out->collisionKind = sprite == kSquare ? 0 : 2;
    return true;
}

// Numbers as %g, anything else as the value printer shows it.
std::string Plain(const RValue& v)
{
    // Numbers and bools both keep their value in the real field, so either can be printed from
    // there; other kinds hold theirs elsewhere and go through ShowValue.
    if (RValue_GetKind(&v) != RV_NUMBER && RValue_GetKind(&v) != RV_BOOL) return ShowValue(v);
    char text[32];
    snprintf(text, sizeof text, "%g", v.real);
    return text;
}

// The planners keep grids, paths, settings and hooks in global tables, so the fixture fills them
// before each test and empties them after it. Tests count on this when they name grid id 0 or 1
// outright.
class MotionPlanning : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Instance_SpriteHooks().shape = Squares;
        Collision_ClearAllObjectsQueried();
        Collision_ResetTrees();
        // The settings are global and one test changes them, so they return to their defaults
        // before each test. The cases that expect a turn of 30 depend on that.
        MP_PotentialSettings() = PotentialSettings();
        InitInstanceFunctions();
        DSGrid_Register();
        DSGrid_InstallPlanning();
        path = Path_Add();
    }
    void TearDown() override
    {
        MPGrid_FreeAll();
        DS_FreeAll();
        Path_FreeAll();
        // Undoes DSGrid_InstallPlanning. Without these hooks the copy from mp_grid to ds_grid
        // refuses even valid grids, as the Messages test shows.
        MPGrid_DSHooks() = {};
        WorldTest::TearDown();
        Collision_ResetTrees();
        Instance_SpriteHooks().shape = nullptr;
    }

    // A registered built-in's result (numbers only).
    static double Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = Undefined();
        Function_Call(id, result, self, nullptr, static_cast<int32_t>(args.size()), args.data());
        const double value = result.real;
        RValue_Free(&result);
        return value;
    }
    static std::string RaisedMessage(const char* name, std::vector<RValue> args)
    {
        return RaisedBy([&] { Call(name, args); });
    }
    static std::string Points(const CPath* p)
    {
        std::string text;
        for (int32_t i = 0; i < p->count; ++i)
            text += (i ? " " : "") + Shown(p->points[i].x) + "," + Shown(p->points[i].y);
        return text;
    }
    static std::string Shown(float v)
    {
        char text[32];
        snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    }
    // The grid's cells, row by row, "." free and "#" blocked.
    static std::string Cells(double grid, int32_t columns, int32_t rows)
    {
        std::string text;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) text += Call("mp_grid_get_cell", {Real(grid), Real(c), Real(r)}) ? "#" : ".";
            text += r + 1 < rows ? "/" : "";
        }
        return text;
    }
    // Writes into the fixture's shared path, so a test that reads the points clears the path
    // first. The coordinates are start x, start y, goal x and goal y.
    double GridPath(double grid, std::initializer_list<double> coordinates, bool diagonal)
    {
        std::vector<RValue> args = {Real(grid), Real(path)};
        for (double c : coordinates) args.push_back(Real(c));
        args.push_back(Bool(diagonal));
        return Call("mp_grid_path", args);
    }

    // A box of size x size (or size x height) at (x, y): sprite kSquare scaled.
    CInstance* Put(int32_t objectIndex, float x, float y, float size, bool solid, float height = 0)
    {
        CInstance* i = Make(objectIndex);
        i->SetSpriteIndex(kSquare);
        // kSquare is 10 wide, so a size of 20 becomes a scale of 2. A height of 0 means a square
        // box.
        i->m_xScale = size / 10;
        i->m_yScale = (height > 0 ? height : size) / 10;
        if (solid) i->m_instanceFlags |= INSTANCE_SOLID;
        i->SetPosition(x, y);
        i->MarkBoxStale();
        Collision_FlushDirty();
        return i;
    }

    int32_t path = -1;
};

TEST_F(MotionPlanning, RegistrationOrderAndArgumentCounts)
{
    const std::pair<const char*, int32_t> entries[] = {
        {"mp_linear_step", 4}, {"mp_linear_path", 5}, {"mp_linear_step_object", 4}, {"mp_linear_path_object", 5},
        {"mp_potential_settings", 4}, {"mp_potential_step", 4}, {"mp_potential_path", 6},
        {"mp_potential_step_object", 4}, {"mp_potential_path_object", 6}, {"mp_grid_create", 6},
        {"mp_grid_destroy", 1}, {"mp_grid_clear_all", 1}, {"mp_grid_clear_cell", 3}, {"mp_grid_clear_rectangle", 5},
        {"mp_grid_add_cell", 3}, {"mp_grid_get_cell", 3}, {"mp_grid_add_rectangle", 5}, {"mp_grid_add_instances", 3},
        {"mp_grid_path", 7}, {"mp_grid_draw", 1}, {"mp_grid_to_ds_grid", 2}};
    int32_t previous = -1;
    for (const auto& [name, argc] : entries) {
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_EQ(argc, Function_GetEntry(id)->argc) << name;
        // The first entry has no predecessor to compare with; from then on each id must be one
        // above the last, so inserting a function in the middle of the family fails here.
        if (previous >= 0) {
            EXPECT_EQ(previous + 1, id) << name;
        }
        previous = id;
    }
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("ds_grid_to_mp_grid", &id));
    // An argument count of -1 marks a function that takes a varying number; the tests below call
    // this one with two and with three arguments.
    EXPECT_EQ(-1, Function_GetEntry(id)->argc);
    // Reuses previous for the id of ds_grid_sort, which has to sit directly before the conversion
    // function.
    ASSERT_TRUE(Function_Find("ds_grid_sort", &previous));
    EXPECT_EQ(previous + 1, id) << "last of the ds_grid family";
}

TEST_F(MotionPlanning, GridPathsRunThroughCellCentresBetweenTheExactEnds)
{
    // 6 x 4 cells of 16 x 8 from (10, 20); the cell at column 2, row 1 and
    // the one at column 1, row 2 are blocked.
    const double g = Call("mp_grid_create", {Real(10), Real(20), Real(6), Real(4), Real(16), Real(8)});
    Call("mp_grid_add_cell", {Real(g), Real(2), Real(1)});
    Call("mp_grid_add_cell", {Real(g), Real(1), Real(2)});
    struct Case {
        const char* what;
        std::initializer_list<double> ends;
        bool diagonal;
        bool found;
        const char* points;
    };
    // Centres come from the grid's origin: column 1 in row 0 is 10 + 1.5 * 16 = 34 and 20 + 0.5 *
    // 8 = 24. In the fourth case the diagonal from column 1, row 1 would pass the blocked cell
    // below it, so the path bends through column 0, row 1, centred at (18, 32). The last start is
    // exactly on the right edge, x 106, which already counts as outside.
    const Case cases[] = {
        {"cell to itself", {12, 22, 25, 27}, false, true, "12,22 25,27"},
        {"along a row", {11, 21, 60, 23}, false, true, "11,21 34,24 50,24 60,23"},
        {"diagonal, open corners", {11, 21, 27, 29}, true, true, "11,21 27,29"},
        {"no diagonal past a blocked cell", {27, 29, 11, 37}, true, true, "27,29 18,32 11,37"},
        {"goal blocked", {11, 21, 42, 29}, false, false, ""},
        {"start outside", {10 + 16 * 6, 21, 11, 21}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Path_Get(path)->Clear();
        EXPECT_EQ(c.found ? 1 : 0, GridPath(g, c.ends, c.diagonal));
        EXPECT_EQ(c.points, Points(Path_Get(path)));
        if (c.found) {
            EXPECT_EQ(0, Path_Get(path)->kind);
            EXPECT_FALSE(Path_Get(path)->closed);
            // Points made by the planner get a speed of 100, the path's full speed in percent.
            EXPECT_EQ(100.0f, Path_Get(path)->points[0].speed);
        }
        // The search marks cells while it runs. A mark left behind would read as non-zero here and
        // would spoil the next search on the same grid.
        EXPECT_EQ("....../..#.../.#..../......", Cells(g, 6, 4)) << "the search leaves only free and blocked cells";
    }
}

TEST_F(MotionPlanning, WithoutAWayThroughThePathFailsAndStaysAsItWas)
{
    const double g = Call("mp_grid_create", {Real(0), Real(0), Real(5), Real(5), Real(10), Real(10)});
    // Pixels 20 to 29 are column 2 alone, and 0 to 49 covers the five rows, so the left and right
    // parts are cut off from each other.
    Call("mp_grid_add_rectangle", {Real(g), Real(20), Real(0), Real(29), Real(49)});
    // A point already in the path shows that a failed search neither clears nor extends it.
    Path_Get(path)->InsertPoint(0, 7, 7, 50);
    EXPECT_EQ(0, GridPath(g, {5, 5, 45, 45}, true));
    EXPECT_EQ("7,7", Points(Path_Get(path)));
    EXPECT_EQ("..#../..#../..#../..#../..#..", Cells(g, 5, 5));
    // Two blocked cells beside a diagonal close it.
    const double corner = Call("mp_grid_create", {Real(0), Real(0), Real(2), Real(2), Real(10), Real(10)});
    Call("mp_grid_add_cell", {Real(corner), Real(1), Real(0)});
    Call("mp_grid_add_cell", {Real(corner), Real(0), Real(1)});
    // Both ends are free and touch at a corner, but a diagonal step needs the two cells beside it
    // open, and both are blocked.
    EXPECT_EQ(0, GridPath(corner, {5, 5, 15, 15}, true));
}

TEST_F(MotionPlanning, CellsRectanglesAndTheTable)
{
    const double g = Call("mp_grid_create", {Real(-20), Real(0), Real(4), Real(3), Real(10), Real(10)});
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* cells;
    };
    // Each change works on the cells the previous one left, so the rows cannot be reordered. In
    // the first, x from 9 back to -10 covers columns 1 and 2, counted from the grid's left edge at
    // -20, and y from 29 back to 10 covers rows 1 and 2.
    const Case cases[] = {
        {"a rectangle given backwards", [&] { Call("mp_grid_add_rectangle", {Real(g), Real(9), Real(29), Real(-10), Real(10)}); }, "..../.##./.##."},
        {"a rectangle reaching past the grid", [&] { Call("mp_grid_add_rectangle", {Real(g), Real(5), Real(-50), Real(90), Real(3)}); }, "..##/.##./.##."},
        {"clear a rectangle", [&] { Call("mp_grid_clear_rectangle", {Real(g), Real(-20), Real(10), Real(9), Real(29)}); }, "..##/..../...."},
        {"cells outside change nothing", [&] { Call("mp_grid_add_cell", {Real(g), Real(4), Real(0)}); Call("mp_grid_add_cell", {Real(g), Real(0), Real(-1)}); }, "..##/..../...."},
        {"one cell", [&] { Call("mp_grid_add_cell", {Real(g), Real(0), Real(2)}); Call("mp_grid_clear_cell", {Real(g), Real(3), Real(0)}); }, "..#./..../#..."},
        {"clear all", [&] { Call("mp_grid_clear_all", {Real(g)}); }, "..../..../...."},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(c.cells, Cells(g, 4, 3)) << c.what;
    }
    // The -1 for a position outside is the same value a blocked cell gives, so a caller cannot
    // tell the two apart.
    EXPECT_EQ(-1, Call("mp_grid_get_cell", {Real(g), Real(4), Real(0)})) << "outside";
    EXPECT_EQ(-1, Call("mp_grid_get_cell", {Real(g), Real(0), Real(-1)})) << "outside";
    EXPECT_EQ(-1, Call("mp_grid_get_cell", {Real(9), Real(0), Real(0)})) << "no grid";
    EXPECT_EQ(-1, Call("mp_grid_get_cell", {Real(-1), Real(0), Real(0)})) << "negative id";
    // Ids are slots: a destroyed grid's slot is taken again first.
    EXPECT_EQ(1, Call("mp_grid_create", {Real(0), Real(0), Real(1), Real(1), Real(1), Real(1)}));
    EXPECT_EQ(2, Call("mp_grid_create", {Real(0), Real(0), Real(1), Real(1), Real(1), Real(1)}));
    // Destroying id 1 opens its slot for the next grid, while destroying 7, which does not exist,
    // has no effect. The count of 3 at the end shows that the table did not grow.
    Call("mp_grid_destroy", {Real(1)});
    Call("mp_grid_destroy", {Real(7)});
    EXPECT_EQ(nullptr, MPGrid_Get(1));
    EXPECT_EQ(1, Call("mp_grid_create", {Real(0), Real(0), Real(1), Real(1), Real(1), Real(1)}));
    EXPECT_EQ(3, MPGrid_Count());
}

TEST_F(MotionPlanning, GridsWithoutCellsAndGridsTooLarge)
{
    // A zero or negative number of cells, or cell size, still yields a grid with a valid id, but
    // one with no columns. Adding, clearing, reading and searching must all cope with it.
    const std::initializer_list<double> sizes[] = {{0, 5, 8, 8}, {5, -2, 8, 8}, {5, 5, 0, 8}, {5, 5, 8, -3}};
    for (const auto& s : sizes) {
        std::vector<RValue> args = {Real(0), Real(0)};
        for (double v : s) args.push_back(Real(v));
        const double g = Call("mp_grid_create", args);
        ASSERT_GE(g, 0);
        Call("mp_grid_add_rectangle", {Real(g), Real(-100), Real(-100), Real(100), Real(100)});
        Call("mp_grid_add_cell", {Real(g), Real(0), Real(0)});
        Call("mp_grid_clear_all", {Real(g)});
        EXPECT_EQ(-1, Call("mp_grid_get_cell", {Real(g), Real(0), Real(0)}));
        EXPECT_EQ(0, GridPath(g, {1, 1, 1, 1}, true));
        EXPECT_EQ(0, MPGrid_Get(static_cast<int32_t>(g))->Columns());
    }
    // 65536 * 32768 is 2147483648 cells, one more than a signed 32-bit integer can hold. At 4
    // bytes each that is the 8589934592 bytes in the message, so the size has to be worked out in
    // a wider type.
    const std::string raised = RaisedMessage("mp_grid_create", {Real(0), Real(0), Real(65536), Real(32768), Real(1), Real(1)});
    EXPECT_NE(std::string::npos, raised.find("Memory allocation failed: Attempting to allocate 8589934592 bytes")) << raised;
}

TEST_F(MotionPlanning, InstancesBlockTheCellsTheyCover)
{
    // A box on a cell border reaches neither side of it; a turned
    // rotated-rectangle mask blocks only the cells its shape meets, precise
    // or not.
    const double g = Call("mp_grid_create", {Real(0), Real(0), Real(6), Real(4), Real(10), Real(10)});
    // The first box covers x 10 to 20 and y 0 to 10 and fills one cell exactly. The second, from
    // (45, 25), straddles borders on both axes and blocks four.
    const std::pair<float, float> boxes[] = {{10, 0}, {45, 25}};
    for (const auto& [x, y] : boxes) {
        CInstance* i = Make(kChild);
        i->SetSpriteIndex(kSquare);
        i->SetPosition(x, y);
    }
    CInstance* turned = Make(kLoner);
    turned->SetSpriteIndex(kRotatedSquare);
    turned->m_angle = 45;
    turned->SetPosition(20, 20);
    // The instances are of kChild while the call names kBase, so descendants of an object count as
    // well.
    Call("mp_grid_add_instances", {Real(g), Real(kBase), Bool(false)});
    EXPECT_EQ(".#..../....../....##/....##", Cells(g, 6, 4));
    Call("mp_grid_add_instances", {Real(g), Real(kLoner), Bool(false)});
    // Turned by 45 degrees the mask reaches 14.14 from (20, 20) along each axis, into columns 0 to
    // 3 and rows 0 to 3. The four corner cells of that block stay free: their nearest point, such
    // as (10, 10), is also 14.14 away but diagonally, where the mask ends at 10. The cells blocked
    // earlier remain.
    EXPECT_EQ(".##.../####../######/.##.##", Cells(g, 6, 4));
}

std::vector<PathVertex> g_drawn;
// Stands in for the vertex buffer: it grows g_drawn by count and returns the start of the new
// part. The pointer holds only until the next call, since resizing can move the vector.
PathVertex* Reserve(int32_t count)
{
    g_drawn.resize(g_drawn.size() + static_cast<size_t>(count));
    return &g_drawn[g_drawn.size() - static_cast<size_t>(count)];
}

TEST_F(MotionPlanning, DrawingGivesEachCellTwoTrianglesInItsColour)
{
    const double g = Call("mp_grid_create", {Real(10), Real(20), Real(2), Real(1), Real(8), Real(4)});
    Call("mp_grid_add_cell", {Real(g), Real(1), Real(0)});
    g_drawn.clear();
    Call("mp_grid_draw", {Real(g)});
    // With no draw hooks set, drawing does nothing and raises no error.
    EXPECT_TRUE(g_drawn.empty()) << "nothing to draw into";
    // The three hooks supply the vertex memory, the depth and the alpha. The 0x80 turns up as the
    // top byte of both colours in the expected text.
    MPGrid_DrawHooks() = {Reserve, [] { return -7.0f; }, [] { return 0x80u; }};
    Call("mp_grid_draw", {Real(g)});
    MPGrid_DrawHooks() = {};
    // Two cells of two triangles make 12 vertices.
    ASSERT_EQ(12u, g_drawn.size());
    std::string shown;
    for (const PathVertex& v : g_drawn) {
        EXPECT_EQ(-7.0f, v.z);
        char text[64];
        snprintf(text, sizeof text, "%g,%g %08X ", v.x, v.y, v.colour);
        shown += text;
    }
    // Free green, blocked red, each far edge a pixel and a hundredth on.
    EXPECT_EQ("10,20 80008000 19.01,20 80008000 19.01,25.01 80008000 19.01,25.01 80008000 10,25.01 80008000 "
              "10,20 80008000 18,20 800000FF 27.01,20 800000FF 27.01,25.01 800000FF 27.01,25.01 800000FF "
              "18,25.01 800000FF 18,20 800000FF ",
              shown);
}

TEST_F(MotionPlanning, CopiesToAndFromDSGrids)
{
    const double g = Call("mp_grid_create", {Real(0), Real(0), Real(3), Real(2), Real(4), Real(4)});
    Call("mp_grid_add_cell", {Real(g), Real(2), Real(0)});
    // Runs a search first, so that the copy would show any search mark left in the cells; a free
    // cell has to arrive as 0.
    GridPath(g, {1, 1, 1, 5}, false);
    RValue ds = Undefined();
    DSGrid_Create(ds, 3, 2);
    const CDSGrid* cells = g_DSGrids.At(static_cast<int32_t>(ds.i64));
    ASSERT_NE(nullptr, cells);
    Call("mp_grid_to_ds_grid", {Real(g), ds});
    std::string copied;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) copied += Plain(*cells->Cell(x, y)) + " ";
    EXPECT_EQ("0 0 -1 0 0 0 ", copied);

    // Back: any value but 0 blocks, whatever its kind.
    const RValue values[] = {Real(0), Real(0.5), Int32(0), Bool(1), Real(-2), Int64(0)};
    for (int32_t i = 0; i < 6; ++i) g_DSGrids.At(static_cast<int32_t>(ds.i64))->Set(i % 3, i / 3, &values[i]);
    Call("ds_grid_to_mp_grid", {ds, Real(g)});
    EXPECT_EQ(".#./##.", Cells(g, 3, 2)) << "first row, then second";
}

std::string g_calls;
// Blocks the cells holding 0.5 and logs (value, x, y).
void BlockHalves(RValue& r, CInstance*, CInstance*, int32_t, RValue* a)
{
    // The handler receives the cell's value, then its column and its row, and the log records the
    // order in which the cells are visited.
    g_calls += Plain(a[0]) + "@" + Plain(a[1]) + "," + Plain(a[2]) + " ";
    r = Bool(a[0].real == 0.5);
}
// Destroys the ds_grid or the mp_grid 0 it is asked about, or resizes the ds_grid.
int32_t g_spoil = 0;
// Each variant pulls a grid away from under the running copy. It then answers true, so if the copy
// still applied that answer, a blocked cell would show up in the grid.
void Spoil(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    g_calls += "x";
    if (g_spoil == 0) MPGrid_Destroy(0);
    if (g_spoil == 1) delete g_DSGrids.At(0), g_DSGrids.Free(0);
    if (g_spoil == 2) g_DSGrids.At(0)->Resize(1, 1);
    r = Bool(true);
}

RValue Method(TRoutine handler)
{
    RValue m = Undefined();
    RValue_NewMethod(&m);
    // Gives the new method value a native handler in place of a script function, so the copy can
    // call back into this test.
    static_cast<CScriptMethod*>(m.obj)->m_builtin = handler;
    return m;
}

TEST_F(MotionPlanning, AFunctionDecidesCellByCellAndMayDestroyEitherGrid)
{
    const double g = Call("mp_grid_create", {Real(0), Real(0), Real(2), Real(2), Real(4), Real(4)});
    RValue ds = Undefined();
    DSGrid_Create(ds, 2, 2);
    const RValue half = Real(0.5);
    g_DSGrids.At(0)->Set(0, 1, &half);
    g_calls.clear();
    Call("ds_grid_to_mp_grid", {ds, Real(g), Method(BlockHalves)});
    EXPECT_EQ("0@0,0 0@1,0 0.5@0,1 0@1,1 ", g_calls) << "rows outer, columns inner";
    EXPECT_EQ("../#.", Cells(g, 2, 2));
    // Both tables are emptied on each round so that the new grids take slot 0 again, the only id
    // Spoil touches.
    for (g_spoil = 0; g_spoil < 3; ++g_spoil) {
        SCOPED_TRACE(g_spoil);
        MPGrid_FreeAll();
        DS_FreeAll();
        Call("mp_grid_create", {Real(0), Real(0), Real(2), Real(2), Real(4), Real(4)});
        DSGrid_Create(ds, 2, 2);
        g_calls.clear();
        Call("ds_grid_to_mp_grid", {ds, Real(0), Method(Spoil)});
        EXPECT_EQ("x", g_calls) << "the walk stops after the call that changed a grid";
        // With g_spoil at 0 the mp_grid itself is gone, so there are no cells to compare.
        if (g_spoil != 0) {
            EXPECT_EQ("../..", Cells(0, 2, 2));
        }
    }
}

TEST_F(MotionPlanning, Messages)
{
    const double g = Call("mp_grid_create", {Real(0), Real(0), Real(3), Real(2), Real(4), Real(4)});
    RValue small = Undefined(), fitting = Undefined();
    DSGrid_Create(small, 2, 2);
    DSGrid_Create(fitting, 3, 2);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // The calls are made without a self, yet the path functions report the missing path, so they
    // check the path before the instance. The size rows set a 2 x 2 ds_grid against an mp_grid of
    // 3 x 2.
    const Case cases[] = {
        {"mp_grid_path", {Real(g), Real(5), Real(1), Real(1), Real(1), Real(1), Bool(false)}, "Trying to assign to a non-existing path."},
        {"mp_linear_path", {Real(-1), Real(1), Real(1), Real(1), Bool(false)}, "Trying to assign to a non-existing path."},
        {"mp_potential_path_object", {Real(3), Real(1), Real(1), Real(1), Real(2), Real(0)}, "Trying to assign to a non-existing path."},
        {"mp_grid_to_ds_grid", {Real(g), Real(7)}, "Invalid source or destination grid"},
        {"mp_grid_to_ds_grid", {Real(4), fitting}, "Invalid source or destination grid"},
        {"mp_grid_to_ds_grid", {Real(g), small}, "Error, grid sizes do not match (mp_grid_to_ds_grid) "},
        {"ds_grid_to_mp_grid", {Real(7), Real(g)}, "ds_grid_to_mp_grid :: Invalid source or destination grid"},
        {"ds_grid_to_mp_grid", {fitting, Real(4)}, "ds_grid_to_mp_grid :: Invalid source or destination grid"},
        {"ds_grid_to_mp_grid", {small, Real(g)}, "ds_grid_to_mp_grid :: Error, grid sizes do not match"},
        {"mp_linear_step", {Real(1), Real(1), Real(1), Bool(true)}, "current self is not an instance"},
    };
    for (const Case& c : cases) {
        const std::string raised = RaisedMessage(c.name, c.args);
        EXPECT_NE(std::string::npos, raised.find(c.message)) << c.name << ": " << raised;
    }
    // The same two grids are valid and equal in size, so only the missing hooks can cause the
    // error. This stays the last check, because the hooks are not put back.
    MPGrid_DSHooks() = {};
    EXPECT_NE(std::string::npos, RaisedMessage("mp_grid_to_ds_grid", {Real(g), fitting}).find("Invalid source or destination grid"))
        << "without the data structures";
}

// A mover of 10 x 10 at (100, 100) facing 0 steps towards a goal with
// walls about it; the case gives what it returns and where it ends.
TEST_F(MotionPlanning, StepsTowardsAGoal)
{
    struct Wall {
        float x, y, size;
        bool solid;
    };
    struct Case {
        const char* what;
        const char* name;
        std::vector<double> args;
        std::vector<Wall> walls;
        double result;
        float x, y, direction;
    };
    // Boxes that surround the mover a unit off each side.
    const std::vector<Wall> boxedIn = {{80, 80, 19, true}, {111, 80, 19, true}, {80, 111, 19, true},
                                       {111, 111, 19, true}, {99, 80, 12, true}, {99, 111, 12, true},
                                       {80, 99, 19, true}, {111, 99, 19, true}};
    // A step of 5 at 45 degrees moves 3.5355 on each axis. A planner returns 1 when the goal is
    // within one step, even if a wall keeps the mover from reaching it. In the turning case a
    // straight step would end at 115, short of the wall at 116, yet the mover turns: the potential
    // planner looks further ahead than the step it takes. At 30 degrees the step is 4.33 right and
    // 2.5 up.
    const Case cases[] = {
        {"linear, a free step", "mp_linear_step", {200, 0, 5, 0}, {}, 0, 103.535534f, 96.464462f, 45},
        {"linear, blocked on the way", "mp_linear_step", {200, 100, 5, 0}, {{113, 95, 20, true}}, 0, 100, 100, 0},
        {"linear, not solid", "mp_linear_step", {200, 100, 5, 0}, {{113, 95, 20, false}}, 0, 105, 100, 0},
        {"linear, not solid but all checked", "mp_linear_step", {200, 100, 5, 1}, {{113, 95, 20, false}}, 0, 100, 100, 0},
        {"linear, the goal within a step", "mp_linear_step", {100, 97, 5, 0}, {}, 1, 100, 97, 90},
        {"linear, a blocked goal within a step", "mp_linear_step", {103, 100, 5, 0}, {{110, 100, 10, true}}, 1, 100, 100, 0},
        {"linear, at the goal", "mp_linear_step", {100, 100, 5, 0}, {{100, 100, 10, true}}, 1, 100, 100, 0},
        {"linear, an object", "mp_linear_step_object", {200, 100, 5, kLoner}, {{113, 95, 20, false}}, 0, 100, 100, 0},
        {"potential, a free step", "mp_potential_step", {200, 100, 5, 0}, {}, 0, 105, 100, 0},
        {"potential, turning off a wall", "mp_potential_step", {200, 100, 5, 0}, {{116, 103.5f, 20, true}}, 0, 104.33013f, 97.5f, 30},
        {"potential, a blocked goal within a step", "mp_potential_step", {103, 100, 5, 0}, {{110, 100, 10, true}}, 1, 100, 100, 0},
        {"potential, boxed in, turning on the spot", "mp_potential_step", {200, 100, 5, 0}, boxedIn, 0, 100, 100, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CInstance*> placed;
        // The walls are kLoner instances, solid or not as the case asks, which also lets the
        // object form of the step find them by that index.
        for (const Wall& w : c.walls) placed.push_back(Put(kLoner, w.x, w.y, w.size, w.solid));
        CInstance* mover = Put(kChild, 100, 100, 10, false);
        placed.push_back(mover);
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        EXPECT_EQ(c.result, Call(c.name, args, mover));
        EXPECT_FLOAT_EQ(c.x, mover->m_x);
        EXPECT_FLOAT_EQ(c.y, mover->m_y);
        EXPECT_NEAR(c.direction, mover->m_direction, 1e-4);
        for (CInstance* i : placed) Instance_Destroy(i);
        // Destroying and then sweeping clears the room, so walls and mover of one case cannot
        // stand in the way of the next.
        Room_SweepDeadInstances(false);
    }
}

TEST_F(MotionPlanning, PotentialSettingsTurnTheBoxedInMoverByTheirLargestTurn)
{
    CInstance* mover = Put(kChild, 100, 100, 10, false);
    // The box covers 50 to 160 on both axes, so the mover stands inside it and has no free step in
    // any direction.
    Put(kLoner, 50, 50, 110, true);
    const std::vector<RValue> step = {Real(200), Real(100), Real(5), Bool(false)};
    // A turn step of 0 and a look-ahead of -3 are unusable as they stand: the search over
    // directions must still come to an end, and the mover must still turn by the largest turn of
    // 45.
    Call("mp_potential_settings", {Real(45), Real(0), Real(-3), Bool(true)}, mover);
    Call("mp_potential_step", step, mover);
    EXPECT_EQ(45, mover->m_direction);
    // The last argument now forbids turning on the spot, so the blocked mover keeps both its
    // direction and its position.
    Call("mp_potential_settings", {Real(45), Real(10), Real(3), Bool(false)}, mover);
    Call("mp_potential_step", step, mover);
    EXPECT_EQ(45, mover->m_direction) << "not on the spot";
    EXPECT_EQ(100, mover->m_x);
}

TEST_F(MotionPlanning, PlannedPathsLeaveTheMoverWhereItWas)
{
    CInstance* mover = Put(kChild, 100, 100, 10, false);
    // A direction other than the default makes it visible if planning fails to restore it.
    mover->SetDirection(10);
    // A wall across the straight way to (200, 100).
    Put(kLoner, 140, 70, 20, true, 70);
    struct Case {
        const char* name;
        std::vector<double> args;  // after the path
        double result;
        // A negative number means the call is refused and the path stays empty.
        int32_t points;            // 0: more than 2
    };
    // Straight up to (100, 40) is 60 units, which at 4 a step is 15 steps plus the start, so 16
    // points. A step of 0 or a length factor of 0.5 is refused. Towards (200, 100) the factor
    // decides: with 1 the way round the wall is too long, with 3 it fits.
    const Case cases[] = {
        {"mp_linear_path", {100, 40, 4, 0}, 1, 16},
        {"mp_linear_path", {200, 100, 4, 0}, 0, 0},
        {"mp_linear_path", {200, 100, 0, 0}, 0, -1},
        {"mp_potential_path", {100, 40, 4, 1, 0}, 1, 17},
        {"mp_potential_path", {200, 100, 4, 1, 0}, 0, 0},
        {"mp_potential_path", {200, 100, 4, 3, 0}, 1, 0},
        {"mp_potential_path", {200, 100, 4, 0.5, 0}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.args[0] << " " << c.args[2] << " " << c.args[3]);
        CPath* p = Path_Get(path);
        p->Clear();
        std::vector<RValue> args = {Real(path)};
        for (double a : c.args) args.push_back(Real(a));
        EXPECT_EQ(c.result, Call(c.name, args, mover));
        if (c.points > 0) {
            EXPECT_EQ(c.points, p->count);
        }
        if (c.points == 0) {
            EXPECT_GT(p->count, 2);
        }
        if (c.points < 0) {
            EXPECT_EQ(0, p->count) << "refused";
        }
        EXPECT_EQ(100, mover->m_x);
        EXPECT_EQ(100, mover->m_y);
        EXPECT_FLOAT_EQ(10, mover->m_direction);
        if (c.result == 1) {
            // args[0] is the path, so args[2] is the goal's y.
            EXPECT_EQ(args[2].real, p->points[p->count - 1].y) << "ends at the goal";
        }
        // A potential path that fails has grown past the limit.
        if (c.result == 0 && c.points == 0 && c.name[3] == 'p') {
            // The fourth letter of the name separates the potential planner from the linear one.
            // The goal is 100 away in a straight line, so a factor of 1 allows a length of 100,
            // and the search gives up only once the path is longer.
            EXPECT_GT(p->length, c.args[3] * 100);
        }
    }
}

// Random grids: the search finds a path exactly when networkx does, as
// short as networkx's, every step between neighbouring open cells with no
// corner cut (the script checks the steps).
TEST_F(MotionPlanning, GridSearchAgreesWithNetworkx)
{
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may draw different grids, which does no harm, because the file records what was drawn.
    std::mt19937 random(48);
    const std::string file = PythonCheckFile("ravlin-mp-grid.txt");
    std::ofstream out(file);
    constexpr int32_t kLeft = -7, kTop = 5, kCell = 3;
    constexpr int32_t kGrids = 500;
    for (int32_t n = 0; n < kGrids; ++n) {
        // Sides from 1 to 200, most of them small so that networkx keeps up;
        // the first two grids are the largest and the smallest.
        auto side = [&] {
            const double u = std::uniform_real_distribution<double>(0, 1)(random);
            // Cubing u pulls the sides towards 1: a u of 0.5 gives 26, and only values near 1 come
            // close to 200.
            return 1 + static_cast<int32_t>(200 * u * u * u);
        };
        const int32_t columns = n == 0 ? 200 : n == 1 ? 1 : side(), rows = n == 0 ? 200 : n == 1 ? 1 : side();
        const double blocked = (random() % 46) / 100.0;
        const bool diagonal = random() % 2;
        MPGrid grid(kLeft, kTop, columns, rows, kCell, kCell);
        std::string cells(static_cast<size_t>(columns) * rows, '.');
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                if (std::uniform_real_distribution<double>(0, 1)(random) >= blocked) continue;
                // The grid and the text are filled side by side, so cells can later serve as the
                // reference for what the search should have left untouched.
                grid.Set(c, r, kCellBlocked);
                cells[static_cast<size_t>(r) * columns + c] = '#';
            }
        }
        auto cell = [&] { return std::make_pair(static_cast<int32_t>(random() % columns), static_cast<int32_t>(random() % rows)); };
        // Start and goal are drawn without regard to the walls, so they may be blocked or the same
        // cell, and the two searches have to agree on those cases too.
        const auto [sc, sr] = cell();
        const auto [gc, gr] = cell();
        CPath* p = Path_Get(path);
        p->Clear();
        // The ends are placed off centre in their cells, at offsets between 0 and 2 in a cell 3
        // wide, so they test the mapping from position to cell.
        const bool found = grid.FindPath(p, kLeft + sc * kCell + 1, kTop + sr * kCell + 2, kLeft + gc * kCell, kTop + gr * kCell + 1, diagonal);
        out << columns << ' ' << rows << ' ' << diagonal << ' ' << sc << ' ' << sr << ' ' << gc << ' ' << gr << ' '
            << found << ' ' << cells << ' ';
        // Every point as its cell; the inner ones must be centres.
        for (int32_t i = 0; i < p->count; ++i) {
            // Taking off the origin first makes the coordinates non-negative, so the cast's
            // rounding towards zero finds the right cell even though the grid starts at x -7.
            const float x = p->points[i].x - kLeft, y = p->points[i].y - kTop;
            const int32_t c = static_cast<int32_t>(x) / kCell, r = static_cast<int32_t>(y) / kCell;
            if (i > 0 && i + 1 < p->count) {
                EXPECT_EQ(c * kCell + 1.5f, x);
                EXPECT_EQ(r * kCell + 1.5f, y);
            }
            out << (i ? ";" : "") << c << ',' << r;
        }
        // A path without points is written as "-", which keeps the last field from being empty.
        out << (p->count ? "\n" : "-\n");
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) ASSERT_EQ(cells[static_cast<size_t>(r) * columns + c] == '#' ? -1 : 0, grid.Get(c, r));
    }
    // The stream is closed before the script runs, since buffered lines might otherwise not have
    // reached the file. The script is also given the number of grids.
    out.close();
    EXPECT_TRUE(PythonCheckPasses("tests/world/mp_grid_networkx.py", file, kGrids));
    std::remove(file.c_str());
}

}  // namespace

}  // namespace motion_planning_test
