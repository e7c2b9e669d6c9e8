// The program's life: the entry with its restart loop, the run-time set-up,
// the init sequence that every subsystem hangs its start-up on, "Do The
// Work", the main loop and the shutdown. Main thread only.
//
// The start-up and the loop reach the subsystems above the loader through
// ProgramSteps: one named step per piece of work, in the order the init
// sequence runs them, each filled by its subsystem when it is built. An
// unfilled step does nothing (a creating step counts as a success) and the
// start-up log line before it is still written.
#pragma once

#include "startup/Tileset.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProgramState {
    int32_t exitCode = 0;       // set by game_end or an unhandled script exception
    bool restart = false;       // start over with `arguments` at the end of this pass
    bool skipMainLoop = false;  // -headless
    bool running = false;       // the game has started and no quit arrived
    bool suspended = false;     // the wallpaper host hides the game
    bool quitReceived = false;
    bool gameStarted = false;
    std::vector<std::string> arguments;  // as the program was given them, its path first
};
extern ProgramState g_Program;

// A step that several subsystems take part in: each adds its own piece
// when it starts; adding the same function twice keeps one.
struct ProgramStepList {
    std::vector<void (*)()> items;

    void Add(void (*step)());
    void Run() const;         // in the order added
    void RunReversed() const; // the last added first (teardown)
};

struct ProgramSteps {
    // Run-time set-up.
    void (*resetGameValues)() = nullptr;  // score, lives, health (game world)
    // Init sequence, in order.
    bool (*createWindow)(int32_t width, int32_t height) = nullptr;  // false: no window, the start fails
    bool (*initGraphics)() = nullptr;  // false: the init sequence stops
    // Once the device is up: libraries the game's code calls, loaded in the
    // background while the game loads (after the device's own, which share
    // the loader's lock).
    ProgramStepList preload;
    void (*tilesetTextures)() = Tileset_InitTextures;  // the loader's own
    void (*spriteTextures)() = nullptr;
    void (*inputInit)() = nullptr;
    void (*splash)() = nullptr;  // not called when headless
    void (*startFrame)() = nullptr;
    void (*particleTextures)() = nullptr;
    // With -wallpaper, once the VM has started: the companion link. Unfilled: none.
    void (*wallpaperNetwork)() = nullptr;
    // The debugger link's server, made at start-up unless the game turned
    // debugging off. Unfilled: no debugger link.
    void (*debugServer)() = nullptr;
    // Preparation and start.
    void (*audioInit)() = nullptr;  // not called with -noaudio
    // The drawing state a game begins and ends with: the options' default
    // draw colour at full alpha, the first draw font and text alignment.
    // Unfilled: none.
    void (*defaultDrawState)() = nullptr;
    void (*gamepadInit)() = nullptr;
    bool (*prepareSequences)() = nullptr;  // false: the preparation fails
    ProgramStepList gamePrepared;  // the preparation succeeded (the render states it leaves are kept)
    void (*gameStart)() = nullptr;     // first room; sets g_Program.running (unfilled: running is set)
    ProgramStepList gameStarting;  // each (re)start, before the object lists (the kept render states)
    void (*enteringMainLoop)() = nullptr;
    // Right after "Entering main loop.": the profiler starts for this game. Unfilled: none.
    void (*profilerInit)() = nullptr;
    // After "Do The Work" loaded and started the game: problems met while
    // loading that are raised once the game runs (the skeletons' errors).
    void (*afterLoad)() = nullptr;  // after "Entering main loop." (the audio status event)
    // One main-loop iteration: the world's pass replaces the least one here
    // (unfilled: MainLoop_IterateBasic).
    void (*mainLoopIterate)() = nullptr;
    void (*audioStep)() = nullptr;
    void (*gameFrame)() = nullptr;
    void (*present)() = nullptr;
    void (*roomChange)() = nullptr;  // acts on a pending room change (ending the game clears running)
    // Shutdown.
    void (*gameEnd)() = nullptr;  // the game ends without a quit message
    ProgramStepList exitCleanup;  // input devices, held keys, recordings, profiler
    void (*audioQuit)() = nullptr;
    void (*postQuit)() = nullptr;
    ProgramStepList freeGame;  // instances, objects, assets, window, device: the last started is freed first
    // Before a restart: the run-time tables a subsystem keeps across games
    // are emptied (particle types and systems), in the order added.
    ProgramStepList resetTables;
};
ProgramSteps& Program_Steps();

// The whole program for its arguments (its path first), each as given:
// "@" names are unpacked by the caller first. Returns the exit code.
int32_t Program_Main(const std::vector<std::string>& arguments);
// The same for a command line in one text (split by CommandLine_Split).
int32_t Program_Main(const std::string& commandLine);

// Run-time set-up; false when a script exception escaped it.
bool Program_InitRuntime();
// The operating-system part of the set-up, with the shared start-up block.
void Program_InitProcess();
// The init sequence, ending with Game_LoadAndRun. False when the game
// cannot be found or read (exit code 1 is set) or did not start.
bool Program_Init();
bool Game_LoadAndRun();
bool PrepareGame();

// Runs frames until the game stops running; with -headless none, and the
// game stops running at once.
void Program_MainLoop();
// The least iteration, for a program without a world: the frame wait, the
// frame-time values, the frames per second, then the frame's steps under
// the main critical section.
void MainLoop_IterateBasic();

// The system timer resolution (Linux has no such call: the value in force is logged).
void Scheduler_SetResolution(int32_t millis);
// The resolution in force (ms), -1 when none is set.
int32_t Scheduler_Resolution();
void Scheduler_Unset();
// The margin before a frame's deadline in which the wait spins instead of sleeping (ms).
int32_t Program_SleepMargin();
// A margin set after the timer period lowered the one in force replaces it:
// the game's own (ms), or one its options file or data file gave.
void Program_SetSleepMargin(int32_t millis);
void Program_SleepMarginChanged();

void Program_ExitCleanup();
void Program_Shutdown();
// Frees every script object, the global object with them (what the
// loader's LoadGameData made); the collector's worker keeps running.
void Program_FreeScriptObjects();
void Program_PrepareRestart();
// Puts every process-wide table the program fills back to its state before
// the first start, so that a restart sees what the first start saw.
void Program_ResetStaticState();
