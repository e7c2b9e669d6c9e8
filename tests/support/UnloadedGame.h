// What loading a game in process leaves beyond its asset tables, put back
// as the program's game end does: the collector's worker stopped, the
// global objects forgotten (with the prototypes keyed by the game's variable
// ids) and the variable names freed. A later test then meets no game: its
// raises report instead of throwing, its prototypes take its own ids, and
// no other thread reads a clock it replaces.
#pragma once

#include "core/GarbageCollector.h"
#include "core/VariableNames.h"

inline void UnloadGameState()
{
    GC_StopWorker();
    GC_ClearGlobalObjects();
    VARI_FreeTables();
}
