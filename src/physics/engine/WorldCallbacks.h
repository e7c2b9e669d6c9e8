// What the world calls back: the contact filter and listener, box queries,
// the destruction listener and the debug drawer.
#pragma once

#include "physics/engine/EngineMath.h"

#include <cstdint>

namespace physics {

class b2Contact;
class b2Fixture;
class b2Joint;
class b2ParticleGroup;
struct b2Manifold;

// The default: a shared non-zero group decides alone (positive collides,
// negative never); otherwise each side's mask must take the other's category.
class b2ContactFilter {
public:
    virtual ~b2ContactFilter() = default;
    virtual bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB);
};

struct b2ContactImpulse {
    float normalImpulses[2];
    float tangentImpulses[2];
    int32_t count;
};

// The calls come inside the step, while the world is locked.
class b2ContactListener {
public:
    virtual ~b2ContactListener() = default;
    virtual void BeginContact(b2Contact*) {}
    virtual void EndContact(b2Contact*) {}
    virtual void PreSolve(b2Contact*, const b2Manifold*) {}
    virtual void PostSolve(b2Contact*, const b2ContactImpulse*) {}
};

class b2QueryCallback {
public:
    virtual ~b2QueryCallback() = default;
    // false stops the query.
    virtual bool ReportFixture(b2Fixture* fixture) = 0;
    virtual bool ReportParticle(int32_t) { return false; }
};

class b2DestructionListener {
public:
    virtual ~b2DestructionListener() = default;
    virtual void SayGoodbye(int32_t) {}
    virtual void SayGoodbye(b2ParticleGroup*) {}
    virtual void SayGoodbye(b2Fixture*) {}
    virtual void SayGoodbye(b2Joint*) {}
};

struct b2Color {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

class b2Draw {
public:
    enum : uint32_t { e_shapeBit = 0x0001, e_jointBit = 0x0002, e_aabbBit = 0x0004, e_centerOfMassBit = 0x0010 };
    virtual ~b2Draw() = default;
    virtual void DrawPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) = 0;
    virtual void DrawSolidPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) = 0;
    virtual void DrawCircle(b2Vec2 center, float radius, const b2Color& color) = 0;
    virtual void DrawSolidCircle(b2Vec2 center, float radius, b2Vec2 axis, const b2Color& color) = 0;
    virtual void DrawParticles(const b2Vec2*, float, const void*, int32_t) {}
    virtual void DrawSegment(b2Vec2 p1, b2Vec2 p2, const b2Color& color) = 0;
    virtual void DrawTransform(const b2Transform& xf) = 0;

    void SetFlags(uint32_t flags) { m_drawFlags = flags; }
    uint32_t GetFlags() const { return m_drawFlags; }
    uint32_t m_drawFlags = 0;
};

}  // namespace physics
