// Size-class pools of the engine allocator.
//
// Each class hands out fixed-size cells carved from large slabs. A slab is a
// heap block of the allocator: 16 bytes {next slab, owning pool}, then 0x78
// filler, with the cells starting at the first multiple of the cell size at
// or above slab + 17. Free cells hold the next free cell in their first 8
// bytes. Slabs are never given back to the heap; a slab whose every cell
// is free may give its pages back to the system (ReleaseEmptySlabs) and
// waits, idle, to be filled again before a new slab is made. The slab ranges go into a sorted table
// and a two-level map of 64 KB chunks, so that any address can be mapped to
// its pool (MemoryManager::FindPool) in a few loads.
//
// Each thread keeps a small cache of free cells per class: allocation and
// free touch only that cache, which is refilled from and flushed to the
// pool's shared free list in batches under the pool lock, and emptied back
// when the thread ends. Cells in any cache count as free; the used counts
// are kept per thread and summed when read.
// In the address checker build only the cells handed out are addressable.
#pragma once

#include "core/CellPool.h"
#include "os/SlimLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct PoolClass {
    size_t cellSize;
    size_t slabBytes;
    int32_t cellsPerSlab;
    int32_t spanCells;  // cells after the slab header that Validate accepts
};

// Smallest class first; the 16 KB class serves exactly 16,384 bytes only.
inline constexpr PoolClass kPoolClasses[] = {
    {8, 131096, 16383, 16384},    {16, 262176, 16383, 16384}, {32, 262192, 8191, 8192},
    {64, 524368, 8191, 8192},     {128, 524432, 4095, 4096},  {256, 1048848, 4095, 4096},
    {512, 2097680, 4095, 4096},   {16384, 278544, 15, 16},
};
inline constexpr int kPoolClassCount = sizeof kPoolClasses / sizeof kPoolClasses[0];
inline constexpr size_t kLargestSmallCell = 512;
inline constexpr size_t kSlabHeaderBytes = 16;

// The class serving size, or -1.
inline int PoolClassIndex(size_t size)
{
    if (size <= 8) return 0;
    if (size <= kLargestSmallCell) [[likely]] return 61 - __builtin_clzll(size - 1);
    return size == 16384 ? kPoolClassCount - 1 : -1;
}

// A thread's free cells of one class, linked through their first 8 bytes.
struct PoolCacheBin {
    void* head;
    int32_t count;
};

// One cache line or more each, so that classes do not slow each other down.
class alignas(64) MemoryPool final : public CellPool {
public:
    constexpr MemoryPool(const PoolClass& cls, int32_t index)
        : m_class(cls), m_index(index), m_batch(BatchFor(cls.cellSize))
    {
    }
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Walks the shared free list and the calling thread's cache; a cell
    // outside every slab of the pool (or a list longer than its count) stops
    // the process. Adds the cells visited to ValidatedFreeCells().
    int64_t Validate() override;
    size_t CellSize() const override;
    // Puts p on the calling thread's cache (the shared list once the
    // thread's cache is gone).
    bool FreeCell(void* p) override;

    // Pops a cell from the calling thread's cache, refilling it from the
    // shared list and making a slab when none is free. Null when no slab
    // could be made; reports nothing, as the raw allocator that calls it may
    // not.
    void* Pop(bool clear);

    // Cells handed out, summed over every thread; exact while no other
    // thread allocates or frees.
    int32_t UsedCells() const;
    // Cells not handed out, wherever they wait.
    int32_t FreeCells() const;

    static MemoryPool& ForClass(int index);
    // Bytes held in free cells of every class; takes no pool lock, so it
    // may run while the allocator is busy.
    static int64_t FreeCellBytes();
    static int64_t ValidatedFreeCells();
    // Gives the calling thread's cached cells of every class back to the
    // shared lists. Thread exit does this by itself.
    static void FlushThreadCache();
    // Cells of this class on the shared list (not in any thread's cache).
    int32_t SharedFreeCells() const { return m_sharedFree.load(std::memory_order_relaxed); }

    // Gives the pages of at most `budget` slabs whose every cell waits on
    // the shared list back to the system; those cells leave the list (they
    // still count as free). Returns how many slabs went idle.
    int32_t ReleaseEmptySlabs(int32_t budget);
    // Cells in slabs whose pages went back.
    int32_t IdleCells() const { return m_idleCells.load(std::memory_order_relaxed); }

    // Moving cells between a thread's cache and the shared list.
    bool Refill(void** head, int32_t* count);
    void Release(void* head, void* tail, int32_t count);

    int32_t Index() const { return m_index; }
    // Cells a cache takes or gives back at once: a few pages' worth, at
    // least two and at most 64.
    static constexpr int32_t BatchFor(size_t cellSize)
    {
        const size_t n = 8192 / cellSize;
        return static_cast<int32_t>(n < 2 ? 2 : n > 64 ? 64 : n);
    }

private:
    // False when the slab could not be made or registered. An idle slab is
    // taken up first.
    bool AddSlab();
    // Fills a slab (header written) and puts its cells on the free list.
    void ThreadCells(char* slab);
    bool InSlab(uintptr_t cell) const;
    int32_t ValidateList(void* head, int32_t expected) const;
    bool FreeCellSlow(void* p);
    void* PopSlow(bool clear);
    void Trim(PoolCacheBin* bin);
    // The shared list, under m_lock, for threads whose cache is gone.
    void* PopShared();
    void PushShared(void* p);

    void* m_slabs = nullptr;
    void* m_idleSlabs = nullptr;  // slabs whose pages went back, linked as m_slabs
    void* m_freeList = nullptr;
    // Changed under m_lock; atomic so that the report may read them unlocked.
    std::atomic<int32_t> m_sharedFree{0};
    std::atomic<int32_t> m_cells{0};
    std::atomic<int32_t> m_idleCells{0};
    os::SlimLock m_lock;
    const PoolClass& m_class;
    int32_t m_index;
    int32_t m_batch;
};

// The heap half of the allocator (MemoryManager.cpp): a block with its
// header and counted in the totals (null on failure or for a size whose
// header would wrap around), and its free, which also takes pointers the
// manager did not make.
void* MemoryHeap_Alloc(size_t size, bool clear);
void MemoryHeap_Free(void* p);

// Resizes a block of either kind (null: a new one), keeping the bytes both
// lengths share and leaving the rest as it is: a large heap block grows
// where it lies or has its pages moved, instead of being copied into a
// zeroed one. Null when memory ran out (p is then unchanged) or the size is
// 0; never raises, so any thread may call it. A pointer the manager did not
// make stops the process.
void* MemoryBlock_Resize(void* p, size_t size);
