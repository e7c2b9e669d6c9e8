// The target room and the element queries: which room the layer built-ins
// act on, every layer and element of it, element kinds and layers, moving
// elements and layers, the forced draw depth.
#include "layers/LayerBuiltinsInternal.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "layers/LayerDraw.h"
#include "layers/TilemapCells.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"
#include "world/Instance.h"
#include "world/InstanceBuiltins.h"
#include "world/Room.h"

#include <algorithm>

namespace layer_builtins {
namespace {

// A count check with the built-in's own message.
bool Takes(int32_t argc, int32_t wanted, const char* message)
{
    if (argc == wanted) return true;
    // The message goes in as an argument to "%s", so a percent sign inside it would be printed and
    // not read as a format.
    Error_Raise("%s", message);
    return false;
}

// Has no count check of its own and reads from the padded copy, not from args. The choice stays in
// force for the later layer built-ins until it is set again or reset.
void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const PaddedArgs<1> padded(argc, args);
    Layer_SetTargetRoom(QZGI32(padded.cells, 0));
}

void F_LayerGetTargetRoom(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    SetReal(r, Layer_GetTargetRoomIndex());
}

// Resetting is the same call with -1, so both built-ins go through one setter.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Layer_SetTargetRoom(-1); }

// Three outcomes: -1 for a wrong count or no target room, an empty array when the room has no
// layers, otherwise references in list order. Layers marked managed are left out, so the length
// can be less than the room's layer count.
void F_LayerGetAll(RValue& r, CInstance*, CInstance*, int32_t argc, RValue*)
{
    SetReal(r, -1);
    if (!Takes(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    ScriptArray* array = Array_Create();
    SetArray(r, array);
    for (const CLayer* l = room->layers ? room->layers->layers.head : nullptr; l; l = l->next)
        if (!l->managed) PushRef(array, REFKIND_LAYER, l->id);
}

// The kind must be tested before the cast, since only instance elements have an instance pointer.
// An element whose instance is null does not count as being destroyed and is still listed.
bool BeingDestroyed(const CLayerElement* e)
{
    if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
    const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
    return i && (i->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY));
}

// Lists elements as plain numeric ids, where layer_get_all gives references. Instances on their
// way out are skipped, so scripts don't get ids about to vanish.
void F_LayerGetAllElements(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!Takes(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) {
        Console("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    ScriptArray* array = Array_Create();
    SetArray(r, array);
    array->Reserve(layer->elements.count);
    // Stops at the end of the list or once the array holds as many ids as the layer counts.
    // Skipped elements don't add to the length, so a layer of 5 with 2 being destroyed gives 3
    // ids.
    for (CLayerElement* e = layer->elements.head; e && array->length < layer->elements.count; e = e->next) {
        if (BeingDestroyed(e)) continue;
        // Done before the id is handed out, and only for tilemaps, as the cast is valid for no
        // other kind.
        if (e->kind == LAYER_ELEMENT_TILEMAP) TilemapCells_Own(static_cast<CLayerTilemapElement*>(e));
        RValue v{};
        SetReal(v, e->id);
        array->Push(&v);
    }
}

// A layer without a name gives an empty string, while a layer that isn't found gives -1, so a
// script can tell the two apart.
void F_LayerGetName(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!Takes(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) return;
    SetReal(r, 0);
    RValue_InitString(&r, layer->name ? layer->name : "");
}

// Changes the layer's depth, then carries it to the instances on the layer, which hold a depth of
// their own. The result is -1 even when it works.
void F_LayerDepth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!Takes(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) {
        Console("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = QZGI32(args, 1);
    // Only room layers have a depth that scripts may set. This is tested before the equal-depth
    // shortcut, so a UI layer raises the error even when the depth would not change.
    if (layer->kind != LAYER_KIND_ROOM) {
        Error_Raise("Can't set depth on a UI layer");
        return;
    }
    // Setting the same depth again does nothing, which spares the layer move and a queued change
    // for each instance.
    if (depth == layer->depth) return;
    Layer_SetDepth(room, layer, depth, false);
    for (CLayerElement* e = layer->elements.head; e; e = e->next) {
        CInstance* i = e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
        if (!i) continue;
        i->m_depth = static_cast<float>(depth);
        // The new m_depth is written first, then the instance is queued, so that whatever handles
        // the queue finds the value already in place.
        Instance_QueueDepthChange(i);
    }
}

// The element of argument 0 in the target room for the three queries that
// test the room first; null (after the console line) when either misses.
CLayerElement* QueriedElement(const RValue* args, const char* name, CRoom** roomOut = nullptr)
{
    CRoom* room = Layer_GetTargetRoom();
    // Written before the null test, so the caller's pointer is set on both failures and never left
    // as it was.
    if (roomOut) *roomOut = room;
    if (!room) {
        g_OutputConsole.Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    CLayerElement* e = Layer_FindElement(room, QZGI32(args, 0), nullptr);
    if (!e) g_OutputConsole.Output("%s() - can't find specified element\n", name);
    return e;
}

void F_LayerGetElementLayer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!Takes(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    const CLayerElement* e = QueriedElement(args, "layer_get_element_layer");
    if (!e) return;
    // An element can be found and still have no layer, so this has its own message and keeps the
    // -1.
    if (!e->layer) {
        Console("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    SetReal(r, e->layer->id);
}

// Answers with the element's kind number exactly as the engine stores it.
void F_LayerGetElementType(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!Takes(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    if (const CLayerElement* e = QueriedElement(args, "layer_get_element_type")) SetReal(r, e->kind);
}

// Makes an instance's layer id and flags match its new layer. Both UI flags are cleared first, so
// nothing is left from the old one. A room layer then sets neither, a GUI layer sets both, and
// another non-room kind sets INSTANCE_UI_LAYER alone.
void Rebind(CInstance* i, const CLayer* target)
{
    i->m_layerId = target->id;
    i->m_instanceFlags |= INSTANCE_ON_LAYER;
    i->m_instanceFlags &= ~(INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER);
    if (target->kind != LAYER_KIND_ROOM) i->m_instanceFlags |= INSTANCE_UI_LAYER;
    if (target->kind == LAYER_KIND_GUI) i->m_instanceFlags |= INSTANCE_GUI_LAYER;
}

// Looks up the element and the target before touching anything, so a failed call leaves the
// element where it was.
void F_LayerElementMove(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!Takes(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = nullptr;
    CLayerElement* e = QueriedElement(args, "layer_element_move", &room);
    if (!e) return;
    CLayer* target = LayerArgument(room, args, 1);
    if (!target) {
        Console("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the same layer ends here, so the element keeps its place in the list.
    if (e->layer == target) return;
    // Must come before Layer_AddElement: the list runs through the element's own next pointer, so
    // it can be in only one list at a time.
    if (e->layer) e->layer->elements.Unlink(e);
    // Stays null for other element kinds, which then skip the two instance steps below.
    CInstance* i = e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
    if (i) Rebind(i, target);
    Layer_AddElement(room, target, e, false);
    e->layer = target;
    // Comes last, once the instance's layer id, flags and element all agree on the new layer.
    if (i) Layer_ReorderInstance(room, i);
}

// Both values are stored on each call, so switching the force off still replaces the depth. It is
// held between -kLayerDepthLimit and kLayerDepthLimit, and layer_get_forced_depth reports that
// clamped value.
void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Takes(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    g_LayerDraw.forceDepth = QZGB(args, 0);
    const auto depth = static_cast<float>(QZGI32(args, 1));
    g_LayerDraw.forcedDepth = std::clamp(depth, -kLayerDepthLimit, kLayerDepthLimit);
}

void F_LayerIsDrawDepthForced(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    SetReal(r, g_LayerDraw.forceDepth ? 1 : 0);
}

// Gives the stored depth whether or not forcing is on; layer_is_draw_depth_forced tells which.
void F_LayerGetForcedDepth(RValue& r, CInstance*, CInstance*, int32_t, RValue*)
{
    SetReal(r, g_LayerDraw.forcedDepth);
}

void F_LayerGetType(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    const PaddedArgs<1> padded(argc, args);
    if (const CLayer* l = LayerArgument(Layer_GetTargetRoom(), padded.cells, 0)) SetReal(r, l->kind);
}

// Starts from a reference to kNoInstanceId and not from -1, so the result is an instance reference
// on failure as well. The id is read from the element itself, so its instance pointer is not
// needed.
void F_LayerInstanceGetInstance(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetRef(r, REFKIND_INSTANCE, kNoInstanceId);
    if (!CountIs(argc, 1)) return;
    if (const auto* e = ElementArgument<CLayerInstanceElement>(args, LAYER_ELEMENT_INSTANCE))
        SetRef(r, REFKIND_INSTANCE, e->instanceId);
}

// Each row gives the script name, the function and its argument count. A new query needs only a
// row here, as QueryFunctions hands out the whole table.
constexpr FunctionEntry kQueries[] = {
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_all_elements", F_LayerGetAllElements, 1},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1},
    {"layer_element_move", F_LayerElementMove, 2},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    {"layer_get_type", F_LayerGetType, 1},
};

constexpr FunctionEntry kInstanceQuery[] = {
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
};

}  // namespace

// The spans point at the tables and copy nothing. That holds because the arrays have static
// storage and last as long as the program.
std::span<const FunctionEntry> QueryFunctions() { return kQueries; }
std::span<const FunctionEntry> InstanceQueryFunctions() { return kInstanceQuery; }

}  // namespace layer_builtins
