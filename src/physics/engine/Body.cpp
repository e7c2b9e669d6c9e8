/*
 * Keeps a rigid body's motion, mass and lists of fixtures and contacts consistent with the world
 * that owns it. The pose is held twice, as the transform of the body's origin and as the sweep of
 * its centre of mass, and localCenter converts one into the other. Fixtures live in the world's
 * block allocator and have broad-phase proxies only while the body is active. Adding or removing
 * fixtures and changing type, activity or transform do nothing while the world is locked. Forces
 * gather until a step uses them, whereas impulses change the velocity at once.
 */
#include "physics/engine/Body.h"

#include "physics/engine/Contact.h"
#include "physics/engine/Joint.h"
#include "physics/engine/World.h"

#include <new>

namespace physics {

// A dynamic body starts with mass 1, the value ResetMassData also falls back to without dense
// fixtures. Other types get 0, which makes them immovable to the solver. Copying m_mass into
// m_invMass works for these two values and needs m_mass to be declared first.
b2Body::b2Body(const b2BodyDef* def, b2World* world)
    : m_type(def->type),
      m_flags(0),
      m_islandIndex(0),
      m_linearVelocity(def->linearVelocity),
      m_angularVelocity(def->angularVelocity),
      m_torque(0.0f),
      m_world(world),
      m_prev(nullptr),
      m_next(nullptr),
      m_fixtureList(nullptr),
      m_fixtureCount(0),
      m_jointList(nullptr),
      m_contactList(nullptr),
      m_mass(def->type == b2_dynamicBody ? 1.0f : 0.0f),
      m_invMass(m_mass),
      m_I(0.0f),
      m_invI(0.0f),
      m_linearDamping(def->linearDamping),
      m_angularDamping(def->angularDamping),
      m_gravityScale(def->gravityScale),
      m_sleepTime(0.0f),
      m_userData(def->userData)
{
    SetFlag(e_bulletFlag, def->bullet);
    SetFlag(e_fixedRotationFlag, def->fixedRotation);
    SetFlag(e_autoSleepFlag, def->allowSleep);
    SetFlag(e_awakeFlag, def->awake);
    SetFlag(e_activeFlag, def->active);
    m_xf.Set(def->position, def->angle);
    m_xf0 = m_xf;
    // Without fixtures the centre of mass lies on the origin; ResetMassData separates them later.
    m_sweep.c0 = m_sweep.c = def->position;
    m_sweep.a0 = m_sweep.a = def->angle;
}

// Gives null, with the body unchanged, when the world is locked or the allocator has no memory.
b2Fixture* b2Body::CreateFixture(const b2FixtureDef* def)
{
    if (m_world->IsLocked()) return nullptr;
    b2BlockAllocator* allocator = &m_world->m_blockAllocator;
    void* memory = allocator->Allocate(sizeof(b2Fixture));
    if (!memory) return nullptr;
    b2Fixture* fixture = new (memory) b2Fixture;
    fixture->Create(allocator, this, def);
    // An inactive body's fixture gets its proxies later, from SetActive.
    if (IsActive()) fixture->CreateProxies(&m_world->m_contactManager.m_broadPhase, m_xf);
    fixture->m_next = m_fixtureList;
    m_fixtureList = fixture;
    ++m_fixtureCount;
    if (fixture->m_density > 0.0f) ResetMassData();
    m_world->m_flags |= b2World::e_newFixture;
    return fixture;
}

void b2Body::DestroyFixture(b2Fixture* fixture)
{
    if (m_world->IsLocked() || !fixture || fixture->m_body != this) return;
    // Walking the links rather than the fixtures lets the head be removed without a special case.
    for (b2Fixture** link = &m_fixtureList; *link; link = &(*link)->m_next) {
        if (*link != fixture) continue;
        *link = fixture->m_next;
        break;
    }
    b2ContactEdge* edge = m_contactList;
    while (edge) {
        b2Contact* c = edge->contact;
        // Read before Destroy, because the edge is part of the contact being destroyed.
        edge = edge->next;
        if (c->m_fixtureA == fixture || c->m_fixtureB == fixture) m_world->m_contactManager.Destroy(c);
    }
    if (IsActive()) fixture->DestroyProxies(&m_world->m_contactManager.m_broadPhase);
    // Freed last, since contacts and proxies still refer to the fixture.
    b2Fixture::Free(fixture, &m_world->m_blockAllocator);
    --m_fixtureCount;
    ResetMassData();
}

void b2Body::ResetMassData()
{
    m_mass = m_invMass = m_I = m_invI = 0.0f;
    m_sweep.localCenter.SetZero();
    if (!IsDynamic()) {
        // Non-dynamic bodies keep zero mass and have their centre on the origin.
        m_sweep.c0 = m_sweep.c = m_xf.p;
        m_sweep.a0 = m_sweep.a;
        return;
    }
    b2Vec2 localCenter;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) {
        if (f->m_density == 0.0f) continue;
        b2MassData massData;
        f->GetMassData(&massData);
        m_mass += massData.mass;
        // Sums centres weighted by mass: 2 kg at x = 0 and 1 kg at x = 3 give 3, which the
        // division by the total of 3 turns into x = 1.
        localCenter += massData.mass * massData.center;
        m_I += massData.I;
    }
    if (m_mass > 0.0f) {
        m_invMass = 1.0f / m_mass;
        localCenter *= m_invMass;
    } else {
        m_mass = m_invMass = 1.0f;
        localCenter.SetZero();
    }
    // Fixed rotation leaves the inverse inertia at 0, so torques and angular impulses cannot turn
    // the body.
    if (m_I > 0.0f && !IsFixedRotation()) {
        // About the centre of mass rather than the body origin.
        m_I -= m_mass * b2Dot(localCenter, localCenter);
        m_invI = 1.0f / m_I;
    } else {
        m_I = m_invI = 0.0f;
    }
    // Saved for the velocity correction below: at angular velocity 2, a centre moving by (1, 0)
    // adds (0, 2).
    const b2Vec2 oldCenter = m_sweep.c;
    m_sweep.localCenter = localCenter;
    m_sweep.c0 = m_sweep.c = b2Mul(m_xf, localCenter);
    // The point moving with the old centre keeps its velocity.
    m_linearVelocity += b2Cross(m_angularVelocity, m_sweep.c - oldCenter);
}

void b2Body::SetType(b2BodyType type)
{
    if (m_world->IsLocked() || m_type == type) return;
    m_type = type;
    // Must follow the type change, because it asks IsDynamic.
    ResetMassData();
    if (m_type == b2_staticBody) {
        m_linearVelocity.SetZero();
        m_angularVelocity = 0.0f;
        // Start and end of the sweep are made equal so that SynchronizeFixtures covers no leftover
        // motion.
        m_sweep.a0 = m_sweep.a;
        m_sweep.c0 = m_sweep.c;
        SynchronizeFixtures();
    }
    SetAwake(true);
    m_force.SetZero();
    m_torque = 0.0f;
    // Old contacts were allowed under the old type; ShouldCollide depends on it.
    DestroyContacts();
    // Pairs that suit the new type are found at the next search.
    TouchProxies();
}

void b2Body::TouchProxies()
{
    // Touching marks a proxy for the next pair search although it has not moved.
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next)
        for (int32_t i = 0; i < f->m_proxyCount; ++i) broadPhase->TouchProxy(f->m_proxies[i].proxyId);
}

void b2Body::DestroyContacts()
{
    b2ContactEdge* edge = m_contactList;
    while (edge) {
        b2ContactEdge* next = edge->next;
        m_world->m_contactManager.Destroy(edge->contact);
        edge = next;
    }
    m_contactList = nullptr;
}

void b2Body::SetActive(bool flag)
{
    // Inside a step the contacts it would destroy are still being read.
    if (m_world->IsLocked() || IsActive() == flag) return;
    SetFlag(e_activeFlag, flag);
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next)
        flag ? f->CreateProxies(broadPhase, m_xf) : f->DestroyProxies(broadPhase);
    // Contacts cannot outlive the proxies whose overlap they stand for.
    if (!flag) DestroyContacts();
}

void b2Body::SynchronizeFixtures()
{
    // Rebuilds the origin's transform at the start of the sweep, so the proxies cover the whole
    // move. With c0 = (5, 0), localCenter = (1, 0) and angle 0, the origin was at (4, 0).
    b2Transform xf1;
    xf1.q.Set(m_sweep.a0);
    xf1.p = m_sweep.c0 - b2Mul(xf1.q, m_sweep.localCenter);
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->Synchronize(broadPhase, xf1, m_xf);
}

// A joint without collide-connected keeps its two bodies apart.
bool b2Body::ShouldCollide(const b2Body* other) const
{
    // At least one of the two has to be dynamic.
    if (m_type != b2_dynamicBody && other->m_type != b2_dynamicBody) return false;
    for (const b2JointEdge* je = m_jointList; je; je = je->next)
        if (je->other == other && !je->joint->m_collideConnected) return false;
    return true;
}

void b2Body::SetTransform(b2Vec2 position, float angle)
{
    if (m_world->IsLocked()) return;
    m_xf.Set(position, angle);
    m_xf0 = m_xf;
    m_sweep.c = b2Mul(m_xf, m_sweep.localCenter);
    m_sweep.a = angle;
    // A teleport is not motion: equal ends keep the path between the old and new place from being
    // swept. Velocities are kept.
    m_sweep.c0 = m_sweep.c;
    m_sweep.a0 = angle;
    b2BroadPhase* broadPhase = &m_world->m_contactManager.m_broadPhase;
    for (b2Fixture* f = m_fixtureList; f; f = f->m_next) f->Synchronize(broadPhase, m_xf, m_xf);
    m_world->m_contactManager.FindNewContacts();
}

void b2Body::SetAwake(bool flag)
{
    if (flag) {
        WakeUp();
        return;
    }
    // Sleep discards velocity and gathered forces, so nothing resumes on waking.
    m_flags &= ~e_awakeFlag;
    m_sleepTime = 0.0f;
    m_linearVelocity.SetZero();
    m_angularVelocity = 0.0f;
    m_force.SetZero();
    m_torque = 0.0f;
}

void b2Body::WakeUp()
{
    // A body already awake keeps its sleep timer running.
    if (IsAwake()) return;
    m_flags |= e_awakeFlag;
    m_sleepTime = 0.0f;
}

void b2Body::SetFixedRotation(bool flag)
{
    if (IsFixedRotation() == flag) return;
    SetFlag(e_fixedRotationFlag, flag);
    m_angularVelocity = 0.0f;
    // Recomputes the inertia, which the flag forces to 0 or lets return.
    ResetMassData();
}

void b2Body::SetBullet(bool flag)
{
    // A listener inside the step's time-of-impact pass changes its candidates.
    if (m_world->IsLocked() && IsBullet() != flag) m_world->m_flags |= b2World::e_bulletChanged;
    SetFlag(e_bulletFlag, flag);
}

void b2Body::SetLinearVelocity(b2Vec2 v)
{
    if (m_type == b2_staticBody) return;
    // Setting zero velocity does not wake a sleeping body.
    if (b2Dot(v, v) > 0.0f) WakeUp();
    m_linearVelocity = v;
}

void b2Body::SetAngularVelocity(float w)
{
    if (m_type == b2_staticBody) return;
    if (w * w > 0.0f) WakeUp();
    m_angularVelocity = w;
}

void b2Body::ApplyForce(b2Vec2 force, b2Vec2 point)
{
    if (!IsDynamic()) return;
    WakeUp();
    m_force += force;
    // Force off the centre also turns the body: (0, 3) applied at (2, 0) from the centre adds a
    // torque of 6.
    m_torque += b2Cross(point - m_sweep.c, force);
}

void b2Body::ApplyTorque(float torque)
{
    if (!IsDynamic()) return;
    WakeUp();
    m_torque += torque;
}

void b2Body::ApplyLinearImpulse(b2Vec2 impulse, b2Vec2 point)
{
    if (!IsDynamic()) return;
    WakeUp();
    m_linearVelocity += m_invMass * impulse;
    m_angularVelocity += m_invI * b2Cross(point - m_sweep.c, impulse);
}

void b2Body::ApplyAngularImpulse(float impulse)
{
    if (!IsDynamic()) return;
    WakeUp();
    m_angularVelocity += m_invI * impulse;
}

void b2Body::Advance(float alpha)
{
    // Moves the sweep's start to alpha, then the end is pulled back onto it, dropping the rest of
    // the motion.
    m_sweep.Advance(alpha);
    m_sweep.c = m_sweep.c0;
    m_sweep.a = m_sweep.a0;
    SynchronizeTransform();
}

void b2Body::SynchronizeTransform()
{
    // The rotation comes first because the position is derived with it.
    m_xf.q.Set(m_sweep.a);
    m_xf.p = m_sweep.c - b2Mul(m_xf.q, m_sweep.localCenter);
}

}  // namespace physics
