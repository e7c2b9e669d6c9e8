// ds_grid: width x height cells, cell (x, y) at x + y * width. Cell counts
// and indices are formed in 64 bits.
#pragma once

#include "ds/DSCore.h"

#include <cstdint>

class CDSGrid : public CDSContainer {
public:
    CDSGrid() : CDSContainer(DSTYPE_GRID) {}
    ~CDSGrid() override;
    void VisitValues(void (*visit)(const RValue*)) const override;

    int64_t CellCount() const { return m_width > 0 && m_height > 0 ? int64_t{m_width} * m_height : 0; }
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
    RValue* Cell(int64_t x, int64_t y) const { return &m_cells[x + y * m_width]; }

    // Sizes below 1 leave no cells. A count no grid can have, or memory
    // that runs out, raises the allocation failure and changes nothing
    // (ResizeEmpty then gives false).
    bool ResizeEmpty(int32_t width, int32_t height);
    void Resize(int32_t width, int32_t height);
    // No bounds test: for callers that tested them.
    void Set(int32_t x, int32_t y, const RValue* value);
    void ApplyAt(int32_t index, int32_t operation, int32_t x, int32_t y, const RValue* value);
    void Assign(const CDSGrid* source);
    void Fill(const RValue* value);
    void Shuffle();
    void SortByColumn(int32_t column, int32_t direction);
    void WriteTo(RValue& out) const;
    bool ReadFromString(const char* text, bool legacy);

    RValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;

private:
    void ReleaseAll();
    // Frees the cells and takes these in their place.
    void Adopt(RValue* cells, int32_t width, int32_t height);
};

extern DSTable<CDSGrid> g_DSGrids;

// The release-mode flag as the grid sees it: set while the bounds-testing
// ds_grid_set/ds_grid_get handlers are installed (the start). It also turns
// on the mixed-kinds warnings of the grid queries.
bool GridBoundsChecks();

// A new grid in the table; result is its reference (index -1 when the sizes
// are refused).
void DSGrid_Create(RValue& result, int32_t width, int32_t height);

// The grid's built-ins, in their registration order: the single-cell ones
// here, the rectangle, disk and grid-region ones (two groups) around
// ds_grid_get.
void DSGrid_Register();
void DSGridRegion_Register();
void DSGridRegion_RegisterQueries();
// ds_grid_to_mp_grid, last of the family, and the copy the mp_grid family
// makes into a ds_grid.
void DSGrid_RegisterPlanning();
void DSGrid_InstallPlanning();
// load_csv's grids: fills the file layer's CSV hooks.
void DSGrid_InstallFileHooks();
