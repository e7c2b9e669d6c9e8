// Fixture definitions that scripts build: a shape in metres with the
// material and body settings used when the definition is bound. They live
// in a process-wide registry under ids that are never reused.
#pragma once

#include "physics/engine/Fixture.h"
#include "physics/engine/Shape.h"

#include <cstdint>
#include <memory>
#include <vector>

// The most points a polygon definition holds.
constexpr int32_t kFixturePolygonPoints = 32;

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool closed);
    // False when the point is refused (no room, a concave or anti-clockwise
    // polygon, a shape that takes no points); the errors are raised here.
    bool AddPoint(float x, float y);
    // Moves the shape (circle centre, edge ends, polygon and chain vertices).
    void Translate(physics::b2Vec2 offset);
    // Builds the engine shape from the point list; false (with the message
    // naming the object) when the shape has numbers that are not finite or
    // the points cannot make one.
    bool BuildShape(const char* objectName);

    physics::b2Shape* Shape() { return m_shape.get(); }

    float linearDamping = 0, angularDamping = 0;
    bool awake = true;
    bool kinematic = false;
    bool closed = false;
    const int32_t id;
    physics::b2FixtureDef definition;
    std::vector<physics::b2Vec2> points;  // polygon, chain and edge shapes
    bool hasPoints = false;              // whether the shape is built from them

private:
    void Replace(physics::b2Shape* shape, bool keepsPoints);
    bool PolygonIsConvexClockwise() const;
    bool ShapeIsFinite() const;

    std::unique_ptr<physics::b2Shape> m_shape;
};

CPhysicsFixture* PhysicsFixture_Create();
bool PhysicsFixture_Delete(int32_t id);
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
