// Starting and ending the game as a whole: the pending room change that a
// game end or a fatal error requests, game_end with its exit code, and the
// start and end steps the program's main loop runs. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Pending room change codes; 0 or more is the room to go to.
enum : int32_t {
    ROOM_CHANGE_NONE = -1,
    ROOM_CHANGE_GAME_END = -100,
    ROOM_CHANGE_RESTART = -200,
    ROOM_CHANGE_LOAD = -300,
    ROOM_CHANGE_ERROR_END = -400,
};
extern int32_t g_NewRoom;

// game_end([exit code]): runs the game-end code entries once, then asks for
// the game to end; the code, when given, becomes the program's exit code.
void F_GameEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// game_restart(): the game ends and starts again after this frame; an
// attached debugger hears of it unless the game turned debugging off.
void F_GameRestart(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// True when the pending room change ends the game.
bool GameControl_GameEndRequested();
// The game end request: the game-end code once, then the pending code
// ends the game. Nothing while a request is already running.
void Game_RequestEnd();

// Fills the program's start, end and room-change steps and its reset
// before the next game, the error report's game-end request and the
// loader's game-end test, and adds the "Game.." registrar
// (InitInstanceFunctions).
void GameControl_Install();
