// The geometry of fixtures: the records the shape queries use and the
// abstract shape every kind implements.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>

namespace physics {

class b2BlockAllocator;

// The segment from p1 to p2, searched up to p1 + maxFraction·(p2 − p1).
struct b2RayCastInput {
    b2Vec2 p1, p2;
    float maxFraction = 1.0f;
};

// The hit is at p1 + fraction·(p2 − p1); normal is the world surface normal.
struct b2RayCastOutput {
    b2Vec2 normal;
    float fraction = 0.0f;
};

struct b2AABB {
    b2Vec2 lowerBound, upperBound;
};

// Mass, centroid in body space and rotational inertia about the body origin.
struct b2MassData {
    float mass = 0.0f;
    b2Vec2 center;
    float I = 0.0f;
};

class b2Shape {
public:
    enum Type : int32_t { e_circle = 0, e_edge = 1, e_polygon = 2, e_chain = 3, e_typeCount = 4 };

    virtual ~b2Shape() = default;
    // A copy of this shape in a block of the allocator.
    virtual b2Shape* Clone(b2BlockAllocator* allocator) const = 0;
    // The number of convex pieces: 1, or a chain's segment count.
    virtual int32_t GetChildCount() const = 0;
    virtual bool TestPoint(const b2Transform& xf, b2Vec2 p) const = 0;
    // Distance from p to the child's surface (negative inside polygons and
    // circles) and the outward direction there.
    virtual void ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                                 int32_t childIndex) const = 0;
    virtual bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                         int32_t childIndex) const = 0;
    virtual void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const = 0;
    virtual void ComputeMass(b2MassData* massData, float density) const = 0;

    Type GetType() const { return m_type; }

    Type m_type;
    float m_radius;

protected:
    b2Shape(Type type, float radius) : m_type(type), m_radius(radius) {}
    b2Shape(const b2Shape&) = default;
    b2Shape& operator=(const b2Shape&) = default;
};

}  // namespace physics
