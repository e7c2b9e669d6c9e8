/*
 * Answers the geometric queries for a circle, each starting from the centre m_p carried into world
 * space by the transform.
 */
#include "physics/engine/CircleShape.h"

#include "physics/engine/BlockAllocator.h"

#include <new>

namespace physics {

b2Shape* b2CircleShape::Clone(b2BlockAllocator* allocator) const
{
    void* memory = allocator->Allocate(sizeof(b2CircleShape));
    return memory ? new (memory) b2CircleShape(*this) : nullptr;
}

bool b2CircleShape::TestPoint(const b2Transform& xf, b2Vec2 p) const
{
    const b2Vec2 d = p - b2Mul(xf, m_p);
    // Squared lengths spare a square root; a point exactly on the rim counts as inside.
    return b2Dot(d, d) <= m_radius * m_radius;
}

void b2CircleShape::ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                                    int32_t) const
{
    b2Vec2 d = p - b2Mul(xf, m_p);
    *distance = d.Length() - m_radius;
    d.Normalize();
    *normal = d;
}

// The smaller root of |s + t·d|² = r²; a start inside gives a negative
// root and so no hit.
bool b2CircleShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                            int32_t) const
{
    const b2Vec2 position = b2Mul(xf, m_p);
    const b2Vec2 s = input.p1 - position;
    const float b = b2Dot(s, s) - m_radius * m_radius;
    const b2Vec2 d = input.p2 - input.p1;
    const float c = b2Dot(s, d);
    const float rr = b2Dot(d, d);
    const float sigma = c * c - rr * b;
    if (sigma < 0.0f || rr < b2_epsilon) return false;
    // Still scaled by rr, so the range is checked before dividing. With s = (-3, 0), d = (4, 0)
    // and radius 1, b is 8, c -12, rr 16 and sigma 16, giving a = 8 and a fraction of 0.5.
    float a = -(c + std::sqrt(sigma));
    if (!(0.0f <= a && a <= input.maxFraction * rr)) return false;
    a /= rr;
    output->fraction = a;
    output->normal = s + a * d;
    output->normal.Normalize();
    return true;
}

void b2CircleShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t) const
{
    const b2Vec2 p = b2Mul(xf, m_p);
    aabb->lowerBound = {p.x - m_radius, p.y - m_radius};
    aabb->upperBound = {p.x + m_radius, p.y + m_radius};
}

void b2CircleShape::ComputeMass(b2MassData* massData, float density) const
{
    massData->mass = density * b2_pi * m_radius * m_radius;
    massData->center = m_p;
    // Inertia is about the body origin, not the circle's centre: radius 2 at (3, 0) gives mass
    // times (2 + 9).
    massData->I = massData->mass * (0.5f * m_radius * m_radius + b2Dot(m_p, m_p));
}

}  // namespace physics
