// Mutated game saves through the load at a frame's start (Game_ProcessPendingLoad):
// damaged ones must be refused before anything changes, whole ones must
// load, and what loaded must save again. Seed: fuzz/corpus/game_save (a
// real save, GameSaveFuzz_Seed in tools/builder/GameSaveFuzz.cpp); the
// world tests run it with every one-word damage in CI.
#include "builder/GameSaveFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameSaveFuzz_Run(data, size);
    return 0;
}
