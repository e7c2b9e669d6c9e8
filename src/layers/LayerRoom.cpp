// Layers across room start and end: the template's layers copied into the
// running room, the room's layers emptied with the room, UI layers carried
// to the next room, element runtimes made at room start and destroyed at
// room end; and the install of the layer hooks.
#include "layers/GameSaveLayers.h"
#include "layers/Layer.h"
#include "layers/LayerDraw.h"
#include "layers/LayerUIHooks.h"
#include "layers/TilemapCollision.h"

#include "core/DebugConsole.h"
#include "startup/BuiltinRegistry.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "world/CollisionSpaces.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// UI layers while no room owns them: appended at the tail, taken back from
// the tail.
LayerList g_carriedLayers;

// Null for the other kinds, so callers test the kind and cast in one step; `e` itself must not be
// null.
CLayerInstanceElement* AsInstanceElement(CLayerElement* e)
{
    return e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e) : nullptr;
}

// BindInstance and UnbindInstance clear these bits as one set, so an instance that moves from a UI
// layer to a room layer keeps nothing of the old layer's kind.
constexpr uint32_t kInstanceLayerFlags = INSTANCE_ON_LAYER | INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER;

// --- Copying elements ---------------------------------------------------------------------

// A copy of every field of the same kind, unlinked, with the source's id.
template <class T>
T* Duplicate(T* (*alloc)(), const CLayerElement* from)
{
    // The assignment that follows overwrites whatever the pool put into the element, so the resets
    // have to come after it.
    T* copy = alloc();
    *copy = *static_cast<const T*>(from);
    // The links came over with the other fields and still point into the template's list;
    // Layer_AddElement links the copy into its own layer.
    copy->layer = nullptr;
    copy->next = copy->prev = nullptr;
    // Left set, this would make LayerElement_CreateRuntime skip the copy at room start.
    copy->runtimeCreated = false;
    copy->source = nullptr;
    copy->clip = nullptr;
    return copy;
}

// Null and text inside the loaded image are passed on as they are; other text is duplicated, so
// the copy does not depend on how long the source lives.
const char* OwnedOrShared(const char* text)
{
    return !text || Layer_InImage(text) ? text : strdup(text);
}

// Takes the settings by value into the copy's own block, so changes in the running room do not
// reach the template. An element without settings gives null, and CopyLayer leaves it out.
CLayerElement* CopyBackground(const CLayerElement* from)
{
    const auto* src = static_cast<const CLayerBackgroundElement*>(from);
    if (!src->settings) return nullptr;
    CLayerBackgroundElement* copy = LayerPool_AllocBackgroundElement();
    *copy->settings = *src->settings;
    copy->id = src->id;
    copy->name = src->name;
    return copy;
}

// Only the two ids are taken. The live instance is looked up by instanceId at room start, in
// AttachInstanceElement.
CLayerElement* CopyInstance(const CLayerElement* from)
{
    CLayerInstanceElement* copy = LayerPool_AllocInstanceElement();
    copy->id = from->id;
    copy->instanceId = static_cast<const CLayerInstanceElement*>(from)->instanceId;
    return copy;
}

CLayerElement* CopySprite(const CLayerElement* from)
{
    auto* copy = Duplicate(LayerPool_AllocSpriteElement, from);
    // Playback begins at the copied image and runs forwards: an imageIndex of 3 gives a head
    // position of 3 and a direction of 1.
    copy->sequenceHeadPosition = copy->imageIndex;
    copy->sequenceHeadDirection = 1.0f;
    copy->htiled = copy->vtiled = false;
    return copy;
}

// Duplicate has copied the pointer to the source's cells; the copy gets an array of its own, so
// tiles set in the running room do not alter the template.
CLayerElement* CopyTilemap(const CLayerElement* from)
{
    const auto* src = static_cast<const CLayerTilemapElement*>(from);
    auto* copy = Duplicate(LayerPool_AllocTilemapElement, from);
    // Each copy starts with every bit set but the top one, whatever mask the source had.
    copy->mask = 0x7FFFFFFF;
    const size_t count = static_cast<size_t>(src->width) * static_cast<size_t>(src->height);
    // Zeroed, so a source without cells gives an empty map. The extra word keeps the request above
    // zero bytes: 40 by 30 asks for 1201 words, 0 by 0 for one.
    copy->cells = static_cast<uint32_t*>(std::calloc(count + 1, sizeof(uint32_t)));
    if (!src->cells) return copy;
    // Cells inside the image are still packed and must be expanded, reading no further than the
    // end of the file data; cells elsewhere are plain words already.
    if (Layer_InImage(src->cells)) {
        Tilemap_UnpackCells(reinterpret_cast<const uint8_t*>(src->cells), g_WadFile.end, copy->cells,
                            static_cast<int32_t>(count));
    } else {
        std::memcpy(copy->cells, src->cells, count * sizeof(uint32_t));
    }
    return copy;
}

CLayerElement* CopyTextElement(const CLayerElement* from)
{
    auto* copy = Duplicate(LayerPool_AllocTextElement, from);
    copy->text = OwnedOrShared(copy->text);
    return copy;
}

// Kinds whose fields need more than a plain field copy have a function of their own. Null tells
// the caller to leave the element out, as for a kind not listed here.
CLayerElement* CopyElement(const CLayerElement* from)
{
    switch (from->kind) {
    case LAYER_ELEMENT_BACKGROUND: return CopyBackground(from);
    case LAYER_ELEMENT_INSTANCE: return CopyInstance(from);
    case LAYER_ELEMENT_SPRITE: return CopySprite(from);
    case LAYER_ELEMENT_TILEMAP: return CopyTilemap(from);
    case LAYER_ELEMENT_PARTICLE: return Duplicate(LayerPool_AllocParticleElement, from);
    case LAYER_ELEMENT_TILE: return Duplicate(LayerPool_AllocTileElement, from);
    case LAYER_ELEMENT_SEQUENCE: return Duplicate(LayerPool_AllocSequenceElement, from);
    case LAYER_ELEMENT_TEXT: return CopyTextElement(from);
    default: return nullptr;
    }
}

// The result has its elements but is not yet in the room's layer list or layer map;
// Layer_CopyRoomLayers does both.
CLayer* CopyLayer(CRoom* room, const CLayer* src)
{
    CLayer* l = LayerPool_AllocLayer();
    l->id = src->id;
    l->depth = src->depth;
    l->kind = src->kind;
    l->xOffset = src->xOffset;
    l->yOffset = src->yOffset;
    l->hspeed = src->hspeed;
    l->vspeed = src->vspeed;
    l->visible = src->visible;
    // Set through the methods rather than by assignment: an object value needs the layer's
    // wrapper, which Store makes, or the collector would not see it.
    l->SetBeginScript(src->beginScript);
    l->SetEndScript(src->endScript);
    l->effectApplied = src->effectApplied;
    l->effectEnabled = src->effectEnabled;
    l->SetEffect(src->effect);
    l->shader = src->shader;
    l->effectData = LayerEffectData_Copy(src->effectData);
    if (l->HasBeginScript() || l->HasEndScript()) Layer_ScriptInstance(true);
    l->name = OwnedOrShared(src->name);
    for (const CLayerElement* e = src->elements.head; e; e = e->next)
        if (CLayerElement* copy = CopyElement(e)) Layer_AddElement(room, l, copy, false);
    return l;
}

// --- Runtime -----------------------------------------------------------------------------

void BindInstance(CLayer* layer, CLayerInstanceElement* e, CInstance* instance)
{
    // The caller has already released any element that held this instance on another layer.
    e->instance = instance;
    // Old layer bits go first, then those for this kind are added: a room layer gives one bit, a
    // GUI layer all three, other UI layers the first two.
    uint32_t flags = (instance->m_instanceFlags & ~kInstanceLayerFlags) | INSTANCE_ON_LAYER;
    if (layer->kind != LAYER_KIND_ROOM) flags |= INSTANCE_UI_LAYER;
    if (layer->kind == LAYER_KIND_GUI) flags |= INSTANCE_GUI_LAYER;
    // The new flags go through the collision code instead of straight into m_instanceFlags.
    Collision_SetLayerFlags(instance, flags);
    instance->m_layerId = layer->id;
    e->runtimeCreated = true;
}

// A stale element of the instance's old layer goes back to the pool (its
// map entries are left: the new element replaces them).
void DropStaleElement(CRoom* room, CInstance* instance)
{
    // The old layer may be gone already, and its element with it; then there is nothing to drop.
    CLayer* old = Layer_FindById(room, instance->m_layerId);
    if (!old) return;
    for (CLayerElement* e = old->elements.head; e; e = e->next) {
        CLayerInstanceElement* ie = AsInstanceElement(e);
        if (!ie || ie->instance != instance) continue;
        // Unlinked before it is freed, and the function returns at once, because the walk would
        // otherwise read `next` from an element back in the pool.
        old->elements.Unlink(ie);
        LayerPool_FreeInstanceElement(ie);
        return;
    }
}

// Each early return leaves the element without an instance and runtimeCreated false; at room start
// DropUnboundElements then removes it.
void AttachInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* e)
{
    if (e->instanceId < 0) return;
    CInstance* instance = Instance_FindById(e->instanceId);
    if (!instance) return;
    // When elements on two layers name one instance, the later layer wins: bound on layer 1 first,
    // the instance loses that element when layer 2 is reached. On the same layer the first element
    // keeps it.
    if ((instance->m_instanceFlags & INSTANCE_ON_LAYER) && instance->m_layerId != -1) {
        if (instance->m_layerId == layer->id) return;  // already bound here
        DropStaleElement(room, instance);
    }
    BindInstance(layer, e, instance);
}

// The last id fills the gap, so the list's order is not kept: dropping 4 from 4, 7, 9 leaves 9, 7.
// An id that is not listed changes nothing.
void ForgetSequenceElement(CRoom* room, int32_t id)
{
    if (!room || !room->layers) return;
    std::vector<int32_t>& list = room->layers->sequenceElements;
    auto at = std::find(list.begin(), list.end(), id);
    if (at == list.end()) return;
    *at = list.back();
    list.pop_back();
}

// A null `instance` means the caller cannot vouch for the pointer; then only the element's side of
// the binding is cleared.
void UnbindInstance(CLayerInstanceElement* e, CInstance* instance)
{
    if (instance) {
        instance->m_layerId = -1;
        Collision_SetLayerFlags(instance, instance->m_instanceFlags & ~kInstanceLayerFlags);
    }
    e->instance = nullptr;
}

// With `bound`, the element's instance pointer is trusted: at room end a
// kept room's instances are out of the id map but alive. Otherwise only an
// instance the id still names is touched (an element may outlive its
// instance when the game is freed).
// A sequence element plays its sequence in an instance of its own.
void StartSequenceElement(CRoom* room, CLayerSequenceElement* e)
{
    const LayerSequenceHooks& hooks = Layer_SequenceHooks();
    // Without the hook the id is -1, yet the element is still listed and marked, so
    // StopSequenceElement later undoes the same steps.
    e->instanceId = hooks.createInstance ? hooks.createInstance(e) : -1;
    std::vector<int32_t>& list = room->layers->sequenceElements;
    // RegisterElements may have listed the id already for a layer carried over from another room,
    // hence the search first.
    if (std::find(list.begin(), list.end(), e->id) == list.end()) list.push_back(e->id);
    e->runtimeCreated = true;
    // Told last, when the element is listed and marked as created.
    if (hooks.started) hooks.started(e->instanceId);
}

// The element's instance runs its clean-up, lets go of what its tracks
// made and leaves the table.
void StopSequenceElement(CRoom* room, CLayerSequenceElement* e)
{
    // The id leaves the list before stopInstance runs, so code reached from the hook no longer
    // finds it there.
    ForgetSequenceElement(room, e->id);
    if (Layer_SequenceHooks().stopInstance) Layer_SequenceHooks().stopInstance(e->instanceId);
    e->instanceId = -1;
}

// Undoes LayerElement_CreateRuntime. Clearing runtimeCreated at the end makes a second call do
// nothing and lets the runtime be made again later, as in a persistent room that is entered once
// more.
void DestroyRuntime(CRoom* room, CLayerElement* element, bool bound)
{
    if (!element || !element->runtimeCreated) return;
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        // The lookup goes by id and only compares the pointer, so an instance that no longer
        // exists is not read.
        UnbindInstance(e, bound || Instance_FindById(e->instanceId) == e->instance ? e->instance : nullptr);
    }
    if (element->kind == LAYER_ELEMENT_SEQUENCE) {
        StopSequenceElement(room, static_cast<CLayerSequenceElement*>(element));
    }
    element->runtimeCreated = false;
}

// The loop tests nothing itself: Layer_PlaceInstance is called for instances that already have a
// layer too.
void PlaceUnplaced(CRoom* room, CInstance* head)
{
    for (CInstance* i = head; i; i = i->m_nextInRoom) Layer_PlaceInstance(room, i);
}

void DropUnboundElements(CRoom* room)
{
    // Ids are gathered first and removed afterwards, since removing an element during the walk
    // would pull it out from under the loop.
    std::vector<int32_t> unbound;
    for (CLayer* l = room->layers->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.head; e; e = e->next)
            if (CLayerInstanceElement* ie = AsInstanceElement(e); ie && !ie->instance) unbound.push_back(e->id);
    for (int32_t id : unbound) Layer_RemoveElementById(room, id, true, false);
}

// Deactivated instances go to the tail of their room layer.
void MoveDeactivatedToTail(CRoom* room)
{
    for (CLayer* l = room->layers->layers.head; l; l = l->next) {
        if (l->kind != LAYER_KIND_ROOM) continue;
        // Walks from tail to head, so the moved elements end up in reverse order: A, b, C, d with
        // b and d deactivated becomes A, C, d, b.
        CLayerElement* e = l->elements.tail;
        for (int32_t n = l->elements.count; n > 0 && e; --n) {
            // Read before the move, because PushBack rewrites the element's links.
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

// Puts a carried layer's elements into the new room's maps. Carried sequence elements that already
// have their runtime are skipped by LayerElement_CreateRuntime, so this is where they get onto the
// room's list.
void RegisterElements(RoomLayers* s, CLayer* layer)
{
    for (CLayerElement* e = layer->elements.head; e; e = e->next) {
        s->elementMap.Insert(e->id, e);
        if (CLayerInstanceElement* ie = AsInstanceElement(e)) s->instanceMap.Insert(ie->instanceId, ie);
        if (e->kind == LAYER_ELEMENT_SEQUENCE) s->sequenceElements.push_back(e->id);
    }
}

}  // namespace

// The destination is emptied before the source is read, so the two must be different rooms. UI
// layers it held join the carried ones, and a source without layers leaves it with no layer state.
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source)
{
    if (!destination || !source) return;
    Layer_ClearRoomLayers(destination);
    if (!source->layers) return;
    RoomLayers* s = Layer_RoomState(destination);
    for (const CLayer* l = source->layers->layers.head; l; l = l->next) {
        CLayer* copy = CopyLayer(destination, l);
        Layer_PushBack(s, copy);
        s->layerMap.Insert(copy->id, copy);
    }
}

// Room layers are freed with their elements; UI layers move to the carried list with elements and
// runtime untouched. The room has no layer state afterwards, so a second call returns at once.
void Layer_ClearRoomLayers(CRoom* room)
{
    if (!room || !room->layers) return;
    RoomLayers* s = room->layers;
    // The head is read anew on each pass, since the body unlinks it.
    while (CLayer* l = s->layers.head) {
        Layer_Unlink(s, l);
        if (l->kind != LAYER_KIND_ROOM) {
            g_carriedLayers.PushBack(l);
            continue;
        }
        while (CLayerElement* e = l->elements.head) Layer_RemoveElement(room, l, e, false);
        LayerPool_FreeLayer(l);
    }
    // Deleted only now, because unlinking layers and removing elements still work on this state.
    delete s;
    room->layers = nullptr;
}

// For a persistent room, which keeps its own layers and their state while the UI layers move on to
// the next room.
void Layer_DetachCarriedLayers(CRoom* room)
{
    if (!room || !room->layers) return;
    RoomLayers* s = room->layers;
    for (CLayer* l = s->layers.head; l;) {
        // Read before the layer is pushed onto the carried list, which reuses its links.
        CLayer* next = l->next;
        if (l->kind != LAYER_KIND_ROOM) {
            Layer_Unlink(s, l);
            // The room's state lives on here, so a lookup by id must not find a layer that has
            // left.
            s->layerMap.Remove(l->id);
            g_carriedLayers.PushBack(l);
        }
        l = next;
    }
}

void Layer_AttachCarriedLayers(CRoom* room)
{
    RoomLayers* s = Layer_RoomState(room);
    if (!s) return;
    // Taken from the tail, layers carried as A, B, C are inserted as C, B, A.
    while (CLayer* layer = g_carriedLayers.tail) {
        g_carriedLayers.Unlink(layer);
        Layer_Insert(room, layer);
        RegisterElements(s, layer);
    }
}

int32_t Layer_CarriedCount() { return g_carriedLayers.count; }

// Runs when the game is freed. No room owns these layers, so freeing the rooms does not reach
// them.
void Layer_FreeCarriedLayers()
{
    while (CLayer* layer = g_carriedLayers.head) {
        g_carriedLayers.Unlink(layer);
        LayerPool_FreeLayer(layer);
    }
}

// Compares pointers, so a layer that is not being carried is left alone.
void Layer_DestroyCarried(const CLayer* layer)
{
    for (CLayer* l = g_carriedLayers.head; l; l = l->next) {
        if (l != layer) continue;
        g_carriedLayers.Unlink(l);
        LayerPool_FreeLayer(l);
        return;
    }
}

// A function-local static is built on the first call, so other files can fill the table whatever
// the order of static initialisation. The two tables below work the same way.
LayerUIHooks& Layer_UIHooks()
{
    static LayerUIHooks hooks;
    return hooks;
}

LayerParticleHooks& Layer_ParticleHooks()
{
    static LayerParticleHooks hooks;
    return hooks;
}

LayerSequenceHooks& Layer_SequenceHooks()
{
    static LayerSequenceHooks hooks;
    return hooks;
}

// The runtimeCreated test lets room start walk all layers, carried ones included, without making a
// runtime twice.
void LayerElement_CreateRuntime(CRoom* room, CLayer* layer, CLayerElement* element)
{
    if (!room || !layer || !element || element->runtimeCreated) return;
    switch (element->kind) {
    case LAYER_ELEMENT_INSTANCE:
        // Sets runtimeCreated itself, and only if an instance was bound.
        return AttachInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(element));
    case LAYER_ELEMENT_BACKGROUND:
    case LAYER_ELEMENT_SPRITE:
    case LAYER_ELEMENT_TILEMAP:
    case LAYER_ELEMENT_TILE:
    case LAYER_ELEMENT_TEXT:
        element->runtimeCreated = true;
        return;
    case LAYER_ELEMENT_PARTICLE:
        if (Layer_ParticleHooks().createRuntime)
            Layer_ParticleHooks().createRuntime(room, layer, static_cast<CLayerParticleElement*>(element));
        element->runtimeCreated = true;
        return;
    case LAYER_ELEMENT_SEQUENCE:
        StartSequenceElement(room, static_cast<CLayerSequenceElement*>(element));
        return;
    default:
        return;
    }
}

void LayerElement_DestroyRuntime(CRoom* room, CLayerElement* element) { DestroyRuntime(room, element, false); }

void Layer_RoomStartCreateRuntime(CRoom* room)
{
    if (!room) return;
    // Must come first: it gives the room its layer state, which the loop below reads without a
    // test, and brings in the carried elements.
    Layer_AttachCarriedLayers(room);
    for (CLayer* l = room->layers->layers.head; l; l = l->next)
        for (CLayerElement* e = l->elements.head; e; e = e->next) LayerElement_CreateRuntime(room, l, e);
    // Elements have claimed their instances by now. What is left over is placed next, elements
    // still without an instance are dropped, and the reordering comes last so that it sees the
    // final lists.
    PlaceUnplaced(room, room->activeHead);
    PlaceUnplaced(room, room->deactivatedHead);
    DropUnboundElements(room);
    MoveDeactivatedToTail(room);
}

void Layer_RoomEndDestroyRuntime(CRoom* room)
{
    // Done before the tests, so the script instance goes even when the room has no layers.
    Layer_ForgetScriptInstance();
    if (!room || !room->layers) return;
    // Other rooms hand over their UI layers later, when Layer_ClearRoomLayers empties them.
    if (room->persistent) Layer_DetachCarriedLayers(room);
    for (CLayer* l = room->layers->layers.head; l; l = l->next) {
        // UI layers still in the room keep their runtime, since they go on into the next one.
        if (l->kind != LAYER_KIND_ROOM) continue;
        for (CLayerElement* e = l->elements.head; e; e = e->next) DestroyRuntime(room, e, true);
    }
}

void Layers_InstallCarriedRelease() { Program_Steps().freeGame.Add(Layer_FreeCarriedLayers); }

void Layers_Install()
{
    // The table must be filled before a room is built or started, because the copying, clearing,
    // start and end of a room's layers are reached through these entries.
    LayerHooks& hooks = Layer_Hooks();
    hooks.placeInstance = Layer_PlaceInstance;
    hooks.reserveInstances = Layer_ReserveInstances;
    hooks.instanceLayerName = Layer_InstanceLayerName;
    hooks.placeCarried = Layer_PlaceCarried;
    hooks.removeInstance = Layer_RemoveInstance;
    hooks.applyDepthChange = Layer_ApplyDepthChange;
    hooks.clearRoom = Layer_ClearRoomLayers;
    hooks.copyRoom = Layer_CopyRoomLayers;
    hooks.buildRoomLayers = Layer_BuildRoomLayersFromData;
    hooks.addRoomSequences = Layer_AddRoomSequences;
    hooks.roomStartRuntime = Layer_RoomStartCreateRuntime;
    hooks.roomEndRuntime = Layer_RoomEndDestroyRuntime;
    hooks.processRemovals = Layer_ProcessPendingRemovals;
    hooks.stepAnimation = Layer_StepElementAnimation;
    LayerDraw_Install();
    Layer_InstallInstanceFunctions();
    GameSaveLayers_Install();
    TilemapCollision_Install();
    Builtins_AddRegistrar(BUILTINS_RESOURCE, RoomInfo_RegisterFunctions);
    // Handed over as a function, not called here; the built-ins are added when the registrar runs.
    Builtins_AddRegistrar(BUILTINS_GRAPHIC, InitLayerFunctions);
    Layer_InstallInstanceVariables();
}
