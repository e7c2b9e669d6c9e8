/*
 * Ties each particle system to the layer element it sits on, through the element id stored in the
 * system, where -1 means no element. Moving a system removes its old element and places a fresh
 * one, either on a given layer or on the managed layer at its depth. Depth changes are queued by
 * slot index and carried out together by ParticleSystem_ApplyPendingDepths. At a room change
 * ParticleSystem_UnlinkLayers must run before ParticleSystem_RelinkLayers, as it fills the list of
 * layer names that the latter uses up.
 */
#include "particles/ParticleRooms.h"

#include "particles/ParticleSystem.h"

#include "layers/Layer.h"
#include "world/Instance.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Slot indices waiting for a move, each at most once.
std::vector<int32_t> g_pendingDepth;
std::vector<std::string> g_rememberedLayer;  // one per system slot; empty: none

CLayerParticleElement* NewElement(int32_t system)
{
    CLayerParticleElement* element = LayerPool_AllocParticleElement();
    element->systemId = system;
    return element;
}

// Places a fresh element on the layer (new id, runtime made) for the system.
void PlaceOnLayer(CParticleSystem* ps, int32_t index, CLayer* layer)
{
    CLayerParticleElement* element = NewElement(index);
    element->id = Layer_NextElementId();
    Layer_AddElement(g_World.room, layer, element, false);
    LayerElement_CreateRuntime(g_World.room, layer, element);
    ps->elementId = element->id;
}

// Places a fresh element on the managed layer at the system's depth.
void PlaceAtDepth(CParticleSystem* ps, int32_t index)
{
    CLayerParticleElement* element = NewElement(index);
    ps->elementId = Layer_AddElementAtDepth(Particle_Truncate(ps->depth), element);
    // When no place was found the element is handed back to its pool, and the system is left
    // without one.
    if (ps->elementId < 0) LayerPool_FreeElement(element);
}

void RemoveElement(CParticleSystem* ps)
{
    Layer_RemoveElementById(g_World.room, ps->elementId, true, false);
    ps->elementId = -1;
}

}  // namespace

CLayerParticleElement* ParticleSystem_CreateElement(int32_t layerId)
{
    CRoom* room = g_World.room;
    CLayer* layer = nullptr;
    if (layerId != -1) {
        CRoom* target = Layer_GetTargetRoom();
        layer = Layer_FindById(target, layerId);
        if (!layer) return nullptr;
        // The layer was looked up only to check the id; an element in the current room cannot lie
        // on another room's layer.
        if (target != room) layer = nullptr;
    }
    // The element belongs to no system yet; ParticleSystem_Create links the two when it is given
    // the element.
    CLayerParticleElement* element = NewElement(-1);
    if (!room) return element;
    if (!layer) {
        layer = Layer_FindByDepth(room, 0, true);
        if (!layer) layer = Layer_CreateManaged(room, 0);
    }
    if (Layer_AddElementNewId(room, layer, element, true) < 0) {
        LayerPool_FreeElement(element);
        return nullptr;
    }
    return element;
}

void ParticleSystem_SetDepth(int32_t index, float depth)
{
    CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    // The depth is stored at once, but the element stays put until the queue is applied. Setting
    // depth 10 and then -5 before that causes a single move, to -5.
    ps->depth = depth;
    if (std::find(g_pendingDepth.begin(), g_pendingDepth.end(), index) == g_pendingDepth.end())
        g_pendingDepth.push_back(index);
}

void ParticleSystem_ApplyPendingDepths()
{
    if (g_pendingDepth.empty()) return;
    for (int32_t index : g_pendingDepth) {
        CParticleSystem* ps = ParticleSystem_Get(index);
        // The system may have been destroyed since it was queued.
        if (!ps) continue;
        RemoveElement(ps);
        PlaceAtDepth(ps, index);
    }
    g_pendingDepth.clear();
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId)
{
    CParticleSystem* ps = ParticleSystem_Get(index);
    if (!ps) return;
    RemoveElement(ps);
    CRoom* target = Layer_GetTargetRoom();
    CLayer* layer = Layer_FindById(target, layerId);
    if (layer && target == g_World.room) {
        PlaceOnLayer(ps, index, layer);
        // The system takes over the layer's depth, so a later placement by depth lands at the same
        // level.
        ps->depth = static_cast<float>(layer->depth);
        return;
    }
    PlaceAtDepth(ps, index);
}

int32_t ParticleSystem_LayerId(int32_t index)
{
    const CParticleSystem* ps = ParticleSystem_Get(index);
    CLayer* layer = nullptr;
    if (ps) Layer_FindElement(g_World.room, ps->elementId, &layer);
    return layer ? layer->id : -1;
}

void ParticleSystem_UnlinkLayers()
{
    // Clears names left from an earlier room end and gives each slot an empty one.
    g_rememberedLayer.assign(static_cast<size_t>(ParticleSystem_TableLength()), std::string());
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        CParticleSystem* ps = ParticleSystem_Get(i);
        if (!ps) continue;
        CLayer* layer = nullptr;
        CLayerElement* element = Layer_FindElement(g_World.room, ps->elementId, &layer);
        if (ps->destroyAtRoomEnd) {
            // An element on a layer of the room's own keeps its place there
            // for the room's next visit, without a system.
            if (element && layer && !layer->managed) {
                static_cast<CLayerParticleElement*>(element)->systemId = -1;
                // This must come before the destruction, which removes the element whose id the
                // system still holds.
                ps->elementId = -1;
            }
            ParticleSystem_Destroy(i);
            continue;
        }
        // Managed layers are not remembered; their systems return by depth alone.
        if (layer && layer->name && !layer->managed) g_rememberedLayer[static_cast<size_t>(i)] = layer->name;
        RemoveElement(ps);
    }
}

void ParticleSystem_RelinkLayers()
{
    // Systems may have been created since the room end; their slots get an empty name.
    g_rememberedLayer.resize(static_cast<size_t>(ParticleSystem_TableLength()));
    CRoom* room = g_World.room;
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        CParticleSystem* ps = ParticleSystem_Get(i);
        // A system that already has an element in the new room keeps it.
        if (!ps || ps->elementId != -1) continue;
        const std::string& name = g_rememberedLayer[static_cast<size_t>(i)];
        if (!name.empty() && room) {
            CLayer* layer = Layer_FindByName(room, name.c_str());
            if (!layer) layer = Layer_Create(room, Particle_Truncate(ps->depth), name.c_str(), LAYER_KIND_ROOM);
            PlaceOnLayer(ps, i, layer);
        }
        // Covers systems with no remembered layer as well as those that could not be given one.
        if (ps->elementId == -1) PlaceAtDepth(ps, i);
    }
    g_rememberedLayer.clear();
}

// Both lists are keyed by slot index, so leftovers would act on whichever systems take those slots
// next.
void ParticleRooms_Reset()
{
    g_pendingDepth.clear();
    g_rememberedLayer.clear();
}
