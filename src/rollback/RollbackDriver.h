// The rollback game's life: creation, joining, the frame driver that takes
// the place of the game frame, and leaving. Main thread.
#pragma once

#include <cstdint>

class CInstance;

// rollback_create_game: players, the sync-test flag (given or not) and
// whether the caller is an unmanaged instance.
void Rollback_CreateGame(int32_t players, bool syncTest, bool unmanagedCaller);
void Rollback_JoinGame();
void Rollback_LeaveGame();
// One frame of a rollback game (installed as the world's frame callback).
void Rollback_DoFrame();
