// The instance built-ins: finding, counting, creating, copying, changing
// and destroying instances of the running room, and InitInstanceFunctions,
// the "Game.." registrar that registers them in their fixed order together
// with the motion, planning, collision, position, activation, room and game
// built-ins. Main thread only.
#pragma once

#include "core/ScriptObject.h"  // TRoutine

#include <cstdint>

class CInstance;
struct RValue;

// The value of "no instance" in instance results.
constexpr int32_t kNoInstanceId = -4;

// What the instance built-ins need from above the world, filled by the
// owners when they install.
struct InstanceFunctionHooks {
    // Handlers of the list that live above the world; unfilled: the name is
    // not registered.
    TRoutine sphereIsVisible = nullptr;      // drawing
    TRoutine instanceCreateLayer = nullptr;  // layers
    // The live ds_list with the index, or null; appending a value to it
    // (the data structures). Unfilled: no list exists.
    void* (*findList)(int32_t index) = nullptr;
    void (*listAdd)(void* list, const RValue* value) = nullptr;
};
InstanceFunctionHooks& World_InstanceFunctionHooks();

// Registers the list, in order.
void InitInstanceFunctions();

// Whether rollback refuses changes to managed objects now, and why (the
// reason text, "No error" when none was given).
bool Instance_ManagedChangesRefused();
const char* Instance_ManagedRefusalReason();
