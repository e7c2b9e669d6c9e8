// The pure geometry tests point_in_rectangle .. rectangle_in_circle, and
// the timing built-ins sleep and scheduler_resolution_set/get. Registered
// by InitInstanceFunctions.
#pragma once

#include "vm/FunctionTable.h"

#include <span>

class CInstance;
struct RValue;

// point_in_rectangle .. rectangle_in_circle, in their order.
std::span<const FunctionEntry> Geometry_Functions();

void F_Sleep(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SchedulerResolutionSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_SchedulerResolutionGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
