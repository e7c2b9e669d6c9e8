// The ds_grid built-ins over many cells: rectangles, disks and regions of
// another grid, with the sums, extremes and searches over them.
#include "core/DebugConsole.h"
#include "ds/DSGrid.h"
#include "ds/DSValue.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"

#include <algorithm>
#include <cmath>

namespace {

// The cells a rectangle or a disk selects: a box clamped to the grid (both
// ends included), and for a disk the squared-distance test.
struct Selection {
    // The default box ends before it starts, so Walk visits nothing until the bounds are filled
    // in.
    int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool disk = false;
    // The centre and the squared radius, read only when disk is set.
    double xm = 0.0, ym = 0.0, r2 = 0.0;

    // Comparing squares avoids a square root, and the edge counts as inside. With centre (5, 5)
    // and radius 2, cell (7, 5) gives 4 and is in, while (7, 6) gives 5 and is out.
    bool Has(int32_t x, int32_t y) const
    {
        if (!disk) return true;
        const double dx = x - xm;
        const double dy = y - ym;
        return dx * dx + dy * dy <= r2;
    }
};

// Reads four corner arguments starting at args[first], in either order. On a grid 10 wide, corners
// at 12 and 7 give columns 7 to 9. Corners at 12 and 15 give 12 to 9, an empty range that Walk
// skips.
Selection Rectangle(const CDSGrid* g, const RValue* args, int32_t first)
{
    const int32_t ax = QZGI32(args, first), ay = QZGI32(args, first + 1);
    const int32_t bx = QZGI32(args, first + 2), by = QZGI32(args, first + 3);
    Selection s;
    s.x0 = std::max(std::min(ax, bx), 0);
    s.x1 = std::min(g->m_width - 1, std::max(ax, bx));
    s.y0 = std::max(std::min(ay, by), 0);
    s.y1 = std::min(g->m_height - 1, std::max(ay, by));
    return s;
}

// A bound formed in doubles, clamped to [lo, hi + 1] before it becomes an
// integer, so that huge or NaN centres convert safely (NaN selects nothing).
int32_t ClampBound(double v, int32_t lo, int32_t hi)
{
    if (std::isnan(v)) return hi + 1;
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(lo) - 1.0, static_cast<double>(hi) + 1.0));
}

Selection Disk(const CDSGrid* g, const RValue* args, int32_t first)
{
    Selection s;
    s.disk = true;
    s.xm = QZGR(args, first);
    s.ym = QZGR(args, first + 1);
    const double r = QZGR(args, first + 2);
    // Squaring loses the sign, but the box below does not: a radius of -2 around 5 gives columns 7
    // to 3, so nothing is selected although r2 is 4.
    s.r2 = r * r;
    // Rounding the low bounds down and the high ones up keeps the box from cutting off a cell that
    // Has would accept: centre 4.5 and radius 1.5 give columns 3 to 6. The outer max and min then
    // hold it inside the grid.
    s.x0 = std::max(0, ClampBound(std::floor(s.xm - r), 0, g->m_width));
    s.x1 = std::min(g->m_width - 1, ClampBound(std::ceil(s.xm + r), -1, g->m_width));
    s.y0 = std::max(0, ClampBound(std::floor(s.ym - r), 0, g->m_height));
    s.y1 = std::min(g->m_height - 1, ClampBound(std::ceil(s.ym + r), -1, g->m_height));
    return s;
}

// Visits the selected cells column by column; visit returns true to stop.
template <class F>
void Walk(const CDSGrid* g, const Selection& s, F visit)
{
    if (!g->m_cells) return;
    // Columns are the outer loop, and callers depend on that order: it decides which of several
    // equal cells Search reports and which one Extreme keeps.
    for (int32_t x = s.x0; x <= s.x1; ++x) {
        for (int32_t y = s.y0; y <= s.y1; ++y) {
            if (s.Has(x, y) && visit(x, y, g->Cell(x, y))) return;
        }
    }
}

void ApplyOver(CDSGrid* g, const Selection& s, int32_t operation, const RValue* value)
{
    // Done once before the walk, because the same value is applied to each selected cell.
    g->NeedProxyFor(value);
    DSOwnerScope owner(g);
    Walk(g, s, [&](int32_t, int32_t, RValue* cell) {
        DSValue_Apply(operation, cell, value);
        return false;
    });
}

CDSGrid* RegionGridArg(const RValue* args, int32_t i) { return DS_Arg(args, i, g_DSGrids, REFKIND_DS_GRID); }

void RectangleOp(const RValue* args, int32_t operation)
{
    // The arguments are the grid, two corners and then the value, so the corners start at 1 and
    // the value is at 5. A disk has three numbers instead of four, which puts its value at 4.
    if (CDSGrid* g = RegionGridArg(args, 0)) ApplyOver(g, Rectangle(g, args, 1), operation, &args[5]);
}
void DiskOp(const RValue* args, int32_t operation)
{
    if (CDSGrid* g = RegionGridArg(args, 0)) ApplyOver(g, Disk(g, args, 1), operation, &args[4]);
}

// One axis of a grid region: the source range and the destination start,
// clamped to both grids; first > last when nothing lands.
struct Axis {
    int64_t first, last, to;
    bool backwards;
};

// Fits one axis of the copy to both grids. Source columns 2 to 6 placed at -1, from a grid 10 wide
// into one 4 wide, become columns 3 to 6 placed at 0. The fields are 64 bits wide so that sums
// with extreme arguments do not overflow.
Axis RegionAxis(int32_t a, int32_t b, int32_t pos, int32_t sourceSize, int32_t destSize)
{
    Axis axis;
    axis.first = std::max(std::min(a, b), 0);
    axis.last = std::min<int64_t>(sourceSize - 1, std::max(a, b));
    axis.to = pos;
    // Cells that would land before the destination's start are dropped from the front of the
    // source range, so the others still land where they were meant to.
    if (axis.to < 0) {
        axis.first -= axis.to;
        axis.to = 0;
    }
    // Leaves no more cells than fit from the landing point to the destination's end. A start past
    // the end makes the added part negative, so last falls below first and nothing lands.
    axis.last = std::min(axis.last, axis.first + (int64_t{destSize} - 1 - axis.to));
    // Overlapping the same grid: read every cell before it is overwritten.
    axis.backwards = axis.to > axis.first;
    return axis;
}

void GridRegionOp(const RValue* args, int32_t operation)
{
    CDSGrid* dest = RegionGridArg(args, 0);
    CDSGrid* source = dest ? RegionGridArg(args, 1) : nullptr;
    if (!source || !dest->m_cells || !source->m_cells) return;
    // The arguments after the two grids alternate between x and y: two source corners, then the
    // destination position. Each axis therefore takes every second one.
    const Axis ax = RegionAxis(QZGI32(args, 2), QZGI32(args, 4), QZGI32(args, 6), source->m_width, dest->m_width);
    const Axis ay = RegionAxis(QZGI32(args, 3), QZGI32(args, 5), QZGI32(args, 7), source->m_height, dest->m_height);
    if (ax.first > ax.last || ay.first > ay.last) return;
    // The source's proxy stands for all its values, so the cells need no test of their own.
    if (source->m_proxy && !dest->m_proxy) dest->MakeProxy();
    DSOwnerScope owner(dest);
    const int64_t nx = ax.last - ax.first + 1, ny = ay.last - ay.first + 1;
    for (int64_t i = 0; i < nx; ++i) {
        // The offset counts from the start of both ranges, so source and destination stay in step
        // in either direction.
        const int64_t dx = ax.backwards ? nx - 1 - i : i;
        for (int64_t j = 0; j < ny; ++j) {
            const int64_t dy = ay.backwards ? ny - 1 - j : j;
            DSValue_Apply(operation, dest->Cell(ax.to + dx, ay.to + dy), source->Cell(ax.first + dx, ay.first + dy));
        }
    }
}

#define DS_GRID_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

DS_GRID_BUILTIN(F_DsGridSetRegion) { (void)result, (void)argc, RectangleOp(args, DS_APPLY_SET); }
DS_GRID_BUILTIN(F_DsGridAddRegion) { (void)result, (void)argc, RectangleOp(args, DS_APPLY_ADD); }
DS_GRID_BUILTIN(F_DsGridMultiplyRegion) { (void)result, (void)argc, RectangleOp(args, DS_APPLY_MULTIPLY); }
DS_GRID_BUILTIN(F_DsGridSetDisk) { (void)result, (void)argc, DiskOp(args, DS_APPLY_SET); }
DS_GRID_BUILTIN(F_DsGridAddDisk) { (void)result, (void)argc, DiskOp(args, DS_APPLY_ADD); }
DS_GRID_BUILTIN(F_DsGridMultiplyDisk) { (void)result, (void)argc, DiskOp(args, DS_APPLY_MULTIPLY); }
DS_GRID_BUILTIN(F_DsGridSetGridRegion) { (void)result, (void)argc, GridRegionOp(args, DS_APPLY_SET); }
DS_GRID_BUILTIN(F_DsGridAddGridRegion) { (void)result, (void)argc, GridRegionOp(args, DS_APPLY_ADD); }
DS_GRID_BUILTIN(F_DsGridMultiplyGridRegion) { (void)result, (void)argc, GridRegionOp(args, DS_APPLY_MULTIPLY); }

// --- Queries ------------------------------------------------------------------------------

// The rectangle sum through the number getter (its error names the
// built-in); the count of cells for the mean.
double RectangleSum(const CDSGrid* g, const Selection& s, int64_t* cells)
{
    double sum = 0.0;
    *cells = 0;
    Walk(g, s, [&](int32_t, int32_t, const RValue* cell) {
        // The getter takes an argument array and an index, so the cell is passed as an array of
        // one.
        sum += QZGR(cell, 0);
        ++*cells;
        return false;
    });
    return sum;
}

// The disk sum over plain reals only; others are skipped silently.
double DiskSum(const CDSGrid* g, const Selection& s, int64_t* cells)
{
    double sum = 0.0;
    *cells = 0;
    Walk(g, s, [&](int32_t, int32_t, const RValue* cell) {
        // Only cells that were added are counted, so the mean leaves the others out: 4, a string
        // and 8 give 12 / 2 = 6.
        if (cell->kind == RV_NUMBER) {
            sum += cell->real;
            ++*cells;
        }
        return false;
    });
    return sum;
}

// The mean of n cells summing to sum; 0 when no cell was selected.
void SetMean(RValue& result, double sum, int64_t n) { DS_SetReal(result, n > 0 ? sum / static_cast<double>(n) : 0.0); }

// When the argument names no grid, result is left as it was; the other queries here do the same.
DS_GRID_BUILTIN(F_DsGridGetSum)
{
    (void)argc;
    int64_t n = 0;
    if (CDSGrid* g = RegionGridArg(args, 0)) DS_SetReal(result, RectangleSum(g, Rectangle(g, args, 1), &n));
}
DS_GRID_BUILTIN(F_DsGridGetMean)
{
    (void)argc;
    int64_t n = 0;
    CDSGrid* g = RegionGridArg(args, 0);
    if (!g) return;
    const double sum = RectangleSum(g, Rectangle(g, args, 1), &n);  // sets n: read it after
    SetMean(result, sum, n);
}
DS_GRID_BUILTIN(F_DsGridGetDiskSum)
{
    (void)argc;
    int64_t n = 0;
    if (CDSGrid* g = RegionGridArg(args, 0)) DS_SetReal(result, DiskSum(g, Disk(g, args, 1), &n));
}
DS_GRID_BUILTIN(F_DsGridGetDiskMean)
{
    (void)argc;
    int64_t n = 0;
    CDSGrid* g = RegionGridArg(args, 0);
    if (!g) return;
    const double sum = DiskSum(g, Disk(g, args, 1), &n);  // sets n: read it after
    SetMean(result, sum, n);
}

// The largest (sign 1) or smallest (sign -1) selected cell into result; the
// first visited wins ties. With the checks on, a walk that compared a plain
// string with anything else prints the warning once.
void Extreme(RValue& result, const CDSGrid* g, const Selection& s, int32_t sign, const char* warning)
{
    // Points into the grid's own cells, so nothing is copied until the winner is known.
    const RValue* best = nullptr;
    bool mixed = false;
    const bool checks = GridBoundsChecks();
    Walk(g, s, [&](int32_t, int32_t, const RValue* cell) {
        if (!best) {
            best = cell;
            return false;
        }
        // Each cell is compared with the best so far, and one pair with a string on just one side
        // is enough to set the flag. The message waits until after the walk, so it appears once at
        // most.
        if (checks && ((best->kind == RV_STRING) != (cell->kind == RV_STRING))) mixed = true;
        const int32_t c = RValue_Compare(best, cell, DS_Precision);
        // Equality does not replace the best: for a maximum over 3, 7, 7 the first 7 is kept.
        if ((sign > 0 && c < 0) || (sign < 0 && c > 0)) best = cell;
        return false;
    });
    if (mixed) g_DebugConsole.Output("%s", warning);
    // An empty selection leaves result untouched.
    if (best) DS_CopyOut(result, best);
}

constexpr const char* kMaxWarning = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
constexpr const char* kMinWarning = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
constexpr const char* kDiskMinWarning =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

DS_GRID_BUILTIN(F_DsGridGetMax)
{
    (void)argc;
    if (CDSGrid* g = RegionGridArg(args, 0)) Extreme(result, g, Rectangle(g, args, 1), 1, kMaxWarning);
}
DS_GRID_BUILTIN(F_DsGridGetMin)
{
    (void)argc;
    if (CDSGrid* g = RegionGridArg(args, 0)) Extreme(result, g, Rectangle(g, args, 1), -1, kMinWarning);
}
DS_GRID_BUILTIN(F_DsGridGetDiskMax)
{
    (void)argc;
    if (CDSGrid* g = RegionGridArg(args, 0)) Extreme(result, g, Disk(g, args, 1), 1, kMaxWarning);
}
DS_GRID_BUILTIN(F_DsGridGetDiskMin)
{
    (void)argc;
    if (CDSGrid* g = RegionGridArg(args, 0)) Extreme(result, g, Disk(g, args, 1), -1, kDiskMinWarning);
}

// The values index the answers array in Search, so both must keep the same order.
enum Answer { ANSWER_EXISTS, ANSWER_X, ANSWER_Y };

// The first selected cell equal to the value: 1/0, its column or its row (-1).
void Search(RValue& result, const RValue* args, bool disk, Answer answer)
{
    CDSGrid* g = RegionGridArg(args, 0);
    if (!g) return;
    const Selection s = disk ? Disk(g, args, 1) : Rectangle(g, args, 1);
    // The value follows the selection: after a disk's three numbers it is at 4, after a
    // rectangle's four at 5.
    const RValue* value = &args[disk ? 4 : 5];
    // Columns and rows start at 0, so -1 can mean that nothing was found.
    int32_t fx = -1, fy = -1;
    Walk(g, s, [&](int32_t x, int32_t y, const RValue* cell) {
        // Equality is judged by RValue_Compare with DS_Precision. The first match ends the walk,
        // so with matches at (2, 0) and (1, 5) the answer is (1, 5), the lower column.
        if (RValue_Compare(cell, value, DS_Precision) != 0) return false;
        fx = x;
        fy = y;
        return true;
    });
    const double answers[] = {fx >= 0 ? 1.0 : 0.0, static_cast<double>(fx), static_cast<double>(fy)};
    DS_SetReal(result, answers[answer]);
}

DS_GRID_BUILTIN(F_DsGridValueExists) { (void)argc, Search(result, args, false, ANSWER_EXISTS); }
DS_GRID_BUILTIN(F_DsGridValueX) { (void)argc, Search(result, args, false, ANSWER_X); }
DS_GRID_BUILTIN(F_DsGridValueY) { (void)argc, Search(result, args, false, ANSWER_Y); }
DS_GRID_BUILTIN(F_DsGridValueDiskExists) { (void)argc, Search(result, args, true, ANSWER_EXISTS); }
DS_GRID_BUILTIN(F_DsGridValueDiskX) { (void)argc, Search(result, args, true, ANSWER_X); }
DS_GRID_BUILTIN(F_DsGridValueDiskY) { (void)argc, Search(result, args, true, ANSWER_Y); }

#undef DS_GRID_BUILTIN

}  // namespace

void DSGridRegion_Register()
{
    // The last number is the argument count and has to cover the highest index the handler reads:
    // 6 for the grid, four corners and a value, 5 for a disk and 8 for a grid region.
    Function_Add("ds_grid_set_region", F_DsGridSetRegion, 6);
    Function_Add("ds_grid_add_region", F_DsGridAddRegion, 6);
    Function_Add("ds_grid_multiply_region", F_DsGridMultiplyRegion, 6);
    Function_Add("ds_grid_set_disk", F_DsGridSetDisk, 5);
    Function_Add("ds_grid_add_disk", F_DsGridAddDisk, 5);
    Function_Add("ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5);
    Function_Add("ds_grid_set_grid_region", F_DsGridSetGridRegion, 8);
    Function_Add("ds_grid_add_grid_region", F_DsGridAddGridRegion, 8);
    Function_Add("ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8);
}

void DSGridRegion_RegisterQueries()
{
    // Sums, means and extremes take no value, so they have one argument fewer than the searches
    // below over the same shape.
    Function_Add("ds_grid_get_sum", F_DsGridGetSum, 5);
    Function_Add("ds_grid_get_max", F_DsGridGetMax, 5);
    Function_Add("ds_grid_get_min", F_DsGridGetMin, 5);
    Function_Add("ds_grid_get_mean", F_DsGridGetMean, 5);
    Function_Add("ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4);
    Function_Add("ds_grid_get_disk_max", F_DsGridGetDiskMax, 4);
    Function_Add("ds_grid_get_disk_min", F_DsGridGetDiskMin, 4);
    Function_Add("ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4);
    Function_Add("ds_grid_value_exists", F_DsGridValueExists, 6);
    Function_Add("ds_grid_value_x", F_DsGridValueX, 6);
    Function_Add("ds_grid_value_y", F_DsGridValueY, 6);
    Function_Add("ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5);
    Function_Add("ds_grid_value_disk_x", F_DsGridValueDiskX, 5);
    Function_Add("ds_grid_value_disk_y", F_DsGridValueDiskY, 5);
}
