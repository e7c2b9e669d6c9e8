// The game's side of the netcode callbacks: the saved state around the
// instance data (frame, room, the last-frame inputs and the simulation's
// generator), its console summary, the comparison through the diff, and
// AdvanceFrame, one simulation frame with the synchronised room change.
// Main thread.
#pragma once

#include "rollback/RollbackSession.h"

#include <cstdint>

// The one callbacks object every session is given.
RollbackCallbacks* Rollback_Callbacks();

bool Rollback_AdvanceFrame();
void Rollback_LogStateSummary(const uint8_t* state, int32_t size);
