// A contact between two fixture children whose fat boxes overlap: its
// manifold, its touching state and its material. One kind per pair of
// shape kinds computes the manifold.
#pragma once

#include "physics/engine/Collision.h"
#include "physics/engine/Fixture.h"

#include <cstdint>

namespace physics {

class b2Body;
class b2BlockAllocator;
class b2Contact;
class b2ContactListener;

// One end of a contact, in that body's contact list.
struct b2ContactEdge {
    b2Body* other;
    b2Contact* contact;
    b2ContactEdge* prev;
    b2ContactEdge* next;
};

class b2Contact {
public:
    enum Flags : uint32_t {
        e_islandFlag = 0x0001,
        e_touchingFlag = 0x0002,
        e_enabledFlag = 0x0004,
        e_filterFlag = 0x0008,
        e_bulletHitFlag = 0x0010,
        e_toiFlag = 0x0020,
    };

    // A contact of the kind for the two shapes, fixture A holding the kind
    // named first; null for pairs that never collide (edges and chains
    // among themselves).
    static b2Contact* Create(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB,
                             b2BlockAllocator* allocator);
    static void Destroy(b2Contact* contact, b2BlockAllocator* allocator);

    virtual ~b2Contact() = default;
    // The manifold of the two shapes at these transforms.
    virtual void Evaluate(b2Manifold* manifold, const b2Transform& xfA, const b2Transform& xfB) = 0;

    // New manifold, impulses carried over by feature key, touching state
    // and the listener's begin, end and pre-solve calls.
    void Update(b2ContactListener* listener);

    b2Manifold* GetManifold() { return &m_manifold; }
    bool IsTouching() const { return (m_flags & e_touchingFlag) != 0; }
    bool IsEnabled() const { return (m_flags & e_enabledFlag) != 0; }
    void SetEnabled(bool flag) { m_flags = flag ? (m_flags | e_enabledFlag) : (m_flags & ~e_enabledFlag); }
    void FlagForFiltering() { m_flags |= e_filterFlag; }
    b2Contact* GetNext() { return m_next; }
    b2Fixture* GetFixtureA() { return m_fixtureA; }
    b2Fixture* GetFixtureB() { return m_fixtureB; }
    int32_t GetChildIndexA() const { return m_indexA; }
    int32_t GetChildIndexB() const { return m_indexB; }
    float GetFriction() const { return m_friction; }

    uint32_t m_flags;
    b2Contact* m_prev;
    b2Contact* m_next;
    b2ContactEdge m_nodeA;
    b2ContactEdge m_nodeB;
    b2Fixture* m_fixtureA;
    b2Fixture* m_fixtureB;
    int32_t m_indexA;
    int32_t m_indexB;
    b2Manifold m_manifold;
    int32_t m_toiCount;
    float m_toi;
    float m_friction;
    float m_restitution;
    float m_tangentSpeed;

protected:
    b2Contact(b2Fixture* fixtureA, int32_t indexA, b2Fixture* fixtureB, int32_t indexB);
};

}  // namespace physics
