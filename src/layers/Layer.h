// Room layers: layer records and their nine element kinds, each room's
// depth-ordered layer list with its id maps, the process-wide id counters
// and the record pools, and the operations through which the engine
// changes a room's layers. Main thread only.
#pragma once

#include "core/HashMap.h"
#include "core/RValue.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

class CInstance;
class CLayerWrapper;
struct CRoom;
struct CLayer;
struct FunctionEntry;
struct TextTrackSettings;

enum LayerElementKind : uint32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_TILE_LIST = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE = 6,
    LAYER_ELEMENT_TILE = 7,
    LAYER_ELEMENT_SEQUENCE = 8,
    LAYER_ELEMENT_TEXT = 9,
};
// Bit of the kind word of an element waiting for deferred removal.
constexpr uint32_t kLayerElementRemovalPending = 0x10000;

enum LayerKind : int32_t {
    LAYER_KIND_ROOM = 1,
    LAYER_KIND_VIEW_UI = 2,
    LAYER_KIND_GUI = 4,
};

// Tilemap cell word.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 0x10000000;
constexpr uint32_t kTileFlip = 0x20000000;
constexpr uint32_t kTileRotate = 0x40000000;
inline uint32_t TileData_Index(uint32_t cell) { return cell & kTileIndexMask; }
// Applied where cells are checked against their tile set or drawn.
extern uint32_t g_TilemapGlobalMask;

// --- Elements -----------------------------------------------------------------------

struct CLayerElement {
    uint32_t kind = 0;
    int32_t id = -1;
    bool runtimeCreated = false;
    int32_t order = 0;
    const char* name = nullptr;  // into the data file image, or a layer's name
    CLayer* layer = nullptr;
    void* source = nullptr;  // the UI-layer element that made this one
    float* clip = nullptr;   // owned left, top, right, bottom
    CLayerElement* next = nullptr;
    CLayerElement* prev = nullptr;
};

struct LayerBackgroundSettings {
    bool visible;
    bool foreground;
    int32_t spriteIndex;
    bool htiled;
    bool vtiled;
    float xScale;
    float yScale;
    bool stretch;
    uint32_t blend;  // 0xBBGGRR
    float alpha;
    float imageIndex;
    float imageSpeed;
    int32_t speedType;
};

struct CLayerBackgroundElement : CLayerElement {
    CLayerBackgroundElement() { kind = LAYER_ELEMENT_BACKGROUND; }
    LayerBackgroundSettings* settings = nullptr;  // owned
};

struct CLayerInstanceElement : CLayerElement {
    CLayerInstanceElement() { kind = LAYER_ELEMENT_INSTANCE; }
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

struct CLayerSpriteElement : CLayerElement {
    CLayerSpriteElement() { kind = LAYER_ELEMENT_SPRITE; }
    int32_t spriteIndex = -1;
    float sequenceHeadPosition = 0;
    float sequenceHeadDirection = 1.0f;
    float imageIndex = 0;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xScale = 1, yScale = 1;
    float angle = 0;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1;
    float x = 0, y = 0;
    bool htiled = false, vtiled = false;
    int32_t tiling[4] = {0, 0, 0, 0};
};

struct CLayerTilemapElement : CLayerElement {
    CLayerTilemapElement() { kind = LAYER_ELEMENT_TILEMAP; }
    int32_t tileSet = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float frame = 0;
    // Width × height words row by row; a template's point at the packed
    // stream in the data file image instead.
    uint32_t* cells = nullptr;
    uint32_t mask = 0x7FFFFFFF;
};

struct CLayerParticleElement : CLayerElement {
    CLayerParticleElement() { kind = LAYER_ELEMENT_PARTICLE; }
    int32_t systemId = -1;
    int32_t assetIndex = -1;
    float xScale = 1, yScale = 1;
    float angle = 0;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    float x = 0, y = 0;
};

struct CLayerTileElement : CLayerElement {
    CLayerTileElement() { kind = LAYER_ELEMENT_TILE; }
    bool visible = false;
    int32_t index = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float xScale = 1, yScale = 1;
    float saved = 0;  // kept for saved games only
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1;
    int32_t sourceLeft = 0, sourceTop = 0;
};

struct CLayerSequenceElement : CLayerElement {
    CLayerSequenceElement() { kind = LAYER_ELEMENT_SEQUENCE; }
    int32_t sequenceIndex = -1;
    int32_t instanceId = -1;
    float speedScale = 1;
    int32_t speedType = 0;
    float xScale = 1, yScale = 1;
    float angle = 0;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1;
    float x = 0, y = 0;
    float headPosition = 0;
    uint64_t changed = 0;
};

struct CLayerTextElement : CLayerElement {
    CLayerTextElement() { kind = LAYER_ELEMENT_TEXT; }
    float x = 0, y = 0;
    int32_t font = -1;
    float xScale = 1, yScale = 1;
    float angle = 0;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    float xOrigin = 0, yOrigin = 0;
    const char* text = nullptr;  // into the image, or owned
    int32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0;
    float frameWidth = -1, frameHeight = -1;
    bool wrap = false;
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

// --- Layers ---------------------------------------------------------------------

struct LayerEffectParam {
    enum : int32_t { kFloats = 1, kWords = 2, kBytes = 3, kStrings = 4 };
    char* name = nullptr;
    int32_t valueKind = kFloats;
    int32_t count = 0;
    void* values = nullptr;  // count floats, words, bytes or owned strings
};

struct LayerEffectData {
    char* type = nullptr;
    int32_t paramCount = 0;
    LayerEffectParam* params = nullptr;
    bool singleLayer = true;  // false for an effect layer, which acts on those below
};
void LayerEffectData_Free(LayerEffectData* data);
LayerEffectData* LayerEffectData_Copy(const LayerEffectData* source);

struct CLayer {
    CLayer();

    int32_t id = -1;
    int32_t depth = 0;
    float xOffset = 0, yOffset = 0;
    float hspeed = 0, vspeed = 0;
    bool visible = true;
    bool destroying = false;
    int32_t savedViewport[4] = {0, 0, 0, 0};
    float savedCameraView[4] = {0, 0, 0, 0};
    float savedCameraAngle = 0;
    bool managed = false;
    int32_t kind = LAYER_KIND_ROOM;
    const char* name = nullptr;  // into the image, or an owned copy
    RValue beginScript;
    RValue endScript;
    bool effectApplied = true;
    bool effectEnabled = true;
    RValue effect;
    LayerEffectData* effectData = nullptr;  // owned
    int32_t shader = -1;
    // The particle system the built-in effects made on this layer, with the
    // serial it was stamped with (a later system in its slot is not it).
    int32_t effectSystem = -1;
    uint32_t effectSystemSerial = 0;
    LayerElementList elements;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
    CLayerWrapper* wrapper = nullptr;

    // Frees the owned data (name, effect data, values, wrapper) and pools
    // every element; the record keeps its other fields.
    void Release();
    // Store a value with the collector's bookkeeping; the script setters
    // raise "<name> :: invalid script reference" for other kinds.
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    void SetEffect(const RValue& value);
    bool HasBeginScript() const;
    bool HasEndScript() const;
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
    // The room-kind layers of the list by depth (they follow the other
    // kinds, in ascending depth), so that a depth is found without a walk.
    std::multimap<int32_t, CLayer*> roomLayersByDepth;
    IntHashMap<CLayer> layerMap;
    IntHashMap<CLayerElement> elementMap;
    IntHashMap<CLayerInstanceElement> instanceMap;
    CLayerElement* lastFound = nullptr;
    std::vector<int32_t> sequenceElements;
};

// The room's layer state, made on first use; null for a null room.
RoomLayers* Layer_RoomState(CRoom* room);
// Links the layer at the end of the room's list, or unlinks it, keeping
// the depth index.
void Layer_PushBack(RoomLayers* state, CLayer* layer);
void Layer_Unlink(RoomLayers* state, CLayer* layer);
// Whether a name, text or cell array lies in the data file image (and so
// is never freed).
bool Layer_InImage(const void* p);

// --- Pools ---------------------------------------------------------------------------

// Fills every pool with its first batch on the first call of the run; on
// every call resets the global tilemap mask.
void LayerPool_Prepare();
CLayer* LayerPool_AllocLayer();
void LayerPool_FreeLayer(CLayer* layer);
CLayerBackgroundElement* LayerPool_AllocBackgroundElement();
CLayerInstanceElement* LayerPool_AllocInstanceElement();
CLayerSpriteElement* LayerPool_AllocSpriteElement();
CLayerTilemapElement* LayerPool_AllocTilemapElement();
CLayerParticleElement* LayerPool_AllocParticleElement();
CLayerTileElement* LayerPool_AllocTileElement();
CLayerSequenceElement* LayerPool_AllocSequenceElement();
CLayerTextElement* LayerPool_AllocTextElement();
// Frees what the element owns (settings, cells, text, clip), resets it and
// returns it to the pool of its kind.
void LayerPool_FreeElement(CLayerElement* element);
void LayerPool_FreeInstanceElement(CLayerInstanceElement* element);
// The next batch size of a pool, by element kind (0: layers).
int32_t LayerPool_BatchSize(uint32_t kind);

// --- Id counters ---------------------------------------------------------------------

int32_t Layer_NextElementId();
int32_t Layer_NextLayerId();
// A room built from the data file raises the highest data layer id.
void Layer_NoteDataLayerId(int32_t id);

// --- Operations --------------------------------------------------------------------------

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name, int32_t kind);
CLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
// Links a layer into the room's list by the layer order and registers it.
void Layer_Insert(CRoom* room, CLayer* layer);
CLayer* Layer_FindById(CRoom* room, int32_t id);
CLayer* Layer_FindByDepth(CRoom* room, int32_t depth, bool managedOnly);
// The first layer whose name matches without regard to ASCII case.
CLayer* Layer_FindByName(CRoom* room, const char* name);
void Layer_Destroy(CRoom* room, int32_t id);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance, int32_t order);
void Layer_ReorderInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
// The layer and on_ui_layer variables of instances.
void Layer_InstallInstanceVariables();
void Layer_AddElement(CRoom* room, CLayer* layer, CLayerElement* element, bool append);
int32_t Layer_AddElementNewId(CRoom* room, CLayer* layer, CLayerElement* element, bool createRuntime);
int32_t Layer_AddElementAtDepth(int32_t depth, CLayerElement* element);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance);
void Layer_RemoveElementById(CRoom* room, int32_t id, bool destroyEmptyManaged, bool destroyInstance);
CLayerElement* Layer_FindElement(CRoom* room, int32_t id, CLayer** layerOut);

// The room the layer built-ins act on: -1 the running room; a visited
// persistent room's stored state; a room template; else the running room.
void Layer_SetTargetRoom(int32_t index);
int32_t Layer_GetTargetRoomIndex();
CRoom* Layer_GetTargetRoom();

// Deferred removal: built-ins mark an element of the running room; the
// deferred-changes pass removes every marked element.
void Layer_MarkForRemoval(CLayerElement* element);
void Layer_ProcessPendingRemovals(CRoom* room);

// The instance's placement on joining a room: its stored layer when the
// room has it, else the first managed layer at its truncated depth (made
// when missing).
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
// Readies the room's element maps for that many more instances at once,
// instead of growing step by step as they join.
void Layer_ReserveInstances(CRoom* room, int32_t count);
// The name of the instance's layer when it is a named layer that is not
// managed, else null.
const char* Layer_InstanceLayerName(CRoom* room, CInstance* instance);
// A carried instance joins the room on the layer of that name (made at its
// depth when the room has none), else on a managed layer at its depth.
void Layer_PlaceCarried(CRoom* room, CInstance* instance, const char* layerName);
// The deferred depth change of one instance on a layer.
void Layer_ApplyDepthChange(CRoom* room, CInstance* instance);

// --- Room start and end ------------------------------------------------------------

void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);
void Layer_ClearRoomLayers(CRoom* room);
void Layer_DetachCarriedLayers(CRoom* room);
void Layer_AttachCarriedLayers(CRoom* room);
void Layer_RoomStartCreateRuntime(CRoom* room);
void Layer_RoomEndDestroyRuntime(CRoom* room);
void LayerElement_CreateRuntime(CRoom* room, CLayer* layer, CLayerElement* element);
void LayerElement_DestroyRuntime(CRoom* room, CLayerElement* element);
// Frees a carried layer (a UI layer no room owns) with its elements; their
// instances are left to the world. Nothing for a layer not carried.
void Layer_DestroyCarried(const CLayer* layer);
// The carried-layer list's length (UI layers while no room owns them).
int32_t Layer_CarriedCount();
// Frees every carried layer with its elements: the UI layers that no UI
// layer record owns (made by layer_create) once the rooms are gone.
void Layer_FreeCarriedLayers();
// The instance layer begin and end scripts run as; made on first need.
CInstance* Layer_ScriptInstance(bool create);
void Layer_ForgetScriptInstance();

// The step's animation of the room's layers: offsets move by the layer
// speeds; background, sprite and tilemap elements advance their frames.
void Layer_StepElementAnimation(CRoom* room);

// --- The data file -------------------------------------------------------------------------

// Builds the layer list at the file offset into a room template. False
// (with a load failure naming the room, the layer and the field) when a
// record leaves the file.
bool Layer_BuildRoomLayersFromData(CRoom* room, uint32_t roomIndex, uint32_t listOffset);
// A "Sequence" layer at depth 0 holding an element (head 0) for each index
// that names a sequence.
void Layer_AddRoomSequences(CRoom* room, const int32_t* sequences, uint32_t count);
// Unpacks runs from [packed, end) into at most `expected` cells; returns
// the cells the stream describes. A count other than `expected` prints
// "size mismatch got %d expected %d - sz=%d\n".
int32_t Tilemap_UnpackCells(const uint8_t* packed, const uint8_t* end, uint32_t* cells, int32_t expected);

// Hands instance_create_layer to the world's instance built-ins.
void Layer_InstallInstanceFunctions();
// The layer system's built-ins, in their fixed order.
void InitLayerFunctions();
// Registers room_get_info.
void RoomInfo_RegisterFunctions();
// What the layers ask of the particle systems above them. Unfilled:
// particle elements are kept and draw nothing.
struct LayerParticleHooks {
    // A room element's system made from its asset (the element takes its id).
    void (*createRuntime)(CRoom* room, CLayer* layer, CLayerParticleElement* element) = nullptr;
    void (*draw)(const CLayerParticleElement* element) = nullptr;
};
LayerParticleHooks& Layer_ParticleHooks();

// What the layers ask of the sequences above them. Unfilled: sequence
// elements play no instance and draw nothing, every sequence counts as
// missing, text elements draw nothing and the layer_sequence_* built-ins
// are absent.
struct LayerSequenceHooks {
    // The id of a new instance playing the element's sequence from its head
    // position at its speed scale; -1 for none.
    int32_t (*createInstance)(const CLayerSequenceElement* element) = nullptr;
    // The instance's create event, once the element counts as started.
    void (*started)(int32_t instanceId) = nullptr;
    // The instance's clean-up: its event, what its tracks made, its table entry.
    void (*stopInstance)(int32_t instanceId) = nullptr;
    bool (*sequenceExists)(int32_t sequenceIndex) = nullptr;
    void (*drawText)(const TextTrackSettings& settings) = nullptr;
    // The layer_sequence_* built-ins, registered among the layer built-ins.
    std::span<const FunctionEntry> (*functions)() = nullptr;
    // A sequence element drawn in the layer walk.
    void (*drawElement)(const CLayer* layer, CLayerSequenceElement* element) = nullptr;
    // A sprite element whose sprite plays its own sequence: one step of its
    // head. False when the sprite has none (the element steps its frame).
    bool (*stepSpriteElement)(CLayerSpriteElement* element, float gameSpeed) = nullptr;
    // layer_sprite_index on such an element: the wrapped frame and the head
    // that shows it. False when the sequence has no frames (the frame is
    // stored as given).
    bool (*setSpriteElementFrame)(CLayerSpriteElement* element, float frame) = nullptr;
};
LayerSequenceHooks& Layer_SequenceHooks();
// A layer argument of a built-in: a string names a layer (ASCII case
// ignored), any other value is a layer reference or id. Null room: none.
CLayer* Layer_FromArgument(CRoom* room, const RValue* args, int32_t index);

// Fills the world's layer hooks and adds the layer built-ins' registrar.
void Layers_Install();
// Adds the game-end step that frees the carried layers. Installed before
// the world: the game's free steps run last-added first, and the rooms,
// freed by the world's step, hand their UI layers to the carried list.
void Layers_InstallCarriedRelease();
