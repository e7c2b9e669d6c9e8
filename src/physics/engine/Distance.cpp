/*
 * Finds the closest points of two convex shapes with the GJK algorithm, working on the differences
 * of their vertices, where the distance sought is that from the origin. The simplex starts from
 * the caller's cache; each round reduces it to the part nearest the origin, then adds the support
 * vertex found in the direction of the origin. The loop ends on overlap, on lack of progress or at
 * the iteration limit. The result is then written to the output and the cache, and the radii are
 * applied last, so that the search itself deals with bare vertices.
 */
#include "physics/engine/Distance.h"

#include "physics/engine/ChainShape.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"

namespace physics {

namespace {

constexpr int32_t kMaxIterations = 20;

struct b2SimplexVertex {
    b2Vec2 wA;      // support point of proxy A, world
    b2Vec2 wB;      // support point of proxy B, world
    b2Vec2 w;       // wB − wA
    float a;        // barycentric weight of the closest point
    int32_t indexA;
    int32_t indexB;
};

// The first m_count entries of m_v are in use. SetVertex leaves a weight of zero, so weights of a
// larger simplex mean something only after Solve.
struct b2Simplex {
    b2SimplexVertex m_v[3];
    int32_t m_count;

    void SetVertex(b2SimplexVertex* v, const b2DistanceInput& in, int32_t indexA, int32_t indexB) const
    {
        v->indexA = indexA;
        v->indexB = indexB;
        v->wA = b2Mul(in.transformA, in.proxyA.GetVertex(indexA));
        v->wB = b2Mul(in.transformB, in.proxyB.GetVertex(indexB));
        v->w = v->wB - v->wA;
        v->a = 0.0f;
    }

    // Indices outside the proxies (a cache of other shapes) discard it.
    void ReadCache(const b2SimplexCache& cache, const b2DistanceInput& in)
    {
        // Too large a count is treated like an empty cache.
        m_count = cache.count <= 3 ? cache.count : 0;
        for (int32_t i = 0; i < m_count; ++i) {
            if (cache.indexA[i] >= in.proxyA.m_count || cache.indexB[i] >= in.proxyB.m_count) {
                m_count = 0;
                break;
            }
            SetVertex(m_v + i, in, cache.indexA[i], cache.indexB[i]);
        }
        // A simplex whose size changed a lot no longer fits the shapes.
        if (m_count > 1) {
            const float metric1 = cache.metric;
            const float metric2 = GetMetric();
            // With a cached metric of 2, a new one from 1 to 4 is kept. The epsilon test also
            // drops triangles that are flat or wound clockwise, whose cross product is not
            // positive.
            if (metric2 < 0.5f * metric1 || 2.0f * metric1 < metric2 || metric2 < b2_epsilon) m_count = 0;
        }
        if (m_count == 0) {
            // Any vertex pair will do as a start; the first of each proxy exists whenever the
            // proxy is not empty.
            SetVertex(m_v, in, 0, 0);
            m_v[0].a = 1.0f;
            m_count = 1;
        }
    }

    void WriteCache(b2SimplexCache* cache) const
    {
        cache->metric = GetMetric();
        cache->count = static_cast<uint16_t>(m_count);
        for (int32_t i = 0; i < m_count; ++i) {
            // The narrowing limits a proxy to 256 vertices.
            cache->indexA[i] = static_cast<uint8_t>(m_v[i].indexA);
            cache->indexB[i] = static_cast<uint8_t>(m_v[i].indexB);
        }
    }

    b2Vec2 GetSearchDirection() const
    {
        if (m_count == 1) return -m_v[0].w;
        if (m_count != 2) return {};
        // For w values (1, -1) and (1, 1) the edge is (0, 2) and the cross product is 2, so the
        // direction is (-2, 0), which points at the origin. It is not normalized.
        const b2Vec2 e12 = m_v[1].w - m_v[0].w;
        // The side of the segment the origin is on.
        return b2Cross(e12, -m_v[0].w) > 0.0f ? b2Cross(1.0f, e12) : b2Cross(e12, 1.0f);
    }

    void GetWitnessPoints(b2Vec2* pA, b2Vec2* pB) const
    {
        *pA = {};
        *pB = {};
        for (int32_t i = 0; i < m_count; ++i) {
            *pA += m_v[i].a * m_v[i].wA;
            *pB += m_v[i].a * m_v[i].wB;
        }
        // A lone vertex from the cache still has weight zero, since Solve does nothing for a count
        // of one, so its points are taken directly.
        if (m_count == 1) *pA = m_v[0].wA, *pB = m_v[0].wB;
        // Overlapping shapes share one point; copying it makes the distance exactly zero, free of
        // rounding.
        if (m_count == 3) *pB = *pA;
    }

    float GetMetric() const
    {
        // The length of a segment, or twice the signed area of a triangle.
        if (m_count == 2) return b2Distance(m_v[0].w, m_v[1].w);
        if (m_count == 3) return b2Cross(m_v[1].w - m_v[0].w, m_v[2].w - m_v[0].w);
        return 0.0f;
    }

    // Keeps the vertices given, in that order, with their weights.
    void Keep(const b2SimplexVertex& v1, float a1)
    {
        m_v[0] = v1;
        m_v[0].a = a1;
        m_count = 1;
    }
    void Keep(const b2SimplexVertex& v1, float a1, const b2SimplexVertex& v2, float a2)
    {
        // Copied first because v2 may refer to m_v[0], which the call below overwrites.
        const b2SimplexVertex second = v2;
        Keep(v1, a1);
        m_v[1] = second;
        m_v[1].a = a2;
        m_count = 2;
    }

    // The closest point of a segment to the origin: a vertex region or the
    // edge region.
    void Solve2()
    {
        const b2Vec2 w1 = m_v[0].w, w2 = m_v[1].w;
        const b2Vec2 e12 = w2 - w1;
        // Projecting the origin on the edge gives the unscaled weight of the second vertex here
        // and of the first below. For (-1, 1) and (3, 1) they are 4 and 12, so the weights are
        // 0.75 and 0.25 and the closest point is (0, 1). Coinciding vertices give zero here and
        // return before the division.
        const float d12_2 = -b2Dot(w1, e12);
        if (d12_2 <= 0.0f) return Keep(m_v[0], 1.0f);
        const float d12_1 = b2Dot(w2, e12);
        if (d12_1 <= 0.0f) return Keep(m_v[1], 1.0f);
        const float inv = 1.0f / (d12_1 + d12_2);
        m_v[0].a = d12_1 * inv;
        m_v[1].a = d12_2 * inv;
    }

    // The closest point of a triangle to the origin by its Voronoi regions,
    // vertices and edges first.
    void Solve3()
    {
        const b2SimplexVertex v1 = m_v[0], v2 = m_v[1], v3 = m_v[2];
        const b2Vec2 w1 = v1.w, w2 = v2.w, w3 = v3.w;
        const b2Vec2 e12 = w2 - w1, e13 = w3 - w1, e23 = w3 - w2;
        const float d12_1 = b2Dot(w2, e12), d12_2 = -b2Dot(w1, e12);
        const float d13_1 = b2Dot(w3, e13), d13_2 = -b2Dot(w1, e13);
        const float d23_1 = b2Dot(w3, e23), d23_2 = -b2Dot(w2, e23);
        // Multiplying by the triangle's own signed area makes the signs below independent of its
        // winding: a value of zero or less puts the origin on or beyond the edge opposite that
        // vertex.
        const float n123 = b2Cross(e12, e13);
        const float d123_1 = n123 * b2Cross(w2, w3);
        const float d123_2 = n123 * b2Cross(w3, w1);
        const float d123_3 = n123 * b2Cross(w1, w2);

        if (d12_2 <= 0.0f && d13_2 <= 0.0f) return Keep(v1, 1.0f);
        if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
            const float inv = 1.0f / (d12_1 + d12_2);
            return Keep(v1, d12_1 * inv, v2, d12_2 * inv);
        }
        if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
            const float inv = 1.0f / (d13_1 + d13_2);
            return Keep(v1, d13_1 * inv, v3, d13_2 * inv);
        }
        if (d12_1 <= 0.0f && d23_2 <= 0.0f) return Keep(v2, 1.0f);
        if (d13_1 <= 0.0f && d23_1 <= 0.0f) return Keep(v3, 1.0f);
        if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
            const float inv = 1.0f / (d23_1 + d23_2);
            // The weights cross over: d23_2 belongs to v3 and d23_1 to v2.
            return Keep(v3, d23_2 * inv, v2, d23_1 * inv);
        }
        // The origin is inside. The three values are positive here, so the sum is not zero, and
        // the count stays at three, which the caller reads as overlap.
        const float inv = 1.0f / (d123_1 + d123_2 + d123_3);
        m_v[0].a = d123_1 * inv;
        m_v[1].a = d123_2 * inv;
        m_v[2].a = d123_3 * inv;
    }

    void Solve()
    {
        // Solve2 can only keep or lower the count, so the second test does not fire after it.
        if (m_count == 2) Solve2();
        if (m_count == 3) Solve3();
    }
};

// Moves both points onto the surfaces of the rounded shapes, or to their
// midpoint when the rounded shapes overlap.
void ApplyRadii(b2DistanceOutput* output, float rA, float rB)
{
    // With a distance of 5 and radii of 1 each, 3 remains. The epsilon test keeps nearly
    // coincident points, which give no usable direction, out of the normalization.
    if (output->distance > rA + rB && output->distance > b2_epsilon) {
        output->distance -= rA + rB;
        b2Vec2 normal = output->pointB - output->pointA;
        normal.Normalize();
        output->pointA += rA * normal;
        output->pointB -= rB * normal;
        return;
    }
    const b2Vec2 p = 0.5f * (output->pointA + output->pointB);
    output->pointA = p;
    output->pointB = p;
    output->distance = 0.0f;
}

}  // namespace

b2DistanceProxy& b2DistanceProxy::operator=(const b2DistanceProxy& other)
{
    m_buffer[0] = other.m_buffer[0];
    m_buffer[1] = other.m_buffer[1];
    // A proxy that points into its own buffer must point into the new object's buffer after the
    // copy, or it would depend on the lifetime of the other one.
    m_vertices = other.m_vertices == other.m_buffer ? m_buffer : other.m_vertices;
    m_count = other.m_count;
    m_radius = other.m_radius;
    return *this;
}

// Except for chains, the proxy points into the shape's own memory, so the shape must outlive it
// and stay in place. An unknown type leaves the proxy as it was.
void b2DistanceProxy::Set(const b2Shape* shape, int32_t index)
{
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        m_vertices = &static_cast<const b2CircleShape*>(shape)->m_p;
        m_count = 1;
        break;
    case b2Shape::e_edge:
        // Read as an array of two, which relies on the edge's second vertex lying directly after
        // the first.
        m_vertices = &static_cast<const b2EdgeShape*>(shape)->m_vertex1;
        m_count = 2;
        break;
    case b2Shape::e_polygon: {
        const b2PolygonShape* polygon = static_cast<const b2PolygonShape*>(shape);
        m_vertices = polygon->m_vertices;
        m_count = polygon->m_count;
        break;
    }
    case b2Shape::e_chain: {
        const b2ChainShape* chain = static_cast<const b2ChainShape*>(shape);
        m_buffer[0] = chain->m_vertices[index];
        // The segment after the last vertex wraps round: with 4 vertices, index 3 joins vertices 3
        // and 0. Such a pair is not adjacent in memory, hence the buffer.
        m_buffer[1] = chain->m_vertices[index + 1 < chain->m_count ? index + 1 : 0];
        m_vertices = m_buffer;
        m_count = 2;
        break;
    }
    default:
        return;
    }
    m_radius = shape->m_radius;
}

// The direction must be in the proxy's local frame, and there must be at least one vertex. On a
// tie the lowest index wins, so equal directions give equal answers.
int32_t b2DistanceProxy::GetSupport(b2Vec2 d) const
{
    int32_t bestIndex = 0;
    float bestValue = b2Dot(m_vertices[0], d);
    for (int32_t i = 1; i < m_count; ++i) {
        const float value = b2Dot(m_vertices[i], d);
        if (value > bestValue) {
            bestIndex = i;
            bestValue = value;
        }
    }
    return bestIndex;
}

void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input)
{
    b2Simplex simplex;
    simplex.ReadCache(*cache, *input);
    const b2Transform& xfA = input->transformA;
    const b2Transform& xfB = input->transformB;

    int32_t saveA[3], saveB[3];
    int32_t iter = 0;
    while (iter < kMaxIterations) {
        const int32_t saveCount = simplex.m_count;
        for (int32_t i = 0; i < saveCount; ++i) {
            // Saved before Solve, which may drop vertices; comparing against the dropped ones too
            // stops the search from cycling.
            saveA[i] = simplex.m_v[i].indexA;
            saveB[i] = simplex.m_v[i].indexB;
        }
        simplex.Solve();
        // Three vertices enclose the origin: the shapes overlap.
        if (simplex.m_count == 3) break;
        const b2Vec2 d = simplex.GetSearchDirection();
        // The origin is on the simplex; a new point would tell nothing.
        if (d.LengthSquared() < b2_epsilon * b2_epsilon) break;

        b2SimplexVertex* vertex = simplex.m_v + simplex.m_count;
        // The farthest point of B minus A along d pairs B's support along d with A's support along
        // -d. The inverse rotations bring d into each proxy's frame.
        simplex.SetVertex(vertex, *input, input->proxyA.GetSupport(b2MulT(xfA.q, -d)),
                          input->proxyB.GetSupport(b2MulT(xfB.q, d)));
        ++iter;
        // A support point seen before: no progress is possible.
        bool duplicate = false;
        for (int32_t i = 0; i < saveCount; ++i)
            if (vertex->indexA == saveA[i] && vertex->indexB == saveB[i]) duplicate = true;
        // Leaving before the count goes up keeps the repeated vertex out of the result.
        if (duplicate) break;
        ++simplex.m_count;
    }

    simplex.GetWitnessPoints(&output->pointA, &output->pointB);
    output->distance = b2Distance(output->pointA, output->pointB);
    output->iterations = iter;
    simplex.WriteCache(cache);
    if (input->useRadii) ApplyRadii(output, input->proxyA.m_radius, input->proxyB.m_radius);
}

}  // namespace physics
