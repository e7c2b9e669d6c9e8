// A node's margin, position, padding and border resolved to physical edges
// for each layout direction. A layout reads them many times a node; the
// node's edge setters resolve the array they change again, so reads are
// table look-ups.
#pragma once

#include "flex/engine/FlexLog.h"
#include "flex/engine/FlexStyle.h"

class FlexResolvedEdges {
public:
    enum Kind : uint8_t { kMargin, kPosition, kPadding, kBorder, kKinds };

    explicit FlexResolvedEdges(const FlexStyle& style);
    void Resolve(const FlexStyle& style, Kind kind);

    // The entry that decides the physical edge, as FlexResolveEdge gives it.
    FlexValue Get(Kind kind, FlexEdge physical, FlexLayoutDirection direction) const
    {
        const unsigned edge = static_cast<unsigned>(physical);
        if (edge > 3) {
            FlexFatal("Invalid physical edge");
        }
        const unsigned slot = Row(direction) * 4 + edge;
        return {m_value[kind][slot], m_unit[kind][slot]};
    }

    float Margin(FlexEdge physical, FlexLayoutDirection direction, float reference) const
    {
        return ZeroIfUndefined(Get(kMargin, physical, direction).Resolve(reference));
    }
    float Padding(FlexEdge physical, FlexLayoutDirection direction, float reference) const
    {
        return NotNegative(Get(kPadding, physical, direction).Resolve(reference));
    }
    float Border(FlexEdge physical, FlexLayoutDirection direction) const
    {
        return NotNegative(Get(kBorder, physical, direction).Resolve(0.0f));
    }
    float PositionOffset(FlexEdge physical, FlexLayoutDirection direction, float reference) const
    {
        return ZeroIfUndefined(Get(kPosition, physical, direction).Resolve(reference));
    }
    bool IsPositionDefined(FlexEdge physical, FlexLayoutDirection direction) const
    {
        return !Get(kPosition, physical, direction).IsUndefined();
    }
    bool IsMarginAuto(FlexEdge physical, FlexLayoutDirection direction) const
    {
        return Get(kMargin, physical, direction).IsAuto();
    }

    // Sums over an axis, resolved left to right.
    float MarginForAxis(FlexDirection axis, float widthReference) const
    {
        const bool row = FlexIsRow(axis);
        return Margin(Start(row), kLTR, widthReference) + Margin(End(row), kLTR, widthReference);
    }
    float PaddingAndBorderForAxis(FlexDirection axis, float widthReference) const
    {
        const bool row = FlexIsRow(axis);
        const FlexEdge start = Start(row), end = End(row);
        return Padding(start, kLTR, widthReference) + Border(start, kLTR) + Padding(end, kLTR, widthReference) +
               Border(end, kLTR);
    }

private:
    static constexpr FlexLayoutDirection kLTR = FlexLayoutDirection::LTR;

    // Inherit, RTL, and every other direction byte (which resolves as LTR).
    static unsigned Row(FlexLayoutDirection direction)
    {
        return direction == FlexLayoutDirection::Inherit ? 0 : direction == FlexLayoutDirection::RTL ? 2 : 1;
    }
    static FlexEdge Start(bool row) { return row ? FlexEdge::Left : FlexEdge::Top; }
    static FlexEdge End(bool row) { return row ? FlexEdge::Right : FlexEdge::Bottom; }
    static float ZeroIfUndefined(float value) { return FlexIsUndefined(value) ? 0.0f : value; }
    static float NotNegative(float value) { return value > 0.0f ? value : 0.0f; }

    // Slot = row * 4 + physical edge.
    float m_value[kKinds][12];
    FlexUnit m_unit[kKinds][12];
};

// The style's entries of an edge array.
PackedFlexValue (&EdgeArray(FlexStyle& style, FlexResolvedEdges::Kind kind))[9];
const PackedFlexValue (&EdgeArray(const FlexStyle& style, FlexResolvedEdges::Kind kind))[9];
