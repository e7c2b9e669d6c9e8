// The pool of value-stack blocks: 32 KB blocks, aligned to their size,
// carved 31 at a time from 1 MB chunks, so that starting a code object
// costs a list pop. Chunks are never given back. Any thread (one lock, one
// spare block handed over without it, and one more for the main thread
// alone).
#pragma once

#include "core/EngineThread.h"

#include <atomic>
#include <cstdint>

// The block only the main thread takes and gives back, where every event
// runs (plain loads and stores, no locked exchange; other threads only read
// it, to count), and the block it last handed out: that one lies in a
// chunk, so its return skips the chunk walk (a stale value is harmless:
// chunks stay). Read inline by the two calls below.
struct VMStackPoolMainSpare {
    std::atomic<uint8_t*> spare{nullptr};
    std::atomic<uint8_t*> lent{nullptr};
};
extern VMStackPoolMainSpare g_VMStackPoolMain;

// The general paths of the two calls below.
uint8_t* VMStackPool_AcquireShared();
bool VMStackPool_ReleaseShared(uint8_t* block);

// A free 32,768-byte block aligned to 32,768. Raises the memory message
// (and returns null if the raise returns) when a new chunk cannot be had.
inline uint8_t* VMStackPool_Acquire()
{
    if (Thread_IsMainThread()) {
        if (uint8_t* spare = g_VMStackPoolMain.spare.load(std::memory_order_relaxed)) {
            g_VMStackPoolMain.spare.store(nullptr, std::memory_order_relaxed);
            g_VMStackPoolMain.lent.store(spare, std::memory_order_relaxed);
            return spare;
        }
    }
    return VMStackPool_AcquireShared();
}

// True when the block came from a pool chunk (it is free again); false
// otherwise: the caller frees it through the memory manager.
inline bool VMStackPool_Release(uint8_t* block)
{
    if (block && block == g_VMStackPoolMain.lent.load(std::memory_order_relaxed) && Thread_IsMainThread() &&
        !g_VMStackPoolMain.spare.load(std::memory_order_relaxed)) {
        g_VMStackPoolMain.spare.store(block, std::memory_order_relaxed);
        return true;
    }
    return VMStackPool_ReleaseShared(block);
}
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
