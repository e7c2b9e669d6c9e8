// Game saves for the fuzz target: the game of the room layers' first seed
// (layers of every element kind) runs, the bytes are queued as a save and
// applied at what stands for a frame's start, and whatever loaded is saved
// again. Shared with the test that runs the seed in CI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// True when the bytes loaded completely.
bool GameSaveFuzz_Run(const uint8_t* data, size_t size);
// That game's own save, made right after its start.
std::vector<uint8_t> GameSaveFuzz_Seed();
// The save made after the last run's load.
const std::vector<uint8_t>& GameSaveFuzz_SavedAgain();
