/*
 * Keeps the set of live contacts in step with the broad-phase. A new pair passes the cheap
 * refusals, becomes a contact and is then entered in the lookup table, the manager's list and the
 * lists of both bodies; Destroy undoes all of these before freeing the memory. Collide walks the
 * list once and filters, updates or destroys each contact. The table, the lists and the count must
 * change together, or a pair could be created twice or a freed contact be reached.
 */
#include "physics/engine/ContactManager.h"

#include "physics/engine/Body.h"

namespace physics {

b2ContactFilter b2_defaultFilter;
b2ContactListener b2_defaultListener;

namespace {

// The edge is embedded in the contact, so linking allocates nothing, and the new edge becomes the
// head of the body's list.
void LinkEdge(b2ContactEdge* edge, b2Contact* contact, b2Body* body, b2Body* other)
{
    edge->contact = contact;
    edge->other = other;
    edge->prev = nullptr;
    edge->next = body->m_contactList;
    if (body->m_contactList) body->m_contactList->prev = edge;
    body->m_contactList = edge;
}

void UnlinkEdge(b2ContactEdge* edge, b2Body* body)
{
    if (edge->prev) edge->prev->next = edge->next;
    if (edge->next) edge->next->prev = edge->prev;
    if (edge == body->m_contactList) body->m_contactList = edge->next;
}

bool IsActive(const b2Body* body) { return body->IsAwake() && body->m_type != b2_staticBody; }

}  // namespace

b2ContactManager::b2ContactManager(b2BlockAllocator* allocator)
    : m_contactFilter(&b2_defaultFilter), m_contactListener(&b2_defaultListener), m_allocator(allocator)
{
}

void b2ContactManager::AddPair(void* proxyUserDataA, void* proxyUserDataB)
{
    auto* proxyA = static_cast<b2FixtureProxy*>(proxyUserDataA);
    auto* proxyB = static_cast<b2FixtureProxy*>(proxyUserDataB);
    b2Fixture* fixtureA = proxyA->fixture;
    b2Fixture* fixtureB = proxyB->fixture;
    const int32_t indexA = proxyA->childIndex;
    const int32_t indexB = proxyB->childIndex;
    b2Body* bodyA = fixtureA->m_body;
    b2Body* bodyB = fixtureB->m_body;
    if (bodyA == bodyB) return;
    // The broad-phase may report a pair again, for instance after a proxy moved, and a second
    // contact would apply the collision twice.
    if (m_table.Find(fixtureA, indexA, fixtureB, indexB)) return;
    if (!bodyB->ShouldCollide(bodyA)) return;
    if (m_contactFilter && !m_contactFilter->ShouldCollide(fixtureA, fixtureB)) return;

    b2Contact* c = b2Contact::Create(fixtureA, indexA, fixtureB, indexB, m_allocator);
    if (!c) return;
    // The contact is not linked anywhere yet, so a failed insert only has to free it.
    if (!m_table.Insert(c)) {
        b2Contact::Destroy(c, m_allocator);
        return;
    }
    // The kind may have put the fixtures the other way round.
    bodyA = c->m_fixtureA->m_body;
    bodyB = c->m_fixtureB->m_body;
    c->m_prev = nullptr;
    c->m_next = m_contactList;
    if (m_contactList) m_contactList->m_prev = c;
    m_contactList = c;
    LinkEdge(&c->m_nodeA, c, bodyA, bodyB);
    LinkEdge(&c->m_nodeB, c, bodyB, bodyA);
    // A sensor pair has no physical effect, so it lets sleeping bodies sleep.
    if (!c->m_fixtureA->m_isSensor && !c->m_fixtureB->m_isSensor) {
        bodyA->SetAwake(true);
        bodyB->SetAwake(true);
    }
    ++m_contactCount;
}

void b2ContactManager::Destroy(b2Contact* c)
{
    b2Fixture* fixtureA = c->m_fixtureA;
    b2Fixture* fixtureB = c->m_fixtureB;
    b2Body* bodyA = fixtureA->m_body;
    b2Body* bodyB = fixtureB->m_body;
    // Called while the contact is still linked and in the table, so the listener sees it whole.
    if (m_contactListener && c->IsTouching()) m_contactListener->EndContact(c);
    if (c->m_prev) c->m_prev->m_next = c->m_next;
    if (c->m_next) c->m_next->m_prev = c->m_prev;
    if (c == m_contactList) m_contactList = c->m_next;
    m_table.Remove(c);
    UnlinkEdge(&c->m_nodeA, bodyA);
    UnlinkEdge(&c->m_nodeB, bodyB);
    // A body that was resting on this contact may have lost its support and has to move again.
    if (c->m_manifold.pointCount > 0 && !fixtureA->m_isSensor && !fixtureB->m_isSensor) {
        bodyA->SetAwake(true);
        bodyB->SetAwake(true);
    }
    b2Contact::Destroy(c, m_allocator);
    --m_contactCount;
}

// Whether a contact flagged for filtering must go.
bool b2ContactManager::Filtered(b2Contact* c)
{
    if (!(c->m_flags & b2Contact::e_filterFlag)) return false;
    b2Body* bodyA = c->m_fixtureA->m_body;
    b2Body* bodyB = c->m_fixtureB->m_body;
    if (!bodyB->ShouldCollide(bodyA)) return true;
    if (m_contactFilter && !m_contactFilter->ShouldCollide(c->m_fixtureA, c->m_fixtureB)) return true;
    // Cleared only when the contact passes, so filtering is not repeated each step until something
    // flags it anew.
    c->m_flags &= ~b2Contact::e_filterFlag;
    return false;
}

void b2ContactManager::Collide()
{
    b2Contact* c = m_contactList;
    while (c) {
        // Read first, because Destroy and Update's callers may leave c freed by the time the loop
        // moves on.
        b2Contact* next = c->m_next;
        if (Filtered(c)) {
            // Filtering comes before the activity test, so a forbidden contact goes even while
            // both bodies sleep.
            Destroy(c);
        } else if (IsActive(c->m_fixtureA->m_body) || IsActive(c->m_fixtureB->m_body)) {
            const int32_t proxyIdA = c->m_fixtureA->m_proxies[c->m_indexA].proxyId;
            const int32_t proxyIdB = c->m_fixtureB->m_proxies[c->m_indexB].proxyId;
            // This tests the broad-phase boxes, not the shapes: a contact whose shapes have parted
            // lives on, not touching, until the boxes part too.
            if (m_broadPhase.TestOverlap(proxyIdA, proxyIdB))
                c->Update(m_contactListener);
            else
                Destroy(c);
        }
        c = next;
    }
}

}  // namespace physics
