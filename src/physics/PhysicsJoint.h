// Script handles of joints: the id a script holds, the engine joint and
// the world that made it, found through one table for the whole run. Ids
// count up from 1 and are never reused, across rooms too.
#pragma once

#include "physics/engine/Joint.h"

#include <cstdint>

class CPhysicsWorld;

class CPhysicsJoint {
public:
    CPhysicsJoint(CPhysicsWorld* w, physics::b2Joint* j, int32_t i) : world(w), joint(j), id(i) {}

    // Revolute, prismatic and wheel joints only: wakes both bodies first.
    void SetMotor(bool flag);
    // The value codes scripts read and change; a code the kind does not
    // have reads 0 and writes nothing. Lengths use the handle's own world.
    float GetValue(int32_t code) const;
    void SetValue(int32_t code, float value);

    CPhysicsWorld* world;
    physics::b2Joint* joint;
    int32_t id;
};

CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByEngineJoint(const physics::b2Joint* joint);
// Takes the next id and files the handle under it.
CPhysicsJoint* PhysicsJoint_Add(CPhysicsWorld* world, physics::b2Joint* joint);
// Drops the handle from the table and frees it; the engine joint stays.
void PhysicsJoint_Remove(CPhysicsJoint* handle);
