// The part common to a UI layer's root and to its element containers: the
// flex node it owns the box of and the clip flag. Children are found
// through the flex node's children and their user records' owners.
#pragma once

#include "flex/UILayerElement.h"

#include <memory>
#include <vector>

struct FlexNode;

struct UILayerNode {
    UILayerNode() = default;
    UILayerNode(const UILayerNode&) = delete;
    UILayerNode& operator=(const UILayerNode&) = delete;
    virtual ~UILayerNode() = default;
    virtual bool IsLayerRoot() const { return false; }

    FlexNode* flexNode = nullptr;
    std::vector<std::unique_ptr<UILayerElement>> elements;
    bool clipContent = false;
};

// The box values of a container as the chunk gives them (a container a
// script built has none of them).
struct UIContainerValues {
    float lengths[10][2] = {};  // width .. position Bottom: {value, unit}
    int32_t positionType = 0;
    int32_t alignSelf = 0;
    float margins[4][2] = {};
    float flexGrow = 0;
    float flexShrink = 0;
};

struct UILayerContainer : UILayerNode {
    UIContainerValues values;
};
