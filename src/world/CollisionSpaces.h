// The collision spaces: one collision tree per space (room layers, other
// non-GUI layers, GUI layers) holding the boxes of the instances that can
// collide, the dirty list of boxes to re-enter before the next pass or
// query, the candidate list the collision pass searches from, and the
// lazy entry of object types into the trees at their first query.
// Instances of different spaces never meet. Main thread only.
#pragma once

#include <cstdint>

class CCollisionTree;
class CInstance;
class CObjectType;

constexpr int32_t kCollisionSpaces = 3;

// 2 on a GUI layer, 1 on any other layer that is not a room layer, else 0.
int32_t Collision_SpaceOf(const CInstance* instance);
// Sets the instance's flags word as the layer code puts it on or takes it
// off a layer: a box in the old space's tree leaves it, and the box is
// dirty for the new space.
void Collision_SetLayerFlags(CInstance* instance, uint32_t flags);
// The space's tree, made empty when there is none.
CCollisionTree* Collision_GetTree(int32_t space);

// A type whose ancestor has its instances in the trees has its own there
// too (an instance of it joins the room).
void Collision_InheritKeeping(CObjectType* object);
// An instance no longer solid leaves the trees unless a query over all
// instances or its object type keeps it there.
void Collision_DropUnlessKept(CInstance* instance);
// Recomputes and re-enters the boxes of the dirty list and empties it.
void Collision_FlushDirty();
// How a query over a target finds its instances: -1 none can match, 1
// through the trees (the type's instances entered now when they were not
// kept yet), 2 one by one. *object is the target's object type (or null).
int32_t Collision_PrepareTarget(int32_t target, CObjectType** object);
// New empty trees refilled from the running room's active instances;
// resetLazy forgets which object types queries had put in the trees.
void Collision_RebuildTrees(bool resetLazy);
// New empty trees and empty dirty and candidate lists (room end, game end).
void Collision_ResetTrees();
// Drops the trees outright: a sweep of many dead instances rebuilds them
// afterwards rather than removing every box.
void Collision_DiscardTrees();

// The candidates of the pass: the head leaves the list (null when empty);
// an instance put back goes to the head.
CInstance* Collision_TakeCandidate();
void Collision_PutBackCandidate(CInstance* instance);

// A query targeted all instances: every instance that can collide is kept
// in the trees until the room is cleared.
bool Collision_AllObjectsQueried();
void Collision_ClearAllObjectsQueried();

// Whether a rollback game runs (set by the rollback layer; off otherwise):
// its managed instances stay out of the trees, and the trees are rebuilt
// when it starts and ends.
bool World_RollbackGameRunning();
void World_SetRollbackGameRunning(bool running);

// Counts for tests and benchmarks.
struct CollisionStats {
    int64_t rebuilds = 0;
};
const CollisionStats& Collision_Stats();
