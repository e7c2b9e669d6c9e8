// The world of bodies: its allocators, its body list, the contact manager
// and the step that moves everything.
#pragma once

#include "physics/engine/BlockAllocator.h"
#include "physics/engine/ContactManager.h"
#include "physics/engine/EngineMath.h"
#include "physics/engine/ParticleSystem.h"
#include "physics/engine/StackAllocator.h"
#include "physics/engine/TimeStep.h"
#include "physics/engine/WorldCallbacks.h"

#include <cstdint>

namespace physics {

class b2Body;
class b2Island;
class b2Joint;
struct b2BodyDef;
struct b2JointDef;

// A contact handled more often than this in one step's time-of-impact pass
// is left alone for the rest of the step.
constexpr int32_t b2_maxSubSteps = 8;
constexpr int32_t b2_maxTOIContacts = 32;

class b2World {
public:
    // e_bulletChanged: a body's bullet flag changed while the world was
    // locked, so the time-of-impact pass lists its candidates again.
    enum Flags : int32_t { e_newFixture = 0x0001, e_locked = 0x0002, e_clearForces = 0x0004, e_bulletChanged = 0x0008 };

    explicit b2World(b2Vec2 gravity);
    ~b2World();
    b2World(const b2World&) = delete;
    b2World& operator=(const b2World&) = delete;

    // Null while the world is locked.
    b2Body* CreateBody(const b2BodyDef* def);
    // Nothing while the world is locked; touching contacts send EndContact
    // and the body's joints go first.
    void DestroyBody(b2Body* body);
    // Null while the world is locked. Does not wake the bodies.
    b2Joint* CreateJoint(const b2JointDef* def);
    // Wakes both bodies; without collide-connected their contacts are
    // filtered again at the next collide. Gears coupling the joint go
    // first, each told to the destruction listener.
    void DestroyJoint(b2Joint* joint);

    // Advances the world by dt; the one count is used for both iterations
    // unless a position count is given.
    void Step(float dt, int32_t velocityIterations, int32_t positionIterations);
    void DrawDebugData();
    // Every fixture whose fat box overlaps the box, until the callback
    // returns false; then the particles inside it, likewise.
    void QueryAABB(b2QueryCallback* callback, const b2AABB& aabb);

    void SetContactListener(b2ContactListener* listener) { m_contactManager.m_contactListener = listener; }
    void SetDestructionListener(b2DestructionListener* listener) { m_destructionListener = listener; }
    void SetDebugDraw(b2Draw* draw) { m_debugDraw = draw; }

    bool IsLocked() const { return (m_flags & e_locked) != 0; }
    b2Body* GetBodyList() { return m_bodyList; }
    int32_t GetBodyCount() const { return m_bodyCount; }
    b2Joint* GetJointList() { return m_jointList; }
    int32_t GetJointCount() const { return m_jointCount; }
    b2Contact* GetContactList() { return m_contactManager.m_contactList; }
    int32_t GetContactCount() const { return m_contactManager.m_contactCount; }
    int32_t GetProxyCount() const { return m_contactManager.m_broadPhase.GetProxyCount(); }
    b2Vec2 GetGravity() const { return m_gravity; }
    b2ParticleSystem& GetParticleSystem() { return m_particleSystem; }
    b2ParticleColor* GetParticleColorBuffer() { return m_particleSystem.GetColorBuffer(); }
    void SetGravity(b2Vec2 gravity) { m_gravity = gravity; }

    b2BlockAllocator m_blockAllocator;
    b2StackAllocator m_stackAllocator;
    int32_t m_flags = e_clearForces;
    b2ContactManager m_contactManager{&m_blockAllocator};
    b2Body* m_bodyList = nullptr;
    int32_t m_bodyCount = 0;
    b2Joint* m_jointList = nullptr;
    int32_t m_jointCount = 0;
    b2Vec2 m_gravity;
    bool m_allowSleep = true;
    b2DestructionListener* m_destructionListener = nullptr;
    b2Draw* m_debugDraw = nullptr;
    float m_inv_dt0 = 0.0f;
    bool m_warmStarting = true;
    bool m_continuousPhysics = true;
    // Last, so it gives its arrays back before the allocators go.
    b2ParticleSystem m_particleSystem{this};

private:
    void Solve(const b2TimeStep& step);
    void SolveTOI(const b2TimeStep& step);
    void GatherToiNeighbours(b2Island* island, b2Body* body, float alpha);
    // Lists the pass's candidates among the contacts from first up to last
    // (not included); false when there is no memory for them.
    bool ListToiCandidates(b2Contact* first, const b2Contact* last);
    bool PushToiCandidate(b2Contact* contact);
    void ClearForces();
    void DrawShape(b2Fixture* fixture, const b2Transform& xf, const b2Color& color);
    // The pulley's ground anchors join it with its kind.
    void DrawJoint(b2Joint* joint);
    void DestroyGearsOf(b2Joint* joint);

    // The contacts the time-of-impact pass can pick (a static, kinematic or
    // bullet body on either side), oldest first; kept between steps so
    // that warm steps allocate nothing.
    b2Contact** m_toiCandidates = nullptr;
    int32_t m_toiCandidateCount = 0;
    int32_t m_toiCandidateCapacity = 0;
};

}  // namespace physics
