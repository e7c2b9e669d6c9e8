// Flex node trees as script structs (or JSON text of the same shape):
// style properties under fixed keys, the name and data, the children under
// "nodes" and a UI-layer node's elements under "layerElements".
#pragma once

#include "core/RValue.h"

struct FlexNode;

// Applies the description to the node and builds its children; false when
// the node or a node below met an unknown key (FlexPanel_LastError tells
// which). Wrong kinds of "data", "nodes" and "layerElements" raise.
bool FlexPanel_NodeFromStruct(FlexNode* node, const RValue* value);
// out (holding nothing counted) becomes a new struct describing the tree.
void FlexPanel_NodeToStruct(FlexNode* node, RValue* out);
