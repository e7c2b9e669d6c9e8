// Grids for motion planning: free and blocked cells laid over the room,
// searched breadth-first for a path from one cell to another; the grid
// table scripts address by id. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CPath;
struct PathPoint;
struct PathVertex;

constexpr int32_t kCellFree = 0;
constexpr int32_t kCellBlocked = -1;

class MPGrid {
public:
    // A grid with fewer than one column or row, or a cell side below 1, has
    // no cells (0 columns and rows). Raises the allocation failure when the
    // cells cannot be had (more than 2^31 - 1 of them included); then it
    // has none either.
    MPGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    virtual ~MPGrid();
    MPGrid(const MPGrid&) = delete;
    MPGrid& operator=(const MPGrid&) = delete;

    bool Inside(int64_t column, int64_t row) const { return column >= 0 && column < m_columns && row >= 0 && row < m_rows; }
    // The cell's value; blocked outside the grid.
    int32_t Get(int64_t column, int64_t row) const { return Inside(column, row) ? m_cells[Index(column, row)] : kCellBlocked; }
    // No change outside the grid.
    void Set(int64_t column, int64_t row, int32_t value)
    {
        if (Inside(column, row)) m_cells[Index(column, row)] = value;
    }
    void ClearAll();
    // Every cell the room rectangle touches takes the value.
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Blocks the cells the instance covers: its box, or its shape when
    // precise (and always for rotated-rectangle masks).
    void AddInstance(CInstance* instance, bool precise);
    // A shortest path (every step costing 1) from the start to the goal,
    // through the centres of the cells between them; diagonal steps never
    // pass between two blocked cells. False, the path unchanged, when the
    // start or goal is outside or blocked or no path joins them.
    bool FindPath(CPath* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal, bool diagonal);
    // Blocked cells red, free ones green, through the drawing hooks.
    void Draw() const;

    int32_t Left() const { return m_left; }
    int32_t Top() const { return m_top; }
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }

private:
    // Column by column: the cells above and below are next to each other.
    int64_t Index(int64_t column, int64_t row) const { return column * m_rows + row; }
    bool CellOf(int32_t x, int32_t y, int32_t* cell) const;
    bool Search(int32_t start, int32_t goal, bool diagonal);
    void BuildPath(std::vector<PathPoint>& points, int32_t goal, bool diagonal) const;
    void ClearMarks();

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight;
    int32_t m_columns = 0, m_rows = 0;
    int32_t* m_cells = nullptr;
    int32_t m_cellCount = 0;
};

// How grids reach the vertex batch, filled by drawing. Unfilled: grids
// draw nothing.
struct MPGridDrawHooks {
    // Room for `count` untextured vertices (the layout paths draw with) of
    // a triangle list, or null.
    PathVertex* (*reserveTriangles)(int32_t count) = nullptr;
    float (*depth)() = nullptr;     // unfilled: 0
    uint32_t (*alpha)() = nullptr;  // 0 .. 255; unfilled: 255
};
MPGridDrawHooks& MPGrid_DrawHooks();

// How grids are copied into ds_grids, filled by the data structures.
// Unfilled: there is no ds_grid to copy into ("Invalid source or
// destination grid").
struct MPGridDSHooks {
    void (*toDSGrid)(int32_t grid, int32_t dsGrid) = nullptr;
};
MPGridDSHooks& MPGrid_DSHooks();

// The table: ids are slot indexes; a new grid takes the first empty slot.
// Create gives -1 when the grid could not be made.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
MPGrid* MPGrid_Get(int32_t id);  // null for an id naming no grid
void MPGrid_Destroy(int32_t id);
int32_t MPGrid_Count();          // slots, empty ones included
void MPGrid_FreeAll();
