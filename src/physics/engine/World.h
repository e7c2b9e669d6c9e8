// The world of bodies: its allocators, its body list and its lock.
#pragma once

#include "physics/engine/BlockAllocator.h"
#include "physics/engine/EngineMath.h"
#include "physics/engine/StackAllocator.h"

#include <cstdint>

namespace physics {

class b2Body;
struct b2BodyDef;

class b2World {
public:
    enum Flags : int32_t { e_newFixture = 0x0001, e_locked = 0x0002, e_clearForces = 0x0004 };

    explicit b2World(b2Vec2 gravity);
    ~b2World();
    b2World(const b2World&) = delete;
    b2World& operator=(const b2World&) = delete;

    // Null while the world is locked.
    b2Body* CreateBody(const b2BodyDef* def);
    // Nothing while the world is locked.
    void DestroyBody(b2Body* body);

    bool IsLocked() const { return (m_flags & e_locked) != 0; }
    b2Body* GetBodyList() { return m_bodyList; }
    int32_t GetBodyCount() const { return m_bodyCount; }
    b2Vec2 GetGravity() const { return m_gravity; }
    void SetGravity(b2Vec2 gravity) { m_gravity = gravity; }

    b2BlockAllocator m_blockAllocator;
    b2StackAllocator m_stackAllocator;
    int32_t m_flags = e_clearForces;
    b2Body* m_bodyList = nullptr;
    int32_t m_bodyCount = 0;
    b2Vec2 m_gravity;
    bool m_allowSleep = true;
};

}  // namespace physics
