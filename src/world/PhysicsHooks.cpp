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
