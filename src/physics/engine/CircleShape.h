// A solid circle around m_p in body space.
#pragma once

#include "physics/engine/Shape.h"

namespace physics {

// With a single child, the overrides ignore the child index.
class b2CircleShape : public b2Shape {
public:
    // The radius starts at zero and has to be set before use; until then TestPoint accepts only
    // the centre itself.
    b2CircleShape() : b2Shape(e_circle, 0.0f) {}

    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    int32_t GetChildCount() const override { return 1; }
    bool TestPoint(const b2Transform& xf, b2Vec2 p) const override;
    void ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                         int32_t childIndex) const override;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    // Need not be the body origin; an offset shifts the centre of mass and raises the inertia.
    b2Vec2 m_p;
};

}  // namespace physics
