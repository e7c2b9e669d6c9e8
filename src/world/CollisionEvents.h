// The collision pass of every frame: the candidates search the trees of
// their collision space, the pairs whose object types are joined by a
// Collision event are confirmed with the exact instance test, solid ones
// are put back, and the events run both ways. Main thread only.
#pragma once

#include <cstdint>

// What the pass asks of the debugging tools; unfilled, no profiler marks it.
struct CollisionEventHooks {
    void (*beginMarker)(int32_t marker) = nullptr;
    void (*endMarker)(int32_t marker) = nullptr;
};
CollisionEventHooks& Collision_EventHooks();

// One pass: flush the dirty boxes, find the pairs, fire their events.
void Collision_ProcessEvents();
// The number of passes made so far (an instance's collision stamp names the
// last pass it searched in).
int32_t Collision_PassNumber();
