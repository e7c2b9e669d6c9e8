// Layers holding instances: the layer order, depth changes that move a
// managed layer or the instance, merging, destruction and the sweep.
#include "world/EventFixture.h"

#include "layers/Layer.h"
#include "support/CaptureFd.h"
#include "world/LayerHooks.h"
#include "world/Room.h"
#include "world/RoomBuiltins.h"
#include "world/InstanceBuiltins.h"

#include <random>
#include <vector>

namespace event_test {
namespace layer_test {
namespace {

// Fixture for tests on the running room, held in `room` once the layer hooks are in. Tests build
// layers with At or Layer_Create, change depths with SetDepth and read the outcome from the room's
// own layer list.
class LayerTest : public EventTest {
protected:
    void SetUp() override
    {
        EventTest::SetUp();
        Layers_Install();
        room = Room_Running();
    }
    // Order matters: the left-over layers are destroyed while the layer hooks and the base fixture
    // are still up, and the hooks are reset last, so the base teardown still runs with them in
    // place.
    void TearDown() override
    {
        // UI layers outlive rooms: the ones a test left go with it.
        {
            // Layers are destroyed by room and id, so the carried ones need a room to sit in
            // first. The loop starts again from the head after each destroy and so never follows
            // the link of a destroyed layer. It also relies on the attach call leaving
            // `scratch.layers` set when nothing was carried.
            CRoom scratch;
            Layer_AttachCarriedLayers(&scratch);
            while (scratch.layers->layers.head) Layer_Destroy(&scratch, scratch.layers->layers.head->id);
        }
        EventTest::TearDown();
        Layer_Hooks() = LayerHooks();
    }

    CInstance* At(int32_t depth, int32_t object = kBase)
    {
        return Room_CreateInstanceAtDepth(0, 0, depth, object);
    }
    // Writing the field does not announce the change, so the instance is queued by hand. Running
    // the deferred work at once means a test can check layers as soon as this returns.
    void SetDepth(CInstance* i, float depth)
    {
        i->m_depth = depth;
        Instance_QueueDepthChange(i);
        MainLoop_ProcessDeferred();
    }
    // Reads the list without a null check, so call it only once the room has its layer data;
    // LayerCount copes with a room that has none.
    std::vector<int32_t> Depths()
    {
        std::vector<int32_t> d;
        for (CLayer* l = room->layers->layers.head; l; l = l->next) d.push_back(l->depth);
        return d;
    }
    int32_t LayerCount() { return room->layers ? room->layers->layers.count : 0; }

    CRoom* room = nullptr;
};

TEST_F(LayerTest, ADepthChangeMovesTheManagedLayerOrTheInstance)
{
    struct Case {
        float to;
        bool sameLayer;
    };
    for (const Case c : {Case{110, true}, Case{130, false}, Case{81.5f, true}, Case{80.5f, false}}) {
        SCOPED_TRACE(c.to);
        CInstance* i = At(100);
        // The id is kept rather than a pointer because the old layer may be gone after the change.
        const int32_t before = i->m_layerId;
        SetDepth(i, c.to);
        CLayer* layer = Layer_FindById(room, i->m_layerId);
        ASSERT_NE(nullptr, layer);
        EXPECT_EQ(static_cast<int32_t>(c.to), layer->depth);
        EXPECT_TRUE(layer->managed);
        EXPECT_EQ(c.sameLayer, i->m_layerId == before);
        if (!c.sameLayer) {
            // The instance was alone on its old layer, so leaving it empties the layer and
            // destroys it.
            EXPECT_EQ(nullptr, Layer_FindById(room, before));
        }
        EXPECT_EQ(1, LayerCount());
        Instance_Destroy(i);
        // Destroying and sweeping here also lets the next case start from a room with no layers.
        Room_SweepDeadInstances(false);
        EXPECT_EQ(0, LayerCount()) << "an emptied managed layer is destroyed";
    }
}

// A layer with two instances cannot follow one of them. When `a` goes to 110 it joins the layer of
// `c`, and `b` keeps the layer at 100 alive. Once `b` is alone, its move of 10 would be short
// enough to take the layer along, but a managed layer already stands at 110, so one layer with
// three elements remains.
TEST_F(LayerTest, AnInstanceSharingItsLayerLeavesItForAnotherAtItsDepth)
{
    CInstance* a = At(100);
    CInstance* b = At(100);
    EXPECT_EQ(a->m_layerId, b->m_layerId);
    CInstance* c = At(110);
    SetDepth(a, 110);
    EXPECT_EQ(c->m_layerId, a->m_layerId);
    EXPECT_EQ((std::vector<int32_t>{100, 110}), Depths());
    // The single instance's layer merges into the managed layer it reaches.
    SetDepth(b, 110);
    EXPECT_EQ(c->m_layerId, b->m_layerId);
    EXPECT_EQ((std::vector<int32_t>{110}), Depths());
    EXPECT_EQ(3, Layer_FindById(room, c->m_layerId)->elements.count);
}

TEST_F(LayerTest, LayersKeepTheirOrderAndTakeFreshIds)
{
    // Raises the floor for new ids: layers created afterwards are numbered above 5000, so they
    // cannot clash with an id noted from the data.
    Layer_NoteDataLayerId(5000);
    CLayer* first = Layer_Create(room, 0, "first", LAYER_KIND_ROOM);
    CLayer* second = Layer_Create(room, 0, "second", LAYER_KIND_ROOM);
    CLayer* low = Layer_Create(room, -100, nullptr, LAYER_KIND_ROOM);
    CLayer* ui = Layer_Create(room, 500, nullptr, LAYER_KIND_VIEW_UI);
    EXPECT_GT(first->id, 5000);
    EXPECT_EQ(first->id + 1, second->id);
    std::vector<CLayer*> order;
    for (CLayer* l = room->layers->layers.head; l; l = l->next) order.push_back(l);
    // The UI layer leads in spite of its depth of 500. Among the room layers -100 comes first, and
    // the two at depth 0 stay in creation order, so an equal depth is inserted after those already
    // there.
    EXPECT_EQ((std::vector<CLayer*>{ui, low, first, second}), order);
    // Name lookup ignores case.
    EXPECT_EQ(second, Layer_FindByName(room, "SECOND"));
    // Moving up goes after the layers of the new depth, moving down before.
    Layer_SetDepth(room, low, 0, false);
    // Going from -100 to 0 is a move up, so `low` lands behind both `first` and `second`.
    EXPECT_EQ(low, room->layers->layers.tail);
    // The detour through 20 turns the next call into a move down to 0, which puts `low` ahead of
    // `first`.
    Layer_SetDepth(room, low, 20, false);
    Layer_SetDepth(room, low, 0, false);
    EXPECT_EQ(low, ui->next);
    EXPECT_EQ(first, low->next);
}

// The walk the depth index replaces: from the head until a deeper layer.
CLayer* WalkedToDepth(CRoom* room, int32_t depth, bool managedOnly)
{
    // The first deeper layer ends the walk whatever its kind. As UI layers lead the list, one at
    // depth 40 at the head makes a search for 10 return null even if a room layer at 10 follows,
    // and the index has to give the same answer.
    for (CLayer* l = room->layers->layers.head; l && l->depth <= depth; l = l->next)
        if (l->depth == depth && (l->managed || !managedOnly)) return l;
    return nullptr;
}

// Where the walk from the head puts a new layer: before the first deeper
// layer of its group (the other kinds before every room layer).
CLayer* WalkedInsertionPoint(CRoom* room, int32_t depth, int32_t kind)
{
    // A room without layer data yet gives null, which is also the answer when the new layer
    // belongs at the tail.
    CLayer* l = room->layers ? room->layers->layers.head : nullptr;
    for (; l; l = l->next) {
        const bool room1 = l->kind == LAYER_KIND_ROOM;
        // The comparison is strict, so equal depths are passed and the new layer goes behind them:
        // a room layer at 0 among -100, 0 and 10 is placed before 10. Room layers skip over the UI
        // group; other kinds stop at the first room layer at the latest.
        if (kind == LAYER_KIND_ROOM ? room1 && depth < l->depth : depth < l->depth || room1) break;
    }
    return l;
}

// Runs 300 random steps and after each compares the depth index with the plain walks above. A
// change to how layers are created, moved, merged or destroyed that forgets the index shows up
// here with its step number.
TEST_F(LayerTest, LayersFoundByDepthAndPlacedAsAWalkFromTheHeadWould)
{
    // The fixed seed makes a build repeat the same steps on each run, so a failing step can be
    // reached again.
    std::mt19937 random(11);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Gives multiples of 10 from -40 to 40, with one in four shifted by -15 to 14, so the range is
    // -55 to 54. The coarse grid makes layers meet at the same depth often; the shifts add near
    // misses.
    auto depth = [&] { return 10 * (pick(9) - 4) + (pick(4) == 0 ? pick(30) - 15 : 0); };
    std::vector<CInstance*> instances;
    for (int step = 0; step < 300; ++step) {
        CLayer* some = nullptr;
        // Picks a layer by position. With three layers `n` runs from 0 to 3, where 0 is the head
        // and 3 walks off the end, leaving `some` null so that the step does nothing to a layer.
        int32_t n = pick(LayerCount() + 1);
        for (some = room->layers ? room->layers->layers.head : nullptr; some && n > 0; some = some->next) --n;
        switch (pick(7)) {
        // Creation gets two of the seven choices, to balance the steps that take instances away.
        case 0:
        case 1:
            instances.push_back(At(depth()));
            break;
        case 2:
            if (!instances.empty()) SetDepth(instances[static_cast<size_t>(pick(static_cast<int>(instances.size())))], static_cast<float>(depth()));
            break;
        case 3: {
            const int32_t kind = pick(4) == 0 ? LAYER_KIND_VIEW_UI : LAYER_KIND_ROOM;
            const int32_t d = depth();
            // The expected neighbour has to be found before the call, since creating the layer
            // changes the list being walked.
            CLayer* next = WalkedInsertionPoint(room, d, kind);
            EXPECT_EQ(Layer_Create(room, d, nullptr, kind)->next, next) << "step " << step;
            break;
        }
        case 4:
            if (some) Layer_SetDepth(room, some, depth(), pick(2) == 0);
            break;
        case 5:
            if (some && some->kind == LAYER_KIND_ROOM) Layer_Destroy(room, some->id);
            Room_SweepDeadInstances(false);
            // The destroyed layer took its instances with it and the sweep may have freed them, so
            // the list is rebuilt from the world instead of keeping stale pointers.
            instances.clear();
            for (CInstance* i : g_World.all)
                if (i) instances.push_back(i);
            break;
        default:
            if (!instances.empty()) Instance_Destroy(instances.back());
            Room_SweepDeadInstances(false);
            instances.clear();
            for (CInstance* i : g_World.all)
                if (i) instances.push_back(i);
            break;
        }
        // Until something creates a layer the room may have no layer data to compare.
        if (!room->layers) continue;
        size_t roomLayers = 0;
        for (CLayer* l = room->layers->layers.head; l; l = l->next) roomLayers += l->kind == LAYER_KIND_ROOM;
        // The index holds one entry per room layer, so two layers at the same depth count twice
        // and UI layers do not count.
        ASSERT_EQ(room->layers->roomLayersByDepth.size(), roomLayers) << "step " << step;
        // The range is wider than the depths in use, so depths without a layer are checked too,
        // and an entry left behind by a moved or destroyed layer would be noticed.
        for (int32_t d = -70; d <= 70; ++d) {
            for (bool managed : {true, false})
                ASSERT_EQ(Layer_FindByDepth(room, d, managed), WalkedToDepth(room, d, managed)) << "step " << step << " depth " << d;
        }
    }
}

TEST_F(LayerTest, DestroyingALayerDestroysItsInstancesAndForgetsTheirElements)
{
    On(kBase, EVENT_DESTROY, 0, SayText("destroy"));
    On(kBase, EVENT_CLEAN_UP, 0, SayText("clean up"));
    CLayer* layer = Layer_Create(room, 7, nullptr, LAYER_KIND_ROOM);
    CInstance* a = At(7);
    a->m_instanceFlags |= INSTANCE_CREATED;
    EXPECT_NE(layer->id, a->m_layerId) << "a named layer is not a managed one";
    // The instance got a managed layer of its own at depth 7. It has to leave that one first,
    // because adding an instance that is still bound is refused.
    Layer_RemoveInstance(room, a);
    Layer_AddInstance(room, layer, a, 0);
    // The repeated add finds the instance already on a layer and leaves the count at 1.
    Layer_AddInstance(room, layer, a, 0);
    EXPECT_EQ(1, layer->elements.count);
    Layer_Destroy(room, layer->id);
    // No sweep has run yet, so the instance is marked as destroyed but can still be read.
    EXPECT_NE(0u, a->m_instanceFlags & INSTANCE_DESTROYED);
    EXPECT_EQ("destroy clean up", Said());
    EXPECT_EQ(0, a->m_instanceFlags & INSTANCE_ON_LAYER);
    // Both maps must drop their entries along with the layer, or a later lookup would reach an
    // element that is gone.
    EXPECT_EQ(0, room->layers->instanceMap.Count());
    EXPECT_EQ(0, room->layers->elementMap.Count());
    EXPECT_EQ(nullptr, Layer_FindById(room, layer->id));
}

// Readied before its maps exist and again while they hold elements, a room
// keeps and finds every instance's element.
TEST_F(LayerTest, ARoomReadiedForInstancesKeepsAndFindsTheirElements)
{
    std::vector<CInstance*> placed;
    for (int32_t batch : {3, 40, 200}) {
        Layer_ReserveInstances(room, batch);
        // Depths 0 to 3 spread the instances over several layers, while the maps are shared by the
        // whole room.
        for (int32_t n = 0; n < batch; ++n) placed.push_back(At(n % 4));
    }
    EXPECT_EQ(static_cast<int32_t>(placed.size()), room->layers->instanceMap.Count());
    for (CInstance* i : placed) {
        // Follows both maps: the instance id leads to the element, and the element's own id must
        // lead back to that same element.
        const CLayerInstanceElement* e = room->layers->instanceMap.Find(i->m_id);
        ASSERT_NE(nullptr, e) << i->m_id;
        EXPECT_EQ(i, e->instance);
        EXPECT_EQ(e, room->layers->elementMap.Find(e->id));
    }
}

// The home layer holds only `a`, so a removal that ignored the mismatch would empty and destroy
// it.
TEST_F(LayerTest, RemovingAnInstanceFromALayerItIsNotOnChangesNothing)
{
    CInstance* a = At(1);
    CLayer* other = Layer_Create(room, 2, nullptr, LAYER_KIND_ROOM);
    Layer_RemoveInstanceFromLayer(room, other, a);
    EXPECT_NE(0u, a->m_instanceFlags & INSTANCE_ON_LAYER);
    EXPECT_NE(nullptr, Layer_FindById(room, a->m_layerId));
}

TEST_F(LayerTest, InstanceCreateLayerFindsLayersByIdOrNameAndReportsMissingOnes)
{
    Layer_InstallInstanceFunctions();
    InitInstanceFunctions();
    CLayer* layer = Layer_Create(room, 40, "Front", LAYER_KIND_ROOM);
    // Arguments are pushed last to first: object, layer, y, x. The call's result is dropped and 0
    // returned instead, so the expected text does not depend on the new instance's id. The
    // lower-case name still finds "Front".
    const std::string byName = "push.i 0\nconv.i.v\npush.s \"front\"\nconv.s.v\npush.i 0\nconv.i.v\npush.i 0\n"
                               "conv.i.v\ncall.i instance_create_layer {argc=4}\npopz.v\n";
    EXPECT_EQ("real 0", Result(byName + "push.i 0\nconv.i.v\nret.v\n"));
    // Stops the test here if nothing was created, as the next lines read through `activeTail`.
    ASSERT_EQ(1, room->activeCount);
    EXPECT_EQ(layer->id, room->activeTail->m_layerId);
    // The instance takes its depth from the layer it was created on.
    EXPECT_EQ(40.0f, room->activeTail->m_depth);
    const std::string missing = "push.i 0\nconv.i.v\npush.s \"back\"\nconv.s.v\npush.i 0\nconv.i.v\npush.i 0\n"
                                "conv.i.v\ncall.i instance_create_layer {argc=4}\nret.v\n";
    // A layer given by name is quoted in the message, one given by number is put in brackets.
    EXPECT_EQ("error: instance_create_layer :: specified layer \"back\" does not exist", Result(missing));
    EXPECT_EQ("error: instance_create_layer :: specified layer (99) does not exist",
              Result("push.i 0\nconv.i.v\npush.i 99\nconv.i.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
                     "call.i instance_create_layer {argc=4}\nret.v\n"));
    EXPECT_EQ("error: Creating instance for non-existing object: 7",
              Result("push.i 7\nconv.i.v\npush.s \"front\"\nconv.s.v\npush.i 0\nconv.i.v\npush.i 0\nconv.i.v\n"
                     "call.i instance_create_layer {argc=4}\nret.v\n"));
    // Reuses the pushes of `missing` with a 1 pushed before them, which becomes the fifth
    // argument. The layer "back" does not exist either, so this also fixes the order: the struct
    // is checked before the layer is looked up.
    EXPECT_EQ("error: argument 5 needs to be a struct",
              Result("push.i 1\nconv.i.v\n" + missing.substr(0, missing.find("call.i")) +
                     "call.i instance_create_layer {argc=5}\nret.v\n"));
    // Still the one instance from the first call: none of the failing calls left one behind.
    EXPECT_EQ(1, room->activeCount);
}


TEST_F(LayerTest, AddingABoundInstanceAgainOrRemovingItFromAnotherLayerIsReported)
{
    CInstance* a = At(1);
    const int32_t home = a->m_layerId;
    CLayer* other = Layer_Create(room, 2, nullptr, LAYER_KIND_ROOM);
    // Capturing starts before the two calls, whose messages are then compared as one text in call
    // order.
    CaptureFd out;
    a->m_instanceFlags &= ~INSTANCE_ON_LAYER;  // as if it had left: the map still binds it
    Layer_AddInstance(room, other, a, 0);
    // With the flag back, the removal gets as far as noticing that the instance is on a different
    // layer.
    a->m_instanceFlags |= INSTANCE_ON_LAYER;
    Layer_RemoveInstanceFromLayer(room, other, a);
    EXPECT_EQ("Attempting to add instance " + std::to_string(a->m_id) + " multiple times to a layer\n" +
                  "Layer system integrity compromised, instance " + std::to_string(a->m_id) + " not on layer " +
                  std::to_string(other->id) + "\n",
              out.Finish());
    EXPECT_EQ(home, a->m_layerId);
    EXPECT_EQ(0, other->elements.count);
}

TEST_F(LayerTest, ElementsAtADepthMakeAManagedLayerThatGoesWithTheLast)
{
    CLayerSpriteElement* sprite = LayerPool_AllocSpriteElement();
    // No room is passed in; the lookup below shows that the element landed in the running room.
    const int32_t id = Layer_AddElementAtDepth(-30, sprite);
    CLayer* layer = nullptr;
    EXPECT_EQ(sprite, Layer_FindElement(room, id, &layer));
    ASSERT_NE(nullptr, layer);
    EXPECT_TRUE(layer->managed);
    EXPECT_EQ(-30, layer->depth);
    EXPECT_TRUE(sprite->runtimeCreated);
    // Takes the entry out behind the layer code's back, so only the cached last lookup can still
    // answer.
    room->layers->elementMap.Remove(id);
    EXPECT_EQ(sprite, Layer_FindElement(room, id, nullptr)) << "the second lookup answers from the cache";
    // Restored so that the removal below starts from a consistent map. That removal must also
    // clear the cache, or the next lookup would return the removed element.
    room->layers->elementMap.Insert(id, sprite);
    Layer_RemoveElementById(room, id, true, false);
    EXPECT_EQ(nullptr, Layer_FindElement(room, id, nullptr));
    EXPECT_EQ(0, LayerCount()) << "the emptied managed layer is destroyed";

    CLayerTextElement* text = LayerPool_AllocTextElement();
    Layer_AddElementAtDepth(5, text);
    // Marking alone removes nothing: the layer still stands until the pending removals are
    // processed.
    Layer_MarkForRemoval(text);
    EXPECT_EQ(1, LayerCount());
    Layer_ProcessPendingRemovals(room);
    EXPECT_EQ(0, LayerCount());
}

TEST_F(LayerTest, AUILayerSurvivesARoomChangeWithItsElements)
{
    CLayer* ui = Layer_Create(room, 500, "hud", LAYER_KIND_GUI);
    Layer_Create(room, -100, nullptr, LAYER_KIND_ROOM);
    const int32_t id = Layer_AddElementNewId(room, ui, LayerPool_AllocSpriteElement(), true);
    EXPECT_EQ(ui, room->layers->layers.head) << "UI layers come before room layers whatever their depth";
    // Destroys the room layers but sets the UI layer aside, which is why the carried count is 1
    // and not 2.
    Layer_ClearRoomLayers(room);
    EXPECT_EQ(1, Layer_CarriedCount());
    CRoom next;
    Layer_AttachCarriedLayers(&next);
    EXPECT_EQ(0, Layer_CarriedCount());
    EXPECT_EQ(ui, Layer_FindById(&next, ui->id));
    CLayer* holder = nullptr;
    // The element keeps its id and can be found through the new room, so attaching has to make the
    // elements known there as well as the layer.
    EXPECT_NE(nullptr, Layer_FindElement(&next, id, &holder));
    EXPECT_EQ(ui, holder);
    // The layer now belongs to `next` and is no longer among the carried ones that TearDown
    // collects, so the test destroys it itself.
    Layer_Destroy(&next, ui->id);
}

TEST_F(LayerTest, TheTargetRoomIsAVisitedPersistentRoomOrATemplate)
{
    CRoom tmpl0, tmpl1, kept;
    kept.persistent = true;
    g_Rooms.templates = {&tmpl0, &tmpl1};
    g_Rooms.running = {nullptr, &kept};
    // -1 means the running room. Room 0 has no kept copy, so its template is used; room 1 has one
    // and it wins over the template; 7 is outside both lists and falls back to the running room.
    for (auto [target, expected] : {std::pair<int32_t, CRoom*>{-1, room}, {0, &tmpl0}, {1, &kept}, {7, room}}) {
        Layer_SetTargetRoom(target);
        EXPECT_EQ(expected, Layer_GetTargetRoom()) << target;
    }
    // The lists point at rooms local to this test, so they are emptied before those go out of
    // scope.
    Layer_SetTargetRoom(-1);
    g_Rooms.templates.clear();
    g_Rooms.running.clear();
}

TEST_F(LayerTest, ScriptValuesNeedAWrapperOnlyForObjects)
{
    CLayer* layer = Layer_Create(room, 0, nullptr, LAYER_KIND_ROOM);
    // A plain number is stored in the layer directly and still counts as a begin script.
    layer->SetBeginScript(RValue{{3.0}, 0, RV_NUMBER});
    EXPECT_TRUE(layer->HasBeginScript());
    EXPECT_EQ(nullptr, layer->wrapper);
    CScriptObject* effect = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    RValue value;
    value.obj = effect;
    value.flags = 0;
    value.kind = RV_OBJECT;
    layer->SetEffect(value);
    CLayerWrapper* wrapper = layer->wrapper;
    ASSERT_NE(nullptr, wrapper);
    layer->SetEffect(value);
    EXPECT_EQ(wrapper, layer->wrapper) << "a second object reuses the wrapper";
    Layer_Destroy(room, layer->id);
}

}  // namespace
}  // namespace layer_test
}  // namespace event_test
