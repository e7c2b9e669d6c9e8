// Size-class pools of the engine allocator.
//
// Each class hands out fixed-size cells carved from large slabs. A slab is a
// heap block of the allocator: 16 bytes {next slab, owning pool}, then 0x78
// filler, with the cells starting at the first multiple of the cell size at
// or above slab + 17. Free cells hold the next free cell in their first 8
// bytes. Slabs are never given back. The slab ranges go into a sorted table
// so that any address can be mapped to its pool (MemoryManager::FindPool).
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
    if (size <= kLargestSmallCell) return 61 - __builtin_clzll(size - 1);
    return size == 16384 ? kPoolClassCount - 1 : -1;
}

// One cache line or more each, so that classes do not slow each other down.
class alignas(64) MemoryPool final : public CellPool {
public:
    constexpr explicit MemoryPool(const PoolClass& cls) : m_class(cls) {}
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Walks the free list; a cell outside every slab of the pool (or a list
    // longer than the free count) stops the process. Adds the cells visited
    // to ValidatedFreeCells().
    int64_t Validate() override;
    size_t CellSize() const override;
    // Puts p back on the free list.
    bool FreeCell(void* p) override;

    // Pops a cell, making a slab when none is free. Null when no slab could
    // be made; reports nothing, as the raw allocator that calls it may not.
    void* Pop(bool clear);

    int32_t UsedCells() const { return m_used.load(std::memory_order_relaxed); }
    int32_t FreeCells() const { return m_free.load(std::memory_order_relaxed); }

    static MemoryPool& ForClass(int index);
    // Bytes held in free cells of every class; reads the counts without the
    // pool locks, so it may run under the heap lock.
    static int64_t FreeCellBytes();
    static int64_t ValidatedFreeCells();

private:
    // False when the slab could not be made or registered.
    bool AddSlab();
    void* TakeCell();
    bool InSlab(uintptr_t cell) const;

    void* m_slabs = nullptr;
    void* m_freeList = nullptr;
    // Changed under m_lock; atomic so that the report may read them unlocked.
    std::atomic<int32_t> m_used{0};
    std::atomic<int32_t> m_free{0};
    os::SlimLock m_lock;
    const PoolClass& m_class;
};
