/*
 * Answers the layout's questions about a style: which entry decides an edge, which axis crosses
 * another, and which sizes, gaps and flex factors apply. Entries are packed, so each answer first
 * reads them through the style, and several functions test the packed bits beforehand to skip that
 * work. Edge lookups go through FlexResolveEdge, and the margin, padding, border and position
 * functions turn its result into numbers. Nothing here changes the style or keeps state between
 * calls.
 */
#include "flex/engine/FlexStyle.h"

#include "flex/engine/FlexLog.h"

#include <algorithm>

namespace {

// Whether the entry reads as a length: read from the packed bits, as edges
// are resolved many times a layout. Inline whole numbers are always finite.
bool IsSet(const FlexStyle& style, PackedFlexValue packed)
{
    const uint8_t kind = packed & FlexValueStore::kKindMask;
    if (kind == kFlexKindUndefined) {
        return false;
    }
    // Auto counts as set although it is not a number. Only an entry with the stored bit has to be
    // read in full, since the value behind it may still be undefined.
    if (kind == kFlexKindAuto || !(packed & FlexValueStore::kStoredBit)) {
        return true;
    }
    return !style.Length(packed).IsUndefined();
}

// The first set entry of the two, else the All entry.
PackedFlexValue FirstSet(const FlexStyle& style, const PackedFlexValue (&edges)[9], FlexEdge a, FlexEdge b)
{
    const PackedFlexValue first = edges[static_cast<int>(a)], second = edges[static_cast<int>(b)];
    // The All entry is returned without a test, so the result is undefined when none of the three
    // is set.
    return IsSet(style, first) ? first : IsSet(style, second) ? second : edges[static_cast<int>(FlexEdge::All)];
}

float ZeroIfUndefined(float value) { return FlexIsUndefined(value) ? 0.0f : value; }

}  // namespace

// Swaps the two row directions under RTL. Columns pass through unchanged, and so does any axis
// under Inherit or LTR.
FlexDirection FlexResolveDirection(FlexDirection axis, FlexLayoutDirection direction)
{
    if (direction == FlexLayoutDirection::RTL) {
        if (axis == FlexDirection::Row) {
            return FlexDirection::RowReverse;
        }
        if (axis == FlexDirection::RowReverse) {
            return FlexDirection::Row;
        }
    }
    return axis;
}

// The cross axis of a row is Column whatever the direction, while that of a column follows it: Row
// in LTR, RowReverse in RTL.
FlexDirection FlexCrossAxis(FlexDirection mainAxis, FlexLayoutDirection direction)
{
    return FlexIsRow(mainAxis) ? FlexDirection::Column : FlexResolveDirection(FlexDirection::Row, direction);
}

// Depends on the layout direction, not on whether a row is reversed: in LTR both Row and
// RowReverse start at Left.
FlexEdge FlexInlineStartEdge(FlexDirection axis, FlexLayoutDirection direction)
{
    if (FlexIsColumn(axis)) {
        return FlexEdge::Top;
    }
    return direction == FlexLayoutDirection::RTL ? FlexEdge::Right : FlexEdge::Left;
}

FlexEdge FlexInlineEndEdge(FlexDirection axis, FlexLayoutDirection direction)
{
    if (FlexIsColumn(axis)) {
        return FlexEdge::Bottom;
    }
    return direction == FlexLayoutDirection::RTL ? FlexEdge::Left : FlexEdge::Right;
}

// For left and right the order is Start or End, then the physical edge, then Horizontal, then All.
// Top and bottom have no logical entry and use Vertical in place of Horizontal. With Start 5, Left
// 8 and All 2, the left edge is 5 in LTR but 8 under Inherit.
FlexValue FlexResolveEdge(const FlexStyle& style, const PackedFlexValue (&edges)[9], FlexEdge physical,
                          FlexLayoutDirection direction)
{
    bool rtl = direction == FlexLayoutDirection::RTL;
    switch (physical) {
    case FlexEdge::Left:
    case FlexEdge::Right: {
        // Start and End count only in a resolved direction.
        bool left = physical == FlexEdge::Left;
        if (direction != FlexLayoutDirection::Inherit) {
            // Left is Start in LTR and End in RTL; right is the reverse.
            FlexEdge logical = (left != rtl) ? FlexEdge::Start : FlexEdge::End;
            PackedFlexValue entry = edges[static_cast<int>(logical)];
            if (IsSet(style, entry)) {
                return style.Length(entry);
            }
        }
        return style.Length(FirstSet(style, edges, physical, FlexEdge::Horizontal));
    }
    case FlexEdge::Top:
    case FlexEdge::Bottom:
        return style.Length(FirstSet(style, edges, physical, FlexEdge::Vertical));
    default:
        FlexFatal("Invalid physical edge");
    }
}

float FlexMargin(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction, float reference)
{
    return ZeroIfUndefined(FlexResolveEdge(style, style.margin, physical, direction).Resolve(reference));
}

float FlexPadding(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction, float reference)
{
    float value = FlexResolveEdge(style, style.padding, physical, direction).Resolve(reference);
    // The comparison is false for NaN as well, so undefined padding gives 0 just as negative
    // padding does.
    return value > 0.0f ? value : 0.0f;
}

float FlexBorder(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction)
{
    float value = FlexResolveEdge(style, style.border, physical, direction).Resolve(0.0f);
    return value > 0.0f ? value : 0.0f;
}

float FlexPositionOffset(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction,
                         float reference)
{
    return ZeroIfUndefined(FlexResolveEdge(style, style.position, physical, direction).Resolve(reference));
}

bool FlexIsPositionDefined(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction)
{
    return !FlexResolveEdge(style, style.position, physical, direction).IsUndefined();
}

bool FlexIsMarginAuto(const FlexStyle& style, FlexEdge physical, FlexLayoutDirection direction)
{
    return FlexResolveEdge(style, style.margin, physical, direction).IsAuto();
}

float FlexMarginForAxis(const FlexStyle& style, FlexDirection axis, float widthReference)
{
    // The sum is taken as LTR whatever the node's own direction. With only Start 10 and End 20
    // set, either direction would give 30.
    constexpr auto ltr = FlexLayoutDirection::LTR;
    return FlexMargin(style, FlexInlineStartEdge(axis, ltr), ltr, widthReference) +
           FlexMargin(style, FlexInlineEndEdge(axis, ltr), ltr, widthReference);
}

float FlexPaddingAndBorderForAxis(const FlexStyle& style, FlexDirection axis, float widthReference)
{
    constexpr auto ltr = FlexLayoutDirection::LTR;
    FlexEdge start = FlexInlineStartEdge(axis, ltr);
    FlexEdge end = FlexInlineEndEdge(axis, ltr);
    return FlexPadding(style, start, ltr, widthReference) + FlexBorder(style, start, ltr) +
           FlexPadding(style, end, ltr, widthReference) + FlexBorder(style, end, ltr);
}

float FlexGapForAxis(const FlexStyle& style, FlexDirection axis)
{
    // Items placed along a row are separated by the column gutter, hence the crossed names.
    FlexGutter gutter = FlexIsRow(axis) ? FlexGutter::Column : FlexGutter::Row;
    FlexValue value = style.Length(style.gap[static_cast<int>(gutter)]);
    if (value.IsUndefined()) {
        value = style.Length(style.gap[static_cast<int>(FlexGutter::All)]);
    }
    float resolved = value.Resolve(0.0f);
    // Only a gap in points counts; a percentage or a negative gap yields 0.
    return value.unit == FlexUnit::Point && resolved > 0.0f ? resolved : 0.0f;
}

// Equal min and max fix the size, so that value replaces the style's own: width 50 with min and
// max both 100 gives 100. Dimension 0 is the width, any other value the height.
FlexValue FlexProcessedDimension(const FlexStyle& style, int dimension)
{
    const PackedFlexValue size = dimension == 0 ? style.width : style.height;
    const PackedFlexValue maxPacked = dimension == 0 ? style.maxWidth : style.maxHeight;
    if (FlexValueStore::IsUnset(maxPacked)) {
        return style.Length(size);  // the common case: no max
    }
    FlexValue max = style.Length(maxPacked);
    FlexValue min = style.Length(dimension == 0 ? style.minWidth : style.minHeight);
    // Two undefined values might compare equal, so the max has to be defined before it can stand
    // in for the size.
    if (!max.IsUndefined() && FlexValueEquals(min, max)) {
        return max;
    }
    return style.Length(size);
}

// A size of 0 is definite; a negative or undefined one is not.
bool FlexIsDefinite(FlexValue value, float reference)
{
    float resolved = value.Resolve(reference);
    return FlexIsDefined(resolved) && resolved >= 0.0f;
}

// An explicit flexGrow wins, even when it is 0; otherwise a positive flex serves as the factor. A
// root has no owner to share space with and gets 0.
float FlexEffectiveGrow(const FlexStyle& style, bool hasOwner)
{
    if (!hasOwner) {
        return 0.0f;
    }
    float grow = style.Number(style.flexGrow);
    if (FlexIsDefined(grow)) {
        return grow;
    }
    float flex = style.Number(style.flex);
    return FlexIsDefined(flex) && flex > 0.0f ? flex : 0.0f;
}

// Mirrors FlexEffectiveGrow with the sign turned: flex -2 means shrink 2 and grow 0, while flex 2
// means grow 2 and shrink 0.
float FlexEffectiveShrink(const FlexStyle& style, bool hasOwner)
{
    if (!hasOwner) {
        return 0.0f;
    }
    float shrink = style.Number(style.flexShrink);
    if (FlexIsDefined(shrink)) {
        return shrink;
    }
    float flex = style.Number(style.flex);
    return FlexIsDefined(flex) && flex < 0.0f ? -flex : 0.0f;
}

// A basis in points or percent wins. Otherwise a positive flex starts the item from 0, so its size
// comes from the shared space, and any other flex leaves the basis auto.
FlexValue FlexEffectiveBasis(const FlexStyle& style)
{
    FlexValue basis = style.Length(style.flexBasis);
    if (basis.unit == FlexUnit::Point || basis.unit == FlexUnit::Percent) {
        return basis;
    }
    float flex = style.Number(style.flex);
    return FlexIsDefined(flex) && flex > 0.0f ? FlexValue::Point(0.0f) : FlexValue::Auto();
}

// A negative or undefined bound does not apply. With min 20 and max 80, 100 becomes 80 and 10
// becomes 20. An undefined value fails both comparisons and passes through.
float FlexBoundMinMax(const FlexStyle& style, FlexDirection axis, float value, float axisReference)
{
    bool row = FlexIsRow(axis);
    const PackedFlexValue minPacked = row ? style.minWidth : style.minHeight;
    const PackedFlexValue maxPacked = row ? style.maxWidth : style.maxHeight;
    if (FlexValueStore::IsUnset(minPacked) && FlexValueStore::IsUnset(maxPacked)) {
        return value;  // the common case: no bounds
    }
    float min = style.Length(minPacked).Resolve(axisReference);
    float max = style.Length(maxPacked).Resolve(axisReference);
    if (FlexIsDefined(max) && max >= 0.0f && value > max) {
        return max;
    }
    if (FlexIsDefined(min) && min >= 0.0f && value < min) {
        return min;
    }
    return value;
}

// Padding and border are applied last and so outweigh the max: a value of 50 with max 30 and 40 of
// padding and border gives 40.
float FlexBoundAxis(const FlexStyle& style, FlexDirection axis, float value, float axisReference,
                    float widthReference)
{
    float bounded = FlexBoundMinMax(style, axis, value, axisReference);
    float paddingAndBorder = FlexPaddingAndBorderForAxis(style, axis, widthReference);
    return FlexIsUndefined(bounded) ? paddingAndBorder : std::max(bounded, paddingAndBorder);
}
