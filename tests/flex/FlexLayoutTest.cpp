// Layout calculation: root modes, the cache, rounding and hand-computed
// boxes of the flexbox rules.
#include "flex/engine/FlexCalculate.h"
#include "flex/engine/FlexRound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace flex_layout_test {

namespace {

constexpr float kUndef = kFlexUndefined;
constexpr auto kLTR = FlexLayoutDirection::LTR;
constexpr auto kRTL = FlexLayoutDirection::RTL;

// A tree that frees its nodes.
class Tree {
public:
    ~Tree()
    {
        // Reverse creation order frees children before the parent they were attached to.
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
            FlexNode_Free(*it);
        }
    }
    // Without a parent the node is a root; otherwise it becomes the last child. The tree keeps
    // ownership either way.
    FlexNode* Node(FlexNode* parent = nullptr)
    {
        FlexNode* node = FlexNode_New();
        m_nodes.push_back(node);
        if (parent) {
            parent->InsertChild(node, parent->children.size());
        }
        return node;
    }
    // New nodes default to a column, so the row has to be set.
    FlexNode* Row(FlexNode* parent = nullptr)
    {
        FlexNode* node = Node(parent);
        node->SetEnum(node->style.flexDirection, FlexDirection::Row);
        return node;
    }

private:
    std::vector<FlexNode*> m_nodes;
};

// Measure callbacks read their answer and count calls through the context.
struct Measured {
    float width = 10, height = 10;
    int calls = 0;
    FlexMeasureMode lastWidthMode{};
    float lastWidth = 0;
};

// Records the offer before answering. Under AtMost the width is cut to the offer: a natural 1000
// offered 300 answers 300. Other modes get the natural width, and the height ignores its offer.
FlexSize Measure(FlexNode* node, float width, FlexMeasureMode widthMode, float, FlexMeasureMode)
{
    auto* m = static_cast<Measured*>(node->context);
    ++m->calls;
    m->lastWidth = width;
    m->lastWidthMode = widthMode;
    float w = widthMode == FlexMeasureMode::AtMost ? std::min(width, m->width) : m->width;
    return {w, m->height};
}

// The node only borrows the Measured, so it must live as long as layouts run on the node.
void MakeLeaf(FlexNode* node, Measured* m)
{
    node->context = m;
    node->SetMeasureFunction(Measure);
}

struct Box {
    float left, top, width, height;
};

Box BoxOf(const FlexNode* node)
{
    const FlexLayout& l = node->layout;
    return {l.position[0], l.position[1], l.width, l.height};
}

// Compares with a small tolerance for float arithmetic; the label tells which expectation failed.
void ExpectBox(const FlexNode* node, Box want, const char* what)
{
    Box got = BoxOf(node);
    EXPECT_NEAR(got.left, want.left, 0.01) << what;
    EXPECT_NEAR(got.top, want.top, 0.01) << what;
    EXPECT_NEAR(got.width, want.width, 0.01) << what;
    EXPECT_NEAR(got.height, want.height, 0.01) << what;
}

// The root's first pass request, recorded without children.
struct RootCase {
    std::function<void(FlexNode*)> style;
    float ownerWidth;
    // Undefined here means that only the mode is checked.
    float width;
    FlexMeasureMode mode;
};

}  // namespace

TEST(FlexRoundToGrid, NearestHalfUpAndForced)
{
    struct Case {
        double value;
        bool ceil, floor;
        float want;
    };
    // Halves go towards plus infinity, so 2.5 gives 3 but -2.5 gives -2, where std::round would
    // give -3. The flags override the nearest value: 2.7 forced down gives 2 and 2.2 forced up
    // gives 3.
    const Case cases[] = {{2.5, false, false, 3},  {2.49, false, false, 2}, {-2.5, false, false, -2},
                          {2.00005, false, false, 2}, {2.7, false, true, 2},  {2.2, true, false, 3},
                          {1.99995, true, false, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(FlexRound_ToGrid(c.value, 1.0, c.ceil, c.floor), c.want) << c.value;
    }
    // NaN is unequal to itself, so it cannot stand in the table above.
    EXPECT_TRUE(std::isnan(FlexRound_ToGrid(NAN, 1.0, false, false)));
}

TEST(FlexRounding, TextNodesNeverNarrowAndSiblingsTile)
{
    Tree tree;
    FlexNode* root = tree.Row();
    FlexNode* text = tree.Node(root);
    FlexNode* plain = tree.Node(root);
    Measured m;
    MakeLeaf(text, &m);
    // The layout fields are written by hand so that rounding is tested alone, without a layout
    // pass.
    for (FlexNode* node : {text, plain}) {
        node->layout.position[0] = 10.6f;
        node->layout.width = 20.2f;
        node->layout.height = 5;
    }
    root->layout.width = root->layout.height = 100;
    FlexNode_RoundLayout(root, 0, 0);
    // Both nodes span 10.6 to 30.8. The text node takes its left edge down to 10 and its right
    // edge up to 31, giving 21; the plain one rounds both to the nearest, 11 and 31, giving 20.
    EXPECT_EQ(text->layout.position[0], 10);
    EXPECT_EQ(text->layout.width, 21);
    EXPECT_EQ(plain->layout.position[0], 11);
    EXPECT_EQ(plain->layout.width, 20);

    // Without its measure function the node rounds like a plain one, so both siblings now follow
    // the same rule.
    text->SetMeasureFunction(nullptr);
    text->layout.position[0] = 0;
    text->layout.width = 33.4f;
    plain->layout.position[0] = 33.4f;
    plain->layout.width = 33.3f;
    FlexNode_RoundLayout(root, 0, 0);
    // Edges are rounded, not widths: the siblings meet at 33.4, which becomes 33 for both, and the
    // second ends at 66.7, which becomes 67. Its width is thus 34, although 33.3 alone would round
    // to 33.
    EXPECT_EQ(text->layout.width, 33);
    EXPECT_EQ(plain->layout.position[0], 33);
    EXPECT_EQ(plain->layout.width, 34);
}

TEST(FlexCalculate, RootModes)
{
    // A root with its own width is laid out at exactly that width, one with only a maximum gets
    // the smaller of 500 and 300 as an upper bound, and one without either or an owner width is
    // unbounded.
    const RootCase cases[] = {
        {[](FlexNode* n) {
             n->SetWidth(100);
             n->SetMargin(FlexEdge::Left, 10);
         },
         500, 100, FlexMeasureMode::Exact},
        {[](FlexNode* n) { n->SetMaxWidth(300); }, 500, 300, FlexMeasureMode::AtMost},
        {[](FlexNode*) {}, kUndef, kUndef, FlexMeasureMode::Unbounded},
    };
    for (const RootCase& c : cases) {
        Tree tree;
        FlexNode* root = tree.Node();
        Measured m{1000, 10};
        MakeLeaf(root, &m);
        // A fixed height in each case leaves the width as the only thing that varies.
        root->SetHeight(10);
        c.style(root);
        FlexNode_CalculateLayout(root, c.ownerWidth, 50, kLTR);
        // The callback never ran, so there is no recorded request to look at and the resulting
        // layout is checked instead.
        if (c.mode == FlexMeasureMode::Exact) {
            EXPECT_EQ(m.calls, 0);  // both sizes exact: no callback
            EXPECT_EQ(root->layout.width, 100);
            EXPECT_EQ(root->layout.position[0], 10);
            continue;
        }
        EXPECT_EQ(m.lastWidthMode, c.mode);
        if (FlexIsDefined(c.width)) {
            EXPECT_EQ(m.lastWidth, c.width);
        }
    }
}

TEST(FlexCache, UnchangedRelayoutMeasuresNothingAndKeepsPositions)
{
    Tree tree;
    FlexNode* root = tree.Row();
    root->SetWidth(200);
    root->SetHeight(100);
    Measured a{30, 20}, b{40, 20};
    MakeLeaf(tree.Node(root), &a);
    MakeLeaf(tree.Node(root), &b);
    FlexNode_CalculateLayout(root, kUndef, kUndef, kLTR);
    EXPECT_GT(a.calls + b.calls, 0);
    EXPECT_EQ(root->children[1]->layout.position[0], 30);
    // A planted value no layout would produce: if the second run placed the children again, it
    // would be replaced by 30.
    root->children[1]->layout.position[0] = 999;  // untouched by an answered relayout
    int before = a.calls + b.calls;
    FlexNode_CalculateLayout(root, kUndef, kUndef, kLTR);
    EXPECT_EQ(a.calls + b.calls, before);
    EXPECT_EQ(root->children[1]->layout.position[0], 999);

    // The engine cannot see a change behind the context pointer, so the leaf has to be marked
    // dirty. The new width then moves the sibling from 30 to 50 and overwrites the planted 999.
    a.width = 50;
    root->children[0]->MarkDirty();
    FlexNode_CalculateLayout(root, kUndef, kUndef, kLTR);
    EXPECT_GT(a.calls, 0);
    EXPECT_EQ(root->children[1]->layout.position[0], 50);
}

TEST(FlexCache, RingAndStricterBounds)
{
    Tree tree;
    FlexNode* leaf = tree.Node();
    Measured m{120, 10};
    MakeLeaf(leaf, &m);
    auto measure = [&](float width, SizingMode mode, uint32_t generation) {
        return FlexNode_LayoutCached(leaf, {width, kUndef, kLTR, mode, SizingMode::MaxContent, kUndef, kUndef,
                                            false, 0, generation});
    };
    // Nine different widths, 0 to 80, are stored. The ninth wraps round to slot 0, which then
    // holds 80, and slot 1 is next to be replaced.
    for (int i = 0; i < 9; ++i) {
        measure(static_cast<float>(10 * i), SizingMode::StretchFit, 1);
    }
    EXPECT_EQ(leaf->layout.nextMeasureSlot, 1u);
    EXPECT_EQ(leaf->layout.measureCache[0].availableWidth, 80);

    Tree other;
    FlexNode* text = other.Node();
    Measured t{120, 10};
    MakeLeaf(text, &t);
    auto fit = [&](float width) {
        return FlexNode_LayoutCached(text, {width, kUndef, kLTR, SizingMode::FitContent, SizingMode::MaxContent,
                                            kUndef, kUndef, false, 0, 7});
    };
    // The text measures 120 wide under a bound of 200. A bound of 150 still holds 120, so the
    // stored answer serves and the call returns false. A bound of 100 does not, so the text is
    // measured again.
    fit(200);
    EXPECT_EQ(t.calls, 1);
    EXPECT_FALSE(fit(150));
    EXPECT_EQ(t.calls, 1);
    EXPECT_TRUE(fit(100));
    EXPECT_EQ(t.calls, 2);

    // 100.3 and 100.2 both round to 100 on the whole-unit grid, so the entry may be reused even
    // though the raw widths do not count as equal.
    FlexCacheEntry entry{100.3f, 10, SizingMode::StretchFit, SizingMode::StretchFit, 50, 10};
    EXPECT_TRUE(FlexCache_CanReuse(SizingMode::StretchFit, 100.2f, SizingMode::StretchFit, 10, entry, 0, 0, 1));
    EXPECT_FALSE(FlexInexactEquals(100.3f, 100.2f));
}

TEST(FlexCalculate, InvalidDirectionRaisesAndTheMendedTreeLaysOut)
{
    Tree tree;
    FlexNode* root = tree.Row();
    root->SetWidth(100);
    root->SetHeight(50);
    FlexNode* child = tree.Node(root);
    child->SetFlexGrow(1);
    // A value outside the enumerators makes the layout throw part way, which tests that nothing
    // left over from the aborted run spoils the next one.
    root->SetEnum(root->style.flexDirection, static_cast<FlexDirection>(7));
    try {
        FlexNode_CalculateLayout(root, kUndef, kUndef, kLTR);
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Invalid FlexDirection");
    }
    // Setting the valid direction is a real change of value, and the second run must then give the
    // growing child the full 100 by 50.
    root->SetEnum(root->style.flexDirection, FlexDirection::Row);
    FlexNode_CalculateLayout(root, kUndef, kUndef, kLTR);
    ExpectBox(child, {0, 0, 100, 50}, "mended");
}

}  // namespace flex_layout_test
