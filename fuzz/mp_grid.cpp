// mp_grid built-ins chosen by the input's bytes: grids of any size (to
// 2^31 a side; those too large to have are refused), cells, rectangles,
// paths, destruction, and copies to and from ds_grids, whose function may
// destroy or resize either grid. Every grid is mirrored in a plain model;
// cells are compared with it and every path with a plain breadth-first
// search of it. Errors are suppressed, so each raise returns.
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/ScriptMethod.h"
#include "ds/DSCore.h"
#include "ds/DSGrid.h"
#include "startup/Path.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"
#include "world/InstanceBuiltins.h"
#include "world/MPGrid.h"
#include "world/MotionPlanning.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

namespace {

// The most cells a grid may really have here; larger ones that fit int32
// are skipped rather than allocated.
constexpr int64_t kMostCells = 1 << 16;

// Hands out the input one byte at a time. Past the end it gives zeros, so a step begun on the last
// bytes still completes, and Done then ends the run.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint32_t Next()
    {
        return at_ < size_ ? data_[at_++] : 0;
    }
    // Mostly small numbers around 0, sometimes the int32 edges or large ones.
    int32_t Number()
    {
        // Kinds 4 to 7, half of them, reach the default and give -8 to 39: a byte of 50 becomes 50
        // % 48 - 8 = -6. Once the input has run out, kind 0 with offset 0 gives INT32_MIN.
        const uint32_t kind = Next();
        switch (kind % 8) {
        case 0: return INT32_MIN + static_cast<int32_t>(Next() % 3);
        case 1: return INT32_MAX - static_cast<int32_t>(Next() % 3);
        case 2: return static_cast<int32_t>((Next() << 24 | Next() << 16 | Next() << 8 | Next()) & INT32_MAX);
        // The shift stops at 30, so the largest result is 2^30 and the sign bit stays clear.
        case 3: return 1 << (Next() % 31);
        default: return static_cast<int32_t>(Next() % 48) - 8;
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// What a grid should hold. A grid without cells has zero columns and rows and an empty blocked,
// but its cell sizes may be zero or negative, so check blocked before dividing by them.
struct Model {
    int32_t left, top, cellWidth, cellHeight, columns, rows;
    std::vector<int8_t> blocked;  // column by column

    // Takes int64 so that cells worked out from points at the int32 edges can be tested without
    // overflow. Open needs this test to pass before it indexes blocked.
    bool Inside(int64_t c, int64_t r) const { return c >= 0 && c < columns && r >= 0 && r < rows; }
    bool Open(int64_t c, int64_t r) const { return Inside(c, r) && !blocked[c * rows + r]; }
};
// Must match the grids that are alive, by id: Create adds an entry, destruction erases it, and the
// end of the run clears the rest.
std::map<int32_t, Model> g_models;

void Fail(const char* what, int32_t id)
{
    fprintf(stderr, "%s (grid %d)\n", what, id);
    abort();
}

// Runs a built-in by name. The result starts as 0.0, so a call that returns without setting it
// reads as 0. The arguments are not freed here and stay the caller's.
double Call(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    if (!Function_Find(name, &id)) Fail(name, -1);
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Function_Call(id, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    const double value = result.real;
    RValue_Free(&result);
    return value;
}
RValue N(double v) { return {{v}, 0, RV_NUMBER}; }

// Re-reads a grid's cells into its model (after a copy from a ds_grid).
void Resync(int32_t id)
{
    // The copy's function may have destroyed the grid, and then its model must go too. The pointer
    // to the model that Step holds is dead after that.
    const MPGrid* grid = MPGrid_Get(id);
    if (!grid) {
        g_models.erase(id);
        return;
    }
    Model& m = g_models[id];
    for (int32_t c = 0; c < m.columns; ++c)
        for (int32_t r = 0; r < m.rows; ++r) m.blocked[static_cast<size_t>(c) * m.rows + r] = grid->Get(c, r) == kCellBlocked;
}

// Subtracts in int64, since INT32_MAX - INT32_MIN does not fit int32. The division truncates
// towards zero: with origin 0 and side 32, -31 falls in cell 0 and -32 in cell -1.
int64_t CellOf(int32_t v, int32_t origin, int32_t side) { return (int64_t{v} - origin) / side; }

// Breadth-first distance between two cells of the model, -1 when none.
int64_t Distance(const Model& m, int64_t sc, int64_t sr, int64_t gc, int64_t gr, bool diagonal)
{
    // -1 marks a cell not reached yet, and is the answer if the goal keeps it. Both ends must be
    // cells of the grid, as they become indices unchecked.
    std::vector<int64_t> distance(m.blocked.size(), -1);
    std::deque<int64_t> queue = {sc * m.rows + sr};
    distance[queue.front()] = 0;
    while (!queue.empty()) {
        const int64_t a = queue.front(), c = a / m.rows, r = a % m.rows;
        queue.pop_front();
        for (int dc = -1; dc <= 1; ++dc) {
            for (int dr = -1; dr <= 1; ++dr) {
                if ((dc == 0 && dr == 0) || (dc && dr && !diagonal) || !m.Open(c + dc, r + dr)) continue;
                // A diagonal step from (0, 0) to (1, 1) needs (1, 0) and (0, 1) open as well. It
                // counts as one step like a straight one, so in an open grid (2, 2) is 2 steps
                // away with diagonals and 4 without.
                if (dc && dr && !(m.Open(c + dc, r) && m.Open(c, r + dr))) continue;
                const int64_t n = (c + dc) * m.rows + r + dr;
                if (distance[n] >= 0) continue;
                distance[n] = distance[a] + 1;
                queue.push_back(n);
            }
        }
    }
    return distance[gc * m.rows + gr];
}

void CheckPath(int32_t id, const CPath* path, bool found, const int32_t ends[4], bool diagonal)
{
    const Model& m = g_models.at(id);
    if (m.blocked.empty()) {
        if (found) Fail("a path in a grid without cells", id);
        return;
    }
    const int64_t sc = CellOf(ends[0], m.left, m.cellWidth), sr = CellOf(ends[1], m.top, m.cellHeight);
    const int64_t gc = CellOf(ends[2], m.left, m.cellWidth), gr = CellOf(ends[3], m.top, m.cellHeight);
    const bool ends_open = m.Open(sc, sr) && m.Open(gc, gr);
    const int64_t d = ends_open ? Distance(m, sc, sr, gc, gr, diagonal) : -1;
    if (found != (d >= 0)) Fail("path found differs from the search", id);
    if (!found) return;
    // A path of d steps has one point for each cell on it, so 3 steps give 4 points. Start and
    // goal in the same cell still give 2.
    if (path->count != (d == 0 ? 2 : d + 1)) Fail("path length differs", id);
    // The first and last points are left out, as the cells of both ends were already tested for
    // ends_open.
    for (int32_t i = 1; i + 1 < path->count; ++i) {
        const double x = path->points[i].x, y = path->points[i].y;
        const int64_t c = static_cast<int64_t>((x - m.left) / m.cellWidth), r = static_cast<int64_t>((y - m.top) / m.cellHeight);
        if (!m.Open(c, r)) Fail("path through a blocked cell", id);
    }
}

// Counts the calls of Answer from a start taken from the input. From 2, the second call sees 3 and
// destroys the grid, and the fourth sees 5 and widens ds_grid 0.
int32_t g_spoil = 0;
int32_t g_spoiledGrid = -1;
// The ds_grid_to_mp_grid function: blocks on odd values, and now and then
// destroys or resizes a grid.
void Answer(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    switch (g_spoil++ % 7) {
    case 3: MPGrid_Destroy(g_spoiledGrid); break;
    case 5:
        if (CDSGrid* g = g_DSGrids.At(0)) g->Resize(g->m_width + 1, g->m_height);
        break;
    default: break;
    }
    result = N(static_cast<int64_t>(args[1].real + args[2].real) % 2);
}

RValue& AnswerMethod()
{
    // Made once and kept for the whole process, so the runs share one method value.
    static RValue method = [] {
        RValue m = {{0.0}, 0, RV_UNDEFINED};
        RValue_NewMethod(&m);
        static_cast<CScriptMethod*>(m.obj)->m_builtin = Answer;
        return m;
    }();
    return method;
}

void Create(Bytes& in)
{
    const int32_t left = in.Number(), top = in.Number(), columns = in.Number(), rows = in.Number();
    const int32_t cellWidth = in.Number(), cellHeight = in.Number();
    const bool hasCells = columns >= 1 && rows >= 1 && cellWidth >= 1 && cellHeight >= 1;
    // Multiplied in int64: 300 x 300 = 90000 is over kMostCells and skipped below, while 65536 x
    // 32768 = 2^31 is passed on and must be refused with -1.
    const int64_t cells = hasCells ? int64_t{columns} * rows : 0;
    if (cells > kMostCells && cells <= INT32_MAX) return;
    const int32_t id = static_cast<int32_t>(Call("mp_grid_create", {N(left), N(top), N(columns), N(rows), N(cellWidth), N(cellHeight)}));
    if (cells > INT32_MAX) {
        if (id != -1) Fail("an oversized grid was made", id);
        return;
    }
    // An id may come back after its grid was destroyed, but not while a model still holds it.
    if (id < 0 || g_models.count(id)) Fail("no new grid", id);
    g_models[id] = {left, top, cellWidth, cellHeight, hasCells ? columns : 0, hasCells ? rows : 0,
                    std::vector<int8_t>(static_cast<size_t>(cells), 0)};
}

void SetRectangle(Model& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int8_t value)
{
    if (m.blocked.empty()) return;
    // The corners may come in either order. A rectangle beside the grid leaves the loops empty:
    // cells 12 to 15 against 10 columns give c1 = 12 and c2 = 9.
    const int64_t c1 = std::max<int64_t>(0, CellOf(std::min(x1, x2), m.left, m.cellWidth));
    const int64_t c2 = std::min<int64_t>(m.columns - 1, CellOf(std::max(x1, x2), m.left, m.cellWidth));
    const int64_t r1 = std::max<int64_t>(0, CellOf(std::min(y1, y2), m.top, m.cellHeight));
    const int64_t r2 = std::min<int64_t>(m.rows - 1, CellOf(std::max(y1, y2), m.top, m.cellHeight));
    for (int64_t c = c1; c <= c2; ++c)
        for (int64_t r = r1; r <= r2; ++r) m.blocked[c * m.rows + r] = value;
}

void Step(Bytes& in, int32_t path)
{
    // Picks -1 to 4, whether or not such a grid exists. Without one m is null, and the built-in is
    // still called with the id.
    const int32_t id = static_cast<int32_t>(in.Next() % 6) - 1;
    const auto found = g_models.find(id);
    Model* m = found == g_models.end() ? nullptr : &found->second;
    switch (in.Next() % 9) {
    case 0: Create(in); break;
    case 1:
        Call("mp_grid_destroy", {N(id)});
        g_models.erase(id);
        break;
    case 2:
        Call("mp_grid_clear_all", {N(id)});
        if (m) std::fill(m->blocked.begin(), m->blocked.end(), 0);
        break;
    case 3: {
        const bool add = in.Next() & 1;
        const int32_t h = in.Number(), v = in.Number();
        Call(add ? "mp_grid_add_cell" : "mp_grid_clear_cell", {N(id), N(h), N(v)});
        if (m && m->Inside(h, v)) m->blocked[int64_t{h} * m->rows + v] = add;
        break;
    }
    case 4: {
        const bool add = in.Next() & 1;
        const int32_t x1 = in.Number(), y1 = in.Number(), x2 = in.Number(), y2 = in.Number();
        Call(add ? "mp_grid_add_rectangle" : "mp_grid_clear_rectangle", {N(id), N(x1), N(y1), N(x2), N(y2)});
        if (m) SetRectangle(*m, x1, y1, x2, y2, add);
        break;
    }
    case 5: {
        const int32_t h = in.Number(), v = in.Number();
        const double value = Call("mp_grid_get_cell", {N(id), N(h), N(v)});
        // An open cell must read 0; a blocked cell, one outside or a missing grid must read -1.
        if (value != (m && m->Open(h, v) ? 0 : -1)) Fail("cell differs", id);
        break;
    }
    case 6: {
        const int32_t ends[4] = {in.Number(), in.Number(), in.Number(), in.Number()};
        const bool diagonal = in.Next() & 1;
        const bool found = Call("mp_grid_path", {N(id), N(path), N(ends[0]), N(ends[1]), N(ends[2]), N(ends[3]), N(diagonal)}) != 0;
        if (m) CheckPath(id, Path_Get(path), found, ends, diagonal);
        else if (found) Fail("a path without a grid", id);
        break;
    }
    case 7: {
        // ds_grid 0, as wide and high as the grid or not.
        DS_FreeAll();
        RValue ds = {{0.0}, 0, RV_UNDEFINED};
        // The remainder halved is 0, 0 or 1, so one value in three makes the ds_grid a column
        // wider than the grid.
        const int32_t width = m ? m->columns + static_cast<int32_t>(in.Next() % 3) / 2 : 3, height = m ? m->rows : 2;
        DSGrid_Create(ds, width, height);
        // A grid without cells gives width and height 0, so the ds_grid and both sides are tested
        // before the remainders divide by them.
        for (int32_t i = 0; g_DSGrids.At(0) && i < 4; ++i) {
            const RValue v = N(in.Next() % 3);
            if (width > 0 && height > 0) g_DSGrids.At(0)->Set(static_cast<int32_t>(in.Next()) % width, static_cast<int32_t>(in.Next()) % height, &v);
        }
        // Both must be set before the call, because Answer reads them while the copy runs.
        g_spoil = static_cast<int32_t>(in.Next());
        g_spoiledGrid = id;
        if (in.Next() & 1) Call("ds_grid_to_mp_grid", {ds, N(id), AnswerMethod()});
        else Call("ds_grid_to_mp_grid", {ds, N(id)});
        // The model takes over the cells as the copy left them instead of predicting them, and
        // later checks start from there.
        if (m) Resync(id);
        break;
    }
    default: {
        DS_FreeAll();
        RValue ds = {{0.0}, 0, RV_UNDEFINED};
        DSGrid_Create(ds, m ? m->columns : 1, m ? m->rows : 1);
        // The model is not changed here, so a copy that altered the mp_grid's own cells would show
        // in a later cell or path check.
        Call("mp_grid_to_ds_grid", {N(id), ds});
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = [] {
        Thread_MarkMainThread();
        g_ErrorState.suppressed = true;
        InitInstanceFunctions();
        DSGrid_Register();
        DSGrid_InstallPlanning();
        return true;
    }();
    (void)started;
    const int32_t path = Path_Add();
    Bytes in(data, size);
    // The cap bounds the time of one run, as a single path step may search up to 65536 cells.
    for (int32_t steps = 0; !in.Done() && steps < 200; ++steps) Step(in, path);
    Path_FreeAll();
    MPGrid_FreeAll();
    DS_FreeAll();
    // Cleared along with the engine's grids; an entry left behind would make Create fail once its
    // id was given out again.
    g_models.clear();
    return 0;
}
