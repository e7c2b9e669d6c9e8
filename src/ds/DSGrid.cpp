/*
 * Holds a grid as one flat block of RValues and implements the built-ins that create, resize,
 * fill, sort, copy and serialise it. A built-in resolves its first argument to a slot of g_DSGrids
 * and works on the CDSGrid found there. A change of size allocates the new block in NewCells and
 * only then lets Adopt release the old one, so a refused size costs no data. Code that stores a
 * value arranges the grid's proxy first and then opens a DSOwnerScope around the copy, while
 * shuffling and sorting only move raw cells within the grid and need neither.
 */
#include "ds/DSGrid.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "core/ScriptSize.h"
#include "core/Random.h"
#include "ds/DSSequence.h"
#include "ds/DSValue.h"
#include "ds/MemoryStream.h"
#include "platform/Csv.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <climits>
#include <cstring>
#include <memory>

DSTable<CDSGrid> g_DSGrids;

bool GridBoundsChecks() { return Function_ChecksOn(); }

namespace {

// A new block of width x height cells, each the number 0 (all-zero bits),
// into cells; null for a size without cells. False, with the allocation
// failure raised, for a count no grid can have or memory that ran out.
bool NewCells(int32_t width, int32_t height, RValue** cells)
{
    *cells = nullptr;
    // The product needs 64 bits: 70000 x 70000 is 4,900,000,000 cells, more than an int32_t holds.
    const int64_t n = width > 0 && height > 0 ? int64_t{width} * height : 0;
    if (n == 0) return true;
    // Dividing the limit instead of multiplying the count finds a byte size that would wrap past
    // 64 bits. Such a count is passed on as UINT64_MAX, so the check sees a huge request and not a
    // small wrapped one.
    const bool wraps = static_cast<uint64_t>(n) > UINT64_MAX / sizeof(RValue);
    if (!ScriptSize_Check(wraps ? UINT64_MAX : static_cast<uint64_t>(n) * sizeof(RValue))) return false;
    *cells = static_cast<RValue*>(MemoryManager::CallocOrRaise(static_cast<size_t>(n), sizeof(RValue)));
    return *cells != nullptr;
}

}  // namespace

CDSGrid::~CDSGrid()
{
    // The values go before the block that holds them, because ReleaseAll reads them through
    // m_cells.
    ReleaseAll();
    MemoryManager::Free(m_cells);
    m_cells = nullptr;
    DetachProxy();
}

void CDSGrid::VisitValues(void (*visit)(const RValue*)) const
{
    // The count is 0 whenever the grid has no block, so a null m_cells is not read.
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) visit(&m_cells[i]);
}

void CDSGrid::ReleaseAll() { DS_ReleaseCells(m_cells, CellCount()); }

// Takes ownership of cells. ReleaseAll must run before the new sizes are stored, because it counts
// the old cells with the old width and height. A size such as 0 x 5 is stored as given with null
// cells, and CellCount then gives 0.
void CDSGrid::Adopt(RValue* cells, int32_t width, int32_t height)
{
    ReleaseAll();
    MemoryManager::Free(m_cells);
    m_cells = cells;
    m_width = width;
    m_height = height;
}

bool CDSGrid::ResizeEmpty(int32_t width, int32_t height)
{
    // The new cells first: a refused size leaves the grid as it was.
    RValue* cells = nullptr;
    if (!NewCells(width, height, &cells)) return false;
    Adopt(cells, width, height);
    return true;
}

// Keeps the values both sizes share and drops the rest. Going from 3 x 2 to 2 x 4 keeps columns 0
// and 1 of rows 0 and 1, while rows 2 and 3 stay 0. The values are copied and not moved as raw
// bits, because Adopt afterwards releases all the old cells.
void CDSGrid::Resize(int32_t width, int32_t height)
{
    RValue* cells = nullptr;
    if (!NewCells(width, height, &cells)) return;
    // A grid that held collected values has its proxy already.
    DSOwnerScope owner(this);
    // A new width changes where a cell lies in the block: from width 3 to width 2, cell (1, 1)
    // goes from index 4 to index 3. That is why the copy goes cell by cell with both widths.
    for (int32_t y = 0; cells && y < height && y < m_height; ++y) {
        for (int32_t x = 0; x < width && x < m_width; ++x) RValue_Copy(&cells[x + int64_t{y} * width], Cell(x, y));
    }
    Adopt(cells, width, height);
}

void CDSGrid::Set(int32_t x, int32_t y, const RValue* value)
{
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    RValue_Copy(Cell(x, y), value);
}

// Combines value with the cell as the operation says. The index serves only the console line: a
// position outside the grid prints it and drops the write, without raising an error.
void CDSGrid::ApplyAt(int32_t index, int32_t operation, int32_t x, int32_t y, const RValue* value)
{
    if (!Inside(x, y)) {
        g_DebugConsole.Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y, m_width,
                              m_height);
        return;
    }
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    DSValue_Apply(operation, Cell(x, y), value);
}

void CDSGrid::Assign(const CDSGrid* source)
{
    // Onto itself: nothing to do, and emptying first would lose the cells.
    if (source == this || !source) return;
    // When the size is refused, this grid keeps its old contents and nothing is copied.
    if (!ResizeEmpty(source->m_width, source->m_height)) return;
    // The source's proxy answers for all its values at once, so they need not be tested one by one
    // in the loop.
    if (source->m_proxy && !m_proxy) MakeProxy();
    DSOwnerScope owner(this);
    // Both grids now have the same width, so the same flat index means the same cell in each.
    const int64_t n = m_cells ? CellCount() : 0;
    for (int64_t i = 0; i < n; ++i) RValue_Copy(&m_cells[i], &source->m_cells[i]);
}

void CDSGrid::Fill(const RValue* value)
{
    if (!m_cells) return;
    // Once is enough for the whole fill, since the same value goes into each cell.
    NeedProxyFor(value);
    DSOwnerScope owner(this);
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) RValue_Copy(Cell(x, y), value);
    }
}

void CDSGrid::Shuffle()
{
    // A block exists only when both sizes are at least 1, so this test also keeps the remainders
    // below from dividing by zero.
    if (!m_cells) return;
    const uint32_t w = static_cast<uint32_t>(m_width);
    const uint32_t h = static_cast<uint32_t>(m_height);
    // Makes eight rounds for each cell, so a 10 x 10 grid takes 800 rounds and 3200 random
    // numbers. The four draws come before the test for equal positions, which keeps the amount
    // drawn dependent on the size alone. Reordering them would change the shuffle a given random
    // state produces.
    for (int64_t n = CellCount() * 8; n > 0; --n) {
        const uint32_t x1 = Random_Next32() % w;
        const uint32_t x2 = Random_Next32() % w;
        const uint32_t y1 = Random_Next32() % h;
        const uint32_t y2 = Random_Next32() % h;
        if (x1 == x2 && y1 == y2) continue;
        // A plain exchange: both cells stay in this grid, no count changes.
        RValue* a = Cell(x1, y1);
        RValue* b = Cell(x2, y2);
        const RValue t = *a;
        *a = *b;
        *b = t;
    }
}

namespace {

// What CompareRows needs, passed through DS_SortCells as its context. The direction is 1 or -1 and
// multiplies the comparison, so -1 turns the order round.
struct ColumnSort {
    const CDSGrid* grid;
    int32_t column;
    int32_t direction;
};

// The sorted cells hold row numbers; the rows' cells in the column decide.
int32_t CompareRows(const RValue* a, const RValue* b, void* context)
{
    const auto* sort = static_cast<const ColumnSort*>(context);
    return RValue_Compare(sort->grid->Cell(sort->column, a->i32), sort->grid->Cell(sort->column, b->i32),
                          DS_Precision) *
           sort->direction;
}

}  // namespace

void CDSGrid::SortByColumn(int32_t column, int32_t direction)
{
    // A column outside the grid is ignored without a message.
    if (column < 0 || column >= m_width || !m_cells) return;
    const int64_t n = CellCount();
    // One block serves two purposes: n cells for a copy of the grid, then one cell for each row
    // number. A 3 x 4 grid takes 12 + 4 = 16.
    const size_t bytes = sizeof(RValue) * static_cast<size_t>(n + m_height);
    auto* work = static_cast<RValue*>(MemoryManager::AllocOrRaise(bytes, __FILE__, __LINE__, true));
    if (!work) return;
    RValue* rows = work + n;
    // Only i32 is set, as CompareRows reads nothing else from these cells.
    for (int32_t y = 0; y < m_height; ++y) rows[y].i32 = y;
    ColumnSort sort{this, column, direction};
    // The sort runs while the grid is still unchanged, because CompareRows looks the values up in
    // the grid itself.
    DS_SortCells(rows, m_height, CompareRows, &sort);
    // Whole rows move as raw cells: no reference count changes.
    std::memcpy(static_cast<void*>(work), m_cells, sizeof(RValue) * static_cast<size_t>(n));
    // After the sort, rows[y] names the old row that belongs at y. With 30, 10, 20 in the column
    // and direction 1, rows becomes 1, 2, 0. Rows are read from the copy because old row 0 has
    // been overwritten by the time row 2 needs it.
    for (int32_t y = 0; y < m_height; ++y) {
        if (rows[y].i32 == y) continue;
        std::memcpy(static_cast<void*>(Cell(0, y)), &work[int64_t{rows[y].i32} * m_width],
                    sizeof(RValue) * static_cast<size_t>(m_width));
    }
    // Freed without releasing the cells in it: they are bit copies whose references still belong
    // to the grid.
    MemoryManager::Free(work);
}

// Writes the number 603, the width, the height and then the cells column by column: (0,0), (0,1)
// and so on down before (1,0). ReadFromString takes them in the same order, so a change here needs
// the matching change there.
void CDSGrid::WriteTo(RValue& out) const
{
    CMemoryStream s;
    s.WriteInt32(603);
    s.WriteInt32(static_cast<uint32_t>(m_width));
    s.WriteInt32(static_cast<uint32_t>(m_height));
    for (int32_t x = 0; m_cells && x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) WriteValue(&s, Cell(x, y));
    }
    DS_SetHexResult(out, &s);
}

bool CDSGrid::ReadFromString(const char* text, bool legacy)
{
    CMemoryStream s;
    uint32_t header = 0;
    if (!DS_OpenText(&s, text, 6, &header)) return false;
    const int32_t version = DS_ReadVersion(header, legacy);
    const int32_t width = static_cast<int32_t>(s.ReadInt32());
    const int32_t height = static_cast<int32_t>(s.ReadInt32());
    // The cell count (in 64 bits) must fit the bytes left before anything
    // is allocated; a refused text leaves the grid as it was.
    const int64_t n = width > 0 && height > 0 ? int64_t{width} * height : 0;
    if (!DS_CountFits(&s, n)) return false;
    if (!ResizeEmpty(width, height) || !m_cells) return true;
    // One value serves all the cells: Set copies it into the grid, and what the last read left in
    // it is freed after the loops.
    RValue value = {{0.0}, 0, RV_UNDEFINED};
    for (int32_t x = 0; x < m_width; ++x) {
        for (int32_t y = 0; y < m_height; ++y) {
            ReadValue(&value, &s, version);
            Set(x, y, &value);
        }
    }
    RValue_Free(&value);
    return true;
}

void DSGrid_Create(RValue& result, int32_t width, int32_t height)
{
    DS_SetRef(result, REFKIND_DS_GRID, -1);
    if (width < 0 || height < 0) {
        Error_Raise("ds_grid_create :: invalid ds_grid size (%d, %d)", width, height);
        return;
    }
    // Stored only once it has its cells: a refused size leaves no grid behind.
    auto grid = std::make_unique<CDSGrid>();
    // On a refusal the unique_ptr deletes the grid, and result keeps the index -1 set above.
    if (!grid->ResizeEmpty(width, height)) return;
    DS_SetRef(result, REFKIND_DS_GRID, g_DSGrids.Add(grid.release()));
}

// --- Built-ins ---------------------------------------------------------------------------

namespace {

#define DS_GRID_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// Gives the slot number, for callers that print it or free the slot; a negative result means there
// is no such grid. GridArg gives the grid itself.
int32_t GridIndex(const RValue* args, int32_t i)
{
    return DS_ArgIndex(args, i, REFKIND_DS_GRID, g_DSGrids.count, reinterpret_cast<const void* const*>(g_DSGrids.slots));
}
CDSGrid* GridArg(const RValue* args, int32_t i) { return DS_Arg(args, i, g_DSGrids, REFKIND_DS_GRID); }

DS_GRID_BUILTIN(F_DsGridCreate) { (void)argc, DSGrid_Create(result, QZGI32(args, 0), QZGI32(args, 1)); }
DS_GRID_BUILTIN(F_DsGridDestroy)
{
    (void)result, (void)argc;
    const int32_t i = GridIndex(args, 0);
    if (i < 0) return;
    CDSGrid* g = g_DSGrids.slots[i];
    // The slot is emptied before the grid is deleted, so the table does not lead to a grid that is
    // being destroyed.
    g_DSGrids.Free(i);
    delete g;
}
DS_GRID_BUILTIN(F_DsGridCopy)
{
    (void)result, (void)argc;
    CDSGrid* d = GridArg(args, 0);
    CDSGrid* s = d ? GridArg(args, 1) : nullptr;
    if (s) d->Assign(s);
}
DS_GRID_BUILTIN(F_DsGridResize)
{
    (void)result, (void)argc;
    CDSGrid* g = GridArg(args, 0);
    if (!g) return;
    const int32_t width = QZGI32(args, 1), height = QZGI32(args, 2);
    // Only negative sizes are errors. A size of 0 is accepted and leaves the grid without cells.
    if (width < 0 || height < 0) return Error_Raise("ds_grid_resize :: invalid ds_grid size (%d, %d)", width, height);
    g->Resize(width, height);
}
DS_GRID_BUILTIN(F_DsGridWidth)
{
    (void)argc;
    // Set first, so that an argument that names no grid gives 0; the height does the same.
    DS_SetReal(result, 0.0);
    if (CDSGrid* g = GridArg(args, 0)) DS_SetReal(result, g->m_width);
}
DS_GRID_BUILTIN(F_DsGridHeight)
{
    (void)argc;
    DS_SetReal(result, 0.0);
    if (CDSGrid* g = GridArg(args, 0)) DS_SetReal(result, g->m_height);
}
DS_GRID_BUILTIN(F_DsGridClear) { (void)result, (void)argc; if (CDSGrid* g = GridArg(args, 0)) g->Fill(&args[1]); }

// The checked single-cell store: the cell, or null after the console line.
RValue* CheckedCell(const RValue* args, CDSGrid** grid, const char* verb)
{
    const int32_t index = GridIndex(args, 0);
    if (index < 0) return nullptr;
    CDSGrid* g = g_DSGrids.slots[index];
    const int32_t x = QZGI32(args, 1);
    const int32_t y = QZGI32(args, 2);
    if (!g->Inside(x, y)) {
        g_DebugConsole.Output("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n", index, verb, x, y,
                              g->m_width, g->m_height);
        return nullptr;
    }
    *grid = g;
    return g->Cell(x, y);
}

void StoreCell(CDSGrid* g, RValue* cell, const RValue* value)
{
    g->NeedProxyFor(value);
    DSOwnerScope owner(g);
    RValue_Copy(cell, value);
}

DS_GRID_BUILTIN(F_DsGridSet)
{
    (void)result, (void)argc;
    CDSGrid* g = nullptr;
    if (RValue* cell = CheckedCell(args, &g, "writing")) StoreCell(g, cell, &args[3]);
}
// Gives the value just stored, while F_DsGridSetPost gives the one it replaced: storing 6 over 5
// gives 6 here and 5 there.
DS_GRID_BUILTIN(F_DsGridSetPre)
{
    (void)argc;
    CDSGrid* g = nullptr;
    RValue* cell = CheckedCell(args, &g, "writing");
    if (!cell) return;
    StoreCell(g, cell, &args[3]);
    DS_CopyOut(result, &args[3]);
}
DS_GRID_BUILTIN(F_DsGridSetPost)
{
    (void)argc;
    CDSGrid* g = nullptr;
    RValue* cell = CheckedCell(args, &g, "writing");
    if (!cell) return;
    // The old value must be copied out before StoreCell overwrites it.
    DS_CopyOut(result, cell);
    StoreCell(g, cell, &args[3]);
}
DS_GRID_BUILTIN(F_DsGridGet)
{
    (void)argc;
    CDSGrid* g = nullptr;
    if (const RValue* cell = CheckedCell(args, &g, "reading")) DS_CopyOut(result, cell);
}

// Release mode: no test and no line, yet a cell outside the grid is never
// touched; the index is only folded into the array, one compare.
RValue* UncheckedCell(const RValue* args, CDSGrid** grid)
{
    CDSGrid* g = GridArg(args, 0);
    if (!g) return nullptr;
    // In a 4 x 3 grid, x 5 and y 0 give index 5, which is cell (1, 1); only an index outside 0 to
    // 11 gives null. Cast to unsigned, a negative index becomes huge, so the one compare covers
    // both ends.
    const int64_t at = int64_t{QZGI32(args, 1)} + int64_t{QZGI32(args, 2)} * g->m_width;
    if (static_cast<uint64_t>(at) >= static_cast<uint64_t>(g->CellCount())) return nullptr;
    *grid = g;
    return &g->m_cells[at];
}
DS_GRID_BUILTIN(F_DsGridSetUnchecked)
{
    (void)result, (void)argc;
    CDSGrid* g = nullptr;
    if (RValue* cell = UncheckedCell(args, &g)) StoreCell(g, cell, &args[3]);
}
DS_GRID_BUILTIN(F_DsGridGetUnchecked)
{
    (void)argc;
    CDSGrid* g = nullptr;
    if (const RValue* cell = UncheckedCell(args, &g)) DS_CopyOut(result, cell);
}

// Adding and multiplying test the bounds in ApplyAt whether or not the checks are on; they have no
// unchecked handler.
void ApplyBuiltin(const RValue* args, int32_t operation)
{
    const int32_t index = GridIndex(args, 0);
    if (index >= 0) g_DSGrids.slots[index]->ApplyAt(index, operation, QZGI32(args, 1), QZGI32(args, 2), &args[3]);
}
DS_GRID_BUILTIN(F_DsGridAdd) { (void)result, (void)argc, ApplyBuiltin(args, DS_APPLY_ADD); }
DS_GRID_BUILTIN(F_DsGridMultiply) { (void)result, (void)argc, ApplyBuiltin(args, DS_APPLY_MULTIPLY); }
DS_GRID_BUILTIN(F_DsGridShuffle) { (void)result, (void)argc; if (CDSGrid* g = GridArg(args, 0)) g->Shuffle(); }
DS_GRID_BUILTIN(F_DsGridWrite) { (void)argc; if (CDSGrid* g = GridArg(args, 0)) g->WriteTo(result); }
DS_GRID_BUILTIN(F_DsGridRead)
{
    (void)result;
    // The argument count is tested first, so args[2] is read only when it was passed.
    if (CDSGrid* g = GridArg(args, 0)) g->ReadFromString(QZGS(args, 1), argc > 2 && QZGI32(args, 2) > 0);
}
DS_GRID_BUILTIN(F_DsGridSort)
{
    (void)result, (void)argc;
    if (CDSGrid* g = GridArg(args, 0)) g->SortByColumn(QZGI32(args, 1), QZGB(args, 2) ? 1 : -1);
}

#undef DS_GRID_BUILTIN

}  // namespace

void DSGrid_Register()
{
    // Names both handlers of each pair, while the Function_Add calls below install the one that
    // suits the checks at that moment. Both handlers of a pair must therefore read the same
    // arguments.
    Function_SetCheckedPair("ds_grid_set", F_DsGridSet, F_DsGridSetUnchecked);
    Function_SetCheckedPair("ds_grid_get", F_DsGridGet, F_DsGridGetUnchecked);
    Function_Add("ds_grid_create", F_DsGridCreate, 2);
    Function_Add("ds_grid_destroy", F_DsGridDestroy, 1);
    Function_Add("ds_grid_copy", F_DsGridCopy, 2);
    Function_Add("ds_grid_resize", F_DsGridResize, 3);
    Function_Add("ds_grid_width", F_DsGridWidth, 1);
    Function_Add("ds_grid_height", F_DsGridHeight, 1);
    Function_Add("ds_grid_clear", F_DsGridClear, 2);
    Function_Add("ds_grid_set", GridBoundsChecks() ? F_DsGridSet : F_DsGridSetUnchecked, 4);
    Function_Add("ds_grid_set_pre", F_DsGridSetPre, 4);
    Function_Add("ds_grid_set_post", F_DsGridSetPost, 4);
    Function_Add("ds_grid_add", F_DsGridAdd, 4);
    Function_Add("ds_grid_multiply", F_DsGridMultiply, 4);
    DSGridRegion_Register();
    Function_Add("ds_grid_get", GridBoundsChecks() ? F_DsGridGet : F_DsGridGetUnchecked, 3);
    DSGridRegion_RegisterQueries();
    Function_Add("ds_grid_shuffle", F_DsGridShuffle, 1);
    Function_Add("ds_grid_write", F_DsGridWrite, 1);
    Function_Add("ds_grid_read", F_DsGridRead, 2);
    Function_Add("ds_grid_sort", F_DsGridSort, 3);
    DSGrid_RegisterPlanning();
}

namespace {

void SetCsvCell(const RValue& grid, int32_t x, int32_t y, const char* text)
{
    // The cast keeps the low 32 bits of the reference, which hold the slot index. The grid is
    // looked up anew for each cell, so one that has gone is skipped.
    CDSGrid* target = g_DSGrids.At(static_cast<int32_t>(grid.i64));
    if (!target || !target->Inside(x, y)) return;
    RValue cell;
    RValue_InitString(&cell, text);
    target->Set(x, y, &cell);
    // Set has copied the text into the grid, so the local value is released here.
    RValue_Free(&cell);
}

}  // namespace

void DSGrid_InstallFileHooks() { CSV_GridHooks() = {DSGrid_Create, SetCsvCell}; }
