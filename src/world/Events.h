// Event dispatch: the one path by which every event reaches its code
// (Event_Perform -> CInstance::DispatchEvent -> PerformEvent), the rules that
// hold events back while a room change is pending, the nesting limit, the
// current-event state that scripts and error messages read, and the display
// names of events and keys. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CScriptObject;
struct CEvent;

enum EventKind : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEY_PRESS = 9,
    EVENT_KEY_RELEASE = 10,
    EVENT_CLEAN_UP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRE_CREATE = 14,
    EVENT_TIMELINE_MOMENT = 100000,
};
constexpr int32_t kEventUserBase = 10;  // Other 10..25: User Defined 0..15
constexpr int32_t kEventDepthLimit = 32;

// The event being performed and how deeply events nest.
struct EventState {
    int32_t kind = 0;
    int32_t number = 0;
    int32_t object = -1;
    int32_t depth = 0;
};
extern EventState g_EventState;
// Cleared while an event's code runs (argument_relative).
extern bool g_ArgumentRelative;

// Runs an event's code with self and other.
void CEvent_Execute(CEvent* event, CInstance* self, CInstance* other);
// Finds the event in the object type's table and runs it, without the
// dispatch rules. The depth and the current event are restored on every
// exit, also when a script exception leaves.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number);
// The dispatch rules, then PerformEvent; true when it performed. Raises for
// an object that is not an instance.
bool Instance_DispatchEvent(CScriptObject* self, CInstance* other, int32_t objectIndex, int32_t kind, int32_t number);
// The common entry: self's own object index. False for null self. A script
// exception that the event's code does not catch ends the game through
// the unhandled-exception path.
bool Event_Perform(CScriptObject* self, CInstance* other, int32_t kind, int32_t number);
// Every live instance of the running room, in list order; nothing while a
// room change is pending.
void Event_PerformAll(int32_t kind, int32_t number);

// Step event `number` (0 Step, 1 Begin Step, 2 End Step) on every live
// instance of the object types that have it, own lists only.
void Event_PerformStep(int32_t number);
// While a room runs: Outside Room (on leaving), Intersect Boundary (every
// step across an edge), then Outside View n and Boundary View n (every step)
// for the eight views.
void Instance_CheckOtherEvents();

// Display names: the key name shares one buffer, the event name another;
// each call overwrites its buffer.
const char* Event_KeyName(int32_t key);
const char* Event_Name(int32_t kind, int32_t number);
const char* Event_CurrentName();

// Fills the error report's event entries.
void Events_InstallHooks();
