// The main loop and its frame pacing.
#include "core/DebugConsole.h"
#include "os/Clock.h"
#include "os/Locks.h"
#include "os/MessagePump.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "startup/Options.h"
#include "startup/Program.h"
#include "vm/TempText.h"

#include <algorithm>

namespace {

constexpr int64_t kMaxFrameWaitMicros = 1000000;
constexpr int64_t kSuspendedWaitMillis = 33;

struct FrameCounter {
    int64_t secondStart = 0;
    int32_t framesThisSecond = 0;
    int32_t framesPerSecond = 0;
};
FrameCounter g_fps;

struct SchedulerState {
    bool set = false;
    int32_t period = 0;
    int32_t savedMargin = 0;
    bool marginLowered = false;
};
SchedulerState g_scheduler;
int32_t g_sleepMarginOverride = -1;  // the timer period while it is lower than the margin

// The whole frame holds it; threads that touch script state take it too.
os::CriticalSection g_mainSection;

void WaitForFrameSlot()
{
    const double speed = GameSpeed_Get();
    if (speed <= 0) return;
    const int64_t slot = static_cast<int64_t>(1000000.0 / speed);
    const int64_t wait = std::min(slot - (Timing_Time() - GameSpeed_LastFrameTime()), kMaxFrameWaitMicros);
    if (wait <= 0) return;
    const int64_t deadline = os::Clock_Micros() + wait;
    // Sleep up to the margin before the deadline, then yield the rest away:
    // sleeps can overshoot by about the margin.
    const int64_t margin = static_cast<int64_t>(Program_SleepMargin()) * 1000;
    if (wait > margin) os::Sleep_UntilMicros(deadline - margin);
    while (os::Clock_Micros() < deadline) os::Sleep_Micros(50);
}

void CountFrame(int64_t now)
{
    ++g_fps.framesThisSecond;
    if (now - g_fps.secondStart < 1000000) return;
    g_fps.framesPerSecond = g_fps.framesThisSecond;
    g_fps.framesThisSecond = 0;
    g_fps.secondStart = now;
}

void RunFrameSteps()
{
    const ProgramSteps& steps = Program_Steps();
    os::CriticalGuard guard(g_mainSection);
    if (steps.audioStep) steps.audioStep();
    TempString_FrameReset();
    if (steps.gameFrame) steps.gameFrame();
    if (steps.present) steps.present();
    if (steps.roomChange) steps.roomChange();
}

}  // namespace

void MainLoop_IterateBasic()
{
    WaitForFrameSlot();
    const int64_t now = Timing_Time();
    GameSpeed_NoteFrame(now);
    CountFrame(now);
    if (!g_Program.running) return;
    RunFrameSteps();
}

void Program_MainLoop()
{
    // A run without frames ends at once, as a quit ends one with frames:
    // the shutdown then ends the game the same way in both.
    if (g_Program.skipMainLoop) {
        g_Program.running = false;
        return;
    }
    g_fps = FrameCounter();
    g_fps.secondStart = Timing_Time();
    while (g_Program.running) {
        if (g_Program.suspended) {
            os::Sleep_Millis(kSuspendedWaitMillis);
        } else {
            const ProgramSteps& steps = Program_Steps();
            steps.mainLoopIterate ? steps.mainLoopIterate() : MainLoop_IterateBasic();
        }
        os::MessagePump_Run();
    }
}

// --- Timer resolution --------------------------------------------------------------------

int32_t Program_SleepMargin()
{
    if (g_sleepMarginOverride >= 0) return g_sleepMarginOverride;
    return g_ProgramOptions.sleepMarginSet ? g_ProgramOptions.sleepMargin : g_GameOptions.sleepMargin;
}

void Program_SleepMarginChanged()
{
    g_sleepMarginOverride = -1;
    g_scheduler.marginLowered = false;
}

void Program_SetSleepMargin(int32_t millis)
{
    g_ProgramOptions.sleepMargin = millis;
    g_ProgramOptions.sleepMarginSet = true;
    Program_SleepMarginChanged();
}

void Scheduler_Unset()
{
    if (!g_scheduler.set) return;
    g_DebugConsole.Output("Unsetting previous scheduler resolution of %d\n", g_scheduler.period);
    g_sleepMarginOverride = g_scheduler.marginLowered ? -1 : g_sleepMarginOverride;
    g_scheduler = SchedulerState();
}

int32_t Scheduler_Resolution() { return g_scheduler.set ? g_scheduler.period : -1; }

void Scheduler_SetResolution(int32_t millis)
{
    Scheduler_Unset();
    if (millis <= 0) return;
    // Linux timers already run at their finest period; this is the value in force.
    g_scheduler.set = true;
    g_scheduler.period = millis;
    g_DebugConsole.Output("Setting scheduler resolution to %d\n", millis);
    g_scheduler.savedMargin = Program_SleepMargin();
    if (g_scheduler.savedMargin > millis) {
        g_sleepMarginOverride = millis;
        g_scheduler.marginLowered = true;
    }
}
