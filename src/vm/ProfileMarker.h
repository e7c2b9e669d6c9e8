// The profiler's marker sites. A site opens a marker around its work and
// closes it at every way out (an exception passing through included); it
// costs one flag test while profiling is off. The profiler in the debugging
// tools fills the flag and the two calls of VMDebugHooks. Main thread only.
#pragma once

#include "vm/InterpreterDebug.h"

#include <cstdint>

// What a marker measures; its id is the built-in's index, the code index or
// the engine step.
enum ProfilerKind : int32_t {
    PROFILER_KIND_BUILTIN = 0,
    PROFILER_KIND_CODE = 1,
    PROFILER_KIND_ENGINE_STEP = 6,
};

enum EngineStep : int32_t {
    ENGINE_STEP_HANDLE_COLLISION = 0,
    ENGINE_STEP_COLLISION_INSTANCE = 1,
    ENGINE_STEP_COMPUTE_BOUNDING_BOX = 2,
    ENGINE_STEP_PRECISE_COLLISION = 3,
    ENGINE_STEP_HANDLE_STEP = 4,
    ENGINE_STEP_HANDLE_INSTANCE_MOVEMENT = 5,
    ENGINE_STEP_PHYSICS_WORLD_UPDATE = 6,
    ENGINE_STEP_UPDATE_ACTIVE_LISTS = 7,
    ENGINE_STEP_HANDLE_ALARM = 8,
    ENGINE_STEP_HANDLE_MOUSE = 9,
    ENGINE_STEP_HANDLE_OTHER = 10,
    ENGINE_STEP_PARTICLE_UPDATE_ALL = 11,
    ENGINE_STEP_DRAW_ROOM = 12,
    ENGINE_STEP_DRAW_THE_ROOM = 13,
    ENGINE_STEP_GRAPHICS_FLUSH = 14,
    ENGINE_STEP_SPRITE_DRAW = 15,
    ENGINE_STEP_SPRITE_DRAW_SIMPLE = 16,
    ENGINE_STEP_SOUND_TICK = 17,
    ENGINE_STEP_PROCESS_MESSAGES = 18,
    ENGINE_STEP_MAINLOOP_PROCESS = 19,
    ENGINE_STEP_ROOM_SPEED_SYNC = 20,
    ENGINE_STEP_DO_A_STEP = 21,
    ENGINE_STEP_ROUND_TRIP = 22,
    ENGINE_STEP_PROFILE_CODE = 23,
    ENGINE_STEP_TICK_DEBUGGER = 24,
    ENGINE_STEP_START_FRAME = 25,
    ENGINE_STEP_END_FRAME = 26,
    ENGINE_STEP_COUNT = 27,
};

// Whether markers are recorded in this frame. A build that leaves the
// interpreter's sites out (the profiler benchmark's reference) defines
// RAVLIN_NO_PROFILER_MARKERS for those files.
inline bool VM_ProfilerActive()
{
#ifdef RAVLIN_NO_PROFILER_MARKERS
    return false;
#else
    return __builtin_expect(*g_VMDebugHooks.profilerActive, 0);
#endif
}

// Opens a marker for its scope while the profiler is active; the close
// happens only when the marker was opened and the profiler is still active
// (a suspension mid-frame drops what is open).
class ProfileMarker {
public:
    ProfileMarker(int32_t kind, int32_t id) : m_open(VM_ProfilerActive())
    {
        if (m_open) g_VMDebugHooks.profilerBegin(kind, id);
    }
    explicit ProfileMarker(EngineStep step) : ProfileMarker(PROFILER_KIND_ENGINE_STEP, step) {}
    ~ProfileMarker()
    {
        if (m_open && VM_ProfilerActive()) g_VMDebugHooks.profilerEnd();
    }
    ProfileMarker(const ProfileMarker&) = delete;
    ProfileMarker& operator=(const ProfileMarker&) = delete;

private:
    bool m_open;
};
