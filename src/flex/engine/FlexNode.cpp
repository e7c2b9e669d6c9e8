/*
 * Edits the node tree and the style entries of its nodes. A setter compares the new value with the
 * stored one, writes it through the style's store if they differ, and marks the node and its
 * owners dirty; edge setters then refresh the resolved edge table as well. Inserting and removing
 * keep two links in step, the owner's child list and the child's owner pointer. The links are raw
 * pointers, so removing a child does not free it.
 */
#include "flex/engine/FlexNode.h"

#include <algorithm>

namespace {

// Runs in the initializer list, before there is a node to log through, so the message takes
// FlexLogDefault. The throw keeps a node with a null config from coming into being.
const FlexConfig* CheckedConfig(const FlexConfig* config)
{
    if (!config) {
        const char* message = "Attempting to construct Node with null config";
        FlexLogDefault(5, "%s\n", message);
        FlexFatal(message);
    }
    return config;
}

bool SameNumber(float a, float b)
{
    // NaN is unequal to itself, so without the second test clearing an already undefined entry
    // would count as a change and dirty the tree.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Lengths that are not finite are stored as undefined.
FlexValue LengthOf(float value, FlexUnit unit)
{
    return std::isfinite(value) ? FlexValue{value, unit} : FlexValue::Undefined();
}

}  // namespace

FlexNode::FlexNode(const FlexConfig* config) : config(CheckedConfig(config)) {}

FlexNode* FlexNode_New(const FlexConfig* config) { return new FlexNode(config); }

void FlexNode_Free(FlexNode* node)
{
    // Both links are cut before the delete, or the owner's list and the children's owner pointers
    // would refer to freed memory.
    if (FlexNode* owner = node->owner) {
        auto& siblings = owner->children;
        auto found = std::find(siblings.begin(), siblings.end(), node);
        if (found != siblings.end()) {
            siblings.erase(found);
        }
    }
    for (FlexNode* child : node->children) {
        child->owner = nullptr;
    }
    node->children.clear();
    delete node;
}

void FlexNode::InsertChild(FlexNode* child, size_t index)
{
    // Both refusals come before any change, so a child that is turned down leaves the tree as it
    // was.
    if (child->owner) {
        FlexFatalLogged(this, "Child already has a owner, it must be removed first.");
    }
    if (measureFunction) {
        FlexFatalLogged(this, "Cannot add child: Nodes with measure functions cannot have children.");
    }
    // An index past the end appends: with 2 children, index 9 becomes 2.
    children.insert(children.begin() + static_cast<ptrdiff_t>(std::min(index, children.size())), child);
    child->owner = this;
    MarkDirtyAndPropagate();
}

void FlexNode::RemoveChild(FlexNode* child)
{
    auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) {
        return;
    }
    children.erase(found);
    // A child that is listed here but names another owner keeps its layout and that owner.
    if (child->owner == this) {
        child->layout = FlexLayout();
        child->owner = nullptr;
    }
    MarkDirtyAndPropagate();
}

void FlexNode::RemoveAllChildren()
{
    if (children.empty()) {
        return;
    }
    if (children.front()->owner == this) {
        for (FlexNode* child : children) {
            child->layout = FlexLayout();
            child->owner = nullptr;
        }
    }
    std::vector<FlexNode*>().swap(children);
    MarkDirtyAndPropagate();
}

void FlexNode::SetMeasureFunction(FlexMeasureFunction function)
{
    if (!function) {
        nodeType = FlexNodeType::Default;
        measureFunction = nullptr;
        return;
    }
    if (!children.empty()) {
        FlexFatalLogged(this, "Cannot set measure function: Nodes with measure functions cannot have children.");
    }
    nodeType = FlexNodeType::Text;
    measureFunction = function;
}

void FlexNode::MarkDirty()
{
    if (!measureFunction) {
        FlexFatalLogged(this, "Only leaf nodes with custom measure functions should manually mark themselves as dirty");
    }
    MarkDirtyAndPropagate();
}

void FlexNode::MarkDirtyAndPropagate()
{
    // Stops at the first dirty node, relying on that node's owners being dirty already. In a clean
    // tree of three levels, a change in a leaf marks three nodes and a second change marks none.
    for (FlexNode* node = this; node && !node->isDirty; node = node->owner) {
        node->isDirty = true;
        node->layout.flexBasisResult = kFlexUndefined;
    }
}

float FlexNode::GetFlexGrow() const
{
    float value = style.Number(style.flexGrow);
    return FlexIsUndefined(value) ? 0.0f : value;
}

float FlexNode::GetFlexShrink() const
{
    float value = style.Number(style.flexShrink);
    return FlexIsUndefined(value) ? 0.0f : value;
}

void FlexNode::SetNumber(PackedFlexValue& property, float value)
{
    if (SameNumber(style.Number(property), value)) {
        return;
    }
    if (std::isnan(value)) {
        style.store.Store(property, FlexValue::Undefined());
    } else {
        style.store.StoreValue(property, value, kFlexKindNumber);
    }
    MarkDirtyAndPropagate();
}

void FlexNode::SetLength(PackedFlexValue& property, float value, FlexUnit unit)
{
    SetValue(property, LengthOf(value, unit));
}

bool FlexNode::SetValue(PackedFlexValue& property, FlexValue value)
{
    FlexValue current = style.Length(property);
    if (current.unit == value.unit && SameNumber(current.value, value.value)) {
        return false;
    }
    style.store.Store(property, value);
    MarkDirtyAndPropagate();
    return true;
}

void FlexNode::SetEdge(FlexResolvedEdges::Kind kind, FlexEdge edge, float value, FlexUnit unit)
{
    SetEdge(kind, edge, LengthOf(value, unit));
}

void FlexNode::SetEdge(FlexResolvedEdges::Kind kind, FlexEdge edge, FlexValue value)
{
    // EdgeArray gives a reference into the style, so the entry is stored first and Resolve then
    // reads the new value.
    if (SetValue(EdgeArray(style, kind)[static_cast<int>(edge)], value)) {
        edges.Resolve(style, kind);
    }
}

float FlexBoundAxis(const FlexNode* node, FlexDirection axis, float value, float axisReference,
                    float widthReference)
{
    float bounded = FlexBoundMinMax(node->style, axis, value, axisReference);
    float paddingAndBorder = node->edges.PaddingAndBorderForAxis(axis, widthReference);
    // std::max would hand back a NaN first argument, since comparing with NaN is false, so an
    // undefined bound is dealt with before it.
    return FlexIsUndefined(bounded) ? paddingAndBorder : std::max(bounded, paddingAndBorder);
}
