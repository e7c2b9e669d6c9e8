// Loading a game save: game_load and game_load_buffer queue a buffer, and
// the next frame's start applies it. The whole save is checked before the
// running rooms are torn down, so a damaged one changes nothing.
#include "world/GameSave.h"

#include "core/DebugConsole.h"
#include "core/DebugEvents.h"
#include "core/GarbageCollector.h"
#include "startup/GameHeader.h"
#include "vm/CodeObject.h"
#include "world/CollisionSpaces.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/GameSaveHooks.h"
#include "world/GameSaveRecord.h"
#include "world/GameVariables.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/Room.h"

#include <utility>
#include <vector>

namespace {

// The queued load: a buffer of the buffer table, looked up again when it
// is applied (a script may have deleted it meanwhile), and the buffer
// game_load made for it.
struct PendingLoad {
    int32_t queued = -1;
    IBuffer* queuedBuffer = nullptr;
    int32_t temporary = -1;
};
PendingLoad g_pending;

GameSaveHooks& Hooks() { return Game_SaveHooks(); }

IBuffer* FindBuffer(int32_t index) { return Hooks().findBuffer ? Hooks().findBuffer(index) : nullptr; }

void FreeTemporary()
{
    const int32_t index = std::exchange(g_pending.temporary, -1);
    if (index >= 0) Hooks().freeBuffer(index);
}

// --- Rooms ---------------------------------------------------------------------

// Every running copy goes, with its instances; their cameras went with the
// camera table already.
void TearDownRunningRooms()
{
    for (CRoom*& room : g_Rooms.running) {
        if (!room) continue;
        for (CView& view : room->views) view.camera = -1;
        room->Teardown(false);
        delete std::exchange(room, nullptr);
    }
    g_World.room = nullptr;
}

// What a save does not hold comes from the room's template.
void TakeTemplate(CRoom* room, int32_t index, const std::string& codeName)
{
    const CRoom* from = Room_Exists(index) ? g_Rooms.templates[static_cast<size_t>(index)] : nullptr;
    if (!from) return;
    room->name = from->name;
    room->source = from->source ? from->source : from;
    room->physicsWorld = from->physicsWorld;
    room->gravityX = from->gravityX;
    room->gravityY = from->gravityY;
    room->pixelsToMetres = from->pixelsToMetres;
    room->flag1 = from->flag1;
    room->clearFlag = from->clearFlag;
    room->level = from->level;
    const CCodeObject* code = from->creationCode;
    if (code && code->m_name && codeName == code->m_name) room->creationCode = from->creationCode;
}

void ReadInstances(SaveReader& r, CRoom* room, bool current, bool deactivated, std::vector<CInstance*>* order)
{
    const int32_t count = r.S32();
    GC_ReserveRoots(count);
    // The check before the load held the count against the bytes left.
    if (current && Layer_Hooks().reserveInstances) Layer_Hooks().reserveInstances(room, count);
    if (order) order->reserve(static_cast<size_t>(count));
    for (int32_t n = 0; n < count && r.Ok(); ++n) {
        auto* i = new CInstance(0, 0, 0, -1, false);
        GC_PrefetchRoot(i);  // the record is read meanwhile
        if (!i->Deserialise(r.Buffer(), current)) r.Fail();
        GC_AddRoot(i);
        Instance_JoinAll(i);
        if (deactivated) i->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
        Room_AppendInstance(room, i, deactivated);
        if (order) order->push_back(i);
        if (current && !(i->m_instanceFlags & INSTANCE_ON_LAYER) && Layer_Hooks().placeInstance)
            Layer_Hooks().placeInstance(room, i);
    }
}

void ReadRoom(SaveReader& r, CRoom* room, int32_t index, bool current)
{
    room->caption = r.Str();
    room->width = r.S32();
    room->height = r.S32();
    room->speed = r.S32();
    room->persistent = r.Bool();
    TakeTemplate(room, index, r.Str());
    room->viewsEnabled = r.Bool();
    for (CView& view : room->views) Save_ReadView(r, &view);
    const bool layers = Hooks().readLayers ? Hooks().readLayers(room, r.Buffer(), current) : r.S32() == 0;
    if (!layers) r.Fail();
    std::vector<CInstance*> order;
    ReadInstances(r, room, current, false, &order);
    ReadInstances(r, room, current, true, nullptr);
    Room_KeepActiveOrder(room, std::move(order));
}

// An instance joins the id map (unless an earlier one holds its id) and, when
// active, the collision system.
void JoinInstance(CInstance* i)
{
    if (i->m_id < 0 || Instance_FindById(i->m_id)) return;
    i->AddToIdMap();
    if (i->m_instanceFlags & INSTANCE_DEACTIVATED) return;
    Collision_InheritKeeping(i->m_object);
    i->ComputeBoundingBox(false);
    i->MarkCollisionCandidate();
}

// The running room's instances join the id map and the collision system
// (the active ones fetched ahead from the array the reading recorded).
void JoinRunningRoom(CRoom* room)
{
    {
        ActiveWalkAhead ahead(room, StepLines::motion);
        for (CInstance* i = room->activeHead; i; i = i->m_nextInRoom) {
            ahead.Visit(i);
            JoinInstance(i);
        }
    }
    for (CInstance* i = room->deactivatedHead; i; i = i->m_nextInRoom) JoinInstance(i);
}

void ReadRooms(SaveReader& r, int32_t current)
{
    // The instances torn down are mostly replaced by as many read in: the
    // root set keeps its size meanwhile and shrinks at the end only if the
    // load left it mostly empty.
    GCRootRelease release;
    const int32_t slots = r.S32();
    g_World.lastInstanceId = r.S32();
    g_GameHeader.secondIdCounter = static_cast<uint32_t>(r.S32());
    TearDownRunningRooms();
    g_Rooms.running.assign(static_cast<size_t>(slots), nullptr);
    for (int32_t n = 0; n < slots && r.Ok(); ++n) {
        if (!r.Bool()) continue;
        CRoom* room = new CRoom();
        g_Rooms.running[static_cast<size_t>(n)] = room;
        ReadRoom(r, room, n, n == current);
    }
    // The room index changes with the rooms: a load that fails before them
    // leaves it naming the room that runs.
    g_Rooms.current = current;
    g_World.room = g_Rooms.running[static_cast<size_t>(current)];
    if (Hooks().fitApplicationSurface) Hooks().fitApplicationSurface();
    JoinRunningRoom(g_World.room);
    Collision_RebuildTrees(true);
}

// --- The load --------------------------------------------------------------------

bool ApplySave(IBuffer* buffer)
{
    const int32_t damage = Save_FindDamage(buffer);
    if (damage >= 0) {
        g_DebugConsole.Output("WARNING: Game load failed, damaged save data at offset %d\n", damage);
        return false;
    }
    SaveReader r(buffer);
    SaveHeader header;
    if (!Save_ReadHeader(r, &header)) return false;
    Save_ApplyHeader(header);
    if (!Hooks().loadGlobals(buffer)) return false;
    const bool cameras = Hooks().readCameras ? Hooks().readCameras(buffer) : r.S32() == 0;
    if (!cameras) return false;
    ReadRooms(r, header.room);
    if (!r.Ok()) return false;
    return Hooks().loadKeys ? Hooks().loadKeys(buffer) : true;
}

}  // namespace

bool Save_ReadHeader(SaveReader& r, SaveHeader* h)
{
    if (r.S32() != kSaveMarker) return false;
    r.S32();  // the game id is the data file's
    h->room = r.S32();
    h->pendingRoom = r.S32();
    h->transitionKind = r.S32();
    h->score = r.S32();
    h->showScore = r.Bool();
    h->scoreDisplayAssigned = r.Bool();
    h->captionScore = r.Str();
    h->lives = r.S32();
    h->showLives = r.Bool();
    h->captionLives = r.Str();
    h->health = r.F64();
    h->showHealth = r.Bool();
    h->captionHealth = r.Str();
    h->cursorSprite = r.S32();
    h->drawnFrames = r.S32();
    h->drawEventEnabled = r.S32() != 0;
    return r.Ok();
}

void Save_ApplyHeader(const SaveHeader& h)
{
    GameValues& g = g_GameValues;
    g_NewRoom = h.pendingRoom;
    g.transitionKind = h.transitionKind;
    g.drawEventEnabled = h.drawEventEnabled;
    g.score = h.score;
    g.showScore = h.showScore;
    g.scoreDisplayAssigned = h.scoreDisplayAssigned;
    g.captionScore = h.captionScore;
    g.lives = h.lives;
    g.showLives = h.showLives;
    g.captionLives = h.captionLives;
    g.health = h.health;
    g.showHealth = h.showHealth;
    g.captionHealth = h.captionHealth;
    if (Game_SaveHooks().setCursorSprite) Game_SaveHooks().setCursorSprite(h.cursorSprite);
    g_GameFrame.drawnFrames = h.drawnFrames;
}

void Save_ReadView(SaveReader& r, CView* v)
{
    v->visible = r.Bool();
    for (float* f : {&v->x, &v->y, &v->width, &v->height}) *f = static_cast<float>(r.S32());
    for (int32_t* n : {&v->portX, &v->portY, &v->portWidth, &v->portHeight}) *n = r.S32();
    v->angle = r.F32();
    for (int32_t* n : {&v->hborder, &v->vborder, &v->hspeed, &v->vspeed, &v->object, &v->surfaceId, &v->camera})
        *n = r.S32();
}

bool Game_QueueLoadFromBuffer(int32_t index)
{
    if (g_pending.temporary >= 0) {
        g_DebugConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    IBuffer* buffer = FindBuffer(index);
    if (!buffer) {
        g_DebugConsole.Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    g_pending.queued = index;
    g_pending.queuedBuffer = buffer;
    g_DebugConsole.Output("Load game\n");
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_LIFECYCLE, "Load game");
    return true;
}

bool Game_LoadFromFile(const char* name)
{
    if (!name) {
        g_DebugConsole.Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    std::string resolved;
    const int32_t index = Hooks().loadFile ? Hooks().loadFile(name, &resolved) : -1;
    if (index < 0) {
        g_DebugConsole.Output("WARNING: Game load failed, %s not found\n", resolved.c_str());
        return false;
    }
    if (!Game_QueueLoadFromBuffer(index)) {
        Hooks().freeBuffer(index);
        return false;
    }
    g_pending.temporary = index;
    return true;
}

void Game_DropPendingLoad() { g_pending = PendingLoad(); }

bool Game_ProcessPendingLoad()
{
    if (g_pending.queued < 0) return false;
    const int32_t index = std::exchange(g_pending.queued, -1);
    IBuffer* const queued = std::exchange(g_pending.queuedBuffer, nullptr);
    // Freed whether or not the load went through, also when an error ends it.
    struct Release {
        ~Release() { FreeTemporary(); }
    } release;
    IBuffer* buffer = FindBuffer(index);
    if (!buffer || buffer != queued) {
        g_DebugConsole.Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    Hooks().seek(buffer, 0);
    return ApplySave(buffer);
}
