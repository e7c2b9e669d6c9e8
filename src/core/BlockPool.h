// A bounded free list of blocks of one size, for records that are made and
// freed many times a frame (the maps, buffers and request records of
// asynchronous events). A freed block waits for the next request instead of
// going back to the allocator. Each thread keeps up to kBlockPoolThreadKeep
// blocks of a pool without any lock and trades them with the pool's shared
// list a batch at a time; the shared list keeps at most `keep`, the rest go
// back to the allocator. Blocks come from and return to the global operator
// new and delete, so the memory totals count them the whole time. Any
// thread; a thread's blocks go back to the shared list when it ends.
//
// With the system heap (thread checker, fuzzer) and in the address checker
// build nothing waits: every block goes straight to the allocator, so those
// tools see each one (a use after free, a leak at exit).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The blocks of one pool a thread keeps for itself, and how many move
// between it and the shared list at a time.
constexpr uint32_t kBlockPoolThreadKeep = 64;
constexpr uint32_t kBlockPoolBatch = 32;
// Pools past this many have no thread caches (every take locks).
constexpr int kBlockPoolsWithThreadCaches = 16;

class BlockPool {
public:
    BlockPool(size_t blockSize, size_t keep);
    // The shared list goes back to the allocator. The engine's pools live
    // as long as the process; blocks other threads still keep of a pool
    // that ends are left to them.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of at least BlockSize() bytes, uncleared; throws as operator
    // new does when no memory is left.
    void* Take();
    // Null does nothing.
    void Give(void* block);

    size_t BlockSize() const { return m_size; }
    // Whether freed blocks wait for reuse in this build (other free lists
    // of the engine follow it).
    static bool KeepsBlocks();
    // The blocks waiting in the shared list and in this thread's cache.
    size_t Waiting();

    // A chain of blocks (linked through their first word) back to the
    // shared list; what passes its limit goes to the allocator.
    void Return(void* chain);

private:
    // Held for a few instructions: a spin is cheaper than a mutex here.
    void Lock();
    void Unlock() { m_lock.clear(std::memory_order_release); }
    void* TakeShared();
    void GiveShared(void* block);

    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    void* m_free = nullptr;
    size_t m_waiting = 0;
    const size_t m_size;
    const size_t m_keep;
    int m_index = -1;  // of this pool's cache in each thread; -1: none
};

// Class-wide allocation through a pool: sizes other than the pool's (a
// subclass) go to the allocator.
#define BLOCK_POOL_ALLOCATION(pool)                                               \
    static void* operator new(size_t size)                                         \
    {                                                                              \
        return size == (pool).BlockSize() ? (pool).Take() : ::operator new(size);  \
    }                                                                              \
    static void operator delete(void* p, size_t size)                              \
    {                                                                              \
        if (size == (pool).BlockSize()) (pool).Give(p);                            \
        else ::operator delete(p);                                                 \
    }
