// Copies between ds_grids and the planners' mp_grids, cell (x, y) to
// column x, row y: mp_grid_to_ds_grid's copy out, and ds_grid_to_mp_grid,
// which blocks the cells whose value (or whose answer from a function) is
// true.
#include "ds/DSGrid.h"

#include "core/Error.h"
#include "stdlib/ArrayBuiltins.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "world/MPGrid.h"

namespace {

bool SameSize(const MPGrid* grid, const CDSGrid* dsGrid)
{
    return grid->Columns() == dsGrid->m_width && grid->Rows() == dsGrid->m_height;
}

struct Grids {
    MPGrid* grid = nullptr;
    CDSGrid* dsGrid = nullptr;
};

// Both grids when they exist and have the same size; else none, with the
// message that says which is wrong raised.
Grids FindBoth(int32_t gridId, int32_t dsGridIndex, const char* missing, const char* sizes)
{
    const Grids both = {MPGrid_Get(gridId), g_DSGrids.At(dsGridIndex)};
    const char* fault = !both.grid || !both.dsGrid ? missing : !SameSize(both.grid, both.dsGrid) ? sizes : nullptr;
    if (!fault) return both;
    Error_Raise("%s", fault);
    return {};
}

void ToDSGrid(int32_t gridId, int32_t dsGridIndex)
{
    DSLockGuard lock;
    const auto [grid, dsGrid] = FindBoth(gridId, dsGridIndex, "Invalid source or destination grid",
                                         "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    if (!grid) return;
    for (int32_t x = 0; x < grid->Columns(); ++x) {
        for (int32_t y = 0; y < grid->Rows(); ++y) {
            const RValue value = {{static_cast<double>(grid->Get(x, y))}, 0, RV_NUMBER};
            dsGrid->Set(x, y, &value);
        }
    }
}

// Both grids as they were when the copy began: the function may destroy or
// resize either, and the walk then stops rather than read freed cells.
struct GridPair {
    int32_t gridId, dsGridIndex;
    MPGrid* grid;
    CDSGrid* dsGrid;
    int32_t columns, rows;

    bool Unchanged() const
    {
        const CDSGrid* d = g_DSGrids.At(dsGridIndex);
        const MPGrid* g = MPGrid_Get(gridId);
        return g == grid && d == dsGrid && SameSize(g, d) && g->Columns() == columns && g->Rows() == rows;
    }
};

bool BlockedByValue(const RValue* value) { return RValue_ToReal(value) != 0; }

bool BlockedByAnswer(const ScriptCallback& function, const RValue* value, int32_t x, int32_t y)
{
    RValue cell;
    RValue_InitCopy(&cell, value);
    const RValue column = {{static_cast<double>(x)}, 0, RV_NUMBER}, row = {{static_cast<double>(y)}, 0, RV_NUMBER};
    const RValue* arguments[] = {&cell, &column, &row};
    RValue answer = {{0.0}, 0, RV_UNDEFINED};
    struct Release {
        RValue* a;
        RValue* b;
        ~Release()
        {
            RValue_Free(a);
            RValue_Free(b);
        }
    } release{&cell, &answer};
    function.Call(&answer, 3, arguments);
    return RValue_ToBool(&answer);
}

void FromDSGrid(int32_t gridId, int32_t dsGridIndex, const ScriptCallback* function)
{
    DSLockGuard lock;
    const auto [grid, dsGrid] = FindBoth(gridId, dsGridIndex, "ds_grid_to_mp_grid :: Invalid source or destination grid",
                                         "ds_grid_to_mp_grid :: Error, grid sizes do not match");
    if (!grid) return;
    const GridPair pair = {gridId, dsGridIndex, grid, dsGrid, grid->Columns(), grid->Rows()};
    for (int32_t y = 0; y < pair.rows; ++y) {
        for (int32_t x = 0; x < pair.columns; ++x) {
            const RValue* value = dsGrid->Cell(x, y);
            const bool blocked = function ? BlockedByAnswer(*function, value, x, y) : BlockedByValue(value);
            if (function && !pair.Unchanged()) return;
            grid->Set(x, y, blocked ? kCellBlocked : kCellFree);
        }
    }
}

// grid, mp_grid [, function]
void F_DsGridToMPGrid(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    result.kind = RV_UNDEFINED;
    const int32_t dsGridIndex = QZGI32(args, 0), gridId = QZGI32(args, 1);
    if (argc < 3) {
        FromDSGrid(gridId, dsGridIndex, nullptr);
        return;
    }
    const ScriptCallback function(argc, args, 2, self, other);
    if (function.Valid()) FromDSGrid(gridId, dsGridIndex, &function);
}

}  // namespace

void DSGrid_RegisterPlanning() { Function_Add("ds_grid_to_mp_grid", F_DsGridToMPGrid, -1); }

void DSGrid_InstallPlanning() { MPGrid_DSHooks().toDSGrid = ToDSGrid; }
