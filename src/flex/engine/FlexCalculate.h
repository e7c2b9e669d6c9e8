// The front of the layout engine: the calculation of a whole tree, the
// per-node cache in front of every pass, and the start of the pass itself
// (direction, resolved edges and the short cuts for leaves).
#pragma once

#include "flex/engine/FlexNode.h"

#include <atomic>

// Incremented by each calculation; nodes visited are stamped with it.
extern std::atomic<uint32_t> FlexLayoutGeneration;

// Lays out the tree for the owner size (undefined: unbounded).
void FlexNode_CalculateLayout(FlexNode* node, float ownerWidth, float ownerHeight,
                              FlexLayoutDirection ownerDirection);

// What a pass is asked: the space offered, how it bounds the node, the
// owner's size and direction, and whether positions are wanted.
struct FlexPassArgs {
    float availableWidth;
    float availableHeight;
    FlexLayoutDirection ownerDirection;
    SizingMode widthMode;
    SizingMode heightMode;
    float ownerWidth;
    float ownerHeight;
    bool performLayout;
    uint32_t depth;
    uint32_t generation;
};

// Runs the pass unless a cached answer serves; true when the pass ran or
// no cache entry served.
bool FlexNode_LayoutCached(FlexNode* node, const FlexPassArgs& args);

// The children part of a pass (FlexContainer.cpp): lines, flexible
// lengths, alignment and absolute children.
void FlexLayout_LayoutChildren(FlexNode* node, const FlexPassArgs& args, FlexLayoutDirection direction);

// Whether a measured leaf's cache entry answers the new request.
bool FlexCache_CanReuse(SizingMode widthMode, float availableWidth, SizingMode heightMode, float availableHeight,
                        const FlexCacheEntry& entry, float marginRow, float marginColumn, float scale);

void FlexNode_SetLayoutPosition(FlexNode* node, FlexLayoutDirection direction, float mainSize, float crossSize,
                                float ownerWidth);
float FlexNode_RelativeOffset(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction,
                              float axisSize);
void FlexNode_ZeroLayout(FlexNode* node);
