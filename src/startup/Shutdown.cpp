// Taking the game down: exit clean-up, freeing the game, the restart
// preparation and the reset of the process-wide tables for the next pass.
#include "core/DebugConsole.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/ObjectOps.h"
#include "core/Random.h"
#include "os/ExitFolder.h"
#include "startup/ChunkLoop.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "startup/Scripts.h"
#include "startup/WadFile.h"
#include "vm/BuiltinVariables.h"
#include "vm/FunctionTable.h"

void Program_FreeScriptObjects()
{
    const bool headless = g_ProgramOptions.headless;
    GC_ClearGlobalObjects();
    Object_SetGlobal(nullptr);
    if (!headless) {
        const bool enabled = GC_IsEnabled();
        GC_Enable(true);
        GC_CollectAll();
        GC_Enable(enabled);
    }
    GC_Reset();
}

void Program_ExitCleanup()
{
    Error_RunUnhandled([] { Program_Steps().exitCleanup.Run(); });
}

void Program_Shutdown()
{
    ProgramSteps& steps = Program_Steps();
    if (!g_Program.running && g_Program.gameStarted && steps.gameEnd) steps.gameEnd();
    if (!g_ProgramOptions.audioOff && steps.audioQuit) steps.audioQuit();
    if (steps.postQuit) steps.postQuit();
    steps.freeGame.RunReversed();
    Function_Shutdown();
    g_DebugConsole.Output("Script_Free called with %d and global %d\n", Script_Count(), Script_GlobalCount());
    Load_Reset();
    Variable_BuiltIn_Free();
    Program_PrepareRestart();
    WadFile_Free();
    Program_FreeScriptObjects();
    // The next game's loader starts it again.
    GC_StopWorker();
    g_Program.running = false;
    g_Program.gameStarted = false;
}

void Program_PrepareRestart()
{
    std::string next = g_ProgramOptions.exitGame;
    // A run that a stop signal ended is not followed by its return game.
    if (next.empty() || os::StopSignals_Taken()) return;
    // The next pass runs the return game as if it had been given alone.
    g_Program.arguments = {"ravlin", "-game", next};
    g_ErrorState.gameEnding = false;
    g_ErrorState.happened = false;
    g_Program.restart = true;
    g_ProgramOptions.exitGame.clear();
    Game_FreePaths();
    g_GameHeader.projectName.clear();
}

void Program_ResetStaticState()
{
    Program_Steps().resetTables.Run();
    Random_SetSeed(0);
    GameSpeed_Reset();
    Options_ResetAll();
    Game_FreePaths();
    Header_Reset();
    Options_Reset();
    g_ErrorState.gameEnding = false;
    g_ErrorState.happened = false;
    g_ErrorState.occurred = false;
    g_Program.suspended = false;
    g_Program.quitReceived = false;
}
