// A grid-based discrete Voronoi diagram: every cell names the generator
// nearest its corner. Particle groups walk its 2 × 2 blocks of cells to
// find the triangles of neighbouring particles.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>

namespace physics {

class b2StackAllocator;

class b2VoronoiDiagram {
public:
    struct Generator {
        b2Vec2 center;
        int32_t tag;
    };

    // Room for the given number of generators, from the stack allocator.
    b2VoronoiDiagram(b2StackAllocator* allocator, int32_t generatorCapacity);
    // Frees the grid, then the generators (stack order).
    ~b2VoronoiDiagram();
    b2VoronoiDiagram(const b2VoronoiDiagram&) = delete;
    b2VoronoiDiagram& operator=(const b2VoronoiDiagram&) = delete;

    void AddGenerator(b2Vec2 center, int32_t tag);
    // Cells of the given size over the generators' bounding box.
    void Generate(float radius);

    // Calls back (a, b, c) with the generators' tags for every triangle
    // of three different neighbouring cells.
    template <typename Callback>
    void GetNodes(Callback&& callback) const;

    int32_t GetCountX() const { return m_countX; }
    int32_t GetCountY() const { return m_countY; }
    // The generator of a cell, or null.
    const Generator* GetCell(int32_t x, int32_t y) const { return m_diagram[x + y * m_countX]; }

private:
    struct Task {
        int32_t x, y, i;
        Generator* generator;
    };
    // A first-in, first-out ring that grows instead of dropping tasks.
    class TaskQueue {
    public:
        explicit TaskQueue(int32_t capacity);
        ~TaskQueue();
        TaskQueue(const TaskQueue&) = delete;
        TaskQueue& operator=(const TaskQueue&) = delete;
        bool Empty() const { return m_size == 0; }
        void Push(const Task& task);
        Task Pop();

    private:
        Task* m_tasks;
        int32_t m_capacity, m_front = 0, m_size = 0;
    };

    void PushNeighbours(TaskQueue& queue, const Task& task) const;
    void Seed(TaskQueue& queue, b2Vec2 lower, float inverseRadius);
    void FloodFill(TaskQueue& queue);
    bool Refine(TaskQueue& queue);

    b2StackAllocator* m_allocator;
    Generator* m_generators;
    int32_t m_generatorCapacity;
    int32_t m_generatorCount = 0;
    int32_t m_countX = 0, m_countY = 0;
    Generator** m_diagram = nullptr;
};

template <typename Callback>
void b2VoronoiDiagram::GetNodes(Callback&& callback) const
{
    for (int32_t y = 0; y + 1 < m_countY; ++y) {
        for (int32_t x = 0; x + 1 < m_countX; ++x) {
            const int32_t i = x + y * m_countX;
            const Generator* a = m_diagram[i];
            const Generator* b = m_diagram[i + 1];
            const Generator* c = m_diagram[i + m_countX];
            const Generator* d = m_diagram[i + 1 + m_countX];
            // A cell no generator reached takes part in no triangle.
            if (!b || !c || b == c) continue;
            if (a && a != b && a != c) callback(a->tag, b->tag, c->tag);
            if (d && d != b && d != c) callback(b->tag, d->tag, c->tag);
        }
    }
}

}  // namespace physics
