// The world's pass of the main loop: the frame wait with its timing
// state, the frames per second, then under the main critical section the
// audio step, one game frame, the present and the pending room change.
// Main thread only.
#pragma once

#include <cstdint>
#include <mutex>

constexpr int64_t kMaxFrameWait = 1000000;

struct FrameTiming {
    int64_t iterationStart = 0;
    int64_t workStart = 0;  // just after the last wait
    int32_t targetRate = 60;
    int64_t fpsSecondStart = 0;
    int32_t fpsCounter = 0;
    int32_t fps = 0;  // frames of the last whole second
    int64_t frameNumber = 0;
    bool frameWaitEnabled = true;
    int32_t timingMethod = 1;  // 0 sleep, 1 vertical blanks, 2 none here
    bool vsyncSwitch = false;
    int32_t vsyncsPerFrame = 0;  // read by the present
    float refreshRate = 60.0f;  // the device's, refreshed each pass
    bool vsyncUnsupported = false;  // set by the device when it falls back to sleeps
    bool fellBackToSleep = false;
};
extern FrameTiming g_FrameTiming;

// What the frame loop asks of the window and device layers above.
struct FrameLoopHooks {
    // Whether the main window has the focus. Unfilled: no window, which
    // counts as active.
    bool (*windowActive)() = nullptr;
    // Whether presents wait for the vertical blank. Unfilled: they never
    // do, so vertical-blank timing falls back to the sleep.
    bool (*presentsWaitForVblank)() = nullptr;
    // The display's refresh rate in Hz. Unfilled: the rate stays as it is
    // (60 at start).
    float (*refreshRate)() = nullptr;
    void (*processInput)() = nullptr;  // the frame's input step; unfilled: none
    // A game start drops the input before it: keys, buttons and the typed
    // text. Unfilled: none.
    void (*clearInput)() = nullptr;
    void (*audioSubTick)() = nullptr;  // audio decoding between event phases; unfilled: none
    // The update's networking step, after the Begin Step events: connects,
    // servers and sockets are read and their events posted. Unfilled: none.
    void (*networkUpdate)() = nullptr;
    // The end of the update phase: the live-wallpaper link's step. Unfilled: none.
    void (*wallpaperProcess)() = nullptr;
    // The update's asynchronous step, after the boundary events: results of
    // background work reach the scripts. Unfilled: none.
    void (*dispatchAsync)() = nullptr;
    // The draw phase's video step, after the room was drawn. Unfilled: none.
    void (*videoStep)() = nullptr;
    // Game end: every sound cut at once. Unfilled: none.
    void (*stopAllSounds)() = nullptr;
    // Drawn over the finished frame just before it is presented (the shown
    // virtual keys). Unfilled: nothing.
    void (*beforePresent)() = nullptr;
    // A restart, between the old game's end and the new start: connected
    // gamepads are announced again. Unfilled: none.
    void (*gameRestarting)() = nullptr;
    // Once per main-loop pass: the real time since the last pass reaches
    // the time sources. Unfilled: no time sources.
    void (*feedTimeSources)() = nullptr;
    // The update's time-source step, after the timelines, with the frame's
    // delta time in microseconds. Unfilled: none.
    void (*updateTimeSources)(int64_t frameDeltaMicros) = nullptr;
    // Game end: the pending call_later sources go. Unfilled: none.
    void (*endTimeSources)() = nullptr;
    // An attached debugger holds the game between frames: no game frame
    // runs while it returns true. Unfilled: never.
    bool (*debuggerHoldsFrames)() = nullptr;
    // The debugger link's step, ending every pass, held or not. Unfilled: none.
    void (*debuggerUpdate)() = nullptr;
    // A restart started the game again: the debugger's breakpoints go back
    // into the new game's code. Unfilled: none.
    void (*debuggerRestarted)() = nullptr;
    // The profiler's seams: a pass begins (first thing) and ends (before
    // the debugger's step; not the pass in which the game ends), and the
    // game frame is bracketed while the profiler is active, which also takes
    // the previous frame's profiler overhead (µs) off the pacing. Unfilled:
    // no profiler.
    void (*profilerBeginFrame)() = nullptr;
    void (*profilerEndFrame)() = nullptr;
    void (*profilerBeginStep)() = nullptr;
    void (*profilerEndStep)() = nullptr;
    int64_t (*profilerPacingOverhead)() = nullptr;
};
FrameLoopHooks& FrameLoop_Hooks();

// Held for a whole frame; threads that touch script state between frames
// take it too.
std::recursive_mutex& MainLoop_CriticalSection();

// One pass; returns the target rate (60 when no frame ran).
int32_t MainLoop_Iterate();
// The wait before a frame given the set speed (0 or less: none) and the
// microseconds used since the last frame's work began.
int64_t FrameTiming_Wait(double speed, int64_t timeUsed);
// Vertical-blank pacing: with timing method 1 a refresh rate close to a
// small whole multiple of the rate leaves the pacing to the present (0).
int64_t FrameTiming_ApplyVsync(double speed, int64_t wait);

// Fills the program's main-loop step and the fps and delta_time variables.
void FrameLoop_Install();
void FrameLoop_InstallVariables();
