// Polygon hulls of arbitrary points: up to 40 points (beyond the 32 kept)
// from the bytes, NaNs and infinities included, then every query on the
// result. Run by the fuzz target and, on random bytes, by the tests.
#pragma once

#include "physics/engine/Distance.h"
#include "physics/engine/PolygonShape.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// False when the hull's vertex count is out of range.
inline bool HullFuzz_Run(const uint8_t* data, size_t size)
{
    using namespace physics;
    b2Vec2 points[40];
    const size_t count = size / sizeof(b2Vec2) < 40 ? size / sizeof(b2Vec2) : 40;
    std::memcpy(static_cast<void*>(points), data, count * sizeof(b2Vec2));
    b2PolygonShape polygon;
    polygon.Set(points, static_cast<int32_t>(count));
    if (polygon.m_count < 1 || polygon.m_count > b2_maxPolygonVertices) return false;

    const b2Transform xf({0.5f, -0.25f}, b2Rot(0.7f));
    b2MassData mass;
    polygon.ComputeMass(&mass, 1.0f);
    b2AABB box;
    polygon.ComputeAABB(&box, xf, 0);
    polygon.TestPoint(xf, points[0]);
    float distance;
    b2Vec2 normal;
    polygon.ComputeDistance(xf, {1, 2}, &distance, &normal, 0);
    b2RayCastOutput hit;
    polygon.RayCast(&hit, {{-50, -40}, {50, 45}, 1}, xf, 0);

    b2DistanceInput input;
    input.proxyA.Set(&polygon, 0);
    input.proxyB.Set(&polygon, 0);
    input.transformA = xf;
    input.useRadii = true;
    b2SimplexCache cache;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    return true;
}
