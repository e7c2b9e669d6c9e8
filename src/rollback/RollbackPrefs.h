// Rollback player preferences: a small script value per player, kept
// serialised with the state's value encoding; the local one waits in a
// record until a session takes it. Main thread.
#pragma once

#include "rollback/RollbackGame.h"

#include <cstdint>

struct RValue;

// Serialises the value into the record; a value longer than the record's
// 800 bytes gives a record with its true size and the first 800 bytes
// (sessions refuse it as too large).
void PrefsRecord_FromValue(RollbackPrefs* record, const RValue* value);
// A new value read back from the record (undefined when it does not read).
void PrefsRecord_ToValue(const RollbackPrefs& record, RValue* out);

// The decoded value of a player's reported preferences, or undefined.
void Rollback_PlayerPrefsValue(int32_t player, RValue* out);
// Keeps the bytes of event 1014 for the player and gives their value.
void Rollback_StorePlayerPrefs(int32_t player, const uint8_t* bytes, int32_t size, RValue* out);

// The bodies of the preference built-ins.
void Rollback_UsePlayerPrefs(const RValue* value);
void Rollback_SetPlayerPrefs(const RValue* value);
void Rollback_GetPlayerPrefs(int32_t player, RValue* out);
