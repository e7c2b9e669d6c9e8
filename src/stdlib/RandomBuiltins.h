// The random-number built-ins: draws from the shared generator, seeding,
// and choose. Every draw interleaves with the engine's own draws.
#pragma once

#include <cstdint>

// Remembers the clock reading that randomise mixes in (program start).
void Random_NoteStartCounter();
// irandom(n): [0, n] or [n, 0]; irandom_range(a, b): [min, max]. Each
// takes two draws; spans are unsigned 64-bit, so the widest ranges work.
int64_t Random_IntUpTo(int64_t n);
int64_t Random_IntRange(int64_t a, int64_t b);

void InitRandomFunctions();
