// Nodes, compact styles, edges and dirtiness of the flex engine.
#include "flex/engine/FlexNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

namespace flex_node_test {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lets a unique_ptr release nodes through the engine's own free function. Trees link these nodes
// by raw pointer, so attaching a child does not transfer its ownership.
struct NodeDeleter {
    void operator()(FlexNode* node) const { FlexNode_Free(node); }
};
using NodePtr = std::unique_ptr<FlexNode, NodeDeleter>;

NodePtr NewNode() { return NodePtr(FlexNode_New()); }

FlexSize MeasureTen(FlexNode*, float, FlexMeasureMode, float, FlexMeasureMode) { return {10, 10}; }

// Clears the dirty flag of a whole subtree and plants 1 as the basis result. Dirtying a node
// resets that result to NaN, so a surviving 1 proves that a node was not touched.
void Clean(FlexNode& node)
{
    node.isDirty = false;
    node.layout.flexBasisResult = 1;
    for (FlexNode* child : node.children) {
        Clean(*child);
    }
}

// Bit 3 of a packed value says whether the payload is an index into the store; when clear, the
// number sits in the value itself.
bool StoredInline(PackedFlexValue packed) { return (packed & 8) == 0; }
// The low four bits hold the kind and the store flag, so the index starts above them: 5 * 16 + 8
// plus a kind gives 5.
int StoreIndex(PackedFlexValue packed) { return packed >> 4; }

}  // namespace

TEST(FlexValuePacking, WholeNumbersInlineOthersInTheStore)
{
    struct Case {
        float value;
        bool inlined;
    };
    // Only whole numbers up to 2047 in magnitude fit inline. 2048 is one too large, and 3.5 has a
    // fraction, so both go to the store.
    const Case cases[] = {{3, true}, {2047, true}, {-2047, true}, {0, true},
                          {2048, false}, {-2048, false}, {3.5f, false}, {1e9f, false}};
    for (const Case& c : cases) {
        auto node = NewNode();
        node->SetWidth(c.value);
        EXPECT_EQ(StoredInline(node->style.width), c.inlined) << c.value;
        // Reading goes through the style, which hides where the number is kept; it must come back
        // exactly in both forms.
        FlexValue read = node->style.Length(node->style.width);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.unit, FlexUnit::Point);
    }
}

TEST(FlexValuePacking, AStoredPropertyKeepsItsEntry)
{
    auto node = NewNode();
    node->SetWidth(3.5f);
    EXPECT_EQ(StoreIndex(node->style.width), 0);
    // 4 would fit inline, but a property that already has an entry writes into it again. Switching
    // between whole and fractional values, or to percent, therefore does not make the store grow.
    node->SetWidth(4);
    EXPECT_FALSE(StoredInline(node->style.width));
    EXPECT_EQ(StoreIndex(node->style.width), 0);
    EXPECT_EQ(node->style.store.Count(), 1);
    EXPECT_EQ(node->style.Length(node->style.width).value, 4);
    node->SetWidthPercent(7.25f);
    EXPECT_EQ(node->style.store.Count(), 1);
    EXPECT_EQ(node->style.Length(node->style.width).unit, FlexUnit::Percent);
}

TEST(FlexValuePacking, TheFifthStoredValueGoesToTheOverflow)
{
    auto node = NewNode();
    // None of the five values is whole, so each takes an entry, numbered 0 to 4 in the order of
    // the calls. Reading the width again at the end shows that the fifth did not disturb the
    // first.
    node->SetWidth(0.5f);
    node->SetHeight(1.5f);
    node->SetMinWidth(2.5f);
    node->SetMinHeight(3.5f);
    node->SetMaxWidth(4.5f);
    EXPECT_EQ(StoreIndex(node->style.maxWidth), 4);
    EXPECT_EQ(node->style.Length(node->style.maxWidth).value, 4.5f);
    EXPECT_EQ(node->style.Length(node->style.width).value, 0.5f);
}

TEST(FlexValuePacking, AnIndexNeverPushedIsAClearError)
{
    FlexValueStore store;
    store.Push(1.5f);
    EXPECT_EQ(store.Get(0), 1.5f);
    try {
        // A hand-made packed value with the store flag and index 5, while only entry 0 was pushed.
        // The store has to throw rather than read past its entries.
        store.GetLength(static_cast<PackedFlexValue>(5 * 16 + 8 + kFlexKindPoint));
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid flex value index");
    }
}

TEST(FlexValuePacking, NonFiniteLengthsAreUndefinedNumbersKeepInfinity)
{
    // For a length, NaN and both infinities mean undefined. A plain number such as the grow factor
    // keeps infinity, as the check after the loop shows.
    for (float bad : {kNaN, kInf, -kInf}) {
        auto node = NewNode();
        node->SetWidth(bad);
        EXPECT_EQ(node->style.Length(node->style.width).unit, FlexUnit::Undefined);
    }
    auto node = NewNode();
    node->SetFlexGrow(kInf);
    EXPECT_EQ(node->GetFlexGrow(), kInf);
}

TEST(FlexNodeDefaults, FactorsAndBasis)
{
    auto root = NewNode();
    EXPECT_TRUE(std::isnan(root->GetFlex()));
    EXPECT_EQ(root->GetFlexGrow(), 0);
    EXPECT_EQ(root->GetFlexShrink(), 0);
    EXPECT_EQ(root->style.flexDirection, FlexDirection::Column);
    EXPECT_TRUE(root->style.Length(root->style.width).IsAuto());

    auto child = NewNode();
    root->InsertChild(child.get(), 0);
    // A positive flex stands for a grow factor of that size and a basis of 0 points. A negative
    // one means no growth, a shrink factor of 1 and an automatic basis.
    child->SetFlex(2);
    EXPECT_EQ(FlexEffectiveGrow(child->style, true), 2);
    FlexValue basis = FlexEffectiveBasis(child->style);
    EXPECT_EQ(basis.unit, FlexUnit::Point);
    EXPECT_EQ(basis.value, 0);
    child->SetFlex(-1);
    EXPECT_EQ(FlexEffectiveGrow(child->style, true), 0);
    EXPECT_EQ(FlexEffectiveShrink(child->style, true), 1);
    EXPECT_TRUE(FlexEffectiveBasis(child->style).IsAuto());
    child->SetFlexGrow(3);
    child->SetFlexShrink(4);
    // With false as the second argument both factors read 0, although 3 and 4 were just set.
    EXPECT_EQ(FlexEffectiveGrow(child->style, false), 0);
    EXPECT_EQ(FlexEffectiveShrink(child->style, false), 0);
    root->RemoveChild(child.get());
}

TEST(FlexNodeDefaults, ProcessedWidthPrefersEqualMinAndMax)
{
    auto node = NewNode();
    // When minimum and maximum agree, the dimension is already decided, so 50 percent wins over
    // the width of 10.
    node->SetWidth(10);
    node->SetMinWidthPercent(50);
    node->SetMaxWidthPercent(50);
    FlexValue processed = FlexProcessedDimension(node->style, 0);
    EXPECT_EQ(processed.unit, FlexUnit::Percent);
    EXPECT_EQ(processed.value, 50);

    // Agreement allows a small tolerance, and the maximum is the value returned. Once the units
    // differ, 100 points against 100 percent, the two no longer agree and the plain width of 10
    // applies.
    node->SetMinWidth(100);
    node->SetMaxWidth(100.00005f);
    EXPECT_EQ(FlexProcessedDimension(node->style, 0).value, 100.00005f);
    node->SetMaxWidthPercent(100);
    EXPECT_EQ(FlexProcessedDimension(node->style, 0).value, 10);
}

TEST(FlexEdges, StartAndEndFollowTheDirection)
{
    auto node = NewNode();
    // Start is the left edge under LTR and beats the explicit Left, giving 10. Under RTL it moves
    // to the right edge, so left falls back to its own 5.
    node->SetMargin(FlexEdge::Start, 10);
    node->SetMargin(FlexEdge::Left, 5);
    EXPECT_EQ(FlexMargin(node->style, FlexEdge::Left, FlexLayoutDirection::LTR, 0), 10);
    EXPECT_EQ(FlexMargin(node->style, FlexEdge::Left, FlexLayoutDirection::RTL, 0), 5);
    EXPECT_EQ(FlexMargin(node->style, FlexEdge::Right, FlexLayoutDirection::RTL, 0), 10);
    EXPECT_EQ(FlexMargin(node->style, FlexEdge::Right, FlexLayoutDirection::LTR, 0), 0);
}

// The layout reads a node's edges from the table its setters keep; after
// each change every kind, direction and physical edge still resolves as
// the style's entries do.
TEST(FlexEdges, ResolvedTableFollowsEverySetter)
{
    auto node = NewNode();
    // The changes build on one another on a single node, so their order matters: a later one may
    // shadow an earlier one or, with NaN or infinity, clear it.
    const std::function<void(FlexNode&)> changes[] = {
        [](FlexNode& n) { n.SetMargin(FlexEdge::All, 3); },
        [](FlexNode& n) { n.SetMargin(FlexEdge::Start, 10); },
        [](FlexNode& n) { n.SetMarginPercent(FlexEdge::Horizontal, 5); },
        [](FlexNode& n) { n.SetMarginAuto(FlexEdge::End); },
        [](FlexNode& n) { n.SetMargin(FlexEdge::Start, kNaN); },
        [](FlexNode& n) { n.SetPadding(FlexEdge::Vertical, -4); },
        [](FlexNode& n) { n.SetPaddingPercent(FlexEdge::Right, 12.5f); },
        [](FlexNode& n) { n.SetBorder(FlexEdge::End, 2); },
        [](FlexNode& n) { n.SetBorder(FlexEdge::All, 7.25f); },
        [](FlexNode& n) { n.SetPosition(FlexEdge::Left, 4); },
        [](FlexNode& n) { n.SetPositionPercent(FlexEdge::Start, 50); },
        [](FlexNode& n) { n.SetPosition(FlexEdge::Left, kInf); },
    };
    // Resolving from the style entries is the reference, and the table kept by the setters is what
    // is being tested. The step number tells which change broke it.
    auto expectTableMatchesStyle = [&](size_t step) {
        for (int kind = 0; kind < FlexResolvedEdges::kKinds; ++kind) {
            auto kindOf = static_cast<FlexResolvedEdges::Kind>(kind);
            for (auto direction : {FlexLayoutDirection::Inherit, FlexLayoutDirection::LTR, FlexLayoutDirection::RTL}) {
                for (int edge = 0; edge < 4; ++edge) {
                    auto physical = static_cast<FlexEdge>(edge);
                    FlexValue want = FlexResolveEdge(node->style, EdgeArray(node->style, kindOf), physical, direction);
                    FlexValue got = node->edges.Get(kindOf, physical, direction);
                    EXPECT_TRUE(FlexValueEquals(got, want))
                        << "after change " << step << ", kind " << kind << ", direction "
                        << static_cast<int>(direction) << ", edge " << edge;
                }
            }
        }
    };
    // Step 0 checks the table of a new node, before any setter has run.
    expectTableMatchesStyle(0);
    for (size_t i = 0; i < std::size(changes); ++i) {
        changes[i](*node);
        expectTableMatchesStyle(i + 1);
    }
    // Start was cleared by NaN, so the left margin falls back to the horizontal 5 percent, and 5
    // percent of 200 is 10.
    EXPECT_EQ(FlexMargin(node.get(), FlexEdge::Left, FlexLayoutDirection::LTR, 200), 10);
    EXPECT_TRUE(FlexIsMarginAuto(node.get(), FlexEdge::Right, FlexLayoutDirection::LTR));
    // The vertical padding of -4 is read as 0.
    EXPECT_EQ(FlexPadding(node.get(), FlexEdge::Top, FlexLayoutDirection::LTR, 200), 0);
    // Left has the general border of 7.25 and no padding; right has 12.5 percent of 200, which is
    // 25, and the End border of 2.
    EXPECT_EQ(FlexPaddingAndBorderForAxis(node.get(), FlexDirection::Row, 200), 7.25f + 25 + 2);
    // The table is asked for physical edges only; Start must be turned into left or right
    // beforehand.
    EXPECT_THROW(FlexBorder(node.get(), FlexEdge::Start, FlexLayoutDirection::LTR), std::logic_error);
}

TEST(FlexEdges, FallbacksAndSigns)
{
    auto node = NewNode();
    node->SetPadding(FlexEdge::All, 4);
    node->SetPadding(FlexEdge::Vertical, 6);
    // A negative padding is still a defined value: it hides the vertical 6 instead of falling back
    // to it, and only then is it raised to 0. Margins differ, as the -7 below is kept.
    node->SetPadding(FlexEdge::Bottom, -3);
    EXPECT_EQ(FlexPadding(node->style, FlexEdge::Left, FlexLayoutDirection::LTR, 0), 4);
    EXPECT_EQ(FlexPadding(node->style, FlexEdge::Top, FlexLayoutDirection::LTR, 0), 6);
    EXPECT_EQ(FlexPadding(node->style, FlexEdge::Bottom, FlexLayoutDirection::LTR, 0), 0);

    node->SetMargin(FlexEdge::Horizontal, -7);
    node->SetMarginPercent(FlexEdge::Top, 10);
    EXPECT_EQ(FlexMargin(node->style, FlexEdge::Right, FlexLayoutDirection::LTR, 0), -7);
    // Percentages are taken from the size passed last, here 10 percent of 300.
    EXPECT_EQ(FlexMargin(node->style, FlexEdge::Top, FlexLayoutDirection::LTR, 300), 30);

    node->SetBorder(FlexEdge::All, 2);
    EXPECT_EQ(FlexBorder(node->style, FlexEdge::Left, FlexLayoutDirection::LTR), 2);
    // Writes into the style directly to get a percentage border, which must count as 0. This works
    // because the calls below read the style and not the node's edge table, which is not updated
    // here.
    node->style.store.Store(node->style.border[0], FlexValue::Percent(50));
    EXPECT_EQ(FlexBorder(node->style, FlexEdge::Left, FlexLayoutDirection::LTR), 0);
    // Left adds padding 4 and the ignored border 0, right adds padding 4 and border 2.
    EXPECT_EQ(FlexPaddingAndBorderForAxis(node->style, FlexDirection::Row, 0), 4 + 0 + 4 + 2);

    EXPECT_THROW(FlexMargin(node->style, FlexEdge::Start, FlexLayoutDirection::LTR, 0), std::logic_error);
}

TEST(FlexEdges, AxesOfAFlexDirection)
{
    // RTL turns a row round. The cross axis of a column is a row and so turns as well, while the
    // cross axis of a row is a column in both directions.
    EXPECT_EQ(FlexResolveDirection(FlexDirection::Row, FlexLayoutDirection::RTL), FlexDirection::RowReverse);
    EXPECT_EQ(FlexCrossAxis(FlexDirection::Column, FlexLayoutDirection::RTL), FlexDirection::RowReverse);
    EXPECT_EQ(FlexCrossAxis(FlexDirection::RowReverse, FlexLayoutDirection::LTR), FlexDirection::Column);
    EXPECT_EQ(FlexStartEdge(FlexDirection::RowReverse), FlexEdge::Right);
    EXPECT_EQ(FlexEndEdge(FlexDirection::ColumnReverse), FlexEdge::Top);
    EXPECT_EQ(FlexInlineStartEdge(FlexDirection::Row, FlexLayoutDirection::RTL), FlexEdge::Right);
    try {
        FlexIsRow(static_cast<FlexDirection>(7));
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Invalid FlexDirection");
    }
}

TEST(FlexGaps, GutterFallsBackToAll)
{
    auto node = NewNode();
    node->SetGap(FlexGutter::All, 5);
    node->SetGap(FlexGutter::Column, 8);
    // The gap along a row separates columns, so it uses the column gutter. The column axis uses
    // the row gutter, which is unset here and falls back to 5.
    EXPECT_EQ(FlexGapForAxis(node->style, FlexDirection::Row), 8);
    EXPECT_EQ(FlexGapForAxis(node->style, FlexDirection::Column), 5);
    // A defined negative gap does not fall back to the general 5; it counts as 0.
    node->SetGap(FlexGutter::Row, -1);
    EXPECT_EQ(FlexGapForAxis(node->style, FlexDirection::Column), 0);
}

TEST(FlexDirtiness, ChangesDirtyOnceAndStopAtADirtyAncestor)
{
    auto root = NewNode(), middle = NewNode(), leaf = NewNode();
    root->InsertChild(middle.get(), 0);
    middle->InsertChild(leaf.get(), 0);

    // Starting from a clean tree makes sure that the dirtiness seen below comes from the setter
    // and not from building the tree.
    Clean(*root);
    leaf->SetWidth(20);
    EXPECT_TRUE(root->isDirty && middle->isDirty && leaf->isDirty);
    EXPECT_TRUE(std::isnan(root->layout.flexBasisResult));

    Clean(*root);
    // Writing the value a property already has must not cost a new layout. NaN needs care here
    // because it compares unequal to itself, yet undefined to undefined is no change.
    leaf->SetWidth(20);
    leaf->SetMinHeight(kNaN);  // undefined to undefined
    leaf->SetFlexGrow(kNaN);
    leaf->SetEnum(leaf->style.flexDirection, FlexDirection::Column);
    EXPECT_FALSE(leaf->isDirty || middle->isDirty || root->isDirty);

    Clean(*root);
    // Marking climbs only until it meets a dirty ancestor, so the middle node keeps its planted 1
    // and the root stays clean. This relies on the ancestors of a dirty node being dirty already,
    // a rule broken here by hand to make the stop visible.
    middle->isDirty = true;
    leaf->SetWidth(21);
    EXPECT_TRUE(leaf->isDirty);
    EXPECT_EQ(middle->layout.flexBasisResult, 1);
    EXPECT_FALSE(root->isDirty);
    EXPECT_EQ(root->layout.flexBasisResult, 1);

    middle->RemoveChild(leaf.get());
    root->RemoveChild(middle.get());
}

TEST(FlexTree, RemovingAndFreeing)
{
    auto root = NewNode(), other = NewNode(), child = NewNode();
    root->InsertChild(child.get(), 0);
    Clean(*root);
    // Removing a node that is not a child changes nothing and does not dirty the parent.
    root->RemoveChild(other.get());
    EXPECT_FALSE(root->isDirty);
    EXPECT_EQ(root->children.size(), 1u);

    // Removal clears the owner and resets the child's layout, so the planted width has to turn
    // into NaN.
    child->layout.width = 5;
    root->RemoveChild(child.get());
    EXPECT_TRUE(root->isDirty);
    EXPECT_EQ(child->owner, nullptr);
    EXPECT_TRUE(std::isnan(child->layout.width));

    FlexNode* parent = FlexNode_New();
    FlexNode* grandchild = FlexNode_New();
    root->InsertChild(parent, 0);
    parent->InsertChild(grandchild, 0);
    Clean(*root);
    // Freeing unlinks the node on both sides but, unlike RemoveChild, leaves the former owner
    // clean. Children are not freed with it, so the grandchild needs its own call.
    FlexNode_Free(parent);
    EXPECT_TRUE(root->children.empty());
    EXPECT_FALSE(root->isDirty);
    EXPECT_EQ(grandchild->owner, nullptr);
    FlexNode_Free(grandchild);

    root->InsertChild(child.get(), 0);
    // Inserting at index 0 again shifts the first child back, which leaves the newcomer in front.
    root->InsertChild(other.get(), 0);
    EXPECT_EQ(root->children.front(), other.get());
    root->RemoveAllChildren();
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(other->owner, nullptr);
}

TEST(FlexTree, RefusalsLeaveBothTreesAlone)
{
    auto a = NewNode(), b = NewNode(), child = NewNode(), leaf = NewNode();
    a->InsertChild(child.get(), 0);
    // A measure function turns the node into a text node, which from then on refuses children.
    leaf->SetMeasureFunction(MeasureTen);
    EXPECT_EQ(leaf->nodeType, FlexNodeType::Text);

    struct Case {
        std::function<void()> operation;
        const char* message;
    };
    const Case cases[] = {
        {[&] { b->InsertChild(child.get(), 0); }, "Child already has a owner, it must be removed first."},
        {[&] { leaf->InsertChild(b.get(), 0); },
         "Cannot add child: Nodes with measure functions cannot have children."},
        {[&] { a->SetMeasureFunction(MeasureTen); },
         "Cannot set measure function: Nodes with measure functions cannot have children."},
        {[&] { a->MarkDirty(); },
         "Only leaf nodes with custom measure functions should manually mark themselves as dirty"},
        {[&] { FlexNode node(nullptr); }, "Attempting to construct Node with null config"},
    };
    // Each case must raise its message as a logic error and write the same text to standard error,
    // followed by a newline.
    for (const Case& c : cases) {
        // Both trees are cleaned for each case so that the dirty check below sees only what the
        // refused operation did.
        Clean(*a);
        Clean(*b);
        testing::internal::CaptureStderr();
        try {
            c.operation();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
        // A refusal has to come before any change: children, owners, flags and the measure
        // function are all compared with the state before the call.
        EXPECT_EQ(a->children.size(), 1u);
        EXPECT_TRUE(b->children.empty() && leaf->children.empty());
        EXPECT_EQ(child->owner, a.get());
        EXPECT_EQ(b->owner, nullptr);
        EXPECT_FALSE(a->isDirty || b->isDirty);
        EXPECT_EQ(a->measureFunction, nullptr);
    }
    // Clearing the measure function makes the node an ordinary one again.
    leaf->SetMeasureFunction(nullptr);
    EXPECT_EQ(leaf->nodeType, FlexNodeType::Default);
    a->RemoveChild(child.get());
}

}  // namespace flex_node_test
