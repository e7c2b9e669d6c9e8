// A rigid body of a world: its type, pose and motion over the step, the
// mass summed from its fixtures, and the force and torque it collects.
#pragma once

#include "physics/engine/Fixture.h"

#include <cstdint>

namespace physics {

class b2World;
struct b2JointEdge;
struct b2ContactEdge;

enum b2BodyType : int32_t { b2_staticBody = 0, b2_kinematicBody = 1, b2_dynamicBody = 2 };

struct b2BodyDef {
    b2BodyType type = b2_staticBody;
    b2Vec2 position;
    float angle = 0.0f;
    b2Vec2 linearVelocity;
    float angularVelocity = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool allowSleep = true;
    bool awake = true;
    bool fixedRotation = false;
    bool bullet = false;
    bool active = true;
    void* userData = nullptr;
    float gravityScale = 1.0f;
};

class b2Body {
public:
    enum Flags : uint16_t {
        e_islandFlag = 0x0001,
        e_awakeFlag = 0x0002,
        e_autoSleepFlag = 0x0004,
        e_bulletFlag = 0x0008,
        e_fixedRotationFlag = 0x0010,
        e_activeFlag = 0x0020,
    };

    b2Body(const b2BodyDef* def, b2World* world);
    ~b2Body() = default;
    b2Body(const b2Body&) = delete;
    b2Body& operator=(const b2Body&) = delete;

    // Null while the world is locked. A fixture with density changes the
    // mass at once.
    b2Fixture* CreateFixture(const b2FixtureDef* def);
    // Nothing while the world is locked.
    void DestroyFixture(b2Fixture* fixture);
    // Mass, centre and inertia from the fixtures; a dynamic body without
    // mass gets 1 kg.
    void ResetMassData();
    // Nothing while the world is locked or when the type is unchanged.
    void SetType(b2BodyType type);
    // Nothing while the world is locked; does not wake the body.
    void SetTransform(b2Vec2 position, float angle);
    void SetAwake(bool flag);
    void SetFixedRotation(bool flag);
    void SetBullet(bool flag);
    // Static bodies ignore it; a non-zero velocity wakes the body.
    void SetLinearVelocity(b2Vec2 v);
    void SetAngularVelocity(float w);
    // These act on dynamic bodies only, and wake them.
    void ApplyForce(b2Vec2 force, b2Vec2 point);
    void ApplyTorque(float torque);
    void ApplyLinearImpulse(b2Vec2 impulse, b2Vec2 point);
    void ApplyAngularImpulse(float impulse);
    // On: proxies for every fixture; off: no proxies and no contacts.
    void SetActive(bool flag);
    // Proxies cover the motion from the sweep's start to the transform.
    void SynchronizeFixtures();
    // Whether a contact with the other body may exist.
    bool ShouldCollide(const b2Body* other) const;
    // Destroys every contact of the body (touching ones send EndContact).
    void DestroyContacts();
    // Moves the sweep's start to alpha and the body there.
    void Advance(float alpha);
    // The transform from the sweep's end.
    void SynchronizeTransform();

    void SetLinearDamping(float damping) { m_linearDamping = damping; }
    void SetAngularDamping(float damping) { m_angularDamping = damping; }
    void SetGravityScale(float scale) { m_gravityScale = scale; }

    b2BodyType GetType() const { return m_type; }
    bool IsAwake() const { return (m_flags & e_awakeFlag) != 0; }
    bool IsActive() const { return (m_flags & e_activeFlag) != 0; }
    b2ContactEdge* GetContactList() { return m_contactList; }
    bool IsBullet() const { return (m_flags & e_bulletFlag) != 0; }
    bool IsFixedRotation() const { return (m_flags & e_fixedRotationFlag) != 0; }
    float GetMass() const { return m_mass; }
    // Inertia about the centre of mass.
    float GetInertia() const { return m_I; }
    b2Vec2 GetWorldCenter() const { return m_sweep.c; }
    b2Vec2 GetLocalCenter() const { return m_sweep.localCenter; }
    const b2Transform& GetTransform() const { return m_xf; }
    b2Vec2 GetPosition() const { return m_xf.p; }
    b2Vec2 GetLocalPoint(b2Vec2 worldPoint) const { return b2MulT(m_xf, worldPoint); }
    b2Vec2 GetLocalVector(b2Vec2 worldVector) const { return b2MulT(m_xf.q, worldVector); }
    float GetAngle() const { return m_sweep.a; }
    b2Vec2 GetLinearVelocity() const { return m_linearVelocity; }
    float GetAngularVelocity() const { return m_angularVelocity; }
    b2Fixture* GetFixtureList() { return m_fixtureList; }
    b2Body* GetNext() { return m_next; }

    b2BodyType m_type;
    uint16_t m_flags;
    int32_t m_islandIndex;
    b2Transform m_xf;
    b2Transform m_xf0;
    b2Sweep m_sweep;
    b2Vec2 m_linearVelocity;
    float m_angularVelocity;
    b2Vec2 m_force;
    float m_torque;
    b2World* m_world;
    b2Body* m_prev;
    b2Body* m_next;
    b2Fixture* m_fixtureList;
    int32_t m_fixtureCount;
    b2JointEdge* m_jointList;
    b2ContactEdge* m_contactList;
    float m_mass, m_invMass;
    float m_I, m_invI;
    float m_linearDamping;
    float m_angularDamping;
    float m_gravityScale;
    float m_sleepTime;
    void* m_userData;

    // Buffers every proxy of the body so that the next pair search looks
    // for its pairs again.
    void TouchProxies();

private:
    bool IsDynamic() const { return m_type == b2_dynamicBody; }
    void SetFlag(uint16_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    void WakeUp();
};

}  // namespace physics
