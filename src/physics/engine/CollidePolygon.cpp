// Manifolds of circles and polygons.
#include "physics/engine/CircleShape.h"
#include "physics/engine/Collision.h"
#include "physics/engine/PolygonShape.h"

namespace physics {

namespace {

// Below this separation the centre counts as inside the polygon, or so close to the face that a
// direction from a corner might have almost no length to normalise.
constexpr float kCentreInsideLimit = b2_epsilon;
// A reference face of B must beat A's clearly, so that a resting pair does
// not flip between the two from step to step.
constexpr float kRelativeSeparationTolerance = 0.98f;
// With A at -0.01 the bar for B is 0.98 * -0.01 + 0.001 = -0.0088: B at -0.009 leaves A as the
// reference, B at -0.008 takes over.
constexpr float kAbsoluteSeparationTolerance = 0.001f;

// A circle gives a single point with the constant key 0, so b2Contact::Update matches it with the
// last step's point and keeps its impulses.
void SetCirclePoint(b2Manifold* manifold, b2Vec2 localCentreB)
{
    manifold->pointCount = 1;
    manifold->points[0].localPoint = localCentreB;
    manifold->points[0].id.key = 0;
}

// How far polygon 2 lies outside edge1 of polygon 1, worked in polygon
// 2's frame (xf maps polygon 1's frame there).
float EdgeSeparation(const b2PolygonShape* poly1, const b2Transform& xf, int32_t edge1, const b2PolygonShape* poly2)
{
    const b2Vec2 normal = b2Mul(xf.q, poly1->m_normals[edge1]);
    // The deepest vertex of poly2 decides, and a negative result means penetration: with the edge
    // at x = 1, normal (1, 0) and poly2 reaching from x = 0.9 to 2.9, the result is 0.9 - 1 =
    // -0.1.
    float minDot = b2Dot(poly2->m_vertices[0], normal);
    for (int32_t i = 1; i < poly2->m_count; ++i) minDot = b2MinOf(minDot, b2Dot(poly2->m_vertices[i], normal));
    return minDot - b2Dot(b2Mul(xf, poly1->m_vertices[edge1]), normal);
}

// A hill climb over poly1's edges from the one facing poly2's centroid.
float FindMaxSeparation(int32_t* edgeIndex, const b2PolygonShape* poly1, const b2Transform& xf1,
                        const b2PolygonShape* poly2, const b2Transform& xf2)
{
    const int32_t count1 = poly1->m_count;
    // With one combined transform, only the edge under test has to be moved into poly2's frame,
    // not each vertex of poly2.
    const b2Transform xf = b2MulT(xf2, xf1);
    const b2Vec2 d = b2Mul(xf2, poly2->m_centroid) - b2Mul(xf1, poly1->m_centroid);
    const b2Vec2 dLocal1 = b2MulT(xf1.q, d);
    int32_t edge = 0;
    float maxDot = b2Dot(poly1->m_normals[0], dLocal1);
    for (int32_t i = 1; i < count1; ++i) {
        const float dot = b2Dot(poly1->m_normals[i], dLocal1);
        if (dot > maxDot) maxDot = dot, edge = i;
    }
    const float s = EdgeSeparation(poly1, xf, edge, poly2);
    const int32_t prevEdge = edge - 1 >= 0 ? edge - 1 : count1 - 1;
    const float sPrev = EdgeSeparation(poly1, xf, prevEdge, poly2);
    const int32_t nextEdge = edge + 1 < count1 ? edge + 1 : 0;
    const float sNext = EdgeSeparation(poly1, xf, nextEdge, poly2);

    int32_t bestEdge, increment;
    float bestSeparation;
    // A tie between the two neighbours goes to the next edge; if neither beats the start edge,
    // that edge is the answer.
    if (sPrev > s && sPrev > sNext) {
        increment = -1, bestEdge = prevEdge, bestSeparation = sPrev;
    } else if (sNext > s) {
        increment = 1, bestEdge = nextEdge, bestSeparation = sNext;
    } else {
        *edgeIndex = edge;
        return s;
    }
    for (;;) {
        edge = increment == -1 ? (bestEdge - 1 >= 0 ? bestEdge - 1 : count1 - 1)
                               : (bestEdge + 1 < count1 ? bestEdge + 1 : 0);
        const float separation = EdgeSeparation(poly1, xf, edge, poly2);
        // Each accepted edge is strictly better than the one before, so the climb cannot come back
        // to an edge it has passed and must end.
        if (separation <= bestSeparation) break;
        bestEdge = edge, bestSeparation = separation;
    }
    *edgeIndex = bestEdge;
    return bestSeparation;
}

// The edge of poly2 most against poly1's reference edge, in world space.
void FindIncidentEdge(b2ClipVertex c[2], const b2PolygonShape* poly1, const b2Transform& xf1, int32_t edge1,
                      const b2PolygonShape* poly2, const b2Transform& xf2)
{
    // The reference normal is taken into poly2's frame so that poly2's normals can be used as
    // stored; the smallest dot product then marks the edge that faces it most directly.
    const b2Vec2 normal1 = b2MulT(xf2.q, b2Mul(xf1.q, poly1->m_normals[edge1]));
    int32_t index = 0;
    float minDot = b2Dot(normal1, poly2->m_normals[0]);
    for (int32_t i = 1; i < poly2->m_count; ++i) {
        const float dot = b2Dot(normal1, poly2->m_normals[i]);
        if (dot < minDot) minDot = dot, index = i;
    }
    const int32_t i1 = index;
    const int32_t i2 = i1 + 1 < poly2->m_count ? i1 + 1 : 0;
    const int32_t indices[2] = {i1, i2};
    for (int32_t k = 0; k < 2; ++k) {
        c[k].v = b2Mul(xf2, poly2->m_vertices[indices[k]]);
        // The reference edge is entered as A and the incident vertex as B, whichever polygon is
        // the reference; b2CollidePolygons swaps the halves afterwards when it is B. The indices
        // must fit in a byte.
        c[k].id.cf.indexA = static_cast<uint8_t>(edge1);
        c[k].id.cf.indexB = static_cast<uint8_t>(indices[k]);
        c[k].id.cf.typeA = b2ContactFeature::e_face;
        c[k].id.cf.typeB = b2ContactFeature::e_vertex;
    }
}

}  // namespace

void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB)
{
    // Zeroed first, so that an early return means no contact; the other fields then keep what they
    // held.
    manifold->pointCount = 0;
    const b2Vec2 pA = b2Mul(xfA, circleA->m_p);
    const b2Vec2 pB = b2Mul(xfB, circleB->m_p);
    const float radius = circleA->m_radius + circleB->m_radius;
    // Comparing squares saves a root, and circles that just meet still count: radii 1 and 0.5
    // touch up to a squared distance of 2.25.
    if (b2DistanceSquared(pA, pB) > radius * radius) return;
    manifold->type = b2Manifold::e_circles;
    manifold->localPoint = circleA->m_p;
    manifold->localNormal.SetZero();
    SetCirclePoint(manifold, circleB->m_p);
}

void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB)
{
    manifold->pointCount = 0;
    const b2Vec2 cLocal = b2MulT(xfA, b2Mul(xfB, circleB->m_p));
    const float radius = polygonA->m_radius + circleB->m_radius;
    const int32_t count = polygonA->m_count;
    const b2Vec2* vertices = polygonA->m_vertices;
    const b2Vec2* normals = polygonA->m_normals;

    int32_t normalIndex = 0;
    float separation = -3.4028235e38f;
    for (int32_t i = 0; i < count; ++i) {
        const float s = b2Dot(normals[i], cLocal - vertices[i]);
        // One face with the whole circle in front of it proves the shapes apart. Otherwise the
        // largest s picks the face whose region is examined below.
        if (s > radius) return;
        if (s > separation) separation = s, normalIndex = i;
    }
    const b2Vec2 v1 = vertices[normalIndex];
    const b2Vec2 v2 = vertices[normalIndex + 1 < count ? normalIndex + 1 : 0];
    manifold->type = b2Manifold::e_faceA;

    if (separation < kCentreInsideLimit) {
        manifold->localNormal = normals[normalIndex];
        manifold->localPoint = 0.5f * (v1 + v2);
        SetCirclePoint(manifold, circleB->m_p);
        return;
    }
    const float u1 = b2Dot(cLocal - v1, v2 - v1);
    const float u2 = b2Dot(cLocal - v2, v1 - v2);
    // Beyond an end of the face the distance to the corner counts: for v1 = (0, 0), v2 = (2, 0)
    // and centre (-0.3, -0.4), u1 is -0.6 and the corner is 0.5 away, so a radius of 0.45 misses
    // although the face separation is only 0.4.
    if (u1 <= 0.0f || u2 <= 0.0f) {
        const b2Vec2 corner = u1 <= 0.0f ? v1 : v2;
        if (b2DistanceSquared(cLocal, corner) > radius * radius) return;
        manifold->localNormal = cLocal - corner;
        manifold->localNormal.Normalize();
        manifold->localPoint = corner;
    } else {
        const b2Vec2 faceCenter = 0.5f * (v1 + v2);
        if (b2Dot(cLocal - faceCenter, normals[normalIndex]) > radius) return;
        manifold->localNormal = normals[normalIndex];
        manifold->localPoint = faceCenter;
    }
    SetCirclePoint(manifold, circleB->m_p);
}

void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polyA, const b2Transform& xfA,
                       const b2PolygonShape* polyB, const b2Transform& xfB)
{
    manifold->pointCount = 0;
    const float totalRadius = polyA->m_radius + polyB->m_radius;
    int32_t edgeA = 0;
    const float separationA = FindMaxSeparation(&edgeA, polyA, xfA, polyB, xfB);
    if (separationA > totalRadius) return;
    int32_t edgeB = 0;
    const float separationB = FindMaxSeparation(&edgeB, polyB, xfB, polyA, xfA);
    if (separationB > totalRadius) return;

    const b2PolygonShape *poly1, *poly2;
    b2Transform xf1, xf2;
    int32_t edge1;
    bool flip;
    if (separationB > kRelativeSeparationTolerance * separationA + kAbsoluteSeparationTolerance) {
        poly1 = polyB, poly2 = polyA, xf1 = xfB, xf2 = xfA, edge1 = edgeB, flip = true;
        manifold->type = b2Manifold::e_faceB;
    } else {
        poly1 = polyA, poly2 = polyB, xf1 = xfA, xf2 = xfB, edge1 = edgeA, flip = false;
        manifold->type = b2Manifold::e_faceA;
    }
    b2ClipVertex incidentEdge[2];
    FindIncidentEdge(incidentEdge, poly1, xf1, edge1, poly2, xf2);

    const int32_t iv1 = edge1;
    const int32_t iv2 = edge1 + 1 < poly1->m_count ? edge1 + 1 : 0;
    b2Vec2 v11 = poly1->m_vertices[iv1];
    b2Vec2 v12 = poly1->m_vertices[iv2];
    b2Vec2 localTangent = v12 - v11;
    localTangent.Normalize();
    // A clockwise quarter turn of the tangent, which points outwards when the vertices run
    // counter-clockwise. It is stored facing out of the reference polygon even when that is B;
    // b2WorldManifold::Initialize does the negation.
    const b2Vec2 localNormal = b2Cross(localTangent, 1.0f);
    const b2Vec2 planePoint = 0.5f * (v11 + v12);
    const b2Vec2 tangent = b2Mul(xf1.q, localTangent);
    const b2Vec2 normal = b2Cross(tangent, 1.0f);
    v11 = b2Mul(xf1, v11);
    v12 = b2Mul(xf1, v12);
    const float frontOffset = b2Dot(normal, v11);
    // The side planes stand totalRadius beyond the ends of the edge: if it spans 0 to 2 along the
    // tangent and totalRadius is 0.02, the incident edge is kept from -0.02 to 2.02.
    const float sideOffset1 = -b2Dot(tangent, v11) + totalRadius;
    const float sideOffset2 = b2Dot(tangent, v12) + totalRadius;

    b2ClipVertex clipPoints1[2], clipPoints2[2];
    if (b2ClipSegmentToLine(clipPoints1, incidentEdge, -tangent, sideOffset1, iv1) < 2) return;
    if (b2ClipSegmentToLine(clipPoints2, clipPoints1, tangent, sideOffset2, iv2) < 2) return;

    manifold->localNormal = localNormal;
    manifold->localPoint = planePoint;
    int32_t pointCount = 0;
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) {
        // Clipping only bounds the points sideways, so one may still be too far in front of the
        // face; a tilted box can end with one point.
        if (b2Dot(normal, clipPoints2[i].v) - frontOffset > totalRadius) continue;
        b2ManifoldPoint* cp = manifold->points + pointCount++;
        // Kept in the incident polygon's frame, so the world point can be rebuilt from whatever
        // transforms are passed later.
        cp->localPoint = b2MulT(xf2, clipPoints2[i].v);
        cp->id = clipPoints2[i].id;
        if (flip) {
            // Puts polygon A's feature first again, as the id's layout promises when B was the
            // reference.
            const b2ContactFeature cf = cp->id.cf;
            cp->id.cf = {cf.indexB, cf.indexA, cf.typeB, cf.typeA};
        }
    }
    manifold->pointCount = pointCount;
}

}  // namespace physics
