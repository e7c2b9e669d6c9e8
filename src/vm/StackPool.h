// The pool of value-stack blocks: 32 KB blocks, aligned to their size,
// carved 31 at a time from 1 MB chunks, so that starting a code object
// costs a list pop. Chunks are never given back. Any thread (one lock, one
// spare block handed over without it, and one more for the main thread
// alone).
#pragma once

#include <cstdint>

// A free 32,768-byte block aligned to 32,768. Raises the memory message
// (and returns null if the raise returns) when a new chunk cannot be had.
uint8_t* VMStackPool_Acquire();
// True when the block came from a pool chunk (it is free again); false
// otherwise: the caller frees it through the memory manager.
bool VMStackPool_Release(uint8_t* block);
int32_t VMStackPool_BlockSize();
// Walks the free list; a free block outside every chunk stops the program.
// Returns the number of free blocks.
int32_t VMStackPool_Validate();

struct VMStackPoolCounts {
    int32_t inUse;
    int32_t free;
    int32_t chunks;
};
VMStackPoolCounts VMStackPool_Counts();
