// Layers across room start and end: the room's layers emptied with the
// room, non-room layers carried to the next room, instance elements bound
// at room start and unbound at room end; and the install of the layer
// hooks.
#include "layers/Layer.h"

#include "startup/BuiltinRegistry.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

namespace {

// Non-room layers while no room owns them: appended at the tail, taken
// back from the tail.
LayerList g_carriedLayers;

CLayerInstanceElement* AsInstanceElement(CLayerElement* e)
{
    return e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e) : nullptr;
}

void AttachCarriedLayers(CRoom* room)
{
    RoomLayers* s = Layer_RoomState(room);
    while (CLayer* layer = g_carriedLayers.tail) {
        g_carriedLayers.Unlink(layer);
        CLayer* l = s->layers.head;
        while (l && l->kind != LAYER_KIND_ROOM && l->depth <= layer->depth) l = l->next;
        s->layers.InsertAfter(l ? l->prev : s->layers.tail, layer);
        s->layerMap.Insert(layer->id, layer);
        for (CLayerElement* e = layer->elements.head; e; e = e->next) {
            s->elementMap.Insert(e->id, e);
            if (CLayerInstanceElement* ie = AsInstanceElement(e)) s->instanceMap.Insert(ie->instanceId, ie);
        }
    }
}

void DetachCarriedLayers(CRoom* room)
{
    if (!room || !room->layers) return;
    RoomLayers* s = room->layers;
    for (CLayer* l = s->layers.head; l;) {
        CLayer* next = l->next;
        if (l->kind != LAYER_KIND_ROOM) {
            s->layers.Unlink(l);
            s->layerMap.Remove(l->id);
            g_carriedLayers.PushBack(l);
        }
        l = next;
    }
}

// Binds an element to its instance when that instance lives.
void AttachInstanceElement(CLayer* layer, CLayerInstanceElement* e)
{
    if (e->runtimeCreated || e->instanceId < 0) return;
    CInstance* instance = Instance_FindById(e->instanceId);
    if (!instance || (instance->m_instanceFlags & INSTANCE_ON_LAYER)) return;
    e->instance = instance;
    instance->m_instanceFlags |= INSTANCE_ON_LAYER;
    if (layer->kind != LAYER_KIND_ROOM) instance->m_instanceFlags |= INSTANCE_UI_LAYER;
    if (layer->kind == LAYER_KIND_GUI) instance->m_instanceFlags |= INSTANCE_GUI_LAYER;
    instance->m_layerId = layer->id;
    e->runtimeCreated = true;
}

void DestroyInstanceRuntime(CLayerInstanceElement* e)
{
    if (!e->runtimeCreated) return;
    // A room's instances outlive its end; a kept room's are out of the id
    // map by now, so the pointer is used.
    if (CInstance* instance = e->instance) {
        instance->m_layerId = -1;
        instance->m_instanceFlags &= ~(INSTANCE_ON_LAYER | INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER);
    }
    e->instance = nullptr;
    e->runtimeCreated = false;
}

void PlaceUnplaced(CRoom* room, CInstance* head)
{
    for (CInstance* i = head; i; i = i->m_nextInRoom) Layer_PlaceInstance(room, i);
}

void DropUnboundElements(CRoom* room)
{
    for (CLayer* l = room->layers->layers.head; l;) {
        CLayer* nextLayer = l->next;
        for (CLayerElement* e = l->elements.head; e;) {
            CLayerElement* next = e->next;
            CLayerInstanceElement* ie = AsInstanceElement(e);
            if (ie && !ie->instance) Layer_RemoveElement(room, l, e, false);
            e = next;
        }
        if (l->managed && l->elements.count == 0) Layer_Destroy(room, l->id);
        l = nextLayer;
    }
}

// Deactivated instances go to the tail of their room layer.
void MoveDeactivatedToTail(CRoom* room)
{
    for (CLayer* l = room->layers->layers.head; l; l = l->next) {
        if (l->kind != LAYER_KIND_ROOM) continue;
        CLayerElement* e = l->elements.tail;
        for (int32_t n = l->elements.count; n > 0 && e; --n) {
            CLayerElement* prev = e->prev;
            CLayerInstanceElement* ie = AsInstanceElement(e);
            if (ie && ie->instance && (ie->instance->m_instanceFlags & INSTANCE_DEACTIVATED)) {
                l->elements.Unlink(e);
                l->elements.PushBack(e);
            }
            e = prev;
        }
    }
}

}  // namespace

void Layer_ClearRoomLayers(CRoom* room)
{
    if (!room || !room->layers) return;
    RoomLayers* s = room->layers;
    while (CLayer* l = s->layers.head) {
        s->layers.Unlink(l);
        if (l->kind != LAYER_KIND_ROOM) {
            g_carriedLayers.PushBack(l);
            continue;
        }
        while (CLayerElement* e = l->elements.head) Layer_RemoveElement(room, l, e, false);
        LayerPool_FreeLayer(l);
    }
    delete s;
    room->layers = nullptr;
}

void Layer_RoomStartCreateRuntime(CRoom* room)
{
    if (!room) return;
    AttachCarriedLayers(room);
    for (CLayer* l = room->layers->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.head; e; e = e->next)
            if (CLayerInstanceElement* ie = AsInstanceElement(e)) AttachInstanceElement(l, ie);
    PlaceUnplaced(room, room->activeHead);
    PlaceUnplaced(room, room->deactivatedHead);
    DropUnboundElements(room);
    MoveDeactivatedToTail(room);
}

void Layer_RoomEndDestroyRuntime(CRoom* room)
{
    if (!room || !room->layers) return;
    if (room->persistent) DetachCarriedLayers(room);
    for (CLayer* l = room->layers->layers.head; l; l = l->next) {
        if (l->kind != LAYER_KIND_ROOM) continue;
        for (CLayerElement* e = l->elements.head; e; e = e->next)
            if (CLayerInstanceElement* ie = AsInstanceElement(e)) DestroyInstanceRuntime(ie);
    }
}

void Layers_Install()
{
    LayerHooks& hooks = Layer_Hooks();
    hooks.placeInstance = Layer_PlaceInstance;
    hooks.removeInstance = Layer_RemoveInstance;
    hooks.applyDepthChange = Layer_ApplyDepthChange;
    hooks.clearRoom = Layer_ClearRoomLayers;
    hooks.roomStartRuntime = Layer_RoomStartCreateRuntime;
    hooks.roomEndRuntime = Layer_RoomEndDestroyRuntime;
    Builtins_AddRegistrar(BUILTINS_MISC, Layer_RegisterFunctions);
}
