// The frame's timeline phase and the performing of one moment.
#pragma once

#include <cstdint>

class CInstance;

// Steps every live instance of the running room that runs a timeline.
void Timeline_StepAll();
// Runs one moment's action with the current event set to the moment.
void Timeline_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);
// Moment events for the timeline loader; object types and rooms for the
// asset registry.
void Timeline_InstallHooks();
