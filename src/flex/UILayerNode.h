// The part common to a UI layer's root and to its element containers: the
// flex node it owns the box of and the clip flag. Children are found
// through the flex node's children and their user records' owners.
#pragma once

struct FlexNode;

struct UILayerNode {
    UILayerNode() = default;
    UILayerNode(const UILayerNode&) = delete;
    UILayerNode& operator=(const UILayerNode&) = delete;
    virtual ~UILayerNode() = default;
    virtual bool IsLayerRoot() const { return false; }

    FlexNode* flexNode = nullptr;
    bool clipContent = false;
};
