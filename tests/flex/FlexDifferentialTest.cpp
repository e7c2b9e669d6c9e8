// Random trees laid out by the engine and by our own model of the flexbox
// rules (flexmodel.py): every box must agree within one unit.
#include "flex/engine/FlexCalculate.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace flex_differential_test {

namespace {

// Ends in a slash because the script names are appended to it directly.
const std::string kScripts = std::string(RAVLIN_SOURCE_DIR) + "/tests/flex/";

// Ignores the offered widths, heights and modes and returns the size that Build hung on the node,
// so a leaf measures the same under every constraint. The context must point to a live FlexSize.
FlexSize FixedSize(FlexNode* node, float, FlexMeasureMode, float, FlexMeasureMode)
{
    return *static_cast<FlexSize*>(node->context);
}

// A missing key yields the fallback without complaint. A name outside the table records a test
// failure and then goes on with the fallback, so a new word in the generator shows up instead of
// passing as the default.
template <typename Enum>
Enum Named(json_object* style, const char* key, const std::map<std::string, Enum>& names, Enum fallback)
{
    json_object* value = nullptr;
    if (!json_object_object_get_ex(style, key, &value)) {
        return fallback;
    }
    auto found = names.find(json_object_get_string(value));
    EXPECT_NE(found, names.end()) << key;
    return found == names.end() ? fallback : found->second;
}

// Shared by alignItems, alignSelf and alignContent; what sets the three apart is the fallback each
// passes to Named.
const std::map<std::string, FlexAlign> kAligns = {{"auto", FlexAlign::Auto},
                                                  {"flex-start", FlexAlign::FlexStart},
                                                  {"center", FlexAlign::Center},
                                                  {"flex-end", FlexAlign::FlexEnd},
                                                  {"stretch", FlexAlign::Stretch},
                                                  {"space-between", FlexAlign::SpaceBetween},
                                                  {"space-around", FlexAlign::SpaceAround},
                                                  {"space-evenly", FlexAlign::SpaceEvenly}};

double Number(json_object* style, const char* key, double fallback)
{
    json_object* value = nullptr;
    return json_object_object_get_ex(style, key, &value) ? json_object_get_double(value) : fallback;
}

// The list index is cast straight to FlexEdge, so the scripts must write the four edges in the
// order of the enum values 0 to 3. The member pointer lets one loop serve margin, padding and
// border. A missing key leaves the edges as they were.
void SetEdges(json_object* style, const char* key, FlexNode* node, void (FlexNode::*set)(FlexEdge, float))
{
    json_object* list = nullptr;
    if (!json_object_object_get_ex(style, key, &list)) {
        return;
    }
    for (int edge = 0; edge < 4; ++edge) {
        (node->*set)(static_cast<FlexEdge>(edge),
                     static_cast<float>(json_object_get_double(json_object_array_get_idx(list, edge))));
    }
}

// Owns the nodes of one tree and the sizes their contexts point to. It has to outlive the layout
// and the reading of the boxes, since Build hands out plain pointers.
class Builder {
public:
    ~Builder()
    {
        // Parents are created before their children, so going backwards frees each node after its
        // descendants and never leaves a freed parent above a living child.
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
            FlexNode_Free(*it);
        }
    }

    // Builds in pre-order: the node is attached, styled and given its measure function before its
    // children are built. The same order is used by CollectBoxes, and the returned node stays
    // owned by the builder.
    FlexNode* Build(json_object* description, FlexNode* parent)
    {
        FlexNode* node = FlexNode_New();
        m_nodes.push_back(node);
        if (parent) {
            parent->InsertChild(node, parent->children.size());
        }
        json_object* style = json_object_object_get(description, "style");
        ApplyStyle(node, style);
        json_object* measure = nullptr;
        if (json_object_object_get_ex(description, "measure", &measure)) {
            // Each size gets its own heap allocation because the node keeps a raw pointer to it;
            // sizes held directly in the vector would move when it grows.
            m_sizes.push_back(std::make_unique<FlexSize>(
                FlexSize{static_cast<float>(json_object_get_double(json_object_array_get_idx(measure, 0))),
                         static_cast<float>(json_object_get_double(json_object_array_get_idx(measure, 1)))}));
            node->context = m_sizes.back().get();
            // The engine refuses children under a node with a measure function, so a description
            // with a measure must come with an empty children list.
            node->SetMeasureFunction(FixedSize);
        }
        // The list order becomes the child order, and with it the box index that Compare pairs
        // with the model.
        json_object* children = json_object_object_get(description, "children");
        for (size_t i = 0; i < json_object_array_length(children); ++i) {
            Build(json_object_array_get_idx(children, i), node);
        }
        return node;
    }

private:
    // Properties without a key mostly get an explicit default here, so the defaults the model
    // assumes are written out rather than taken from a new node.
    static void ApplyStyle(FlexNode* node, json_object* style)
    {
        FlexStyle& s = node->style;
        node->SetEnum(s.flexDirection, Named<FlexDirection>(style, "flexDirection",
                                                            {{"column", FlexDirection::Column},
                                                             {"column-reverse", FlexDirection::ColumnReverse},
                                                             {"row", FlexDirection::Row},
                                                             {"row-reverse", FlexDirection::RowReverse}},
                                                            FlexDirection::Column));
        node->SetEnum(s.flexWrap, Named<FlexWrap>(style, "flexWrap",
                                                  {{"nowrap", FlexWrap::NoWrap},
                                                   {"wrap", FlexWrap::Wrap},
                                                   {"wrap-reverse", FlexWrap::WrapReverse}},
                                                  FlexWrap::NoWrap));
        node->SetEnum(s.justifyContent, Named<FlexJustify>(style, "justifyContent",
                                                           {{"flex-start", FlexJustify::FlexStart},
                                                            {"center", FlexJustify::Center},
                                                            {"flex-end", FlexJustify::FlexEnd},
                                                            {"space-between", FlexJustify::SpaceBetween},
                                                            {"space-around", FlexJustify::SpaceAround},
                                                            {"space-evenly", FlexJustify::SpaceEvenly}},
                                                           FlexJustify::FlexStart));
        // The three fallbacks differ on purpose: items stretch, self defers with auto, and content
        // packs at the start.
        node->SetEnum(s.alignItems, Named(style, "alignItems", kAligns, FlexAlign::Stretch));
        node->SetEnum(s.alignSelf, Named(style, "alignSelf", kAligns, FlexAlign::Auto));
        node->SetEnum(s.alignContent, Named(style, "alignContent", kAligns, FlexAlign::FlexStart));
        node->SetFlexGrow(static_cast<float>(Number(style, "flexGrow", 0)));
        node->SetFlexShrink(static_cast<float>(Number(style, "flexShrink", 0)));
        node->SetFlexBasis(static_cast<float>(Number(style, "flexBasis", kFlexUndefined)));
        node->SetWidth(static_cast<float>(Number(style, "width", kFlexUndefined)));
        node->SetHeight(static_cast<float>(Number(style, "height", kFlexUndefined)));
        SetEdges(style, "margin", node, &FlexNode::SetMargin);
        SetEdges(style, "padding", node, &FlexNode::SetPadding);
        SetEdges(style, "border", node, &FlexNode::SetBorder);
        json_object* gap = nullptr;
        // The first entry is the gap between columns, the second the gap between rows.
        if (json_object_object_get_ex(style, "gap", &gap)) {
            node->SetGap(FlexGutter::Column, static_cast<float>(json_object_get_double(json_object_array_get_idx(gap, 0))));
            node->SetGap(FlexGutter::Row, static_cast<float>(json_object_get_double(json_object_array_get_idx(gap, 1))));
        }
        // Undefined and auto are different values. The number setters above store undefined for a
        // missing key, so the auto setters must come after them or auto would be overwritten. The
        // same holds for width and height.
        if (!json_object_object_get_ex(style, "flexBasis", nullptr)) {
            node->SetFlexBasisValue(FlexValue::Auto());
        }
        if (!json_object_object_get_ex(style, "width", nullptr)) {
            node->SetWidthAuto();
        }
        if (!json_object_object_get_ex(style, "height", nullptr)) {
            node->SetHeightAuto();
        }
    }

    std::vector<FlexNode*> m_nodes;
    std::vector<std::unique_ptr<FlexSize>> m_sizes;
};

// Fields are left, top, width and height, in the order of the model's four numbers. The text flag
// widens the tolerance for the two sizes.
struct EngineBox {
    float fields[4];
    bool text;
};

// Appends the node before its children, so box number b is the b-th node in pre-order. The model's
// list has to use the same order, as the two are matched by index alone.
void CollectBoxes(const FlexNode* node, std::vector<EngineBox>* out)
{
    const FlexLayout& l = node->layout;
    out->push_back({{l.position[0], l.position[1], l.width, l.height}, node->nodeType == FlexNodeType::Text});
    for (const FlexNode* child : node->children) {
        CollectBoxes(child, out);
    }
}

// Returns what the command writes to standard output. A non-zero exit is recorded as a failure but
// the output is still returned; if no pipe opens, the result is empty, which then fails to parse
// in Compare.
std::string Run(const std::string& command)
{
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[65536];
    size_t n;
    // Reads to the end before closing the pipe, since a writer whose reader is gone would be
    // stopped by a broken pipe and report a bad exit. Each block is appended by length because the
    // buffer has no terminator.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return result;
}

// Lays out count trees from the first seed; returns how many were compared.
int Compare(int firstSeed, int count)
{
    // The process id keeps test processes running side by side from overwriting each other's
    // trees.
    std::string treesFile = "/tmp/ravlin_flex_trees_" + std::to_string(getpid()) + ".json";
    Run("python3 " + kScripts + "gen_trees.py " + std::to_string(firstSeed) + " " + std::to_string(count) + " > " +
        treesFile);
    // The model reads the very file that is parsed below, so both sides work from the same
    // numbers.
    std::string modelText = Run("python3 " + kScripts + "flexmodel.py " + treesFile);
    json_object* trees = json_object_from_file(treesFile.c_str());
    json_object* model = json_tokener_parse(modelText.c_str());
    // Both documents are in memory by now; deleting here means the early return below leaves no
    // file behind.
    std::remove(treesFile.c_str());
    EXPECT_TRUE(trees && model);
    if (!trees || !model) {
        return 0;
    }
    int compared = 0;
    for (size_t t = 0; t < json_object_array_length(trees); ++t) {
        json_object* tree = json_object_array_get_idx(trees, t);
        json_object* want = json_object_array_get_idx(model, t);
        // A null entry keeps the later indexes lined up with the trees, so skipping it does not
        // shift the comparison.
        if (!want) {
            continue;  // left out by the model
        }
        ++compared;
        // Declared inside the loop so that the nodes of one tree are freed before the next is
        // built, also when the loop continues early.
        Builder builder;
        FlexNode* root = builder.Build(json_object_object_get(tree, "root"), nullptr);
        bool rtl = std::string(json_object_get_string(json_object_object_get(tree, "direction"))) == "rtl";
        // No owner size is given, so the root gets its size from its own style and content.
        FlexNode_CalculateLayout(root, kFlexUndefined, kFlexUndefined,
                                 rtl ? FlexLayoutDirection::RTL : FlexLayoutDirection::LTR);
        std::vector<EngineBox> boxes;
        CollectBoxes(root, &boxes);
        int seed = json_object_get_int(json_object_object_get(tree, "seed"));
        // With different counts the indexes would pair unrelated nodes, so the tree is reported
        // once and the remaining seeds still run.
        if (boxes.size() != json_object_array_length(want)) {
            ADD_FAILURE() << "seed " << seed << ": node counts differ";
            continue;
        }
        for (size_t b = 0; b < boxes.size(); ++b) {
            json_object* box = json_object_array_get_idx(want, b);
            for (int k = 0; k < 4; ++k) {
                double expected = json_object_get_double(json_object_array_get_idx(box, k));
                // Text nodes round their far edges up: their sizes may gain
                // up to one more unit.
                double tolerance = (boxes[b].text && k >= 2) ? 2.0 : 1.0;
                EXPECT_NEAR(boxes[b].fields[k], expected, tolerance)
                    << "seed " << seed << ", node " << b << ", field " << k;
            }
        }
    }
    // The elements taken from both documents are borrowed references; dropping the two roots
    // releases them all.
    json_object_put(trees);
    json_object_put(model);
    return compared;
}

}  // namespace

TEST(FlexDifferential, FixedSeedsAgreeWithTheModel)
{
    int compared = Compare(1, 1500);
    std::printf("flex differential: %d trees compared\n", compared);
    // Trees the model leaves out are not counted. Without this floor of a third of the 1500, a
    // model that skipped everything would pass.
    EXPECT_GE(compared, 500);
}

// More seeds than the fixed run; RAVLIN_FLEX_SEED starts them elsewhere when
// exploring, so every run of the suite compares the same trees.
TEST(FlexDifferential, NewSeedsAgreeWithTheModel)
{
    const char* from = std::getenv("RAVLIN_FLEX_SEED");
    // The default lies far from the fixed run, which starts at 1 and asks for 1500 trees. Text
    // that is not a number becomes 0 through atoi.
    const int first = from ? std::atoi(from) : 100000;
    std::printf("flex differential: seeds from %d\n", first);
    Compare(first, 150);
}

}  // namespace flex_differential_test
