/*
 * Gives a line segment its shape queries: distance, ray cast, bounding box and mass. World-space
 * work transforms the two vertices, while the ray is taken into body space instead. Only the
 * bounding box takes the skin radius into account.
 */
#include "physics/engine/EdgeShape.h"

#include "physics/engine/BlockAllocator.h"

#include <new>

namespace physics {

void b2EdgeShape::Set(b2Vec2 v1, b2Vec2 v2)
{
    m_vertex1 = v1;
    m_vertex2 = v2;
    // The ghost points keep their old values; the flags alone say whether they count.
    m_hasVertex0 = false;
    m_hasVertex3 = false;
}

b2Shape* b2EdgeShape::Clone(b2BlockAllocator* allocator) const
{
    void* memory = allocator->Allocate(sizeof(b2EdgeShape));
    return memory ? new (memory) b2EdgeShape(*this) : nullptr;
}

void b2EdgeShape::ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                                  int32_t) const
{
    const b2Vec2 w1 = b2Mul(xf, m_vertex1);
    const b2Vec2 w2 = b2Mul(xf, m_vertex2);
    b2Vec2 d = p - w1;
    const b2Vec2 s = w2 - w1;
    const float ds = b2Dot(d, s);
    // Here ds / ss is the position along the segment: at or below 0 the first vertex is nearest,
    // above 1 the second, and in between the part of d along the segment is removed, leaving the
    // perpendicular.
    if (ds > 0.0f) {
        const float ss = b2Dot(s, s);
        if (ds > ss)
            d = p - w2;
        else
            d -= ds / ss * s;
    }
    const float length = d.Length();
    *distance = length;
    *normal = length > 0.0f ? (1.0f / length) * d : b2Vec2();
}

// The ray against the segment's line, in body space; the normal faces the
// ray's start.
bool b2EdgeShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                          int32_t) const
{
    const b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
    const b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
    const b2Vec2 d = p2 - p1;
    const b2Vec2 e = m_vertex2 - m_vertex1;
    b2Vec2 normal(e.y, -e.x);
    normal.Normalize();
    const float numerator = b2Dot(normal, m_vertex1 - p1);
    const float denominator = b2Dot(normal, d);
    // Zero for a ray parallel to the line, even one lying on it, and for an edge whose two
    // vertices coincide.
    if (denominator == 0.0f) return false;
    // For an edge from (0, 0) to (2, 0) the normal is (0, -1). A ray from (1, 1) to (1, -1) gives
    // 1 / 2, so it hits at (1, 0) with s = 0.5, and the normal is flipped to (0, 1), towards the
    // start.
    const float t = numerator / denominator;
    if (t < 0.0f || input.maxFraction < t) return false;
    const b2Vec2 q = p1 + t * d;
    const float rr = b2Dot(e, e);
    if (rr == 0.0f) return false;
    const float s = b2Dot(q - m_vertex1, e) / rr;
    if (s < 0.0f || 1.0f < s) return false;
    output->fraction = t;
    output->normal = numerator > 0.0f ? -b2Mul(xf.q, normal) : b2Mul(xf.q, normal);
    return true;
}

void b2SegmentAABB(b2AABB* aabb, const b2Transform& xf, b2Vec2 v1, b2Vec2 v2)
{
    const b2Vec2 w1 = b2Mul(xf, v1);
    const b2Vec2 w2 = b2Mul(xf, v2);
    aabb->lowerBound = b2Min(w1, w2);
    aabb->upperBound = b2Max(w1, w2);
}

void b2EdgeShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t) const
{
    b2SegmentAABB(aabb, xf, m_vertex1, m_vertex2);
    const b2Vec2 r(m_radius, m_radius);
    aabb->lowerBound -= r;
    aabb->upperBound += r;
}

// A segment has no area, so it adds no mass whatever the density.
void b2EdgeShape::ComputeMass(b2MassData* massData, float) const
{
    massData->mass = 0.0f;
    massData->center = 0.5f * (m_vertex1 + m_vertex2);
    massData->I = 0.0f;
}

}  // namespace physics
