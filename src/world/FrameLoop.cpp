#include "world/FrameLoop.h"
#include "world/FrameSpans.h"

#include "core/Error.h"
#include "core/JobManager.h"
#include "core/RValue.h"
#include "startup/GameSpeed.h"
#include "startup/Program.h"
#include "vm/BuiltinVariables.h"
#include "vm/ProfileMarker.h"
#include "vm/TempText.h"
#include "world/GameControl.h"
#include "world/GameFrame.h"
#include "world/RoomFlow.h"

#include <algorithm>
#include <cmath>

FrameTiming g_FrameTiming;

namespace {

int32_t TargetRate(double speed) { return speed > 0 ? static_cast<int32_t>(speed) : 60; }

void ReadRefreshRate()
{
    float (*rate)() = FrameLoop_Hooks().refreshRate;
    if (rate) g_FrameTiming.refreshRate = rate();
}

// Once: without presents that wait for the vertical blank the sleep paces.
void FallBackToSleepTiming()
{
    FrameTiming& t = g_FrameTiming;
    bool (*waits)() = FrameLoop_Hooks().presentsWaitForVblank;
    if (t.fellBackToSleep || t.timingMethod != 1 || (waits && waits())) return;
    t.fellBackToSleep = true;
    t.timingMethod = 0;
    t.vsyncSwitch = false;
}

// The jobs queued for the main thread run inside the frame's wait; what
// they leave of it is returned. At least one queued job runs each pass.
int64_t RunMainThreadJobs(int64_t wait)
{
    return g_pJobManager ? g_pJobManager->ProcessMainThreadJobs(wait) : wait;
}

void WaitForFrame(double speed, int64_t wait)
{
    const FrameTiming& t = g_FrameTiming;
    if (!t.frameWaitEnabled || t.timingMethod == 2) {
        RunMainThreadJobs(0);  // no wait, but the queue still drains
        return;
    }
    const FrameSpanScope span(FRAME_SPAN_WAIT, "TimingWait");
    Timing_Sleep(RunMainThreadJobs(FrameTiming_ApplyVsync(speed, wait)), true);
}

void CountFrame()
{
    FrameTiming& t = g_FrameTiming;
    t.workStart = Timing_Time();
    if (t.workStart / 1000000 > t.fpsSecondStart / 1000000) {
        t.fps = t.fpsCounter;
        t.fpsSecondStart = t.workStart;
        t.fpsCounter = 0;
    }
    ++t.fpsCounter;
    ++t.frameNumber;
}

// A script exception that escapes a step of the frame ends the game.
template <class Step>
auto Guarded(Step step)
{
    return Error_RunUnhandled(step);
}

// False when the loop must stop.
bool RunFrame()
{
    std::lock_guard<std::recursive_mutex> section(MainLoop_CriticalSection());
    const ProgramSteps& steps = Program_Steps();
    if (steps.audioStep) Guarded(steps.audioStep);
    Guarded(MainLoop_DoFrame);
    // A frame that ends in a room change keeps the previous image.
    if (steps.present && g_NewRoom < 0) {
        if (FrameLoop_Hooks().beforePresent) Guarded(FrameLoop_Hooks().beforePresent);
        Guarded(steps.present);
    }
    return !Guarded(MainLoop_HandleRoomChange);
}

bool GV_Fps(CInstance*, int32_t, RValue* out)
{
    RValue_Free(out);
    *out = {{static_cast<double>(g_FrameTiming.fps)}, 0, RV_NUMBER};
    return true;
}

bool GV_DeltaTime(CInstance*, int32_t, RValue* out)
{
    RValue_Free(out);
    *out = {{static_cast<double>(g_GameFrame.frameDelta)}, 0, RV_NUMBER};
    return true;
}

void Iterate() { MainLoop_Iterate(); }

void RunHook(void (*hook)())
{
    if (hook) hook();
}

// The time the pacing counts as used: the profiler's own bookkeeping of
// the previous frame is not.
int64_t PacedTimeUsed(int64_t used)
{
    int64_t (*overhead)() = FrameLoop_Hooks().profilerPacingOverhead;
    return overhead && VM_ProfilerActive() ? used - overhead() : used;
}

// The game frame inside the profiler's step while it is active.
bool RunProfiledFrame()
{
    const FrameLoopHooks& hooks = FrameLoop_Hooks();
    if (VM_ProfilerActive()) RunHook(hooks.profilerBeginStep);
    const bool ran = RunFrame();
    if (VM_ProfilerActive()) RunHook(hooks.profilerEndStep);
    return ran;
}

// Every pass but the one in which the game ends.
void EndPass()
{
    const FrameLoopHooks& hooks = FrameLoop_Hooks();
    RunHook(hooks.profilerEndFrame);
    RunHook(hooks.debuggerUpdate);
}

}  // namespace

FrameLoopHooks& FrameLoop_Hooks()
{
    static FrameLoopHooks hooks;
    return hooks;
}

std::recursive_mutex& MainLoop_CriticalSection()
{
    static std::recursive_mutex section;
    return section;
}

int64_t FrameTiming_Wait(double speed, int64_t timeUsed)
{
    if (!(speed > 0)) return 0;
    // A speed below 1 truncates the rate to 0: the slot is then endless
    // and the cap decides, instead of a division by zero.
    const float slot = 1000000.0f / static_cast<float>(TargetRate(speed));
    const float wait = std::min(std::max(0.0f, slot - static_cast<float>(timeUsed)), static_cast<float>(kMaxFrameWait));
    return static_cast<int64_t>(wait);
}

int64_t FrameTiming_ApplyVsync(double speed, int64_t wait)
{
    FrameTiming& t = g_FrameTiming;
    if (t.timingMethod != 1 || t.vsyncUnsupported) return wait;
    t.vsyncsPerFrame = t.vsyncSwitch ? 1 : 0;
    if (!(speed > 0)) return wait;
    const float ratio = t.refreshRate / static_cast<float>(TargetRate(speed));
    const float low = std::floor(ratio);
    const float n = ratio - low <= low + 1 - ratio ? low : low + 1;
    if (std::fabs(ratio - n) >= 0.1f || n >= 5) return wait;
    t.vsyncsPerFrame = std::max(t.vsyncsPerFrame, static_cast<int32_t>(n));
    return 0;
}

int32_t MainLoop_Iterate()
{
    RunHook(FrameLoop_Hooks().profilerBeginFrame);
    TempString_FrameReset();
    FrameTiming& t = g_FrameTiming;
    t.iterationStart = Timing_Time();
    t.workStart = std::min(t.workStart, t.iterationStart);
    GameSpeed_AdvanceClock(t.iterationStart);
    if (FrameLoop_Hooks().feedTimeSources) FrameLoop_Hooks().feedTimeSources();
    const double speed = GameSpeed_Setting();
    t.targetRate = TargetRate(speed);
    const int64_t wait = FrameTiming_Wait(speed, PacedTimeUsed(t.iterationStart - t.workStart));
    ReadRefreshRate();
    FallBackToSleepTiming();
    {
        const ProfileMarker sync(ENGINE_STEP_ROOM_SPEED_SYNC);
        WaitForFrame(speed, wait);
    }
    if (!g_Program.running) return 60;
    const FrameLoopHooks& hooks = FrameLoop_Hooks();
    if (hooks.debuggerHoldsFrames && hooks.debuggerHoldsFrames()) {
        t.workStart = Timing_Time();  // a held pass still waits out its frame slot
        EndPass();
        return t.targetRate;
    }
    CountFrame();
    const bool ran = RunProfiledFrame();
    EndPass();
    return ran ? t.targetRate : 60;
}

void FrameLoop_Install() { Program_Steps().mainLoopIterate = Iterate; }

void FrameLoop_InstallVariables()
{
    Variable_BuiltIn_Install("fps", GV_Fps, nullptr);
    Variable_BuiltIn_Install("delta_time", GV_DeltaTime, nullptr);
}
