// The room draw's passes over the layers without a device: the order of
// draw events, deactivated instances, the single-instance shortcut, the
// pre-draw clear; elements removed with the deferred changes; and the
// image index kept by a sprite change when the new sprite has that frame.
#include "world/EventFixture.h"

#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "layers/ViewFrame.h"
#include "world/EventLists.h"
#include "world/LayerHooks.h"
#include "world/InstanceSpriteHooks.h"
#include "world/Room.h"

namespace event_test {
namespace room_draw_test {
namespace {

// Fixture for draw passes over the running room. TearDown puts back the global state these tests
// touch: object lists, sprite hooks and pass settings before the base teardown, the layer hooks
// after it.
class RoomDrawTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        Layers_Install();
        room = Room_Running();
    }
    void TearDown() override
    {
        Event_FreeObjectLists();
        Instance_SpriteHooks() = InstanceSpriteHooks();
        g_RoomDrawPasses = RoomDrawPasses();
        EventTest::TearDown();
        Layer_Hooks() = LayerHooks();
    }
    // The x position serves as a label: the draw events say it, so the text shows who drew and in
    // what order.
    CInstance* At(float x, int32_t depth) { return Room_CreateInstanceAtDepth(x, 0, depth, kLoner); }

    CRoom* room = nullptr;
    const DrawBounds bounds{0, 0, 640, 480};
};

TEST_F(RoomDrawTest, EventPassesWalkLayersFromTheDeepestAndSkipDeactivatedInstances)
{
    On(kLoner, EVENT_DRAW, 72, SayVariable("x"));
    On(kLoner, EVENT_DRAW, 76, SayVariable("x"));
    // Built after the events are registered, because the passes use these lists to find the
    // objects that have an event.
    Event_BuildObjectLists();
    CInstance* near = At(1, 10);
    CInstance* far = At(2, 20);
    At(3, 20);
    Layer_DrawEventPass(bounds, 72, kMaskViewLayers);
    EXPECT_EQ("real 3 real 2 real 1", Said()) << "deepest layer first; a room layer's newest instance first";
    far->Deactivate();
    // The deactivation is settled with the deferred work before the next pass is checked.
    MainLoop_ProcessDeferred();
    Layer_DrawEventPass(bounds, 72, kMaskViewLayers);
    EXPECT_EQ("real 3 real 1", Said());
    Layer_DrawEventPass(bounds, 72, kMaskGuiLayers);
    EXPECT_EQ("", Said()) << "room layers take no part in the GUI layers' passes";

    EXPECT_TRUE(Layer_PreDrawPass(bounds, true)) << "cleared before the first pre-draw event";
    EXPECT_EQ("real 3 real 1", Said());
    EXPECT_FALSE(Layer_PreDrawPass(bounds, false));
    // Reading the text also empties it; this drops what the second pre-draw pass said so that it
    // does not mix with the next check.
    Said();
    // Leaves the instance at x 3 as the only one with the event, which is the single-instance
    // case.
    for (CInstance* i : {far, near}) Instance_Destroy(i);
    Room_SweepDeadInstances(false);
    Layer_DrawEventPass(bounds, 72, kMaskViewLayers);
    EXPECT_EQ("real 3", Said()) << "the one instance with the event";
    Layer_DrawEventPass(bounds, 0, kMaskViewLayers);
    EXPECT_EQ("", Said()) << "no object has the event";
}

TEST_F(RoomDrawTest, ElementsMarkedForRemovalGoWithTheDeferredChanges)
{
    CLayerTextElement* text = LayerPool_AllocTextElement();
    Layer_AddElementAtDepth(5, text);
    Layer_MarkForRemoval(text);
    ASSERT_EQ(1, room->layers->layers.count);
    // The test does not process the pending removals itself: the main loop's deferred step has to
    // do it.
    MainLoop_ProcessDeferred();
    EXPECT_EQ(0, room->layers->layers.count) << "the element and its emptied managed layer are gone";
}

TEST_F(RoomDrawTest, ASpriteChangeKeepsTheImageIndexWhenTheNewSpriteHasThatFrame)
{
    Instance_SpriteHooks().shape = [](int32_t sprite, SpriteShape* out) {
        // Sprite 1 has four frames, other sprites have none.
        out->frameCount = sprite == 1 ? 4 : 0;
        return true;
    };
    struct Case {
        float index;
        int32_t sprite;
        float kept;
    };
    // With four frames, 2.5 is inside the range and kept, while 4 is one past the last frame, 3,
    // and becomes 0. Sprite 2 has no frames, so even index 1 is reset.
    for (const Case c : {Case{2.5f, 1, 2.5f}, Case{4, 1, 0}, Case{1, 2, 0}}) {
        SCOPED_TRACE(c.index);
        CInstance* i = At(0, 0);
        i->m_imageIndex = c.index;
        i->SetSpriteIndex(c.sprite);
        EXPECT_EQ(c.kept, i->m_imageIndex);
    }
}

}  // namespace
}  // namespace room_draw_test
}  // namespace event_test
