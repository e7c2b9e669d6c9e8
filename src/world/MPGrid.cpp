#include "world/MPGrid.h"

#include "core/MemoryManager.h"
#include "startup/GameHeader.h"
#include "startup/Path.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kCellPointSpeed = 100.0f;
constexpr int32_t kRotatedRectangleMask = 2;

// The breadth-first queue. Every cell enters it once at most, so a flat
// array as long as the grid serves; it is kept between searches and only
// grows. After a search it lists exactly the cells the search marked.
struct SearchQueue {
    int32_t* cells = nullptr;
    int64_t capacity = 0;
    int64_t marked = 0;  // the cells of the last search, from the start

    void Reserve(int64_t count)
    {
        if (count <= capacity) return;
        int64_t grown = std::max<int64_t>(capacity, 4096);
        while (grown < count) grown *= 2;
        MemoryManager::Free(cells);
        cells = nullptr;
        capacity = 0;
        cells = static_cast<int32_t*>(
            MemoryManager::AllocOrRaise(static_cast<size_t>(grown) * sizeof(int32_t), __FILE__, __LINE__, false));
        if (cells) capacity = grown;
    }
    void Release()
    {
        MemoryManager::Free(cells);
        *this = SearchQueue();
    }
};
SearchQueue g_queue;

std::vector<MPGrid*> g_grids;
MPGridDrawHooks g_drawHooks;
MPGridDSHooks g_dsHooks;

bool HasCells(int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    return columns >= 1 && rows >= 1 && cellWidth >= 1 && cellHeight >= 1;
}

// Truncates toward zero; a quotient outside int32 counts as the smallest int32.
int32_t CellFromRoom(double offset, int32_t side)
{
    const double q = std::trunc(offset / side);
    return q >= static_cast<double>(INT32_MIN) && q <= static_cast<double>(INT32_MAX) ? static_cast<int32_t>(q)
                                                                                        : INT32_MIN;
}

// Whole-number room coordinate to a cell, truncating toward zero; the
// difference is formed in 64 bits so that no coordinate overflows it.
int64_t CellFromWhole(int32_t coordinate, int32_t origin, int32_t side)
{
    return (int64_t{coordinate} - origin) / side;
}

// Whether the instance's collision shape is a rotated rectangle, which the
// box alone does not describe.
bool MaskIsRotatedRectangle(const CInstance* instance)
{
    SpriteShape shape;
    return instance->m_maskIndex < 0 && Instance_SpriteShape(instance->m_spriteIndex, &shape) &&
           shape.collisionKind == kRotatedRectangleMask;
}

}  // namespace

MPGrid::MPGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight)
{
    if (!HasCells(columns, rows, cellWidth, cellHeight)) return;
    const int64_t count = int64_t{columns} * rows;
    if (count > INT32_MAX) {
        MemoryManager::RaiseAllocFailure(static_cast<size_t>(count) * sizeof(int32_t));
        return;
    }
    m_cells = static_cast<int32_t*>(MemoryManager::CallocOrRaise(static_cast<size_t>(count), sizeof(int32_t)));
    if (!m_cells) return;
    m_columns = columns;
    m_rows = rows;
    m_cellCount = static_cast<int32_t>(count);
}

MPGrid::~MPGrid() { MemoryManager::Free(m_cells); }

void MPGrid::ClearAll()
{
    if (m_cells) memset(m_cells, 0, static_cast<size_t>(m_cellCount) * sizeof(int32_t));
}

void MPGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    if (m_cellCount == 0) return;
    const int64_t firstColumn = std::max<int64_t>(0, CellFromWhole(std::min(x1, x2), m_left, m_cellWidth));
    const int64_t lastColumn = std::min<int64_t>(m_columns - 1, CellFromWhole(std::max(x1, x2), m_left, m_cellWidth));
    const int64_t firstRow = std::max<int64_t>(0, CellFromWhole(std::min(y1, y2), m_top, m_cellHeight));
    const int64_t lastRow = std::min<int64_t>(m_rows - 1, CellFromWhole(std::max(y1, y2), m_top, m_cellHeight));
    for (int64_t c = firstColumn; c <= lastColumn; ++c) {
        for (int64_t r = firstRow; r <= lastRow; ++r) m_cells[Index(c, r)] = value;
    }
}

void MPGrid::AddInstance(CInstance* instance, bool precise)
{
    if (m_cellCount == 0) return;
    // A box edge that lies exactly on a cell border does not reach into the
    // next cell, unless the game asked for the old whole-pixel boxes.
    const double t = g_GameOptions.roundBoundingBoxes ? 0.0 : 0.0001;
    const float* box = instance->BoundingBox();
    const int32_t firstColumn = std::max(0, CellFromRoom(box[0] + t - m_left, m_cellWidth));
    const int32_t lastColumn = std::min(m_columns - 1, CellFromRoom(box[2] - t - m_left, m_cellWidth));
    const int32_t firstRow = std::max(0, CellFromRoom(box[1] + t - m_top, m_cellHeight));
    const int32_t lastRow = std::min(m_rows - 1, CellFromRoom(box[3] - t - m_top, m_cellHeight));
    const bool byShape = precise || MaskIsRotatedRectangle(instance);
    for (int32_t c = firstColumn; c <= lastColumn; ++c) {
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            int32_t& cell = m_cells[Index(c, r)];
            if (cell == kCellBlocked) continue;
            const float x = static_cast<float>(int64_t{m_left} + int64_t{m_cellWidth} * c);
            const float y = static_cast<float>(int64_t{m_top} + int64_t{m_cellHeight} * r);
            if (!byShape || instance->CollisionRectangle(x, y, x + m_cellWidth - 1, y + m_cellHeight - 1, true))
                cell = kCellBlocked;
        }
    }
}

bool MPGrid::CellOf(int32_t x, int32_t y, int32_t* cell) const
{
    const int64_t column = CellFromWhole(x, m_left, m_cellWidth);
    const int64_t row = CellFromWhole(y, m_top, m_cellHeight);
    if (!Inside(column, row) || m_cells[Index(column, row)] == kCellBlocked) return false;
    *cell = static_cast<int32_t>(Index(column, row));
    return true;
}

bool MPGrid::FindPath(CPath* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal, bool diagonal)
{
    int32_t start = 0, goal = 0;
    if (m_cellCount == 0 || !CellOf(xStart, yStart, &start) || !CellOf(xGoal, yGoal, &goal)) return false;
    // The marks go even when the queue's growth raises.
    struct ClearOnExit {
        MPGrid* grid;
        ~ClearOnExit() { grid->ClearMarks(); }
    } clear{this};
    if (!Search(start, goal, diagonal)) return false;
    // Gathered from the goal back, then turned to run from the start.
    static std::vector<PathPoint> points;
    points.clear();
    points.push_back({static_cast<float>(xGoal), static_cast<float>(yGoal), kCellPointSpeed});
    BuildPath(points, goal, diagonal);
    points.push_back({static_cast<float>(xStart), static_cast<float>(yStart), kCellPointSpeed});
    std::reverse(points.begin(), points.end());
    path->Clear();
    path->kind = 0;
    path->closed = false;
    path->SetPoints(points.data(), static_cast<int32_t>(points.size()));
    return true;
}

// Marks every cell reached with its distance from the start plus one, in
// the order left, right, up, down, then down-left, up-left, down-right,
// up-right. The goal's mark is final once it is set: every cell one step
// nearer is marked by then.
bool MPGrid::Search(int32_t start, int32_t goal, bool diagonal)
{
    g_queue.marked = 0;
    g_queue.Reserve(m_cellCount);
    if (g_queue.capacity < m_cellCount) return false;
    int32_t* cells = m_cells;
    int32_t* queue = g_queue.cells;
    int64_t head = 0, tail = 0;
    cells[start] = 1;
    queue[tail++] = start;
    const int32_t rows = m_rows;
    const int32_t lastColumn = m_columns - 1;
    bool found = start == goal;
    while (head < tail && !found) {
        const int32_t a = queue[head++];
        const int32_t column = a / rows;
        const int32_t row = a - column * rows;
        const int32_t next = cells[a] + 1;
        const bool hasLeft = column > 0, hasRight = column < lastColumn;
        const bool hasUp = row > 0, hasDown = row < rows - 1;
        auto visit = [&](int32_t n) {
            if (cells[n] != 0) return;
            cells[n] = next;
            queue[tail++] = n;
            found |= n == goal;
        };
        if (hasLeft) visit(a - rows);
        if (hasRight) visit(a + rows);
        if (hasUp) visit(a - 1);
        if (hasDown) visit(a + 1);
        if (!diagonal) continue;
        // No corner cutting: both cells beside the diagonal must be open.
        const bool left = hasLeft && cells[a - rows] != kCellBlocked;
        const bool right = hasRight && cells[a + rows] != kCellBlocked;
        const bool up = hasUp && cells[a - 1] != kCellBlocked;
        const bool down = hasDown && cells[a + 1] != kCellBlocked;
        if (down && left) visit(a - rows + 1);
        if (up && left) visit(a - rows - 1);
        if (down && right) visit(a + rows + 1);
        if (up && right) visit(a + rows - 1);
    }
    g_queue.marked = tail;
    return found;
}

// From the goal back to the start, each step to a neighbour marked one
// less; every cell passed on the way adds its centre.
void MPGrid::BuildPath(std::vector<PathPoint>& points, int32_t goal, bool diagonal) const
{
    const int32_t rows = m_rows;
    int32_t column = goal / rows, row = goal % rows;
    int32_t mark = m_cells[goal];
    const int32_t orthogonal[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const int32_t diagonals[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    auto open = [&](int32_t c, int32_t r) { return Get(c, r) != kCellBlocked; };
    while (mark > 1) {
        const int32_t wanted = mark - 1;
        bool stepped = false;
        for (const auto& d : orthogonal) {
            if (Get(column + d[0], row + d[1]) != wanted) continue;
            column += d[0], row += d[1], stepped = true;
            break;
        }
        for (int32_t k = 0; diagonal && !stepped && k < 4; ++k) {
            const int32_t dc = diagonals[k][0], dr = diagonals[k][1];
            if (Get(column + dc, row + dr) != wanted || !open(column + dc, row) || !open(column, row + dr)) continue;
            column += dc, row += dr, stepped = true;
        }
        mark = wanted;
        if (mark <= 1) break;
        const float x = static_cast<float>(m_left + column * static_cast<double>(m_cellWidth) + m_cellWidth * 0.5);
        const float y = static_cast<float>(m_top + row * static_cast<double>(m_cellHeight) + m_cellHeight * 0.5);
        points.push_back({x, y, kCellPointSpeed});
    }
}

void MPGrid::ClearMarks()
{
    for (int64_t i = 0; i < g_queue.marked; ++i) m_cells[g_queue.cells[i]] = kCellFree;
    g_queue.marked = 0;
}

void MPGrid::Draw() const
{
    const MPGridDrawHooks& hooks = g_drawHooks;
    if (!hooks.reserveTriangles) return;
    const float z = hooks.depth ? hooks.depth() : 0.0f;
    const uint32_t alpha = (hooks.alpha ? hooks.alpha() : 255u) << 24;
    for (int32_t c = 0; c < m_columns; ++c) {
        for (int32_t r = 0; r < m_rows; ++r) {
            PathVertex* v = hooks.reserveTriangles(6);
            if (!v) return;
            const uint32_t colour = alpha | (m_cells[Index(c, r)] == kCellBlocked ? 0x0000FFu : 0x008000u);
            const double x0 = m_left + static_cast<double>(m_cellWidth) * c, y0 = m_top + static_cast<double>(m_cellHeight) * r;
            // The far edges reach one pixel on, and a hundredth more so that
            // they never fall exactly on a pixel's edge.
            const float left = static_cast<float>(x0), top = static_cast<float>(y0);
            const float right = static_cast<float>(x0 + m_cellWidth + 1.01), bottom = static_cast<float>(y0 + m_cellHeight + 1.01);
            const float corners[6][2] = {{left, top}, {right, top}, {right, bottom},
                                         {right, bottom}, {left, bottom}, {left, top}};
            for (int32_t k = 0; k < 6; ++k) v[k] = {corners[k][0], corners[k][1], z, colour};
        }
    }
}

MPGridDrawHooks& MPGrid_DrawHooks() { return g_drawHooks; }
MPGridDSHooks& MPGrid_DSHooks() { return g_dsHooks; }

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
{
    auto* grid = new MPGrid(left, top, columns, rows, cellWidth, cellHeight);
    const bool refused = HasCells(columns, rows, cellWidth, cellHeight) && grid->Columns() == 0;
    if (refused) {
        delete grid;
        return -1;
    }
    auto empty = std::find(g_grids.begin(), g_grids.end(), nullptr);
    if (empty != g_grids.end()) {
        *empty = grid;
        return static_cast<int32_t>(empty - g_grids.begin());
    }
    g_grids.push_back(grid);
    return static_cast<int32_t>(g_grids.size() - 1);
}

MPGrid* MPGrid_Get(int32_t id)
{
    return id >= 0 && static_cast<size_t>(id) < g_grids.size() ? g_grids[static_cast<size_t>(id)] : nullptr;
}

void MPGrid_Destroy(int32_t id)
{
    if (MPGrid* grid = MPGrid_Get(id)) {
        g_grids[static_cast<size_t>(id)] = nullptr;
        delete grid;
    }
}

int32_t MPGrid_Count() { return static_cast<int32_t>(g_grids.size()); }

void MPGrid_FreeAll()
{
    for (MPGrid* grid : g_grids) delete grid;
    g_grids.clear();
    g_grids.shrink_to_fit();
    g_queue.Release();
}
