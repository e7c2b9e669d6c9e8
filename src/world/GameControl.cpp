#include "world/GameControl.h"

#include "core/DebugEvents.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "startup/BuiltinRegistry.h"
#include "startup/GameHeader.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/ArgGetters.h"
#include "vm/CodeObject.h"
#include "core/DebugConsole.h"
#include "world/FrameLoop.h"
#include "world/GameFrame.h"
#include "world/GameSave.h"
#include "world/InstanceBuiltins.h"
#include "world/RoomFlow.h"

#include <memory>

int32_t g_NewRoom = ROOM_CHANGE_NONE;

namespace {

// Each game-end entry runs once, as new code with the global object as self
// and other; the list is then spent (count -1).
void RunGameEndCode()
{
    WadFile& w = g_WadFile;
    const int32_t count = w.gameEndCount;
    w.gameEndCount = -1;
    CInstance* global = ObjectAsInstance(Object_GetGlobal());
    for (int32_t i = 0; i < count; ++i) {
        auto code = std::make_unique<CCodeObject>(static_cast<int32_t>(Wad_ReadU32(w.gameEndCode + 4 * i)));
        RValue result = {{0.0}, 0, RV_UNDEFINED};
        Code_Run(global, global, code.get(), &result);
        RValue_Free(&result);
    }
}

void RequestErrorEnd() { g_NewRoom = ROOM_CHANGE_ERROR_END; }

// Room creation code and instance set-up run outside any event here: a
// script error that escapes them is unhandled.
void StartGame()
{
    Error_RunUnhandled([] { Game_Start(false); });
}
void HandleRoomChange()
{
    Error_RunUnhandled([] { MainLoop_HandleRoomChange(); });
}

bool g_endRequestRunning = false;

// What a game leaves behind that the next game run in the process must not
// find: a pending room change or load, and the frame timing and frame clock
// (the next game's clock starts again from 0).
void ForgetTheGame()
{
    g_NewRoom = ROOM_CHANGE_NONE;
    g_endRequestRunning = false;
    Game_DropPendingLoad();
    g_FrameTiming = FrameTiming();
    g_GameFrame = GameFrameState();
}

}  // namespace

void Game_RequestEnd()
{
    g_endRequestRunning = true;
    try {
        RunGameEndCode();
    } catch (...) {
        g_endRequestRunning = false;
        throw;
    }
    g_endRequestRunning = false;
    g_NewRoom = ROOM_CHANGE_GAME_END;
}

void F_GameEnd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    result.kind = RV_UNDEFINED;
    if (argc > 0) g_Program.exitCode = QZGI32(args, 0);
    if (g_endRequestRunning) return;
    Game_RequestEnd();
    g_OutputConsole.Output("###game_end###%d\n", g_Program.exitCode);
}

void F_GameRestart(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    result.kind = RV_UNDEFINED;
    g_NewRoom = ROOM_CHANGE_RESTART;
    if (!g_GameHeader.debuggerDisabled) Debug_AddEvent(DEBUG_EVENT_LIFECYCLE, "Game restarted");
}

bool GameControl_GameEndRequested()
{
    return g_NewRoom == ROOM_CHANGE_GAME_END || g_NewRoom == ROOM_CHANGE_ERROR_END;
}

void GameControl_Install()
{
    g_NewRoom = ROOM_CHANGE_NONE;
    ProgramSteps& steps = Program_Steps();
    steps.gameStart = StartGame;
    steps.gameEnd = Game_End;
    steps.roomChange = HandleRoomChange;
    steps.resetTables.Add(ForgetTheGame);
    Error_Hooks().requestGameEnd = RequestErrorEnd;
    // Dispose methods run only while a game runs.
    Object_Hooks().gameRunning = [] { return g_Program.running; };
    Script_Hooks().gameEndRequested = GameControl_GameEndRequested;
    Builtins_AddRegistrar(BUILTINS_GAME, InitInstanceFunctions);
}
