/*
 * Runs one frame of the game: it measures the frame time, applies a queued load, reads input, runs
 * the update phases in a fixed order, draws and collects garbage. The phases share g_NewRoom as
 * their stop signal. Once it holds a pending change, the update returns at the next phase end and
 * both drawing and collection are skipped, so the room change is carried out outside the frame.
 * Layers, sequences, particles and input are reached through hooks, and a step whose hook is unset
 * is left out.
 */
#include "world/GameFrame.h"

#include "core/Error.h"
#include "core/GarbageCollector.h"
#include "startup/GameHeader.h"
#include "startup/GameSpeed.h"
#include "vm/ProfileMarker.h"
#include "world/CollisionEvents.h"
#include "world/EffectHooks.h"
#include "world/EventLists.h"
#include "world/EventWalk.h"
#include "world/Events.h"
#include "world/FrameLoop.h"
#include "world/FrameSpans.h"
#include "world/GameControl.h"
#include "world/GameSave.h"
#include "world/GameVariables.h"
#include "world/InputEventHooks.h"
#include "world/Instance.h"
#include "world/InstanceSpriteHooks.h"
#include "world/LayerHooks.h"
#include "world/ParticleHooks.h"
#include "world/Room.h"
#include "world/SequenceHooks.h"
#include "world/TimelineStep.h"

#include <initializer_list>

// Outlives a single game, so it is reset between games; a loaded save overwrites drawnFrames but
// not the clock values.
GameFrameState g_GameFrame;

namespace {

bool RoomChangePending() { return g_NewRoom != ROOM_CHANGE_NONE; }

// The upkeep after a phase; true when the rest of the update must wait
// for the room change.
bool EndPhase()
{
    // The test follows the deferred work, so it also sees a room change which that work requested.
    MainLoop_ProcessDeferred();
    return RoomChangePending();
}

// Gathered during the animation walk to spare later phases a walk of their own. The answers are
// those of the frame's start: if no timeline was running then, one started in a begin step event
// first advances in the next frame.
struct FrameStart {
    bool timelines = false;  // some instance runs a timeline
    bool paths = false;      // some instance follows a path
};

// The first update step: previous positions, then animation, of every
// instance; the layers' scrolling and element frames.
FrameStart StepAnimationAll()
{
    FrameStart found;
    if (!g_World.room) return found;
    SpriteShapeMemo shapes;
    ActiveWalkAhead ahead(g_World.room, StepLines::animation);
    for (CInstance* i = g_World.room->activeHead; i; i = i->m_nextInRoom) {
        ahead.Visit(i);
        // Saved before any event of this frame can move the instance, so the previous position is
        // where the last frame left it.
        i->m_xPrevious = i->m_x;
        i->m_yPrevious = i->m_y;
        if (i->m_path) i->m_path->previousPosition = i->m_path->position;
        i->StepAnimation(&shapes);
        found.timelines = found.timelines || (i->m_instanceFlags & INSTANCE_TIMELINE_RUNNING);
        // An instance can hold path data without following a path; only an index of 0 or more
        // counts.
        found.paths = found.paths || (i->m_path && i->m_path->pathIndex >= 0);
    }
    if (Layer_Hooks().stepAnimation) Layer_Hooks().stepAnimation(g_World.room);
    return found;
}

void SequenceEvents(int32_t kind, int32_t number)
{
    if (World_SequenceHooks().performEventAll) World_SequenceHooks().performEventAll(kind, number);
}

void RunSequenceHook(void (*hook)())
{
    if (hook) hook();
}

bool PausedWhileInactive()
{
    bool (*active)() = FrameLoop_Hooks().windowActive;
    // Without a windowActive hook the game never pauses, whatever the option says.
    return active && !active() && g_GameOptions.skipInactive;
}

}  // namespace

void Event_PerformStep(int32_t number)
{
    const ProfileMarker marker(ENGINE_STEP_HANDLE_STEP);
    ForEachWithEvent(EVENT_STEP, number, kInstanceNotLive, [number](CInstance* i) { Event_Perform(i, i, EVENT_STEP, number); });
}

void Alarm_StepAll()
{
    const ProfileMarker marker(ENGINE_STEP_HANDLE_ALARM);
    // One stamp for the whole phase: an instance made by alarm 0 is not
    // counted down by alarm 1 either.
    const int64_t before = g_PhaseStamp++;
    for (int32_t alarm = 0; alarm < kAlarmCount; ++alarm) {
        WalkEventInstances(EVENT_ALARM, alarm, kInstanceNotLive, before, [alarm](CInstance* i) {
            // An alarm set to 2 goes to 1 in this phase and to 0 in the next frame's, where it
            // fires. If left at 0 it then drops to -1 and stays off, so it fires once. The count
            // is stored before the event runs, so the event can set its own alarm again.
            int32_t& left = i->m_alarms[alarm];
            if (left < 0) return;
            if (--left == 0) Event_Perform(i, i, EVENT_ALARM, alarm);
        });
    }
}

bool Event_IsAsyncNumber(int32_t number)
{
    return (number >= 60 && number <= 64) || (number >= 66 && number <= 75) || number == 80;
}

void Event_PerformAsyncAll(int32_t number)
{
    if (!Event_IsAsyncNumber(number)) return;
    SequenceEvents(EVENT_OTHER, number);
    ForEachWithEvent(EVENT_OTHER, number, kInstanceNotLive, [number](CInstance* i) {
        Error_RunUnhandled([&] { PerformEvent(i, i, i->m_objectIndex, EVENT_OTHER, number); });
    });
}

void MainLoop_BeginFrame()
{
    const FrameSpanScope span(FRAME_SPAN_GC, "Garbage Collector");
    const int64_t now = Timing_Time();
    // Frame starts at 1000000 and 1016000 give a delta of 16000. A game's first frame measures
    // from 0, the reset value.
    g_GameFrame.frameDelta = now - g_GameFrame.previousFrameStart;
    g_GameFrame.previousFrameStart = now;
}

// Input, gamepads and the pause registration arrive with the input layer.
void MainLoop_ProcessIO()
{
    const FrameSpanScope span(FRAME_SPAN_IO, "IO&Quza");
    if (FrameLoop_Hooks().processInput) FrameLoop_Hooks().processInput();
}

namespace {

// The keyboard, joystick and mouse passes, each followed by the upkeep;
// true when a room change stops the update.
bool RunInputPasses()
{
    const InputEventHooks& input = World_InputEventHooks();
    // The order matters when a pass requests a room change: the passes after it do not run in this
    // frame.
    for (void (*pass)() : {input.handleKeys, input.handleJoystick, input.handleMouse}) {
        if (!pass) continue;
        pass();
        if (EndPhase()) return true;
    }
    return false;
}

}  // namespace

WorldParticleHooks& World_ParticleHooks()
{
    // Built on the first call, so a hook can be filled in whatever the order of static
    // initialisation.
    static WorldParticleHooks hooks;
    return hooks;
}

WorldSequenceHooks& World_SequenceHooks()
{
    static WorldSequenceHooks hooks;
    return hooks;
}

namespace {

// The event kind while none runs: no event has it, its name is "<Unknown Event>".
constexpr int32_t kNoEvent = -3;

// The time sources' callbacks run in no event: an error they raise must not
// be reported as the last event's.
void UpdateTimeSources()
{
    // The state is copied before the writes below, and the destructor puts it back even when a
    // callback throws.
    struct Restore {
        EventState saved = g_EventState;
        ~Restore() { g_EventState = saved; }
    } restore;
    g_EventState.kind = kNoEvent;
    g_EventState.number = 0;
    g_EventState.object = -1;
    // Called without a test: MainLoop_Update enters this function only when the hook is set.
    FrameLoop_Hooks().updateTimeSources(g_GameFrame.frameDelta);
}

}  // namespace

void MainLoop_Update()
{
    const FrameSpanScope span(FRAME_SPAN_UPDATE, "Update");
    const FrameStart found = StepAnimationAll();
    SequenceEvents(EVENT_STEP, 1);
    Event_PerformStep(1);
    // Shares the upkeep below with the begin step, so it still runs when a begin step event has
    // just requested a room change.
    if (FrameLoop_Hooks().networkUpdate) FrameLoop_Hooks().networkUpdate();
    if (EndPhase()) return;
    if (found.timelines) {
        Timeline_StepAll();
        if (EndPhase()) return;
    }
    if (FrameLoop_Hooks().updateTimeSources) {
        UpdateTimeSources();
        if (EndPhase()) return;
    }
    Alarm_StepAll();
    if (EndPhase()) return;
    if (RunInputPasses()) return;
    if (World_EffectHooks().step) {
        World_EffectHooks().step();
        if (EndPhase()) return;
    }
    if (g_World.room) RunSequenceHook(World_SequenceHooks().updateElements);
    // Step numbers come in the order 1, 0, 2 within an update, and each time sequences get the
    // event before instances do.
    SequenceEvents(EVENT_STEP, 0);
    Event_PerformStep(0);
    if (EndPhase()) return;
    RunSequenceHook(World_SequenceHooks().dispatchSpriteMessages);
    // A physics world raises its own collision events.
    const bool physicsWorld = Instance_StepMotionAll(found.paths);
    if (EndPhase()) return;
    Instance_CheckOtherEvents();
    if (EndPhase()) return;
    if (FrameLoop_Hooks().dispatchAsync) {
        FrameLoop_Hooks().dispatchAsync();
        if (EndPhase()) return;
    }
    if (!physicsWorld) {
        Collision_ProcessEvents();
        if (EndPhase()) return;
    }
    SequenceEvents(EVENT_STEP, 2);
    Event_PerformStep(2);
    if (EndPhase()) return;
    if (World_ParticleHooks().update) {
        World_ParticleHooks().update();
        if (EndPhase()) return;
    }
    if (FrameLoop_Hooks().wallpaperProcess) {
        FrameLoop_Hooks().wallpaperProcess();
        // The deferred changes still have to be processed, but the answer is not needed because no
        // phase follows.
        EndPhase();
    }
}

void MainLoop_Draw()
{
    if (RoomChangePending()) return;
    const FrameSpanScope span(FRAME_SPAN_DRAW, "Draw");
    if (g_World.room) Room_SweepDeadInstances(false);
    // A room change requested from here on no longer stops the drawing; it only makes
    // MainLoop_DoFrame skip the collection.
    MainLoop_ProcessDeferred();
    if (g_World.room && g_GameValues.drawEventEnabled && Room_ViewHooks().drawFrame) Room_ViewHooks().drawFrame();
    // Video and the frame count advance even when there is no room or the draw event is switched
    // off.
    if (FrameLoop_Hooks().videoStep) FrameLoop_Hooks().videoStep();
    ++g_GameFrame.drawnFrames;
}

void MainLoop_CollectGarbage()
{
    const FrameSpanScope span(FRAME_SPAN_GC, "Garbage Collector");
    GC_Collect(-1);
}

void (*FrameCallback)() = nullptr;

void MainLoop_DoFrame()
{
    if (FrameCallback) {
        FrameCallback();
        return;
    }
    MainLoop_BeginFrame();
    // Comes before input and update so that both already work on the loaded game. The save also
    // restores its pending room change, which can end this frame's update early.
    Game_ProcessPendingLoad();
    MainLoop_ProcessIO();
    // The clock has been taken by now, so the first delta after a pause covers one frame and not
    // the whole pause.
    if (PausedWhileInactive()) return;
    MainLoop_Update();
    MainLoop_Draw();
    if (!RoomChangePending()) MainLoop_CollectGarbage();
}
