/*
 * Divides the plane among generators by filling a grid of cells. Centres are added first; Generate
 * then rescales them to cell units, seeds each one's cell, floods outwards breadth first and
 * sweeps the borders until no cell changes hands. Cells point into the generator array, so both
 * blocks live as long as the diagram. They come from the stack allocator, which obliges the owner
 * to destroy the diagram before freeing anything allocated earlier.
 */
#include "physics/engine/VoronoiDiagram.h"

#include "physics/engine/Settings.h"
#include "physics/engine/StackAllocator.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace physics {

namespace {

// The span limit keeps the conversions to int32_t in range; the cell limit bounds the pointer
// grid, at 8 bytes each, to 2^25 · 8 = 2^28 bytes.
constexpr float kMaxSpan = 1 << 24;
constexpr float kMaxCells = 1 << 25;

// The stack allocator packs blocks end to end: sizes rounded to 8 bytes
// keep the grid of pointers that follows aligned.
int32_t Aligned(int32_t size) { return (size + 7) & ~7; }

}  // namespace

// Five generators of 12 bytes take 60 bytes, rounded up to 64. If the block is refused the
// capacity becomes 0, so AddGenerator ignores whatever it is given.
b2VoronoiDiagram::b2VoronoiDiagram(b2StackAllocator* allocator, int32_t generatorCapacity)
    : m_allocator(allocator),
      m_generators(static_cast<Generator*>(
          allocator->Allocate(Aligned(generatorCapacity * static_cast<int32_t>(sizeof(Generator)))))),
      m_generatorCapacity(m_generators ? generatorCapacity : 0)
{
}

b2VoronoiDiagram::~b2VoronoiDiagram()
{
    // A refused allocation leaves no entry in the stack allocator, and freeing a pointer that is
    // not its newest block stops the process, hence the null tests.
    if (m_diagram) m_allocator->Free(m_diagram);
    if (m_generators) m_allocator->Free(m_generators);
}

void b2VoronoiDiagram::AddGenerator(b2Vec2 center, int32_t tag)
{
    // A particle the solver has thrown to infinity has no cell.
    if (m_generatorCount >= m_generatorCapacity || !std::isfinite(center.x) || !std::isfinite(center.y)) return;
    m_generators[m_generatorCount++] = {center, tag};
}

// Uses the heap rather than the stack allocator, as growing frees the old block while a newer one
// is live, which stack order forbids.
b2VoronoiDiagram::TaskQueue::TaskQueue(int32_t capacity)
    : m_tasks(static_cast<Task*>(b2Alloc(capacity * static_cast<int32_t>(sizeof(Task))))),
      m_capacity(m_tasks ? capacity : 0)
{
}

b2VoronoiDiagram::TaskQueue::~TaskQueue() { b2Free(m_tasks); }

void b2VoronoiDiagram::TaskQueue::Push(const Task& task)
{
    if (m_size == m_capacity) {
        // Unrolled into a block twice the size, front first.
        const int32_t capacity = b2MaxOf(2 * m_capacity, 16);
        auto* tasks = static_cast<Task*>(b2Alloc(capacity * static_cast<int32_t>(sizeof(Task))));
        // Without memory the task is dropped: the diagram comes out coarser.
        if (!tasks) return;
        // With capacity 4 and front 3, slots 3, 0, 1, 2 are copied to 0, 1, 2, 3. A queue of
        // capacity 0 copies nothing, so the remainder by zero is not reached.
        for (int32_t k = 0; k < m_size; ++k) tasks[k] = m_tasks[(m_front + k) % m_capacity];
        b2Free(m_tasks);
        m_tasks = tasks;
        m_capacity = capacity;
        m_front = 0;
    }
    m_tasks[(m_front + m_size) % m_capacity] = task;
    ++m_size;
}

// The queue must not be empty; both callers test Empty first.
b2VoronoiDiagram::Task b2VoronoiDiagram::TaskQueue::Pop()
{
    const Task task = m_tasks[m_front];
    m_front = (m_front + 1) % m_capacity;
    --m_size;
    return task;
}

void b2VoronoiDiagram::PushNeighbours(TaskQueue& queue, const Task& task) const
{
    // The edge tests also stop a step from wrapping into another row: at x = 0, cell i − 1 is the
    // end of the row before.
    const auto [x, y, i, g] = task;
    if (x > 0) queue.Push({x - 1, y, i - 1, g});
    if (y > 0) queue.Push({x, y - 1, i - m_countX, g});
    if (x < m_countX - 1) queue.Push({x + 1, y, i + 1, g});
    if (y < m_countY - 1) queue.Push({x, y + 1, i + m_countX, g});
}

void b2VoronoiDiagram::Seed(TaskQueue& queue, b2Vec2 lower, float inverseRadius)
{
    for (int32_t k = 0; k < m_generatorCount; ++k) {
        Generator& g = m_generators[k];
        // Overwrites the centre with cell units, so Refine can compare it with cell corners
        // directly. With lower x 2 and radius 0.5, a centre at 3.2 becomes 2.4 and falls in column
        // 2.
        g.center = inverseRadius * (g.center - lower);
        const int32_t x = b2MaxOf(0, b2MinOf(static_cast<int32_t>(g.center.x), m_countX - 1));
        const int32_t y = b2MaxOf(0, b2MinOf(static_cast<int32_t>(g.center.y), m_countY - 1));
        queue.Push({x, y, x + y * m_countX, &g});
    }
}

// All seeds leave the queue before any neighbour does. Of several generators in one cell the first
// queued keeps it, and the others never enter the diagram. Each cell is filled once and queues at
// most four neighbours, so 6 cells and 4 generators need at most 28 tasks. Rings grow by grid
// steps, not true distance, which is why Refine follows.
void b2VoronoiDiagram::FloodFill(TaskQueue& queue)
{
    while (!queue.Empty()) {
        const Task task = queue.Pop();
        if (m_diagram[task.i]) continue;
        m_diagram[task.i] = task.generator;
        PushNeighbours(queue, task);
    }
}

// One sweep: every border between different cells offers each side's
// generator to the other; a cell takes it when it is nearer.
bool b2VoronoiDiagram::Refine(TaskQueue& queue)
{
    for (int32_t y = 0; y < m_countY; ++y)
        for (int32_t x = 0; x + 1 < m_countX; ++x) {
            const int32_t i = x + y * m_countX;
            Generator* a = m_diagram[i];
            Generator* b = m_diagram[i + 1];
            if (a == b) continue;
            queue.Push({x, y, i, b});
            queue.Push({x + 1, y, i + 1, a});
        }
    for (int32_t y = 0; y + 1 < m_countY; ++y)
        for (int32_t x = 0; x < m_countX; ++x) {
            const int32_t i = x + y * m_countX;
            Generator* a = m_diagram[i];
            Generator* b = m_diagram[i + m_countX];
            if (a == b) continue;
            queue.Push({x, y, i, b});
            queue.Push({x, y + 1, i + m_countX, a});
        }
    bool changed = false;
    while (!queue.Empty()) {
        const Task task = queue.Pop();
        Generator* a = m_diagram[task.i];
        Generator* k = task.generator;
        if (!k || a == k) continue;
        // Distance is taken to the cell's corner. For corner (2, 0), a centre at (0.4, 0) scores
        // 2.56 and loses to one at (3.1, 0) with 1.21. A tie keeps the present owner, so each
        // replacement is strictly nearer and the loop must end.
        const b2Vec2 corner(static_cast<float>(task.x), static_cast<float>(task.y));
        // An unreached cell takes any generator offered.
        if (a && b2DistanceSquared(a->center, corner) <= b2DistanceSquared(k->center, corner)) continue;
        m_diagram[task.i] = k;
        PushNeighbours(queue, task);
        changed = true;
    }
    return changed;
}

void b2VoronoiDiagram::Generate(float radius)
{
    // Written as a negated comparison so that a NaN radius is turned away too.
    if (m_generatorCount == 0 || !(radius > 0.0f)) return;
    const float inverseRadius = 1.0f / radius;
    b2Vec2 lower(FLT_MAX, FLT_MAX), upper(-FLT_MAX, -FLT_MAX);
    for (int32_t k = 0; k < m_generatorCount; ++k) {
        lower = b2Min(lower, m_generators[k].center);
        upper = b2Max(upper, m_generators[k].center);
    }
    const float spanX = inverseRadius * (upper.x - lower.x);
    const float spanY = inverseRadius * (upper.y - lower.y);
    // Far-apart or non-finite generators would need a grid beyond memory:
    // such a diagram stays empty and yields no triangle.
    if (!(spanX < kMaxSpan && spanY < kMaxSpan) || (spanX + 1.0f) * (spanY + 1.0f) > kMaxCells) return;
    // A span of 3.5 cells gives 4 columns, the last holding the generator at 3.5.
    m_countX = 1 + static_cast<int32_t>(spanX);
    m_countY = 1 + static_cast<int32_t>(spanY);
    const int32_t cells = m_countX * m_countY;
    m_diagram = static_cast<Generator**>(m_allocator->Allocate(cells * static_cast<int32_t>(sizeof(Generator*))));
    if (!m_diagram) {
        // Zero counts keep GetNodes from walking a grid that does not exist.
        m_countX = m_countY = 0;
        return;
    }
    // Null marks a cell as unfilled, which FloodFill relies on.
    std::memset(static_cast<void*>(m_diagram), 0, static_cast<size_t>(cells) * sizeof(Generator*));
    TaskQueue queue(4 * cells + m_generatorCount);
    Seed(queue, lower, inverseRadius);
    FloodFill(queue);
    // Stops at the first sweep that changes nothing; the bound caps the work.
    for (int32_t pass = 0; pass < m_countX + m_countY; ++pass)
        if (!Refine(queue)) break;
}

}  // namespace physics
