// An open or closed polyline of segments with the polygon skin; child i is
// the segment from vertex i to vertex i + 1. The vertex array is the
// chain's own, from b2Alloc.
#pragma once

#include "physics/engine/EdgeShape.h"

namespace physics {

class b2ChainShape : public b2Shape {
public:
    b2ChainShape() : b2Shape(e_chain, b2_polygonRadius) {}
    ~b2ChainShape() override;
    b2ChainShape(const b2ChainShape&) = delete;
    b2ChainShape& operator=(const b2ChainShape&) = delete;

    // A closed loop: the points and the first one again, with both
    // neighbours set so that the ends join smoothly.
    void CreateLoop(const b2Vec2* points, int32_t count);
    // An open chain through the points, without neighbours.
    void CreateChain(const b2Vec2* points, int32_t count);
    // Child i as an edge, with its neighbouring vertices as ghosts.
    void GetChildEdge(b2EdgeShape* edge, int32_t index) const;

    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    int32_t GetChildCount() const override { return m_count - 1; }
    bool TestPoint(const b2Transform&, b2Vec2) const override { return false; }
    void ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                         int32_t childIndex) const override;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    b2Vec2* m_vertices = nullptr;
    int32_t m_count = 0;
    b2Vec2 m_prevVertex, m_nextVertex;
    bool m_hasPrevVertex = false, m_hasNextVertex = false;

private:
    void Clear();
    // The index after i, wrapping at the end of the array.
    int32_t Next(int32_t i) const { return i + 1 < m_count ? i + 1 : 0; }
};

}  // namespace physics
