// The UILR chunk: layers, node trees, element order and bad entries.
#include "flex/UILRLoad.h"

#include "builder/UILRWriter.h"
#include "builder/ByteWriter.h"
#include "flex/FlexPanelNodes.h"
#include "flex/UILayer.h"
#include "flex/engine/FlexCalculate.h"
#include "flex/engine/FlexNode.h"
#include "startup/WadFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace uilrload_test {

namespace {

// Builds a UILR image in memory, loads it through the real reader and looks at the layers that
// result. Layers and image are global state, so TearDown drops both to give the next test an empty
// start.
class UILRLoadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        UILayer_DestroyLoaded();
        WadFile_Free();
    }

    // Loads the layers from an image whose first words are never an entry;
    // `patch` may break the image after it is written. Returns the console.
    std::string Load(const std::vector<UILayerDesc>& layers,
                     const std::function<void(std::vector<uint8_t>*)>& patch = nullptr)
    {
        std::vector<uint8_t> image(8, 0);
        // The writer appends to the image and returns the offset at which the payload starts.
        // Names and layer data lie before that offset, which is why the whole image has to be
        // installed and not the payload alone.
        const uint32_t payload = UILR_WritePayload(&image, layers);
        if (patch) patch(&image);
        WadFile_SetImage(image.data(), image.size());
        ::testing::internal::CaptureStdout();
        // The reader gets an address inside the installed image, not inside the local vector, and
        // the byte count from there to the image's end as its bound.
        UILR_LoadPayload(g_WadFile.image + payload, static_cast<uint32_t>(image.size() - payload));
        return ::testing::internal::GetCapturedStdout();
    }

    static UINodeDesc Sprite(float width = 0)
    {
        UINodeDesc n;
        n.type = 5;
        n.asset = 0;
        n.imageIndex = width;
        return n;
    }
    // Index 0 of the lengths is the width and 1 the height; the second number of each pair is the
    // unit, here 1 for points.
    static UINodeDesc Box(float w, float h)
    {
        UINodeDesc n;
        n.lengths[0] = {w, 1};
        n.lengths[1] = {h, 1};
        return n;
    }
    // at() throws when the element is missing, so a short list fails the test instead of reading
    // past its end.
    static int32_t Order(const UILayerNode* node, size_t i) { return node->elements.at(i)->Order(); }
    static UILayerNode* Owner(const FlexNode* n) { return FlexPanel_Record(n)->owner; }
};

TEST_F(UILRLoadTest, NamesAreFoundExactlyAndTheFirstOfTwinsWins)
{
    // Loading no layers leaves nothing to destroy, so the second Load below can follow without a
    // UILayer_DestroyLoaded between them.
    Load({});
    EXPECT_EQ(UILayer_FindByName("UI"), nullptr);

    UILayerDesc first{.name = "UI", .mode = 1};
    UILayerDesc twin{.name = "UI", .mode = 2};
    Load({first, twin});
    CUILayer* found = UILayer_FindByName("UI");
    ASSERT_NE(found, nullptr);
    // Both layers have the same name and differ in mode alone, so the mode tells which of them was
    // found.
    EXPECT_EQ(found->mode, 1);
    EXPECT_EQ(UILayer_FindByName("ui"), nullptr);
    EXPECT_TRUE(found->IsLayerRoot());
    // A layer holds its root twice, as a table id and as a pointer; both must lead to the same
    // node.
    EXPECT_EQ(FlexPanel_NodeById(found->rootNode), found->flexNode);
    EXPECT_STREQ(FlexPanel_Record(found->flexNode)->name, "UI");
}

TEST_F(UILRLoadTest, ElementsAreNumberedDepthFirstAndEachLayerStartsAtTen)
{
    UINodeDesc text;
    text.type = 6;
    text.text = "score";
    UINodeDesc container;
    container.children = {text};
    // Numbers are given in reading order in steps of 10: the first sprite gets 10, the text inside
    // the container 20, the last sprite 30. The container takes no number itself.
    UILayerDesc a{.name = "a", .children = {Sprite(), container, Sprite()}};
    UILayerDesc b{.name = "b", .children = {Sprite()}};
    Load({a, b});
    CUILayer* la = UILayer_FindByName("a");
    // Sprites and texts become elements of the node that lists them, while a container becomes a
    // child flex node. So layer a has two elements and one child.
    ASSERT_EQ(la->elements.size(), 2u);
    EXPECT_EQ(Order(la, 0), 10);
    EXPECT_EQ(Order(la, 1), 30);
    ASSERT_EQ(la->flexNode->children.size(), 1u);
    const UILayerNode* inner = Owner(la->flexNode->children[0]);
    ASSERT_EQ(inner->elements.size(), 1u);
    EXPECT_EQ(Order(inner, 0), 20);
    EXPECT_EQ(std::get<UITextData>(inner->elements[0]->data).text, "score");
    EXPECT_EQ(Order(UILayer_FindByName("b"), 0), 10);
}

TEST_F(UILRLoadTest, LengthsFollowTheirUnits)
{
    UINodeDesc c;
    // The second number is the unit: 0 undefined, 1 points, 2 percent, 3 auto. Width and minWidth
    // cover the two cases where the written value must leave the node's default in place.
    c.lengths[0] = {50, 0};  // width, undefined: unchanged
    c.lengths[2] = {5, 3};   // minWidth auto: nothing
    c.lengths[3] = {25, 2};  // minHeight percent
    c.margins[2] = {0, 3};   // margin top auto
    c.margins[0] = {7, 1};   // margin left points
    c.name = "box";
    UINodeDesc creation;
    creation.type = 3;
    creation.asset = 0;
    creation.creationCode = -1;
    Load({{.name = "L", .children = {c, creation}}});
    const FlexNode* n = UILayer_FindByName("L")->flexNode->children.at(0);
    const FlexStyle& s = n->style;
    EXPECT_EQ(s.Length(s.width).unit, FlexUnit::Auto);
    EXPECT_EQ(s.Length(s.minWidth).unit, FlexUnit::Undefined);
    EXPECT_EQ(s.Length(s.minHeight).unit, FlexUnit::Percent);
    EXPECT_EQ(s.Length(s.margin[static_cast<int>(FlexEdge::Top)]).unit, FlexUnit::Auto);
    EXPECT_EQ(s.Length(s.margin[static_cast<int>(FlexEdge::Left)]).value, 7);
    EXPECT_STREQ(FlexPanel_Record(n)->name, "box");
    const auto& inst = std::get<UIInstanceData>(UILayer_FindByName("L")->elements.at(0)->data);
    EXPECT_EQ(inst.creationCode, -1);
    // The description sets no pre-create code, and the element must then hold -1 as well.
    EXPECT_EQ(inst.preCreateCode, -1);
}

TEST_F(UILRLoadTest, TheStyleBlockLaysOutARowWithSpaceBetween)
{
    UILayerDesc gui{.name = "UI"};
    gui.style.flexDirection = 2;  // row
    gui.style.justifyContent = 3;  // space between
    gui.style.alignItems = 1;
    gui.children = {Box(32, 32), Box(32, 32), Box(32, 32)};
    Load({gui});
    FlexNode* root = UILayer_FindByName("UI")->flexNode;
    EXPECT_FALSE(root->isDirty && root->children.empty());
    FlexNode_CalculateLayout(root, 640, 480, FlexLayoutDirection::LTR);
    ASSERT_EQ(root->children.size(), 3u);
    // Three boxes of 32 take 96 of the 640 points. The other 544 are split over two gaps of 272,
    // so the second box starts at 32 + 272 = 304 and the third at 608.
    const float expected[] = {0, 304, 608};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(root->children[i]->layout.position[0], expected[i]) << i;
}

TEST_F(UILRLoadTest, AStyleBlockEqualToTheNodesLeavesItClean)
{
    UILayerDesc layer{.name = "L"};
    layer.style.flexDirection = 2;
    layer.style.padding[1] = {4, 2};
    layer.style.gapRow = 3;
    Load({layer});
    CUILayer* l = UILayer_FindByName("L");
    // The flag is cleared by hand so that whatever it shows afterwards comes from the next
    // UILR_ApplyStyleBlock. The padding and gap set above make sure that lengths, too, are
    // compared and not just the enum fields.
    l->flexNode->isDirty = false;
    UILR_ApplyStyleBlock(l->flexNode, l->style);
    EXPECT_FALSE(l->flexNode->isDirty);
    l->style[4] = 3;  // flexDirection: row-reverse
    UILR_ApplyStyleBlock(l->flexNode, l->style);
    EXPECT_TRUE(l->flexNode->isDirty);
    EXPECT_EQ(l->flexNode->style.flexDirection, FlexDirection::RowReverse);
}

TEST_F(UILRLoadTest, BadEntriesAreReportedAndSkipped)
{
    // The bad entry stands before a good sprite, so the single element found later proves that
    // reading went on after the skip.
    UINodeDesc unknown;
    unknown.type = 2;
    const std::string out = Load({{.name = "L", .children = {unknown, Sprite()}}});
    EXPECT_NE(out.find("Unexpected node type 2 in UILR chunk\n"), std::string::npos);
    EXPECT_EQ(UILayer_FindByName("L")->elements.size(), 1u);
    // Without this the layer loaded above would still answer to "L" and the null checks below
    // would fail.
    UILayer_DestroyLoaded();

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> patch;
    };
    // The image: 8 blank bytes, the layer name "L" (4), the layer data (76),
    // the layer entry, then the payload.
    constexpr uint32_t kData = 12, kEntry = kData + 76;
    // Each patch breaks one word. The layer data at 12 starts with the name offset and the mode;
    // the entry at 12 + 76 = 88 holds the data offset in its second word and the child count in
    // its third. With one layer, the payload ends with the layer count and then that layer's
    // offset.
    const Case cases[] = {
        {"name offset 0", [](auto* o) { Bytes_Set(o, kData, 0); }},
        {"mode 0", [](auto* o) { Bytes_Set(o, kData + 4, 0); }},
        {"data outside the image", [](auto* o) { Bytes_Set(o, kEntry + 4, 0xFFFFFF00u); }},
        {"child count past the image", [](auto* o) { Bytes_Set(o, kEntry + 8, 0x40000000u); }},
        {"layer offset past the image", [](auto* o) { Bytes_Set(o, o->size() - 4, 0xFFFFFFF0u); }},
    };
    for (const Case& c : cases) {
        const std::string console = Load({{.name = "L"}}, c.patch);
        EXPECT_EQ(UILayer_FindByName("L"), nullptr) << c.what;
        EXPECT_FALSE(console.empty()) << c.what;
        UILayer_DestroyLoaded();
    }
    // A count larger than the payload: nothing is read past it.
    Load({{.name = "L"}}, [](auto* o) { Bytes_Set(o, o->size() - 8, 1000); });
    // The one real layer is not kept either when the count is too large to be true.
    EXPECT_EQ(UILayer_FindByName("L"), nullptr);
}

}  // namespace

}  // namespace uilrload_test
