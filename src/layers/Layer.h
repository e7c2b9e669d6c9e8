// Room layers as far as instances need them: layer records, instance
// elements, each room's depth-ordered layer list with its id maps, the
// process-wide id counters and the record pools. Main thread only.
#pragma once

#include "core/HashMap.h"

#include <cstdint>

class CInstance;
struct CRoom;
struct CLayer;

enum LayerElementKind : uint32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
};
// Bit of the kind word of an element waiting for deferred removal.
constexpr uint32_t kLayerElementRemovalPending = 0x10000;

enum LayerKind : int32_t {
    LAYER_KIND_ROOM = 1,
    LAYER_KIND_VIEW_UI = 2,
    LAYER_KIND_GUI = 4,
};

struct CLayerElement {
    uint32_t kind = 0;
    int32_t id = -1;
    bool runtimeCreated = false;
    int32_t order = 0;
    CLayer* layer = nullptr;
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

struct CLayerInstanceElement : CLayerElement {
    CLayerInstanceElement() { kind = LAYER_ELEMENT_INSTANCE; }
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

struct LayerElementList {
    CLayerElement* head = nullptr;
    CLayerElement* tail = nullptr;
    int32_t count = 0;

    void Unlink(CLayerElement* e);
    void PushFront(CLayerElement* e);
    void PushBack(CLayerElement* e);
    // Links e after `after`; at the head when `after` is null.
    void InsertAfter(CLayerElement* after, CLayerElement* e);
};

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float xOffset = 0, yOffset = 0;
    float hspeed = 0, vspeed = 0;
    bool visible = true;
    bool destroying = false;
    bool managed = false;
    int32_t kind = LAYER_KIND_ROOM;
    char* name = nullptr;  // owned copy
    LayerElementList elements;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;

    // Frees the owned data; the record goes back to its defaults.
    void Release();
};

struct LayerList {
    CLayer* head = nullptr;
    CLayer* tail = nullptr;
    int32_t count = 0;

    void Unlink(CLayer* l);
    void PushFront(CLayer* l);
    void PushBack(CLayer* l);
    // Links l after `after`; at the head when `after` is null.
    void InsertAfter(CLayer* after, CLayer* l);
};

// A room's layer state, made when the room first needs it.
struct RoomLayers {
    LayerList layers;
    IntHashMap<CLayer> layerMap;
    IntHashMap<CLayerElement> elementMap;
    IntHashMap<CLayerInstanceElement> instanceMap;
    CLayerElement* lastFound = nullptr;
};

// The room's layer state, made on first use; null for a null room.
RoomLayers* Layer_RoomState(CRoom* room);

CLayer* LayerPool_AllocLayer();
void LayerPool_FreeLayer(CLayer* layer);
CLayerInstanceElement* LayerPool_AllocInstanceElement();
void LayerPool_FreeInstanceElement(CLayerInstanceElement* element);
// Records handed out so far by the pool batches (layers, instance elements).
int32_t LayerPool_LayerBatchSize();
int32_t LayerPool_InstanceElementBatchSize();

// Id counters.
int32_t Layer_NextElementId();
int32_t Layer_NextLayerId();
// A room built from the data file raises the highest data layer id.
void Layer_NoteDataLayerId(int32_t id);

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name, int32_t kind);
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
CLayer* Layer_FindById(CRoom* room, int32_t id);
CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool managedOnly);
// The first layer whose name matches without regard to ASCII case.
CLayer* Layer_FindByName(CRoom* room, const char* name);
void Layer_Destroy(CRoom* room, int32_t id);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance, int32_t order);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_ClearRoomLayers(CRoom* room);

// The instance's placement on joining a room: its stored layer when the
// room has it, else the first managed layer at its truncated depth (made
// when missing).
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
// The deferred depth change of one instance on a layer.
void Layer_ApplyDepthChange(CRoom* room, CInstance* instance);
void Layer_RoomStartCreateRuntime(CRoom* room);
void Layer_RoomEndDestroyRuntime(CRoom* room);

// Registers instance_create_layer.
void Layer_RegisterFunctions();
// Fills the world's layer hooks and adds the layer built-ins' registrar.
void Layers_Install();
