// The rollback built-ins: configuration before a game exists, creation,
// joining, starting and leaving, and the readers of inputs, player
// information and preferences.
#include "rollback/RollbackBuiltins.h"

#include "core/Error.h"
#include "core/ScriptObject.h"
#include "rollback/RollbackDriver.h"
#include "rollback/RollbackGame.h"
#include "rollback/RollbackInputs.h"
#include "rollback/RollbackPlayers.h"
#include "rollback/RollbackPrefs.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "world/Instance.h"

namespace {

// Frees what the result held before overwriting it, since the old value could not be released once
// its kind has changed.
void SetRollbackBool(RValue& result, bool value)
{
    RValue_Free(&result);
    result.real = value ? 1 : 0;
    result.flags = 0;
    result.kind = RV_BOOL;
}

// A null object becomes undefined, so the script gets a value it can test.
void SetObject(RValue& result, CScriptObject* object)
{
    RValue_Free(&result);
    if (object) RValue_SetObject(&result, object);
    else RValue_SetUndefined(&result);
}

// True (after raising) when a game was created.
bool Refused(const char* name)
{
    // The flag goes up at the very start of both the create and join calls and comes down in
    // Rollback_Reset, so configuration stays closed for that whole span, even if creation itself
    // raised an error.
    if (!g_RollbackGame.created) return false;
    Error_Raise("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

// Yields null for a missing argument as well as for one that is not an object; the definition
// calls then do nothing.
CScriptObject* ObjectArg(int32_t argc, RValue* args, int32_t index)
{
    if (argc <= index || RValue_GetKind(&args[index]) != RV_OBJECT) return nullptr;
    return args[index].obj;
}

// The player id argument, else the calling instance's "player_id".
bool PlayerId(CInstance* self, int32_t argc, RValue* args, const char* call, int32_t* out)
{
    // An explicit argument wins and the instance is not consulted, so a caller can ask about
    // another player.
    if (argc > 0) {
        *out = QZGI32(args, 0);
        return true;
    }
    // A variable that exists but is unset or undefined counts as missing. A null caller ends in
    // the same error.
    RValue* v = self ? self->FindVariableByName("player_id") : nullptr;
    if (!v || RValue_GetKind(v) == RV_UNSET || RValue_GetKind(v) == RV_UNDEFINED) {
        Error_Raise("Could not find player_id on this instance, you need to pass it in to %s().", call);
        return false;
    }
    *out = static_cast<int32_t>(QZGR(v, 0));
    // The conversion drops the fraction, so a player_id of 1.9 reads as player 1.
    return true;
}

void F_UseManualStart(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    // The session constructors take this flag as an argument, so it has to be settled before
    // creation.
    if (!Refused("rollback_use_manual_start")) g_RollbackGame.options.manualStart = true;
}

void F_UseLateJoin(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!Refused("rollback_use_late_join")) g_RollbackGame.options.lateJoin = true;
}

// Nothing is sent: there is no online session.
void F_Chat(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The check concerns the multiplayer kind; in a sync test or single player game the call
    // passes without an error.
    if (g_RollbackGame.kind == ROLLBACK_MULTIPLAYER && !g_RollbackGame.connected) {
        Error_Raise("Could not call rollback_chat before fully connected to the game. Try waiting for the "
                    "rollback_game_info event.");
        return;
    }
    if (argc > 0) QZGS(args, 0);
    if (argc > 1) QZGI32(args, 1);
}

void F_UsePlayerPrefs(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Null tells the callee that no argument was given, unlike the setter below, which passes an
    // undefined value instead.
    Rollback_UsePlayerPrefs(argc > 0 ? &args[0] : nullptr);
}

void F_SetPlayerPrefs(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue undefined;
    RValue_SetUndefined(&undefined);
    Rollback_SetPlayerPrefs(argc > 0 ? &args[0] : &undefined);
}

void F_GetPlayerPrefs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Without an argument the local player is used, which is 0 in the two local modes and -1 after
    // a reset.
    const int32_t player = argc > 0 ? QZGI32(args, 0) : g_RollbackGame.localPlayer;
    RValue value;
    // Starts as undefined so that a lookup that writes nothing still gives the script a definite
    // answer.
    RValue_SetUndefined(&value);
    Rollback_GetPlayerPrefs(player, &value);
    RValue_Free(&result);
    result = value;
}

void F_DefinePlayer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t object = argc > 0 ? QZGI32(args, 0) : -1;
    // Repeating the call with the same object is accepted after creation: with object 5 defined, 5
    // passes and 7 raises. Refused would reject both.
    if (g_RollbackGame.created && object != g_RollbackGame.playerObject) {
        Error_Raise("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // A missing or non-string layer leaves the earlier one in place.
    if (argc > 1 && RValue_GetKind(&args[1]) == RV_STRING) g_RollbackGame.playerLayer = QZGS(args, 1);
    g_RollbackGame.playerObject = object;
}

void F_DefineInput(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Refused("rollback_define_input")) return;
    if (CScriptObject* definition = ObjectArg(argc, args, 0)) Rollback_ParseInputDefinition(definition);
}

void F_DefineMockInput(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (Refused("rollback_define_mock_input")) return;
    // Finding an object at index 1 also proves that argument 0 exists, so it needs no count check.
    if (CScriptObject* definition = ObjectArg(argc, args, 1))
        Rollback_ParseMockInput(static_cast<int32_t>(QZGR(args, 0)), definition);
}

void F_DefineInputFrameDelay(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Open before and after creation: the option keeps the value, and a session that already
    // exists is told at once. No argument sets the delay to 0.
    g_RollbackGame.options.inputFrameDelay = argc > 0 ? QZGI32(args, 0) : 0;
    if (RollbackSession* s = g_RollbackGame.Session()) s->SetInputDelay(g_RollbackGame.options.inputFrameDelay);
}

void F_DefineExtraNetworkLatency(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    g_RollbackGame.options.extraLatency = argc > 0 ? QZGI32(args, 0) : 0;
    if (RollbackSession* s = g_RollbackGame.Session()) s->SetExtraLatency(g_RollbackGame.options.extraLatency);
}

void F_CreateGame(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    // Leaving out the second argument selects the sync test, so a script must pass false to get
    // another mode.
    const bool syncTest = argc < 2 || QZGB(args, 1);
    if (argc > 2) QZGS(args, 2);
    // A call without an instance is not counted as unmanaged and gives no warning.
    const bool unmanaged = self && !(self->m_instanceFlags & INSTANCE_MANAGED);
    // A missing player count becomes 0, which the callee rejects as outside 1 to 4.
    Rollback_CreateGame(argc > 0 ? QZGI32(args, 0) : 0, syncTest, unmanaged);
}

void F_JoinGame(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    Rollback_JoinGame();
    SetRollbackBool(result, false);
}

void F_StartGame(RValue&, CInstance*, CInstance*, int32_t, RValue*)
{
    RollbackSession* s = g_RollbackGame.Session();
    // Does nothing without a session or once the game runs, so a repeated call does not restart
    // it.
    if (s && !g_RollbackGame.running) s->StartGame();
}

void F_LeaveGame(RValue&, CInstance*, CInstance*, int32_t, RValue*) { Rollback_LeaveGame(); }

void F_GetInput(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (!g_RollbackGame.running) {
        Error_Raise("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    int32_t player = 0;
    // On failure PlayerId has already raised, and the result is left as it was.
    if (PlayerId(self, argc, args, "rollback_get_input", &player))
        Rollback_GetInput(player, g_RollbackGame.kind == ROLLBACK_SYNC_TEST, &result);
}

void F_GetInfo(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args)
{
    if (!g_RollbackGame.running) {
        Error_Raise("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    int32_t player = 0;
    if (PlayerId(self, argc, args, "rollback_get_info", &player)) SetObject(result, Rollback_PlayerInfoStruct(player));
}

void F_UseRandomInput(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // No argument means off here, while rollback_display_events takes it as on. The stored option
    // is also handed to a sync test session when one is created.
    g_RollbackGame.options.randomInput = argc > 0 && QZGB(args, 0);
    if (RollbackSession* s = g_RollbackGame.Session()) s->SetRandomInput(g_RollbackGame.options.randomInput);
}

void F_DisplayEvents(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    g_RollbackGame.options.displayEvents = argc == 0 || QZGB(args, 0);
}

void F_SyncOnFrame(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    if (!g_RollbackGame.holder) {
        SetRollbackBool(result, false);
        return;
    }
    // Cleared before the session is asked, so a request left from earlier does not carry over.
    g_RollbackGame.rerunRequest = false;
    RollbackSession* s = g_RollbackGame.Session();
    // A status other than Ok, like a missing session, comes back as false.
    SetRollbackBool(result, s && s->SyncOnFrame(false) == Ok);
}

}  // namespace

void Rollback_RegisterFunctions()
{
    // Several of these names are repeated as text in the handlers' error messages, so a rename has
    // to be made in both places.
    Function_Add("rollback_use_manual_start", F_UseManualStart, 0);
    Function_Add("rollback_use_late_join", F_UseLateJoin, 0);
    Function_Add("rollback_chat", F_Chat, 2);
    Function_Add("rollback_use_player_prefs", F_UsePlayerPrefs, 1);
    Function_Add("rollback_set_player_prefs", F_SetPlayerPrefs, 1);
    Function_Add("rollback_get_player_prefs", F_GetPlayerPrefs, 1);
    Function_Add("rollback_define_player", F_DefinePlayer, 1);
    Function_Add("rollback_define_input", F_DefineInput, 1);
    Function_Add("rollback_define_mock_input", F_DefineMockInput, 1);
    Function_Add("rollback_define_input_frame_delay", F_DefineInputFrameDelay, 1);
    Function_Add("rollback_define_extra_network_latency", F_DefineExtraNetworkLatency, 1);
    Function_Add("rollback_create_game", F_CreateGame, 1);
    Function_Add("rollback_join_game", F_JoinGame, 1);
    Function_Add("rollback_start_game", F_StartGame, 1);
    Function_Add("rollback_leave_game", F_LeaveGame, 1);
    Function_Add("rollback_get_input", F_GetInput, 1);
    Function_Add("rollback_get_info", F_GetInfo, 1);
    Function_Add("rollback_use_random_input", F_UseRandomInput, 1);
    Function_Add("rollback_display_events", F_DisplayEvents, 1);
    Function_Add("rollback_sync_on_frame", F_SyncOnFrame, 1);
}
