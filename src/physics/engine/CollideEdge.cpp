// Manifolds of edges (and chain links as edges) against circles and
// polygons. The neighbouring vertices keep contacts off interior corners
// and keep normals within the range the neighbours allow, so that a body
// sliding along a chain does not catch on its seams.
#include "physics/engine/CircleShape.h"
#include "physics/engine/Collision.h"
#include "physics/engine/EdgeShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/Settings.h"

namespace physics {

namespace {

// Two degrees in radians, about 0.035, though it is compared with a difference of dot products.
constexpr float kAngularSlop = 2.0f / 180.0f * b2_pi;
constexpr float kRelativeTolerance = 0.98f;
constexpr float kAbsoluteTolerance = 0.001f;

// Writes a one-point manifold: localPoint lies on the edge in A's frame, while the point itself is
// the circle's centre in B's frame.
void SetCircleContact(b2Manifold* manifold, b2Manifold::Type type, b2Vec2 localNormal, b2Vec2 localPoint,
                      b2ContactFeature cf, b2Vec2 localCentreB)
{
    manifold->pointCount = 1;
    manifold->type = type;
    manifold->localNormal = localNormal;
    manifold->localPoint = localPoint;
    manifold->points[0].id.cf = cf;
    manifold->points[0].localPoint = localCentreB;
}

// A candidate separating axis: which shape's face it comes from, that face's index, and the gap
// along it, negative when the shapes overlap.
struct EPAxis {
    enum Type { e_unknown, e_edgeA, e_edgeB };
    Type type;
    int32_t index;
    float separation;
};

// Polygon B in the edge's frame.
struct TempPolygon {
    b2Vec2 vertices[b2_maxPolygonVertices];
    b2Vec2 normals[b2_maxPolygonVertices];
    int32_t count;
};

// A face in the frame of A: the two ends, their indices, its normal and
// the side planes the incident points are clipped to.
struct ReferenceFace {
    int32_t i1, i2;
    b2Vec2 v1, v2;
    b2Vec2 normal;
    b2Vec2 sideNormal1;
    float sideOffset1;
    b2Vec2 sideNormal2;
    float sideOffset2;
};

// Collides one edge with one polygon, working in the edge's frame. The members are scratch state
// filled in order: Collide sets the vertices and the centroid, ChooseNormal derives the normal and
// its limits from them, and the two separation methods read those along with the transformed
// polygon.
class EPCollider {
public:
    void Collide(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                 const b2PolygonShape* polygonB, const b2Transform& xfB);

private:
    void ChooseNormal(const b2EdgeShape* edgeA);
    EPAxis ComputeEdgeSeparation() const;
    EPAxis ComputePolygonSeparation() const;
    void SetNormal(b2Vec2 normal, b2Vec2 lower, b2Vec2 upper)
    {
        m_normal = normal, m_lowerLimit = lower, m_upperLimit = upper;
    }

    TempPolygon m_polygonB;
    b2Transform m_xf;
    b2Vec2 m_centroidB;
    b2Vec2 m_v0, m_v1, m_v2, m_v3;
    b2Vec2 m_normal0, m_normal1, m_normal2;
    // Either m_normal1 or its opposite, pointing to the side the polygon is treated as being on.
    b2Vec2 m_normal;
    // The ends of the range of directions a polygon face may push along; the upper one lies
    // towards m_v2 in front and towards m_v1 behind.
    b2Vec2 m_lowerLimit, m_upperLimit;
    float m_radius;
    bool m_front;
};

// The normal is on the right of the direction of travel: going along (1, 0) gives (0, -1).
b2Vec2 SegmentNormal(b2Vec2 from, b2Vec2 to, b2Vec2* direction)
{
    *direction = to - from;
    direction->Normalize();
    return {direction->y, -direction->x};
}

// Decides whether the polygon is in front of or behind the edge, judging by its centroid, and sets
// the normal range the neighbours permit.
void EPCollider::ChooseNormal(const b2EdgeShape* edgeA)
{
    const bool hasVertex0 = edgeA->m_hasVertex0;
    const bool hasVertex3 = edgeA->m_hasVertex3;
    b2Vec2 edge0, edge1, edge2;
    m_normal1 = SegmentNormal(m_v1, m_v2, &edge1);
    const float offset1 = b2Dot(m_normal1, m_centroidB - m_v1);
    float offset0 = 0.0f, offset2 = 0.0f;
    bool convex1 = false, convex2 = false;
    if (hasVertex0) {
        m_normal0 = SegmentNormal(m_v0, m_v1, &edge0);
        // A left turn makes the corner stick out on the front side: from (1, 0) to (0, 1) the
        // cross product is 1.
        convex1 = b2Cross(edge0, edge1) >= 0.0f;
        offset0 = b2Dot(m_normal0, m_centroidB - m_v0);
    }
    if (hasVertex3) {
        m_normal2 = SegmentNormal(m_v2, m_v3, &edge2);
        convex2 = b2Cross(edge1, edge2) > 0.0f;
        offset2 = b2Dot(m_normal2, m_centroidB - m_v2);
    }
    // n0 and n2 are meaningful only with their neighbour present, and the branches below use each
    // only then.
    const b2Vec2 n0 = m_normal0, n1 = m_normal1, n2 = m_normal2;
    const bool f0 = offset0 >= 0.0f, f1 = offset1 >= 0.0f, f2 = offset2 >= 0.0f;
    if (hasVertex0 && hasVertex3) {
        // Where a corner sticks out, being in front of the neighbour is enough and the range opens
        // to the neighbour's normal. At a hollow corner the polygon must be in front of both edges
        // and the range stops at n1. Behind the edge the roles are reversed.
        if (convex1 && convex2) {
            m_front = f0 || f1 || f2;
            m_front ? SetNormal(n1, n0, n2) : SetNormal(-n1, -n1, -n1);
        } else if (convex1) {
            m_front = f0 || (f1 && f2);
            m_front ? SetNormal(n1, n0, n1) : SetNormal(-n1, -n2, -n1);
        } else if (convex2) {
            m_front = f2 || (f0 && f1);
            m_front ? SetNormal(n1, n1, n2) : SetNormal(-n1, -n1, -n0);
        } else {
            m_front = f0 && f1 && f2;
            m_front ? SetNormal(n1, n1, n1) : SetNormal(-n1, -n2, -n0);
        }
    } else if (hasVertex0) {
        // On the side without a neighbour the limit is the opposite of the chosen normal. The
        // limit test then cannot reject a face, so the free end collides from every direction.
        if (convex1) {
            m_front = f0 || f1;
            m_front ? SetNormal(n1, n0, -n1) : SetNormal(-n1, n1, -n1);
        } else {
            m_front = f0 && f1;
            m_front ? SetNormal(n1, n1, -n1) : SetNormal(-n1, n1, -n0);
        }
    } else if (hasVertex3) {
        if (convex2) {
            m_front = f1 || f2;
            m_front ? SetNormal(n1, -n1, n2) : SetNormal(-n1, -n1, n1);
        } else {
            m_front = f1 && f2;
            m_front ? SetNormal(n1, -n1, n1) : SetNormal(-n1, -n2, n1);
        }
    } else {
        // A lone edge is two-sided and restricts no direction.
        m_front = f1;
        m_front ? SetNormal(n1, -n1, -n1) : SetNormal(-n1, n1, n1);
    }
}

EPAxis EPCollider::ComputeEdgeSeparation() const
{
    // The vertex deepest along the normal decides: heights 0.3 and -0.1 give a separation of -0.1.
    EPAxis axis{EPAxis::e_edgeA, m_front ? 0 : 1, 3.4028235e38f};
    for (int32_t i = 0; i < m_polygonB.count; ++i)
        axis.separation = b2MinOf(axis.separation, b2Dot(m_normal, m_polygonB.vertices[i] - m_v1));
    return axis;
}

EPAxis EPCollider::ComputePolygonSeparation() const
{
    // The type stays unknown when every face is skipped, and Collide then uses the edge's normal.
    EPAxis axis{EPAxis::e_unknown, -1, -3.4028235e38f};
    const b2Vec2 perp(-m_normal.y, m_normal.x);
    for (int32_t i = 0; i < m_polygonB.count; ++i) {
        // Negated so that it points from the edge towards the polygon and can be compared with
        // m_normal.
        const b2Vec2 n = -m_polygonB.normals[i];
        const float s1 = b2Dot(n, m_polygonB.vertices[i] - m_v1);
        const float s2 = b2Dot(n, m_polygonB.vertices[i] - m_v2);
        // The end of the edge nearer to the face, or deeper behind it, sets the separation.
        const float s = b2MinOf(s1, s2);
        // Tested before the range check, because a face that separates the shapes rules out
        // contact even when its normal would not be allowed.
        if (s > m_radius) return {EPAxis::e_edgeB, i, s};  // no collision
        // Faces outside the allowed normal range would catch on a seam.
        const b2Vec2 limit = b2Dot(n, perp) >= 0.0f ? m_upperLimit : m_lowerLimit;
        // With the limit equal to m_normal, a face tilted 10 degrees gives about -0.015 and stays,
        // while one tilted 20 degrees gives about -0.06 and is skipped.
        if (b2Dot(n - limit, m_normal) < -kAngularSlop) continue;
        if (s > axis.separation) axis = {EPAxis::e_edgeB, i, s};
    }
    return axis;
}

void EPCollider::Collide(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                         const b2PolygonShape* polygonB, const b2Transform& xfB)
{
    // Takes points from the polygon's frame straight to the edge's, so the edge needs no
    // transform.
    m_xf = b2MulT(xfA, xfB);
    m_centroidB = b2Mul(m_xf, polygonB->m_centroid);
    m_v0 = edgeA->m_vertex0, m_v1 = edgeA->m_vertex1, m_v2 = edgeA->m_vertex2, m_v3 = edgeA->m_vertex3;
    ChooseNormal(edgeA);

    m_polygonB.count = polygonB->m_count;
    for (int32_t i = 0; i < polygonB->m_count; ++i) {
        m_polygonB.vertices[i] = b2Mul(m_xf, polygonB->m_vertices[i]);
        m_polygonB.normals[i] = b2Mul(m_xf.q, polygonB->m_normals[i]);
    }
    // One skin for each shape; contacts are kept while the gap is within both.
    m_radius = 2.0f * b2_polygonRadius;
    manifold->pointCount = 0;

    const EPAxis edgeAxis = ComputeEdgeSeparation();
    if (edgeAxis.separation > m_radius) return;
    const EPAxis polygonAxis = ComputePolygonSeparation();
    if (polygonAxis.type != EPAxis::e_unknown && polygonAxis.separation > m_radius) return;
    // The polygon's face has to win by a margin, which keeps the choice from flipping between
    // steps when both are nearly equal. An edge separation of -0.01 sets the bar at -0.0088, so
    // -0.009 still leaves the edge as reference.
    const bool polygonPrimary = polygonAxis.type != EPAxis::e_unknown &&
                                polygonAxis.separation > kRelativeTolerance * edgeAxis.separation + kAbsoluteTolerance;

    b2ClipVertex ie[2];
    ReferenceFace rf;
    if (!polygonPrimary) {
        manifold->type = b2Manifold::e_faceA;
        int32_t bestIndex = 0;
        // The incident face is the polygon's face whose normal is most opposed to the edge's.
        float bestValue = b2Dot(m_normal, m_polygonB.normals[0]);
        for (int32_t i = 1; i < m_polygonB.count; ++i) {
            const float value = b2Dot(m_normal, m_polygonB.normals[i]);
            if (value < bestValue) bestValue = value, bestIndex = i;
        }
        const int32_t i1 = bestIndex;
        const int32_t i2 = i1 + 1 < m_polygonB.count ? i1 + 1 : 0;
        ie[0].v = m_polygonB.vertices[i1];
        ie[0].id.cf = {0, static_cast<uint8_t>(i1), b2ContactFeature::e_face, b2ContactFeature::e_vertex};
        ie[1].v = m_polygonB.vertices[i2];
        ie[1].id.cf = {0, static_cast<uint8_t>(i2), b2ContactFeature::e_face, b2ContactFeature::e_vertex};
        if (m_front) {
            rf.i1 = 0, rf.i2 = 1, rf.v1 = m_v1, rf.v2 = m_v2, rf.normal = m_normal1;
        } else {
            // The ends are swapped along with the normal, so the normal stays on the right of v1
            // to v2 as the side planes require.
            rf.i1 = 1, rf.i2 = 0, rf.v1 = m_v2, rf.v2 = m_v1, rf.normal = -m_normal1;
        }
    } else {
        manifold->type = b2Manifold::e_faceB;
        const uint8_t index = static_cast<uint8_t>(polygonAxis.index);
        // The edge itself is clipped here, against the sides of the polygon's face.
        ie[0].v = m_v1;
        ie[0].id.cf = {0, index, b2ContactFeature::e_vertex, b2ContactFeature::e_face};
        ie[1].v = m_v2;
        ie[1].id.cf = {0, index, b2ContactFeature::e_vertex, b2ContactFeature::e_face};
        rf.i1 = polygonAxis.index;
        rf.i2 = rf.i1 + 1 < m_polygonB.count ? rf.i1 + 1 : 0;
        rf.v1 = m_polygonB.vertices[rf.i1];
        rf.v2 = m_polygonB.vertices[rf.i2];
        rf.normal = m_polygonB.normals[rf.i1];
    }
    // The side normals point outwards past each end: for a face from (0, 0) to (4, 0) with normal
    // (0, -1) they are (-1, 0) and (1, 0), with offsets 0 and 4.
    rf.sideNormal1.Set(rf.normal.y, -rf.normal.x);
    rf.sideNormal2 = -rf.sideNormal1;
    rf.sideOffset1 = b2Dot(rf.sideNormal1, rf.v1);
    rf.sideOffset2 = b2Dot(rf.sideNormal2, rf.v2);

    b2ClipVertex clipPoints1[2], clipPoints2[2];
    // Losing a point to clipping means no contact, and pointCount is still zero from above.
    if (b2ClipSegmentToLine(clipPoints1, ie, rf.sideNormal1, rf.sideOffset1, rf.i1) < b2_maxManifoldPoints) return;
    if (b2ClipSegmentToLine(clipPoints2, clipPoints1, rf.sideNormal2, rf.sideOffset2, rf.i2) < b2_maxManifoldPoints)
        return;

    if (!polygonPrimary) {
        manifold->localNormal = rf.normal;
        manifold->localPoint = rf.v1;
    } else {
        // Read from the polygon itself because rf holds the face in the edge's frame, while the
        // manifold wants it in B's own.
        manifold->localNormal = polygonB->m_normals[rf.i1];
        manifold->localPoint = polygonB->m_vertices[rf.i1];
    }
    int32_t pointCount = 0;
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) {
        // Clipped points beyond the skins are dropped, so a tilted polygon may keep just one.
        if (b2Dot(rf.normal, clipPoints2[i].v - rf.v1) > m_radius) continue;
        b2ManifoldPoint* cp = manifold->points + pointCount++;
        if (!polygonPrimary) {
            // Points are stored in the frame of the shape that lacks the reference face: B's here,
            // and A's in the other branch, where they already are.
            cp->localPoint = b2MulT(m_xf, clipPoints2[i].v);
            cp->id = clipPoints2[i].id;
        } else {
            cp->localPoint = clipPoints2[i].v;
            const b2ContactFeature cf = clipPoints2[i].id.cf;
            // The halves are swapped so that the reference face comes first in the id, as it does
            // when the edge is the reference.
            cp->id.cf = {cf.indexB, cf.indexA, cf.typeB, cf.typeA};
        }
    }
    manifold->pointCount = pointCount;
}

}  // namespace

// Sorts the circle's centre into the region before A, past B or alongside the edge, and makes at
// most one contact.
void b2CollideEdgeAndCircle(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                            const b2CircleShape* circleB, const b2Transform& xfB)
{
    manifold->pointCount = 0;
    const b2Vec2 Q = b2MulT(xfA, b2Mul(xfB, circleB->m_p));
    const b2Vec2 A = edgeA->m_vertex1, B = edgeA->m_vertex2;
    const b2Vec2 e = B - A;
    // Unscaled weights of A and B that sum to the squared length. For A = (0, 0), B = (4, 0) and Q
    // = (1, 0.5), u is 12 and v is 4, so P below is (1, 0).
    const float u = b2Dot(e, B - Q);
    const float v = b2Dot(e, Q - A);
    const float radius = edgeA->m_radius + circleB->m_radius;
    constexpr uint8_t vertex = b2ContactFeature::e_vertex;

    if (v <= 0.0f) {
        if (b2DistanceSquared(Q, A) > radius * radius) return;
        // The previous edge owns this region.
        if (edgeA->m_hasVertex0 && b2Dot(A - edgeA->m_vertex0, A - Q) > 0.0f) return;
        // The normal is left zero, as a contact between two points has no face to take one from.
        SetCircleContact(manifold, b2Manifold::e_circles, {}, A, {0, 0, vertex, vertex}, circleB->m_p);
        return;
    }
    if (u <= 0.0f) {
        if (b2DistanceSquared(Q, B) > radius * radius) return;
        // Past B the next edge takes the contact if the centre lies on its side of the corner, so
        // the two links do not both report it.
        if (edgeA->m_hasVertex3 && b2Dot(edgeA->m_vertex3 - B, Q - B) > 0.0f) return;
        // Index 1 tells this end's contact id from the one at A.
        SetCircleContact(manifold, b2Manifold::e_circles, {}, B, {1, 0, vertex, vertex}, circleB->m_p);
        return;
    }
    // Cannot be zero here: an edge without length has v = 0 and was handled as a vertex above.
    const float den = b2Dot(e, e);
    const b2Vec2 P = (1.0f / den) * (u * A + v * B);
    if (b2DistanceSquared(Q, P) > radius * radius) return;
    b2Vec2 n(-e.y, e.x);
    // Turned towards the circle, so the edge collides from both sides.
    if (b2Dot(n, Q - A) < 0.0f) n = -n;
    n.Normalize();
    SetCircleContact(manifold, b2Manifold::e_faceA, n, A, {0, 0, b2ContactFeature::e_face, vertex}, circleB->m_p);
}

void b2CollideEdgeAndPolygon(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                             const b2PolygonShape* polygonB, const b2Transform& xfB)
{
    // A new collider for each call, so no scratch state carries over from one pair to the next.
    EPCollider collider;
    collider.Collide(manifold, edgeA, xfA, polygonB, xfB);
}

}  // namespace physics
