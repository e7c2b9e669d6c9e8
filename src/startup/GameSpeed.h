// The program clock and the game speed: the frames per second the main
// loop aims at, and the frame-time values it keeps. The speed is read from
// worker threads too, so every value is exchanged atomically.
#pragma once

#include <cstdint>

// Starts the program clock: its base becomes now (run-time set-up).
void Timing_Start();
// Microseconds since the clock's base; monotonic.
int64_t Timing_Time();
// Sleeps at most 3 s. Precise: the whole milliseconds above the sleep
// margin on the system timer, then the rest spun on the clock while the
// window messages are pumped.
void Timing_Sleep(int64_t micros, bool precise);

// Sets the speed (0 or less: frames are not paced) and resets the timing.
void GameSpeed_Set(double fps);
// The speed as set: 0 or less when frames are not paced.
double GameSpeed_Setting();
// The speed; without one, the rate the last frame's length gives, else 30.
double GameSpeed_Get();

// The main loop's frame-time bookkeeping.
int64_t GameSpeed_LastFrameTime();
int64_t GameSpeed_FrameTimeTotal();
// Records a frame that started at `now`: its length is the time since the
// last frame, added to the total unless accumulation is paused.
void GameSpeed_NoteFrame(int64_t now);
// The game clock of a paced frame: with a speed set, the frame starts one
// slot after the last; else now. Recorded as GameSpeed_NoteFrame does.
void GameSpeed_AdvanceClock(int64_t now);
void GameSpeed_PauseAccumulation(bool paused);
// A new start of the frame timing: the last frame is now, the counters 0.
void GameSpeed_ResetTiming();
// Everything back to the state before any speed was set.
void GameSpeed_Reset();
