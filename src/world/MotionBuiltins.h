// The motion built-ins: placement tests for self, snapping, random
// placement, moving towards a point, into contact with and out of other
// instances, bouncing, sliding with move_and_collide, wrapping round the
// room, setting and adding motion, and distances. They act on self, which
// must be an instance ("current self is not an instance" otherwise).
// Registered by InitInstanceFunctions. Main thread only.
#pragma once

#include "vm/FunctionTable.h"

#include <span>

class CInstance;

// The gap between the two boxes (0 on an axis where they overlap), boxes
// refreshed first; 1000000 when a is missing, is b, or is not live.
double Instance_BoxDistance(CInstance* a, CInstance* b);

// The built-ins, in their registration order.
std::span<const FunctionEntry> Motion_Functions();
