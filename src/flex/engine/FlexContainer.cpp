// The children part of a layout pass: the container's axes and inner
// sizes, flex bases, lines, flexible lengths, justification, cross-axis
// alignment, final sizes and absolutely positioned descendants.
#include "flex/engine/FlexCalculate.h"

#include <algorithm>

namespace {

// Widths, insets and horizontal margins are read on this axis whatever the container's own main
// axis is, so code that needs a plain width does not depend on the flex direction.
constexpr FlexDirection kRowAxis = FlexDirection::Row;
constexpr FlexDirection kColumnAxis = FlexDirection::Column;
constexpr auto kLTR = FlexLayoutDirection::LTR;
// Stands in for a missing maximum, so that taking the smaller of a size and this limit leaves the
// size as it was.
constexpr float kMaxFloat = 3.4028235e38f;

int Idx(FlexEdge edge) { return static_cast<int>(edge); }

bool IsAbsolute(const FlexNode* node) { return node->style.positionType == FlexPositionType::Absolute; }
bool IsHidden(const FlexNode* node) { return node->style.display == FlexDisplay::None; }
bool IsReverse(FlexDirection axis)
{
    return axis == FlexDirection::ColumnReverse || axis == FlexDirection::RowReverse;
}

// The child's own setting wins, then the direction handed in; if both are Inherit the result falls
// back to left to right, so the return value is a concrete direction.
FlexLayoutDirection ChildDirection(const FlexNode* child, FlexLayoutDirection direction)
{
    if (child->style.direction != FlexLayoutDirection::Inherit) {
        return child->style.direction;
    }
    return direction != FlexLayoutDirection::Inherit ? direction : kLTR;
}

// Reads the sizes that ComputeChildrenBases or LayoutAbsoluteChild stored on the node, so for a
// child it must come after one of those has run in the current pass.
FlexValue Processed(const FlexNode* node, FlexDirection axis)
{
    return FlexIsRow(axis) ? node->processedWidth : node->processedHeight;
}

bool IsDefiniteOn(const FlexNode* node, FlexDirection axis, float reference)
{
    return FlexIsDefinite(Processed(node, axis), reference);
}

float MarginAt(const FlexNode* node, FlexEdge edge, FlexLayoutDirection direction, float reference)
{
    return FlexMargin(node, edge, direction, reference);
}

float StartMargin(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction, float reference)
{
    return MarginAt(node, FlexStartEdge(axis), direction, reference);
}

float EndMargin(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction, float reference)
{
    return MarginAt(node, FlexEndEdge(axis), direction, reference);
}

float StartBorder(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction)
{
    return FlexBorder(node, FlexStartEdge(axis), direction);
}

float StartPaddingAndBorder(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction,
                            float reference)
{
    FlexEdge edge = FlexStartEdge(axis);
    return FlexPadding(node, edge, direction, reference) + FlexBorder(node, edge, direction);
}

float EndPaddingAndBorder(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction,
                          float reference)
{
    FlexEdge edge = FlexEndEdge(axis);
    return FlexPadding(node, edge, direction, reference) + FlexBorder(node, edge, direction);
}

// Outer size of a child: its measured size plus both margins on the axis. The child must have been
// measured first. The callers pass a width as the margin reference on the column axis too.
float DimWithMargin(const FlexNode* child, FlexDirection axis, float widthReference)
{
    return child->layout.Measured(axis) + FlexMarginForAxis(child, axis, widthReference);
}

// An item's own alignSelf overrides the container's alignItems unless it is Auto. Baseline
// alignment has no use in a column, so it is turned into FlexStart here and the callers need not
// test for that case.
FlexAlign AlignOf(const FlexNode* node, const FlexNode* child)
{
    FlexAlign align = child->style.alignSelf == FlexAlign::Auto ? node->style.alignItems : child->style.alignSelf;
    if (align == FlexAlign::Baseline && FlexIsColumn(node->style.flexDirection)) {
        return FlexAlign::FlexStart;
    }
    return align;
}

// Fills both flags even when the first is already true, because CrossLead needs to know which side
// is auto and not merely that one is.
bool CrossMarginsAuto(const FlexNode* child, FlexDirection crossAxis, FlexLayoutDirection direction,
                      bool* start, bool* end)
{
    *start = FlexIsMarginAuto(child, FlexStartEdge(crossAxis), direction);
    *end = FlexIsMarginAuto(child, FlexEndEdge(crossAxis), direction);
    return *start || *end;
}

bool AnyCrossMarginAuto(const FlexNode* child, FlexDirection crossAxis, FlexLayoutDirection direction)
{
    bool start, end;
    return CrossMarginsAuto(child, crossAxis, direction, &start, &end);
}

// Where an item sits in its line's cross space: auto margins take the
// room first (never below 0), else the alignment decides.
float CrossLead(FlexAlign align, bool autoStart, bool autoEnd, float remaining)
{
    // With 40 left over, two auto margins give 20, a start margin alone gives 40 and an end margin
    // alone gives 0. With -10 left over, an auto margin yields 0 so the item stays at the start,
    // while Center would yield -5.
    if (autoStart || autoEnd) {
        if (!autoStart) {
            return 0.0f;
        }
        return std::max(0.0f, autoEnd ? remaining / 2 : remaining);
    }
    if (align == FlexAlign::FlexStart) {
        return 0.0f;
    }
    // Any alignment besides FlexStart and Center takes the whole remainder, Baseline included. For
    // a baseline row that value is temporary, since AlignContent assigns the top position again.
    return align == FlexAlign::Center ? remaining / 2 : remaining;
}

// Returns a reference into the node's layout, which lets the passes either assign a position or
// add to the one already there.
float& PositionAt(FlexNode* node, FlexEdge edge) { return node->layout.position[Idx(edge)]; }

float Grow(const FlexNode* node) { return FlexEffectiveGrow(node->style, node->owner != nullptr); }
float Shrink(const FlexNode* node) { return FlexEffectiveShrink(node->style, node->owner != nullptr); }

FlexPassArgs Args(float width, float height, FlexLayoutDirection direction, SizingMode widthMode,
                  SizingMode heightMode, float ownerWidth, float ownerHeight, bool perform, uint32_t depth,
                  uint32_t generation)
{
    return {width, height, direction, widthMode, heightMode, ownerWidth, ownerHeight, perform, depth, generation};
}

// Sizes passed to a child include its margins, so the margins are added to the maximum before
// comparing: max 100 with margins of 10 turns an exact 150 into 110. A MaxContent request has no
// bound of its own, so a defined maximum changes it to FitContent with that bound.
void ConstrainMaxSize(const FlexNode* child, FlexDirection axis, float ownerAxisSize, float ownerWidth,
                      SizingMode* mode, float* size)
{
    const FlexStyle& style = child->style;
    const PackedFlexValue max = FlexIsRow(axis) ? style.maxWidth : style.maxHeight;
    if (FlexValueStore::IsUnset(max)) {
        return;  // no max: nothing to constrain
    }
    float maxSize = style.Length(max).Resolve(ownerAxisSize) + FlexMarginForAxis(child, axis, ownerWidth);
    if (*mode == SizingMode::MaxContent) {
        if (FlexIsDefined(maxSize)) {
            *mode = SizingMode::FitContent;
            *size = maxSize;
        }
    } else if (FlexIsDefined(maxSize) && !(*size < maxSize)) {
        *size = maxSize;
    }
}

// The items of a line: its children that are neither hidden nor absolute
// (a view, as a pass meets many lines).
class LineItems {
public:
    // Walks raw pointers into the child vector, stepping over hidden and absolute children. The
    // vector must not grow or shrink while such an iterator is in use.
    class Iterator {
    public:
        // Skipping at construction makes begin() land on a real item, or on the end when the range
        // has none, so an empty line needs no special test.
        Iterator(FlexNode* const* at, FlexNode* const* end) : m_at(at), m_end(end) { Skip(); }
        FlexNode* operator*() const { return *m_at; }
        Iterator& operator++()
        {
            ++m_at;
            Skip();
            return *this;
        }
        // Comparing the positions is enough, because Skip stops exactly at m_end and so an
        // exhausted iterator equals end().
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void Skip()
        {
            while (m_at != m_end && (IsHidden(*m_at) || IsAbsolute(*m_at))) {
                ++m_at;
            }
        }
        FlexNode* const* m_at;
        FlexNode* const* m_end;
    };

    // The range is half open: first is included and end is not, matching startIndex and
    // endOfLineIndex of Line.
    LineItems(const std::vector<FlexNode*>& children, size_t first, size_t end)
        : m_first(children.data() + first), m_end(children.data() + end)
    {
    }
    Iterator begin() const { return {m_first, m_end}; }
    Iterator end() const { return {m_end, m_end}; }

private:
    FlexNode* const* m_first;
    FlexNode* const* m_end;
};

// Running state for one line. CollectLine fills the membership, the factor totals and the consumed
// size, ResolveLineFreeSpace sets the free space, and the justify and cross-axis steps fill the
// two dimensions that Run adds to the container's totals.
struct Line {
    size_t startIndex = 0;
    // Counts real items, so it can be smaller than endOfLineIndex - startIndex when hidden or
    // absolute children sit between them. Justification divides by this count.
    size_t itemCount = 0;
    FlexNode* lastItem = nullptr;
    // Sum of the items' bounded bases, their main-axis margins and the gaps between them, without
    // the container's padding and border.
    float sizeConsumed = 0;
    size_t endOfLineIndex = 0;
    float totalFlexGrowFactors = 0;
    // Kept as a negative sum of shrink times basis. Free space is negative too when items shrink,
    // so the quotient of the two comes out positive.
    float totalFlexShrinkScaledFactors = 0;
    // Signed: positive is room to hand out, negative is overflow to take back. It stays 0 when the
    // container simply takes the size of its content.
    float remainingFreeSpace = 0;
    // Serves as the cursor while items are placed. At the end it is the line's full main size
    // including the container's padding and border, unlike crossDim, which leaves them out.
    float mainDim = 0;
    float crossDim = 0;
};

// One container pass with everything its steps share.
struct Container {
    FlexNode* node;
    FlexPassArgs args;
    // Resolved direction for this node, used for edge lookups and handed on to the items as their
    // owner direction.
    FlexLayoutDirection direction;
    FlexDirection mainAxis, crossAxis;
    bool isMainAxisRow, isNodeFlexWrap;
    float mainAxisOwnerSize, crossAxisOwnerSize;
    // The owner's width is the reference for padding on both axes, so vertical percentages follow
    // the width as well.
    float paddingAndBorderAxisMain, paddingAndBorderAxisCross, leadingPaddingAndBorderCross;
    // Copies of the requested modes arranged by axis. Run may change the main one, so later steps
    // must read it here and not from args.
    SizingMode sizingModeMainDim, sizingModeCrossDim;
    // Content-box space. ResolveLineFreeSpace can overwrite availableInnerMainDim, while
    // availableInnerWidth and availableInnerHeight keep their first values; the two views of the
    // main size may therefore differ after the first line.
    float availableInnerWidth, availableInnerHeight, availableInnerMainDim, availableInnerCrossDim;
    bool mainAxisOverflows = false;
    // totalLineCrossDim holds the lines finished so far with the gaps between them, without
    // padding. maxLineMainDim is the longest line and already has padding and border in it.
    float totalLineCrossDim = 0, maxLineMainDim = 0;
    // While a line is being built this is also its index, which CollectLine writes into the
    // children.
    size_t lineCount = 0;

    Container(FlexNode* node, const FlexPassArgs& args, FlexLayoutDirection direction);
    void Run();

private:
    float AvailableInner(int dimension, float available, float paddingAndBorder, float ownerSize) const;
    FlexNode* SingleFlexibleChild() const;
    float ComputeChildrenBases();
    void ComputeChildBasis(FlexNode* child);
    Line CollectLine(size_t startIndex);
    void ResolveLineFreeSpace(Line& line, bool* contentBased);
    void DistributeFirstPass(Line& line);
    float DistributeSecondPass(Line& line);
    void JustifyMainAxis(Line& line, size_t startIndex, bool canSkipFlex);
    void AlignLineCross(Line& line, size_t startIndex);
    void StretchChild(FlexNode* child, const Line& line);
    void AlignContent();
    void SetFinalSizes();
    void Mirror();
    void SetTrailing(FlexNode* child, const FlexNode* relativeTo, FlexDirection axis);
    // Items see this container's inner size as their owner size, which is what their percentages
    // resolve against. The depth and generation pass through unchanged.
    FlexPassArgs ChildArgs(float w, float h, SizingMode wm, SizingMode hm, bool perform) const
    {
        return Args(w, h, direction, wm, hm, availableInnerWidth, availableInnerHeight, perform, args.depth,
                    args.generation);
    }
    LineItems Items(const Line& line) const { return {node->children, line.startIndex, line.endOfLineIndex}; }
    // Maps a main and cross pair to width or height. In a row the width is the main value; in a
    // column the two tests differ, so asking for the width gives the cross value.
    float Arrange(float main, float cross, bool wantWidth) const
    {
        return (isMainAxisRow == wantWidth) ? main : cross;
    }
};

}  // namespace

float FlexNode_Baseline(const FlexNode* node);
bool FlexNode_IsBaselineLayout(const FlexNode* node);
void FlexLayout_LayoutAbsoluteDescendants(FlexNode* containing, FlexNode* current, SizingMode widthMode,
                                          FlexLayoutDirection direction, uint32_t depth, uint32_t generation,
                                          float leftOffset, float topOffset);

Container::Container(FlexNode* node, const FlexPassArgs& args, FlexLayoutDirection direction)
    : node(node), args(args), direction(direction)
{
    // Cleared at the start so that the later |= and the free-space test in Run describe this pass
    // alone.
    node->layout.hadOverflow = false;
    // The cross axis is derived from the resolved main axis, so this comes first; a row can turn
    // into its reverse depending on the direction.
    mainAxis = FlexResolveDirection(node->style.flexDirection, direction);
    crossAxis = FlexCrossAxis(mainAxis, direction);
    isMainAxisRow = FlexIsRow(mainAxis);
    isNodeFlexWrap = node->style.flexWrap != FlexWrap::NoWrap;
    mainAxisOwnerSize = isMainAxisRow ? args.ownerWidth : args.ownerHeight;
    crossAxisOwnerSize = isMainAxisRow ? args.ownerHeight : args.ownerWidth;
    paddingAndBorderAxisMain = FlexPaddingAndBorderForAxis(node, mainAxis, args.ownerWidth);
    paddingAndBorderAxisCross = FlexPaddingAndBorderForAxis(node, crossAxis, args.ownerWidth);
    leadingPaddingAndBorderCross = StartPaddingAndBorder(node, crossAxis, direction, args.ownerWidth);
    sizingModeMainDim = isMainAxisRow ? args.widthMode : args.heightMode;
    sizingModeCrossDim = isMainAxisRow ? args.heightMode : args.widthMode;
    float paddingAndBorderRow = isMainAxisRow ? paddingAndBorderAxisMain : paddingAndBorderAxisCross;
    float paddingAndBorderColumn = isMainAxisRow ? paddingAndBorderAxisCross : paddingAndBorderAxisMain;
    const FlexLayout& layout = node->layout;
    // The space offered includes this node's own margins, so they come off together with padding
    // and border. An offer of 200 with margins totalling 10 and padding plus border of 20 leaves
    // 170 for the items, before the node's limits apply.
    availableInnerWidth = AvailableInner(0, args.availableWidth - layout.margin[0] - layout.margin[2],
                                         paddingAndBorderRow, args.ownerWidth);
    availableInnerHeight = AvailableInner(1, args.availableHeight - layout.margin[1] - layout.margin[3],
                                          paddingAndBorderColumn, args.ownerHeight);
    availableInnerMainDim = isMainAxisRow ? availableInnerWidth : availableInnerHeight;
    availableInnerCrossDim = isMainAxisRow ? availableInnerHeight : availableInnerWidth;
}

// Turns an outer size into the content size and applies the node's min and max. An undefined size
// is returned as it is, so an unbounded axis stays unbounded.
float Container::AvailableInner(int dimension, float available, float paddingAndBorder, float ownerSize) const
{
    float inner = available - paddingAndBorder;
    if (FlexIsUndefined(inner)) {
        return inner;
    }
    const FlexStyle& style = node->style;
    float min = style.Length(dimension == 0 ? style.minWidth : style.minHeight).Resolve(ownerSize);
    float max = style.Length(dimension == 0 ? style.maxWidth : style.maxHeight).Resolve(ownerSize);
    // The limits describe the box with padding and border, so both are subtracted before the
    // comparison. With no minimum the floor is 0, which stops large padding from producing a
    // negative content size.
    float minInner = FlexIsUndefined(min) ? 0.0f : min - paddingAndBorder;
    float maxInner = FlexIsUndefined(max) ? kMaxFloat : max - paddingAndBorder;
    // The minimum is applied last and so beats a smaller maximum: with padding of 10, min 100 and
    // max 80, an inner size of 50 becomes 90 and not 70.
    return std::max(minInner, std::min(inner, maxInner));
}

// Finds the one child that can both grow and shrink in a container of exact main size. Such a
// child's size follows from the leftover space, so its content need not be measured for a basis. A
// second flexible child, or one with just one of the two factors, makes the answer null.
FlexNode* Container::SingleFlexibleChild() const
{
    if (sizingModeMainDim != SizingMode::StretchFit) {
        return nullptr;
    }
    FlexNode* candidate = nullptr;
    for (FlexNode* child : node->children) {
        if (IsAbsolute(child) || (Grow(child) == 0.0f && Shrink(child) == 0.0f)) {
            continue;
        }
        bool both = !FlexInexactEquals(Grow(child), 0.0f) && !FlexInexactEquals(Shrink(child), 0.0f);
        if (candidate || !both) {
            return nullptr;
        }
        candidate = child;
    }
    return candidate;
}

// Prepares the children and returns the sum of their bases and main margins, without gaps. It has
// to run before lines are collected, since every later step reads the processed sizes or the bases
// stored here.
float Container::ComputeChildrenBases()
{
    FlexNode* single = SingleFlexibleChild();
    float total = 0;
    for (FlexNode* child : node->children) {
        // Set for hidden and absolute children too, ahead of the early exits, so that no child is
        // left with sizes from older style values.
        child->processedWidth = FlexProcessedDimension(child->style, 0);
        child->processedHeight = FlexProcessedDimension(child->style, 1);
        // A hidden child takes no space and no later step lays it out, so its result is zeroed and
        // its dirty flag dropped right here.
        if (IsHidden(child)) {
            FlexNode_ZeroLayout(child);
            child->isDirty = false;
            continue;
        }
        // Writes the starting positions before anything is placed, because JustifyMainAxis and
        // AlignLineCross add to an item's position with +=. Running it later would wipe out their
        // work, and measuring passes do not need it.
        if (args.performLayout) {
            FlexNode_SetLayoutPosition(child, ChildDirection(child, direction), availableInnerMainDim,
                                       availableInnerCrossDim, availableInnerWidth);
        }
        if (IsAbsolute(child)) {
            continue;
        }
        // Starting from 0, the child receives whatever its siblings leave: in a 300 wide row with
        // a fixed sibling of 100 and a grow factor of 1, it ends up at 200 without a measuring
        // pass.
        if (child == single) {
            child->layout.flexBasisResult = 0;
        } else {
            ComputeChildBasis(child);
        }
        total += child->layout.flexBasisResult + FlexMarginForAxis(child, mainAxis, availableInnerWidth);
    }
    return total;
}

// Picks the item's main size before flexing, in order of preference: a resolvable flex basis, a
// definite size on the main axis, and last a measuring pass over the content. The result is not
// allowed below the item's own padding and border.
void Container::ComputeChildBasis(FlexNode* child)
{
    float width = availableInnerWidth, height = availableInnerHeight;
    float ownerWidth = availableInnerWidth, ownerHeight = availableInnerHeight;
    float mainAxisSize = isMainAxisRow ? width : height;
    float mainOwner = isMainAxisRow ? ownerWidth : ownerHeight;
    float resolvedBasis = FlexEffectiveBasis(child->style).Resolve(mainOwner);
    bool rowDefinite = FlexIsDefinite(child->processedWidth, ownerWidth);
    bool columnDefinite = FlexIsDefinite(child->processedHeight, ownerHeight);
    float mainPaddingBorder = FlexPaddingAndBorderForAxis(child, mainAxis, ownerWidth);
    FlexLayout& layout = child->layout;
    if (FlexIsDefined(resolvedBasis) && FlexIsDefined(mainAxisSize)) {
        // A basis that is already defined is kept, so a repeated pass over the same child does not
        // recompute it. To take effect, a changed basis needs this field to be undefined again
        // first.
        if (FlexIsUndefined(layout.flexBasisResult)) {
            // A basis of 0 on an item with 12 of padding and border becomes 12, since the box
            // cannot be smaller than its own frame.
            layout.flexBasisResult = std::max(resolvedBasis, mainPaddingBorder);
        }
        return;
    }
    if (isMainAxisRow && rowDefinite) {
        layout.flexBasisResult = std::max(child->processedWidth.Resolve(ownerWidth), mainPaddingBorder);
        return;
    }
    if (!isMainAxisRow && columnDefinite) {
        layout.flexBasisResult = std::max(child->processedHeight.Resolve(ownerHeight), mainPaddingBorder);
        return;
    }
    // Both axes start out unconstrained and are tightened step by step below. The order matters,
    // because the ratio and stretch steps look at the modes set before them.
    float childWidth = kFlexUndefined, childHeight = kFlexUndefined;
    SizingMode widthMode = SizingMode::MaxContent, heightMode = SizingMode::MaxContent;
    float marginRow = FlexMarginForAxis(child, kRowAxis, ownerWidth);
    float marginColumn = FlexMarginForAxis(child, kColumnAxis, ownerWidth);
    // The margin is added because the size handed to a pass covers the margin box; the pass takes
    // it off again.
    if (rowDefinite) {
        childWidth = child->processedWidth.Resolve(ownerWidth) + marginRow;
        widthMode = SizingMode::StretchFit;
    }
    if (columnDefinite) {
        childHeight = child->processedHeight.Resolve(ownerHeight) + marginColumn;
        heightMode = SizingMode::StretchFit;
    }
    // With no size of its own the item may use up to the container's inner size but need not fill
    // it, which lets text wrap at that width.
    if (FlexIsUndefined(childWidth) && FlexIsDefined(width)) {
        childWidth = width;
        widthMode = SizingMode::FitContent;
    }
    if (FlexIsUndefined(childHeight) && FlexIsDefined(height)) {
        childHeight = height;
        heightMode = SizingMode::FitContent;
    }
    float ratio = child->style.Number(child->style.aspectRatio);
    bool hasRatio = FlexIsDefined(ratio);
    if (hasRatio) {
        // The ratio is width over height, and applies to the content of the margin box. In a
        // column, an exact outer width of 210 with row margins of 10, ratio 2 and column margins
        // of 4 gives 4 + 200 / 2 = 104.
        if (!isMainAxisRow && widthMode == SizingMode::StretchFit) {
            childHeight = marginColumn + (childWidth - marginRow) / ratio;
            heightMode = SizingMode::StretchFit;
        } else if (isMainAxisRow && heightMode == SizingMode::StretchFit) {
            childWidth = marginRow + (childHeight - marginColumn) * ratio;
            widthMode = SizingMode::StretchFit;
        }
    }
    bool stretch = AlignOf(node, child) == FlexAlign::Stretch;
    // A stretched item in a column of exact width will end up at that width, so it is measured
    // there at once. Measured narrower, its height, and with it the basis, would come out wrong
    // for wrapping content.
    if (!isMainAxisRow && !rowDefinite && FlexIsDefined(width) && args.widthMode == SizingMode::StretchFit &&
        stretch && widthMode != SizingMode::StretchFit) {
        childWidth = width;
        widthMode = SizingMode::StretchFit;
        if (hasRatio) {
            childHeight = (childWidth - marginRow) / ratio;
            heightMode = SizingMode::StretchFit;
        }
    }
    // The same reasoning for rows: an exact container height is already the height of a stretched
    // item, so the width is measured under it.
    if (isMainAxisRow && !columnDefinite && FlexIsDefined(height) && args.heightMode == SizingMode::StretchFit &&
        stretch && heightMode != SizingMode::StretchFit) {
        childHeight = height;
        heightMode = SizingMode::StretchFit;
        if (hasRatio) {
            childWidth = (childHeight - marginColumn) * ratio;
            widthMode = SizingMode::StretchFit;
        }
    }
    // Applied after the ratio and stretch steps so the maximum limits whatever they produced. The
    // margins resolve against the width on both calls.
    ConstrainMaxSize(child, kRowAxis, ownerWidth, ownerWidth, &widthMode, &childWidth);
    ConstrainMaxSize(child, kColumnAxis, ownerHeight, ownerWidth, &heightMode, &childHeight);
    // A measuring pass only: sizes are wanted here, while the positions inside the child would be
    // wasted work before its final size is known.
    FlexNode_LayoutCached(child, ChildArgs(childWidth, childHeight, widthMode, heightMode, false));
    float measured = layout.Measured(mainAxis);
    layout.flexBasisResult = FlexIsUndefined(measured) ? mainPaddingBorder : std::max(measured, mainPaddingBorder);
}

// Takes children from startIndex until the next item no longer fits, and returns the index where
// the following line begins. It reads the bases set by ComputeChildrenBases and writes no sizes,
// only the line index of each item.
Line Container::CollectLine(size_t startIndex)
{
    Line line;
    line.startIndex = startIndex;
    float gap = FlexGapForAxis(node->style, mainAxis);
    size_t firstInLine = startIndex;
    size_t index = startIndex;
    for (; index < node->children.size(); ++index) {
        FlexNode* child = node->children[index];
        // Leading children that are not items push firstInLine forward. Without that, a hidden
        // first child would make the first visible item pay for a gap that has nothing in front of
        // it.
        if (IsHidden(child) || IsAbsolute(child)) {
            if (index == firstInLine) {
                ++firstInLine;
            }
            continue;
        }
        // AlignContent and FlexNode_Baseline find out from this number which line an item belongs
        // to.
        child->lineIndex = lineCount;
        float margin = FlexMarginForAxis(child, mainAxis, availableInnerWidth);
        float leadingGap = index == firstInLine ? 0.0f : gap;
        // Line breaking uses the basis after min and max, so an item with basis 0 and a minimum of
        // 80 counts as 80.
        float basis = FlexBoundMinMax(child->style, mainAxis, child->layout.flexBasisResult, mainAxisOwnerSize);
        // At a width of 100 with items of 40 and a gap of 10, the line reaches 40, then 90; a
        // third item would make 140, so it starts a new line. The itemCount test lets an oversized
        // first item stay, which also makes sure that Run's loop moves forward.
        if (line.sizeConsumed + basis + margin + leadingGap > availableInnerMainDim && isNodeFlexWrap &&
            line.itemCount > 0) {
            break;
        }
        line.sizeConsumed += basis + margin + leadingGap;
        if (Grow(child) != 0.0f || Shrink(child) != 0.0f) {
            line.totalFlexGrowFactors += Grow(child);
            // Weighting by the basis makes large items give up more than small ones. Two items
            // with shrink 1 and bases of 100 and 50 bring the total to -150.
            line.totalFlexShrinkScaledFactors -= Shrink(child) * child->layout.flexBasisResult;
        }
        ++line.itemCount;
        line.lastItem = child;
    }
    line.endOfLineIndex = index;
    // Grow factors that add up to less than 1 must not fill the line: a lone item with grow 0.5
    // and 100 free gets 100 / 1 * 0.5 = 50, where dividing by 0.5 would have given it the full
    // 100.
    for (float* total : {&line.totalFlexGrowFactors, &line.totalFlexShrinkScaledFactors}) {
        if (*total > 0.0f && *total < 1.0f) {
            *total = 1.0f;
        }
    }
    return line;
}

// Settles the main size this line is flexed against, then derives the free space. When the size is
// not exact, the minimum applies if the content is shorter, the maximum if it is longer, and
// otherwise the content itself decides unless something is able to grow.
void Container::ResolveLineFreeSpace(Line& line, bool* contentBased)
{
    *contentBased = false;
    if (sizingModeMainDim != SizingMode::StretchFit) {
        const FlexStyle& style = node->style;
        bool row = isMainAxisRow;
        float ownerSize = row ? args.ownerWidth : args.ownerHeight;
        float min = style.Length(row ? style.minWidth : style.minHeight).Resolve(ownerSize) -
                    paddingAndBorderAxisMain;
        float max = style.Length(row ? style.maxWidth : style.maxHeight).Resolve(ownerSize) -
                    paddingAndBorderAxisMain;
        // With a minimum of 100, padding and border of 10 and content of 60, the inner size
        // becomes 90 and leaves 30 to distribute.
        if (FlexIsDefined(min) && line.sizeConsumed < min) {
            availableInnerMainDim = min;
        } else if (FlexIsDefined(max) && line.sizeConsumed > max) {
            availableInnerMainDim = max;
        } else if (line.totalFlexGrowFactors == 0.0f || Grow(node) == 0.0f) {
            availableInnerMainDim = line.sizeConsumed;
            *contentBased = true;
        }
    }
    if (!*contentBased && FlexIsDefined(availableInnerMainDim)) {
        line.remainingFreeSpace = availableInnerMainDim - line.sizeConsumed;
    } else if (line.sizeConsumed < 0.0f) {
        line.remainingFreeSpace = -line.sizeConsumed;
    }
}

// Finds the items whose flexed size hits a limit and takes them out of the sharing. Their factors
// leave the totals and the space they used leaves the free space, so DistributeSecondPass divides
// what remains among the others. No item is laid out or resized here.
void Container::DistributeFirstPass(Line& line)
{
    float delta = 0;
    for (FlexNode* item : Items(line)) {
        float basis = FlexBoundMinMax(item->style, mainAxis, item->layout.flexBasisResult, mainAxisOwnerSize);
        float factor = 0, base = kFlexUndefined;
        if (line.remainingFreeSpace < 0.0f) {
            factor = -Shrink(item) * basis;
            if (FlexIsDefined(factor) && factor != 0.0f) {
                // Bases 100 and 50 with shrink 1 and -30 free: the quotient -30 / -150 is 0.2, so
                // the items lose 20 and 10 and become 80 and 40.
                base = basis + line.remainingFreeSpace / line.totalFlexShrinkScaledFactors * factor;
            }
        } else if (line.remainingFreeSpace > 0.0f) {
            factor = Grow(item);
            if (FlexIsDefined(factor) && factor != 0.0f) {
                base = basis + line.remainingFreeSpace / line.totalFlexGrowFactors * factor;
            }
        }
        if (FlexIsUndefined(base)) {
            continue;
        }
        float bounded = FlexBoundAxis(item, mainAxis, base, availableInnerMainDim, availableInnerWidth);
        // Two items with grow 1 and basis 0 share 200, and the first has a maximum of 60. Its
        // share of 100 is cut to 60, delta becomes 60 and the grow total drops to 1. The second
        // pass then offers 140 to the other item, and the line is full.
        if (FlexIsDefined(bounded) && base != bounded) {
            delta += bounded - basis;
            if (line.remainingFreeSpace < 0.0f) {
                // Removes the same term that CollectLine added for this item, taken from the
                // unbounded basis, so the total stays consistent.
                line.totalFlexShrinkScaledFactors -= -Shrink(item) * item->layout.flexBasisResult;
            } else {
                line.totalFlexGrowFactors -= factor;
            }
        }
    }
    // Subtracted after the loop so that every item is tested against the same free space; changing
    // it midway would make the outcome depend on child order, and could flip its sign.
    line.remainingFreeSpace -= delta;
}

// Gives each item its final main size, chooses a size and mode for the cross axis and runs the
// item's pass. The return value is the sum of changes from the bounded bases, from which Run works
// out what is really left over.
float Container::DistributeSecondPass(Line& line)
{
    float distributed = 0;
    for (FlexNode* item : Items(line)) {
        float basis = FlexBoundMinMax(item->style, mainAxis, item->layout.flexBasisResult, mainAxisOwnerSize);
        float size = basis;
        float free = line.remainingFreeSpace;
        if (free < 0.0f) {
            float scaled = -Shrink(item) * basis;
            if (scaled != 0.0f) {
                // The total is 0 once the first pass has removed all shrinking items, and dividing
                // by it is avoided. With shrink 1 the expression comes to 0, and the bounds that
                // follow bring the item back to its limit.
                float childSize = line.totalFlexShrinkScaledFactors == 0.0f
                                      ? basis + scaled
                                      : basis + free / line.totalFlexShrinkScaledFactors * scaled;
                size = FlexBoundAxis(item, mainAxis, childSize, availableInnerMainDim, availableInnerWidth);
            }
        } else if (free > 0.0f) {
            float grow = Grow(item);
            if (FlexIsDefined(grow) && grow != 0.0f) {
                size = FlexBoundAxis(item, mainAxis, basis + free / line.totalFlexGrowFactors * grow,
                                     availableInnerMainDim, availableInnerWidth);
            }
        }
        distributed += size - basis;
        float marginMain = FlexMarginForAxis(item, mainAxis, availableInnerWidth);
        float marginCross = FlexMarginForAxis(item, crossAxis, availableInnerWidth);
        float childMainSize = size + marginMain;
        SizingMode mainMode = SizingMode::StretchFit;
        float childCrossSize;
        SizingMode crossMode;
        float ratio = item->style.Number(item->style.aspectRatio);
        bool crossDefinite = IsDefiniteOn(item, crossAxis, availableInnerCrossDim);
        bool stretch = AlignOf(node, item) == FlexAlign::Stretch && !AnyCrossMarginAuto(item, crossAxis, direction);
        // An aspect ratio comes before both stretching and an explicit cross size. In a row, a
        // main size of 200 with ratio 2 gives a cross size of 100, plus the cross margins.
        if (FlexIsDefined(ratio)) {
            childCrossSize = (isMainAxisRow ? (childMainSize - marginMain) / ratio
                                            : (childMainSize - marginMain) * ratio) +
                             marginCross;
            crossMode = SizingMode::StretchFit;
        } else if (FlexIsDefined(availableInnerCrossDim) && !crossDefinite &&
                   sizingModeCrossDim == SizingMode::StretchFit && !(isNodeFlexWrap && mainAxisOverflows) &&
                   stretch) {
            childCrossSize = availableInnerCrossDim;
            crossMode = SizingMode::StretchFit;
        } else if (!crossDefinite) {
            childCrossSize = availableInnerCrossDim;
            crossMode = FlexIsUndefined(childCrossSize) ? SizingMode::MaxContent : SizingMode::FitContent;
        } else {
            FlexValue processed = Processed(item, crossAxis);
            childCrossSize = processed.Resolve(availableInnerCrossDim) + marginCross;
            // A percentage of a cross size that itself depends on the content cannot be treated as
            // exact, so the item is measured by content in that case.
            bool loose = FlexIsUndefined(childCrossSize) ||
                         (processed.unit == FlexUnit::Percent && sizingModeCrossDim != SizingMode::StretchFit);
            crossMode = loose ? SizingMode::MaxContent : SizingMode::StretchFit;
        }
        ConstrainMaxSize(item, mainAxis, availableInnerMainDim, availableInnerWidth, &mainMode, &childMainSize);
        ConstrainMaxSize(item, crossAxis, availableInnerCrossDim, availableInnerWidth, &crossMode,
                         &childCrossSize);
        // StretchChild lays such an item out once the line's cross size is known, under the same
        // conditions as tested here. This call therefore only measures it, which saves placing its
        // children twice.
        bool requiresStretch = !crossDefinite && stretch;
        FlexNode_LayoutCached(item, ChildArgs(Arrange(childMainSize, childCrossSize, true),
                                              Arrange(childMainSize, childCrossSize, false),
                                              isMainAxisRow ? mainMode : crossMode,
                                              isMainAxisRow ? crossMode : mainMode,
                                              args.performLayout && !requiresStretch));
        // Overflow anywhere inside an item is passed up, so the flag on a container covers its
        // items as well as its own lines.
        node->layout.hadOverflow |= item->layout.hadOverflow;
    }
    return distributed;
}

// Shares the free space between auto margins or justifyContent, then walks the line with mainDim
// as a cursor. Measuring passes need it too, because it produces the line's main and cross size;
// positions are written only when layout is performed.
void Container::JustifyMainAxis(Line& line, size_t startIndex, bool canSkipFlex)
{
    float leading = StartPaddingAndBorder(node, mainAxis, direction, args.ownerWidth);
    float trailing = EndPaddingAndBorder(node, mainAxis, direction, args.ownerWidth);
    float gap = FlexGapForAxis(node->style, mainAxis);
    float& free = line.remainingFreeSpace;
    // A container that fits its content has no real surplus, as it will shrink to the items, so
    // the free space is dropped unless a minimum keeps it larger. With min 200, padding and border
    // 20, 300 available and 180 free, the content is 120 and 180 - 120 = 60 remains.
    if (sizingModeMainDim == SizingMode::FitContent && free > 0.0f) {
        const FlexStyle& style = node->style;
        FlexValue min = style.Length(isMainAxisRow ? style.minWidth : style.minHeight);
        float m = min.Resolve(mainAxisOwnerSize);
        free = (!min.IsUndefined() && FlexIsDefined(m))
                   ? std::max(0.0f, (m - leading - trailing) - (availableInnerMainDim - free))
                   : 0.0f;
    }
    // Auto margins take the free space before justifyContent gets a say, and every one receives an
    // equal part. Absolute children are left out because they do not share the line's space.
    int autoMargins = 0;
    FlexEdge startEdge = FlexStartEdge(mainAxis), endEdge = FlexEndEdge(mainAxis);
    for (size_t i = startIndex; i < line.endOfLineIndex; ++i) {
        const FlexNode* child = node->children[i];
        if (!IsAbsolute(child)) {
            autoMargins += FlexIsMarginAuto(child, startEdge, direction);
            autoMargins += FlexIsMarginAuto(child, endEdge, direction);
        }
    }
    float leadingMainDim = 0, betweenMainDim = gap;
    float n = static_cast<float>(line.itemCount);
    if (autoMargins == 0) {
        switch (node->style.justifyContent) {
        case FlexJustify::Center:
            leadingMainDim = free * 0.5f;
            break;
        case FlexJustify::FlexEnd:
            leadingMainDim = free;
            break;
        case FlexJustify::SpaceBetween:
            // One item has no space between, and the division by n - 1 would be by zero. Overflow
            // counts as 0 here, so items are not pulled over each other.
            if (line.itemCount >= 2) {
                betweenMainDim += std::max(FlexIsDefined(free) ? free : 0.0f, 0.0f) / (n - 1);
            }
            break;
        // With 60 free and three items, each gets 10 on both sides: 10 before the first and 20
        // between neighbours, on top of the gap.
        case FlexJustify::SpaceAround:
            leadingMainDim = free * 0.5f / n;
            betweenMainDim += 2 * leadingMainDim;
            break;
        // The same 60 over three items makes four equal spaces of 15, the two ends included.
        case FlexJustify::SpaceEvenly:
            leadingMainDim = free / (n + 1);
            betweenMainDim += leadingMainDim;
            break;
        default:
            break;
        }
    }
    // The cursor starts inside the container's leading padding and border, so the positions are
    // relative to its outer box.
    line.mainDim = leading + leadingMainDim;
    line.crossDim = 0;
    float maxAscent = 0, maxDescent = 0;
    bool baselineLine = FlexNode_IsBaselineLayout(node);
    const FlexNode* lastItem = line.lastItem;
    for (size_t i = startIndex; i < line.endOfLineIndex; ++i) {
        FlexNode* child = node->children[i];
        if (IsHidden(child)) {
            continue;
        }
        // An absolute child neither moves the cursor nor counts toward the line's size. The
        // position given here is a first value; PositionAbsoluteChild assigns it again once the
        // child has been laid out.
        if (IsAbsolute(child)) {
            if (!args.performLayout) {
                continue;
            }
            float border = StartBorder(node, mainAxis, direction);
            if (FlexIsPositionDefined(child, startEdge, direction)) {
                PositionAt(child, startEdge) =
                    FlexPositionOffset(child, startEdge, direction, availableInnerMainDim) + border +
                    MarginAt(child, startEdge, direction, availableInnerWidth);
            } else {
                PositionAt(child, startEdge) += border + leadingMainDim;
            }
            continue;
        }
        // The auto margin moves the cursor before the position is written, and the one at the end
        // edge after it; swapping them would put the space on the wrong side of the item.
        if (FlexIsMarginAuto(child, startEdge, direction)) {
            line.mainDim += free / autoMargins;
        }
        if (args.performLayout) {
            PositionAt(child, startEdge) += line.mainDim;
        }
        // The last item gets nothing after it, otherwise the line would measure one gap too long.
        if (child != lastItem) {
            line.mainDim += betweenMainDim;
        }
        if (FlexIsMarginAuto(child, endEdge, direction)) {
            line.mainDim += free / autoMargins;
        }
        // The items were not flexed or measured in this mode, so their measured sizes may be
        // stale. The bases stand in for them, and the cross size is the exact one already given.
        if (canSkipFlex) {
            line.mainDim += FlexMarginForAxis(child, mainAxis, availableInnerWidth) +
                            child->layout.flexBasisResult;
            line.crossDim = availableInnerCrossDim;
        } else {
            line.mainDim += DimWithMargin(child, mainAxis, availableInnerWidth);
            // Ascent runs from the top margin edge to the baseline, descent from there down. Items
            // of 20 + 5 and 12 + 15 need 20 + 15 = 35, more than the taller one's 27, because
            // lining up the baselines shifts one of them down.
            if (baselineLine) {
                float ascent = FlexNode_Baseline(child) + StartMargin(child, kColumnAxis, direction, availableInnerWidth);
                float descent = child->layout.measuredHeight +
                                FlexMarginForAxis(child, kColumnAxis, availableInnerWidth) - ascent;
                maxAscent = std::max(maxAscent, ascent);
                maxDescent = std::max(maxDescent, descent);
            } else {
                line.crossDim = std::max(line.crossDim, DimWithMargin(child, crossAxis, availableInnerWidth));
            }
        }
    }
    line.mainDim += trailing;
    if (baselineLine) {
        line.crossDim = maxAscent + maxDescent;
    }
}

// Runs the full layout of a stretched item now that the line's cross size is known. The main size
// found by DistributeSecondPass is held exact, so stretching cannot disturb the distribution.
void Container::StretchChild(FlexNode* child, const Line& line)
{
    float ratio = child->style.Number(child->style.aspectRatio);
    float childMainSize = child->layout.Measured(mainAxis);
    float childCrossSize = line.crossDim;
    if (FlexIsDefined(ratio)) {
        // The ratio again decides the cross size from the measured main size, even if the line is
        // taller.
        childCrossSize = FlexMarginForAxis(child, crossAxis, availableInnerWidth) +
                         (isMainAxisRow ? childMainSize / ratio : childMainSize * ratio);
    }
    childMainSize += FlexMarginForAxis(child, mainAxis, availableInnerWidth);
    SizingMode mainMode = SizingMode::StretchFit, crossMode = SizingMode::StretchFit;
    ConstrainMaxSize(child, mainAxis, availableInnerMainDim, availableInnerWidth, &mainMode, &childMainSize);
    ConstrainMaxSize(child, crossAxis, availableInnerCrossDim, availableInnerWidth, &crossMode, &childCrossSize);
    float width = Arrange(childMainSize, childCrossSize, true);
    float height = Arrange(childMainSize, childCrossSize, false);
    // In a wrapping container whose lines are not stretched, the cross axis is left to the content
    // instead of being forced to the line's size. In a row this affects the height mode, in a
    // column the width mode.
    bool crossDoesNotGrow = node->style.alignContent != FlexAlign::Stretch && isNodeFlexWrap;
    SizingMode widthMode = (FlexIsUndefined(width) || (!isMainAxisRow && crossDoesNotGrow))
                               ? SizingMode::MaxContent
                               : SizingMode::StretchFit;
    SizingMode heightMode = (FlexIsUndefined(height) || (isMainAxisRow && crossDoesNotGrow))
                                ? SizingMode::MaxContent
                                : SizingMode::StretchFit;
    FlexNode_LayoutCached(child, ChildArgs(width, height, widthMode, heightMode, true));
}

// Fixes the line's cross size and, when layout is performed, places its items across it. It
// depends on the crossDim that JustifyMainAxis measured, and Run must add that line to
// totalLineCrossDim only afterwards.
void Container::AlignLineCross(Line& line, size_t startIndex)
{
    float containerCrossAxis = availableInnerCrossDim;
    // The bounds apply to the box with padding and border, so those are added before the call and
    // taken off after it to get back to the content size.
    if (sizingModeCrossDim != SizingMode::StretchFit) {
        containerCrossAxis = FlexBoundAxis(node, crossAxis, line.crossDim + paddingAndBorderAxisCross,
                                           crossAxisOwnerSize, args.ownerWidth) -
                             paddingAndBorderAxisCross;
    }
    // A single line fills a container of exact cross size, even if its items are shorter; this is
    // what FlexEnd, Center and Stretch then work against.
    if (!isNodeFlexWrap && sizingModeCrossDim == SizingMode::StretchFit) {
        line.crossDim = availableInnerCrossDim;
    }
    if (!isNodeFlexWrap) {
        line.crossDim = FlexBoundAxis(node, crossAxis, line.crossDim + paddingAndBorderAxisCross,
                                      crossAxisOwnerSize, args.ownerWidth) -
                        paddingAndBorderAxisCross;
    }
    // A measuring pass needs just the line's cross size, which is settled by now.
    if (!args.performLayout) {
        return;
    }
    FlexEdge startEdge = FlexStartEdge(crossAxis);
    for (size_t i = startIndex; i < line.endOfLineIndex; ++i) {
        FlexNode* child = node->children[i];
        if (IsHidden(child)) {
            continue;
        }
        if (IsAbsolute(child)) {
            float base = StartBorder(node, crossAxis, direction) +
                         MarginAt(child, startEdge, direction, availableInnerWidth);
            float position = base;
            if (FlexIsPositionDefined(child, startEdge, direction)) {
                position += FlexPositionOffset(child, startEdge, direction, availableInnerCrossDim);
            }
            // An inset may fail to resolve, for instance a percentage without a reference; the
            // child then stays at the container's border plus its margin.
            PositionAt(child, startEdge) = FlexIsDefined(position) ? position : base;
            continue;
        }
        float leadingCrossDim = leadingPaddingAndBorderCross;
        FlexAlign align = AlignOf(node, child);
        bool autoStart, autoEnd;
        bool anyAuto = CrossMarginsAuto(child, crossAxis, direction, &autoStart, &autoEnd);
        if (align == FlexAlign::Stretch && !anyAuto) {
            // Items with a definite cross size keep it, since stretching applies to those without
            // one.
            if (!IsDefiniteOn(child, crossAxis, availableInnerCrossDim)) {
                StretchChild(child, line);
            }
        } else {
            float remaining = containerCrossAxis - DimWithMargin(child, crossAxis, availableInnerWidth);
            leadingCrossDim += CrossLead(align, autoStart, autoEnd, remaining);
        }
        // Run has not added this line yet, so totalLineCrossDim is the extent of the lines before
        // it. Wrapping and baseline containers get their cross positions assigned anew in
        // AlignContent.
        PositionAt(child, startEdge) += totalLineCrossDim + leadingCrossDim;
    }
}

// Distributes the cross space left by the lines and places the items inside their lines. It needs
// the sum over all lines, so it cannot be part of the line loop.
void Container::AlignContent()
{
    float currentLead = leadingPaddingAndBorderCross;
    float leadPerLine = 0;
    float unclamped;
    FlexValue processedCross = Processed(node, crossAxis);
    // The size to distribute is the exact one if given, else the node's own definite size, else
    // the content. In the last case nothing remains unless a limit changes the size.
    if (sizingModeCrossDim == SizingMode::StretchFit) {
        unclamped = availableInnerCrossDim + paddingAndBorderAxisCross;
    } else if (FlexIsDefinite(processedCross, crossAxisOwnerSize)) {
        unclamped = processedCross.Resolve(crossAxisOwnerSize);
    } else {
        unclamped = totalLineCrossDim + paddingAndBorderAxisCross;
    }
    float innerCrossDim = FlexBoundAxis(node, crossAxis, unclamped, crossAxisOwnerSize, args.ownerWidth) -
                          paddingAndBorderAxisCross;
    float remaining = innerCrossDim - totalLineCrossDim;
    // True for zero and negative space, and for an undefined remainder as well because the
    // comparison is negated.
    bool isShort = !(remaining > 0.0f);
    float n = static_cast<float>(lineCount);
    FlexAlign alignContent = node->style.alignContent;
    // Without spare room these two would put negative spaces between lines. Centring instead lets
    // the overflow stick out evenly: -20 moves the first line by -10 and leaves the lines side by
    // side.
    if (isShort && (alignContent == FlexAlign::SpaceAround || alignContent == FlexAlign::SpaceEvenly)) {
        alignContent = FlexAlign::Center;
    }
    switch (alignContent) {
    case FlexAlign::FlexEnd:
        currentLead += remaining;
        break;
    case FlexAlign::Center:
        currentLead += remaining * 0.5f;
        break;
    case FlexAlign::Stretch:
        // The extra goes into the lines themselves: 60 spare over three lines makes each 20
        // taller, and stretched items are laid out again at that height.
        leadPerLine = isShort ? 0.0f : remaining / n;
        break;
    case FlexAlign::SpaceBetween:
        // A single line has nothing to separate and would divide by zero, so it stays at the
        // start.
        leadPerLine = (isShort || lineCount < 2) ? 0.0f : remaining / (n - 1);
        break;
    case FlexAlign::SpaceAround:
        // With 60 spare and three lines, the first begins 10 in and the following ones are 20
        // further apart.
        currentLead += remaining / (2 * n);
        leadPerLine = remaining / n;
        break;
    case FlexAlign::SpaceEvenly:
        currentLead += remaining / (n + 1);
        leadPerLine = remaining / (n + 1);
        break;
    default:
        break;
    }
    float crossGap = FlexGapForAxis(node->style, crossAxis);
    FlexEdge startEdge = FlexStartEdge(crossAxis), endEdge = FlexEndEdge(crossAxis);
    size_t endIndex = 0;
    for (size_t i = 0; i < lineCount; ++i) {
        size_t startIndex = endIndex;
        float lineHeight = 0, maxAscent = 0, maxDescent = 0;
        // The first walk finds where the line ends and how tall it is; the second needs that
        // height to place the items. Hidden and absolute children are passed over before the index
        // test, because CollectLine does not number them.
        for (endIndex = startIndex; endIndex < node->children.size(); ++endIndex) {
            FlexNode* child = node->children[endIndex];
            if (IsHidden(child) || IsAbsolute(child)) {
                continue;
            }
            if (child->lineIndex != i) {
                break;
            }
            float measured = child->layout.Measured(crossAxis);
            if (FlexIsDefined(measured) && measured >= 0.0f) {
                lineHeight = std::max(lineHeight, DimWithMargin(child, crossAxis, availableInnerWidth));
            }
            // Raises the line height to the sum of the largest ascent and descent, as the shared
            // baseline can need more room than the tallest item.
            if (AlignOf(node, child) == FlexAlign::Baseline) {
                float ascent = FlexNode_Baseline(child) + StartMargin(child, kColumnAxis, direction, availableInnerWidth);
                float descent = child->layout.measuredHeight +
                                FlexMarginForAxis(child, kColumnAxis, availableInnerWidth) - ascent;
                maxAscent = std::max(maxAscent, ascent);
                maxDescent = std::max(maxDescent, descent);
                lineHeight = std::max(lineHeight, maxAscent + maxDescent);
            }
        }
        if (i > 0) {
            currentLead += crossGap;
        }
        for (size_t j = startIndex; j < endIndex; ++j) {
            FlexNode* child = node->children[j];
            if (IsHidden(child) || IsAbsolute(child)) {
                continue;
            }
            float measured = child->layout.Measured(crossAxis);
            switch (AlignOf(node, child)) {
            case FlexAlign::FlexStart:
                // These cases assign rather than add, replacing what AlignLineCross left, since
                // the line may have moved.
                PositionAt(child, startEdge) =
                    currentLead + FlexPositionOffset(child, startEdge, direction, availableInnerWidth);
                break;
            case FlexAlign::Center:
                // A line of 50 beginning at 10 with an item of 30 puts it at 10 + 20 / 2 = 20.
                PositionAt(child, startEdge) = currentLead + (lineHeight - measured) / 2;
                break;
            case FlexAlign::FlexEnd:
                PositionAt(child, startEdge) =
                    currentLead + lineHeight - MarginAt(child, endEdge, direction, availableInnerWidth) - measured;
                break;
            case FlexAlign::Stretch: {
                PositionAt(child, startEdge) =
                    currentLead + MarginAt(child, startEdge, direction, availableInnerWidth);
                // An item with its own cross size is just positioned; the others grow to the
                // line's height plus the share that alignContent gave it.
                if (IsDefiniteOn(child, crossAxis, availableInnerCrossDim)) {
                    break;
                }
                float width = isMainAxisRow
                                  ? child->layout.measuredWidth +
                                        FlexMarginForAxis(child, mainAxis, availableInnerWidth)
                                  : leadPerLine + lineHeight;
                // The main size keeps its own margins (adding the cross
                // margins would grow a stretched item along the main axis).
                float height = !isMainAxisRow
                                   ? child->layout.measuredHeight +
                                         FlexMarginForAxis(child, mainAxis, availableInnerWidth)
                                   : leadPerLine + lineHeight;
                // The extra pass is skipped when the stretched size equals what the item already
                // measured.
                if (!(FlexInexactEquals(width, child->layout.measuredWidth) &&
                      FlexInexactEquals(height, child->layout.measuredHeight))) {
                    FlexNode_LayoutCached(child, ChildArgs(width, height, SizingMode::StretchFit,
                                                           SizingMode::StretchFit, true));
                }
                break;
            }
            // Moves the item down until its baseline meets the lowest one of the line: with a
            // largest ascent of 20, a baseline at 12 puts the item 8 below the line's start.
            case FlexAlign::Baseline:
                child->layout.position[Idx(FlexEdge::Top)] =
                    currentLead + maxAscent - FlexNode_Baseline(child) +
                    FlexPositionOffset(child, FlexEdge::Top, direction, availableInnerCrossDim);
                break;
            default:
                break;
            }
        }
        currentLead += leadPerLine + lineHeight;
    }
}

// Stores the node's own measured size: first from the offered space, then from the content on any
// axis that was not exact. Mirroring and absolute children both measure from these values, so they
// must follow it.
void Container::SetFinalSizes()
{
    FlexLayout& layout = node->layout;
    layout.measuredWidth = FlexBoundAxis(node, kRowAxis, args.availableWidth - layout.margin[0] - layout.margin[2],
                                         args.ownerWidth, args.ownerWidth);
    layout.measuredHeight =
        FlexBoundAxis(node, kColumnAxis, args.availableHeight - layout.margin[1] - layout.margin[3],
                      args.ownerHeight, args.ownerWidth);
    // The longest line already contains padding and border, so nothing is added, whereas the cross
    // total below still needs them. Run may have made the mode exact for a wrapping container,
    // which then keeps the full offered size.
    if (sizingModeMainDim != SizingMode::StretchFit) {
        layout.Measured(mainAxis) =
            FlexBoundAxis(node, mainAxis, maxLineMainDim, mainAxisOwnerSize, args.ownerWidth);
    }
    if (sizingModeCrossDim != SizingMode::StretchFit) {
        layout.Measured(crossAxis) = FlexBoundAxis(node, crossAxis, totalLineCrossDim + paddingAndBorderAxisCross,
                                                   crossAxisOwnerSize, args.ownerWidth);
    }
}

// Derives the far offset from the near one. A child of 100 at 20 in a parent of 300 gets 300 - 100
// - 20 = 180.
void Container::SetTrailing(FlexNode* child, const FlexNode* relativeTo, FlexDirection axis)
{
    PositionAt(child, FlexEndEdge(axis)) = relativeTo->layout.Measured(axis) - child->layout.Measured(axis) -
                                           PositionAt(child, FlexStartEdge(axis));
}

// Turns positions around for reversed wrapping and reversed axes. The wrap step goes first, as the
// trailing offset of the cross axis is computed from the start position it changes.
void Container::Mirror()
{
    FlexEdge crossStart = FlexStartEdge(crossAxis);
    if (node->style.flexWrap == FlexWrap::WrapReverse) {
        // In a container 100 across, a child of 30 placed at 10 moves to 100 - 10 - 30 = 60, which
        // reverses the order of the lines without laying anything out again.
        for (FlexNode* child : node->children) {
            if (!IsAbsolute(child)) {
                PositionAt(child, crossStart) = node->layout.Measured(crossAxis) - PositionAt(child, crossStart) -
                                                child->layout.Measured(crossAxis);
            }
        }
    }
    bool mainReversed = IsReverse(mainAxis);
    bool crossReversed = crossAxis == FlexDirection::RowReverse;
    if (!mainReversed && !crossReversed) {
        return;
    }
    for (FlexNode* child : node->children) {
        if (IsHidden(child) || IsAbsolute(child)) {
            continue;
        }
        if (mainReversed) {
            SetTrailing(child, node, mainAxis);
        }
        if (crossReversed) {
            SetTrailing(child, node, crossAxis);
        }
    }
}

// Drives the pass: bases, then line by line collecting, flexing, justifying and cross alignment,
// then the steps that need all lines. A measuring pass stops after the sizes.
void Container::Run()
{
    float totalMainDim = ComputeChildrenBases();
    if (node->children.size() > 1) {
        totalMainDim += FlexGapForAxis(node->style, mainAxis) * static_cast<float>(node->children.size() - 1);
    }
    // Decided once for the whole container from the unflexed bases. DistributeSecondPass uses it
    // to tell whether a wrapping container will have several lines.
    mainAxisOverflows = sizingModeMainDim != SizingMode::MaxContent && totalMainDim > availableInnerMainDim;
    // A wrapping container whose items do not fit on one line uses the full width offered, so from
    // here on its main size counts as exact.
    if (isNodeFlexWrap && mainAxisOverflows && sizingModeMainDim == SizingMode::FitContent) {
        sizingModeMainDim = SizingMode::StretchFit;
    }
    float crossGap = FlexGapForAxis(node->style, crossAxis);
    // When only the size is asked for and the cross size is fixed, flexing the items cannot change
    // the cross result, and the costly passes over them are left out.
    bool canSkipFlex = !args.performLayout && sizingModeCrossDim == SizingMode::StretchFit;
    for (size_t startIndex = 0; startIndex < node->children.size();) {
        Line line = CollectLine(startIndex);
        bool contentBased;
        ResolveLineFreeSpace(line, &contentBased);
        if (!canSkipFlex) {
            // The first pass lowers the free space by what limited items used, so the original
            // value is saved. Starting with 200 and handing out 60 + 140 leaves 0.
            float before = line.remainingFreeSpace;
            DistributeFirstPass(line);
            float distributed = DistributeSecondPass(line);
            line.remainingFreeSpace = before - distributed;
        }
        if (line.remainingFreeSpace < 0.0f) {
            node->layout.hadOverflow = true;
        }
        JustifyMainAxis(line, startIndex, canSkipFlex);
        AlignLineCross(line, startIndex);
        // A cross gap belongs between two lines, so the first has none. The counter goes up after
        // this, because the steps above use it as the index of the current line.
        totalLineCrossDim += (lineCount > 0 ? crossGap : 0.0f) + line.crossDim;
        maxLineMainDim = std::max(maxLineMainDim, line.mainDim);
        ++lineCount;
        startIndex = line.endOfLineIndex;
    }
    if (args.performLayout && (isNodeFlexWrap || FlexNode_IsBaselineLayout(node))) {
        AlignContent();
    }
    SetFinalSizes();
    if (!args.performLayout) {
        return;
    }
    Mirror();
    // A static node leaves its absolute descendants to an ancestor that is not static; at depth 1
    // the node takes them on regardless. By now its measured size and its children's positions are
    // final, and both are needed.
    if (node->style.positionType != FlexPositionType::Static || args.depth == 1) {
        SizingMode widthMode = isMainAxisRow ? sizingModeMainDim : sizingModeCrossDim;
        FlexLayout_LayoutAbsoluteDescendants(node, node, widthMode, direction, args.depth, args.generation, 0, 0);
    }
}

void FlexLayout_LayoutChildren(FlexNode* node, const FlexPassArgs& args, FlexLayoutDirection direction)
{
    Container(node, args, direction).Run();
}

// One baseline-aligned item is enough to make the whole row track ascent and descent. Columns
// answer false at once, in line with AlignOf.
bool FlexNode_IsBaselineLayout(const FlexNode* node)
{
    if (FlexIsColumn(node->style.flexDirection)) {
        return false;
    }
    if (node->style.alignItems == FlexAlign::Baseline) {
        return true;
    }
    return std::any_of(node->children.begin(), node->children.end(), [](const FlexNode* child) {
        return !IsAbsolute(child) && child->style.alignSelf == FlexAlign::Baseline;
    });
}

// Distance from the node's top to its baseline, looked up in the first line: the first
// baseline-aligned item of a row if there is one, else the first child that is not absolute. A
// node without such a child uses its bottom edge.
float FlexNode_Baseline(const FlexNode* node)
{
    const FlexNode* chosen = nullptr;
    for (const FlexNode* child : node->children) {
        // Children of later lines cannot supply the baseline, and they follow in order, so the
        // search ends here. It relies on the index CollectLine wrote.
        if (child->lineIndex > 0) {
            break;
        }
        if (IsAbsolute(child)) {
            continue;
        }
        if (AlignOf(node, child) == FlexAlign::Baseline && FlexIsRow(node->style.flexDirection)) {
            chosen = child;
            break;
        }
        if (!chosen) {
            chosen = child;
        }
    }
    if (!chosen) {
        return node->layout.measuredHeight;
    }
    // The child's baseline is measured from its own top, so its offset is added: a baseline at 12
    // in a child placed at 8 gives 20.
    return FlexNode_Baseline(chosen) + chosen->layout.position[Idx(FlexEdge::Top)];
}

// --- absolutely positioned children -----------------------------------

namespace {

// Besides the two plain sides, the shorthand and direction-dependent edges can also place a child
// horizontally, so any of them counts. The answer tells whether the child is placed against its
// containing node or its parent.
bool HorizontalInsets(const FlexStyle& style)
{
    for (FlexEdge edge : {FlexEdge::Left, FlexEdge::Right, FlexEdge::All, FlexEdge::Horizontal, FlexEdge::Start,
                          FlexEdge::End}) {
        if (!style.Length(style.position[Idx(edge)]).IsUndefined()) {
            return true;
        }
    }
    return false;
}

bool VerticalInsets(const FlexStyle& style)
{
    for (FlexEdge edge : {FlexEdge::Top, FlexEdge::Bottom, FlexEdge::All, FlexEdge::Vertical}) {
        if (!style.Length(style.position[Idx(edge)]).IsUndefined()) {
            return true;
        }
    }
    return false;
}

bool InsetsOn(const FlexStyle& style, FlexDirection axis)
{
    return FlexIsRow(axis) ? HorizontalInsets(style) : VerticalInsets(style);
}

struct Block {
    float width, height;
};

// The area absolute children resolve against lies inside the borders but includes the padding: a
// width of 200 with borders of 5 on both sides gives 190. The containing node's measured size must
// be final.
Block ContainingBlock(const FlexNode* containing)
{
    return {containing->layout.measuredWidth - FlexBorder(containing, FlexEdge::Left, kLTR) -
                FlexBorder(containing, FlexEdge::Right, kLTR),
            containing->layout.measuredHeight - FlexBorder(containing, FlexEdge::Top, kLTR) -
                FlexBorder(containing, FlexEdge::Bottom, kLTR)};
}

void SetTrailingAgainst(FlexNode* child, const FlexNode* relativeTo, FlexDirection axis)
{
    child->layout.position[Idx(FlexEndEdge(axis))] = relativeTo->layout.Measured(axis) -
                                                      child->layout.Measured(axis) -
                                                      child->layout.position[Idx(FlexStartEdge(axis))];
}

// Size along an axis from insets at both inline edges; undefined otherwise.
float SizeFromInsets(const FlexNode* containing, const FlexNode* child, FlexDirection axis,
                     FlexLayoutDirection direction, float blockSize, float blockWidth)
{
    // Insets at both ends pin the size down. In a node of 300 with borders of 5, insets of 20 and
    // 30 leave 300 - 10 - 50 = 240, to which the child's own limits are then applied.
    FlexEdge start = FlexInlineStartEdge(axis, direction), end = FlexInlineEndEdge(axis, direction);
    if (!FlexIsPositionDefined(child, start, direction) || !FlexIsPositionDefined(child, end, direction)) {
        return kFlexUndefined;
    }
    float size = containing->layout.Measured(axis) - FlexBorder(containing, FlexStartEdge(axis), direction) -
                 FlexBorder(containing, FlexEndEdge(axis), direction) -
                 FlexPositionOffset(child, start, direction, blockSize) -
                 FlexPositionOffset(child, end, direction, blockSize);
    return FlexBoundAxis(child, axis, size, blockSize, blockWidth);
}

// Position for a child without insets on the axis: where its parent would have put it as the sole
// item. The result is relative to the parent, even if the containing node is further up.
float AlignedAbsolute(const FlexNode* parent, const FlexNode* child, FlexDirection axis, bool isMainAxis,
                      FlexLayoutDirection direction, float blockWidth)
{
    enum { Start, End, Centre } where = Start;
    // SpaceBetween stays at the start, as a single item has no neighbour, while the other two
    // spacing modes centre it.
    if (isMainAxis) {
        FlexJustify justify = parent->style.justifyContent;
        if (justify == FlexJustify::FlexEnd) {
            where = End;
        } else if (justify == FlexJustify::Center || justify == FlexJustify::SpaceAround ||
                   justify == FlexJustify::SpaceEvenly) {
            where = Centre;
        }
    } else {
        FlexAlign align = AlignOf(parent, child);
        // Reversed wrapping swaps the ends of the cross axis. Whatever is neither FlexEnd nor
        // Center, Stretch included, sits at the start and so goes to the end.
        if (parent->style.flexWrap == FlexWrap::WrapReverse) {
            align = align == FlexAlign::FlexEnd  ? FlexAlign::FlexStart
                    : align == FlexAlign::Center ? FlexAlign::Center
                                                 : FlexAlign::FlexEnd;
        }
        where = align == FlexAlign::FlexEnd ? End : align == FlexAlign::Center ? Centre : Start;
    }
    const FlexLayout& layout = parent->layout;
    int s = Idx(FlexStartEdge(axis)), e = Idx(FlexEndEdge(axis));
    float leading = layout.border[s] + layout.padding[s];
    float trailing = layout.border[e] + layout.padding[e];
    float startMargin = StartMargin(child, axis, direction, blockWidth);
    float parentSize = layout.Measured(axis), childSize = child->layout.Measured(axis);
    switch (where) {
    case End:
        return parentSize - childSize - (EndMargin(child, axis, direction, blockWidth) + trailing);
    case Centre: {
        // The margin box is centred between the paddings. A parent of 200 with 10 on both sides
        // and a child of 40 with margins of 5 gives 10 + (180 - 50) / 2 + 5 = 80.
        float content = parentSize - leading - trailing;
        float outer = childSize + FlexMarginForAxis(child, axis, blockWidth);
        return leading + (content - outer) / 2 + startMargin;
    }
    default:
        return startMargin + leading;
    }
}

// A start inset wins over an end inset, and with neither the parent's alignment decides. The child
// must be laid out already, because two of these cases subtract its measured size.
void PositionAbsoluteChild(const FlexNode* containing, const FlexNode* parent, FlexNode* child,
                           FlexLayoutDirection direction, FlexDirection axis, bool isMainAxis, Block block)
{
    float size = FlexIsRow(axis) ? block.width : block.height;
    FlexEdge start = FlexInlineStartEdge(axis, direction), end = FlexInlineEndEdge(axis, direction);
    float& target = child->layout.position[Idx(FlexStartEdge(axis))];
    float containingSize = containing->layout.Measured(axis), childSize = child->layout.Measured(axis);
    float p;
    if (FlexIsPositionDefined(child, start, direction)) {
        p = FlexPositionOffset(child, start, direction, size) + FlexBorder(containing, start, direction) +
            FlexMargin(child, start, direction, size);
    } else if (FlexIsPositionDefined(child, end, direction)) {
        p = containingSize - childSize - FlexBorder(containing, end, direction) -
            FlexMargin(child, end, direction, size) - FlexPositionOffset(child, end, direction, size);
    } else {
        target = AlignedAbsolute(parent, child, axis, isMainAxis, direction, block.width);
        return;
    }
    // The offset was computed from the inline start, but the slot written belongs to the axis's
    // own start edge. If those are opposite sides, it is converted: 20 from one side of 300 for a
    // child of 100 is 180 from the other.
    if (start != FlexStartEdge(axis)) {
        p = containingSize - childSize - p;
    }
    target = p;
}

// Sizes the child from its own dimensions, else from opposing insets, else from the aspect ratio,
// and measures the content only for what is still open. An exact layout pass and the two position
// steps follow.
void LayoutAbsoluteChild(const FlexNode* containing, const FlexNode* parent, FlexNode* child, Block block,
                         SizingMode widthSizingMode, FlexLayoutDirection direction, uint32_t depth,
                         uint32_t generation)
{
    FlexDirection mainAxis = FlexResolveDirection(parent->style.flexDirection, direction);
    FlexDirection crossAxis = FlexCrossAxis(mainAxis, direction);
    child->processedWidth = FlexProcessedDimension(child->style, 0);
    child->processedHeight = FlexProcessedDimension(child->style, 1);
    float marginRow = FlexMarginForAxis(child, kRowAxis, block.width);
    float marginColumn = FlexMarginForAxis(child, kColumnAxis, block.width);
    float width = FlexIsDefinite(child->processedWidth, block.width)
                      ? child->processedWidth.Resolve(block.width) + marginRow
                      : SizeFromInsets(containing, child, kRowAxis, direction, block.width, block.width);
    float height = FlexIsDefinite(child->processedHeight, block.height)
                       ? child->processedHeight.Resolve(block.height) + marginColumn
                       : SizeFromInsets(containing, child, kColumnAxis, direction, block.height, block.width);
    float ratio = child->style.Number(child->style.aspectRatio);
    // The ratio helps only if exactly one size is missing; with both known it is ignored, and with
    // neither there is nothing to derive from.
    if (FlexIsUndefined(width) != FlexIsUndefined(height) && FlexIsDefined(ratio)) {
        if (FlexIsUndefined(width)) {
            width = marginRow + (height - marginColumn) * ratio;
        } else {
            height = marginColumn + (width - marginRow) / ratio;
        }
    }
    if (FlexIsUndefined(width) || FlexIsUndefined(height)) {
        SizingMode widthMode = FlexIsUndefined(width) ? SizingMode::MaxContent : SizingMode::StretchFit;
        SizingMode heightMode = FlexIsUndefined(height) ? SizingMode::MaxContent : SizingMode::StretchFit;
        // In a column parent a child without a width is held to the width of the containing block,
        // so its text wraps there instead of running on in one line.
        if (FlexIsColumn(mainAxis) && FlexIsUndefined(width) && widthSizingMode != SizingMode::MaxContent &&
            FlexIsDefined(block.width) && block.width > 0.0f) {
            width = block.width;
            widthMode = SizingMode::FitContent;
        }
        FlexNode_LayoutCached(child, Args(width, height, direction, widthMode, heightMode, block.width,
                                          block.height, false, depth, generation));
        // Measured sizes leave out the margins while requested sizes include them, so they are put
        // back before the final pass.
        width = child->layout.measuredWidth + marginRow;
        height = child->layout.measuredHeight + marginColumn;
    }
    FlexNode_LayoutCached(child, Args(width, height, direction, SizingMode::StretchFit, SizingMode::StretchFit,
                                      block.width, block.height, true, depth, generation));
    PositionAbsoluteChild(containing, parent, child, direction, mainAxis, true, block);
    PositionAbsoluteChild(containing, parent, child, direction, crossAxis, false, block);
}

}  // namespace

// Walks down from the containing node through static children, since those do not hold absolute
// descendants of their own. The offsets add up the position of the current parent relative to the
// containing node.
void FlexLayout_LayoutAbsoluteDescendants(FlexNode* containing, FlexNode* current, SizingMode widthMode,
                                          FlexLayoutDirection direction, uint32_t depth, uint32_t generation,
                                          float leftOffset, float topOffset)
{
    for (FlexNode* child : current->children) {
        if (IsHidden(child)) {
            continue;
        }
        if (IsAbsolute(child)) {
            LayoutAbsoluteChild(containing, current, child, ContainingBlock(containing), widthMode, direction,
                                depth, generation);
            FlexDirection mainAxis = FlexResolveDirection(current->style.flexDirection, direction);
            FlexDirection crossAxis = FlexCrossAxis(mainAxis, direction);
            // On a reversed axis the trailing offset has to be filled in as well. It is taken from
            // the box the child was placed against: the containing node with insets on that axis,
            // the parent without.
            if (IsReverse(mainAxis)) {
                SetTrailingAgainst(child, InsetsOn(child->style, mainAxis) ? containing : current, mainAxis);
            }
            if (crossAxis == FlexDirection::RowReverse) {
                SetTrailingAgainst(child, InsetsOn(child->style, crossAxis) ? containing : current, crossAxis);
            }
            // Insets gave a position relative to the containing node, but a stored position is
            // relative to the parent. Under a static wrapper at 30, a left inset of 10 is stored
            // as -20. Children without insets are already relative to the parent and are not
            // shifted.
            if (HorizontalInsets(child->style)) {
                child->layout.position[Idx(FlexEdge::Left)] -= leftOffset;
            }
            if (VerticalInsets(child->style)) {
                child->layout.position[Idx(FlexEdge::Top)] -= topOffset;
            }
        } else if (child->style.positionType == FlexPositionType::Static) {
            // Children that are neither absolute nor static are not entered, as their own Run
            // deals with what they contain. The child positions added here must be final, which is
            // why this walk comes after Mirror.
            FlexLayout_LayoutAbsoluteDescendants(containing, child, widthMode, ChildDirection(child, direction),
                                                 depth + 1, generation,
                                                 leftOffset + child->layout.position[Idx(FlexEdge::Left)],
                                                 topOffset + child->layout.position[Idx(FlexEdge::Top)]);
        }
    }
}
