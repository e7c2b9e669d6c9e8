// The collision built-ins: which instance or tilemap lies at a point, in a
// rectangle, circle or ellipse, or along a line, as the first match or
// appended to a ds_list (sorted by distance when asked). The target may be
// all instances, an object type, an instance, a tilemap or an array of
// these. Main thread only.
#pragma once

#include "vm/FunctionTable.h"

#include <cstdint>
#include <span>

struct RValue;

// What the list forms ask of the ds_list table above the world.
struct CollisionListHooks {
    // Whether the id names a live ds_list. Unfilled: none does.
    bool (*exists)(int32_t list) = nullptr;
    // Appends a copy of the value. Unfilled: nothing.
    void (*append)(int32_t list, const RValue* value) = nullptr;
};
CollisionListHooks& Collision_ListHooks();

// The ten built-ins, in their registration order.
std::span<const FunctionEntry> Collision_Functions();
