// A convex polygon of up to 32 vertices in counter-clockwise order, each
// edge with its outward unit normal, and the polygon skin.
#pragma once

#include "physics/engine/Settings.h"
#include "physics/engine/Shape.h"

namespace physics {

class b2PolygonShape : public b2Shape {
public:
    b2PolygonShape() : b2Shape(e_polygon, b2_polygonRadius) {}

    // The convex hull of the first 32 points by gift wrapping. Fewer than
    // three points give the 2 × 2 box.
    void Set(const b2Vec2* points, int32_t count);
    // A box of half-widths hx and hy around the origin.
    void SetAsBox(float hx, float hy);

    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    int32_t GetChildCount() const override { return 1; }
    bool TestPoint(const b2Transform& xf, b2Vec2 p) const override;
    void ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                         int32_t childIndex) const override;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    b2Vec2 m_centroid;
    b2Vec2 m_vertices[b2_maxPolygonVertices];
    b2Vec2 m_normals[b2_maxPolygonVertices];
    int32_t m_count = 0;
};

}  // namespace physics
