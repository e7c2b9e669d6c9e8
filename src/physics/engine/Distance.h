// Closest points of two convex shapes by a simplex search on their
// Minkowski difference, warm-started from the caller's cache.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>

namespace physics {

class b2Shape;

// A convex point set (one to 32 points) with a rounding radius.
struct b2DistanceProxy {
    b2DistanceProxy() = default;
    // A copy of a proxy that points at its own buffer points at the copy's.
    b2DistanceProxy(const b2DistanceProxy& other) { *this = other; }
    b2DistanceProxy& operator=(const b2DistanceProxy& other);

    // The child's points and radius; a chain segment's two points are
    // copied into the buffer. Another kind leaves the proxy as it was.
    void Set(const b2Shape* shape, int32_t index);
    // The point furthest along d; the lowest index wins a tie.
    int32_t GetSupport(b2Vec2 d) const;
    b2Vec2 GetVertex(int32_t index) const { return m_vertices[index]; }

    b2Vec2 m_buffer[2];
    const b2Vec2* m_vertices = nullptr;
    int32_t m_count = 0;
    float m_radius = 0.0f;
};

// The simplex of the last search; count 0 starts afresh.
struct b2SimplexCache {
    float metric = 0.0f;
    uint16_t count = 0;
    uint8_t indexA[3] = {};
    uint8_t indexB[3] = {};
};

struct b2DistanceInput {
    b2DistanceProxy proxyA, proxyB;
    b2Transform transformA, transformB;
    bool useRadii = false;
};

struct b2DistanceOutput {
    b2Vec2 pointA, pointB;
    float distance = 0.0f;
    int32_t iterations = 0;
};

void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input);

}  // namespace physics
