// Debug drawing of the physics world: the engine draws itself through this
// drawer in room units, and an instance's shapes are drawn in outline.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsWorld;

// Script flags: 1 shapes, 2 joints, 4 centres of mass, 8 bounding boxes,
// 64 contact pairs; other bits draw nothing.
void PhysicsDebugDraw_World(CPhysicsWorld* world, int32_t flags);
// The instance's circle and polygon fixtures in the draw colour.
void PhysicsDebugDraw_Instance(CPhysicsWorld* world, CInstance* instance);
