/*
 * Turns session events into changes of the rollback game and into script events, and creates the
 * objects that stand for the players. Rollback_OnEvent builds a struct, Handle applies the event
 * and fills the struct in, and the result is stored as the current event before the instances are
 * told. playerObjects ties the parts together: connecting or starting to run enters a player with
 * -1, creating the object replaces that with an instance id, and a disconnect removes the entry.
 * Identity and avatar data are kept separately in players.
 */
#include "rollback/RollbackPlayers.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ScriptObject.h"
#include "draw/Sprite.h"
#include "draw/SpriteRuntime.h"
#include "layers/Layer.h"
#include "rollback/RollbackInputs.h"
#include "rollback/RollbackPrefs.h"
#include "rollback/RollbackWriter.h"
#include "startup/GameSpeed.h"
#include "vm/StructBuilder.h"
#include "world/Events.h"
#include "world/Instance.h"
#include "world/ManagedInstances.h"
#include "world/ObjectType.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "player_name" of a player: the entry's name, a local placeholder, or a raise.
std::string PlayerName(int32_t player)
{
    const auto it = g_RollbackGame.players.find(player);
    if (it != g_RollbackGame.players.end()) return it->second.name;
    // In a game for one player or a sync test a missing entry is normal: player 1 becomes "local
    // player 1". Elsewhere it is an error.
    if (g_RollbackGame.numPlayers == 1 || g_RollbackGame.kind == ROLLBACK_SYNC_TEST) return "local player " + std::to_string(player);
    Error_Raise("Failed to get user info for player_id %d.", player);
    return "";
}

// The entry's members after "player_name" (empty ones for a player without an entry).
void SetInfoMembers(CScriptObject* s, int32_t player)
{
    const auto it = g_RollbackGame.players.find(player);
    // The default entry gives avatar sprite -1 and, as remote is false, the type "User".
    const RollbackPlayerInfo info = it != g_RollbackGame.players.end() ? it->second : RollbackPlayerInfo{};
    s->AddString("player_avatar_url", info.avatarUrl.c_str());
    s->AddReal("player_avatar_sprite", info.avatarSprite);
    s->AddString("player_type", info.remote ? "Guest" : "User");
    s->AddString("player_user_id", info.userId.c_str());
}

void SetPlayerVariables(CInstance* instance, int32_t player)
{
    instance->AddString("player_name", PlayerName(player).c_str());
    instance->AddReal("player_id", player);
    instance->AddBool("player_local", player == g_RollbackGame.localPlayer);
    SetInfoMembers(instance, player);
    RValue prefs;
    Rollback_PlayerPrefsValue(player, &prefs);
    instance->AddRValue("player_prefs", &prefs, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    RValue_Free(&prefs);
}

// Sets flags only and tears nothing down, so the event that led here is still raised afterwards
// with its struct.
void Leave()
{
    g_RollbackGame.leaving = true;
    g_RollbackGame.running = false;
}

void OnRunning()
{
    RollbackGame& g = g_RollbackGame;
    g_OutputConsole.Output("Game is running! You are player %u.\n", static_cast<uint32_t>(g.localPlayer));
    // A late joiner does not enter itself here. A sync test enters all its players, since they are
    // all simulated locally.
    if (!g.lateJoined) g.playerObjects[g.localPlayer] = -1;
    if (g.kind == ROLLBACK_SYNC_TEST)
        for (int32_t i = 0; i < g.numPlayers; ++i) g.playerObjects[i] = -1;
    // For these two kinds the buffers are made here; otherwise OnAssigned makes them once the
    // number of players is known.
    if (g.kind == ROLLBACK_SINGLE_PLAYER || g.kind == ROLLBACK_SYNC_TEST) Rollback_AllocInputBuffers(g.numPlayers);
    g.running = true;
    World_CurrentFrame() = g.currentFrame;
    // A late joiner stops here, with the world's frame set to the one it was assigned; the seed
    // and the image indices are reset only for a start from the beginning.
    if (g.lateJoined) return;
    Random_SetSeed(static_cast<uint32_t>(g.sharedSeed));
    for (CInstance* i : Rollback_ManagedInstances()) i->m_imageIndex = 0;
}

void OnAssigned(const RollbackEvent& e, int32_t third)
{
    RollbackGame& g = g_RollbackGame;
    Random_SetSeed(static_cast<uint32_t>(g.sharedSeed));
    g.currentFrame = 0;
    // A third value of 0 or more is the frame to join at: 600 makes this a late join starting at
    // frame 600, while -1 leaves an ordinary start at frame 0.
    if (third >= 0) {
        g.lateJoined = true;
        g.currentFrame = third;
    }
    g.localPlayer = e.player;
    g.numPlayers = e.value;
    g.connected = true;
    if (RollbackSession* s = g.Session()) {
        s->SetInputDelay(g.options.inputFrameDelay);
        s->SetExtraLatency(g.options.extraLatency);
        if (g.usePrefs && g.localPrefs.set) s->SetPlayerPrefs(g.localPrefs.data, g.localPrefs.size);
    }
    // Has to come after numPlayers is set, because the buffers are sized from it.
    Rollback_AllocInputBuffers(g.numPlayers);
}

void OnDisconnected(int32_t player)
{
    const auto it = g_RollbackGame.playerObjects.find(player);
    if (it == g_RollbackGame.playerObjects.end()) return;
    // -1 means the object was never created, so there is nothing to destroy.
    if (CInstance* i = it->second != -1 ? Instance_FindById(it->second) : nullptr)
        Instance_DestroyTarget(i, i, i->m_id, true, false);
    // Removed whether or not an instance existed, so that Rollback_CreatePlayerObjects does not
    // make an object for a player who has gone.
    g_RollbackGame.playerObjects.erase(it);
}

// The text of an online error event: from the given byte of the record on.
std::string EventText(const RollbackEvent& e, size_t from)
{
    const auto* bytes = reinterpret_cast<const char*>(&e.player) + from;
    const size_t room = sizeof(RollbackEvent) - offsetof(RollbackEvent, player) - from;
    size_t n = 0;
    while (n < room && bytes[n]) ++n;
    return std::string(bytes, n);
}

void OnChat(const RollbackEvent& e, StructBuilder& b)
{
    // One byte longer than the payload copied into it, so the text ends in a zero even when the
    // message fills every byte.
    char text[kRollbackChatBytes + 1] = {};
    std::memcpy(text, e.payload, kRollbackChatBytes);
    if (e.value == -1)
        g_OutputConsole.Output("Received chat message from player %d to everyone: \"%s\".\n", e.player, text);
    else
        g_OutputConsole.Output("Received chat message from player %d to %d: \"%s\".\n", e.player, e.value, text);
    b.String("message", text);
    b.Real("from", e.player);
    b.Real("to", e.value);
}

void OnPrefs(const RollbackEvent& e, StructBuilder& b)
{
    g_OutputConsole.Output("Preferences set for player %d.\n", e.player);
    RValue value;
    Rollback_StorePlayerPrefs(e.player, e.payload, e.value, &value);
    b.Value("preferences", &value);
    b.Real("player_id", e.player);
}

// The console line, state changes and members of one event; false for the
// events that raise no event 78.
bool Handle(const RollbackEvent& e, StructBuilder& b)
{
    // The first four payload bytes read as an integer. The meaning depends on the code: the total
    // of steps for 1001, the starting frame for 1009.
    int32_t third = 0;
    std::memcpy(&third, e.payload, sizeof third);
    const auto id = [&] { b.Real("player_id", e.player); };
    switch (e.code) {
    case 1000: g_OutputConsole.Output("Connected to player %d.\n", e.player); g_RollbackGame.playerObjects[e.player] = -1; id(); break;
    case 1001:
        // Printed for the first step only; a total of 5 gives 20%. The test for 0 protects the
        // division.
        if (e.value == 1 && third != 0)
            g_OutputConsole.Output("Synchronizing with player %d, progress: %d%%\n", e.player, 100 / third);
        id();
        b.Real("count", e.value);
        b.Real("total", third);
        break;
    case 1002: g_OutputConsole.Output("Synchronized with player %d.\n", e.player); id(); break;
    case ROLLBACK_EVENT_RUNNING: OnRunning(); return false;
    case 1004:
        g_OutputConsole.Output("Disconnected from player %u.\n", static_cast<uint32_t>(e.player));
        OnDisconnected(e.player);
        id();
        break;
    case 1005:
        // The player field carries a number of frames here, not an id. It becomes a point on
        // Timing_Time's clock rather than a duration: 3 frames at a game speed of 60 end 50000
        // microseconds from now.
        g_RollbackGame.timeSyncWait = Timing_Time() + static_cast<int64_t>(e.player * 1000000.0 / GameSpeed_Get());
        return false;
    case 1006:
        g_OutputConsole.Output("Connection to player %u interrupted, timeout: %d\n", static_cast<uint32_t>(e.player),
                              e.value);
        id();
        b.Real("timeout", e.value);
        break;
    case 1007: g_OutputConsole.Output("Connection to player %u resumed.\n", static_cast<uint32_t>(e.player)); id(); break;
    case 1008: g_OutputConsole.Output("Game is full!\n"); Leave(); break;
    case 1009:
        g_OutputConsole.Output("Server says you are player %d of total %d players.\n", e.player, e.value);
        OnAssigned(e, third);
        id();
        b.Real("num_players", e.value);
        break;
    case 1010: g_OutputConsole.Output("Client version unsupported\n"); Leave(); break;
    case 1011:
        g_OutputConsole.Output("Unsupported protocol version. Error: %s\n", EventText(e, 1).c_str());
        Leave();
        break;
    case 1012:
        g_OutputConsole.Output("The game has ended. Error: %s\n", EventText(e, 0).c_str());
        Rollback_ModeOff();
        Leave();
        break;
    case ROLLBACK_EVENT_CHAT: OnChat(e, b); break;
    case ROLLBACK_EVENT_PREFS: OnPrefs(e, b); break;
    case 1015: g_OutputConsole.Output("Latency too high, not allowed to join game.\n"); Leave(); break;
    case 1016:
        g_OutputConsole.Output("Player %d joined the game.\n", e.player);
        // The object is made at once, not left at -1 for a later pass. Without a layer, the search
        // has already raised the error.
        if (CLayer* layer = Rollback_FindPlayerLayer()) Rollback_CreatePlayerObject(layer, e.player);
        break;
    // Unknown codes are still passed on to the scripts, with an empty struct.
    default: break;
    }
    return true;
}

}  // namespace

void Rollback_AddPlayerInfo(int32_t player, bool remote)
{
    RollbackPlayerInfo& info = g_RollbackGame.players[player];
    info.name = "player " + std::to_string(player);
    info.avatarUrl.clear();
    info.remote = remote;
    info.userId.clear();
    // Gives the player a sprite of its own from the start, so the avatar index is valid before any
    // picture is there.
    info.avatarSprite = Sprite_AddNew(nullptr);
    Sprite_MakeCirclePlaceholder(info.avatarSprite);
}

CScriptObject* Rollback_PlayerInfoStruct(int32_t player)
{
    // The limit is the number of players, so while that is still 0 every id is refused.
    if (player < 0 || player >= g_RollbackGame.numPlayers) {
        Error_Raise("Info player_id %d is out of range.", player);
        return nullptr;
    }
    const std::string name = PlayerName(player);
    RValue holder;
    StructBuilder b = StructBuilder_New(&holder);
    b.String("player_name", name.c_str());
    SetInfoMembers(b.s, player);
    return b.s;
}

CLayer* Rollback_FindPlayerLayer()
{
    const std::string& name = g_RollbackGame.playerLayer;
    // An empty name selects the layer "Instances". Having no room counts as having no layer, and
    // both raise the error below.
    CLayer* layer = g_World.room ? Layer_FindByName(g_World.room, name.empty() ? "Instances" : name.c_str()) : nullptr;
    if (!layer)
        Error_Raise("Could not get the layer to create players. You should pass layer name to the "
                    "rollback_define_player function or create Instances layer.");
    return layer;
}

void Rollback_CreatePlayerObject(CLayer* layer, int32_t player)
{
    g_OutputConsole.Output("Creating player object for player %d.\n", player);
    const int32_t object = g_RollbackGame.playerObject;
    // With no object defined the scripts create their own, and the player's entry in playerObjects
    // is left as it was.
    if (object == -1) {
        g_OutputConsole.Output("If player objects are created manually, make sure they are managed or multiplayer may "
                              "not work correctly.\n");
        return;
    }
    if (!Object_FindByIndex(object)) {
        g_OutputConsole.Output("Could not find the provided player object: %d.\n", object);
        return;
    }
    CInstance* instance = Room_CreateInstanceOnLayer(0, 0, layer->id, layer->depth, object);
    if (!instance) return;
    if (!(instance->m_instanceFlags & INSTANCE_MANAGED)) {
        Error_Raise("Player objects must be managed when running multiplayer games.");
        return;
    }
    // Id and variables are set before the two events below, so that code in pre-create and create
    // can already read player_id, player_local and the rest.
    g_RollbackGame.playerObjects[player] = instance->m_id;
    SetPlayerVariables(instance, player);
    Event_Perform(instance, instance, EVENT_PRE_CREATE, 0);
    // Set between the two events: the instance does not yet count as created during pre-create,
    // but does during create.
    instance->m_instanceFlags |= INSTANCE_CREATED;
    Event_Perform(instance, instance, EVENT_CREATE, 0);
}

void Rollback_CreatePlayerObjects()
{
    g_OutputConsole.Output("Creating %d player objects in room.\n", static_cast<int32_t>(g_RollbackGame.playerObjects.size()));
    CLayer* layer = Rollback_FindPlayerLayer();
    if (!layer) return;
    // The ids are copied first because creating an object runs its events, and a change to the map
    // there could invalidate an iterator in use. Each entry gets a new object, in ascending order
    // of id, even if it already holds an instance id.
    std::vector<int32_t> players;
    for (const auto& entry : g_RollbackGame.playerObjects) players.push_back(entry.first);
    for (int32_t p : players) Rollback_CreatePlayerObject(layer, p);
}

void Rollback_CheckManagedReferences()
{
    // Of the managed instances only the persistent ones are visited, and a single checker serves
    // them all.
    RollbackRefCheck check;
    for (CInstance* i : Rollback_ManagedInstances())
        if (i->m_instanceFlags & INSTANCE_PERSISTENT) check.VisitVariables(i, i);
}

void Rollback_PerformStartEvent(bool firstStart, bool lateJoin)
{
    RValue holder;
    StructBuilder b = StructBuilder_New(&holder);
    b.Real("num_players", g_RollbackGame.numPlayers);
    b.Real("player_id", g_RollbackGame.localPlayer);
    b.Bool("first_start", firstStart);
    b.Bool("late_join", lateJoin);
    // The start event has id 0 and must be stored before it is performed, since the handlers find
    // its values in the stored record.
    Rollback_SetEvent(0, b.s);
    Event_PerformAll(EVENT_OTHER, kRollbackStartEvent);
}

bool Rollback_OnEvent(const RollbackEvent& event)
{
    RValue holder;
    StructBuilder b = StructBuilder_New(&holder);
    // Handling can run script events, for instance when a player's object is created or destroyed,
    // and the struct is not yet held by the event record. The root keeps it from being collected
    // until Rollback_SetEvent takes it over, so nothing that might collect belongs between
    // removing the root and that call.
    GC_AddRoot(b.s);
    const bool raise = Handle(event, b);
    GC_RemoveRoot(b.s);
    if (!raise) return true;
    Rollback_SetEvent(event.code, b.s);
    Event_PerformAll(EVENT_OTHER, kRollbackEventNumber);
    return true;
}

bool Rollback_PlayersReady()
{
    // A running game is not held up again by an avatar that is still missing.
    if (g_RollbackGame.running) return true;
    for (const auto& entry : g_RollbackGame.playerObjects) {
        const auto it = g_RollbackGame.players.find(entry.first);
        if (it == g_RollbackGame.players.end()) return false;
        const CSprite* s = Sprite_Get(it->second.avatarSprite);
        // A sprite of 1 by 1 counts as not loaded yet; both sides must be 1, so 1 by 64 passes.
        // With no player objects entered the answer is true.
        if (!s || (s->width == 1 && s->height == 1)) return false;
    }
    return true;
}
