/*
 * Takes the program from its argument list to its exit code. Program_Main runs one pass per game:
 * it reads the options, sets up the run-time, calls Program_Init, runs the main loop when that
 * succeeded, then cleans up and shuts down, and goes round again while a restart is asked for.
 * Program_Init reads the game file, brings up the display and hands over to Game_LoadAndRun, which
 * loads the data, calls PrepareGame and starts the game. A false result travels back up and skips
 * the main loop. Progress is kept in g_Program, and other subsystems are reached through the
 * function pointers in g_steps.
 */
#include "startup/Program.h"

#include "core/DebugConsole.h"
#include "core/DebugOverlayFlags.h"
#include "core/EngineThread.h"
#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "core/Hash.h"
#include "core/JobManager.h"
#include "core/MemoryManager.h"
#include "core/Random.h"
#include "os/Clock.h"
#include "os/MessageBox.h"
#include "os/MessagePump.h"
#include "os/Paths.h"
#include "startup/AssetRegistry.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/CrashReport.h"
#include "startup/GameFile.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "startup/Scripts.h"
#include "startup/SharedBlock.h"
#include "vm/BuiltinVariables.h"
#include "vm/Interpreter.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>

// Shared by the start-up, the main loop and the shutdown; a failing start leaves its exit code
// here for Program_Main to return.
ProgramState g_Program;

namespace {

// Subsystems fill this through Program_Steps(). Single steps may stay null, so each call here
// tests the pointer first.
ProgramSteps g_steps;

// Logs a step of the start-up trace and runs it when it is filled.
template <typename... Args>
void Step(const char* line, void (*step)(Args...), Args... args)
{
    // The line is written before the step runs, so a log that ends early still names the step that
    // did not return. It goes through "%s" so that a percent sign in it is not taken as a format.
    g_DebugConsole.Output("%s", line);
    if (step) step(args...);
}

void PumpMessages() { os::MessagePump_Run(); }

// "data.win" beside the program, else in the working directory.
void FindDefaultGame()
{
    const std::string& program = Program_GetPath();
    const size_t slash = program.rfind('/');
    // "/opt/game/run" has its last slash at 9 and gives "/opt/game/data.win"; a bare "run" gives
    // "./data.win"; "/run" leaves an empty folder and gives "/data.win".
    const std::string beside = (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/data.win";
    if (os::File_CanRead(beside)) {
        g_ProgramOptions.gameFile = beside;
    } else if (os::File_CanRead("data.win")) {
        g_ProgramOptions.gameFile = "data.win";
    }
}

void LogBanner()
{
    g_DebugConsole.Output("\n***************************************\n*     Quza Games Ravlin v%d.%d(%d)[r%d]    *\n"
                          "***************************************\t \n",
                          2024, 1400, 0, 833);
}

void StartJobManager()
{
    // A manager still there from an earlier pass of the restart loop is kept, not made twice.
    if (g_pJobManager) return;
    g_pJobManager = new JobManager();
    g_pJobManager->Init();
}

// The window, the graphics device and what is drawn before the game loads.
// False when the graphics device failed.
bool InitDisplay()
{
    g_DebugConsole.Output("Create Window\n");
    // Without a window there is nothing to draw into: the start fails.
    if (g_steps.createWindow &&
        !g_steps.createWindow(static_cast<int32_t>(g_GameHeader.windowWidth), static_cast<int32_t>(g_GameHeader.windowHeight))) {
        g_Program.exitCode = 1;
        return false;
    }
    g_DebugConsole.Output("Init Graphics\n");
    g_DebugConsole.Output("GR_D3D_Init()\n");
    if (g_steps.initGraphics && !g_steps.initGraphics()) return false;
    // Preloading follows the graphics device, and the texture steps come after both, as they need
    // a working device.
    g_steps.preload.Run();
    Step("Tileset_InitTextures()\n", g_steps.tilesetTextures);
    Step("Sprite_InitTextures()\n", g_steps.spriteTextures);
    Step("IO Init\n", g_steps.inputInit);
    Step("Process Messages\n", PumpMessages);
    // Headless passes a null step, so the trace keeps its line while no splash is shown.
    Step("Splash!\n", g_ProgramOptions.headless ? nullptr : g_steps.splash);
    Step("Start Frame\n", g_steps.startFrame);
    Step("Part Create Textures\n", g_steps.particleTextures);
    return true;
}

// The debugger link's server comes from the debugging tools' step.
void InitDebugLinks()
{
    // The overlay opens with the windows the options asked for.
    DebugOverlay_Flags.windows = g_ProgramOptions.debugFlags[0];
    DebugOverlay_Flags.collapsed = g_ProgramOptions.debugFlags[1];
    g_DebugConsole.Output("Debug Init Remote Interface\n");
    if (g_steps.debugServer) g_steps.debugServer();
    g_DebugConsole.Output("VM Init\n");
    if (!g_ProgramOptions.wallpaper) return;
    g_DebugConsole.Output("Wallpaper Network\n");
    if (g_steps.wallpaperNetwork) g_steps.wallpaperNetwork();
}

}  // namespace

ProgramSteps& Program_Steps() { return g_steps; }

void ProgramStepList::Add(void (*step)())
{
    // A repeated function keeps its first place: adding A, B, A leaves A, B, which runs as A, B
    // and tears down as B, A. This lets a subsystem add its step again on a restart.
    if (std::find(items.begin(), items.end(), step) == items.end()) items.push_back(step);
}

void ProgramStepList::Run() const
{
    // A step must not add to the list that is running it: push_back may move the items and leave
    // this loop's iterators dangling.
    for (void (*step)() : items) step();
}

void ProgramStepList::RunReversed() const
{
    for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)();
}

// --- Run-time set-up ---------------------------------------------------------------------

void Program_InitProcess()
{
    MemoryManager::SetPoolsEnabled(true);
    SharedBlock_Init();
}

bool Program_InitRuntime()
{
    Timing_Start();
    CRC32_InitTable();
    try {
        Program_InitProcess();
        // Characters are handled as UTF-8 and times follow the user's environment, but numbers
        // stay in the "C" locale: with a decimal comma, C library calls would print 1.5 as "1,5"
        // and stop reading "1.5" at the point.
        setlocale(LC_CTYPE, "C.UTF-8");
        setlocale(LC_NUMERIC, "C");
        setlocale(LC_TIME, "");
        if (g_steps.resetGameValues) g_steps.resetGameValues();
        // The built-in variable table is initialised before the instance, global and basic entries
        // go into it.
        Variable_BuiltIn_Init();
        Variable_BuiltIn_AddInstance();
        Variable_BuiltIn_AddGlobals();
        Variable_BuiltIn_InstallBasic();
        VM_InstallHooks();
        PumpMessages();
    } catch (const ZAVOZIrorezedu& raised) {
        // An exception skips the rest of the set-up steps above and ends here; its value goes to
        // the unhandled-exception report.
        Error_UnhandledException(&raised.m_value);
    }
    return true;
}

// --- Init sequence -------------------------------------------------------------------------

bool Program_Init()
{
    Thread_MarkMainThread();
    g_DebugConsole.Output("Create Error Form\n");
    StartJobManager();
    LogBanner();
    if (!RavlinLoadGame()) {
        g_Program.exitCode = 1;
        return false;
    }
    g_DebugConsole.Output("Get Resolution\n");
    // Set before Code_Load, so the hook is in place while the code is being read.
    Load_Hooks().registerBuiltins = InitVXLFunctions;
    // A game file that does not load is a failed start, whatever the
    // loader went on to report.
    if (!Code_Load()) {
        Game_ReportLoadFailure();
        g_Program.exitCode = 1;
        return false;
    }
    // Only a game file that loaded rearranges its folder, before any of
    // the game's own files is read.
    Game_UnpackAtNames();
    if (g_ProgramOptions.minidump) CrashReport_UpdateFolder();
    // The collector's worker starts before the display's preload step: a
    // thread made while a library loads in the background waits for the
    // loader, which that load holds throughout, and the data file's chunks
    // (whose loop would start the worker) could not load meanwhile.
    GC_StartWorker();
    if (!InitDisplay()) return false;
    InitDebugLinks();
    g_DebugConsole.Output("Create Load Form\n");
    g_DebugConsole.Output("Do The Work\n");
    if (!Game_LoadAndRun()) return false;
    if (g_steps.afterLoad) g_steps.afterLoad();
    return true;
}

bool PrepareGame()
{
    // Audio, gamepads, the drawing state and the game speed come before the scripts because
    // Script_Prepare also runs the global scripts, which are the game's own code.
    g_DebugConsole.Output("Audio_Init()\n");
    if (!g_ProgramOptions.audioOff && g_steps.audioInit) g_steps.audioInit();
    if (g_steps.gamepadInit) g_steps.gamepadInit();
    g_DebugConsole.Output("Game_Prepare()\n");
    if (g_steps.defaultDrawState) g_steps.defaultDrawState();
    GameSpeed_Set(g_GameHeader.gameSpeed);
    g_DebugConsole.Output("Script_Prepare() \n");
    if (!Script_Prepare()) {
        Platform_ShowMessage("Failed to compile the scripts.");
        return false;
    }
    g_DebugConsole.Output("TimeLine_Prepare() \n");
    g_DebugConsole.Output("Object_Prepare() \n");
    // The list serves only the count in the log line; the objects are not changed here.
    std::vector<int32_t> objects;
    Asset_ListIndices(ASSET_OBJECT, &objects);
    g_DebugConsole.Output("Preparing %d objects:\n", static_cast<int32_t>(objects.size()));
    g_DebugConsole.Output("Room_Prepare() \n");
    if (g_steps.prepareSequences && !g_steps.prepareSequences()) {
        Platform_ShowMessage("Failed to prepare Sequences");
        return false;
    }
    // Reached only when scripts and sequences both succeeded, so these steps can count on a
    // prepared game.
    g_steps.gamePrepared.Run();
    g_DebugConsole.Output("Finished PrepareGame() \n");
    return true;
}

bool Game_LoadAndRun()
{
    // Microseconds divided by 1000000 give whole seconds, so two starts within the same second get
    // the same rand() sequence.
    srand(static_cast<unsigned>(os::Clock_WallMicros() / 1000000));
    CRC32_InitTable();
    g_DebugConsole.Output("LoadGameData()\n");
    if (!LoadGameData()) {
        g_DebugConsole.Output("Failed to load the game\n");
        Game_ReportLoadFailure();
        g_Program.exitCode = 1;
        return false;
    }
    g_DebugConsole.Output("Variable_Global_Init()\n");
    g_GlobalVarFlags.SetLength(0);
    g_GlobalVarFlags.SetLength(10000);
    g_DebugConsole.Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    g_DebugConsole.Output("Run_Start\n");
    // The flag is set before the step runs, so the start happens once per game. A filled gameStart
    // has to set running itself; without one it is set here.
    if (!g_Program.gameStarted) {
        g_Program.gameStarted = true;
        if (g_steps.gameStart) {
            g_steps.gameStart();
        } else {
            g_Program.running = true;
        }
    }
    GameSpeed_ResetTiming();
    PumpMessages();
    g_DebugConsole.Output("**********************************.\n");
    g_DebugConsole.Output("Entering main loop.\n");
    g_DebugConsole.Output("**********************************.\n");
    if (g_steps.profilerInit) g_steps.profilerInit();
    if (g_steps.enteringMainLoop) g_steps.enteringMainLoop();
    return true;
}

// --- Entry -----------------------------------------------------------------------------------

int32_t Program_Main(const std::string& commandLine) { return Program_Main(CommandLine_Split(commandLine.c_str())); }

int32_t Program_Main(const std::vector<std::string>& arguments)
{
    g_Program.exitCode = 0;
    // Kept in g_Program rather than read from the parameter, so that a restart can supply other
    // arguments for the next pass.
    g_Program.arguments = arguments;
    Thread_MarkMainThread();
    do {
        // Cleared at the top of the pass, so a request made at any point during it survives to the
        // loop condition.
        g_Program.restart = false;
        // The default goes in first, so a game file stored by the option parsing replaces it.
        FindDefaultGame();
        CommandLine_ParseArguments(g_Program.arguments);
        g_Program.skipMainLoop = g_ProgramOptions.headless;
        if (g_ProgramOptions.minidump) CrashReport_Install();
        // Made absolute early, so a later change of working directory does not change which file
        // is meant.
        if (!g_ProgramOptions.gameFile.empty()) g_ProgramOptions.gameFile = os::Path_Full(g_ProgramOptions.gameFile);
        if (!Program_InitRuntime()) return 0;
        Scheduler_SetResolution(1);
        if (Program_Init()) Program_MainLoop();
        // Clean-up and shutdown also follow a failed Program_Init, so their steps must cope with
        // subsystems that were not started.
        Program_ExitCleanup();
        // A game ended by a fatal error has failed, whatever code it set.
        if (g_ErrorState.gameEnding && g_Program.exitCode == 0) g_Program.exitCode = 1;
        Program_Shutdown();
        // The tables are reset only when another pass follows, and after the shutdown, which may
        // still use them.
        if (g_Program.restart) Program_ResetStaticState();
    } while (g_Program.restart);
    // The resolution is set in each pass but given back once, after the last.
    Scheduler_Unset();
    return g_Program.exitCode;
}
