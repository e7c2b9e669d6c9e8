// position_empty, position_meeting, position_destroy and position_change:
// the instances at a point of the running room. Registered by
// InitInstanceFunctions.
#pragma once

#include "vm/FunctionTable.h"

#include <span>

// position_empty .. position_change, in their order.
std::span<const FunctionEntry> Position_Functions();
