// Rollback players and events: each player's information entry and player
// object, the session's events turned into state changes, console lines
// and the rollback event of scripts (other event 78), and the start event
// (other event 77). Main thread.
#pragma once

#include "rollback/RollbackGame.h"

#include <cstdint>

struct CLayer;

constexpr int32_t kRollbackStartEvent = 77;
constexpr int32_t kRollbackEventNumber = 78;

void Rollback_AddPlayerInfo(int32_t player, bool remote);
// The struct of rollback_get_info (raises for an id out of range).
CScriptObject* Rollback_PlayerInfoStruct(int32_t player);

// Raises and gives null when the running room has no such layer.
CLayer* Rollback_FindPlayerLayer();
void Rollback_CreatePlayerObject(CLayer* layer, int32_t player);
void Rollback_CreatePlayerObjects();
void Rollback_CheckManagedReferences();

// Event 77 on every instance with its parameter struct.
void Rollback_PerformStartEvent(bool firstStart, bool lateJoin);
// The session's event: state changes, the console line and event 78.
bool Rollback_OnEvent(const RollbackEvent& event);
// True while running; else when every player's avatar sprite is made.
bool Rollback_PlayersReady();
