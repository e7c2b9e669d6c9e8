// The narrow phase: contact manifolds for every pair of shape kinds that
// collide, their world-space form, and the overlap test of sensors.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>

namespace physics {

class b2Shape;
class b2CircleShape;
class b2EdgeShape;
class b2PolygonShape;

constexpr int32_t b2_maxManifoldPoints = 2;

// The features of the two shapes that made a contact point; the four bytes
// read as one key let the next step find the same point again.
struct b2ContactFeature {
    enum Type : uint8_t { e_vertex = 0, e_face = 1 };
    uint8_t indexA;
    uint8_t indexB;
    uint8_t typeA;
    uint8_t typeB;
};

union b2ContactID {
    b2ContactFeature cf;
    uint32_t key;
};

struct b2ManifoldPoint {
    b2Vec2 localPoint;
    float normalImpulse;
    float tangentImpulse;
    b2ContactID id;
};

// Circles: localPoint is circle A's centre, each point's localPoint circle
// B's. Face A: localNormal and localPoint lie on A's reference face, the
// points in B's frame. Face B: the same with A and B exchanged.
struct b2Manifold {
    enum Type : int32_t { e_circles = 0, e_faceA = 1, e_faceB = 2 };
    b2ManifoldPoint points[b2_maxManifoldPoints];
    b2Vec2 localNormal;
    b2Vec2 localPoint;
    Type type;
    int32_t pointCount;
};

// The manifold in world space: the normal points from A to B, each point
// lies midway between the two surfaces.
struct b2WorldManifold {
    void Initialize(const b2Manifold* manifold, const b2Transform& xfA, float radiusA, const b2Transform& xfB,
                    float radiusB);
    b2Vec2 normal;
    b2Vec2 points[b2_maxManifoldPoints];
};

struct b2ClipVertex {
    b2Vec2 v;
    b2ContactID id;
};

// Keeps the part of the segment behind the line normal·x = offset; a cut
// point gets the features (vertexIndexA, input 0's indexB).
int32_t b2ClipSegmentToLine(b2ClipVertex vOut[2], const b2ClipVertex vIn[2], b2Vec2 normal, float offset,
                            int32_t vertexIndexA);

void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                       const b2PolygonShape* polygonB, const b2Transform& xfB);
void b2CollideEdgeAndCircle(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                            const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollideEdgeAndPolygon(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                             const b2PolygonShape* polygonB, const b2Transform& xfB);

// Whether two children touch, skins included.
bool b2TestOverlap(const b2Shape* shapeA, int32_t indexA, const b2Shape* shapeB, int32_t indexB,
                   const b2Transform& xfA, const b2Transform& xfB);

}  // namespace physics
