// The memory functions the engine hands to the audio library. The library
// calls them from its own threads as well as from the main thread.
#pragma once

#include <cstdint>

// size bytes, zero-filled; null for 0. A failure on the main thread prints
// the memory report and raises the script error; on any other thread it is
// logged and gives null, since a raise cannot cross to the main thread.
void* AudioHost_Alloc(uint64_t size);
// size bytes, not cleared, at a multiple of alignment (a power of two);
// null for size 0 and on failure. Freed by AudioHost_Free.
void* AudioHost_AllocAligned(int32_t alignment, uint64_t size);
void AudioHost_Free(void* p);
