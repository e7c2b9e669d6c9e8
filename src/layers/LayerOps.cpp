// Layer and element operations on a room: creation and lookup of layers,
// their depth order, instances joining and leaving layers, elements added,
// found and removed, deferred removal, and the destruction of layers.
#include "layers/Layer.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "world/CollisionSpaces.h"
#include "world/Instance.h"
#include "world/Room.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// One mask for all three bits lets ClearLayerFlags and Bind wipe them together, so an instance
// that moves from a GUI layer to a room layer keeps no stale bit.
constexpr uint32_t kLayerFlags = INSTANCE_ON_LAYER | INSTANCE_UI_LAYER | INSTANCE_GUI_LAYER;

// Non-room layers come first; then ascending depth, a new layer going after
// those of equal depth.
bool GoesBefore(const CLayer* n, const CLayer* l)
{
    // A room layer never goes before one of another kind, whatever the depths.
    const bool groupOk = n->kind != LAYER_KIND_ROOM || l->kind == LAYER_KIND_ROOM;
    // The second half lets the other kinds pass room layers regardless of depth: a GUI layer of
    // depth 500 still goes before a room layer of depth -100. On equal depth within a group the
    // result is false, so a walk moves on past the equals.
    return groupOk && (n->depth < l->depth || (n->kind != LAYER_KIND_ROOM && l->kind == LAYER_KIND_ROOM));
}

// Elements of the running room waiting for the deferred-changes pass.
PtrHashMap<CLayerElement> g_pendingRemoval;
// Any negative value makes Layer_GetTargetRoom fall back to the current room.
int32_t g_targetRoom = -1;

// Layers of the other kinds are left out of the index, which is why InsertionPoint and
// Layer_FindByDepth walk the list for them.
void IndexAdd(RoomLayers* s, CLayer* l)
{
    if (l->kind == LAYER_KIND_ROOM) s->roomLayersByDepth.emplace(l->depth, l);
}

// The entry is looked up under the layer's present depth, so this must run before the depth is
// changed. Layers sharing that depth are told apart by pointer, and a layer that was never indexed
// is simply not found.
void IndexRemove(RoomLayers* s, CLayer* l)
{
    auto [at, end] = s->roomLayersByDepth.equal_range(l->depth);
    for (; at != end; ++at) {
        if (at->second == l) {
            s->roomLayersByDepth.erase(at);
            return;
        }
    }
}

// The first room layer in list order whose depth is the index entry's.
CLayer* FirstOfItsDepth(CLayer* l)
{
    while (l->prev && l->prev->kind == LAYER_KIND_ROOM && l->prev->depth == l->depth) l = l->prev;
    // Index order and list order can differ among equals: Layer_SetDepth puts a lowered layer in
    // front of the layers already at that depth, while the index takes it in as a new entry.
    // Walking back along the list settles which one is first.
    return l;
}

// The layer a new one goes before (null: the end). Room layers: the first
// deeper room layer; the other kinds are few and walked.
CLayer* InsertionPoint(RoomLayers* s, const CLayer* n)
{
    if (n->kind != LAYER_KIND_ROOM) {
        CLayer* l = s->layers.head;
        while (l && !GoesBefore(n, l)) l = l->next;
        return l;
    }
    // Strictly deeper, so equals are passed: with room layers at 0, 100, 100 and 200, a new one of
    // depth 100 goes before the 200.
    const auto deeper = s->roomLayersByDepth.upper_bound(n->depth);
    return deeper == s->roomLayersByDepth.end() ? nullptr : FirstOfItsDepth(deeper->second);
}

// A layer has to be in the list, the depth index and the id map together. Its id, depth and kind
// must be set beforehand, since they decide the position and the keys.
void InsertLayer(RoomLayers* s, CLayer* n)
{
    CLayer* l = InsertionPoint(s, n);
    if (l) {
        // When the new layer goes before the head, l->prev is null and InsertAfter links it at the
        // front.
        s->layers.InsertAfter(l->prev, n);
    } else {
        s->layers.PushBack(n);
    }
    IndexAdd(s, n);
    s->layerMap.Insert(n->id, n);
}

// With a null room the layer is still allocated and returned, but it is linked nowhere.
CLayer* NewLayer(CRoom* room, int32_t depth, int32_t kind, bool managed)
{
    CLayer* layer = LayerPool_AllocLayer();
    layer->id = Layer_NextLayerId();
    layer->depth = depth;
    layer->kind = kind;
    layer->managed = managed;
    if (RoomLayers* s = Layer_RoomState(room)) InsertLayer(s, layer);
    return layer;
}

bool IsInstanceElement(const CLayerElement* e) { return e->kind == LAYER_ELEMENT_INSTANCE; }

// Null both for other kinds of element and for an instance element that still waits for its
// instance.
CInstance* BoundInstanceOf(const CLayerElement* e)
{
    return IsInstanceElement(e) ? static_cast<const CLayerInstanceElement*>(e)->instance : nullptr;
}

// This flag is not the INSTANCE_DEACTIVATED one that ReorderElement tests. A null instance counts
// as not held, so unbound elements are treated like active ones.
bool HeldDeactivated(const CInstance* i) { return i && (i->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST); }

// The id goes back to -1, the value Layer_PlaceInstance reads as having no layer assigned.
void ClearLayerFlags(CInstance* instance)
{
    Collision_SetLayerFlags(instance, instance->m_instanceFlags & ~kLayerFlags);
    instance->m_layerId = -1;
}

// The flags are built afresh from the layer's kind: a room layer gives INSTANCE_ON_LAYER alone, a
// GUI layer gives all three, and any other kind gives INSTANCE_ON_LAYER and INSTANCE_UI_LAYER. The
// list and the maps are not touched here.
void Bind(CLayerInstanceElement* e, const CLayer* layer, CInstance* instance)
{
    e->instance = instance;
    uint32_t flags = (instance->m_instanceFlags & ~kLayerFlags) | INSTANCE_ON_LAYER;
    if (layer->kind != LAYER_KIND_ROOM) flags |= INSTANCE_UI_LAYER;
    if (layer->kind == LAYER_KIND_GUI) flags |= INSTANCE_GUI_LAYER;
    Collision_SetLayerFlags(instance, flags);
    instance->m_layerId = layer->id;
    e->runtimeCreated = true;
}

// Only links the element; Layer_AddElement sets its layer pointer and enters it in the maps. Room
// layers ignore the element's order value, while the other kinds sort by it.
void PlaceElement(CLayer* layer, CLayerElement* e, bool append)
{
    LayerElementList& list = layer->elements;
    if (append) return list.PushBack(e);
    CLayerElement* after = nullptr;
    if (layer->kind == LAYER_KIND_ROOM) {
        if (IsInstanceElement(e)) return list.PushFront(e);
        // Skips the leading instances that are not held deactivated, so another element lands
        // right behind them. With an active instance A followed by sprite B, adding sprite C gives
        // A, C, B.
        for (CLayerElement* c = list.head; c && IsInstanceElement(c) && !HeldDeactivated(BoundInstanceOf(c)); c = c->next)
            after = c;
    } else {
        // Descending order; equal orders keep their arrival order.
        for (CLayerElement* c = list.head; c && c->order >= e->order; c = c->next) after = c;
    }
    // If nothing was passed, after is null and the element becomes the head. On a layer that is
    // not a room layer, orders 30, 20, 20, 10 plus a new 20 put it behind the second 20.
    list.InsertAfter(after, e);
}

// Deactivated instances go to the back and active ones to the front, which keeps the runs that
// PlaceElement and MergeLayer look for. It works on the list directly, so a managed layer holding
// just this element is not destroyed while briefly empty.
void ReorderElement(CLayerInstanceElement* e, CInstance* instance)
{
    CLayer* layer = e->layer;
    if (!layer || layer->kind != LAYER_KIND_ROOM) return;
    layer->elements.Unlink(e);
    if (instance->m_instanceFlags & INSTANCE_DEACTIVATED) {
        layer->elements.PushBack(e);
    } else {
        layer->elements.PushFront(e);
    }
}

// The lastFound shortcut must go along with the map entry: the record returns to the pool and may
// be handed out again as a different element. The instance map is left to the callers.
void Forget(RoomLayers* s, CLayerElement* e)
{
    s->elementMap.Remove(e->id);
    if (s->lastFound == e) s->lastFound = nullptr;
}

// The element's instance when it is bound to one that still lives: an
// element may outlive its instance (freed with the game).
CInstance* LiveInstance(const CLayerInstanceElement* e)
{
    // The stored pointer is only compared, not followed, until the lookup by id has returned the
    // same address.
    return e->instance && Instance_FindById(e->instanceId) == e->instance ? e->instance : nullptr;
}

// The instance is passed in already checked by LiveInstance, and null means unbound or gone. The
// caller must have dropped the element from the id map through Forget.
void RemoveInstanceElement(RoomLayers* s, CLayer* layer, CLayerInstanceElement* e, CInstance* instance,
                           bool destroyInstance)
{
    s->instanceMap.Remove(e->instanceId);
    // Copied out because freeing the element resets its record, and the id is still needed for the
    // destroy call.
    const int32_t id = e->instanceId;
    layer->elements.Unlink(e);
    LayerPool_FreeInstanceElement(e);
    if (!instance) return;
    // With INSTANCE_ON_LAYER cleared, a Layer_RemoveInstance call made during the destroy returns
    // at its first check instead of looking for the freed element.
    ClearLayerFlags(instance);
    // Unlinked first: the Destroy event may act on this layer again.
    if (destroyInstance && id != -14) Instance_DestroyTarget(instance, instance, id, true, false);
}

bool KnownKind(uint32_t kind)
{
    // The tile list value lies inside the range but LayerPool_FreeElement has no case for it.
    // Callers strip the removal mark first, or the value would fall outside the range.
    return kind >= LAYER_ELEMENT_BACKGROUND && kind <= LAYER_ELEMENT_TEXT && kind != LAYER_ELEMENT_TILE_LIST;
}

// Every element of `from` joins `to`: the leading run of active instances
// at its head, the rest before its first deactivated instance.
void MergeLayer(CRoom* room, CLayer* from, CLayer* to)
{
    // Element ids and instance ids do not change in a merge, so the element and instance maps stay
    // valid; only the layer pointers, the layer ids and the list links need updating.
    RoomLayers* s = Layer_RoomState(room);
    CLayerElement* lastActive = nullptr;
    for (CLayerElement* e = from->elements.head; e; e = e->next) {
        e->layer = to;
        CInstance* i = BoundInstanceOf(e);
        if (i) i->m_layerId = to->id;
        // Ends up as the last active instance of the source. Everything up to it counts as
        // leading, other kinds included: in A, sprite, B, text with A and B active, the first
        // three go to the head and the text does not.
        if (i && !HeldDeactivated(i)) lastActive = e;
    }
    // Found before anything moves, so that only the target's own elements are considered. Null
    // means the target holds no deactivated instance.
    CLayerElement* before = to->elements.head;
    while (before && !HeldDeactivated(BoundInstanceOf(before))) before = before->next;
    CLayerElement* headInsert = nullptr;
    for (CLayerElement* e = from->elements.head; e;) {
        // Saved first because Unlink clears the element's links.
        CLayerElement* next = e->next;
        const bool leading = lastActive != nullptr;
        if (e == lastActive) lastActive = nullptr;
        from->elements.Unlink(e);
        if (leading) {
            to->elements.InsertAfter(headInsert, e);
            // Each leading element goes behind the previous one, which keeps their order; the
            // first goes to the very front.
            headInsert = e;
        } else {
            // The previous link is read anew for each element, so each lands directly in front of
            // the same deactivated instance and the source order is kept. Without such an instance
            // the element goes to the tail.
            to->elements.InsertAfter(before ? before->prev : to->elements.tail, e);
        }
        e = next;
    }
    Layer_Unlink(s, from);
    s->layerMap.Remove(from->id);
    // The source list is empty by now, so releasing the layer frees none of the moved elements.
    // The caller's pointer to it is dead from here on.
    LayerPool_FreeLayer(from);
}

// Clamped truncation: script depths can be any double.
int32_t TruncatedDepth(float depth)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(depth)) return 0;
    // This is the largest float below 2 to the 31st; the next one up no longer fits an int32.
    // Values in between truncate toward zero, so -3.7 gives -3.
    if (depth >= 2147483520.0f) return INT32_MAX;
    if (depth <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(depth);
}

// Only managed layers qualify, so an instance placed by depth does not join a layer made by
// Layer_Create that happens to lie at the same depth.
CLayer* ManagedLayerAt(CRoom* room, int32_t depth)
{
    CLayer* layer = Layer_FindByDepth(room, depth, true);
    return layer ? layer : Layer_CreateManaged(room, depth);
}

// The maps are looked up only, never walked, so their size changes nothing
// but the time a batch of joins takes.
template <class Map>
void ReserveEntries(Map& map, int32_t more)
{
    // A map that has no table yet is set up before room is reserved in it.
    if (!map.Entries()) map.Init();
    map.Reserve(more);
}

}  // namespace

// Creates the state on first use. The lookups test room->layers themselves, so that asking about a
// room without layers allocates nothing.
RoomLayers* Layer_RoomState(CRoom* room)
{
    if (!room) return nullptr;
    if (!room->layers) room->layers = new RoomLayers();
    return room->layers;
}

// Appends without sorting and without entering the id map. The caller must add layers in list
// order, because InsertionPoint and Layer_FindByDepth rely on it, and Layer_FindById does not see
// the layer through this call alone.
void Layer_PushBack(RoomLayers* state, CLayer* layer)
{
    state->layers.PushBack(layer);
    IndexAdd(state, layer);
}

// The id map entry and the record stay with the caller, as in Layer_Destroy and MergeLayer.
void Layer_Unlink(RoomLayers* state, CLayer* layer)
{
    IndexRemove(state, layer);
    state->layers.Unlink(layer);
}

// The name is copied, so the caller keeps its own string; CLayer::Release frees the copy. Not
// being managed, the layer stays when its last element leaves.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name, int32_t kind)
{
    CLayer* layer = NewLayer(room, depth, kind, false);
    if (name) layer->name = strdup(name);
    return layer;
}

// A managed layer has no name and goes away when Layer_RemoveInstanceFromLayer,
// Layer_ProcessPendingRemovals or, on request, Layer_RemoveElementById takes its last element.
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth) { return NewLayer(room, depth, LAYER_KIND_ROOM, true); }

CLayer* Layer_FindById(CRoom* room, int32_t id)
{
    return room && room->layers ? room->layers->layerMap.Find(id) : nullptr;
}

// The walk from the head stops at the first deeper layer: the other kinds
// come first, then the room layers in ascending depth, of which only those
// of the depth itself need looking at.
CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool managedOnly)
{
    if (!room || !room->layers) return nullptr;
    RoomLayers* s = room->layers;
    for (CLayer* l = s->layers.head; l && l->kind != LAYER_KIND_ROOM; l = l->next) {
        if (l->depth > depth) return nullptr;
        if (l->depth == depth && (l->managed || !managedOnly)) return l;
    }
    const auto at = s->roomLayersByDepth.find(depth);
    if (at == s->roomLayersByDepth.end()) return nullptr;
    // Looks at each layer of this depth: with a named and then a managed layer at 100, a
    // managedOnly search passes the first and returns the second.
    for (CLayer* l = FirstOfItsDepth(at->second); l && l->depth == depth; l = l->next)
        if (l->managed || !managedOnly) return l;
    return nullptr;
}

// Case is ignored, unnamed layers are skipped, and the first match in list order wins when names
// repeat.
CLayer* Layer_FindByName(CRoom* room, const char* name)
{
    if (!room || !room->layers || !name) return nullptr;
    for (CLayer* l = room->layers->layers.head; l; l = l->next)
        if (l->name && strcasecmp(l->name, name) == 0) return l;
    return nullptr;
}

void Layer_Destroy(CRoom* room, int32_t id)
{
    CLayer* layer = Layer_FindById(room, id);
    // Destroying an instance can lead back here, for example through Layer_RemoveInstanceFromLayer
    // emptying a managed layer. The flag makes the inner call return, so the layer is not freed
    // while the outer call still uses it.
    if (!layer || layer->destroying) return;
    layer->destroying = true;
    // The head is read again on each pass because the removal of an instance may change the list.
    while (CLayerElement* e = layer->elements.head) {
        // A record left in the pending set would be visited by the next pass after it had gone
        // back to the pool.
        g_pendingRemoval.Remove(e);
        e->kind &= ~kLayerElementRemovalPending;
        Layer_RemoveElement(room, layer, e, true);
    }
    Layer_Unlink(room->layers, layer);
    room->layers->layerMap.Remove(layer->id);
    LayerPool_FreeLayer(layer);
}

// For a layer whose id, depth and kind are already filled in. Unlike Layer_PushBack it finds the
// sorted position and enters the id map.
void Layer_Insert(CRoom* room, CLayer* layer)
{
    if (RoomLayers* s = Layer_RoomState(room)) InsertLayer(s, layer);
}

// A merge frees the given layer, so callers must not use the pointer after a call with merge set.
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (!room || !layer || layer->depth == depth) return;
    RoomLayers* s = Layer_RoomState(room);
    const bool lower = depth < layer->depth;
    // The index is keyed by depth, so the entry is removed under the old value and added again
    // under the new one.
    IndexRemove(s, layer);
    layer->depth = depth;
    IndexAdd(s, layer);
    const bool merging = merge && layer->managed;
    CLayer* stop = lower ? layer->prev : layer->next;
    // Passes neighbours of the same kind, equals included. With 0, 100, 100, 200, lowering the 200
    // to 100 puts it in front of both 100s, and raising the 0 to 100 puts it behind both.
    while (stop && stop->kind == layer->kind && (lower ? stop->depth >= depth : stop->depth <= depth)) {
        if (merging && stop->depth == depth && stop->managed) return MergeLayer(room, layer, stop);
        stop = lower ? stop->prev : stop->next;
    }
    // No neighbour was passed, so the layer already stands in the right place.
    if (stop == (lower ? layer->prev : layer->next)) return;
    s->layers.Unlink(layer);
    if (lower) {
        // A null stop means every layer before it was passed, and it becomes the head.
        s->layers.InsertAfter(stop, layer);
    } else {
        s->layers.InsertAfter(stop ? stop->prev : s->layers.tail, layer);
    }
}

// The element's id, and for an instance element its instanceId, must be set before the call, since
// they become the map keys.
void Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append)
{
    RoomLayers* s = Layer_RoomState(room);
    if (!s || !layer || !element) return;
    PlaceElement(layer, element, append);
    element->layer = layer;
    s->elementMap.Insert(element->id, element);
    if (IsInstanceElement(element)) {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        s->instanceMap.Insert(e->instanceId, e);
    }
}

// Either binds an element that already waits for this instance or creates one. An instance that is
// already on a layer is left alone, so moving it requires a removal first.
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance, int32_t order)
{
    if (!room || !layer || !instance || (instance->m_instanceFlags & INSTANCE_ON_LAYER)) return;
    RoomLayers* s = Layer_RoomState(room);
    CLayerInstanceElement* e = s->instanceMap.Find(instance->m_id);
    // An element without an instance is a waiting one and may be taken; one that is bound means
    // the instance id is already in use here.
    if (e && e->instance) {
        g_DebugConsole.Output("Attempting to add instance %d multiple times to a layer\n", instance->m_id);
        return;
    }
    const bool reused = e != nullptr;
    if (!reused) {
        e = LayerPool_AllocInstanceElement();
        e->id = Layer_NextElementId();
        e->instanceId = instance->m_id;
        // Only a new element takes the order argument; a waiting one keeps its own.
        e->order = order;
    }
    Bind(e, layer, instance);
    // The instance takes on the layer's depth, whatever depth it had before.
    instance->m_depth = static_cast<float>(layer->depth);
    if (!reused) {
        // A held deactivated instance is appended, which keeps it behind the active ones.
        Layer_AddElement(room, layer, e, HeldDeactivated(instance));
    } else if (instance->m_instanceFlags & INSTANCE_DEACTIVATED) {
        // A waiting element otherwise keeps its place in the list; only a deactivated instance
        // sends it to the back.
        ReorderElement(e, instance);
    }
}

void Layer_ReorderInstance(CRoom* room, CInstance* instance)
{
    // Finding the layer also proves that the room and its layer state exist, which the next line
    // depends on.
    if (!instance || !(instance->m_instanceFlags & INSTANCE_ON_LAYER) || !Layer_FindById(room, instance->m_layerId)) return;
    if (CLayerInstanceElement* e = room->layers->instanceMap.Find(instance->m_id)) ReorderElement(e, instance);
}

void Layer_RemoveInstance(CRoom* room, CInstance* instance)
{
    if (!instance || !(instance->m_instanceFlags & INSTANCE_ON_LAYER)) return;
    if (CLayer* layer = Layer_FindById(room, instance->m_layerId)) return Layer_RemoveInstanceFromLayer(room, layer, instance);
    // The layer id leads nowhere any more, so only the instance's own marks are left to reset.
    ClearLayerFlags(instance);
}

// Detaches the instance and frees its element, but does not destroy the instance. The layer itself
// may be gone on return if it was managed and this was its last element.
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !room->layers || !layer || !instance || !(instance->m_instanceFlags & INSTANCE_ON_LAYER)) return;
    RoomLayers* s = room->layers;
    CLayerInstanceElement* e = s->instanceMap.Find(instance->m_id);
    if (!e || !e->layer) return;
    // On a mismatch nothing is changed, neither the maps nor the flags.
    if (e->layer != layer) {
        g_DebugConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->m_id,
                              layer->id);
        return;
    }
    Forget(s, e);
    s->instanceMap.Remove(instance->m_id);
    layer->elements.Unlink(e);
    LayerPool_FreeInstanceElement(e);
    ClearLayerFlags(instance);
    if (layer->managed && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

// An emptied managed layer is left standing; callers that want it gone check the count themselves.
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance)
{
    RoomLayers* s = Layer_RoomState(room);
    if (!s || !layer || !element) return;
    const uint32_t kind = element->kind & ~kLayerElementRemovalPending;
    if (!KnownKind(kind)) {
        Error_Raise("Trying to remove layer element of unknown type: %d\n", static_cast<int32_t>(element->kind));
        return;
    }
    Forget(s, element);
    g_pendingRemoval.Remove(element);
    CInstance* instance = nullptr;
    // Resolved while the element still holds its binding, before its runtime part is torn down and
    // the record is reset.
    if (kind == LAYER_ELEMENT_INSTANCE) instance = LiveInstance(static_cast<CLayerInstanceElement*>(element));
    LayerElement_DestroyRuntime(room, element);
    if (kind == LAYER_ELEMENT_INSTANCE)
        return RemoveInstanceElement(s, layer, static_cast<CLayerInstanceElement*>(element), instance, destroyInstance);
    layer->elements.Unlink(element);
    LayerPool_FreeElement(element);
}

CLayerElement* Layer_FindElement(CRoom* room, int32_t id, CLayer** layerOut)
{
    if (layerOut) *layerOut = nullptr;
    if (!room || !room->layers) return nullptr;
    RoomLayers* s = room->layers;
    // Repeated lookups of the same id skip the map. Forget clears the shortcut when the element is
    // removed.
    CLayerElement* e = s->lastFound && s->lastFound->id == id ? s->lastFound : s->elementMap.Find(id);
    if (!e) return nullptr;
    s->lastFound = e;
    if (layerOut) *layerOut = e->layer;
    return e;
}

void Layer_RemoveElementById(CRoom* room, int32_t id, bool destroyEmptyManaged, bool destroyInstance)
{
    CLayer* layer;
    CLayerElement* e = Layer_FindElement(room, id, &layer);
    if (!e) return;
    Layer_RemoveElement(room, layer, e, destroyInstance);
    // Checked after the removal, when the count no longer includes the element.
    if (destroyEmptyManaged && layer && layer->managed && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

// Returns the new id, or -1 when an argument is null. The id is assigned before the element is
// added because the map is keyed by it.
int32_t Layer_AddElementNewId(CRoom* room, CLayer* layer, CLayerElement* element, bool createRuntime)
{
    if (!room || !layer || !element) return -1;
    element->id = Layer_NextElementId();
    Layer_AddElement(room, layer, element, false);
    if (createRuntime) LayerElement_CreateRuntime(room, layer, element);
    return element->id;
}

// Works on the current room, not on the one chosen with Layer_SetTargetRoom.
int32_t Layer_AddElementAtDepth(int32_t depth, CLayerElement* element)
{
    CRoom* room = g_World.room;
    if (!room || !element) return -1;
    return Layer_AddElementNewId(room, ManagedLayerAt(room, depth), element, true);
}

// The element stays on its layer and can still be found until Layer_ProcessPendingRemovals runs.
void Layer_MarkForRemoval(CLayerElement* element)
{
    if (!element) return;
    element->kind |= kLayerElementRemovalPending;
    g_pendingRemoval.Insert(element, element);
}

void Layer_ProcessPendingRemovals(CRoom* room)
{
    if (g_pendingRemoval.Count() == 0) return;
    // Copied out first, since Layer_RemoveElement also removes from the pending map and would
    // change the table during the walk. The elements come in table order, not in the order they
    // were marked.
    std::vector<CLayerElement*> marked;
    const auto* entries = g_pendingRemoval.Entries();
    for (int32_t i = 0; entries && i < g_pendingRemoval.Capacity(); ++i)
        if (entries[i].hash) marked.push_back(entries[i].value);
    g_pendingRemoval.Free();
    for (CLayerElement* e : marked) {
        e->kind &= ~kLayerElementRemovalPending;
        // Kept because the element's record is reset by the removal.
        CLayer* layer = e->layer;
        // The instance of a removed element lives on and only loses its layer flags and layer id.
        Layer_RemoveElement(room, layer, e, false);
        if (layer && layer->managed && layer->elements.count == 0) Layer_Destroy(room, layer->id);
    }
}

void Layer_SetTargetRoom(int32_t index) { g_targetRoom = index; }
int32_t Layer_GetTargetRoomIndex() { return g_targetRoom; }

CRoom* Layer_GetTargetRoom()
{
    const int32_t t = g_targetRoom;
    if (t < 0) return g_World.room;
    const auto index = static_cast<size_t>(t);
    // A running room counts only if it is persistent. With target 3 and a running room 3 that is
    // not persistent, the template at 3 is used, and the current room if there is none.
    if (index < g_Rooms.running.size() && g_Rooms.running[index] && g_Rooms.running[index]->persistent)
        return g_Rooms.running[index];
    if (index < g_Rooms.templates.size() && g_Rooms.templates[index]) return g_Rooms.templates[index];
    return g_World.room;
}

// Tries the layer named by the instance's layer id, then the layer where an unbound element waits
// for it, then a managed layer at its depth.
void Layer_PlaceInstance(CRoom* room, CInstance* instance)
{
    if (!room || !instance || (instance->m_instanceFlags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = instance->m_layerId != -1 ? Layer_FindById(room, instance->m_layerId) : nullptr;
    // A room's data layer lists its instances: the element waits there.
    if (!layer && room->layers)
        if (CLayerInstanceElement* e = room->layers->instanceMap.Find(instance->m_id); e && !e->instance) layer = e->layer;
    if (!layer) layer = ManagedLayerAt(room, TruncatedDepth(instance->m_depth));
    Layer_AddInstance(room, layer, instance, 0);
}

void Layer_ReserveInstances(CRoom* room, int32_t count)
{
    RoomLayers* s = Layer_RoomState(room);
    if (!s || count <= 0) return;
    ReserveEntries(s->elementMap, count);
    ReserveEntries(s->instanceMap, count);
}

// Null for a managed layer, which has no name to carry; Layer_PlaceCarried then places the
// instance by depth.
const char* Layer_InstanceLayerName(CRoom* room, CInstance* instance)
{
    if (!instance || !(instance->m_instanceFlags & INSTANCE_ON_LAYER)) return nullptr;
    const CLayer* layer = Layer_FindById(room, instance->m_layerId);
    return layer && !layer->managed ? layer->name : nullptr;
}

void Layer_PlaceCarried(CRoom* room, CInstance* instance, const char* layerName)
{
    if (!room || !instance) return;
    // Must come first: Layer_AddInstance ignores an instance that still has INSTANCE_ON_LAYER.
    Layer_RemoveInstance(room, instance);
    const int32_t depth = TruncatedDepth(instance->m_depth);
    // A layer of that name may lie at another depth, and the instance then takes over that depth.
    CLayer* layer = layerName ? Layer_FindByName(room, layerName) : nullptr;
    if (!layer && layerName) layer = Layer_Create(room, depth, layerName, LAYER_KIND_ROOM);
    if (!layer) layer = ManagedLayerAt(room, depth);
    Layer_AddInstance(room, layer, instance, 0);
}

void Layer_ApplyDepthChange(CRoom* room, CInstance* instance)
{
    if (!instance || !(instance->m_instanceFlags & INSTANCE_ON_LAYER)) return;
    CLayer* layer = Layer_FindById(room, instance->m_layerId);
    const int32_t depth = TruncatedDepth(instance->m_depth);
    if (!layer || layer->depth == depth) return;
    // A managed layer of one instance follows it when the step is small.
    const int64_t step = static_cast<int64_t>(depth) - layer->depth;
    // From depth 100, a change to 119 moves the layer itself, while 120 moves the instance to the
    // managed layer there. The difference is taken in 64 bits because two int32 depths can be too
    // far apart for 32.
    if (layer->managed && layer->elements.count == 1 && step > -20 && step < 20)
        return Layer_SetDepth(room, layer, depth, true);
    // This may destroy the old layer, so its pointer is not used afterwards.
    Layer_RemoveInstance(room, instance);
    Layer_AddInstance(room, ManagedLayerAt(room, depth), instance, 0);
}
