// An instance's part in its room's simulation: its body, the fixtures bound
// to it under per-instance ids, and the offset between the instance's
// origin and the body's. The room's world makes, changes and destroys it.
#pragma once

#include "physics/engine/Body.h"
#include "physics/engine/Fixture.h"

#include <cstdint>
#include <unordered_map>

class CPhysicsWorld;

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, physics::b2Body* body, float offsetX, float offsetY, int32_t slot);

    // Takes the next id; the fixture is kept under it when it is the body's.
    int32_t AddFixture(physics::b2Fixture* fixture);
    physics::b2Fixture* FindFixture(int32_t id) const;
    // Moves the body, keeping its angle, and wakes it.
    void SetPosition(float x, float y);
    // A static body given a velocity becomes kinematic; the body is woken.
    void SetLinearVelocity(float vx, float vy);
    // Sets the awake flag and clears the sleep time.
    void Wake();

    CPhysicsWorld* world;  // null once the world went without it
    physics::b2Body* body;
    float offsetX, offsetY;
    float previousX, previousY;
    int32_t categorySlot;
    int32_t nextFixtureId = 0;
    std::unordered_map<int32_t, physics::b2Fixture*> fixtures;
    size_t worldPosition = 0;  // in the world's list of objects
};
