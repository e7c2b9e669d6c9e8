// The collision pass of every frame: the candidates search the trees of
// their collision space, the pairs whose object types are joined by a
// Collision event are confirmed with the exact instance test, solid ones
// are put back, and the events run both ways. Main thread only.
#pragma once

#include <cstdint>

// One pass: flush the dirty boxes, find the pairs, fire their events.
void Collision_ProcessEvents();

// Counts of all passes so far, for tests and benchmarks: candidates that
// searched a tree, and pairs found (before the exact test).
struct CollisionPassStats {
    int64_t searches = 0;
    int64_t pairs = 0;
};
const CollisionPassStats& Collision_PassStats();
