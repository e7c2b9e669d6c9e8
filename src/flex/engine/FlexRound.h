// Rounding of layout results to the unit grid.
#pragma once

struct FlexNode;

// Nearest grid step (halves up, within 0.0001 of a step snaps to it), or
// forced up or down; computed in double precision.
float FlexRound_ToGrid(double value, double scale, bool forceCeil, bool forceFloor);

// Rounds positions and sizes of the subtree by absolute edges, so that
// neighbours neither overlap nor leave gaps. Text nodes never get narrower.
void FlexNode_RoundLayout(FlexNode* node, double absoluteLeft, double absoluteTop);
