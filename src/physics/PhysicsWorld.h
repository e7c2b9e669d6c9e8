// The physics world of a room: the engine world with the room's scale
// between room units and metres, the stepping policy, the pause switch,
// the contact pairs recorded during a frame's steps and the 32 collision
// category slots of object types. Main thread only.
#pragma once

#include "physics/PhysicsObject.h"
#include "physics/PhysicsParticles.h"
#include "physics/engine/Collision.h"
#include "physics/engine/Joint.h"
#include "physics/engine/World.h"
#include "physics/engine/WorldCallbacks.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CInstance;
class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsWorld;

constexpr int32_t kPairManifolds = 8;
constexpr int32_t kCategorySlots = 32;
// Engine steps one frame may take, however high the update speed: past it
// the world runs slower than the game instead of stalling the frame.
constexpr int32_t kMaxSubStepsPerFrame = 100;
// Degrees to the engine's radians and back.
constexpr float kPhysicsPi = 3.1415927f;

// One pair of fixtures that touched during the frame's steps, with the
// manifolds it collected.
struct PhysicsContactPair {
    int32_t manifoldCount = 0;
    physics::b2Fixture* fixtureA = nullptr;  // null once the fixture was removed
    physics::b2Fixture* fixtureB = nullptr;
    physics::b2Manifold manifolds[kPairManifolds];
    physics::b2WorldManifold worldManifolds[kPairManifolds];
};

// Records sensor pairs when they begin and solid pairs after every solve.
class PhysicsContactListener : public physics::b2ContactListener {
public:
    explicit PhysicsContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(physics::b2Contact* contact) override;
    void PostSolve(physics::b2Contact* contact, const physics::b2ContactImpulse*) override;

private:
    CPhysicsWorld* m_world;
};

// The engine's goodbyes: a particle group's empties its slot, a joint's
// (a gear going with a joint it coupled) drops its script handle.
class PhysicsGoodbyes : public physics::b2DestructionListener {
public:
    explicit PhysicsGoodbyes(CPhysicsWorld* world) : m_world(world) {}
    void SayGoodbye(physics::b2ParticleGroup* group) override;
    void SayGoodbye(physics::b2Joint* joint) override;
    using physics::b2DestructionListener::SayGoodbye;

private:
    CPhysicsWorld* m_world;
};

struct CategorySlot {
    int32_t objectIndex = -1;  // -1: free
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // One frame: paths, sub-steps, copy-back, collision events.
    void Update(int32_t gameSpeed, bool pathFollowed);
    // Non-zero gravity wakes every dynamic body.
    void SetGravity(float x, float y);

    // Contacts (src/physics/PhysicsContacts.cpp).
    void AddContact(physics::b2Contact* contact);
    bool GetCollisionPoint(const CInstance* instance, int32_t n, float* x, float* y) const;
    bool GetCollisionNormal(const CInstance* instance, int32_t n, float* x, float* y) const;
    // The point count of the current pair's manifolds when the instance is
    // in it, else 0.
    int32_t CollisionPointCount(const CInstance* instance) const;
    // Clears the fixture from every recorded pair.
    void ForgetFixture(const physics::b2Fixture* fixture);
    // Clears every fixture of the body from the recorded pairs.
    void ForgetBody(physics::b2Body* body);

    // Binding (src/physics/PhysicsBinding.cpp). The bound-fixture id, or -1.
    int32_t BindFixture(CPhysicsFixture* definition, CInstance* instance, float ox, float oy, bool offsetMovesBody);
    int32_t AssignCollisionCategory(int32_t objectIndex);
    void RefreshCollisionFilters();

    // Joints (src/physics/PhysicsJoint.cpp): null when the engine made
    // none. Destroying a missing id gives false; a handle of another
    // world's joint is destroyed in that world.
    CPhysicsJoint* CreateJoint(const physics::b2JointDef& def);
    bool DestroyJoint(int32_t id);

    // Destroys the instance's physics object, its joints and its body.
    void DestroyObject(CInstance* instance);
    // Removes a bound fixture; false when the id is not bound.
    bool RemoveFixture(CPhysicsObject* object, int32_t id);
    // The engine check hook: raising (on) or silent.
    static void SetDebug(bool on);

    physics::b2World* engine() { return m_engine.get(); }
    PhysicsParticles& Particles() { return m_particles; }

    int32_t updateSpeed;
    int32_t iterations = 10;
    float scale;
    bool paused = false;
    const PhysicsContactPair* currentPair = nullptr;
    CategorySlot categories[kCategorySlots];

private:
    void StepPaths();
    void ForgetDestroyedAndNotePositions();
    void SubSteps(int32_t gameSpeed);
    bool m_subStepCapNoted = false;  // the cap's console line is written once
    void CopyBack();
    void FireCollisionEvents();
    void AddObject(CPhysicsObject* object);
    void DestroyEngineJoint(physics::b2Joint* joint);
    void DestroyJointsOf(physics::b2Body* body);
    void DestroyAllJoints();
    void DropObject(CPhysicsObject* object);
    bool FindPoint(const CInstance* instance, int32_t n, int32_t* manifold, int32_t* point) const;
    // The pairs' index by their two fixtures in either order, rebuilt before
    // each frame's steps from the entries an error left.
    void IndexPairs();
    using PairKey = std::pair<uintptr_t, uintptr_t>;  // the two fixtures, lower address first
    struct PairKeyHash {
        size_t operator()(const PairKey& k) const { return std::hash<uintptr_t>()(k.first * 31 + k.second); }
    };
    static PairKey KeyOf(const physics::b2Fixture* a, const physics::b2Fixture* b);

    std::vector<PhysicsContactPair> m_pairs;
    int32_t m_pairCount = 0;
    std::unordered_map<PairKey, int32_t, PairKeyHash> m_pairIndex;
    PhysicsContactListener m_listener{this};
    std::unique_ptr<physics::b2World> m_engine;
    // After the engine: its group slots go first.
    PhysicsParticles m_particles{m_engine.get(), &scale};
    PhysicsGoodbyes m_goodbyes{this};
    std::vector<CPhysicsObject*> m_objects;  // every physics object with a body here
};

// The running room's physics world, or null.
CPhysicsWorld* Physics_RoomWorld();
// The error raised when a built-in needs the room's world and it has none.
constexpr const char* kPhysicsNoWorld = "The current room does not have a physics world representation";
