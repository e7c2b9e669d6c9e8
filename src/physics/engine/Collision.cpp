/*
 * Turns a local manifold into world-space normal and points, clips segments for the polygon
 * manifolds, and tests two shapes for overlap without building a manifold. The world form is
 * rebuilt from the transforms and radii passed in, so a manifold stays usable after the bodies
 * have moved. Face manifolds share one helper that works from the reference side, and the caller
 * turns the normal round when that side is B.
 */
#include "physics/engine/Collision.h"

#include "physics/engine/Distance.h"

namespace physics {

namespace {

// Each manifold point moved onto both surfaces along the normal; the
// reported point is midway between the two.
void FacePoints(b2WorldManifold* out, const b2Manifold* manifold, const b2Transform& xfRef, float radiusRef,
                const b2Transform& xfInc, float radiusInc)
{
    out->normal = b2Mul(xfRef.q, manifold->localNormal);
    const b2Vec2 planePoint = b2Mul(xfRef, manifold->localPoint);
    for (int32_t i = 0; i < manifold->pointCount; ++i) {
        const b2Vec2 clipPoint = b2Mul(xfInc, manifold->points[i].localPoint);
        // With both radii 0.01 and the clip point 0.015 in front of the plane, cRef lies at 0.01
        // and cInc at 0.005, so the reported point is at 0.0075.
        const b2Vec2 cRef = clipPoint + (radiusRef - b2Dot(clipPoint - planePoint, out->normal)) * out->normal;
        const b2Vec2 cInc = clipPoint - radiusInc * out->normal;
        out->points[i] = 0.5f * (cRef + cInc);
    }
}

}  // namespace

void b2WorldManifold::Initialize(const b2Manifold* manifold, const b2Transform& xfA, float radiusA,
                                 const b2Transform& xfB, float radiusB)
{
    // Without points the other manifold fields may be stale, so the normal and points here are
    // left untouched.
    if (manifold->pointCount == 0) return;
    switch (manifold->type) {
    case b2Manifold::e_circles: {
        // Fallback for centres that coincide, where the difference gives no direction to
        // normalise.
        normal.Set(1.0f, 0.0f);
        const b2Vec2 pointA = b2Mul(xfA, manifold->localPoint);
        const b2Vec2 pointB = b2Mul(xfB, manifold->points[0].localPoint);
        if (b2DistanceSquared(pointA, pointB) > b2_epsilon * b2_epsilon) {
            normal = pointB - pointA;
            normal.Normalize();
        }
        const b2Vec2 cA = pointA + radiusA * normal;
        const b2Vec2 cB = pointB - radiusB * normal;
        points[0] = 0.5f * (cA + cB);
        break;
    }
    case b2Manifold::e_faceA: FacePoints(this, manifold, xfA, radiusA, xfB, radiusB); break;
    case b2Manifold::e_faceB:
        FacePoints(this, manifold, xfB, radiusB, xfA, radiusA);
        normal = -normal;  // always from A to B
        break;
    }
}

int32_t b2ClipSegmentToLine(b2ClipVertex vOut[2], const b2ClipVertex vIn[2], b2Vec2 normal, float offset,
                            int32_t vertexIndexA)
{
    int32_t count = 0;
    const float distance0 = b2Dot(normal, vIn[0].v) - offset;
    const float distance1 = b2Dot(normal, vIn[1].v) - offset;
    if (distance0 <= 0.0f) vOut[count++] = vIn[0];
    if (distance1 <= 0.0f) vOut[count++] = vIn[1];
    // Only a strict change of sign makes a cut, and then just one end was kept, so the output
    // never exceeds two. Distances -1 and 3 give interp = -1 / (-1 - 3) = 0.25; an end exactly on
    // the line is kept uncut.
    if (distance0 * distance1 < 0.0f) {
        const float interp = distance0 / (distance0 - distance1);
        vOut[count].v = vIn[0].v + interp * (vIn[1].v - vIn[0].v);
        vOut[count].id.cf.indexA = static_cast<uint8_t>(vertexIndexA);
        vOut[count].id.cf.indexB = vIn[0].id.cf.indexB;
        vOut[count].id.cf.typeA = b2ContactFeature::e_vertex;
        vOut[count].id.cf.typeB = b2ContactFeature::e_face;
        ++count;
    }
    return count;
}

bool b2TestOverlap(const b2Shape* shapeA, int32_t indexA, const b2Shape* shapeB, int32_t indexB,
                   const b2Transform& xfA, const b2Transform& xfB)
{
    b2DistanceInput input;
    input.proxyA.Set(shapeA, indexA);
    input.proxyB.Set(shapeB, indexB);
    input.transformA = xfA;
    input.transformB = xfB;
    input.useRadii = true;
    b2SimplexCache cache;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    // The distance is a rounded float, so a small margin above zero still counts as touching.
    return output.distance < 10.0f * b2_epsilon;
}

}  // namespace physics
