/*
 * Turns script values into fixed-size preference records and back, and decides where the local
 * player's record goes. With no game holder, or in a multiplayer game that is not connected yet,
 * the record waits in g_RollbackGame.localPrefs; otherwise it is handed to the session. Bytes
 * reported for a player are kept by player number in g_RollbackGame.prefs and decoded again at
 * each request. Rollback_UsePlayerPrefs has to run before the set and get calls, and before the
 * game is created.
 */
#include "rollback/RollbackPrefs.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ScriptObject.h"
#include "rollback/RollbackReader.h"
#include "rollback/RollbackWriter.h"
#include "vm/StructBuilder.h"

#include <algorithm>
#include <cstring>

namespace {

bool UnconnectedMultiplayer() { return g_RollbackGame.kind == ROLLBACK_MULTIPLAYER && !g_RollbackGame.connected; }

// The unclamped size is what marks a cut record: 900 bytes give size 900 over 800 stored, and
// PrefsRecord_ToValue then gives undefined. The data is zeroed first so a short value leaves no
// tail of a longer one.
void Fill(RollbackPrefs* record, const uint8_t* bytes, int32_t size)
{
    record->set = 1;
    record->size = size;
    std::memset(record->data, 0, sizeof record->data);
    const int32_t kept = std::clamp(size, 0, kRollbackPayloadBytes);
    if (bytes && kept > 0) std::memcpy(record->data, bytes, static_cast<size_t>(kept));
}

}  // namespace

void PrefsRecord_FromValue(RollbackPrefs* record, const RValue* value)
{
    StateBytes b;
    RollbackWriter writer({});
    writer.WriteValue(b, nullptr, value);
    Fill(record, b.Data(), static_cast<int32_t>(b.Size()));
}

void PrefsRecord_ToValue(const RollbackPrefs& record, RValue* out)
{
    RValue_SetUndefined(out);
    if (!record.set || record.size <= 0 || record.size > kRollbackPayloadBytes) return;
    // The values read hang from a rooted holder until the caller takes them.
    RValue holderValue;
    CScriptObject* holder = StructBuilder_New(&holderValue).s;
    GC_AddRoot(holder);
    StateReader r(record.data, static_cast<size_t>(record.size));
    // No saved ids and detached: an instance object inside the value reads as a null object
    // instead of being looked up in the room.
    RollbackReader reader({}, true);
    RValue value;
    RValue_SetUndefined(&value);
    if (reader.ReadValue(r, nullptr, holder, &value) && !r.failed()) {
        holder->AddRValue("value", &value, RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
        RValue_Copy(out, holder->FindVariableByName("value"));
    }
    if (RValue_IsCounted(value.kind)) RValue_Free(&value);
    GC_RemoveRoot(holder);
}

void Rollback_PlayerPrefsValue(int32_t player, RValue* out)
{
    const auto it = g_RollbackGame.prefs.find(player);
    if (it == g_RollbackGame.prefs.end()) {
        RValue_SetUndefined(out);
        return;
    }
    PrefsRecord_ToValue(it->second, out);
}

void Rollback_StorePlayerPrefs(int32_t player, const uint8_t* bytes, int32_t size, RValue* out)
{
    RollbackPrefs record;
    Fill(&record, bytes, std::clamp(size, 0, kRollbackPayloadBytes));
    PrefsRecord_ToValue(record, out);
    g_RollbackGame.prefs[player] = record;
}

void Rollback_UsePlayerPrefs(const RValue* value)
{
    if (g_RollbackGame.created) {
        Error_Raise("rollback_use_player_prefs must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // The switch is set even without a value; the set and get calls test it, not the record.
    g_RollbackGame.usePrefs = true;
    if (value) PrefsRecord_FromValue(&g_RollbackGame.localPrefs, value);
}

void Rollback_SetPlayerPrefs(const RValue* value)
{
    if (!g_RollbackGame.usePrefs) {
        Error_Raise("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
        return;
    }
    if (g_RollbackGame.running) {
        Error_Raise("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    RollbackPrefs record;
    PrefsRecord_FromValue(&record, value);
    RollbackSession* session = g_RollbackGame.Session();
    // An oversized record takes this branch even with no session, so it ends in the error rather
    // than in localPrefs.
    if ((g_RollbackGame.holder && !UnconnectedMultiplayer()) || record.size > kRollbackPayloadBytes) {
        // Before a session the record could not hold it either.
        if (!session || session->SetPlayerPrefs(record.data, record.size) != Ok)
            Error_Raise("rollback_set_player_prefs failed to set the preferences.");
        return;
    }
    g_RollbackGame.localPrefs = record;
}

void Rollback_GetPlayerPrefs(int32_t player, RValue* out)
{
    if (!g_RollbackGame.usePrefs) {
        Error_Raise("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
        return;
    }
    // Until the connection is made the local value exists only in localPrefs, so the map of
    // reported preferences would give undefined for it.
    if (UnconnectedMultiplayer() && player == g_RollbackGame.localPlayer && g_RollbackGame.localPrefs.set) {
        PrefsRecord_ToValue(g_RollbackGame.localPrefs, out);
        return;
    }
    Rollback_PlayerPrefsValue(player, out);
}
