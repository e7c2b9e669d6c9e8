/*
 * Exercises the ds_priority and ds_grid built-ins through the function table, as a running program
 * would call them, and compares their results, raised messages and printed lines. Small grids with
 * known cell values make the expected numbers easy to work out by hand, and the written text of a
 * grid serves as a snapshot to show that a refused or out-of-range call changed nothing. Release
 * mode is global state that switches off the bounds lines and mixed-kind warnings, so the fixture
 * resets it after each test.
 */
#include "ds/DSFixture.h"
#include "support/CaptureFd.h"

#include "ds/DSGrid.h"
#include "ds/DSList.h"
#include "ds/DSPriority.h"

#include "vm/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace dsgrid_test {

namespace {

using namespace dstest;

class DSGridTest : public DS {
protected:
    void TearDown() override
    {
        // The mixed-kind test ends with release mode still at 1. Without this reset the next test
        // would run with bounds checks off.
        Function_SetReleaseMode(0);
        DS::TearDown();
    }
    // A width x height grid whose cell (x, y) holds 10 * x + y.
    static RValue Numbered(int w, int h)
    {
        RValue g = Call("ds_grid_create", {Num(w), Num(h)});
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) Call("ds_grid_set", {g, Num(x), Num(y), Num(10 * x + y)});
        }
        return g;
    }
    // Real returns the real field whatever the kind is, so this suits cells known to hold numbers;
    // string cells are read with Text instead.
    static double At(const RValue& g, int x, int y) { return Real("ds_grid_get", {g, Num(x), Num(y)}); }
    // The cells set to 1 by a call on a 5 x 5 grid of zeros, as "x,y " pairs.
    static std::string Ones(const char* name, std::vector<RValue> rest)
    {
        // The grid is created here and put in front of the arguments, so callers pass just what
        // follows it, ending with the value 1 to be stored.
        RValue g = Call("ds_grid_create", {Num(5), Num(5)});
        rest.insert(rest.begin(), g);
        Call(name, std::move(rest));
        // Columns are walked first, so an expected string lists its pairs by x and then by y, each
        // with a trailing space. If no cell was selected the string is empty.
        std::string ones;
        for (int x = 0; x < 5; ++x) {
            for (int y = 0; y < 5; ++y) {
                if (At(g, x, y) == 1.0) ones += std::to_string(x) + "," + std::to_string(y) + " ";
            }
        }
        return ones;
    }
};

// Each name must have the id right after the one before it. Starting with the last three map
// functions ties the blocks together: if ds_map_find_last has id n, ds_priority_create must have n
// + 3. A built-in inserted or moved within this run breaks the chain at the name that follows it.
TEST_F(DSGridTest, RegistrationFollowsTheFamilyOrder)
{
    const char* names[] = {
        "ds_map_find_last", "ds_map_write", "ds_map_read",
        // priority
        "ds_priority_create", "ds_priority_destroy", "ds_priority_clear", "ds_priority_copy", "ds_priority_size",
        "ds_priority_empty", "ds_priority_add", "ds_priority_change_priority", "ds_priority_find_priority",
        "ds_priority_delete_value", "ds_priority_delete_min", "ds_priority_find_min", "ds_priority_delete_max",
        "ds_priority_find_max", "ds_priority_write", "ds_priority_read",
        // grid
        "ds_grid_create", "ds_grid_destroy", "ds_grid_copy", "ds_grid_resize", "ds_grid_width", "ds_grid_height",
        "ds_grid_clear", "ds_grid_set", "ds_grid_set_pre", "ds_grid_set_post", "ds_grid_add", "ds_grid_multiply",
        "ds_grid_set_region", "ds_grid_add_region", "ds_grid_multiply_region", "ds_grid_set_disk",
        "ds_grid_add_disk", "ds_grid_multiply_disk", "ds_grid_set_grid_region", "ds_grid_add_grid_region",
        "ds_grid_multiply_grid_region", "ds_grid_get", "ds_grid_get_sum", "ds_grid_get_max", "ds_grid_get_min",
        "ds_grid_get_mean", "ds_grid_get_disk_sum", "ds_grid_get_disk_max", "ds_grid_get_disk_min",
        "ds_grid_get_disk_mean", "ds_grid_value_exists", "ds_grid_value_x", "ds_grid_value_y",
        "ds_grid_value_disk_exists", "ds_grid_value_disk_x", "ds_grid_value_disk_y", "ds_grid_shuffle",
        "ds_grid_write", "ds_grid_read", "ds_grid_sort"};
    int32_t previous = -1;
    for (const char* name : names) {
        int32_t id = -1;
        // Stops the test on a missing name, since the id would stay -1 and upset the comparison
        // for the next name too.
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        if (previous >= 0) {
            EXPECT_EQ(previous + 1, id) << name;
        }
        previous = id;
    }
}

TEST_F(DSGridTest, PriorityTiesRemovalAndEmpty)
{
    RValue p = Call("ds_priority_create", {});
    Call("ds_priority_add", {p, Str("a"), Num(5)});
    Call("ds_priority_add", {p, Str("b"), Num(3)});
    Call("ds_priority_add", {p, Str("c"), Num(3)});
    // "b" and "c" tie at 3, and the pair added first wins.
    EXPECT_EQ("b", Text("ds_priority_find_min", {p}));
    EXPECT_EQ("a", Text("ds_priority_find_max", {p}));
    // Changing the priority of a value that isn't there must not add it: "zz" at 0 would otherwise
    // become the minimum in place of "b".
    Call("ds_priority_change_priority", {p, Str("zz"), Num(0)});
    EXPECT_EQ("b", Text("ds_priority_find_min", {p}));
    // Moves "c" from 3 to 1, below "b", so the next delete returns and removes "c" while "b" keeps
    // its 3.
    Call("ds_priority_change_priority", {p, Str("c"), Num(1)});
    EXPECT_EQ("c", Text("ds_priority_delete_min", {p}));
    EXPECT_EQ(3.0, Real("ds_priority_find_priority", {p, Str("b")}));
    RValue missing = Call("ds_priority_find_priority", {p, Str("zz")});
    EXPECT_EQ(RV_UNDEFINED, missing.kind);

    // The last pair moves into the deleted slot and wins the next tie.
    RValue q = Call("ds_priority_create", {});
    Call("ds_priority_add", {q, Str("a"), Num(1)});
    Call("ds_priority_add", {q, Str("b"), Num(1)});
    Call("ds_priority_delete_value", {q, Str("a")});
    Call("ds_priority_add", {q, Str("c"), Num(1)});
    EXPECT_EQ("b", Text("ds_priority_delete_min", {q}));
    EXPECT_EQ("c", Text("ds_priority_delete_max", {q}));
    // On an empty queue the delete calls and the find calls differ: ds_priority_delete_min gives
    // the number 0, ds_priority_find_min gives undefined.
    RValue zero = Call("ds_priority_delete_min", {q});
    EXPECT_EQ(RV_NUMBER, zero.kind);
    EXPECT_EQ(0.0, zero.real);
    RValue none = Call("ds_priority_find_min", {q});
    EXPECT_EQ(RV_UNDEFINED, none.kind);
    EXPECT_EQ(1.0, Real("ds_priority_empty", {q}));

    // Strings order as strings; a copy onto itself keeps the pairs.
    Call("ds_priority_add", {q, Str("x"), Str("beta")});
    // "alpha" sorts before "beta", so "y" is the minimum although it was added second.
    Call("ds_priority_add", {q, Str("y"), Str("alpha")});
    Call("ds_priority_copy", {q, q});
    EXPECT_EQ("y", Text("ds_priority_find_min", {q}));
    EXPECT_EQ(2.0, Real("ds_priority_size", {q}));
}

TEST_F(DSGridTest, PriorityTextKeepsSlotOrderAndReadsLegacyAsABoolean)
{
    RValue p = Call("ds_priority_create", {});
    Call("ds_priority_add", {p, Str("a"), Num(1)});
    Call("ds_priority_add", {p, Num(7), Str("p")});
    Call("ds_priority_add", {p, Str("c"), Num(1)});
    // The slots hold "a", 7, "c". Deleting "a" moves "c" into the first slot, leaving "c", 7, and
    // this order is what the written text has to carry through the read.
    Call("ds_priority_delete_value", {p, Str("a")});
    const std::string text = Text("ds_priority_write", {p});
    EXPECT_EQ("F7010000", text.substr(0, 8));
    RValue back = Call("ds_priority_create", {});
    Call("ds_priority_read", {back, Str(text.c_str())});
    EXPECT_EQ(text, Text("ds_priority_write", {back}));
    EXPECT_EQ("c", Text("ds_priority_find_min", {back}));
    // A foreign header leaves the pairs alone.
    Call("ds_priority_read", {back, Str("2F01000000000000")});
    EXPECT_EQ(2.0, Real("ds_priority_size", {back}));

    // 0.7 is true for a priority (legacy layout: the number reads as a
    // string) and false for a list (the number stays).
    RValue one = Call("ds_priority_create", {});
    Call("ds_priority_add", {one, Num(2), Num(1)});
    const std::string single = Text("ds_priority_write", {one});
    Call("ds_priority_read", {one, Str(single.c_str()), Num(0.7)});
    RValue legacy = Call("ds_priority_find_min", {one});
    EXPECT_EQ(RV_STRING, legacy.kind);
    RValue_Free(&legacy);
    RValue list = NewList();
    Call("ds_list_add", {list, Num(2)});
    const std::string listText = Text("ds_list_write", {list});
    Call("ds_list_read", {list, Str(listText.c_str()), Num(0.7)});
    EXPECT_EQ(2.0, Real("ds_list_find_value", {list, Num(0)}));
}

TEST_F(DSGridTest, CreateResizeAndBoundsLines)
{
    // A zero dimension is accepted and the other one is still remembered, so this grid has height
    // 5 but no cells. A negative dimension raises.
    RValue empty = Call("ds_grid_create", {Num(0), Num(5)});
    EXPECT_EQ(0.0, Real("ds_grid_width", {empty}));
    EXPECT_EQ(5.0, Real("ds_grid_height", {empty}));
    EXPECT_EQ("ds_grid_create :: invalid ds_grid size (-1, 2)",
              Raised([&] { Call("ds_grid_create", {Num(-1), Num(2)}); }));

    RValue g = Numbered(3, 2);
    // Going from 3 x 2 to 2 x 4 keeps each surviving cell at its own coordinates: column 2 is
    // dropped, and the new rows 2 and 3 are filled with 0. So (1, 1) still holds 11.
    Call("ds_grid_resize", {g, Num(2), Num(4)});
    const double expected[2][4] = {{0, 1, 0, 0}, {10, 11, 0, 0}};
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 4; ++y) EXPECT_EQ(expected[x][y], At(g, x, y)) << x << "," << y;
    }
    const std::string before = Text("ds_grid_write", {g});
    // The printed lines name the grid by its table index, not by the whole handle.
    const int32_t index = RefKind_IndexOf(g.i64);
    CaptureFd out;
    // On a 2 x 4 grid, x = 2 and y = 4 are each one past the last valid coordinate, which catches
    // an off-by-one in either direction.
    Call("ds_grid_set", {g, Num(2), Num(0), Num(9)});
    RValue outside = Call("ds_grid_get", {g, Num(0), Num(4)});
    const std::string lines = out.Finish();
    EXPECT_EQ(RV_UNDEFINED, outside.kind);
    const std::string idx = std::to_string(index);
    EXPECT_NE(std::string::npos, lines.find("Grid " + idx + ", index out of bounds writing [2,0] - size is [2,4]\n"));
    EXPECT_NE(std::string::npos, lines.find("Grid " + idx + ", index out of bounds reading [0,4] - size is [2,4]\n"));
    EXPECT_EQ(before, Text("ds_grid_write", {g}));

    // Release mode: no test, no line; inside the same; outside touches nothing.
    Function_SetReleaseMode(1);
    EXPECT_FALSE(GridBoundsChecks());
    CaptureFd quiet;
    Call("ds_grid_set", {g, Num(1), Num(3), Num(5)});
    EXPECT_EQ(5.0, At(g, 1, 3));
    // Puts back the 0 that was there, so the snapshot taken before the writes can still be
    // compared at the end.
    Call("ds_grid_set", {g, Num(1), Num(3), Num(0)});
    for (auto [x, y] : {std::pair{2, 3}, {0, 4}, {-1, 0}, {100000, 100000}, {-2147483647, 2147483647}}) {
        // The pairs run from one step past an edge to the ends of the 32-bit range. For the last
        // pair, an offset computed in 32 bits would wrap and might land on a real cell.
        Call("ds_grid_set", {g, Num(x), Num(y), Num(9)});
        RValue r = Call("ds_grid_get", {g, Num(x), Num(y)});
        RValue_Free(&r);
    }
    EXPECT_EQ("", quiet.Finish());
    EXPECT_EQ(before, Text("ds_grid_write", {g}));
    Function_SetReleaseMode(0);
    EXPECT_TRUE(GridBoundsChecks());
}

TEST_F(DSGridTest, ImpossibleSizesAreRefusedAndChangeNothing)
{
    // Counts the occupied slots of the grid table. The fixture empties the table before each test,
    // so 0 means that no failed create left a grid behind.
    auto liveGrids = [] {
        int n = 0;
        for (int32_t i = 0; i < g_DSGrids.count; ++i) n += g_DSGrids.Valid(i) ? 1 : 0;
        return n;
    };
    // Cell counts of 2^31 and more (products that wrap in bytes among them):
    // the allocation failure, and no grid left behind, also when the raise
    // returns.
    for (auto [w, h] : {std::pair{1073807362, 1073676290}, {100000, 100000}, {65536, 32768}}) {
        // The first pair multiplies to 2^60 + 4 cells. At 16 bytes a cell that is 2^64 + 64 bytes,
        // which wraps to a harmless-looking 64 in 64-bit arithmetic. The last pair is exactly 2^31
        // cells, one more than a signed 32-bit count can hold.
        const double cw = w, ch = h;  // lambdas cannot capture the bindings everywhere
        EXPECT_NE(std::string::npos, Raised([&] { Call("ds_grid_create", {Num(cw), Num(ch)}); })
                                         .find("Memory allocation failed: Attempting to allocate"))
            << w << " x " << h;
        // The same call again, now with the raise returning to the built-in, so its code after the
        // raise runs as well. The result must then carry index -1 instead of a usable handle.
        ErrorQuietScope quiet;
        RValue g = Call("ds_grid_create", {Num(w), Num(h)});
        EXPECT_TRUE(quiet.Failed());
        EXPECT_EQ(-1, RefKind_IndexOf(g.i64));
        EXPECT_EQ(0, liveGrids());
    }
    // A refused resize keeps the cells it had.
    RValue g = Numbered(3, 2);
    const std::string before = Text("ds_grid_write", {g});
    for (auto [w, h] : {std::pair{100000, 100000}, {-5, 2}, {2, -1}}) {
        const double cw = w, ch = h;
        // Both kinds of refusal are tried here, too many cells and a negative side, each first
        // with the raise leaving the call and then with it returning.
        EXPECT_NE("", Raised([&] { Call("ds_grid_resize", {g, Num(cw), Num(ch)}); })) << w << " x " << h;
        ErrorQuietScope quiet;
        Call("ds_grid_resize", {g, Num(w), Num(h)});
        EXPECT_TRUE(quiet.Failed());
        EXPECT_EQ(before, Text("ds_grid_write", {g})) << w << " x " << h;
        EXPECT_EQ(11.0, At(g, 1, 1));
    }
    EXPECT_EQ("ds_grid_resize :: invalid ds_grid size (-5, 2)",
              Raised([&] { Call("ds_grid_resize", {g, Num(-5), Num(2)}); }));
}

TEST_F(DSGridTest, CellOperations)
{
    RValue g = Call("ds_grid_create", {Num(2), Num(2)});
    Call("ds_grid_set", {g, Num(0), Num(0), Str("ab")});
    Call("ds_grid_add", {g, Num(0), Num(0), Str("cd")});
    EXPECT_EQ("abcd", Text("ds_grid_get", {g, Num(0), Num(0)}));
    // Multiplying a string cell leaves it as it was. Adding a number to it, two calls further on,
    // replaces the text with that number: the cell becomes 1, not "abcd1".
    Call("ds_grid_multiply", {g, Num(0), Num(0), Num(2)});
    EXPECT_EQ("abcd", Text("ds_grid_get", {g, Num(0), Num(0)}));
    Call("ds_grid_add", {g, Num(0), Num(0), Num(1)});
    EXPECT_EQ(1.0, At(g, 0, 0));
    // A new cell starts at 0, so this gives 4, and the multiplication by 2.5 brings it to 10.
    Call("ds_grid_add", {g, Num(1), Num(0), Num(4)});
    Call("ds_grid_multiply", {g, Num(1), Num(0), Num(2.5)});
    EXPECT_EQ(10.0, At(g, 1, 0));
    // ds_grid_set_pre returns the value just stored, 7 and not the 0 it replaced. ds_grid_set_post
    // stores 8 but returns the earlier 7.
    EXPECT_EQ(7.0, Real("ds_grid_set_pre", {g, Num(1), Num(1), Num(7)}));
    EXPECT_EQ(7.0, Real("ds_grid_set_post", {g, Num(1), Num(1), Num(8)}));
    Call("ds_grid_set", {g, Num(0), Num(1), Undef()});
    EXPECT_EQ("REAL argument incorrect type undefined",
              Raised([&] { Call("ds_grid_add", {g, Num(0), Num(1), Num(1)}); }));
    // A copy onto itself keeps the cells.
    const std::string before = Text("ds_grid_write", {g});
    Call("ds_grid_copy", {g, g});
    EXPECT_EQ(before, Text("ds_grid_write", {g}));
}

TEST_F(DSGridTest, SortShuffleAndText)
{
    RValue g = Call("ds_grid_create", {Num(2), Num(4)});
    const double keys[] = {3, 1, 4, 1};
    for (int y = 0; y < 4; ++y) {
        Call("ds_grid_set", {g, Num(0), Num(y), Num(keys[y])});
        // Column 1 records the row each key started in, which later shows whether whole rows were
        // moved.
        Call("ds_grid_set", {g, Num(1), Num(y), Num(y)});
    }
    // Column 2 lies outside this grid of width 2, so the sort must do nothing and the 3 stays on
    // top.
    Call("ds_grid_sort", {g, Num(2), Num(1)});
    EXPECT_EQ(3.0, At(g, 0, 0));
    // A last argument of 0 sorts in descending order. The key 4 came from row 2 and the key 3 from
    // row 0, so column 1 now begins 2, 0.
    Call("ds_grid_sort", {g, Num(0), Num(0)});
    const double sorted[4] = {4, 3, 1, 1};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(sorted[y], At(g, 0, y));
    EXPECT_EQ(2.0, At(g, 1, 0));  // rows move whole
    EXPECT_EQ(0.0, At(g, 1, 1));

    RValue s = Numbered(3, 3);
    Call("ds_grid_shuffle", {s});
    double total = 0;
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) total += At(s, x, y);
    }
    // The order after a shuffle can't be predicted, but the sum can: the tens give 3 * (0 + 10 +
    // 20) = 90 and the units 3 * (0 + 1 + 2) = 9. A lost cell or a repeated one would normally
    // change it.
    EXPECT_EQ(99.0, total);

    RValue small = Numbered(2, 2);
    // Header, width, height, then cells (0,0), (0,1), (1,0), (1,1).
    const std::string text = Text("ds_grid_write", {small});
    EXPECT_EQ("5B0200000200000002000000", text.substr(0, 24));
    const char* cellHex[] = {"0000000000000000", "000000000000F03F", "0000000000002440", "0000000000002640"};
    // Each cell takes 24 hex digits, and its number is the last 16 of them, hence the skip of 8.
    // For i = 2 the number starts at 24 + 8 + 48 = 80, and it belongs to cell (1, 0), as y runs
    // fastest.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cellHex[i], text.substr(24 + 8 + 24 * i, 16)) << i;
    // Starts at another size on purpose: the read has to take the dimensions from the text and
    // grow the grid to 2 x 2.
    RValue back = Call("ds_grid_create", {Num(1), Num(1)});
    Call("ds_grid_read", {back, Str(text.c_str())});
    EXPECT_EQ(text, Text("ds_grid_write", {back}));
    // A cell count beyond the bytes (or past 2^31) is refused unchanged.
    for (const char* hostile : {"5B020000FFFFFF7FFFFFFF7F", "5B02000000000100000001000000000000000000", "5B02"}) {
        // The same grid is used for each text, so a partial change by one of them would show at
        // once. The last text even ends inside the header.
        Call("ds_grid_read", {back, Str(hostile)});
        EXPECT_EQ(text, Text("ds_grid_write", {back})) << hostile;
    }
}

TEST_F(DSGridTest, RectanglesAndDisksSelectTheirCells)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* ones;
    };
    // Rectangle corners may come in either order, and parts outside the grid are cut off: -3 to 1
    // selects columns 0 and 1. A disk includes cells exactly at its radius, so radius 1 around (2,
    // 2) takes (1, 2) but not (1, 1), at distance 1.41. Around (2.5, 2.5) the nearest cells are
    // 0.71 away, so radius 0.5 finds none. A NaN centre selects nothing, and a huge radius selects
    // the whole grid.
    const Case cases[] = {
        {"ds_grid_set_region", {3, 3, 2, 2}, "2,2 2,3 3,2 3,3 "},
        {"ds_grid_set_region", {-3, 0, 1, 0}, "0,0 1,0 "},
        {"ds_grid_set_region", {7, 0, 9, 4}, ""},
        {"ds_grid_set_disk", {2, 2, 1}, "1,2 2,1 2,2 2,3 3,2 "},
        {"ds_grid_set_disk", {2, 2, 0}, "2,2 "},
        {"ds_grid_set_disk", {2.5, 2.5, 0.5}, ""},
        {"ds_grid_set_disk", {0, 0, 1}, "0,0 0,1 1,0 "},
        {"ds_grid_set_disk", {NAN, 1e300, 1}, ""},
        {"ds_grid_set_disk", {2, 2, 1e300}, "0,0 0,1 0,2 0,3 0,4 1,0 1,1 1,2 1,3 1,4 2,0 2,1 2,2 2,3 2,4 3,0 3,1 "
                                            "3,2 3,3 3,4 4,0 4,1 4,2 4,3 4,4 "},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        args.push_back(Num(1));
        EXPECT_EQ(c.ones, Ones(c.name, args)) << c.name << " " << c.args[0] << "," << c.args[1];
    }
    RValue g = Numbered(3, 3);
    // Covers (0, 0) and (1, 0), turning 0 and 10 into 100 and 110. The disk of radius 0 below
    // touches its centre alone, so 22 becomes -22.
    Call("ds_grid_add_region", {g, Num(0), Num(0), Num(1), Num(0), Num(100)});
    Call("ds_grid_multiply_disk", {g, Num(2), Num(2), Num(0), Num(-1)});
    EXPECT_EQ(100.0, At(g, 0, 0));
    EXPECT_EQ(110.0, At(g, 1, 0));
    EXPECT_EQ(-22.0, At(g, 2, 2));
}

TEST_F(DSGridTest, SumsMeansAndSearches)
{
    RValue g = Call("ds_grid_create", {Num(5), Num(5)});
    Call("ds_grid_set", {g, Num(0), Num(0), Num(1)});
    Call("ds_grid_set", {g, Num(0), Num(1), Num(2)});
    Call("ds_grid_set", {g, Num(1), Num(0), Num(3)});
    Call("ds_grid_set", {g, Num(1), Num(1), Str("a")});
    // The string at (1, 1) makes the rectangle mean raise, whereas the disk mean skips it.
    EXPECT_NE(std::string::npos, Raised([&] {
                                     Call("ds_grid_get_mean", {g, Num(0), Num(0), Num(1), Num(1)});
                                 }).find("ds_grid_get_mean argument 1 incorrect type (string) expecting a Number"));
    // The disk of radius 1 around (0.5, 0.5) takes the same four cells.
    EXPECT_EQ(2.0, Real("ds_grid_get_disk_mean", {g, Num(0.5), Num(0.5), Num(0.71)}));
    EXPECT_EQ(6.0, Real("ds_grid_get_disk_sum", {g, Num(0.5), Num(0.5), Num(0.71)}));
    EXPECT_EQ(4.0, Real("ds_grid_get_sum", {g, Num(0), Num(0), Num(1), Num(0)}));
    // No cell of this region is inside the grid, and the mean is then 0. The maximum of such a
    // region, checked at the end, is undefined.
    EXPECT_EQ(0.0, Real("ds_grid_get_mean", {g, Num(9), Num(9), Num(8), Num(8)}));

    Call("ds_grid_set", {g, Num(1), Num(4), Num(7)});
    Call("ds_grid_set", {g, Num(2), Num(0), Num(7)});
    // Both (1, 4) and (2, 0) hold 7. The search goes down one column before moving to the next, so
    // it reports (1, 4); going row by row would meet (2, 0) first.
    EXPECT_EQ(1.0, Real("ds_grid_value_x", {g, Num(0), Num(0), Num(4), Num(4), Num(7)}));
    EXPECT_EQ(4.0, Real("ds_grid_value_y", {g, Num(0), Num(0), Num(4), Num(4), Num(7)}));
    EXPECT_EQ(2.0, Real("ds_grid_value_disk_x", {g, Num(2), Num(0), Num(1), Num(7)}));
    // A search without a match returns -1, which can't be mistaken for a coordinate.
    EXPECT_EQ(-1.0, Real("ds_grid_value_disk_y", {g, Num(4), Num(4), Num(1), Num(7)}));
    // Most cells of this grid hold 0, so the answer 0 shows that the region outside the grid was
    // really left out of the search.
    EXPECT_EQ(0.0, Real("ds_grid_value_exists", {g, Num(6), Num(0), Num(9), Num(4), Num(0)}));
    EXPECT_EQ(1.0, Real("ds_grid_value_disk_exists", {g, Num(1), Num(1), Num(0), Str("a")}));
    RValue none = Call("ds_grid_get_max", {g, Num(6), Num(0), Num(9), Num(4)});
    EXPECT_EQ(RV_UNDEFINED, none.kind);
}

TEST_F(DSGridTest, ExtremesWarnOnceOnMixedKindsWhileChecksAreOn)
{
    RValue g = Call("ds_grid_create", {Num(3), Num(1)});
    Call("ds_grid_set", {g, Num(0), Num(0), Num(3)});
    Call("ds_grid_set", {g, Num(1), Num(0), Str("10")});
    Call("ds_grid_set", {g, Num(2), Num(0), Num(4)});
    const std::string warning = " called on grid with mix of strings and numerical values\n";
    struct Case {
        const char* name;
        bool disk;
        const char* warned;
    };
    // The name in the printed warning is listed separately because it can differ from the function
    // called: ds_grid_get_disk_max reports as ds_grid_get_max.
    const Case cases[] = {{"ds_grid_get_max", false, "ds_grid_get_max"},
                          {"ds_grid_get_min", false, "ds_grid_get_min"},
                          {"ds_grid_get_disk_max", true, "ds_grid_get_max"},
                          {"ds_grid_get_disk_min", true, "ds_grid_get_disk_min"}};
    for (int release = 0; release < 2; ++release) {
        Function_SetReleaseMode(release);
        for (const Case& c : cases) {
            std::vector<RValue> args = {g};
            if (c.disk) {
                // The disk of radius 1 around (1, 0) reaches x = 0 to 2, the same three cells as
                // the rectangle in the other branch, so both forms share their expected results.
                args.insert(args.end(), {Num(1), Num(0), Num(1)});
            } else {
                args.insert(args.end(), {Num(0), Num(0), Num(2), Num(0)});
            }
            CaptureFd out;
            RValue r = Call(c.name, args);
            const std::string printed = out.Finish();
            const std::string expected = release ? "" : std::string("Warning:: ") + c.warned + warning;
            // Compares the whole output, so a second warning for the same call would fail as well
            // as a missing one.
            EXPECT_EQ(expected, printed) << c.name;
            // The string "10" is weighed as a number: 10 beats 4, while as text it would sort
            // before "3". RValue_ToReal allows for a result that is still a string. The outcome
            // must be the same in both modes.
            EXPECT_EQ(std::string(c.name).find("max") != std::string::npos ? 10.0 : 3.0, RValue_ToReal(&r)) << c.name;
            RValue_Free(&r);
        }
    }
}

TEST_F(DSGridTest, GridRegionsCopyWithoutSmearing)
{
    RValue g = Numbered(4, 2);
    // The first three columns one column right, onto themselves.
    Call("ds_grid_set_grid_region", {g, g, Num(0), Num(0), Num(2), Num(1), Num(1), Num(0)});
    // Column 0 isn't part of the target and keeps its 0. Copying in place from left to right would
    // read cells already overwritten and spread that 0 over the whole row.
    const double right[4] = {0, 0, 10, 20};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(right[x], At(g, x, 0)) << x;
    RValue h = Numbered(4, 2);
    // The opposite direction, and one row up: 11, 21 and 31 from row 1 land on columns 0 to 2 of
    // row 0, and column 3 keeps its 30.
    Call("ds_grid_set_grid_region", {h, h, Num(1), Num(1), Num(3), Num(1), Num(0), Num(0)});
    const double left[4] = {11, 21, 31, 30};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(left[x], At(h, x, 0)) << x;
    // xpos -1: the region from its second column lands on column 0.
    RValue src = Numbered(3, 1);
    RValue dst = Call("ds_grid_create", {Num(3), Num(1)});
    Call("ds_grid_set_grid_region", {dst, src, Num(0), Num(0), Num(2), Num(0), Num(-1), Num(0)});
    const double shifted[3] = {10, 20, 0};
    for (int x = 0; x < 3; ++x) EXPECT_EQ(shifted[x], At(dst, x, 0)) << x;
    // Source column 0 lands on column 2 and adds 0; the other two columns would fall past the
    // right edge and are dropped.
    Call("ds_grid_add_grid_region", {dst, src, Num(0), Num(0), Num(2), Num(0), Num(2), Num(0)});
    EXPECT_EQ(0.0, At(dst, 2, 0));
    // The source region is larger than the grid, and adding a column to this target position would
    // overflow 32 bits. Cell (1, 0) must still hold its 20.
    Call("ds_grid_multiply_grid_region", {dst, src, Num(-5), Num(-5), Num(9), Num(9), Num(2147483647), Num(0)});
    EXPECT_EQ(20.0, At(dst, 1, 0));
}

}  // namespace

}  // namespace dsgrid_test
