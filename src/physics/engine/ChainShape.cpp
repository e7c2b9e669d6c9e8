/*
 * Builds the chain's own vertex array and hands out its segments as edges. Distance and ray
 * queries go through GetChildEdge and run on a temporary edge, so a chain link answers as a lone
 * edge does. The neighbour vertices set by CreateLoop, or copied by Clone, only matter at the
 * first and last segment.
 */
#include "physics/engine/ChainShape.h"

#include "physics/engine/BlockAllocator.h"

#include <cstring>
#include <new>

namespace physics {

b2ChainShape::~b2ChainShape() { Clear(); }

void b2ChainShape::Clear()
{
    b2Free(m_vertices);
    m_vertices = nullptr;
    m_count = 0;
}

void b2ChainShape::CreateChain(const b2Vec2* points, int32_t count)
{
    // The old array is freed before the points are read, so the points must not be this chain's
    // own vertices.
    Clear();
    m_vertices = static_cast<b2Vec2*>(b2Alloc(count * static_cast<int32_t>(sizeof(b2Vec2))));
    if (!m_vertices) return;
    m_count = count;
    std::memcpy(static_cast<void*>(m_vertices), points, static_cast<size_t>(count) * sizeof(b2Vec2));
    m_hasPrevVertex = false;
    m_hasNextVertex = false;
}

void b2ChainShape::CreateLoop(const b2Vec2* points, int32_t count)
{
    Clear();
    if (count <= 0) return;
    m_vertices = static_cast<b2Vec2*>(b2Alloc((count + 1) * static_cast<int32_t>(sizeof(b2Vec2))));
    if (!m_vertices) return;
    // Four points give m_count 5 and four segments; the previous neighbour becomes vertex 3 and
    // the next one vertex 1, since vertices 0 and 4 coincide.
    m_count = count + 1;
    std::memcpy(static_cast<void*>(m_vertices), points, static_cast<size_t>(count) * sizeof(b2Vec2));
    m_vertices[count] = m_vertices[0];
    m_prevVertex = m_vertices[m_count - 2];
    m_nextVertex = m_vertices[1 < m_count ? 1 : 0];
    m_hasPrevVertex = true;
    m_hasNextVertex = true;
}

void b2ChainShape::GetChildEdge(b2EdgeShape* edge, int32_t index) const
{
    edge->m_radius = m_radius;
    edge->m_vertex1 = m_vertices[index];
    edge->m_vertex2 = m_vertices[Next(index)];
    if (index > 0) {
        edge->m_vertex0 = m_vertices[index - 1];
        edge->m_hasVertex0 = true;
    } else {
        edge->m_vertex0 = m_prevVertex;
        edge->m_hasVertex0 = m_hasPrevVertex;
    }
    // In a chain of 5 vertices, segment 2 still has vertex 4 after it, while segment 3 falls back
    // to m_nextVertex.
    if (index + 2 < m_count) {
        edge->m_vertex3 = m_vertices[index + 2];
        edge->m_hasVertex3 = true;
    } else {
        edge->m_vertex3 = m_nextVertex;
        edge->m_hasVertex3 = m_hasNextVertex;
    }
}

b2Shape* b2ChainShape::Clone(b2BlockAllocator* allocator) const
{
    void* memory = allocator->Allocate(sizeof(b2ChainShape));
    if (!memory) return nullptr;
    b2ChainShape* clone = new (memory) b2ChainShape;
    clone->CreateChain(m_vertices, m_count);
    // CreateChain cleared the neighbour flags, so these copies must come after it for a cloned
    // loop to stay smooth at its seam.
    clone->m_prevVertex = m_prevVertex;
    clone->m_nextVertex = m_nextVertex;
    clone->m_hasPrevVertex = m_hasPrevVertex;
    clone->m_hasNextVertex = m_hasNextVertex;
    return clone;
}

void b2ChainShape::ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                                   int32_t childIndex) const
{
    b2EdgeShape edge;
    GetChildEdge(&edge, childIndex);
    edge.ComputeDistance(xf, p, distance, normal, 0);
}

bool b2ChainShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                           int32_t childIndex) const
{
    b2EdgeShape edge;
    GetChildEdge(&edge, childIndex);
    return edge.RayCast(output, input, xf, 0);
}

void b2ChainShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const
{
    b2SegmentAABB(aabb, xf, m_vertices[childIndex], m_vertices[Next(childIndex)]);
}

// A chain has no area, so the density is ignored and it adds nothing to its body's mass.
void b2ChainShape::ComputeMass(b2MassData* massData, float) const
{
    massData->mass = 0.0f;
    massData->center.SetZero();
    massData->I = 0.0f;
}

}  // namespace physics
