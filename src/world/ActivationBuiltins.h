// Deactivating and reactivating instances of the running room: all of them,
// those of a target, or those inside or outside a rectangle, optionally in
// one collision space (3: every space). A deactivated instance stays in the
// room but takes no part in steps and queries; it moves between the room's
// lists at the next upkeep. Two cached candidate lists (the live active
// instances, the deactivated ones) spare repeated calls in one step the
// walk over the room; they are rebuilt when marked dirty, when another
// space is asked for, or when a region walks them. Main thread only.
#pragma once

#include "vm/FunctionTable.h"

#include <cstdint>
#include <span>
#include <vector>

class CInstance;

constexpr int32_t kEverySpace = 3;

// Whatever changes which instances are candidates marks both lists dirty:
// a deactivated bit that changes, a destroyed instance, an instance that
// joins or leaves a room list or changes its space, the room's end.
void Activation_MarkListsDirty();

// The candidate lists of the space; `action`, when given, runs for each
// candidate as the list is rebuilt.
using ActivationAction = void (*)(CInstance* instance);
const std::vector<CInstance*>& Instance_ListActive(int32_t space, ActivationAction action);
const std::vector<CInstance*>& Instance_ListDeactivated(int32_t space, ActivationAction action);

// Activates what the target names: -1 self, -2 other, -3 every deactivated
// instance of the space, an instance id that instance in any space, an
// object index its deactivated instances (and its descendants') of the space.
void Instance_ActivateTarget(CInstance* self, CInstance* other, int32_t target, int32_t space);

// The six built-ins, in their registration order.
std::span<const FunctionEntry> Activation_Functions();
