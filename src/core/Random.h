// The process-wide pseudo-random generator: WELL512 over sixteen 32-bit
// words, seeded by a linear congruential expansion of a 32-bit seed. Its
// state is plain data so that input recording and rollback can save and
// restore it and replay the same draws. Main thread only.
#pragma once

#include <cstdint>

struct RandomState {
    uint32_t state[16];
    uint32_t index;  // 0..15
    uint32_t seed;   // the last seed given
};

// Starts as the expansion of seed 0 would leave it.
extern RandomState g_Random;

// Remembers the seed and expands it into the 16 words; the index becomes 0.
uint32_t Random_SetSeed(uint32_t seed);
// The next 32-bit draw.
uint32_t Random_Next32();
// A draw in [0, range): Random_Next32() / 2^32 x range.
double Random_Real(double range);

// What the reseeding built-ins ask of a rollback session above the core:
// while a rollback game runs every peer must keep drawing the same
// sequence, so the seed is read-only.
struct RandomSeedHooks {
    // True while the seed must not change. Unfilled: never read-only.
    bool (*isReadOnly)() = nullptr;
};
RandomSeedHooks& Random_SeedHooks();
bool Random_SeedIsReadOnly();
