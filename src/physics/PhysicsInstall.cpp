// The physics subsystem's hooks into the world and the collector.
#include "physics/Physics.h"

#include "core/GarbageCollector.h"
#include "physics/PhysicsBuiltins.h"
#include "physics/PhysicsInstance.h"
#include "physics/PhysicsWorld.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameHeader.h"
#include "vm/ProfileMarker.h"
#include "world/Instance.h"
#include "world/PhysicsHooks.h"

namespace {

// Gives the destination a new, empty world with the settings of the source's world, or, if the
// source has none yet, with the settings stored in the room. Bodies and joints are not copied. The
// rooms must differ, as the destination's world is deleted before the source is read.
void CopyRoomWorld(CRoom* destination, const CRoom* source)
{
    delete destination->physics;
    // Stays null when the source has neither a world nor the flag asking for one.
    destination->physics = nullptr;
    if (const CPhysicsWorld* from = source->physics) {
        auto* world = new CPhysicsWorld(from->scale, from->updateSpeed);
        world->iterations = from->iterations;
        // engine() is not const, hence the cast; gravity is only read.
        const physics::b2Vec2 gravity = const_cast<CPhysicsWorld*>(from)->engine()->GetGravity();
        world->SetGravity(gravity.x, gravity.y);
        destination->physics = world;
    } else if (source->physicsWorld) {
        auto* world = new CPhysicsWorld(source->pixelsToMetres, static_cast<int32_t>(g_GameHeader.gameSpeed));
        world->SetGravity(static_cast<float>(source->gravityX), static_cast<float>(source->gravityY));
        destination->physics = world;
    }
}

void DestroyRoomWorld(CRoom* room)
{
    delete room->physics;
    room->physics = nullptr;
}

// An object in a world is handed to that world to take apart; one without a world is freed here.
void DestroyObject(CInstance* instance)
{
    CPhysicsObject* object = instance->m_physicsObject;
    if (!object) return;
    if (object->world) {
        object->world->DestroyObject(instance);
        return;
    }
    // Cleared first, so the instance does not point at freed memory.
    instance->m_physicsObject = nullptr;
    delete object;
}

// The cast is unchecked: the collector must pass an instance.
void DisposePhysics(CScriptObject* object) { DestroyObject(static_cast<CInstance*>(object)); }

// The room must have a world, as the pointer is used untested.
void Update(CRoom* room, int32_t gameSpeed, bool pathFollowed)
{
    const ProfileMarker marker(ENGINE_STEP_PHYSICS_WORLD_UPDATE);
    room->physics->Update(gameSpeed, pathFollowed);
}

}  // namespace

void Physics_Install()
{
    PhysicsHooks& hooks = World_PhysicsHooks();
    hooks.copyRoomWorld = CopyRoomWorld;
    hooks.destroyRoomWorld = DestroyRoomWorld;
    hooks.destroyObject = DestroyObject;
    hooks.createFixture = Physics_CreateInstanceFixture;
    hooks.update = Update;
    GC_Hooks().disposePhysics = DisposePhysics;
    Builtins_AddRegistrar(BUILTINS_PHYSICS, Physics_RegisterFunctions);
}
