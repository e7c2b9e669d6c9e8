// The flexpanel built-ins: scripts build, style, lay out and read flex
// node trees through typed references whose index is the node id.
#pragma once

#include "core/RValue.h"

#include <cstdint>

struct FlexNode;

// Registers the 68 built-ins in their fixed order.
void InitFlexPanelFunctions();

// The node of argument i, or null after raising the invalid-reference
// messages.
FlexNode* FlexPanel_NodeFromArgument(const RValue* args, int32_t i);
// Depth-first search from the node itself: by name when given, else by
// the name's hash.
FlexNode* FlexPanel_FindNode(FlexNode* node, const char* name, uint32_t hash);
// The style built-ins, in their registration order (getters then setters).
void FlexPanel_RegisterStyleFunctions();

// Result helpers shared by the built-in files.
void FlexPanel_SetReal(RValue& r, double value);
void FlexPanel_SetNodeRef(RValue& r, const FlexNode* node);
void FlexPanel_SetUndefined(RValue& r);
