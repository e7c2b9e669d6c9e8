// The one rollback game the program can hold: its session, options, inputs,
// players and preferences, the reset that tearing a game down applies, and
// the switches of rollback mode. Main thread.
#pragma once

#include "core/Random.h"
#include "rollback/RollbackSession.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CScriptObject;

enum RollbackSessionKind : int32_t {
    ROLLBACK_SINGLE_PLAYER = 0,
    ROLLBACK_SYNC_TEST = 1,
    ROLLBACK_MULTIPLAYER = 2,
    ROLLBACK_NO_SESSION = 3,
};

struct RollbackStats {
    int64_t figures[8] = {};  // handed to the session every frame; read by nothing here
};

struct RollbackSessionHolder {
    std::unique_ptr<RollbackSession> session;
    RollbackStats stats;
};

struct RollbackPrefs {
    int32_t size = 0;
    uint8_t set = 0;
    uint8_t data[kRollbackPayloadBytes] = {};
};

struct RollbackInputDef {
    std::string label;
    int32_t constant = 0;
};

struct RollbackPlayerInfo {
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    bool remote = false;
    std::string userId;
};

struct RollbackOptions {
    bool manualStart = false;
    bool lateJoin = false;
    bool randomInput = true;
    bool displayEvents = true;
    int32_t inputFrameDelay = -1;
    int32_t extraLatency = 0;
};

struct RollbackInputs {
    std::vector<RollbackInputDef> definition;  // ascending constant
    int32_t size = 0;                          // bytes per player
    std::unordered_map<int32_t, std::vector<RollbackInputDef>> mock;
    std::vector<uint8_t> local;
    std::vector<std::vector<uint8_t>> current, previous;
    std::vector<uint8_t> lastFrame, synced;
    int32_t playerCount = 0;
};

struct RollbackGame {
    std::unique_ptr<RollbackSessionHolder> holder;
    int32_t kind = ROLLBACK_NO_SESSION;
    bool created = false;
    bool leaving = false;
    bool connected = false;
    bool running = false;
    bool lateJoined = false;
    bool startEventFired = false;
    bool playersToCreate = true;
    int32_t numPlayers = 0;
    int32_t localPlayer = -1;
    RollbackOptions options;
    int32_t playerObject = -1;
    std::string playerLayer;
    int32_t sharedSeed = 0;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    CScriptObject* eventParam = nullptr;  // the last event's parameter struct; none before the first
    bool rerunRequest = false;
    RandomState random{};  // the simulation's generator, kept apart from the game's
    int64_t timeSyncWait = 0;
    std::string apiHost = "rollback.invalid";

    RollbackInputs inputs;
    std::map<int32_t, RollbackPlayerInfo> players;
    std::map<int32_t, int32_t> playerObjects;  // player id -> instance id, -1 still to create
    bool usePrefs = false;
    RollbackPrefs localPrefs;
    std::map<int32_t, RollbackPrefs> prefs;

    RollbackSession* Session() const { return holder ? holder->session.get() : nullptr; }
};
extern RollbackGame g_RollbackGame;

// Back to the idle state; options, the input definition and the API host
// are kept.
void Rollback_Reset();
// The text after the first "=" of the first command-line token (after the
// program's own path) that starts with the name and holds a "="; "" when
// none does.
std::string Rollback_GetLaunchParameter(const char* name);
// "https://" and the launch parameter api_env, else the stored host.
std::string Rollback_ApiServer();
// The event id and a new parameter struct (kept alive by the record).
void Rollback_SetEvent(int64_t id, CScriptObject* param);

// Rollback mode: the world's flag, the managed bit of the collision spaces
// with rebuilt trees.
void Rollback_ModeOn();
void Rollback_ModeOff();

// The rollback variables and built-ins.
void Rollback_Install();
