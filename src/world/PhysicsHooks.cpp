// The world's side of the physics hooks: the record and the instance
// operations that go through it.
#include "world/PhysicsHooks.h"

#include "world/Instance.h"

namespace {
PhysicsHooks g_physicsHooks;
}

PhysicsHooks& World_PhysicsHooks() { return g_physicsHooks; }

void Instance_DestroyPhysics(CInstance* instance)
{
    if (instance->m_physicsObject && g_physicsHooks.destroyObject) g_physicsHooks.destroyObject(instance);
}

void Instance_RecreatePhysics(CInstance* instance, CRoom* room)
{
    Instance_DestroyPhysics(instance);
    if (g_physicsHooks.createFixture) g_physicsHooks.createFixture(instance, room);
}

PhysicsMarker::PhysicsMarker(int32_t kind, int32_t id) : m_open(g_physicsHooks.beginMarker && g_physicsHooks.endMarker)
{
    if (m_open) g_physicsHooks.beginMarker(kind, id);
}

PhysicsMarker::~PhysicsMarker()
{
    if (m_open) g_physicsHooks.endMarker();
}
