// A fixture attaches its own copy of a shape to a body, with the material
// and the collision filter.
#pragma once

#include "physics/engine/Shape.h"

#include <cstdint>

namespace physics {

class b2Body;
class b2BlockAllocator;
class b2BroadPhase;
class b2Fixture;

struct b2Filter {
    uint32_t categoryBits = 0x0001;
    uint32_t maskBits = 0xFFFF;
    int16_t groupIndex = 0;
};

struct b2FixtureDef {
    const b2Shape* shape = nullptr;  // cloned on creation
    void* userData = nullptr;
    float friction = 0.2f;
    float restitution = 0.0f;
    float density = 0.0f;  // kg/m²
    bool isSensor = false;
    b2Filter filter;
};

// One broad-phase entry per child of the fixture's shape.
struct b2FixtureProxy {
    b2AABB aabb;
    b2Fixture* fixture;
    int32_t childIndex;
    int32_t proxyId;
};

class b2Fixture {
public:
    // Copies the definition, clones its shape into the allocator and makes
    // one empty proxy per shape child.
    void Create(b2BlockAllocator* allocator, b2Body* body, const b2FixtureDef* def);
    // Gives back the shape and the proxy array.
    void Destroy(b2BlockAllocator* allocator);
    // Destroy, then gives back the fixture's own block.
    static void Free(b2Fixture* fixture, b2BlockAllocator* allocator);

    // One broad-phase proxy per shape child at the transform.
    void CreateProxies(b2BroadPhase* broadPhase, const b2Transform& xf);
    void DestroyProxies(b2BroadPhase* broadPhase);
    // Each proxy covers the child at both transforms and moves along.
    void Synchronize(b2BroadPhase* broadPhase, const b2Transform& xf1, const b2Transform& xf2);

    // The shape's mass at the fixture's density.
    void GetMassData(b2MassData* massData) const { m_shape->ComputeMass(massData, m_density); }
    float GetDensity() const { return m_density; }
    b2Shape* GetShape() { return m_shape; }
    b2Body* GetBody() { return m_body; }
    b2Fixture* GetNext() { return m_next; }
    bool IsSensor() const { return m_isSensor; }

    float m_density;
    b2Fixture* m_next;
    b2Body* m_body;
    b2Shape* m_shape;
    float m_friction;
    float m_restitution;
    b2FixtureProxy* m_proxies;
    int32_t m_proxyCount;
    b2Filter m_filter;
    bool m_isSensor;
    void* m_userData;
};

}  // namespace physics
