// The layer built-ins: scripts find, create, destroy and change whole
// layers of the target room, move instances between layers, give layers
// scripts and a shader, and (de)activate a layer's instances.
#include "layers/LayerBuiltinsInternal.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/ScriptArray.h"
#include "layers/AppSurface.h"
#include "layers/LayerUIHooks.h"
#include "vm/RefKind.h"
#include "world/Instance.h"
#include "world/ObjectType.h"
#include "world/Room.h"

#include <cstdio>
#include <cstring>

namespace layer_builtins {
namespace {

// The common frame: preset, count, target room, layer argument 0. Null
// when any step fails; the not-found line is printed when given.
CLayer* FoundLayer(RValue& r, int32_t argc, const RValue* args, double preset, int32_t count,
                   const char* notFound = nullptr)
{
    // The preset goes in first, so every early return leaves a defined result and a handler only
    // writes again on success. A missing target room needs no test of its own: LayerArgument
    // answers null for it.
    SetReal(r, preset);
    if (!CountIs(argc, count)) return nullptr;
    CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer && notFound) Console(notFound);
    return layer;
}

void F_LayerGetId(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The answer for a missing layer is a layer reference holding -1, not the number -1. Without a
    // target room the argument count is not checked, so a wrong count raises nothing then.
    SetRef(r, REFKIND_LAYER, -1);
    CRoom* room = Layer_GetTargetRoom();
    if (!room || !CountIs(argc, 1, "%s() - takes a single argument")) return;
    if (const CLayer* layer = LayerByName(room, QZGS(args, 0))) SetRef(r, REFKIND_LAYER, layer->id);
}

void F_LayerGetIdAtDepth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 1, "%s() - takes a single argument")) return;
    ScriptArray* array = Array_Create();
    // The result cell takes the array before it is filled, so each later return hands it over.
    SetArray(r, array);
    CRoom* room = Layer_GetTargetRoom();
    const int32_t depth = room ? QZGI32(args, 0) : 0;
    for (const CLayer* l = room && room->layers ? room->layers->layers.head : nullptr; l; l = l->next)
        if (!l->managed && l->depth == depth) PushRef(array, REFKIND_LAYER, l->id);
    // The script gets at least one entry: two layers at depth 100 give two references, and no
    // match gives a single reference of -1. Managed layers are passed over, so a depth held by
    // them alone counts as no match.
    if (array->length == 0) PushRef(array, REFKIND_LAYER, -1);
}

void F_LayerGetDepth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CLayer* l = FoundLayer(r, argc, args, -1, 1, "layer_get_depth() - layer not found in current room\n"))
        SetReal(r, l->depth);
}

int32_t KindForName(const char* name)
{
    // The longer text has to be tested first, because "gui_gui_layer" also contains "gui_layer"
    // and would otherwise become a view UI layer. The match is case-sensitive and may sit
    // anywhere: "my_gui_layer_2" gives LAYER_KIND_VIEW_UI.
    if (std::strstr(name, "gui_gui_layer")) return LAYER_KIND_GUI;
    if (std::strstr(name, "gui_layer")) return LAYER_KIND_VIEW_UI;
    return LAYER_KIND_ROOM;
}

void F_LayerCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetRef(r, REFKIND_LAYER, -1);
    if (argc < 1) {
        Error_Raise("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = QZGI32(args, 0);
    // The name is optional. A layer made without one is a room layer and gets a name built from
    // its id below.
    const char* name = argc >= 2 ? QZGS(args, 1) : nullptr;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) {
        Error_Raise("layer_create() - can't create layer");
        return;
    }
    CLayer* layer = Layer_Create(room, depth, name, name ? KindForName(name) : LAYER_KIND_ROOM);
    if (!name) {
        // Sixteen bytes are just enough: "_layer_" takes 7, the longest 32-bit id in hex 8, and
        // the terminator 1. Id 26 gives "_layer_1a".
        char generated[16];
        std::snprintf(generated, sizeof generated, "%s_%x", "_layer", static_cast<uint32_t>(layer->id));
        // The layer needs a heap copy, since the buffer ends with this block.
        layer->name = strdup(generated);
    }
    SetRef(r, REFKIND_LAYER, layer->id);
}

void F_LayerDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A layer was found, so the target room is not null here. The script gets -1 in either case.
    if (const CLayer* l = FoundLayer(r, argc, args, -1, 1, "layer_destroy() - layer not found in current room\n"))
        Layer_Destroy(Layer_GetTargetRoom(), l->id);
}

void F_LayerDestroyInstances(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 1, "%s() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return;
    CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) {
        Console("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    for (CLayerElement* e = layer->elements.head; e;) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // The element is not read again after its removal. The walk goes on from the element
        // before it, or from the new head when it was the first: with A, B, C, removing B leaves
        // A's next as C. This relies on the call unlinking the element at once; if it stayed in
        // the list, the same element would come round again.
        CLayerElement* before = e->prev;
        Layer_RemoveElementById(room, e->id, false, true);
        e = before ? before->next : layer->elements.head;
    }
}

// Another room's instance elements hold ids only: the element moves, the
// instance is not touched.
void MoveInstanceElement(CRoom* room, CLayer* layer, int32_t instanceId)
{
    RoomLayers* s = Layer_RoomState(room);
    // The map finds the instance's present element without a walk over the layers. The owning
    // layer is then looked up again by its id, and the element is removed only when that gives the
    // very same layer; otherwise the mismatch is printed and the old element stays as it is.
    if (CLayerInstanceElement* old = s->instanceMap.Find(instanceId); old && old->layer) {
        CLayer* owner = Layer_FindById(room, old->layer->id);
        if (owner == old->layer) {
            Layer_RemoveElement(room, owner, old, false);
            // A managed layer lives only as long as it holds something here: the move that empties
            // it destroys it. This has to follow the removal, which brings the count down to 0.
            if (owner->managed && owner->elements.count == 0) Layer_Destroy(room, owner->id);
        } else {
            g_OutputConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                                   owner ? owner->id : -1);
        }
    }
    // The instance gets a fresh element with a new element id, even when it goes back to the layer
    // it came from. An element id that a script read earlier no longer names it.
    CLayerInstanceElement* e = LayerPool_AllocInstanceElement();
    e->instanceId = instanceId;
    e->id = Layer_NextElementId();
    Layer_AddElement(room, layer, e, false);
}

void F_LayerAddInstance(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetReal(r, -1);
    if (!CountIs(argc, 2)) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerArgument(room, args, 0);
    if (!layer) {
        Error_Raise("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = QZGI32(args, 1);
    // The split comes before the instance lookup, so for a room that is not running the id is
    // taken as given and never checked against a live instance.
    if (!IsRunningRoom(room)) {
        MoveInstanceElement(room, layer, id);
        return;
    }
    CInstance* instance = Instance_FindById(id);
    if (!instance) {
        Error_Raise("layer_add_instance() - could not find specified instance");
        return;
    }
    // Taken off its old layer before it joins the new one, so the instance is not listed on two
    // layers at once.
    Layer_RemoveInstance(room, instance);
    Layer_AddInstance(room, layer, instance, 0);
}

// Answers for the object itself or any ancestor: with object 5 a child of object 2, a layer
// holding an instance of 5 matches both 5 and 2. Elements without a bound instance are passed
// over, so for a room whose elements carry ids only this finds nothing.
bool HoldsObject(const CLayer* layer, int32_t object)
{
    for (const CLayerElement* e = layer->elements.head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
        if (!i) continue;
        if (i->m_objectIndex == object || (i->m_object && Object_IsDescendantOf(i->m_object, object))) return true;
    }
    return false;
}

void F_LayerHasInstance(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetBool(r, false);
    if (!CountIs(argc, 2)) return;
    const CLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Console("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = QZGI32(args, 1);
    // One argument serves two questions. Values below the first instance id, negative ones
    // included, are object indexes and need the walk; the rest are instance ids.
    if (value < kInstanceIdBase) {
        SetBool(r, HoldsObject(layer, value));
        return;
    }
    const CInstance* i = Instance_FindById(value);
    if (!i) {
        Console("layer_has_instance() - could not find specified instance\n");
        return;
    }
    // Answered from the instance's own record without a walk. The layer id counts only while the
    // flag says that the instance is on a layer.
    SetBool(r, (i->m_instanceFlags & INSTANCE_ON_LAYER) && i->m_layerId == layer->id);
}

void LayOut(const CLayer* layer)
{
    if (Layer_UIHooks().layoutLayer) Layer_UIHooks().layoutLayer(layer);
}

void F_LayerSetVisible(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayer* layer = FoundLayer(r, argc, args, -1, 2,
                               "layer_set_visible() - could not find specified layer in current room\n");
    if (!layer) return;
    layer->visible = QZGB(args, 1);
    // For a room layer visibility is only the flag, which the draw passes test; its instances stay
    // active while hidden. The layers of the UI kinds go on to switch their instances too.
    if (layer->kind == LAYER_KIND_ROOM) return;
    // The layout is done before the instances are activated, and a layer being hidden gets none.
    if (layer->visible) LayOut(layer);
    // Every element is looked at, whatever state the ones before it were in, unlike the two
    // activation built-ins further down, which stop early.
    for (CLayerElement* e = layer->elements.head; e; e = e->next) {
        CInstance* i = e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
        if (i && layer->visible) i->Activate();
        if (i && !layer->visible) i->Deactivate();
    }
}

void F_LayerGetVisible(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A missing layer reads 0 just as a hidden one does; the console line is the only difference.
    if (const CLayer* l =
            FoundLayer(r, argc, args, 0, 1, "layer_get_visible() - could not find specified layer in current room\n"))
        SetReal(r, l->visible ? 1 : 0);
}

void F_LayerExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // No text is passed for a missing layer, since that is a normal answer to this question.
    if (FoundLayer(r, argc, args, 0, 1)) SetReal(r, 1);
}

// A UI layer's offsets live in its record; one without a record ignores
// the value and reads 0.
float* Offset(CLayer* layer, bool y)
{
    if (layer->kind == LAYER_KIND_ROOM) return y ? &layer->yOffset : &layer->xOffset;
    return Layer_UIHooks().offset ? Layer_UIHooks().offset(layer, y) : nullptr;
}

template <bool Y>
void F_LayerSetOffset(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CLayer* l = FoundLayer(r, argc, args, -1, 2))
        if (float* f = Offset(l, Y)) *f = QZGF(args, 1);
}

template <bool Y>
void F_LayerGetOffset(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (CLayer* l = FoundLayer(r, argc, args, 0, 1)) {
        const float* f = Offset(l, Y);
        SetReal(r, f ? *f : 0);
    }
}

template <float CLayer::*Speed>
void F_LayerSetSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The member is picked at compile time, so one body serves both directions. The animation step
    // adds the value to the layer's offset once per step: an hspeed of 2 moves the layer 20 units
    // in 10 steps.
    if (CLayer* l = FoundLayer(r, argc, args, -1, 2)) l->*Speed = QZGF(args, 1);
}

template <float CLayer::*Speed>
void F_LayerGetSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (const CLayer* l = FoundLayer(r, argc, args, 0, 1)) SetReal(r, l->*Speed);
}

void F_LayerGetFlexpanelNode(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!CountIs(argc, 1)) return;
    int32_t id = -1;
    // The argument is read as a name only, so a layer id is not accepted in its place as it is
    // elsewhere. Without the hook the argument is not read and the answer is undefined, the same
    // as for an unknown name.
    if (!Layer_UIHooks().rootNode || !Layer_UIHooks().rootNode(QZGS(args, 0), &id)) {
        RValue_Free(&r);
        RValue_SetUndefined(&r);
        return;
    }
    SetRef(r, REFKIND_FLEXPANEL, id);
}

template <bool End>
void F_LayerScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    CLayer* l = FoundLayer(r, argc, args, -1, 2);
    if (!l) return;
    End ? l->SetEndScript(args[1]) : l->SetBeginScript(args[1]);
    // Asked after the setter, so that a value which leaves the layer without a script does not
    // call for the script instance. The event passes in LayerDraw.cpp test for that instance:
    // while there is none they skip the layer scripts, except before the draw, and may go straight
    // to a single instance.
    if (End ? l->HasEndScript() : l->HasBeginScript()) Layer_ScriptInstance(true);
}

template <RValue CLayer::*Script>
void F_LayerGetScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetRef(r, REFKIND_SCRIPT, -1);
    if (!CountIs(argc, 1)) return;
    CLayer* l = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (!l) return;
    // The preset stands only for a missing layer. For a found one it is released and the stored
    // value copied as it is, whatever its kind.
    RValue_Free(&r);
    RValue_InitCopy(&r, &(l->*Script));
}

void F_LayerShader(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The handle is stored unchecked. -1 means no shader, and a handle that cannot be selected
    // raises its error when the layer is drawn, in Layer_ApplyShader.
    if (CLayer* l = FoundLayer(r, argc, args, -1, 2)) l->shader = QZGI32(args, 1);
}

void F_LayerGetShader(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    SetRef(r, REFKIND_SHADER, -1);
    if (!CountIs(argc, 1)) return;
    if (const CLayer* l = LayerArgument(Layer_GetTargetRoom(), args, 0)) SetRef(r, REFKIND_SHADER, l->shader);
}

// Null both for other kinds of element and for an instance element with nothing bound; the two
// walks below skip either without ending.
CInstance* BoundInstance(const CLayerElement* e)
{
    return e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
}

bool Deactivated(const CInstance* i) { return i->m_instanceFlags & INSTANCE_DEACTIVATED; }

// Active instances are kept towards the head and deactivated ones towards
// the tail: each walk stops where the wanted state already holds.
void F_InstanceActivateLayer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // With A and B active and C and D deactivated, the walk from the tail activates D and C and
    // stops at B. An unknown layer makes it an empty walk, and the result is 0 in every case.
    CLayer* l = FoundLayer(r, argc, args, 0, 1);
    for (CLayerElement* e = l ? l->elements.tail : nullptr; e; e = e->prev) {
        CInstance* i = BoundInstance(e);
        if (!i) continue;
        if (!Deactivated(i)) break;
        i->Activate();
    }
}

void F_InstanceDeactivateLayer(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The same list walked from the head deactivates A and B and stops at C.
    CLayer* l = FoundLayer(r, argc, args, 0, 1);
    for (CLayerElement* e = l ? l->elements.head : nullptr; e; e = e->next) {
        CInstance* i = BoundInstance(e);
        if (!i) continue;
        if (Deactivated(i)) break;
        i->Deactivate();
    }
}

// The number is the argument count given with the name; the handlers still check their own, and
// layer_create, listed with 2, also accepts 1. Each template instance is a separate function, so
// each name keeps its own handler.
constexpr FunctionEntry kLayer[] = {
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1},
    {"layer_add_instance", F_LayerAddInstance, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_x", F_LayerSetOffset<false>, 2},
    {"layer_y", F_LayerSetOffset<true>, 2},
    {"layer_get_x", F_LayerGetOffset<false>, 1},
    {"layer_get_y", F_LayerGetOffset<true>, 1},
    {"layer_hspeed", F_LayerSetSpeed<&CLayer::hspeed>, 2},
    {"layer_vspeed", F_LayerSetSpeed<&CLayer::vspeed>, 2},
    {"layer_get_hspeed", F_LayerGetSpeed<&CLayer::hspeed>, 1},
    {"layer_get_vspeed", F_LayerGetSpeed<&CLayer::vspeed>, 1},
    {"layer_get_flexpanel_node", F_LayerGetFlexpanelNode, 1},
    {"layer_script_begin", F_LayerScript<false>, 2},
    {"layer_script_end", F_LayerScript<true>, 2},
    {"layer_shader", F_LayerShader, 2},
    {"layer_get_script_begin", F_LayerGetScript<&CLayer::beginScript>, 1},
    {"layer_get_script_end", F_LayerGetScript<&CLayer::endScript>, 1},
    {"layer_get_shader", F_LayerGetShader, 1},
};

constexpr FunctionEntry kActivation[] = {
    {"instance_activate_layer", F_InstanceActivateLayer, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
};

}  // namespace

// The spans point into constant tables with static storage, so they stay valid for as long as the
// program runs.
std::span<const FunctionEntry> LayerFunctions() { return kLayer; }
std::span<const FunctionEntry> ActivationFunctions() { return kActivation; }

}  // namespace layer_builtins
