// Hand-computed boxes: each case builds a small tree, lays it out and
// checks the boxes (left, top, width, height relative to the parent).
#include "flex/engine/FlexCalculate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace flex_boxes_test {

namespace {

// Checks the flex layout engine against boxes worked out by hand. Each case is a function that
// adjusts a 200 by 100 row root, adds children through Tree and returns the nodes of interest,
// together with one expected box per node. The test at the end gives each case a fresh tree, lays
// it out once and compares the boxes by index, so nodes and boxes must be listed in the same
// order.
constexpr float kUndef = kFlexUndefined;

// Owns the nodes of one case, so that the builders can pass raw pointers around without freeing
// them.
class Tree {
public:
    ~Tree()
    {
        // A child is made after its parent, so going backwards frees children while their parent
        // still exists.
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
            FlexNode_Free(*it);
        }
    }
    FlexNode* Node(FlexNode* parent, FlexDirection direction = FlexDirection::Column)
    {
        FlexNode* node = FlexNode_New();
        m_nodes.push_back(node);
        node->SetEnum(node->style.flexDirection, direction);
        if (parent) {
            // Appends at the end, so the order of the calls in a builder is the order of the
            // children in the layout.
            parent->InsertChild(node, parent->children.size());
        }
        return node;
    }
    // Passing kUndef for a dimension leaves it open for the layout to decide, as the wrapping
    // column case does with its width.
    FlexNode* Sized(FlexNode* parent, float width, float height)
    {
        FlexNode* node = Node(parent);
        node->SetWidth(width);
        node->SetHeight(height);
        return node;
    }

private:
    std::vector<FlexNode*> m_nodes;
};

struct Box {
    float left, top, width, height;
};

struct Case {
    const char* name;
    // Builds the tree under the root and lists the nodes to check.
    std::function<std::vector<FlexNode*>(Tree&, FlexNode* root)> build;
    std::vector<Box> boxes;
    // Last, with a default, so that only a right-to-left case has to name it.
    FlexLayoutDirection direction = FlexLayoutDirection::LTR;
};

FlexNode* RowRoot(Tree& tree, float width, float height)
{
    FlexNode* root = tree.Node(nullptr, FlexDirection::Row);
    root->SetWidth(width);
    root->SetHeight(height);
    return root;
}

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"single flexible child takes the free space",
         [](Tree& t, FlexNode* r) {
             // With no width or content the basis is 0, so all 200 units are free and go to the
             // one growing child. The height of 100 comes from the default stretch on the cross
             // axis.
             FlexNode* c = t.Node(r);
             c->SetFlexGrow(1);
             c->SetFlexShrink(1);
             return std::vector<FlexNode*>{c};
         },
         {{0, 0, 200, 100}}},
        {"basis 50 percent of 200",
         [](Tree& t, FlexNode* r) {
             FlexNode* c = t.Node(r);
             // Nothing grows here, so the child keeps its basis of 100 and the other half of the
             // root stays empty.
             c->SetFlexBasisPercent(50);
             return std::vector<FlexNode*>{c};
         },
         {{0, 0, 100, 100}}},
        {"grow 1 and 3 share 100",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(100);
             FlexNode* a = t.Node(r);
             FlexNode* b = t.Node(r);
             // Both start from 0, so the 100 units split by grow factor: 1/4 gives 25 and 3/4
             // gives 75.
             a->SetFlexGrow(1);
             b->SetFlexGrow(3);
             return std::vector<FlexNode*>{a, b};
         },
         {{0, 0, 25, 100}, {25, 0, 75, 100}}},
        {"grow with a max width frozen",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(100);
             FlexNode* a = t.Node(r);
             FlexNode* b = t.Node(r);
             a->SetFlexGrow(1);
             // The share of 25 exceeds the maximum, so this child is fixed at 10 and the remaining
             // 90 are handed out again. The sibling then takes all 90, not its first share of 75.
             a->SetMaxWidth(10);
             b->SetFlexGrow(3);
             return std::vector<FlexNode*>{a, b};
         },
         {{0, 0, 10, 100}, {10, 0, 90, 100}}},
        {"shrink by basis: -60 over 100 and 200",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(240);
             FlexNode* a = t.Sized(r, 100, 10);
             FlexNode* b = t.Sized(r, 200, 10);
             // Shrinking is weighted by factor times basis, 100 and 200 out of 300. The missing 60
             // units are taken as 20 and 40, leaving 80 and 160; equal factors alone would have
             // taken 30 from each.
             a->SetFlexShrink(1);
             b->SetFlexShrink(1);
             return std::vector<FlexNode*>{a, b};
         },
         {{0, 0, 80, 10}, {80, 0, 160, 10}}},
        {"space around",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(200);
             // The 100 free units give each item 50, half on either side: the first starts at 25,
             // the second at 25 + 50 + 25 + 25 = 125.
             r->SetEnum(r->style.justifyContent, FlexJustify::SpaceAround);
             return std::vector<FlexNode*>{t.Sized(r, 50, 10), t.Sized(r, 50, 10)};
         },
         {{25, 0, 50, 10}, {125, 0, 50, 10}}},
        {"space evenly",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(200);
             // Three equal gaps share 100 units, 33.33 each, so the second item starts at 33.33 +
             // 50 + 33.33 = 116.67, rounded to 117.
             r->SetEnum(r->style.justifyContent, FlexJustify::SpaceEvenly);
             return std::vector<FlexNode*>{t.Sized(r, 50, 10), t.Sized(r, 50, 10)};
         },
         {{33, 0, 50, 10}, {117, 0, 50, 10}}},
        {"negative free space: center",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(60);
             // The items do not shrink by default, so 100 units sit in 60 and the free space is
             // -40. Centring puts half of it in front, starting at -20.
             r->SetEnum(r->style.justifyContent, FlexJustify::Center);
             return std::vector<FlexNode*>{t.Sized(r, 50, 10), t.Sized(r, 50, 10)};
         },
         {{-20, 0, 50, 10}, {30, 0, 50, 10}}},
        {"negative free space: space around",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(60);
             // The -40 is spread as it would be if positive: -20 per item, -10 on each side. The
             // first starts at -10 and the second at -10 + 50 - 20 = 20, overlapping the first.
             r->SetEnum(r->style.justifyContent, FlexJustify::SpaceAround);
             return std::vector<FlexNode*>{t.Sized(r, 50, 10), t.Sized(r, 50, 10)};
         },
         {{-10, 0, 50, 10}, {20, 0, 50, 10}}},
        {"auto margins centre and go negative",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(150);
             r->SetEnum(r->style.justifyContent, FlexJustify::FlexEnd);
             FlexNode* a = t.Sized(r, 50, 10);
             // Auto margins take the free space before justifyContent sees it. The 100 units split
             // into 50 on each side, so the item starts at 50 and not at the 100 that FlexEnd
             // would give without them.
             a->SetMarginAuto(FlexEdge::Left);
             a->SetMarginAuto(FlexEdge::Right);
             // A sibling of zero width uses no space, so the free space remains 100.
             FlexNode* inner = t.Node(r, FlexDirection::Row);
             inner->SetWidth(0);
             inner->SetHeight(10);
             return std::vector<FlexNode*>{a};
         },
         {{50, 0, 50, 10}}},
        {"stretch minus margins",
         [](Tree& t, FlexNode* r) {
             FlexNode* a = t.Node(r);
             a->SetWidth(40);
             // No height is set, so the item stretches to what the margins leave: 100 - 5 - 15 =
             // 80, starting at 5.
             a->SetMargin(FlexEdge::Top, 5);
             a->SetMargin(FlexEdge::Bottom, 15);
             return std::vector<FlexNode*>{a};
         },
         {{0, 5, 40, 80}}},
        {"align items center and a flex-end self",
         [](Tree& t, FlexNode* r) {
             r->SetEnum(r->style.alignItems, FlexAlign::Center);
             FlexNode* a = t.Sized(r, 40, 40);
             FlexNode* b = t.Sized(r, 40, 40);
             // The item's own alignment wins over the root's: it ends at the bottom, 100 - 40 =
             // 60, while its sibling is centred at 30.
             b->SetEnum(b->style.alignSelf, FlexAlign::FlexEnd);
             return std::vector<FlexNode*>{a, b};
         },
         {{0, 30, 40, 40}, {40, 60, 40, 40}}},
        {"align content space between over three lines",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(50);
             r->SetEnum(r->style.flexWrap, FlexWrap::Wrap);
             // Each item fills the width of 50 and so gets its own line. The lines use 80 of 100,
             // and the 20 left make two gaps of 10, giving tops of 0, 40 and 70.
             r->SetEnum(r->style.alignContent, FlexAlign::SpaceBetween);
             return std::vector<FlexNode*>{t.Sized(r, 50, 30), t.Sized(r, 50, 20), t.Sized(r, 50, 30)};
         },
         {{0, 0, 50, 30}, {0, 40, 50, 20}, {0, 70, 50, 30}}},
        {"align content stretch over three lines",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(50);
             r->SetEnum(r->style.flexWrap, FlexWrap::Wrap);
             // The 20 spare units enlarge each line by 6.67, so the lines start at 0, 36.67 and
             // 63.33. The items have set heights and do not grow with their lines.
             r->SetEnum(r->style.alignContent, FlexAlign::Stretch);
             return std::vector<FlexNode*>{t.Sized(r, 50, 30), t.Sized(r, 50, 20), t.Sized(r, 50, 30)};
         },
         {{0, 0, 50, 30}, {0, 36.67f, 50, 20}, {0, 63.33f, 50, 30}}},
        {"wrap reverse puts the first line at the bottom",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(50);
             // Lines stack upwards from the bottom edge: the first, 30 high, starts at 70 and the
             // second, 20 high, at 50.
             r->SetEnum(r->style.flexWrap, FlexWrap::WrapReverse);
             return std::vector<FlexNode*>{t.Sized(r, 50, 30), t.Sized(r, 50, 20)};
         },
         {{0, 70, 50, 30}, {0, 50, 50, 20}}},
        {"row reverse",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(300);
             // The main axis starts at the right edge, so the item lies at 300 - 50 = 250.
             r->SetEnum(r->style.flexDirection, FlexDirection::RowReverse);
             return std::vector<FlexNode*>{t.Sized(r, 50, 10)};
         },
         {{250, 0, 50, 10}}},
        {"absolute child between insets",
         [](Tree& t, FlexNode* r) {
             r->SetBorder(FlexEdge::All, 5);
             FlexNode* a = t.Node(r);
             a->SetEnum(a->style.positionType, FlexPositionType::Absolute);
             // Insets count from inside the border: left is 5 + 10 = 15, and with no width set the
             // two insets decide it, 200 - 10 - 10 - 20 = 160. With no vertical inset the top is
             // just the border's 5.
             a->SetPosition(FlexEdge::Left, 10);
             a->SetPosition(FlexEdge::Right, 20);
             a->SetHeight(10);
             return std::vector<FlexNode*>{a};
         },
         {{15, 5, 160, 10}}},
        {"absolute start inset in rtl",
         [](Tree& t, FlexNode* r) {
             FlexNode* a = t.Sized(r, 30, 10);
             a->SetEnum(a->style.positionType, FlexPositionType::Absolute);
             // In right-to-left layout Start is the right edge, so left is 200 - 10 - 30 = 160.
             a->SetPosition(FlexEdge::Start, 10);
             return std::vector<FlexNode*>{a};
         },
         {{160, 0, 30, 10}},
         FlexLayoutDirection::RTL},
        {"absolute grandchild against the containing node",
         [](Tree& t, FlexNode* r) {
             t.Sized(r, 40, 10);
             FlexNode* s = t.Sized(r, 60, 60);
             // A static node does not contain absolute descendants, so the insets of g refer to
             // the root. Its left edge is 190 there, but boxes are relative to the direct parent
             // at 40, hence 150; measured against s it would have been 50.
             s->SetEnum(s->style.positionType, FlexPositionType::Static);
             FlexNode* g = t.Sized(s, 10, 10);
             g->SetEnum(g->style.positionType, FlexPositionType::Absolute);
             g->SetPosition(FlexEdge::Right, 0);
             g->SetPosition(FlexEdge::Bottom, 0);
             return std::vector<FlexNode*>{s, g};
         },
         {{40, 0, 60, 60}, {150, 90, 10, 10}}},
        {"a stretched item of a wrapping column keeps its height",
         [](Tree& t, FlexNode* r) {
             r->SetEnum(r->style.flexDirection, FlexDirection::Column);
             r->SetEnum(r->style.flexWrap, FlexWrap::Wrap);
             r->SetEnum(r->style.alignContent, FlexAlign::Stretch);
             // The single line stretches to the full 200, and the open width becomes 200 - 10 - 20
             // = 170. Stretching works across the column only, so the height of 40 stays.
             FlexNode* a = t.Sized(r, kUndef, 40);
             a->SetMargin(FlexEdge::Left, 10);
             a->SetMargin(FlexEdge::Right, 20);
             return std::vector<FlexNode*>{a};
         },
         {{10, 0, 170, 40}}},
        {"auto cross margins centre over flex-end, never above the line",
         [](Tree& t, FlexNode* r) {
             r->SetEnum(r->style.alignItems, FlexAlign::FlexEnd);
             FlexNode* a = t.Sized(r, 40, 40);
             FlexNode* b = t.Sized(r, 40, 140);
             for (FlexNode* n : {a, b}) {
                 // The shorter item is centred at (100 - 40) / 2 = 30 where FlexEnd alone would
                 // give 60. The taller one has -40 to share, and its auto margins stop at 0
                 // instead of moving it to -20.
                 n->SetMarginAuto(FlexEdge::Top);
                 n->SetMarginAuto(FlexEdge::Bottom);
             }
             return std::vector<FlexNode*>{a, b};
         },
         {{0, 30, 40, 40}, {40, 0, 40, 140}}},
        {"total grow 0.5 takes half",
         [](Tree& t, FlexNode* r) {
             r->SetWidth(100);
             FlexNode* a = t.Sized(r, 0, 10);
             // When the factors add up to less than 1, only that fraction of the free space is
             // given out: 0.5 of 100.
             a->SetFlexGrow(0.5f);
             return std::vector<FlexNode*>{a};
         },
         {{0, 0, 50, 10}}},
    };
    return cases;
}

}  // namespace

TEST(FlexBoxes, HandComputedCases)
{
    for (const Case& c : Cases()) {
        Tree tree;
        FlexNode* root = RowRoot(tree, 200, 100);
        std::vector<FlexNode*> nodes = c.build(tree, root);
        // The available size is left undefined, so the width and height set on the root decide the
        // layout.
        FlexNode_CalculateLayout(root, kUndef, kUndef, c.direction);
        // Guards the indexing below. A mismatch ends the whole test, whereas a wrong box is only
        // recorded and the remaining cases still run.
        ASSERT_EQ(nodes.size(), c.boxes.size()) << c.name;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const FlexLayout& l = nodes[i]->layout;
            const Box& want = c.boxes[i];
            std::string what = std::string(c.name) + ", node " + std::to_string(i);
            // Boxes are rounded to whole units; fractional expectations are
            // within one unit.
            EXPECT_NEAR(l.position[0], want.left, 1.0) << what;
            EXPECT_NEAR(l.position[1], want.top, 1.0) << what;
            EXPECT_NEAR(l.width, want.width, 1.0) << what;
            EXPECT_NEAR(l.height, want.height, 1.0) << what;
        }
    }
}

}  // namespace flex_boxes_test
