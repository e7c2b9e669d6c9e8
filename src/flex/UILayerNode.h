// The part common to a UI layer's root and to its element containers: the
// flex node it owns the box of and the clip flag. Children are found
// through the flex node's children and their user records' owners.
#pragma once

#include "flex/UILayerElement.h"
#include "flex/engine/FlexNode.h"

#include <functional>
#include <memory>
#include <vector>

struct CLayer;
struct FlexNode;
struct ScriptArray;
struct UILayerContainer;

struct UILayerNode {
    UILayerNode() = default;
    UILayerNode(const UILayerNode&) = delete;
    UILayerNode& operator=(const UILayerNode&) = delete;
    virtual ~UILayerNode() = default;
    virtual bool IsLayerRoot() const { return false; }

    FlexNode* flexNode = nullptr;
    std::vector<std::unique_ptr<UILayerElement>> elements;
    bool clipContent = false;

    // The element containers among the flex node's children, in order
    // (children made by scripts without a container are passed over).
    void ForEachChildContainer(const std::function<void(UILayerContainer*)>& fn) const;
    // The subtree's elements onto the room layer, children first.
    void CreateElements(CLayer* layer, bool runEvents);
    // Leaves measure from their elements (and are marked dirty, so every
    // layout re-measures them); other nodes lose any measure function.
    void PrepareMeasure();
    // Appends an element for each struct of the array (the struct form).
    void ReadElements(const ScriptArray* array);
    // Boxes from the layout results below the parent box; elements placed.
    void PositionElements(const UIRect& parent, UIRect clip, bool clipOn);
};

// The measure function of UI layer leaves.
FlexSize UILayerNode_Measure(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                             FlexMeasureMode heightMode);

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
    UILayerContainer() = default;
    // A container for a node a script built: the node as it is, the
    // elements read from the array (none for null), the clip flag.
    UILayerContainer(FlexNode* node, const RValue* elements, bool clip);

    UIContainerValues values;
};
