// The world's script-facing parts: the event and alarm built-ins and the
// built-in variables it holds.
#pragma once

#include <cstdint>

// What event_perform_async needs from the asynchronous request list above.
// Unfilled: the event is not queued and the map stays with the script.
struct EventBuiltinHooks {
    void (*postAsync)(int32_t map, int32_t eventNumber) = nullptr;
};
EventBuiltinHooks& World_EventBuiltinHooks();

// event_inherited, event_perform, event_perform_async, event_user,
// event_perform_object, alarm_set, alarm_get.
void World_RegisterEventFunctions();
// id, object_index, alarm, visible, persistent, the path and timeline
// record, event_type, event_number, event_object, argument_relative.
void World_InstallVariables();
