#include "physics/engine/World.h"

#include "physics/engine/Body.h"
#include "physics/engine/Settings.h"

#include <new>

namespace physics {

b2World::b2World(b2Vec2 gravity) : m_gravity(gravity) {}

// The block allocator frees every pooled object at once; what the shapes
// took from the heap (a chain's vertices) goes first.
b2World::~b2World()
{
    for (b2Body* body = m_bodyList; body; body = body->m_next)
        for (b2Fixture* f = body->m_fixtureList; f; f = f->m_next) f->m_shape->~b2Shape();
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
    b2Fixture* f = body->m_fixtureList;
    while (f) {
        b2Fixture* next = f->m_next;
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

}  // namespace physics
