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

// Frame start, input, update, draw and collection.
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
