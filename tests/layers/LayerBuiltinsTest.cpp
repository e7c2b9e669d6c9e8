// Layer built-ins through the registered handlers: the registration, the
// layer table, the target room, element queries and the forced depth.
#include "LayerBuiltinsFixture.h"

#include "flex/Flex.h"
#include "flex/UILayer.h"
#include "layers/LayerDraw.h"
#include "startup/BuiltinRegistry.h"

#include <set>
#include <string_view>

namespace layer_builtins_test {
namespace layer_builtins_test {
namespace {

// Built-ins are looked up or called by name and their results compared as text, together with the
// raised or printed message. The registration test works on the bare registry and leaves it empty,
// which makes the fixture register the functions again for the next test. The other tests start
// from the fixture's running room and its one layer, and many are tables whose rows build on each
// other. Those that point the global room tables at something else put the old values back before
// they end, because TearDown works on the same globals.
TEST(LayerRegistration, AllNamesInOrderOnceEach)
{
    // Starting from an empty registry makes the count and the indices below those of the layer
    // functions alone.
    Function_Shutdown();
    LayerSequences_Install();
    InitLayerFunctions();
    ASSERT_EQ(226, Function_Count());
    // Each landmark ties a name to its place in the registration order. The last, 225, is also the
    // last of the 226 entries, so a function added anywhere before it shifts it and shows up here.
    const std::vector<std::pair<int32_t, std::string_view>> landmarks = {
        {0, "layer_get_id"},          {26, "layer_set_target_room"}, {40, "layer_background_get_id"},
        {67, "layer_sprite_get_id"},  {91, "instance_activate_layer"}, {93, "layer_tilemap_get_id"},
        {102, "tileset_get_texture"}, {104, "tileset_get_name"},     {106, "tilemap_get_tileset"},
        {137, "layer_tile_exists"},   {158, "layer_instance_get_instance"}, {159, "layer_sequence_create"},
        {186, "layer_text_get_id"},   {225, "layer_text_get_wrap"},
    };
    for (const auto& [index, name] : landmarks) EXPECT_EQ(name, Function_GetEntry(index)->name) << index;
    std::set<std::string_view> names;
    // Inserting a name that is already in the set reports false, which is how a duplicate is
    // caught.
    for (int32_t i = 0; i < Function_Count(); ++i) EXPECT_TRUE(names.insert(Function_GetEntry(i)->name).second);
    int32_t sprite, change, width, height, mask;
    // The two names are aliases: they must lead to the very same handler.
    ASSERT_TRUE(Function_Find("layer_background_sprite", &sprite) && Function_Find("layer_background_change", &change));
    EXPECT_EQ(Function_GetEntry(sprite)->handler, Function_GetEntry(change)->handler);
    ASSERT_TRUE(Function_Find("tilemap_set_width", &width) && Function_Find("tilemap_set_height", &height));
    EXPECT_EQ(2, Function_GetEntry(width)->argc);
    EXPECT_EQ(2, Function_GetEntry(height)->argc);
    ASSERT_TRUE(Function_Find("tilemap_get_global_mask", &mask));
    EXPECT_EQ(0, Function_GetEntry(mask)->argc);
    Function_Shutdown();
}

// Layer names match in any letter case, so "main" and "MAIN" both find "Main". A string is taken
// as a name even when it looks like a number, so "5" stops existing once the layer of that name is
// destroyed. A failed lookup gives a reference to -1 from layer_get_id, but a plain -1 and a
// printed line from layer_get_depth.
TEST_F(LayerBuiltinsTest, LayersByNameAndId)
{
    CLayer* unnamed = Layer_CreateManaged(room, 5);
    // The name "5" is independent of the id, which comes from a counter. The row that asks for the
    // number 5 therefore works out its expected value from the id this layer really got.
    CLayer* five = Layer_Create(room, 7, "5", LAYER_KIND_ROOM);
    Check({
        {"layer_get_id", {Str("main")}, "layer " + std::to_string(layer->id)},
        {"layer_get_id", {Str("")}, "layer -1"},
        {"layer_exists", {Str("MAIN")}, "real 1"},
        {"layer_exists", {Str("5")}, "real 1"},
        {"layer_exists", {Real(5)}, five->id == 5 ? "real 1" : "real 0"},
        {"layer_exists", {Real(unnamed->id)}, "real 1"},
        {"layer_get_depth", {Str("nothing")}, "real -1", "layer_get_depth() - layer not found in current room\n"},
        {"layer_get_depth", {}, "error: layer_get_depth() - wrong number of arguments"},
        {"layer_get_id", {Real(1), Real(2)}, "error: layer_get_id() - takes a single argument"},
        {"layer_get_id_at_depth", {Real(5)}, "array [layer -1]"},
        {"layer_get_id_at_depth", {Real(100)}, "array [layer " + std::to_string(layer->id) + "]"},
        {"layer_get_id_at_depth", {Real(99)}, "array [layer -1]"},
        {"layer_destroy", {Str("5")}, "real -1"},
        {"layer_exists", {Str("5")}, "real 0"},
        {"layer_destroy_instances", {}, "error: layer_destroy_instances() - takes one argument"},
        {"layer_create", {}, "error: layer_create() - must have at least 1 argument"},
        {"layer_get_script_begin", {LayerRef(layer)}, "real -1"},
        {"layer_get_script_begin", {Str("none")}, "script -1"},
        {"layer_get_shader", {LayerRef(layer)}, "shader -1"},
    });
}

// The name alone decides the kind. "a_gui_gui_layer" also contains "_gui_layer", so the longer
// marker has to win over the shorter one. Unlike a lookup by name, this test minds letter case:
// "GUI_LAYER" makes an ordinary room layer.
TEST_F(LayerBuiltinsTest, CreatedLayersTakeTheirNameAndKind)
{
    struct Case {
        const char* name;
        int32_t kind;
    };
    for (const Case c : {Case{"hud_gui_layer", LAYER_KIND_VIEW_UI}, Case{"a_gui_gui_layer", LAYER_KIND_GUI},
                         Case{"GUI_LAYER", LAYER_KIND_ROOM}}) {
        const std::string ref = Call("layer_create", {Real(3), Str(c.name)});
        // The result reads like "layer 12", so skipping the six characters of "layer " leaves the
        // id.
        CLayer* made = Layer_FindById(room, std::stoi(ref.substr(6)));
        ASSERT_NE(nullptr, made) << c.name;
        EXPECT_EQ(c.kind, made->kind) << c.name;
        EXPECT_STREQ(c.name, made->name);
    }
    // Ids count on from the highest: the next one is 255.
    while (Layer_NextLayerId() < 254) {
    }
    const std::string ref = Call("layer_create", {Real(100)});
    EXPECT_EQ("layer 255", ref);
    // A layer created without a name is named after its id in hexadecimal: 255 is ff, which gives
    // "_layer_ff".
    EXPECT_STREQ("_layer_ff", Layer_FindById(room, 255)->name);
    EXPECT_EQ("real 100", Call("layer_get_depth", {Real(255)}));
}

// layer_has_instance takes either an object or an instance id. An object also matches instances of
// its descendants, so the kChild instance answers for kBase. An id that belongs to no instance
// gives false and a printed line, while an existing instance on no such layer gives false
// silently.
TEST_F(LayerBuiltinsTest, InstancesOnLayers)
{
    CInstance* child = Room_CreateInstanceOnLayer(0, 0, layer->id, layer->depth, kChild);
    // This one is made at a depth and not on the layer, so the layer does not hold it until the
    // layer_add_instance row further down.
    CInstance* loner = Room_CreateInstanceAtDepth(0, 0, 3, kLoner);
    Check({
        {"layer_has_instance", {LayerRef(layer), Real(kBase)}, "bool 1"},
        {"layer_has_instance", {LayerRef(layer), Real(kLoner)}, "bool 0"},
        {"layer_has_instance", {LayerRef(layer), Real(loner->m_id)}, "bool 0"},
        {"layer_has_instance", {LayerRef(layer), Real(child->m_id)}, "bool 1"},
        {"layer_has_instance", {LayerRef(layer), Real(999999)}, "bool 0",
         "layer_has_instance() - could not find specified instance\n"},
        {"layer_add_instance", {Str("none"), Real(loner->m_id)},
         "error: layer_add_instance() - could not find specified layer in current room"},
        {"layer_add_instance", {LayerRef(layer), Real(loner->m_id)}, "real -1"},
        {"layer_has_instance", {LayerRef(layer), Real(loner->m_id)}, "bool 1"},
    });
    // Hiding a room layer keeps its instances; on a UI layer they go and come back.
    Call("layer_set_visible", {LayerRef(layer), Real(0)});
    EXPECT_FALSE(child->m_instanceFlags & INSTANCE_DEACTIVATED);
    CLayer* ui = Layer_Create(room, 0, "hud", LAYER_KIND_VIEW_UI);
    // The child moves to the UI layer, where the same visibility call now also deactivates and
    // reactivates it.
    Call("layer_add_instance", {LayerRef(ui), Real(child->m_id)});
    Call("layer_set_visible", {LayerRef(ui), Real(0)});
    EXPECT_TRUE(child->m_instanceFlags & INSTANCE_DEACTIVATED);
    Call("layer_set_visible", {LayerRef(ui), Real(1)});
    EXPECT_FALSE(child->m_instanceFlags & INSTANCE_DEACTIVATED);
    // A UI layer without its record ignores offsets and reads 0.
    Check({{"layer_x", {LayerRef(ui), Real(40)}, "real -1"}, {"layer_get_x", {LayerRef(ui)}, "real 0"}});
    // With the hooks installed and a record tying the layer to the name "hud", the offset of 40
    // that was dropped before is kept and read back. The panel node is looked up by exact name, so
    // "HUD" gives undefined.
    Flex_InstallLayerHooks();
    CUILayer record;
    record.name = "hud";
    record.layer = ui;
    UILayer_Add(&record);
    Check({{"layer_x", {LayerRef(ui), Real(40)}, "real -1"}, {"layer_get_x", {LayerRef(ui)}, "real 40"},
           {"layer_get_flexpanel_node", {Str("hud")}, "flexpanel -1"},
           {"layer_get_flexpanel_node", {Str("HUD")}, "undefined"}});
    // The record is a local variable, so it has to leave the list before the test returns.
    UILayer_Remove(&record);
}

// An already deactivated instance at the head makes instance_deactivate_layer leave the whole
// layer as it is. Once that flag is cleared, the same call deactivates both instances, and
// activating the layer brings both back.
TEST_F(LayerBuiltinsTest, DeactivatingALayerStopsAtTheFirstDeactivatedInstance)
{
    CInstance* a = Room_CreateInstanceOnLayer(0, 0, layer->id, layer->depth, kBase);
    CInstance* b = Room_CreateInstanceOnLayer(0, 0, layer->id, layer->depth, kBase);
    // The head element's instance is already deactivated: nothing changes.
    auto* head = static_cast<CLayerInstanceElement*>(layer->elements.head);
    // The test reads which instance is at the head instead of relying on the order in which the
    // layer lists a and b.
    CInstance* first = head->instance;
    CInstance* second = first == a ? b : a;
    first->m_instanceFlags |= INSTANCE_DEACTIVATED;
    Call("instance_deactivate_layer", {LayerRef(layer)});
    EXPECT_FALSE(second->m_instanceFlags & INSTANCE_DEACTIVATED);
    first->m_instanceFlags &= ~INSTANCE_DEACTIVATED;
    Call("instance_deactivate_layer", {LayerRef(layer)});
    // The AND keeps the flag only if both instances have it; the OR below is free of it only if
    // neither has.
    EXPECT_TRUE(first->m_instanceFlags & second->m_instanceFlags & INSTANCE_DEACTIVATED);
    Call("instance_activate_layer", {LayerRef(layer)});
    EXPECT_FALSE((first->m_instanceFlags | second->m_instanceFlags) & INSTANCE_DEACTIVATED);
}

// The index is stored as given, even when it names no room: 7 and -5 read back unchanged while the
// target falls back to the running room. Index 1 reaches the visited copy because that room is
// persistent, whereas 0 and 2 reach their templates.
TEST_F(LayerBuiltinsTest, TheTargetRoom)
{
    // Rooms 0 (the running room's template, not persistent), 1 (persistent,
    // visited), 2 (never started).
    CRoom templates[3];
    CRoom visited;
    visited.persistent = true;
    templates[1].persistent = true;
    // TearDown deletes every room in g_Rooms.templates, so the local rooms put there below must be
    // swapped out again before the test ends.
    const auto savedTemplates = g_Rooms.templates;
    const auto savedRunning = g_Rooms.running;
    g_Rooms.templates = {&templates[0], &templates[1], &templates[2]};
    // There are only two running entries for three templates, so index 2 has no running room to
    // reach.
    g_Rooms.running = {room, &visited};
    // The running room gets no layer called "only", so a lookup that falls back to it shows "layer
    // -1".
    for (CRoom* r : {&templates[0], &templates[1], &templates[2], &visited})
        Layer_Create(r, 0, "only", LAYER_KIND_ROOM);
    struct Case {
        double index;
        CRoom* reached;
    };
    for (const Case c : {Case{-1, room}, Case{1, &visited}, Case{2, &templates[2]}, Case{0, &templates[0]},
                         Case{7, room}, Case{-5, room}}) {
        Call("layer_set_target_room", {Real(c.index)});
        EXPECT_EQ(Call("layer_get_target_room", {}), "real " + std::to_string(static_cast<int>(c.index)));
        EXPECT_EQ(c.reached, Layer_GetTargetRoom()) << c.index;
        const std::string id = Call("layer_get_id", {Str("only")});
        EXPECT_EQ(c.reached == room ? "layer -1" : "layer " + std::to_string(c.reached->layers->layers.head->id), id);
    }
    // Without an argument the call reads undefined, never past its arguments.
    EXPECT_NE(std::string::npos, Call("layer_set_target_room", {}).find("error"));
    EXPECT_NE(std::string::npos, Call("layer_get_type", {}).find("error"));
    Call("layer_reset_target_room", {});
    EXPECT_EQ("real -1", Call("layer_get_target_room", {}));
    // The layers are freed while the local rooms that hold them still exist.
    for (CRoom* r : {&templates[0], &templates[1], &templates[2], &visited}) Layer_ClearRoomLayers(r);
    g_Rooms.templates = savedTemplates;
    g_Rooms.running = savedRunning;
}

TEST_F(LayerBuiltinsTest, ElementQueriesAndTheirMessages)
{
    CLayer* ui = Layer_Create(room, 0, "ui", LAYER_KIND_VIEW_UI);
    CLayerInstanceElement* instanceElement = nullptr;
    CInstance* i = Room_CreateInstanceOnLayer(0, 0, layer->id, layer->depth, kBase);
    // The layer holds a single instance at this point, so the search ends with the element that
    // wraps it. The element has an id of its own, separate from the instance's m_id.
    for (CLayerElement* e = layer->elements.head; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) instanceElement = static_cast<CLayerInstanceElement*>(e);
    ASSERT_NE(nullptr, instanceElement);
    // The call returns the new tile's element id, which the rows below pass as a plain number.
    const double tile = Number("layer_tile_create", {LayerRef(layer), Real(0), Real(0), Real(0), Real(0), Real(0),
                                                     Real(16), Real(16)});
    Check({
        {"layer_get_all", {Real(1)}, "error: layer_get_all() - doesn't take any arguments"},
        {"layer_get_all_elements", {}, "error: layer_get_all_elements() - takes one argument"},
        {"layer_get_all_elements", {Str("none")}, "real -1", "layer_get_all_elements() - can't find specified layer\n"},
        {"layer_get_name", {}, "error: layer_get_name() - takes a layer name or ID"},
        {"layer_get_name", {Str("none")}, "real -1"},
        {"layer_get_name", {LayerRef(ui)}, "string ui"},
        {"layer_depth", {Real(1)}, "error: layer_depth() - wrong number of parameters"},
        {"layer_depth", {Str("none"), Real(1)}, "real -1", "layer_depth() - can't find specified layer\n"},
        {"layer_depth", {LayerRef(ui), Real(0)}, "error: Can't set depth on a UI layer"},
        {"layer_get_element_layer", {}, "error: layer_get_element_layer() - takes a single parameter"},
        {"layer_get_element_layer", {Real(99999)}, "real -1",
         "layer_get_element_layer() - can't find specified element\n"},
        {"layer_get_element_layer", {Real(tile)}, "real " + std::to_string(layer->id)},
        {"layer_get_element_type", {}, "error: layer_get_element_type() - takes a single parameter"},
        {"layer_get_element_type", {Real(99999)}, "real -1",
         "layer_get_element_type() - can't find specified element\n"},
        {"layer_element_move", {Real(1)}, "error: layer_element_move() - takes two parameters"},
        {"layer_element_move", {Real(99999), LayerRef(ui)}, "real -1",
         "layer_element_move() - can't find specified element\n"},
        {"layer_element_move", {Real(tile), Str("none")}, "real -1",
         "layer_element_move() - can't find target layer\n"},
        {"layer_force_draw_depth", {Real(1)}, "error: layer_force_draw_depth() - takes two parameters"},
        {"layer_instance_get_instance", {}, "error: layer_instance_get_instance() - wrong number of arguments"},
        {"layer_instance_get_instance", {Real(tile)}, "instance -4"},
        {"layer_instance_get_instance", {Real(instanceElement->id)}, "instance " + std::to_string(i->m_id)},
        {"layer_get_type", {Str("none")}, "real -1"},
        {"layer_get_type", {LayerRef(ui)}, "real 2"},
    });
    // A destroyed tile keeps its place, marked, until the deferred pass.
    Check({{"layer_tile_destroy", {Real(tile)}, "real -1"}, {"layer_get_element_type", {Real(tile)}, "real 65543"},
           {"layer_tile_exists", {Real(tile)}, "real 1"},
           {"layer_tile_exists", {LayerRef(layer), Real(tile)}, "real 0"}});
    // The deferred pass takes the marked tile out, after which its type reads -1 and the layer
    // lists only the instance element.
    Layer_ProcessPendingRemovals(room);
    EXPECT_EQ("real -1", Call("layer_get_element_type", {Real(tile)}));
    EXPECT_EQ("array [real " + std::to_string(instanceElement->id) + "]",
              Call("layer_get_all_elements", {LayerRef(layer)}));
}

// Without any room the built-ins give their presets, raise, or name the
// missing room.
TEST_F(LayerBuiltinsTest, WithoutARoom)
{
    // Only the world's pointer is cleared; the fixture keeps its own pointer to the room for
    // TearDown. Check uses non-fatal expectations, so a failing row does not skip the line that
    // restores it.
    CRoom* running = g_World.room;
    g_World.room = nullptr;
    Check({
        {"layer_get_id", {Str("main")}, "layer -1"},
        {"layer_create", {Real(1)}, "error: layer_create() - can't create layer"},
        {"layer_get_id_at_depth", {Real(100)}, "array [layer -1]"},
        {"layer_get_all", {}, "real -1"},
        {"layer_get_element_layer", {Real(1)}, "real -1", "layer_get_element_layer() - room is invalid\n"},
        {"layer_element_move", {Real(1), Real(2)}, "real -1", "layer_element_move() - room is invalid\n"},
        {"tilemap_set", {Real(1), Real(1), Real(0), Real(0)}, "bool 0", "tilemap_set() - couldn't find specified tilemap\n"},
        {"sequence_instance_exists", {Real(0)}, "bool 0"},
    });
    g_World.room = running;
}

// The depth is held within -16000 to 16000: 20000 becomes 16000, -20000 becomes -16000 and 42
// stays as it is. The first argument switches the forcing on or off.
TEST_F(LayerBuiltinsTest, TheForcedDepthIsClamped)
{
    for (const auto& [depth, kept] : {std::pair{20000, "real 16000"}, {-20000, "real -16000"}, {42, "real 42"}}) {
        Call("layer_force_draw_depth", {Real(1), Real(depth)});
        EXPECT_EQ(kept, Call("layer_get_forced_depth", {}));
        EXPECT_EQ("real 1", Call("layer_is_draw_depth_forced", {}));
    }
    Call("layer_force_draw_depth", {Real(0), Real(0)});
    EXPECT_EQ("real 0", Call("layer_is_draw_depth_forced", {}));
}

}  // namespace
}  // namespace layer_builtins_test
}  // namespace layer_builtins_test
