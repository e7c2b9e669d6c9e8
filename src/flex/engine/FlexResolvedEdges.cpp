/*
 * Fills the table of resolved edges, once for all four kinds on construction and then one kind at
 * a time when a setter changes an entry. Each kind gets three rows of four physical edges.
 */
#include "flex/engine/FlexResolvedEdges.h"

namespace {

// The order has to match the row numbers that Row gives: 0 for Inherit, 1 for LTR, 2 for RTL.
constexpr FlexLayoutDirection kRows[] = {FlexLayoutDirection::Inherit, FlexLayoutDirection::LTR,
                                         FlexLayoutDirection::RTL};

}  // namespace

FlexResolvedEdges::FlexResolvedEdges(const FlexStyle& style)
{
    for (int kind = 0; kind < kKinds; ++kind) {
        Resolve(style, static_cast<Kind>(kind));
    }
}

void FlexResolvedEdges::Resolve(const FlexStyle& style, Kind kind)
{
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned edge = 0; edge < 4; ++edge) {
            FlexValue value = FlexResolveEdge(style, EdgeArray(style, kind), static_cast<FlexEdge>(edge), kRows[row]);
            // For example, the right edge (2) in RTL (row 2) lands in slot 2 * 4 + 2 = 10,
            // provided that FlexEdge numbers the physical edges in that way.
            m_value[kind][row * 4 + edge] = value.value;
            m_unit[kind][row * 4 + edge] = value.unit;
        }
    }
}

PackedFlexValue (&EdgeArray(FlexStyle& style, FlexResolvedEdges::Kind kind))[9]
{
    switch (kind) {
    case FlexResolvedEdges::kMargin:
        return style.margin;
    case FlexResolvedEdges::kPosition:
        return style.position;
    case FlexResolvedEdges::kPadding:
        return style.padding;
    default:
        return style.border;
    }
}

const PackedFlexValue (&EdgeArray(const FlexStyle& style, FlexResolvedEdges::Kind kind))[9]
{
    // The cast lets one switch serve both forms; the returned reference is const again.
    return EdgeArray(const_cast<FlexStyle&>(style), kind);
}
