// A node's style in its compact form and the rules that read it: edges
// resolved by direction, axes of a flex direction, the processed sizes
// and the effective flex factors.
#pragma once

#include "flex/engine/FlexLog.h"
#include "flex/engine/FlexValueStore.h"

struct FlexStyle {
    FlexLayoutDirection direction = FlexLayoutDirection::Inherit;
    FlexDirection flexDirection = FlexDirection::Column;
    FlexJustify justifyContent = FlexJustify::FlexStart;
    FlexAlign alignContent = FlexAlign::FlexStart;
    FlexAlign alignItems = FlexAlign::Stretch;
    FlexAlign alignSelf = FlexAlign::Auto;
    FlexPositionType positionType = FlexPositionType::Relative;
    FlexWrap flexWrap = FlexWrap::NoWrap;
    FlexDisplay display = FlexDisplay::Flex;
    PackedFlexValue flex = kFlexKindUndefined;
    PackedFlexValue flexGrow = kFlexKindUndefined;
    PackedFlexValue flexShrink = kFlexKindUndefined;
    PackedFlexValue flexBasis = kFlexKindAuto;
    PackedFlexValue margin[9] = {};
    PackedFlexValue position[9] = {};
    PackedFlexValue padding[9] = {};
    PackedFlexValue border[9] = {};
    PackedFlexValue gap[3] = {};
    PackedFlexValue width = kFlexKindAuto;
    PackedFlexValue height = kFlexKindAuto;
    PackedFlexValue minWidth = kFlexKindUndefined;
    PackedFlexValue minHeight = kFlexKindUndefined;
    PackedFlexValue maxWidth = kFlexKindUndefined;
    PackedFlexValue maxHeight = kFlexKindUndefined;
    PackedFlexValue aspectRatio = kFlexKindUndefined;
    FlexValueStore store;

    FlexValue Length(PackedFlexValue packed) const { return store.GetLength(packed); }
    float Number(PackedFlexValue packed) const { return store.GetNumber(packed); }
};

// --- axes ---------------------------------------------------------------

// Raise "Invalid FlexDirection" for a byte outside 0 to 3. Inline: a layout
// asks them many times a node.
inline FlexDirection FlexCheckedAxis(FlexDirection axis)
{
    if (static_cast<uint8_t>(axis) > 3) {
        FlexFatal("Invalid FlexDirection");
    }
    return axis;
}
inline bool FlexIsRow(FlexDirection axis) { return static_cast<uint8_t>(FlexCheckedAxis(axis)) >= 2; }
inline bool FlexIsColumn(FlexDirection axis) { return !FlexIsRow(axis); }
FlexDirection FlexResolveDirection(FlexDirection axis, FlexLayoutDirection direction);
FlexDirection FlexCrossAxis(FlexDirection mainAxis, FlexLayoutDirection direction);
inline FlexEdge FlexStartEdge(FlexDirection axis)
{
    constexpr FlexEdge edges[] = {FlexEdge::Top, FlexEdge::Bottom, FlexEdge::Left, FlexEdge::Right};
    return edges[static_cast<int>(FlexCheckedAxis(axis))];
}
inline FlexEdge FlexEndEdge(FlexDirection axis)
{
    constexpr FlexEdge edges[] = {FlexEdge::Bottom, FlexEdge::Top, FlexEdge::Right, FlexEdge::Left};
    return edges[static_cast<int>(FlexCheckedAxis(axis))];
}
FlexEdge FlexInlineStartEdge(FlexDirection axis, FlexLayoutDirection direction);
FlexEdge FlexInlineEndEdge(FlexDirection axis, FlexLayoutDirection direction);

// --- edges --------------------------------------------------------------

// The entry that decides a physical edge (Left, Top, Right, Bottom) in the
// direction; "Invalid physical edge" for any other edge.
FlexValue FlexResolveEdge(const FlexStyle& style, const PackedFlexValue (&edges)[9], FlexEdge physical,
                          FlexLayoutDirection direction);

float FlexMargin(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction, float reference);
float FlexPadding(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction, float reference);
float FlexBorder(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction);
float FlexPositionOffset(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction,
                         float reference);
bool FlexIsPositionDefined(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction);
bool FlexIsMarginAuto(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction);

// Sums over an axis, resolved left to right.
float FlexMarginForAxis(const FlexStyle& style, FlexDirection axis, float widthReference);
float FlexPaddingAndBorderForAxis(const FlexStyle& style, FlexDirection axis, float widthReference);
float FlexGapForAxis(const FlexStyle& style, FlexDirection axis);

// --- sizes and factors --------------------------------------------------

// max when min equals it (same unit, within 0.0001), else the size itself.
FlexValue FlexProcessedDimension(const FlexStyle& style, int dimension);
// Resolves to a defined size >= 0.
bool FlexIsDefinite(FlexValue value, float reference);

// Root nodes (hasOwner false) neither grow nor shrink.
float FlexEffectiveGrow(const FlexStyle& style, bool hasOwner);
float FlexEffectiveShrink(const FlexStyle& style, bool hasOwner);
FlexValue FlexEffectiveBasis(const FlexStyle& style);

// The value within the resolved min and max of the axis.
float FlexBoundMinMax(const FlexStyle& style, FlexDirection axis, float value, float axisReference);
// As above but never below the padding and border of the axis.
float FlexBoundAxis(const FlexStyle& style, FlexDirection axis, float value, float axisReference,
                    float widthReference);
