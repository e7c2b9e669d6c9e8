// A single segment from m_vertex1 to m_vertex2 with the polygon skin; the
// ghost vertices are its neighbours for smooth collision.
#pragma once

#include "physics/engine/Settings.h"
#include "physics/engine/Shape.h"

namespace physics {

class b2EdgeShape : public b2Shape {
public:
    b2EdgeShape() : b2Shape(e_edge, b2_polygonRadius) {}

    void Set(b2Vec2 v1, b2Vec2 v2);

    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    int32_t GetChildCount() const override { return 1; }
    bool TestPoint(const b2Transform&, b2Vec2) const override { return false; }
    void ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                         int32_t childIndex) const override;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    b2Vec2 m_vertex1, m_vertex2;
    b2Vec2 m_vertex0, m_vertex3;
    bool m_hasVertex0 = false, m_hasVertex3 = false;
};

// The box around the segment's two world points, without skin.
void b2SegmentAABB(b2AABB* aabb, const b2Transform& xf, b2Vec2 v1, b2Vec2 v2);

}  // namespace physics
