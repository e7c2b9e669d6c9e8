/*
 * Calculates sizes for a flex tree, starting from the space its owner offers.
 * FlexNode_CalculateLayout sizes the root and calls FlexNode_LayoutCached, which answers from a
 * node's cache or runs LayoutPass; that measures a leaf, sizes an empty node or hands the children
 * to FlexLayout_LayoutChildren. Measured sizes are written to node->layout first and become the
 * final width and height only when a pass performs layout. A generation number marks one
 * calculation, so a dirty node drops its cache once per run and can reuse what it stores
 * afterwards. The root's position and the rounding follow at the end.
 */
#include "flex/engine/FlexCalculate.h"

#include "flex/engine/FlexRound.h"

namespace {

constexpr FlexDirection kRow = FlexDirection::Row;
constexpr FlexDirection kColumn = FlexDirection::Column;

// The result is never Inherit: the node's own direction wins, then the owner's, and left to right
// is the last resort.
FlexLayoutDirection ResolveLayoutDirection(const FlexNode* node, FlexLayoutDirection ownerDirection)
{
    if (node->style.direction != FlexLayoutDirection::Inherit) {
        return node->style.direction;
    }
    return ownerDirection != FlexLayoutDirection::Inherit ? ownerDirection : FlexLayoutDirection::LTR;
}

void ProcessDimensions(FlexNode* node)
{
    node->processedWidth = FlexProcessedDimension(node->style, 0);
    node->processedHeight = FlexProcessedDimension(node->style, 1);
}

struct RootSize {
    float size;
    SizingMode mode;
};

RootSize RootAxis(const FlexNode* root, FlexValue processed, PackedFlexValue max, FlexDirection axis,
                  float ownerSize, float ownerWidth)
{
    // The margin is added because LayoutPass takes it off again: a width of 100 with margins of 10
    // on both sides goes in as 120 and comes out as 100.
    if (FlexIsDefinite(processed, ownerSize)) {
        return {processed.Resolve(ownerSize) + FlexMarginForAxis(root, axis, ownerWidth),
                SizingMode::StretchFit};
    }
    // Without a size of its own, a root with a maximum shrinks to its content below that maximum,
    // and the owner's size is not used as the limit.
    float maxSize = root->style.Length(max).Resolve(ownerSize);
    if (FlexIsDefined(maxSize)) {
        return {maxSize, SizingMode::FitContent};
    }
    // An undefined owner size has to go with MaxContent, the one mode CheckAvailable accepts it
    // in.
    return {ownerSize, FlexIsUndefined(ownerSize) ? SizingMode::MaxContent : SizingMode::StretchFit};
}

// Translates the engine's modes into those a measure function receives; a value outside the enum
// is fatal.
FlexMeasureMode ToMeasureMode(SizingMode mode)
{
    switch (mode) {
    case SizingMode::StretchFit:
        return FlexMeasureMode::Exact;
    case SizingMode::MaxContent:
        return FlexMeasureMode::Unbounded;
    case SizingMode::FitContent:
        return FlexMeasureMode::AtMost;
    }
    FlexFatal("Invalid SizingMode");
}

// Exact and at-most sizing both need a number to work with, so an undefined size in those modes
// stops the layout here.
void CheckAvailable(const FlexNode* node, float available, SizingMode mode, const char* message)
{
    if (FlexIsUndefined(available) && mode != SizingMode::MaxContent) {
        FlexFatalLogged(node, message);
    }
}

// Stores the edges in the layout, where the sizing functions read them, so it must run before any
// of them. Margins and paddings resolve against the owner's width on all four edges, top and
// bottom included.
void ResolveOwnEdges(FlexNode* node, FlexLayoutDirection direction, float ownerWidth)
{
    for (int edge = 0; edge < 4; ++edge) {
        auto physical = static_cast<FlexEdge>(edge);
        node->layout.margin[edge] = FlexMargin(node, physical, direction, ownerWidth);
        node->layout.border[edge] = FlexBorder(node, physical, direction);
        node->layout.padding[edge] = FlexPadding(node, physical, direction, ownerWidth);
    }
}

// The edge indices are 0 and 2 for the row axis and 1 and 3 for the column axis.
float LayoutPaddingAndBorder(const FlexLayout& layout, int start, int end)
{
    return layout.padding[start] + layout.border[start] + layout.padding[end] + layout.border[end];
}

void MeasureLeaf(FlexNode* node, float availableWidth, float availableHeight, SizingMode widthMode,
                 SizingMode heightMode, float ownerWidth, float ownerHeight)
{
    if (!node->measureFunction) {
        FlexFatalLogged(node, "Expected node to have custom measure function");
    }
    // In this mode the measure function should see no limit, so a size that came along is dropped.
    if (widthMode == SizingMode::MaxContent) {
        availableWidth = kFlexUndefined;
    }
    if (heightMode == SizingMode::MaxContent) {
        availableHeight = kFlexUndefined;
    }
    const FlexLayout& layout = node->layout;
    float paddingBorderRow = LayoutPaddingAndBorder(layout, 0, 2);
    float paddingBorderColumn = LayoutPaddingAndBorder(layout, 1, 3);
    // With both sizes exact the content cannot change the result, so the measure function is not
    // called.
    if (widthMode == SizingMode::StretchFit && heightMode == SizingMode::StretchFit) {
        node->layout.measuredWidth = FlexBoundAxis(node, kRow, availableWidth, ownerWidth, ownerWidth);
        node->layout.measuredHeight =
            FlexBoundAxis(node, kColumn, availableHeight, ownerHeight, ownerWidth);
        return;
    }
    // The measure function sees only the room inside padding and border, never less than 0: 30
    // available with 40 of padding gives 0, not -10.
    float innerWidth = FlexIsUndefined(availableWidth) ? kFlexUndefined
                                                       : std::max(0.0f, availableWidth - paddingBorderRow);
    float innerHeight = FlexIsUndefined(availableHeight)
                            ? kFlexUndefined
                            : std::max(0.0f, availableHeight - paddingBorderColumn);
    FlexSize size = node->measureFunction(node, innerWidth, ToMeasureMode(widthMode), innerHeight,
                                          ToMeasureMode(heightMode));
    // An exact axis keeps its given size; otherwise padding and border go back on, so content of
    // 80 with 20 of padding makes 100.
    float width = widthMode == SizingMode::StretchFit ? availableWidth : size.width + paddingBorderRow;
    float height = heightMode == SizingMode::StretchFit ? availableHeight : size.height + paddingBorderColumn;
    node->layout.measuredWidth = FlexBoundAxis(node, kRow, width, ownerWidth, ownerWidth);
    node->layout.measuredHeight = FlexBoundAxis(node, kColumn, height, ownerHeight, ownerWidth);
}

}  // namespace

// Raised once per calculation. Being atomic, it gives calculations on different threads different
// numbers.
std::atomic<uint32_t> FlexLayoutGeneration{0};

namespace {

// The short cut for a childless node: its padding and border, or the
// exact size it is given.
void LayoutEmpty(FlexNode* node, float width, float height, SizingMode widthMode, SizingMode heightMode,
                 float ownerWidth, float ownerHeight)
{
    const FlexLayout& layout = node->layout;
    // With no content, a size that is not exact comes down to padding plus border, even if more
    // space is on offer.
    if (widthMode != SizingMode::StretchFit) {
        width = LayoutPaddingAndBorder(layout, 0, 2);
    }
    if (heightMode != SizingMode::StretchFit) {
        height = LayoutPaddingAndBorder(layout, 1, 3);
    }
    node->layout.measuredWidth = FlexBoundAxis(node, kRow, width, ownerWidth, ownerWidth);
    node->layout.measuredHeight = FlexBoundAxis(node, kColumn, height, ownerHeight, ownerWidth);
}

// Turns an undefined size, or a negative at-most size such as a margin larger than the space
// leaves, into 0.
float FixedAxis(float size, SizingMode mode)
{
    if (FlexIsUndefined(size) || (mode == SizingMode::FitContent && size < 0.0f)) {
        return 0.0f;
    }
    return size;
}

// A measurement whose size is already fixed needs no children.
bool MeasureFixed(FlexNode* node, float width, float height, SizingMode widthMode, SizingMode heightMode,
                  float ownerWidth, float ownerHeight)
{
    // One at-most axis with no room left is enough to skip the children. The other axis then
    // reports its available size unmeasured: no height and at most 200 wide gives a width of 200
    // before bounding.
    bool noWidth = widthMode == SizingMode::FitContent && FlexIsDefined(width) && width <= 0.0f;
    bool noHeight = heightMode == SizingMode::FitContent && FlexIsDefined(height) && height <= 0.0f;
    bool exact = widthMode == SizingMode::StretchFit && heightMode == SizingMode::StretchFit;
    if (!noWidth && !noHeight && !exact) {
        return false;
    }
    node->layout.measuredWidth =
        FlexBoundAxis(node, kRow, FixedAxis(width, widthMode), ownerWidth, ownerWidth);
    node->layout.measuredHeight =
        FlexBoundAxis(node, kColumn, FixedAxis(height, heightMode), ownerHeight, ownerWidth);
    return true;
}

void LayoutPass(FlexNode* node, const FlexPassArgs& args)
{
    CheckAvailable(node, args.availableWidth, args.widthMode,
                   "availableWidth is indefinite so widthSizingMode must be SizingMode::MaxContent");
    CheckAvailable(node, args.availableHeight, args.heightMode,
                   "availableHeight is indefinite so heightSizingMode must be SizingMode::MaxContent");
    // The direction comes first, because the edges resolved next depend on it.
    FlexLayoutDirection direction = ResolveLayoutDirection(node, args.ownerDirection);
    node->layout.direction = direction;
    ResolveOwnEdges(node, direction, args.ownerWidth);
    const FlexLayout& layout = node->layout;
    float marginRow = layout.margin[0] + layout.margin[2];
    float marginColumn = layout.margin[1] + layout.margin[3];
    // From here on sizes exclude the node's margins, and so do the measured sizes stored in the
    // layout.
    float width = args.availableWidth - marginRow;
    float height = args.availableHeight - marginColumn;
    // The measure function is tested before the children, so a node that has one is always treated
    // as a leaf.
    if (node->measureFunction) {
        MeasureLeaf(node, width, height, args.widthMode, args.heightMode, args.ownerWidth, args.ownerHeight);
    } else if (node->children.empty()) {
        LayoutEmpty(node, width, height, args.widthMode, args.heightMode, args.ownerWidth, args.ownerHeight);
    } else if (args.performLayout ||
               !MeasureFixed(node, width, height, args.widthMode, args.heightMode, args.ownerWidth,
                             args.ownerHeight)) {
        FlexLayout_LayoutChildren(node, args, direction);
    }
}

// Declared ahead because the leaf lookup below uses it before its definition.
template <class RowMargin, class ColumnMargin>
bool CanReuse(SizingMode widthMode, float availableWidth, SizingMode heightMode, float availableHeight,
              const FlexCacheEntry& entry, RowMargin marginRow, ColumnMargin marginColumn, float scale);

// A leaf's margins, resolved on first need: most probes of its cache are
// answered before a margin counts.
class LeafMargins {
public:
    LeafMargins(const FlexNode* node, float ownerWidth) : m_node(node), m_ownerWidth(ownerWidth) {}
    float Row() { return Get(kRow, m_row, m_haveRow); }
    float Column() { return Get(kColumn, m_column, m_haveColumn); }

private:
    float Get(FlexDirection axis, float& value, bool& have)
    {
        // The flag, not the value, tells whether the margin is known, since 0 is a valid margin.
        if (!have) {
            value = FlexMarginForAxis(m_node, axis, m_ownerWidth);
            have = true;
        }
        return value;
    }
    const FlexNode* m_node;
    float m_ownerWidth;
    float m_row = 0, m_column = 0;
    bool m_haveRow = false, m_haveColumn = false;
};

const FlexCacheEntry* FindMeasuredLeafEntry(const FlexNode* node, const FlexPassArgs& args)
{
    // One object serves all entries of this lookup, so each margin is resolved at most once.
    LeafMargins margins(node, args.ownerWidth);
    float scale = node->config->pointScale;
    auto fits = [&](const FlexCacheEntry& entry) {
        return CanReuse(args.widthMode, args.availableWidth, args.heightMode, args.availableHeight, entry,
                        [&margins] { return margins.Row(); }, [&margins] { return margins.Column(); }, scale);
    };
    const FlexLayout& layout = node->layout;
    // A leaf has no children to place, so whether this pass performs layout does not matter: an
    // entry from either kind of pass can answer.
    if (fits(layout.layoutCacheEntry)) {
        return &layout.layoutCacheEntry;
    }
    // Only slots below nextMeasureSlot count; those above it are unused or left from before the
    // index went back to 0.
    for (uint32_t i = 0; i < layout.nextMeasureSlot; ++i) {
        if (fits(layout.measureCache[i])) {
            return &layout.measureCache[i];
        }
    }
    return nullptr;
}

// Nodes without a measure function need the same modes and nearly equal sizes; the looser rules of
// CanReuse are for leaves.
bool SameSpec(const FlexCacheEntry& entry, const FlexPassArgs& args)
{
    return FlexInexactEquals(entry.availableWidth, args.availableWidth) &&
           FlexInexactEquals(entry.availableHeight, args.availableHeight) && entry.widthMode == args.widthMode &&
           entry.heightMode == args.heightMode;
}

const FlexCacheEntry* FindEntry(const FlexNode* node, const FlexPassArgs& args)
{
    if (node->measureFunction) {
        return FindMeasuredLeafEntry(node, args);
    }
    const FlexLayout& layout = node->layout;
    // Only an earlier layout can answer a layout, because a measurement may have left the children
    // unplaced.
    if (args.performLayout) {
        return SameSpec(layout.layoutCacheEntry, args) ? &layout.layoutCacheEntry : nullptr;
    }
    for (uint32_t i = 0; i < layout.nextMeasureSlot; ++i) {
        if (SameSpec(layout.measureCache[i], args)) {
            return &layout.measureCache[i];
        }
    }
    return nullptr;
}

void StoreEntry(FlexNode* node, const FlexPassArgs& args)
{
    FlexLayout& layout = node->layout;
    FlexCacheEntry* entry = &layout.layoutCacheEntry;
    if (!args.performLayout) {
        // When the slots are full, filling starts again at 0. Lookups stop at nextMeasureSlot, so
        // this gives up all older measurements at once, not just the one overwritten.
        if (layout.nextMeasureSlot == FlexLayout::kMeasureSlots) {
            layout.nextMeasureSlot = 0;
        }
        entry = &layout.measureCache[layout.nextMeasureSlot++];
    }
    *entry = {args.availableWidth, args.availableHeight, args.widthMode, args.heightMode, layout.measuredWidth,
              layout.measuredHeight};
}

// Whether two available sizes are the same on the unit grid; rounded only
// when they differ, as a probe of a leaf's cache runs many times a layout.
bool SameOnGrid(float available, float oldAvailable, float scale)
{
    // Plain equality settles only finite sizes; others go on to the comparison on the grid.
    if (available == oldAvailable && std::isfinite(available)) {
        return true;
    }
    auto round = [scale](float value) { return FlexRound_ToGrid(value, scale, false, false); };
    return FlexInexactEquals(round(available), round(oldAvailable));
}

// Whether an old available size (with its mode and answer) serves a new one;
// the margin is asked for only past the first test.
template <class Margin>
bool AxisCompatible(SizingMode mode, float available, SizingMode oldMode, float oldAvailable, float oldComputed,
                    Margin margin, float scale)
{
    // The same question as before, so the old answer holds.
    if (mode == oldMode && SameOnGrid(available, oldAvailable, scale)) {
        return true;
    }
    float inner = available - margin();
    // The new exact size equals the old result: 120 available less a margin of 20 matches a
    // computed 100.
    if (mode == SizingMode::StretchFit && FlexInexactEquals(inner, oldComputed)) {
        return true;
    }
    // Content that took 80 with no limit also takes 80 when allowed up to 100.
    if (mode == SizingMode::FitContent && oldMode == SizingMode::MaxContent &&
        (inner >= oldComputed || FlexInexactEquals(inner, oldComputed))) {
        return true;
    }
    // A tighter limit changes nothing while the old result still fits: at most 200 gave 80, so at
    // most 100 gives 80 too. An old result of 150 would have to be measured again.
    return mode == SizingMode::FitContent && oldMode == SizingMode::FitContent && FlexIsDefined(oldAvailable) &&
           FlexIsDefined(inner) && FlexIsDefined(oldComputed) && oldAvailable > inner &&
           (oldComputed <= inner || FlexInexactEquals(inner, oldComputed));
}

}  // namespace

namespace {

template <class RowMargin, class ColumnMargin>
bool CanReuse(SizingMode widthMode, float availableWidth, SizingMode heightMode, float availableHeight,
              const FlexCacheEntry& entry, RowMargin marginRow, ColumnMargin marginColumn, float scale)
{
    // A negative computed size is no usable answer, so the entry is refused before its modes and
    // sizes are compared.
    if ((FlexIsDefined(entry.computedWidth) && entry.computedWidth < 0.0f) ||
        (FlexIsDefined(entry.computedHeight) && entry.computedHeight < 0.0f)) {
        return false;
    }
    // Both axes must agree, as a change in one, such as a narrower width for wrapping text, can
    // alter the other.
    return AxisCompatible(widthMode, availableWidth, entry.widthMode, entry.availableWidth, entry.computedWidth,
                          marginRow, scale) &&
           AxisCompatible(heightMode, availableHeight, entry.heightMode, entry.availableHeight,
                          entry.computedHeight, marginColumn, scale);
}

}  // namespace

bool FlexCache_CanReuse(SizingMode widthMode, float availableWidth, SizingMode heightMode, float availableHeight,
                        const FlexCacheEntry& entry, float marginRow, float marginColumn, float scale)
{
    // Wraps margins that are already known as functions, so this entry point and the leaf lookup
    // share one set of rules.
    return CanReuse(widthMode, availableWidth, heightMode, availableHeight, entry, [marginRow] { return marginRow; },
                    [marginColumn] { return marginColumn; }, scale);
}

bool FlexNode_LayoutCached(FlexNode* node, const FlexPassArgs& passArgs)
{
    FlexPassArgs args = passArgs;
    // The caller's arguments stay as they are; the copy carries the depth one level further down.
    args.depth += 1;
    FlexLayout& layout = node->layout;
    // A dirty node is cleared on its first visit in a generation. Later visits in the same run
    // find the generation equal and may use the entries stored since. A changed owner direction
    // also forces a visit, because edges and direction may resolve differently.
    bool mustVisit = (node->isDirty && layout.generation != args.generation) ||
                     layout.ownerDirectionAtLayout != args.ownerDirection;
    if (mustVisit) {
        layout.nextMeasureSlot = 0;
        layout.layoutCacheEntry = FlexCacheEntry();
    }
    const FlexCacheEntry* entry = FindEntry(node, args);
    // On a forced visit a matching entry is not trusted, and the pass runs regardless.
    if (!mustVisit && entry) {
        // A hit restores only the measured size; the children keep what they had.
        layout.measuredWidth = entry->computedWidth;
        layout.measuredHeight = entry->computedHeight;
    } else {
        LayoutPass(node, args);
        layout.ownerDirectionAtLayout = args.ownerDirection;
        // A new entry is written only if none matched, so the slots do not fill with repeats.
        if (!entry) {
            StoreEntry(node, args);
        }
    }
    // Measurements leave width, height and the dirty flag alone, so a node that was only measured
    // still counts as dirty in the next run.
    if (args.performLayout) {
        layout.width = layout.measuredWidth;
        layout.height = layout.measuredHeight;
        node->isDirty = false;
    }
    // Stamped after measurements too; otherwise the next visit in this run would clear the entry
    // just stored.
    layout.generation = args.generation;
    // True tells the caller that LayoutPass ran, false that the cache answered.
    return mustVisit || !entry;
}

void FlexNode_CalculateLayout(FlexNode* node, float ownerWidth, float ownerHeight,
                              FlexLayoutDirection ownerDirection)
{
    uint32_t generation = ++FlexLayoutGeneration;
    // RootAxis reads the processed sizes, so they are refreshed before it is called.
    ProcessDimensions(node);
    RootSize width = RootAxis(node, node->processedWidth, node->style.maxWidth, kRow, ownerWidth, ownerWidth);
    RootSize height =
        RootAxis(node, node->processedHeight, node->style.maxHeight, kColumn, ownerHeight, ownerWidth);
    FlexPassArgs args{width.size, height.size, ownerDirection, width.mode, height.mode,
                      ownerWidth, ownerHeight, true, 0, generation};
    // If the root was answered from its cache, the positions and rounded values of the previous
    // run still stand and both steps are skipped.
    if (FlexNode_LayoutCached(node, args)) {
        FlexNode_SetLayoutPosition(node, node->layout.direction, ownerWidth, ownerHeight, ownerWidth);
        FlexNode_RoundLayout(node, 0, 0);
    }
}

float FlexNode_RelativeOffset(const FlexNode* node, FlexDirection axis, FlexLayoutDirection direction,
                              float axisSize)
{
    if (node->style.positionType == FlexPositionType::Static) {
        return 0.0f;
    }
    FlexEdge start = FlexInlineStartEdge(axis, direction);
    // The start edge wins when both are set. An end offset counts the other way: 10 from the end
    // moves the node by -10.
    if (FlexIsPositionDefined(node, start, direction)) {
        return FlexPositionOffset(node, start, direction, axisSize);
    }
    return -FlexPositionOffset(node, FlexInlineEndEdge(axis, direction), direction, axisSize);
}

void FlexNode_SetLayoutPosition(FlexNode* node, FlexLayoutDirection direction, float mainSize, float crossSize,
                                float ownerWidth)
{
    // The axes of a node without an owner are resolved left to right, while the edges below still
    // use the direction passed in.
    FlexLayoutDirection axesDirection = node->owner ? direction : FlexLayoutDirection::LTR;
    FlexDirection mainAxis = FlexResolveDirection(node->style.flexDirection, axesDirection);
    FlexDirection crossAxis = FlexCrossAxis(mainAxis, axesDirection);
    float relMain = FlexNode_RelativeOffset(node, mainAxis, axesDirection, mainSize);
    float relCross = FlexNode_RelativeOffset(node, crossAxis, axesDirection, crossSize);
    // Both edges of an axis get their own margin plus the shared offset: a margin of 10 and an
    // offset of 5 store 15.
    auto place = [&](FlexDirection axis, float relative) {
        for (FlexEdge edge : {FlexInlineStartEdge(axis, direction), FlexInlineEndEdge(axis, direction)}) {
            node->layout.position[static_cast<int>(edge)] =
                FlexMargin(node, edge, direction, ownerWidth) + relative;
        }
    };
    place(mainAxis, relMain);
    place(crossAxis, relCross);
}

void FlexNode_ZeroLayout(FlexNode* node)
{
    // Replacing the whole layout also drops the cached sizes, so results from before cannot be
    // reused. Width and height are then set to 0 explicitly, throughout the subtree.
    node->layout = FlexLayout();
    node->layout.width = 0;
    node->layout.height = 0;
    for (FlexNode* child : node->children) {
        FlexNode_ZeroLayout(child);
    }
}
