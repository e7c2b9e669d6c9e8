// Room start, end and change; game start and end. Rooms change only
// between frames: scripts set the pending code and the main loop acts on
// it after the frame.
#include "core/DebugConsole.h"
#include "core/DebugEvents.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "startup/GameHeader.h"
#include "startup/WadFile.h"
#include "startup/Program.h"
#include "vm/CodeObject.h"
#include "world/ActivationBuiltins.h"
#include "world/EffectHooks.h"
#include "world/EventLists.h"
#include "world/Events.h"
#include "world/FrameLoop.h"
#include "world/CollisionSpaces.h"
#include "world/GameControl.h"
#include "world/GameSave.h"
#include "world/Instance.h"
#include "world/LayerHooks.h"
#include "world/UILayerHooks.h"
#include "world/PhysicsHooks.h"
#include "world/RoomFlow.h"
#include "world/ParticleHooks.h"

#include <utility>

std::vector<CInstance*> g_CarriedInstances;

namespace {

ExtensionRunHooks g_extensionHooks;

// The layer name of each carried instance (empty: none), by list position.
std::vector<std::string> g_carriedLayerNames;

void ClearCarried()
{
    g_CarriedInstances.clear();
    g_carriedLayerNames.clear();
}

constexpr uint32_t kSkipForEvents = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY;
constexpr int32_t kOtherGameStart = 2;
constexpr int32_t kOtherGameEnd = 3;
constexpr int32_t kOtherRoomStart = 4;
constexpr int32_t kOtherRoomEnd = 5;

bool GameChangeRequested() { return GameControl_GameEndRequested() || g_NewRoom == ROOM_CHANGE_RESTART; }

// Ends the game or restarts it for those codes; false for any other.
bool ActOnGameChange(int32_t code)
{
    if (code == ROOM_CHANGE_GAME_END || code == ROOM_CHANGE_ERROR_END) {
        g_Program.running = false;
        g_NewRoom = ROOM_CHANGE_NONE;
        return true;
    }
    if (code != ROOM_CHANGE_RESTART) return false;
    Game_End();
    if (World_ParticleHooks().gameRestart) World_ParticleHooks().gameRestart();
    if (FrameLoop_Hooks().gameRestarting) FrameLoop_Hooks().gameRestarting();
    Game_Start(true);
    if (FrameLoop_Hooks().debuggerRestarted) FrameLoop_Hooks().debuggerRestarted();
    return true;
}

void Upkeep()
{
    MainLoop_ProcessDeferred();
    Room_SweepDeadInstances(false);
}

// Game Start or Room Start on the active instances, in list order.
void PerformOnActive(int32_t kind, int32_t number)
{
    for (CInstance* i = g_World.room->activeHead; i;) {
        CInstance* next = i->m_nextInRoom;
        if (!(i->m_instanceFlags & kSkipForEvents)) Event_Perform(i, i, kind, number);
        i = next;
    }
}

void RunCode(CInstance* self, CCodeObject* code)
{
    if (!code) return;
    RValue result = {{0.0}, 0, RV_UNDEFINED};
    Code_Run(self, self, code, &result);
    RValue_Free(&result);
}

// A persistent room visited before: its sleeping instances wake.
void WakeKeptRoom(CRoom* room)
{
    for (CInstance* i = room->activeHead; i; i = i->m_nextInRoom) {
        if (i->m_object) i->m_object->AddInstance(i);
        Instance_RecreatePhysics(i, room);
        i->AddToIdMap();
        i->m_instanceFlags = (i->m_instanceFlags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_BBOX_STALE;
        i->MarkCollisionCandidate();
    }
    for (CInstance* i = room->deactivatedHead; i; i = i->m_nextInRoom) {
        Instance_RecreatePhysics(i, room);
        i->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    }
}

void JoinCarried(CRoom* room)
{
    for (size_t n = 0; n < g_CarriedInstances.size(); ++n) {
        CInstance* i = g_CarriedInstances[n];
        if (!i) continue;
        // Destroyed after it was carried (by a Clean Up of the teardown).
        if (i->m_instanceFlags & INSTANCE_DESTROYED) {
            Instance_ReleaseDetached(i);
            continue;
        }
        Room_PushFrontInstance(room, i);
        Instance_RecreatePhysics(i, room);
        i->AddToIdMap();
        Collision_InheritKeeping(i->m_object);
        i->MarkBoxStale();
        if (!(i->m_instanceFlags & INSTANCE_UI_LAYER) && Layer_Hooks().placeCarried) {
            const std::string& name = g_carriedLayerNames[n];
            Layer_Hooks().placeCarried(room, i, name.empty() ? nullptr : name.c_str());
        }
        i->m_instanceFlags = (i->m_instanceFlags | 0x100) & ~INSTANCE_IN_COLLISION_TREE;
    }
    ClearCarried();
}

// Pre-Create, pre-create code, Create, creation code, in creation order.
void CreatePlacedInstances(CRoom* room)
{
    const std::vector<int32_t> order = std::move(room->creationOrder);
    room->creationOrder.clear();
    for (int32_t id : order) {
        CInstance* i = Instance_FindById(id);
        if (!i) continue;  // an id that names no instance is skipped
        if (i->m_instanceFlags & 0x100) {
            i->m_instanceFlags &= ~0x100u;
            continue;
        }
        if (i->m_instanceFlags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY)) continue;
        Event_Perform(i, i, EVENT_PRE_CREATE, 0);
        RunCode(i, i->m_preCreationCode);
        i->m_instanceFlags |= INSTANCE_CREATED;
        Event_Perform(i, i, EVENT_CREATE, 0);
        RunCode(i, i->m_creationCode);
    }
}

void RunRoomCode(CRoom* room)
{
    if (!room->creationCode) return;
    CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    const EventState saved = g_EventState;
    g_EventState.object = -1;
    g_EventState.kind = -2;
    g_EventState.number = -1;
    try {
        RunCode(ObjectAsInstance(self), room->creationCode);
    } catch (...) {
        g_EventState = saved;
        throw;
    }
    g_EventState = saved;
}

// Carried: on a UI layer, or persistent and live.
void CarryFromRoom(CRoom* room)
{
    ClearCarried();
    for (CInstance* head : {room->activeHead, room->deactivatedHead})
        for (CInstance* i = head; i; i = i->m_nextInRoom) Instance_DestroyPhysics(i);
    g_CarriedInstances.reserve(10);
    for (CInstance* i = room->activeHead; i; i = i->m_nextInRoom) {
        const bool ui = (i->m_instanceFlags & INSTANCE_UI_LAYER) != 0;
        const bool kept = (i->m_instanceFlags & INSTANCE_PERSISTENT) && !(i->m_instanceFlags & kSkipForEvents);
        if (ui || kept) Room_CarryInstance(i);
    }
    for (CInstance* i = room->deactivatedHead; i; i = i->m_nextInRoom)
        if (i->m_instanceFlags & INSTANCE_UI_LAYER) Room_CarryInstance(i);
    if (room->persistent)
        for (CInstance* i : g_CarriedInstances) room->RemoveInstance(i, false, true, true);
}

// The instances of a kept room sleep: out of the id map and object lists.
void PutKeptRoomToSleep(CRoom* room)
{
    constexpr uint32_t kStays = kSkipForEvents | INSTANCE_PERSISTENT | INSTANCE_UI_LAYER;
    for (CInstance* i = room->activeHead; i; i = i->m_nextInRoom) {
        if (i->m_instanceFlags & kStays) continue;
        if (i->m_object) i->m_object->RemoveInstance(i);
        i->RemoveFromIdMap();
    }
}

// The dummy stays outside the room: scripts never meet it in instance
// lists, counts or ids.
void MakeDummyInstance()
{
    g_World.dummy = new CInstance(0, 0, 0, g_InternalObjectIndex, false);
    GC_AddRoot(g_World.dummy);
}

void ForgetDummyInstance()
{
    if (CInstance* dummy = std::exchange(g_World.dummy, nullptr)) Instance_ReleaseDetached(dummy);
}

void ReleaseRunningRooms()
{
    for (CRoom*& r : g_Rooms.running) {
        if (!r) continue;
        if (r == g_World.room) g_World.room = nullptr;
        r->Teardown(true);
        delete r;
        r = nullptr;
    }
    g_Rooms.running.clear();
    g_World.room = nullptr;
    Activation_MarkListsDirty();
}

}  // namespace

bool Room_HeldObjects(CScriptObject* out[2])
{
    if (!g_World.room) return false;
    out[0] = g_World.dummy;
    return true;
}

void Room_CarryInstance(CInstance* instance)
{
    g_CarriedInstances.push_back(instance);
    const char* layer = Layer_Hooks().instanceLayerName ? Layer_Hooks().instanceLayerName(g_World.room, instance) : nullptr;
    g_carriedLayerNames.emplace_back(layer ? layer : "");
}

void Room_Start(int32_t index, bool gameStart)
{
    g_NewRoom = ROOM_CHANGE_NONE;
    if (gameStart && FrameLoop_Hooks().clearInput) FrameLoop_Hooks().clearInput();
    if (World_ParticleHooks().roomBegin) World_ParticleHooks().roomBegin();
    if (g_Rooms.running.size() < static_cast<size_t>(index) + 1) g_Rooms.running.resize(static_cast<size_t>(index) + 1);
    g_Rooms.current = index;
    CRoom*& slot = g_Rooms.running[static_cast<size_t>(index)];
    const bool fresh = slot == nullptr;
    if (fresh) {
        slot = new CRoom();
        g_World.room = slot;
        slot->Assign(*g_Rooms.templates[static_cast<size_t>(index)], true);
    } else {
        g_World.room = slot;
        WakeKeptRoom(slot);
    }
    CRoom* room = slot;
    Collision_RebuildTrees(true);
    if (!g_World.dummy) MakeDummyInstance();
    JoinCarried(room);
    if (Room_ViewHooks().roomStart) Room_ViewHooks().roomStart(room, fresh);
    if (World_ParticleHooks().roomStart) World_ParticleHooks().roomStart();
    if (Layer_Hooks().roomStartRuntime) Layer_Hooks().roomStartRuntime(room);
    if (World_UILayerHooks().roomStart) World_UILayerHooks().roomStart(room);
    if (fresh) CreatePlacedInstances(room);
    Upkeep();
    if (gameStart && g_NewRoom == ROOM_CHANGE_NONE) {
        PerformOnActive(EVENT_OTHER, kOtherGameStart);
        Upkeep();
    }
    if (fresh) RunRoomCode(room);
    if (g_NewRoom == ROOM_CHANGE_NONE) PerformOnActive(EVENT_OTHER, kOtherRoomStart);
    Upkeep();
    if (World_EffectHooks().roomStart) World_EffectHooks().roomStart();
}

void Room_End(bool gameEnding)
{
    CRoom* room = g_World.room;
    if (!room) return;
    if (World_EffectHooks().roomEnd) World_EffectHooks().roomEnd();
    ForgetDummyInstance();
    Upkeep();
    const int32_t pending = g_NewRoom;
    g_NewRoom = ROOM_CHANGE_NONE;
    Event_PerformAll(EVENT_OTHER, kOtherRoomEnd);
    Upkeep();
    if (gameEnding) {
        Event_PerformAll(EVENT_OTHER, kOtherGameEnd);
        for (CInstance* i = room->activeHead; i;) {
            CInstance* next = i->m_nextInRoom;
            if (i->m_instanceFlags & INSTANCE_PERSISTENT) Event_Perform(i, i, EVENT_CLEAN_UP, 0);
            i = next;
        }
        Upkeep();
    }
    // A room change asked for during Room End or Game End is dropped; a
    // game end or restart asked for there stands.
    if (!GameChangeRequested()) g_NewRoom = pending;
    World_ApplyDeferred();
    CarryFromRoom(room);
    Upkeep();
    if (Room_ViewHooks().roomEnd) Room_ViewHooks().roomEnd(room);
    if (World_ParticleHooks().roomEnd) World_ParticleHooks().roomEnd();
    if (room->persistent) {
        PutKeptRoomToSleep(room);
        if (Layer_Hooks().roomEndRuntime) Layer_Hooks().roomEndRuntime(room);
        Collision_ResetTrees();
    } else {
        if (Layer_Hooks().roomEndRuntime) Layer_Hooks().roomEndRuntime(room);
        CRoom*& slot = g_Rooms.running[static_cast<size_t>(g_Rooms.current)];
        slot->Teardown(true);
        delete slot;
        slot = nullptr;
    }
    g_World.room = nullptr;
}

void Room_Switch(int32_t index)
{
    const char* from = Room_GetName(g_Rooms.current);
    const char* to = Room_GetName(index);
    g_DebugConsole.Output("Room switch from %s to %s\n", from, to);
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_LIFECYCLE, "Room switch from %s to %s", from, to);
    Room_End(false);
    // The game ended or restarts from the old room's last events.
    if (ActOnGameChange(g_NewRoom)) return;
    Room_Start(index, false);
}

void Game_Start(bool restart)
{
    if (World_EffectHooks().gameStart) World_EffectHooks().gameStart();
    g_DebugConsole.Output("Done g_EffectsManager.Init()\n");
    Program_Steps().gameStarting.Run();
    Event_BuildObjectLists();
    g_DebugConsole.Output("Done ObjectLists\n");
    if (g_extensionHooks.initialize && !g_extensionHooks.initialize()) return;
    g_DebugConsole.Output("Done Extension_Initialize\n");
    if (restart) g_Rooms.firstRoomStarted = false;
    else Instance_ResetIds();
    g_Rooms.running.assign(g_Rooms.templates.size(), nullptr);
    if (!g_CarriedInstances.empty()) {
        g_DebugConsole.Output("Doing Persistent Instances\n");
        for (CInstance*& i : g_CarriedInstances) {
            if (!i || (restart && !(i->m_instanceFlags & INSTANCE_PERSISTENT))) continue;
            // No room holds it any more, so no sweep would: it leaves its
            // object type's lists and the collector's roots here, before
            // the object types can go at program end.
            i->m_instanceFlags |= INSTANCE_DESTROYED;
            Instance_ReleaseDetached(i);
            i = nullptr;
        }
        g_DebugConsole.Output("Done Persistent Instances\n");
        if (!restart) ClearCarried();
    }
    g_Program.running = true;
    // A game with no rooms at all (only global scripts) runs without one.
    if (g_Rooms.templates.empty() && g_GameHeader.roomOrder.empty()) return;
    if (g_NewRoom == ROOM_CHANGE_NONE || g_NewRoom == ROOM_CHANGE_RESTART) {
        g_NewRoom = Room_First();
        if (g_NewRoom < 0) {
            // Like a damaged file: the start ends here.
            Wad_Fail("Damaged game file: the room order names no first room\n");
            g_Program.running = false;
            g_Program.exitCode = 1;
            return;
        }
    } else if (g_NewRoom == ROOM_CHANGE_GAME_END || g_NewRoom == ROOM_CHANGE_ERROR_END) {
        g_DebugConsole.Output("Game ended before loading first room\n");
        g_Program.running = false;
        return;
    }
    g_DebugConsole.Output("About to startroom\n");
    Room_Start(g_NewRoom, true);
    if (g_NewRoom >= 0) Room_Switch(g_NewRoom);
}

ExtensionRunHooks& World_ExtensionHooks() { return g_extensionHooks; }

void Game_End()
{
    Error_RunUnhandled([] {
        // The UI layers go first, with their instances: a room end would
        // carry those into the next game, beside the ones its UI layers make.
        if (World_UILayerHooks().gameEnd) World_UILayerHooks().gameEnd();
        Room_End(true);
        ReleaseRunningRooms();
        g_NewRoom = ROOM_CHANGE_NONE;
        // The extensions end after the instances' Game End events, which may
        // still call into them.
        if (g_extensionHooks.finalize && !g_extensionHooks.finalize()) return;
        if (World_EffectHooks().gameEnd) World_EffectHooks().gameEnd();
        Collision_ResetTrees();
        if (FrameLoop_Hooks().stopAllSounds) FrameLoop_Hooks().stopAllSounds();
        if (Program_Steps().defaultDrawState) Program_Steps().defaultDrawState();
        if (FrameLoop_Hooks().endTimeSources) FrameLoop_Hooks().endTimeSources();
        if (!GC_IsHeadless()) GC_Collect(4);
    });
}

bool MainLoop_HandleRoomChange()
{
    const int32_t code = g_NewRoom;
    if (code == ROOM_CHANGE_NONE) return false;
    if (ActOnGameChange(code)) return code != ROOM_CHANGE_RESTART;
    if (code == ROOM_CHANGE_LOAD) {
        // Nothing records a file name for this code: the load reports the
        // empty name as missing.
        g_NewRoom = ROOM_CHANGE_NONE;
        Game_LoadFromFile("");
        return false;
    }
    Room_Switch(code);
    return false;
}

void Room_RequestGoto(int32_t index)
{
    if (GameControl_GameEndRequested()) {
        g_DebugConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    // Only a room that exists is stored: a refused index must leave no
    // code that names no room.
    if (!Room_Exists(index)) {
        Error_Raise("Unexisting room number: %d", index);
        g_NewRoom = ROOM_CHANGE_ERROR_END;
        return;
    }
    g_NewRoom = index;
}

namespace {

// Position of the room in the order, -1 when absent.
int32_t OrderPosition(int32_t room)
{
    const auto& order = g_GameHeader.roomOrder;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == room) return static_cast<int32_t>(i);
    return -1;
}

// The entry `step` places from the room in the order; -1 past either end
// or for a room outside the order.
int32_t OrderNeighbour(int32_t room, int32_t step)
{
    const auto& order = g_GameHeader.roomOrder;
    const int32_t at = OrderPosition(room);
    const int64_t to = static_cast<int64_t>(at) + step;
    if (at < 0 || to < 0 || to >= static_cast<int64_t>(order.size())) return -1;
    return order[static_cast<size_t>(to)];
}

}  // namespace

int32_t Room_Previous(int32_t room) { return OrderNeighbour(room, -1); }
int32_t Room_Next(int32_t room) { return OrderNeighbour(room, 1); }

void Room_GotoPrevious()
{
    const auto& order = g_GameHeader.roomOrder;
    const int32_t at = OrderPosition(g_Rooms.current);
    if (at == 0) {
        Error_Raise("Moving to previous room before the first room.");
        g_NewRoom = ROOM_CHANGE_ERROR_END;
        return;
    }
    if (at < 0) return;  // a room outside the order: no change
    Room_RequestGoto(order[static_cast<size_t>(at - 1)]);
}

void Room_GotoNext()
{
    const auto& order = g_GameHeader.roomOrder;
    const int32_t at = OrderPosition(g_Rooms.current);
    if (at >= 0 && static_cast<size_t>(at) + 1 == order.size()) {
        Error_Raise("Moving to next room after the last room.");
        g_NewRoom = ROOM_CHANGE_ERROR_END;
        return;
    }
    if (at < 0) return;
    Room_RequestGoto(order[static_cast<size_t>(at + 1)]);
}
