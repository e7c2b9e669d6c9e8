/*
 * Builds convex polygons and answers geometric queries about them: containment, signed distance,
 * ray casts, bounds and mass. Set wraps a hull around the given points and derives the normals and
 * centroid from it. The queries depend on that result: vertices run counter-clockwise, and normal
 * i belongs to the edge from vertex i to the next, so a point lies outside an edge when its offset
 * from vertex i has a positive dot product with normal i. Point and ray queries work in the
 * shape's own frame and rotate any resulting normal back. A shape must be set before it is
 * queried.
 */
#include "physics/engine/PolygonShape.h"

#include "physics/engine/BlockAllocator.h"

#include <cfloat>
#include <new>

namespace physics {

namespace {

constexpr float kInv3 = 1.0f / 3.0f;

// The point of greatest x, of those the one of smallest y; the earliest
// wins a full tie.
int32_t HullStart(const b2Vec2* ps, int32_t n)
{
    // An extreme point is sure to be a hull corner. The tie on x goes to the lowest point because
    // a point midway up a vertical right edge is not a corner.
    int32_t start = 0;
    for (int32_t i = 1; i < n; ++i)
        if (ps[i].x > ps[start].x || (ps[i].x == ps[start].x && ps[i].y < ps[start].y)) start = i;
    return start;
}

// Gift wrapping from the start point; of collinear candidates the farthest
// wins, so points inside a hull edge are dropped. The wrap stops after n
// points even if rounding keeps it from closing.
int32_t GiftWrap(const b2Vec2* ps, int32_t n, int32_t* hull)
{
    const int32_t start = HullStart(ps, n);
    int32_t m = 0;
    int32_t ih = start;
    while (m < n) {
        hull[m++] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < n; ++j) {
            // The candidate must differ from the current point, otherwise r would be zero and give
            // no direction to compare against.
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[ih];
            const b2Vec2 v = ps[j] - ps[ih];
            const float c = b2Cross(r, v);
            // A negative cross product puts j to the right of the line to the candidate, so j
            // replaces it and the rest end up on the left, which makes the hull counter-clockwise.
            // For the unit square from (1, 0) with candidate (0, 0), r is (−1, 0); the point (1,
            // 1) gives v = (0, 1) and c = −1, so it wins.
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
        }
        ih = ie;
        if (ie == start) break;
    }
    return m;
}

// Area-weighted centre of the fan from the origin.
b2Vec2 ComputeCentroid(const b2Vec2* vs, int32_t count)
{
    // Points all on one line wrap to just two vertices and fail this check.
    b2Assert(count >= 3, "count >= 3");
    b2Vec2 c;
    float area = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const b2Vec2 p2 = vs[i];
        const b2Vec2 p3 = vs[i + 1 < count ? i + 1 : 0];
        // The area is signed, so when the origin lies outside the polygon the triangles facing the
        // other way subtract the surplus.
        const float triangleArea = 0.5f * b2Cross(p2, p3);
        area += triangleArea;
        // A triangle's centroid is the mean of its corners; the corner at the origin adds nothing,
        // which leaves a third of p2 + p3.
        c += triangleArea * kInv3 * (p2 + p3);
    }
    b2Assert(area > b2_epsilon, "area > b2_epsilon");
    c *= 1.0f / area;
    return c;
}

}  // namespace

// The vertices and normals are written in the order the queries expect, without a hull pass, so hx
// and hy must be positive for the winding to be counter-clockwise.
void b2PolygonShape::SetAsBox(float hx, float hy)
{
    m_count = 4;
    m_vertices[0] = {-hx, -hy};
    m_vertices[1] = {hx, -hy};
    m_vertices[2] = {hx, hy};
    m_vertices[3] = {-hx, hy};
    m_normals[0] = {0.0f, -1.0f};
    m_normals[1] = {1.0f, 0.0f};
    m_normals[2] = {0.0f, 1.0f};
    m_normals[3] = {-1.0f, 0.0f};
    m_centroid.SetZero();
}

void b2PolygonShape::Set(const b2Vec2* points, int32_t count)
{
    b2Assert(3 <= count && count <= b2_maxPolygonVertices, "3 <= count && count <= b2_maxPolygonVertices");
    if (count < 3) {
        SetAsBox(1.0f, 1.0f);
        return;
    }
    const int32_t n = b2MinOf(count, b2_maxPolygonVertices);
    // Working from a copy lets the caller pass this shape's own vertices, which are overwritten
    // below.
    b2Vec2 ps[b2_maxPolygonVertices];
    for (int32_t i = 0; i < n; ++i) ps[i] = points[i];
    int32_t hull[b2_maxPolygonVertices];
    m_count = GiftWrap(ps, n, hull);
    for (int32_t i = 0; i < m_count; ++i) m_vertices[i] = ps[hull[i]];
    for (int32_t i = 0; i < m_count; ++i) {
        const b2Vec2 edge = m_vertices[i + 1 < m_count ? i + 1 : 0] - m_vertices[i];
        b2Assert(edge.LengthSquared() > b2_epsilon * b2_epsilon, "edge.LengthSquared() > b2_epsilon * b2_epsilon");
        // Crossing with 1 turns the edge a quarter turn clockwise, which is outward for
        // counter-clockwise winding: a bottom edge (1, 0) gives (0, −1).
        m_normals[i] = b2Cross(edge, 1.0f);
        m_normals[i].Normalize();
    }
    m_centroid = ComputeCentroid(m_vertices, m_count);
}

b2Shape* b2PolygonShape::Clone(b2BlockAllocator* allocator) const
{
    void* memory = allocator->Allocate(sizeof(b2PolygonShape));
    // The copy is constructed inside the allocator's block, so it must go back to that allocator
    // and not through delete.
    return memory ? new (memory) b2PolygonShape(*this) : nullptr;
}

bool b2PolygonShape::TestPoint(const b2Transform& xf, b2Vec2 p) const
{
    const b2Vec2 pLocal = b2MulT(xf.q, p - xf.p);
    // A point exactly on an edge counts as inside, and the skin radius is ignored.
    for (int32_t i = 0; i < m_count; ++i)
        if (b2Dot(m_normals[i], pLocal - m_vertices[i]) > 0.0f) return false;
    return true;
}

// Inside, the distance to the nearest edge plane (negative); outside, the
// nearer of the outermost edge plane and the nearest vertex.
void b2PolygonShape::ComputeDistance(const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal,
                                     int32_t) const
{
    const b2Vec2 pLocal = b2MulT(xf.q, p - xf.p);
    float maxDistance = -FLT_MAX;
    b2Vec2 normalForMaxDistance = pLocal;
    for (int32_t i = 0; i < m_count; ++i) {
        const float dot = b2Dot(m_normals[i], pLocal - m_vertices[i]);
        // Inside, the largest of the negative plane distances is the nearest edge. In the box of
        // half-widths 1, the point (0.5, 0) gives −1, −0.5, −1 and −1.5, so the distance is −0.5
        // with normal (1, 0).
        if (dot > maxDistance) {
            maxDistance = dot;
            normalForMaxDistance = m_normals[i];
        }
    }
    if (maxDistance <= 0.0f) {
        *distance = maxDistance;
        *normal = b2Mul(xf.q, normalForMaxDistance);
        return;
    }
    b2Vec2 minDistance = normalForMaxDistance;
    float minDistance2 = maxDistance * maxDistance;
    for (int32_t i = 0; i < m_count; ++i) {
        const b2Vec2 d = pLocal - m_vertices[i];
        const float d2 = d.LengthSquared();
        if (minDistance2 > d2) {
            minDistance = d;
            minDistance2 = d2;
        }
    }
    *distance = std::sqrt(minDistance2);
    *normal = b2Mul(xf.q, minDistance);
    normal->Normalize();
}

// Clips the ray against every edge's half-plane; a hit needs an entering
// edge, so a ray starting inside misses.
bool b2PolygonShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                             int32_t) const
{
    const b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
    const b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
    const b2Vec2 d = p2 - p1;
    // The part of the ray still inside every half-plane seen so far runs from lower to upper, both
    // as fractions of d.
    float lower = 0.0f, upper = input.maxFraction;
    int32_t index = -1;
    for (int32_t i = 0; i < m_count; ++i) {
        const float numerator = b2Dot(m_normals[i], m_vertices[i] - p1);
        const float denominator = b2Dot(m_normals[i], d);
        if (denominator == 0.0f) {
            // The ray runs parallel to this edge, so starting outside it means it can never enter.
            if (numerator < 0.0f) return false;
        } else if (denominator < 0.0f && numerator < lower * denominator) {
            // The test above is numerator / denominator > lower, multiplied out; the negative
            // denominator flips the sign. From (−3, 0) to (1, 0) against the box of half-widths 1,
            // the left edge gives −2 / −4 = 0.5, a hit at x = −1.
            lower = numerator / denominator;
            index = i;
        } else if (denominator > 0.0f && numerator < upper * denominator) {
            upper = numerator / denominator;
        }
        if (upper < lower) return false;
    }
    if (index < 0) return false;
    output->fraction = lower;
    output->normal = b2Mul(xf.q, m_normals[index]);
    return true;
}

void b2PolygonShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t) const
{
    b2Vec2 lower = b2Mul(xf, m_vertices[0]);
    b2Vec2 upper = lower;
    for (int32_t i = 1; i < m_count; ++i) {
        const b2Vec2 v = b2Mul(xf, m_vertices[i]);
        lower = b2Min(lower, v);
        upper = b2Max(upper, v);
    }
    // The vertices give the bare polygon; the skin radius widens the box on all sides.
    const b2Vec2 r(m_radius, m_radius);
    aabb->lowerBound = lower - r;
    aabb->upperBound = upper + r;
}

// Sums the triangles of the fan from the vertices' average, then moves the
// inertia from there to the body origin.
void b2PolygonShape::ComputeMass(b2MassData* massData, float density) const
{
    b2Assert(m_count >= 3, "m_count >= 3");
    b2Vec2 s;
    for (int32_t i = 0; i < m_count; ++i) s += m_vertices[i];
    // Measuring from a point within the polygon keeps the triangle terms small when the shape lies
    // far from the body origin.
    s *= 1.0f / static_cast<float>(m_count);
    b2Vec2 center;
    float area = 0.0f, I = 0.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        const b2Vec2 e1 = m_vertices[i] - s;
        const b2Vec2 e2 = m_vertices[i + 1 < m_count ? i + 1 : 0] - s;
        const float D = b2Cross(e1, e2);
        const float triangleArea = 0.5f * D;
        area += triangleArea;
        center += triangleArea * kInv3 * (e1 + e2);
        const float intx2 = e1.x * e1.x + e2.x * e1.x + e2.x * e2.x;
        const float inty2 = e1.y * e1.y + e2.y * e1.y + e2.y * e2.y;
        I += (0.25f * kInv3 * D) * (intx2 + inty2);
    }
    massData->mass = density * area;
    b2Assert(area > b2_epsilon, "area > b2_epsilon");
    center *= 1.0f / area;
    massData->center = center + s;
    // The parallel axis theorem is applied twice: subtracting the centre's offset from s moves the
    // inertia to the centre of mass, and adding its offset from the origin moves it there. A 2 × 2
    // box of density 1 centred at (3, 0) has mass 4 and I = 2.667, and the result is 2.667 + 4 · 9
    // = 38.667.
    massData->I = density * I + massData->mass * (b2Dot(massData->center, massData->center) - b2Dot(center, center));
}

}  // namespace physics
