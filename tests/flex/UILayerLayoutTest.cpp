// UI layer layouts in process: anchors, the area codes a layer answers,
// hidden layers, and hostile UILR payloads and flexpanel descriptions.
#include "flex/UILayer.h"

#include "builder/FlexStructFuzz.h"
#include "builder/UILRFuzz.h"
#include "flex/FlexPanelNodes.h"
#include "flex/engine/FlexNode.h"
#include "layers/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace uilayer_layout_test {

namespace {

TEST(UIAnchor, AnchorsPickTheirPointOfTheBoxAndCustomTakesTheOffsets)
{
    // The box's edges are inclusive, so it is 100 wide and 50 high.
    const UIRect box{0, 0, 99, 49};
    struct Case {
        int32_t anchor;
        float x, y;
    };
    // Anchors 0 to 8 run row by row from the top left, and the offset (3, 4) is added to the
    // chosen point: the middle column gives 50 + 3 = 53, the right one 99 + 3 = 102, the bottom
    // row 49 + 4 = 53. Values 9 and 12 give the plain offsets.
    const Case cases[] = {{0, 3, 4},  {1, 53, 4},  {2, 102, 4},  {3, 3, 29}, {4, 53, 29},
                          {5, 102, 29}, {6, 3, 53}, {7, 53, 53}, {8, 102, 53}, {9, 3, 4}, {12, 3, 4}};
    for (const Case& c : cases) {
        const UIPoint p = UIAnchor_Resolve(box, 3, 4, c.anchor);
        EXPECT_EQ(c.x, p.x) << c.anchor;
        EXPECT_EQ(c.y, p.y) << c.anchor;
    }
    EXPECT_EQ(50, UIAnchor_Resolve(box, 0, 0, 4).x);
    EXPECT_EQ(25, UIAnchor_Resolve(box, 0, 0, 4).y);
}

// A UI layer on a room layer made by hand (no running room).
struct HandLayer {
    CLayer room;
    CUILayer ui;
    HandLayer(int32_t kind)
    {
        room.kind = kind;
        ui.layer = &room;
        // Creating the node with ui as its owner also fills in ui.flexNode, which the next line
        // relies on.
        FlexPanel_CreateNode(&ui);
        ui.flexNode->SetWidthAuto();
    }
    ~HandLayer()
    {
        // The members are destroyed after this body, ui before room. The links are cut first so
        // that ui's destructor finds neither the room layer nor a node that has already been
        // freed.
        ui.layer = nullptr;
        FlexPanelUserRecord* r = FlexPanel_Record(ui.flexNode);
        r->owner = nullptr;  // the record must not destroy the stack object
        FlexPanel_FreeNode(ui.flexNode, true);
        ui.flexNode = nullptr;
    }
};

TEST(UILayerLayout, ALayerAnswersOnlyItsOwnAreaCodeAndOnlyWhileVisible)
{
    const UIRect area{0, 0, 640, 480};
    HandLayer gui(LAYER_KIND_GUI);
    gui.ui.Layout(area, kUIAreaView);
    // NaN is the width of a node that has not been laid out, so it shows that the call with the
    // other area code did nothing.
    EXPECT_TRUE(std::isnan(gui.ui.flexNode->layout.width));
    gui.ui.Layout(area, kUIAreaGui);
    EXPECT_EQ(640, gui.ui.flexNode->layout.width);  // x2 - x1, not plus one
    EXPECT_EQ(480, gui.ui.flexNode->layout.height);
    gui.room.visible = false;
    // The area differs from the first one on purpose: had the hidden layer been laid out, the
    // width would now be 100.
    gui.ui.Layout({0, 0, 100, 100}, kUIAreaGui);
    EXPECT_EQ(640, gui.ui.flexNode->layout.width);  // a hidden layer keeps its boxes

    HandLayer view(LAYER_KIND_VIEW_UI);
    view.ui.Layout(area, kUIAreaGui);
    EXPECT_TRUE(std::isnan(view.ui.flexNode->layout.width));
    view.ui.Layout({0, 0, 320, 200}, kUIAreaView);
    EXPECT_EQ(320, view.ui.flexNode->layout.width);
    view.ui.Layout({0, 0, 200, 100}, kUIAreaView);  // a second view of another size
    EXPECT_EQ(200, view.ui.flexNode->layout.width);

    // A layer of the plain room kind answers neither of the two codes.
    HandLayer plain(LAYER_KIND_ROOM);
    plain.ui.Layout(area, kUIAreaGui);
    plain.ui.Layout(area, kUIAreaView);
    EXPECT_TRUE(std::isnan(plain.ui.flexNode->layout.width));
}

TEST(UILayerLayout, ALeafWithoutElementsMeasuresNothingUnboundedAndTheOfferExactly)
{
    FlexNode* node = FlexPanel_CreateNode(nullptr);
    const FlexSize free = UILayerNode_Measure(node, 50, FlexMeasureMode::Unbounded, 60, FlexMeasureMode::Unbounded);
    EXPECT_EQ(0, free.width);
    EXPECT_EQ(0, free.height);
    // Exact returns the offer of 50 whatever the content, while AtMost is just an upper bound, so
    // an empty leaf stays at 0 and not at 60.
    const FlexSize exact = UILayerNode_Measure(node, 50, FlexMeasureMode::Exact, 60, FlexMeasureMode::AtMost);
    EXPECT_EQ(50, exact.width);
    EXPECT_EQ(0, exact.height);
    FlexPanel_FreeNode(node, false);
}

TEST(UILRDamage, EveryOneWordDamageOfValidPayloadsIsSurvived)
{
    for (const std::vector<uint8_t>& seed : UILRFuzz_Seeds(79, 6)) {
        // The undamaged seed must load at least one layer, otherwise the damage would be done to
        // something the reader rejects anyway.
        ASSERT_GT(UILRFuzz_Run(seed.data(), seed.size()), 0);
        for (size_t at = 0; at + 4 <= seed.size(); at += 4)
            for (uint32_t v : {0u, 7u, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
                std::vector<uint8_t> damaged = seed;
                // Writes the value as a little-endian word, lowest byte first: 7 becomes the bytes
                // 7, 0, 0, 0.
                for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<uint8_t>(v >> (8 * i));
                // The reader's messages about bad data are caught and dropped. No result is
                // compared: the test passes when each run returns.
                testing::internal::CaptureStdout();
                UILRFuzz_Run(damaged.data(), damaged.size());
                testing::internal::GetCapturedStdout();
            }
    }
}

TEST(FlexStructDamage, HostileDescriptionsAreRefusedWithoutHarm)
{
    // The readable texts mix wrong types into places where nodes, elements or names belong. The
    // number 1e39 is valid JSON but larger than a float can hold.
    const char* const texts[] = {
        "{\"nodes\": [{\"nodes\": [{\"width\": \"auto\"}, 4, \"x\"]}], \"flexDirection\": 9}",
        "{\"layerElements\": [3, {\"type\": \"Sprite\"}]}",
        "{\"data\": {}, \"name\": 5, \"position\": \"absolute\", \"gap\": \"12%\"}",
        "[1, 2, {\"width\": 1e39}]",
        "\x02\x05\x01\x03\x02\x02\x1e\x03\x02\x00\x1f\x05\x06\x07",
    };
    testing::internal::CaptureStdout();
    for (const char* t : texts) FlexStructFuzz_Run(reinterpret_cast<const uint8_t*>(t), std::strlen(t));
    testing::internal::GetCapturedStdout();
    SUCCEED();
}

}  // namespace

}  // namespace uilayer_layout_test
