#include "physics/engine/World.h"

#include "physics/engine/Body.h"
#include "physics/engine/GearJoint.h"
#include "physics/engine/Joint.h"
#include "physics/engine/Settings.h"

#include <new>

namespace physics {

b2World::b2World(b2Vec2 gravity) : m_gravity(gravity) {}

// The block allocator frees every pooled object at once; what fixtures
// took from the heap (a chain's vertices, proxy arrays too large for the
// block allocator) goes first. The broad-phase goes with the contact
// manager without being told about the proxies.
b2World::~b2World()
{
    for (b2Body* body = m_bodyList; body; body = body->m_next)
        for (b2Fixture* f = body->m_fixtureList; f; f = f->m_next) {
            f->m_proxyCount = 0;
            f->Destroy(&m_blockAllocator);
        }
    b2Free(m_toiCandidates);
}

b2Body* b2World::CreateBody(const b2BodyDef* def)
{
    b2Assert(!IsLocked(), "IsLocked() == false");
    if (IsLocked()) return nullptr;
    void* memory = m_blockAllocator.Allocate(sizeof(b2Body));
    if (!memory) return nullptr;
    b2Body* body = new (memory) b2Body(def, this);
    body->m_next = m_bodyList;
    if (m_bodyList) m_bodyList->m_prev = body;
    m_bodyList = body;
    ++m_bodyCount;
    return body;
}

void b2World::DestroyBody(b2Body* body)
{
    b2Assert(m_bodyCount > 0, "m_bodyCount > 0");
    b2Assert(!IsLocked(), "IsLocked() == false");
    if (IsLocked()) return;
    while (b2JointEdge* je = body->m_jointList) {
        if (m_destructionListener) m_destructionListener->SayGoodbye(je->joint);
        DestroyJoint(je->joint);
    }
    body->DestroyContacts();
    b2Fixture* f = body->m_fixtureList;
    while (f) {
        b2Fixture* next = f->m_next;
        if (m_destructionListener) m_destructionListener->SayGoodbye(f);
        f->DestroyProxies(&m_contactManager.m_broadPhase);
        b2Fixture::Free(f, &m_blockAllocator);
        f = next;
    }
    body->m_fixtureList = nullptr;
    body->m_fixtureCount = 0;
    if (body->m_prev) body->m_prev->m_next = body->m_next;
    if (body->m_next) body->m_next->m_prev = body->m_prev;
    if (body == m_bodyList) m_bodyList = body->m_next;
    --m_bodyCount;
    body->~b2Body();
    m_blockAllocator.Free(body, sizeof(b2Body));
}

namespace {

void PushEdge(b2JointEdge* edge, b2Body* body)
{
    edge->prev = nullptr;
    edge->next = body->m_jointList;
    if (body->m_jointList) body->m_jointList->prev = edge;
    body->m_jointList = edge;
}

void UnlinkEdge(b2JointEdge* edge, b2Body* body)
{
    if (edge->prev) edge->prev->next = edge->next;
    if (edge->next) edge->next->prev = edge->prev;
    if (edge == body->m_jointList) body->m_jointList = edge->next;
    edge->prev = edge->next = nullptr;
}

// The contacts between the two bodies see the filter again next collide.
void FlagContactsBetween(b2Body* body, const b2Body* other)
{
    for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
        if (edge->other == other) edge->contact->FlagForFiltering();
}

}  // namespace

b2Joint* b2World::CreateJoint(const b2JointDef* def)
{
    b2Assert(!IsLocked(), "IsLocked() == false");
    if (IsLocked()) return nullptr;
    b2Joint* j = b2Joint::Create(def, &m_blockAllocator);
    if (!j) return nullptr;
    j->m_next = m_jointList;
    if (m_jointList) m_jointList->m_prev = j;
    m_jointList = j;
    ++m_jointCount;
    j->m_edgeA.joint = j;
    j->m_edgeA.other = j->m_bodyB;
    PushEdge(&j->m_edgeA, j->m_bodyA);
    j->m_edgeB.joint = j;
    j->m_edgeB.other = j->m_bodyA;
    PushEdge(&j->m_edgeB, j->m_bodyB);
    if (!def->collideConnected) FlagContactsBetween(def->bodyB, def->bodyA);
    return j;
}

// A gear coupling the joint sits on the joint's second body; it goes
// first, told to the listener, so that no gear outlives a joint it reads.
void b2World::DestroyGearsOf(b2Joint* j)
{
    if (j->GetType() != e_revoluteJoint && j->GetType() != e_prismaticJoint) return;
    b2JointEdge* edge = j->m_bodyB->m_jointList;
    while (edge) {
        b2Joint* other = edge->joint;
        edge = edge->next;
        if (other->GetType() != e_gearJoint || !static_cast<b2GearJoint*>(other)->Couples(j)) continue;
        if (m_destructionListener) m_destructionListener->SayGoodbye(other);
        DestroyJoint(other);
        edge = j->m_bodyB->m_jointList;  // the list changed under the walk
    }
}

void b2World::DestroyJoint(b2Joint* j)
{
    b2Assert(!IsLocked(), "IsLocked() == false");
    if (IsLocked()) return;
    DestroyGearsOf(j);
    const bool collideConnected = j->m_collideConnected;
    if (j->m_prev) j->m_prev->m_next = j->m_next;
    if (j->m_next) j->m_next->m_prev = j->m_prev;
    if (j == m_jointList) m_jointList = j->m_next;
    b2Body* bodyA = j->m_bodyA;
    b2Body* bodyB = j->m_bodyB;
    bodyA->SetAwake(true);
    bodyB->SetAwake(true);
    UnlinkEdge(&j->m_edgeA, bodyA);
    UnlinkEdge(&j->m_edgeB, bodyB);
    b2Joint::Destroy(j, &m_blockAllocator);
    b2Assert(m_jointCount > 0, "m_jointCount > 0");
    --m_jointCount;
    if (!collideConnected) {
        FlagContactsBetween(bodyB, bodyA);
        // The joint kept their overlapping proxies from becoming contacts:
        // the pairs are searched again first thing in the next step, so
        // that bodies freed while overlapping meet without moving first.
        bodyB->TouchProxies();
        m_flags |= e_newFixture;
    }
}

namespace {

// Clears the lock however the step ends: a raised allocation error must not
// leave the world refusing every later change.
class StepLock {
public:
    explicit StepLock(int32_t* flags) : m_flags(flags) { *m_flags |= b2World::e_locked; }
    ~StepLock() { *m_flags &= ~b2World::e_locked; }
    StepLock(const StepLock&) = delete;
    StepLock& operator=(const StepLock&) = delete;

private:
    int32_t* m_flags;
};

}  // namespace

void b2World::Step(float dt, int32_t velocityIterations, int32_t positionIterations)
{
    if (m_flags & e_newFixture) {
        m_contactManager.FindNewContacts();
        m_flags &= ~e_newFixture;
    }
    StepLock lock(&m_flags);
    b2TimeStep step;
    step.dt = dt;
    step.velocityIterations = velocityIterations;
    step.positionIterations = positionIterations;
    step.inv_dt = dt > 0.0f ? 1.0f / dt : 0.0f;
    step.dtRatio = m_inv_dt0 * dt;
    step.warmStarting = m_warmStarting;

    m_contactManager.Collide();
    if (step.dt > 0.0f) {
        m_particleSystem.Solve(step);
        Solve(step);
    }
    if (m_continuousPhysics && step.dt > 0.0f) SolveTOI(step);
    if (step.dt > 0.0f) m_inv_dt0 = step.inv_dt;
    if (m_flags & e_clearForces) ClearForces();
}

void b2World::ClearForces()
{
    for (b2Body* body = m_bodyList; body; body = body->GetNext()) {
        body->m_force.SetZero();
        body->m_torque = 0.0f;
    }
}

void b2World::QueryAABB(b2QueryCallback* callback, const b2AABB& aabb)
{
    struct Wrapper {
        bool QueryCallback(int32_t proxyId)
        {
            auto* proxy = static_cast<b2FixtureProxy*>(broadPhase->GetUserData(proxyId));
            return callback->ReportFixture(proxy->fixture);
        }
        const b2BroadPhase* broadPhase;
        b2QueryCallback* callback;
    };
    Wrapper wrapper{&m_contactManager.m_broadPhase, callback};
    m_contactManager.m_broadPhase.Query(&wrapper, aabb);
    m_particleSystem.QueryAABB(callback, aabb);
}

}  // namespace physics
