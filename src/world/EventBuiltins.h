// The world's script-facing parts: the event and alarm built-ins and the
// built-in variables it holds.
#pragma once

// event_inherited, event_perform, event_perform_object, event_user,
// alarm_set, alarm_get.
void World_RegisterEventFunctions();
// id, object_index, alarm, visible, persistent, the path and timeline
// record, event_type, event_number, event_object, argument_relative.
void World_InstallVariables();
