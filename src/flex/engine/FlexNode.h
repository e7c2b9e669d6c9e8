// A box of the flex engine: its style, the results of its last layout, its
// children and its owner. Setters compare before storing, so unchanged
// values leave the tree clean. Main thread only.
#pragma once

#include "flex/engine/FlexLog.h"
#include "flex/engine/FlexResolvedEdges.h"
#include "flex/engine/FlexStyle.h"

#include <cstdint>
#include <vector>

struct FlexSize {
    float width;
    float height;
};

using FlexMeasureFunction = FlexSize (*)(FlexNode* node, float width, FlexMeasureMode widthMode, float height,
                                         FlexMeasureMode heightMode);

// Pairs a request, the available size with a sizing mode for each axis, with the size computed for
// it. The numbers start at -1 rather than undefined.
struct FlexCacheEntry {
    float availableWidth = -1;
    float availableHeight = -1;
    SizingMode widthMode = SizingMode::MaxContent;
    SizingMode heightMode = SizingMode::MaxContent;
    float computedWidth = -1;
    float computedHeight = -1;
};

// What a layout leaves on a node. A default-constructed value is also the reset state: RemoveChild
// and RemoveAllChildren assign a fresh one to the children they detach, so a new member needs an
// initializer that suits a node without a layout.
struct FlexLayout {
    static constexpr int kMeasureSlots = 8;

    float flexBasisResult = kFlexUndefined;
    uint32_t generation = 0;
    FlexLayoutDirection ownerDirectionAtLayout = FlexLayoutDirection::Inherit;
    uint32_t nextMeasureSlot = 0;
    FlexCacheEntry measureCache[kMeasureSlots];
    FlexCacheEntry layoutCacheEntry;
    FlexLayoutDirection direction = FlexLayoutDirection::Inherit;
    bool hadOverflow = false;
    // FlexNode_RoundLayout overwrites width and height with grid values but leaves the measured
    // sizes alone.
    float width = kFlexUndefined;
    float height = kFlexUndefined;
    float measuredWidth = kFlexUndefined;
    float measuredHeight = kFlexUndefined;
    // Index 0 is left and 1 is top, relative to the owner: FlexNode_RoundLayout adds them to the
    // owner's absolute position and rounds these two in place.
    float position[4] = {};
    float margin[4] = {};
    float border[4] = {};
    float padding[4] = {};

    // Width for a row axis, height otherwise. The second form returns a reference, so code that
    // works along an axis can also write the size.
    float Measured(FlexDirection axis) const { return FlexIsRow(axis) ? measuredWidth : measuredHeight; }
    float& Measured(FlexDirection axis) { return FlexIsRow(axis) ? measuredWidth : measuredHeight; }
};

// Copying is deleted because owners and children refer to a node by its address; a copy would
// share those links without being part of the tree.
struct FlexNode {
    explicit FlexNode(const FlexConfig* config);
    FlexNode(const FlexNode&) = delete;
    FlexNode& operator=(const FlexNode&) = delete;

    // A new node starts clean. While a node is dirty its owners must be dirty too, because
    // MarkDirtyAndPropagate ends its walk there.
    bool isDirty = false;
    // SetMeasureFunction keeps this in step with the function: Text while one is set, Default once
    // it is cleared. Rounding treats Text nodes differently.
    FlexNodeType nodeType = FlexNodeType::Default;
    void* context = nullptr;
    // A node has either a measure function or children; InsertChild and SetMeasureFunction each
    // refuse to create the other combination.
    FlexMeasureFunction measureFunction = nullptr;
    FlexStyle style;
    // Must stay declared after style: members are built in declaration order, and this constructor
    // reads the style's entries. It is a copy of resolved values, so an edge entry written to the
    // style without SetEdge leaves this table out of date.
    FlexResolvedEdges edges{style};
    FlexLayout layout;
    uint64_t lineIndex = 0;
    // Null for a root or a detached node. InsertChild refuses a child whose owner is set, so
    // moving a node means removing it first.
    FlexNode* owner = nullptr;
    std::vector<FlexNode*> children;
    // Not null once the constructor has run, which FlexNode_RoundLayout relies on when it reads
    // the point scale. Only the pointer is kept, so the config has to outlive the node.
    const FlexConfig* config;
    FlexValue processedWidth;
    FlexValue processedHeight;

    // --- tree ---
    void InsertChild(FlexNode* child, size_t index);
    void RemoveChild(FlexNode* child);
    void RemoveAllChildren();
    void SetMeasureFunction(FlexMeasureFunction function);
    void MarkDirty();
    void MarkDirtyAndPropagate();

    // --- reads ---
    float GetFlex() const { return style.Number(style.flex); }
    // Undefined reads as 0 here, while GetFlex passes undefined on. Neither this nor GetFlexShrink
    // falls back to flex, as FlexEffectiveGrow and FlexEffectiveShrink do.
    float GetFlexGrow() const;
    float GetFlexShrink() const;

    // --- numbers ---
    void SetFlex(float value) { SetNumber(style.flex, value); }
    void SetFlexGrow(float value) { SetNumber(style.flexGrow, value); }
    void SetFlexShrink(float value) { SetNumber(style.flexShrink, value); }
    void SetAspectRatio(float value) { SetNumber(style.aspectRatio, value); }

    // --- lengths ---
    void SetFlexBasis(float value) { SetLength(style.flexBasis, value, FlexUnit::Point); }
    // Points and percent share one entry, so the later call wins: 10 points followed by 50 percent
    // leaves only the 50 percent.
    void SetFlexBasisPercent(float value) { SetLength(style.flexBasis, value, FlexUnit::Percent); }
    // Goes straight to SetValue, without the step in SetLength that turns a number that is not
    // finite into undefined.
    void SetFlexBasisValue(FlexValue value) { SetValue(style.flexBasis, value); }
    void SetPosition(FlexEdge edge, float value)
    {
        SetEdge(FlexResolvedEdges::kPosition, edge, value, FlexUnit::Point);
    }
    void SetPositionPercent(FlexEdge edge, float value)
    {
        SetEdge(FlexResolvedEdges::kPosition, edge, value, FlexUnit::Percent);
    }
    void SetMargin(FlexEdge edge, float value) { SetEdge(FlexResolvedEdges::kMargin, edge, value, FlexUnit::Point); }
    void SetMarginPercent(FlexEdge edge, float value)
    {
        SetEdge(FlexResolvedEdges::kMargin, edge, value, FlexUnit::Percent);
    }
    void SetMarginAuto(FlexEdge edge) { SetEdge(FlexResolvedEdges::kMargin, edge, FlexValue::Auto()); }
    void SetPadding(FlexEdge edge, float value) { SetEdge(FlexResolvedEdges::kPadding, edge, value, FlexUnit::Point); }
    void SetPaddingPercent(FlexEdge edge, float value)
    {
        SetEdge(FlexResolvedEdges::kPadding, edge, value, FlexUnit::Percent);
    }
    void SetBorder(FlexEdge edge, float value) { SetEdge(FlexResolvedEdges::kBorder, edge, value, FlexUnit::Point); }
    void SetGap(FlexGutter gutter, float value)
    {
        // Gaps are not part of the resolved edge table, so SetLength is enough and no Resolve
        // follows.
        SetLength(style.gap[static_cast<int>(gutter)], value, FlexUnit::Point);
    }
    void SetWidth(float value) { SetLength(style.width, value, FlexUnit::Point); }
    void SetWidthPercent(float value) { SetLength(style.width, value, FlexUnit::Percent); }
    void SetWidthAuto() { SetValue(style.width, FlexValue::Auto()); }
    void SetHeight(float value) { SetLength(style.height, value, FlexUnit::Point); }
    void SetHeightPercent(float value) { SetLength(style.height, value, FlexUnit::Percent); }
    void SetHeightAuto() { SetValue(style.height, FlexValue::Auto()); }
    void SetMinWidth(float value) { SetLength(style.minWidth, value, FlexUnit::Point); }
    void SetMinWidthPercent(float value) { SetLength(style.minWidth, value, FlexUnit::Percent); }
    void SetMinHeight(float value) { SetLength(style.minHeight, value, FlexUnit::Point); }
    void SetMinHeightPercent(float value) { SetLength(style.minHeight, value, FlexUnit::Percent); }
    void SetMaxWidth(float value) { SetLength(style.maxWidth, value, FlexUnit::Point); }
    void SetMaxWidthPercent(float value) { SetLength(style.maxWidth, value, FlexUnit::Percent); }
    void SetMaxHeight(float value) { SetLength(style.maxHeight, value, FlexUnit::Point); }
    void SetMaxHeightPercent(float value) { SetLength(style.maxHeight, value, FlexUnit::Percent); }

    // Writes an enumerated style byte; a change dirties the node.
    template <typename Enum>
    void SetEnum(Enum& field, Enum value)
    {
        // The field has to belong to this node's style, since only this node and its owners are
        // marked. A changed layout direction needs no new Resolve, because the edge table already
        // holds a row for each direction.
        if (field != value) {
            field = value;
            MarkDirtyAndPropagate();
        }
    }

private:
    // The property must be an entry of this node's own style, whose store reads and writes it.
    void SetNumber(PackedFlexValue& property, float value);
    void SetLength(PackedFlexValue& property, float value, FlexUnit unit);
    // True when the value changed (the node is then dirty).
    bool SetValue(PackedFlexValue& property, FlexValue value);
    // An edge entry; a change resolves that edge array again.
    void SetEdge(FlexResolvedEdges::Kind kind, FlexEdge edge, float value, FlexUnit unit);
    void SetEdge(FlexResolvedEdges::Kind kind, FlexEdge edge, FlexValue value);
};

// A node from the heap, freed by FlexNode_Free.
FlexNode* FlexNode_New(const FlexConfig* config = &FlexDefaultConfig);
// Detaches the node from its owner (without dirtying it) and from its
// children (which are not freed), then destroys it.
void FlexNode_Free(FlexNode* node);

// --- a node's resolved edges, as the layout reads them ------------------
// (the style forms in FlexStyle.h resolve from the packed entries each time)

inline float FlexMargin(const FlexNode* node, FlexEdge physical, FlexLayoutDirection direction, float reference)
{
    // An undefined margin reads as 0 and a negative one passes through, whereas padding and border
    // are cut off at 0.
    return node->edges.Margin(physical, direction, reference);
}
inline float FlexPadding(const FlexNode* node, FlexEdge physical, FlexLayoutDirection direction, float reference)
{
    return node->edges.Padding(physical, direction, reference);
}
inline float FlexBorder(const FlexNode* node, FlexEdge physical, FlexLayoutDirection direction)
{
    return node->edges.Border(physical, direction);
}
inline float FlexPositionOffset(const FlexNode* node, FlexEdge physical, FlexLayoutDirection direction,
                                float reference)
{
    return node->edges.PositionOffset(physical, direction, reference);
}
// Tells an offset of 0 from one that is not set; FlexPositionOffset gives 0 for both.
inline bool FlexIsPositionDefined(const FlexNode* node, FlexEdge physical, FlexLayoutDirection direction)
{
    return node->edges.IsPositionDefined(physical, direction);
}
inline bool FlexIsMarginAuto(const FlexNode* node, FlexEdge physical, FlexLayoutDirection direction)
{
    return node->edges.IsMarginAuto(physical, direction);
}
inline float FlexMarginForAxis(const FlexNode* node, FlexDirection axis, float widthReference)
{
    return node->edges.MarginForAxis(axis, widthReference);
}
// One reference serves both edges on either axis, so percentages on top and bottom resolve against
// the same length as those on left and right.
inline float FlexPaddingAndBorderForAxis(const FlexNode* node, FlexDirection axis, float widthReference)
{
    return node->edges.PaddingAndBorderForAxis(axis, widthReference);
}
// The value within the node's min and max, never below its padding and border.
float FlexBoundAxis(const FlexNode* node, FlexDirection axis, float value, float axisReference,
                    float widthReference);
