// The temporary text arena: texts and cells that live until the next frame
// start, taken without a heap allocation once the first frames have sized
// the arena.
//
// Nothing taken here may be freed individually or kept past a frame start;
// a built-in that keeps an arena text copies it. A few engine threads use
// the arena, so it has a lock; the lock is re-entrant, and callers that
// chain several steps on the arena (the frame reset, giving back the last
// allocation) may hold it around them.
#pragma once

#include <cstdint>

struct RValue;

// n bytes from the arena (not cleared). Null for a negative n, or when
// memory ran out (the allocator reported it).
char* TempString_Alloc(int32_t n);

// A 16-byte-aligned value cell from the arena, its content not initialised.
RValue* TempValue_Alloc();

// Gives back the most recent allocation when it is the given block and
// nobody allocated since; anything else is left alone.
void TempString_GiveBack(const void* block);

void TempString_Lock();
void TempString_Unlock();

// Frame start: frees the overflow blocks and resizes the base block to the
// size of the largest block the last frame needed, so that later frames
// allocate nothing. Everything taken from the arena becomes invalid.
void TempString_FrameReset();

// Frees everything (shutdown).
void TempString_Shutdown();

// A view of the arena's bookkeeping, for the memory report and tests.
struct TempStringStats {
    int32_t baseSize;       // 0 until the first frame reset after use
    int32_t lastBlockSize;  // size of the newest block, base or overflow
    int32_t roomLeft;       // bytes left in the current block
    int32_t overflowBlocks;
};
TempStringStats TempString_GetStats();
