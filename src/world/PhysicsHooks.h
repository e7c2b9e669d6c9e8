// The world's calls into the physics subsystem, which sits above it. Every
// entry left unfilled means "no physics": rooms get no physics world,
// instances no bodies, and the motion step moves instances itself.
#pragma once

#include <cstdint>

class CInstance;
struct CRoom;

struct PhysicsHooks {
    // A room copy gets a new world with the source's settings when the
    // source has a world or its data enables one.
    void (*copyRoomWorld)(CRoom* destination, const CRoom* source) = nullptr;
    // The room's world goes (the room is current): the physics objects of
    // both instance lists go with it.
    void (*destroyRoomWorld)(CRoom* room) = nullptr;
    // Destroys and clears the instance's physics object, if any.
    void (*destroyObject)(CInstance* instance) = nullptr;
    // Binds the fixture the instance's object type describes, when the type
    // uses physics and the room has a world.
    void (*createFixture)(CInstance* instance, CRoom* room) = nullptr;
    // One frame of the room's world (the room has one).
    void (*update)(CRoom* room, int32_t gameSpeed, bool pathFollowed) = nullptr;
};
PhysicsHooks& World_PhysicsHooks();

// Destroys and clears the instance's physics object, if any.
void Instance_DestroyPhysics(CInstance* instance);
// The instance's physics object is destroyed, then made again from its
// object type.
void Instance_RecreatePhysics(CInstance* instance, CRoom* room);
