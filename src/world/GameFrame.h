// One game frame: the update phase with its fixed event order, the draw
// phase's sweep and the collection step. Main thread, under the main
// critical section.
#pragma once

#include <cstdint>

struct GameFrameState {
    int64_t previousFrameStart = 0;
    int64_t frameDelta = 0;  // microseconds between the last two frame starts (delta_time)
    int32_t drawnFrames = 0;
};
extern GameFrameState g_GameFrame;

// A replacement of the whole game frame (the rollback frame driver); none
// normally.
extern void (*FrameCallback)();

// Frame start, input, update, draw and collection; FrameCallback instead
// while it is set.
void MainLoop_DoFrame();
void MainLoop_BeginFrame();
void MainLoop_ProcessIO();
// The phases in order, each followed by the deferred changes; stops once a
// room change is pending.
void MainLoop_Update();
// Sweeps the dead; nothing while a room change is pending.
void MainLoop_Draw();
void MainLoop_CollectGarbage();
// The alarm phase: alarms 0 to 11 counted down, firing when they reach 0.
void Alarm_StepAll();
// Whether objects can answer asynchronous event `number` (60 to 64, 66 to
// 75 and 80).
bool Event_IsAsyncNumber(int32_t number);
// Asynchronous event `number` on every live instance of the object types
// that have it; nothing for other numbers. A script exception of one
// instance goes to the unhandled-exception path and the others still run.
void Event_PerformAsyncAll(int32_t number);
