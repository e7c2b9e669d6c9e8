// Script measure functions of flexpanel nodes: the engine calls the bridge
// with the space offered and the script answers {width, height}.
#pragma once

#include "flex/engine/FlexNode.h"

// The offered size, with the "width" and "height" members of the struct
// that the node's method returns in their place (when present). A node
// without a method object answers the offered size.
FlexSize FlexPanel_MeasureBridge(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                                 FlexMeasureMode heightMode);
