// Giving back the memory a large collection freed.
//
// Dead structs wait on their kind's free list for reuse and freed cells on
// their pool's list, so without this the program would keep its peak size
// for good. After a pass that freed more objects than it left (and at least
// kTrimLeastCollected), once everything dead has been freed, the trim
// frees the objects waiting past a reserve, then gives back the pages of
// the slabs whose every cell is free in pools that are mostly free, then
// the runtime heap's free pages: a budget of that work per collector step.
// Main thread.
#pragma once

#include <cstdint>

// A pass must free at least this many objects to start a trim.
constexpr int32_t kTrimLeastCollected = 65536;
// Objects of each recycled kind left waiting for reuse.
constexpr int32_t kTrimKeptObjects = 16384;
// Objects freed per step (each step runs as a pass ends, beside its
// work: a delete costs about a fifth of a microsecond).
constexpr int32_t kTrimObjectsPerStep = 4096;
// Slabs of one pool whose pages go back per step (one pool per step).
constexpr int32_t kTrimSlabsPerStep = 256;

// A pass ended, having freed `collected` objects and left `live`.
void MemoryTrim_NotePass(int32_t collected, int32_t live);
// One step's work, when a trim is under way and the dead are all freed.
void MemoryTrim_Step();
