// Time sources: a tree of timers that call script functions on a schedule.
// Each source counts the time its parent hands it, in microseconds or in
// frames, fires its callback when its period has elapsed and hands the same
// time on to its children. Three built-in roots: the global source (real
// time), the game source (frame time) and the hidden parent of call_later's
// sources. Time is counted in 64-bit integers, never in floating point.
// Main thread only.
#pragma once

#include "core/RValue.h"

#include <cstdint>
#include <memory>
#include <vector>

class CScriptObject;

enum TimeSourceKind : int32_t {
    TIMESOURCE_STATELESS = 0,      // the global source and call_later's parent
    TIMESOURCE_GAME = 1,           // the game source: a state, no schedule
    TIMESOURCE_USER = 2,           // time_source_create
    TIMESOURCE_SELF_DESTROYING = 3 // call_later
};

enum TimeSourceState : int32_t {
    TIMESOURCE_INITIAL = 0,
    TIMESOURCE_ACTIVE = 1,
    TIMESOURCE_PAUSED = 2,
    TIMESOURCE_STOPPED = 3
};

enum TimeSourceUnits : int32_t { TIMESOURCE_SECONDS = 0, TIMESOURCE_FRAMES = 1 };

constexpr int32_t kTimeSourceGlobal = 0, kTimeSourceGame = 1, kTimeSourceCallLater = 2;

// The settings a script gives a source; arguments is null when none.
struct TimeSourceSettings {
    double period = 0;
    int32_t units = TIMESOURCE_SECONDS;
    const RValue* callback = nullptr;
    const RValue* arguments = nullptr;
    int64_t repetitions = 1;
    int32_t expiryType = 1;
};

class TimeSource {
public:
    TimeSource(int32_t kind, int32_t index, TimeSource* parent);
    ~TimeSource();
    TimeSource(const TimeSource&) = delete;
    TimeSource& operator=(const TimeSource&) = delete;

    int32_t Kind() const { return m_kind; }
    int32_t Index() const { return m_index; }
    bool IsUser() const { return m_kind >= TIMESOURCE_USER; }
    bool HasState() const { return m_kind == TIMESOURCE_GAME || m_kind == TIMESOURCE_USER; }
    // A built-in source is its own parent.
    TimeSource* GetParent() { return m_parent ? m_parent : this; }
    int32_t ParentIndex() const { return m_parent ? m_parent->m_index : m_index; }
    const std::vector<std::unique_ptr<TimeSource>>& Children() const { return m_children; }

    // Checks and applies the settings: raises the script errors and prints
    // the warnings; nothing changes unless every check passes. False when a
    // raised error returned (errors suppressed).
    bool ValidatePeriod(const TimeSourceSettings& settings);
    // Takes a new child (appended in creation order).
    TimeSource* Adopt(std::unique_ptr<TimeSource> child);
    // Removes and deletes the child; given the source itself, every child.
    void RemoveChild(TimeSource* child);

    void AddElapsed(int64_t micros);
    void PropagateElapsed();
    // The firing pass over the children (depth first, each at most once).
    void UpdateChildren();

    void Start();
    void Pause() { ChangeState(TIMESOURCE_ACTIVE, TIMESOURCE_PAUSED); }
    void Resume() { ChangeState(TIMESOURCE_PAUSED, TIMESOURCE_ACTIVE); }
    void Stop();
    void Reset();
    void SetStateRecursive(int32_t state);
    void MarkDestroyed(bool recursive);

    TimeSource* FindByIndex(int32_t index);
    TimeSource* FindFiring();

    int32_t state = TIMESOURCE_INITIAL;
    int64_t pending = 0;  // received and not yet handed on (microseconds)
    int64_t elapsed = 0;  // towards the next firing, in the units
    int64_t period = 1;   // microseconds or frames, at least 1
    int32_t units = TIMESOURCE_SECONDS;
    int64_t repetitions = 0, remaining = 0, completed = 0;  // -1: endless
    int32_t expiryType = 1;  // 0: the nearest frame; 1: at or after the due time
    bool destroyed = false;
    bool firing = false;

private:
    void Fire();
    bool Due() const;
    void ChangeState(int32_t from, int32_t to);
    void SetCallback(const RValue* callback);
    void SetArguments(const RValue* arguments);
    void ReleaseCallback();
    void UpdateChild(TimeSource* child);

    int32_t m_kind;
    int32_t m_index;
    TimeSource* m_parent;
    std::vector<std::unique_ptr<TimeSource>> m_children;  // ordered by index
    int64_t m_frameAmount = 0;  // what the source received this frame
    RValue m_callback = {{0.0}, 0, RV_UNDEFINED};
    RValue m_arguments = {{0.0}, 0, RV_UNDEFINED};  // a private array copy
    std::vector<RValue*> m_argumentPointers;
    CScriptObject* m_holder = nullptr;  // roots the callback and the arguments
};

// Creates the three roots and the registry when missing; later sources are
// numbered from 3.
void TimeSource_Init();
// Deletes every source and the registry (shutdown, tests).
void TimeSource_Shutdown();
// A registered source (the global and game sources and user sources).
TimeSource* TimeSource_Find(int32_t index);
// The call_later parent; null before TimeSource_Init.
TimeSource* TimeSource_CallLaterParent();
// Takes the source's index, and its descendants', out of the registry.
void TimeSource_Unregister(int32_t index);
// A user source under the parent; -1 with a console line when the parent is
// unknown or the settings were refused.
int32_t TimeSource_Create(int32_t parentIndex, const TimeSourceSettings& settings);
void TimeSource_Reconfigure(int32_t index, const TimeSourceSettings& settings);
// A call_later source (active at once, not registered); -1 when refused.
int32_t TimeSource_CallLater(double period, int32_t units, const RValue* callback, bool loop);

// Once per main-loop iteration: real time since the last call goes to the
// global source and the call_later parent.
void TimeSource_FeedRealTime();
// The frame's update: the roots hand their time on (the game source gets
// the frame's delta), then the three trees fire.
void TimeSource_UpdateAll(int64_t frameDeltaMicros);
// Game end: every pending call_later source goes.
void TimeSource_EndGame();
// Live sources in the registry (the resource counts).
int32_t TimeSource_RegisteredCount();

// The 21 built-ins, in their registration order.
void TimeSource_RegisterFunctions();
// The roots, the built-ins, the frame loop's steps and the resource lookup.
void TimeSources_Install();
