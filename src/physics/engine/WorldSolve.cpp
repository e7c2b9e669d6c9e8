// The world step's island solve and its time-of-impact pass.
#include "physics/engine/Body.h"
#include "physics/engine/Island.h"
#include "physics/engine/Joint.h"
#include "physics/engine/TimeOfImpact.h"
#include "physics/engine/World.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace physics {

namespace {

// An array from the stack allocator, given back when it goes out of scope
// (also when an allocation error unwinds the step).
template <typename T>
class ScratchArray {
public:
    ScratchArray(b2StackAllocator* allocator, int32_t count)
        : m_allocator(allocator),
          m_data(static_cast<T*>(allocator->Allocate(count * static_cast<int32_t>(sizeof(T)))))
    {
    }
    ~ScratchArray() { m_allocator->Free(m_data); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    T& operator[](int32_t i) { return m_data[i]; }

private:
    b2StackAllocator* m_allocator;
    T* m_data;
};

bool IsSensorContact(const b2Contact* c) { return c->m_fixtureA->m_isSensor || c->m_fixtureB->m_isSensor; }

// Awake, but the sleep timer runs on: clearing it here would keep every
// island awake for ever.
void Wake(b2Body* body) { body->m_flags |= b2Body::e_awakeFlag; }

// Marks the body and pushes it for the island search.
void Push(ScratchArray<b2Body*>& stack, int32_t* stackCount, b2Body* body)
{
    stack[(*stackCount)++] = body;
    body->m_flags |= b2Body::e_islandFlag;
}

// The body's joints to active bodies join the island; their other bodies
// carry the search on.
void AddJoints(b2Island* island, b2Body* b, ScratchArray<b2Body*>& stack, int32_t* stackCount)
{
    for (b2JointEdge* je = b->m_jointList; je; je = je->next) {
        if (je->joint->m_islandFlag) continue;
        b2Body* other = je->other;
        if (!other->IsActive()) continue;
        island->Add(je->joint);
        je->joint->m_islandFlag = true;
        if (other->m_flags & b2Body::e_islandFlag) continue;
        Push(stack, stackCount, other);
    }
}

// Grows an island depth-first from the seed over touching contacts and
// joints; static bodies join but do not carry the search on.
void BuildIsland(b2Island* island, b2Body* seed, ScratchArray<b2Body*>& stack)
{
    int32_t stackCount = 0;
    Push(stack, &stackCount, seed);
    while (stackCount > 0) {
        b2Body* b = stack[--stackCount];
        island->Add(b);
        Wake(b);
        if (b->m_type == b2_staticBody) continue;
        for (b2ContactEdge* ce = b->m_contactList; ce; ce = ce->next) {
            b2Contact* contact = ce->contact;
            if (contact->m_flags & b2Contact::e_islandFlag) continue;
            if (!contact->IsEnabled() || !contact->IsTouching() || IsSensorContact(contact)) continue;
            island->Add(contact);
            contact->m_flags |= b2Contact::e_islandFlag;
            b2Body* other = ce->other;
            if (other->m_flags & b2Body::e_islandFlag) continue;
            Push(stack, &stackCount, other);
        }
        AddJoints(island, b, stack, &stackCount);
    }
}

}  // namespace

void b2World::Solve(const b2TimeStep& step)
{
    for (b2Body* b = m_bodyList; b; b = b->m_next) b->m_xf0 = b->m_xf;
    {
        b2Island island(m_bodyCount, m_contactManager.m_contactCount, m_jointCount, &m_stackAllocator,
                        m_contactManager.m_contactListener);
        for (b2Body* b = m_bodyList; b; b = b->m_next) b->m_flags &= ~b2Body::e_islandFlag;
        for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) c->m_flags &= ~b2Contact::e_islandFlag;
        for (b2Joint* j = m_jointList; j; j = j->m_next) j->m_islandFlag = false;

        ScratchArray<b2Body*> stack(&m_stackAllocator, m_bodyCount);
        for (b2Body* seed = m_bodyList; seed; seed = seed->m_next) {
            if (seed->m_flags & b2Body::e_islandFlag) continue;
            if (!seed->IsAwake() || !seed->IsActive() || seed->m_type == b2_staticBody) continue;
            island.Clear();
            BuildIsland(&island, seed, stack);
            island.Solve(step, m_gravity, m_allowSleep);
            // A static body may join other islands too.
            for (int32_t i = 0; i < island.m_bodyCount; ++i) {
                b2Body* b = island.m_bodies[i];
                if (b->m_type == b2_staticBody) b->m_flags &= ~b2Body::e_islandFlag;
            }
        }
    }
    for (b2Body* b = m_bodyList; b; b = b->GetNext()) {
        if (!(b->m_flags & b2Body::e_islandFlag) || b->m_type == b2_staticBody) continue;
        b->SynchronizeFixtures();
    }
    m_contactManager.FindNewContacts();
}

namespace {

struct ToiEvent {
    b2Contact* contact = nullptr;
    float alpha = 1.0f;
};

bool IsActiveForToi(const b2Body* b) { return b->IsAwake() && b->m_type != b2_staticBody; }
bool CollidesContinuously(const b2Body* b) { return b->IsBullet() || b->m_type != b2_dynamicBody; }

// The cached or computed fraction of the step at which the contact's
// shapes first touch; 1 when they do not, -1 when the contact is no
// candidate.
float ContactAlpha(b2Contact* c)
{
    if (c->m_flags & b2Contact::e_toiFlag) return c->m_toi;
    if (IsSensorContact(c)) return -1.0f;
    b2Body* bA = c->m_fixtureA->m_body;
    b2Body* bB = c->m_fixtureB->m_body;
    if (!IsActiveForToi(bA) && !IsActiveForToi(bB)) return -1.0f;
    if (!CollidesContinuously(bA) && !CollidesContinuously(bB)) return -1.0f;
    // Both sweeps from the same moment.
    float alpha0 = bA->m_sweep.alpha0;
    if (bA->m_sweep.alpha0 < bB->m_sweep.alpha0) {
        alpha0 = bB->m_sweep.alpha0;
        bA->m_sweep.Advance(alpha0);
    } else if (bB->m_sweep.alpha0 < bA->m_sweep.alpha0) {
        alpha0 = bA->m_sweep.alpha0;
        bB->m_sweep.Advance(alpha0);
    }
    b2TOIInput input;
    input.proxyA.Set(c->m_fixtureA->m_shape, c->m_indexA);
    input.proxyB.Set(c->m_fixtureB->m_shape, c->m_indexB);
    input.sweepA = bA->m_sweep;
    input.sweepB = bB->m_sweep;
    input.tMax = 1.0f;
    b2TOIOutput output;
    b2TimeOfImpact(&output, &input);
    const float alpha = output.state == b2TOIOutput::e_touching
                            ? b2MinOf(alpha0 + (1.0f - alpha0) * output.t, 1.0f)
                            : 1.0f;
    c->m_toi = alpha;
    c->m_flags |= b2Contact::e_toiFlag;
    return alpha;
}

// The contact list's order decides ties, so candidates are visited newest
// first, as the list holds them.
void Consider(ToiEvent* event, b2Contact* c)
{
    if (!c->IsEnabled() || c->m_toiCount > b2_maxSubSteps) return;
    const float alpha = ContactAlpha(c);
    if (alpha >= 0.0f && alpha < event->alpha) *event = {c, alpha};
}

// From the candidates (oldest first), or from the whole list when they
// could not be listed.
ToiEvent FindEarliestEvent(b2Contact* const* candidates, int32_t count, b2Contact* list)
{
    ToiEvent event;
    if (candidates) {
        for (int32_t i = count - 1; i >= 0; --i) Consider(&event, candidates[i]);
        return event;
    }
    for (b2Contact* c = list; c; c = c->m_next) Consider(&event, c);
    return event;
}

// Any other contact gives -1 in ContactAlpha before it touches anything,
// and a body's type cannot change inside the step.
bool IsToiCandidate(const b2Contact* c)
{
    return CollidesContinuously(c->m_fixtureA->m_body) || CollidesContinuously(c->m_fixtureB->m_body);
}

void RestoreSweep(b2Body* body, const b2Sweep& sweep)
{
    body->m_sweep = sweep;
    body->SynchronizeTransform();
}

}  // namespace

void b2World::SolveTOI(const b2TimeStep& step)
{
    b2Island island(2 * b2_maxTOIContacts, b2_maxTOIContacts, 0, &m_stackAllocator,
                    m_contactManager.m_contactListener);
    for (b2Body* b = m_bodyList; b; b = b->m_next) {
        b->m_flags &= ~b2Body::e_islandFlag;
        b->m_sweep.alpha0 = 0.0f;
    }
    for (b2Contact* c = m_contactManager.m_contactList; c; c = c->m_next) {
        c->m_flags &= ~(b2Contact::e_toiFlag | b2Contact::e_islandFlag);
        c->m_toiCount = 0;
        c->m_toi = 1.0f;
    }
    m_flags &= ~e_bulletChanged;
    m_toiCandidateCount = 0;
    bool listed = ListToiCandidates(m_contactManager.m_contactList, nullptr);
    for (;;) {
        if (m_flags & e_bulletChanged) {
            m_flags &= ~e_bulletChanged;
            m_toiCandidateCount = 0;
            listed = ListToiCandidates(m_contactManager.m_contactList, nullptr);
        }
        const ToiEvent event = FindEarliestEvent(listed ? m_toiCandidates : nullptr, m_toiCandidateCount,
                                                 m_contactManager.m_contactList);
        if (!event.contact || event.alpha > 1.0f - 10.0f * b2_epsilon) break;
        b2Contact* minContact = event.contact;
        b2Body* bA = minContact->m_fixtureA->m_body;
        b2Body* bB = minContact->m_fixtureB->m_body;
        const b2Sweep backup1 = bA->m_sweep;
        const b2Sweep backup2 = bB->m_sweep;
        bA->Advance(event.alpha);
        bB->Advance(event.alpha);
        minContact->Update(m_contactManager.m_contactListener);
        minContact->m_flags &= ~b2Contact::e_toiFlag;
        ++minContact->m_toiCount;
        if (!minContact->IsEnabled() || !minContact->IsTouching()) {
            // Grazed: this contact is done for the step.
            minContact->SetEnabled(false);
            RestoreSweep(bA, backup1);
            RestoreSweep(bB, backup2);
            continue;
        }
        bA->SetAwake(true);
        bB->SetAwake(true);
        island.Clear();
        island.Add(bA);
        island.Add(bB);
        island.Add(minContact);
        bA->m_flags |= b2Body::e_islandFlag;
        bB->m_flags |= b2Body::e_islandFlag;
        minContact->m_flags |= b2Contact::e_islandFlag;
        GatherToiNeighbours(&island, bA, event.alpha);
        GatherToiNeighbours(&island, bB, event.alpha);

        b2TimeStep subStep;
        subStep.dt = (1.0f - event.alpha) * step.dt;
        subStep.inv_dt = 1.0f / subStep.dt;
        subStep.dtRatio = 1.0f;
        subStep.positionIterations = 20;
        subStep.velocityIterations = step.velocityIterations;
        subStep.warmStarting = false;
        island.SolveTOI(subStep, bA->m_islandIndex, bB->m_islandIndex);

        for (int32_t i = 0; i < island.m_bodyCount; ++i) {
            b2Body* body = island.m_bodies[i];
            body->m_flags &= ~b2Body::e_islandFlag;
            if (body->m_type != b2_dynamicBody) continue;
            body->SynchronizeFixtures();
            // Its contacts' impact times are stale now.
            for (b2ContactEdge* ce = body->m_contactList; ce; ce = ce->next)
                ce->contact->m_flags &= ~(b2Contact::e_toiFlag | b2Contact::e_islandFlag);
        }
        // New contacts may appear where bodies moved; nothing is destroyed
        // while the world is locked, so the new ones are those before the
        // old head.
        const b2Contact* oldHead = m_contactManager.m_contactList;
        m_contactManager.FindNewContacts();
        listed = listed && ListToiCandidates(m_contactManager.m_contactList, oldHead);
    }
}

bool b2World::PushToiCandidate(b2Contact* contact)
{
    if (m_toiCandidateCount == m_toiCandidateCapacity) {
        if (m_toiCandidateCapacity > INT32_MAX / 2 / static_cast<int32_t>(sizeof(b2Contact*))) return false;
        const int32_t capacity = b2MaxOf(64, 2 * m_toiCandidateCapacity);
        auto* grown = static_cast<b2Contact**>(b2Alloc(capacity * static_cast<int32_t>(sizeof(b2Contact*))));
        if (!grown) return false;
        if (m_toiCandidateCount > 0) std::memcpy(grown, m_toiCandidates, m_toiCandidateCount * sizeof(b2Contact*));
        b2Free(m_toiCandidates);
        m_toiCandidates = grown;
        m_toiCandidateCapacity = capacity;
    }
    m_toiCandidates[m_toiCandidateCount++] = contact;
    return true;
}

// Appended oldest first: the list runs from the newest.
bool b2World::ListToiCandidates(b2Contact* first, const b2Contact* last)
{
    const int32_t start = m_toiCandidateCount;
    for (b2Contact* c = first; c != last; c = c->m_next)
        if (IsToiCandidate(c) && !PushToiCandidate(c)) return false;
    if (m_toiCandidateCount > start) std::reverse(m_toiCandidates + start, m_toiCandidates + m_toiCandidateCount);
    return true;
}

// Adds the touching contacts of a dynamic event body, and their other
// bodies moved to the event's time, while the island has room.
void b2World::GatherToiNeighbours(b2Island* island, b2Body* body, float alpha)
{
    if (body->m_type != b2_dynamicBody) return;
    for (b2ContactEdge* ce = body->m_contactList; ce; ce = ce->next) {
        if (island->m_bodyCount == island->m_bodyCapacity || island->m_contactCount == island->m_contactCapacity)
            break;
        b2Contact* contact = ce->contact;
        if (contact->m_flags & b2Contact::e_islandFlag) continue;
        b2Body* other = ce->other;
        if (other->m_type == b2_dynamicBody && !body->IsBullet() && !other->IsBullet()) continue;
        if (IsSensorContact(contact)) continue;
        const b2Sweep backup = other->m_sweep;
        const bool inIsland = (other->m_flags & b2Body::e_islandFlag) != 0;
        if (!inIsland) other->Advance(alpha);
        contact->Update(m_contactManager.m_contactListener);
        if (!contact->IsEnabled() || !contact->IsTouching()) {
            RestoreSweep(other, backup);
            continue;
        }
        contact->m_flags |= b2Contact::e_islandFlag;
        island->Add(contact);
        if (inIsland) continue;
        other->m_flags |= b2Body::e_islandFlag;
        if (other->m_type != b2_staticBody) other->SetAwake(true);
        island->Add(other);
    }
}

}  // namespace physics
