// A struct that a test makes outside a game (a debugger reply's, a fuzz
// run's target) makes the shared prototypes under names that no game gave;
// a game that a later test starts in the same process must not find them.
#pragma once

#include "core/VariableNames.h"
#include "startup/Program.h"

inline void FreeObjectsMadeOutsideAGame()
{
    Program_FreeScriptObjects();
    VARI_FreeTables();
}
