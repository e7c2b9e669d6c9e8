/*
 * Runs a rollback game from creation to teardown. Creating one builds a session and installs
 * Rollback_DoFrame as the frame callback, which then polls the session, updates the game or
 * advances the simulation, draws and collects garbage. The shared RollbackGame object carries the
 * state between these steps. Leaving just sets flags; the next driven frame destroys the session
 * and resets that state. The simulation keeps its own random generator, swapped in around the
 * parts that must repeat exactly.
 */
#include "rollback/RollbackDriver.h"

#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/Random.h"
#include "rollback/RandomSeed.h"
#include "rollback/RollbackFrame.h"
#include "rollback/RollbackGame.h"
#include "rollback/RollbackInputs.h"
#include "rollback/RollbackPlayers.h"
#include "rollback/SyncTestSession.h"
#include "startup/GameSpeed.h"
#include "world/CollisionSpaces.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/ManagedInstances.h"

namespace {

RollbackGame& G() { return g_RollbackGame; }

// The generator switched between the game's state and the simulation's.
RandomState g_gameRandom{};

// Must be paired with LeaveSimulationRandom. Entering twice in a row would overwrite the saved
// game generator with the simulation's, and the game's own sequence would be lost.
void EnterSimulationRandom()
{
    g_gameRandom = g_Random;
    g_Random = G().random;
    RandomSeedReadOnly = true;
}

void LeaveSimulationRandom()
{
    RandomSeedReadOnly = false;
    // The advanced simulation state is stored before the game's generator comes back, so the next
    // entry continues the sequence where it stopped.
    G().random = g_Random;
    g_Random = g_gameRandom;
}

void SetPrefsFailed() { Error_Raise("rollback_create_game failed to set the default player preferences."); }

// Player 0 is the local one. With three players the loop gives kinds 0, 1, 1 and numbers 1, 2, 3,
// while the player indexes stay 0, 1, 2.
void StartSyncTest()
{
    RollbackGame& g = G();
    g_OutputConsole.Output("Starting in local synctest mode, all events will fire twice.\n");
    g.holder = std::make_unique<RollbackSessionHolder>();
    g.holder->session = std::make_unique<SyncTestSession>(Rollback_Callbacks(), g.numPlayers, g.inputs.size,
                                                          g.options.manualStart, g.usePrefs);
    g.holder->session->SetRandomInput(g.options.randomInput);
    FrameCallback = Rollback_DoFrame;
    // Set for the sync test and not for single player; Rollback_Reset clears it.
    DeferManagedDestroy = true;
    g.localPlayer = 0;
    for (int32_t i = 0; i < g.numPlayers; ++i) {
        Rollback_AddPlayerInfo(i, i != 0);
        RollbackPlayer player;
        player.kind = i == 0 ? 0 : 1;
        player.number = i + 1;
        g.holder->session->AddPlayer(player, nullptr);
        // The same local preferences are given to all the players, since they all live in this
        // process.
        if (!g.localPrefs.set) continue;
        RollbackSession* session = g.Session();
        if (!session || session->SetPrefsForPlayer(g.localPrefs.data, g.localPrefs.size, i) != Ok) SetPrefsFailed();
    }
}

void StartSinglePlayer()
{
    RollbackGame& g = G();
    g_OutputConsole.Output("Starting in single player mode.\n");
    g.holder = std::make_unique<RollbackSessionHolder>();
    g.holder->session = std::make_unique<SinglePlayerSession>(Rollback_Callbacks(), g.options.manualStart, g.usePrefs);
    FrameCallback = Rollback_DoFrame;
    g.localPlayer = 0;
    Rollback_AddPlayerInfo(0, false);
    RollbackPlayer player;
    g.holder->session->AddPlayer(player, nullptr);
    if (!g.localPrefs.set) return;
    RollbackSession* session = g.Session();
    if (!session || session->SetPlayerPrefs(g.localPrefs.data, g.localPrefs.size) != Ok) SetPrefsFailed();
}

// Runs before the arguments are checked, so a create call that raises still closes configuration.
void MarkCreated()
{
    Rollback_ModeOn();
    G().created = true;
    RandomSeedReadOnly = true;
}

// The reset also clears the frame callback, so Rollback_DoFrame is no longer installed afterwards.
void TearDown()
{
    g_OutputConsole.Output("Resetting the game state\n");
    G().holder.reset();
    Rollback_Reset();
}

// Managed objects are read-only while the phase runs.
template <class Phase>
void Locked(const char* reason, Phase phase)
{
    // The depth allows nested locks, and the saved reason gives an outer lock its own message
    // back.
    ++ManagedLock.depth;
    const char* saved = ManagedLock.reason;
    ManagedLock.reason = reason;
    try {
        phase();
    } catch (...) {
        // Undone here as well, or a phase that throws would leave managed objects locked for good.
        --ManagedLock.depth;
        ManagedLock.reason = saved;
        throw;
    }
    --ManagedLock.depth;
    ManagedLock.reason = saved;
}

// The simulation part of a running frame; false when a room change cut it short.
void RunningFrame()
{
    RollbackGame& g = G();
    if (!g.startEventFired) {
        g.startEventFired = true;
        Rollback_PerformStartEvent(true, g.lateJoined);
        // Player creation is still pending at this point, so it takes place on a later running
        // frame.
        if (g_NewRoom != ROOM_CHANGE_NONE) return;
    }
    if (g.playersToCreate) {
        g.playersToCreate = false;
        Rollback_CheckManagedReferences();
        if (!g.lateJoined) Rollback_CreatePlayerObjects();
    }
    RollbackSession* session = g.Session();
    if (!session) return;
    // With no local player there is no input to submit, but the simulation still advances.
    if (g.localPlayer == -1) {
        Rollback_AdvanceFrame();
        return;
    }
    int32_t size = 0;
    const uint8_t* block = Rollback_EncodeLocalInput(&size);
    // If the session does not accept the input, the frame is not simulated, and the next driven
    // frame tries again.
    if (session->SubmitLocalInput(g.localPlayer, block, size) == Ok) Rollback_AdvanceFrame();
}

}  // namespace

void Rollback_ModeOn()
{
    RollbackModeFlag = true;
    World_SetRollbackGameRunning(true);
}

void Rollback_ModeOff()
{
    RollbackModeFlag = false;
    World_SetRollbackGameRunning(false);
}

// The parameter is held as a garbage collection root while it is the current event's. The old root
// goes first, so passing the same object again leaves it with one root rather than none.
void Rollback_SetEvent(int64_t id, CScriptObject* param)
{
    if (G().eventParam) GC_RemoveRoot(G().eventParam);
    G().eventId = id;
    G().eventParam = param;
    if (param) GC_AddRoot(param);
}

// Clears what belongs to one game. The options and the chosen player object are not touched here,
// so they carry over to the next game.
void Rollback_Reset()
{
    RollbackGame& g = G();
    g.holder.reset();
    g.kind = ROLLBACK_NO_SESSION;
    g.created = g.leaving = g.connected = g.running = g.lateJoined = g.startEventFired = false;
    g.playersToCreate = true;
    g.numPlayers = 0;
    g.localPlayer = -1;
    g.sharedSeed = 0;
    g.currentFrame = 0;
    Rollback_SetEvent(0, nullptr);
    g.players.clear();
    g.playerObjects.clear();
    g.usePrefs = false;
    g.localPrefs = RollbackPrefs{};
    g.prefs.clear();
    FrameCallback = nullptr;
    DeferManagedDestroy = false;
    Rollback_FreeInputBuffers();
}

void Rollback_CreateGame(int32_t players, bool syncTest, bool unmanagedCaller)
{
    RollbackGame& g = G();
    MarkCreated();
    if (unmanagedCaller) g_OutputConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    const std::string env = Rollback_GetLaunchParameter("api_env");
    if (!env.empty()) g.apiHost = env;
    g.numPlayers = players;
    if (players < 1 || players > 4) {
        Error_Raise("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", players);
        return;
    }
    // The sync test flag outranks the player count: one player with the flag gives a sync test,
    // one without it single player, and three without it multiplayer, which raises below.
    g.kind = syncTest ? ROLLBACK_SYNC_TEST : players == 1 ? ROLLBACK_SINGLE_PLAYER : ROLLBACK_MULTIPLAYER;
    // Needed before a session is built, because the sync test session takes the input size as an
    // argument.
    if (g.inputs.definition.empty()) Rollback_DefaultInputDefinition();
    if (g.kind == ROLLBACK_SYNC_TEST) StartSyncTest();
    else if (g.kind == ROLLBACK_SINGLE_PLAYER) StartSinglePlayer();
    else Error_Raise("Multiplayer rollback is only supported in the selvanekq target.");
}

void Rollback_JoinGame()
{
    MarkCreated();
    g_OutputConsole.Output("Warning: You can only join multiplayer games in the selvanekq target.\n");
}

// The session is not destroyed here, since a script may call this from inside a frame that the
// session is still running.
void Rollback_LeaveGame()
{
    Rollback_ModeOff();
    G().leaving = true;
    G().running = false;
}

void Rollback_DoFrame()
{
    RollbackGame& g = G();
    if (g.leaving) {
        TearDown();
        return;
    }
    if (!g.holder) return;
    EnterSimulationRandom();
    MainLoop_BeginFrame();
    if (RollbackSession* s = g.Session()) {
        s->Poll();
        s->UpdateStats(&g.holder->stats);
    }
    if (g.timeSyncWait != 0) {
        // The wait is a point in time, not a duration. Until it passes, the frame ends early
        // without update or draw, and the generator must be swapped back on this path too.
        if (Timing_Time() < g.timeSyncWait) {
            MainLoop_CollectGarbage();
            LeaveSimulationRandom();
            return;
        }
        g.timeSyncWait = 0;
    }
    MainLoop_ProcessIO();
    if (!g.running) Locked("Managed object can't be changed before the game has started", MainLoop_Update);
    else RunningFrame();
    // Drawing uses the game's generator, so random numbers taken by draw events do not shift the
    // simulation's sequence.
    LeaveSimulationRandom();
    Locked("Managed object can't be changed during the draw event", MainLoop_Draw);
    EnterSimulationRandom();
    MainLoop_CollectGarbage();
    LeaveSimulationRandom();
}
