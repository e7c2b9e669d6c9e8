// The pool of 16-byte value cells that object variables live in.
//
// Cells are carved from never-freed blocks of 0x100020 bytes. Returned cells
// go on a main-thread free list that allocation pops without locking; only
// when that list is empty is the locked pool list touched. A free cell links
// to the next one through its first 8 bytes. In the address checker build
// free cells and the blocks' headers are poisoned.
#pragma once

#include "core/CellPool.h"
#include "core/MemoryPoison.h"
#include "os/Locks.h"

#include <atomic>

#include <cstdint>
#include <cstring>

struct RValue;

// Chaining of free cells: the first 8 bytes of the cell hold the next one.
// Copied bytewise because the same memory is an RValue while in use.
inline void ValueCell_SetNext(void* cell, void* next) { memcpy(cell, &next, sizeof next); }
inline void* ValueCell_GetNext(const void* cell)
{
    void* next;
    memcpy(&next, cell, sizeof next);
    return next;
}
// A cell on the free list holds in its second 8 bytes a cell some places
// further down, for taking to fetch early: a hint only, which may be null or
// name a cell handed out since.
inline void ValueCell_SetAhead(void* cell, void* ahead) { memcpy(static_cast<char*>(cell) + 8, &ahead, sizeof ahead); }
inline void* ValueCell_GetAhead(const void* cell)
{
    void* ahead;
    memcpy(&ahead, static_cast<const char*>(cell) + 8, sizeof ahead);
    return ahead;
}

class ValueCellPool final : public CellPool {
public:
    static constexpr size_t kCellSize = 16;
    static constexpr size_t kBlockBytes = 0x100020;
    static constexpr int32_t kCellsPerBlock = 65535;
    // Cells of a block lie in [block + kCellsLow, block + kCellsHigh).
    static constexpr size_t kCellsLow = 16;
    static constexpr size_t kCellsHigh = 0x100010;
    // How far down the free list a returned chain's cells point (see Alloc).
    static constexpr int32_t kFetchAhead = 8;

    struct Stats {
        int32_t freeListCount;  // main-thread free list
        int32_t poolListCount;  // never-used or reclaimed cells
        int32_t handedOut;      // taken from the pool list
        int32_t blocks;
    };

    constexpr ValueCellPool() = default;
    ValueCellPool(const ValueCellPool&) = delete;
    ValueCellPool& operator=(const ValueCellPool&) = delete;

    // The three operations the memory manager's free routine calls for
    // pointers that may be cells. Each takes the pool's lock.
    // Checks every cell of the pool list lies in a block (stops the program
    // when one does not) and returns how many there are.
    int64_t Validate() override;
    size_t CellSize() const override;
    // Takes a cell back onto the pool list when it lies in one of the blocks.
    bool FreeCell(void* p) override;

    // A cell with leftover content: callers set kind and payload. Main thread.
    RValue* Alloc()
    {
        if (void* head = m_freeHead) {
            Memory_Unpoison(head, kCellSize);
            m_freeHead = ValueCell_GetNext(head);
            // The next cell's line is fetched while this one is filled, and
            // the line of the one kFetchAhead places down: the collector
            // returns cells in no order of address, and taking them in a row
            // otherwise waits on each link in turn.
            __builtin_prefetch(m_freeHead, 1);
            __builtin_prefetch(ValueCell_GetAhead(head), 1);
            AddFree(-1);
            return static_cast<RValue*>(head);
        }
        return AllocFromPool();
    }

    // Up to n cells into out, taking the pool's lock once for those the
    // free list lacks; how many (fewer only when memory ran out). Main thread.
    int32_t AllocRun(RValue** out, int32_t n);

    // A cell from the locked pool list, for code that may run on the
    // collector's worker: the free list belongs to the main thread.
    RValue* AllocShared() { return AllocFromPool(); }

    // Puts a cell on the free list. Main thread.
    void Return(RValue* cell)
    {
        ValueCell_SetNext(cell, m_freeHead);
        ValueCell_SetAhead(cell, nullptr);
        Memory_Poison(cell, kCellSize);
        m_freeHead = cell;
        AddFree(1);
    }

    // Puts a null-terminated chain of cells (linked through their first 8
    // bytes, see ValueCell_SetNext) on the free list, each cell told the one
    // kFetchAhead places after it. Main thread.
    void ReturnChain(RValue* head);

    Stats GetStats();
    // Bytes of cells on the free and pool lists, read without the lock so
    // that the memory report can ask while the allocator is busy.
    int64_t FreeBytes() const;

private:
    // The free list belongs to the main thread; the count is atomic only so
    // that the memory report may read it from anywhere.
    void AddFree(int32_t n) { m_freeCount.store(m_freeCount.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
    RValue* AllocFromPool();
    // The next cell of the pool list (a block added when it is empty);
    // the lock is held.
    RValue* TakeFromPool();
    bool InBlock(const void* p) const;
    void AddBlock();

    void* m_freeHead = nullptr;
    std::atomic<int32_t> m_freeCount{0};
    std::atomic<int32_t> m_poolCount{0};
    void* m_poolHead = nullptr;
    // Blocks link through their first 8 bytes, newest first.
    char* m_blocks = nullptr;
    int32_t m_handedOut = 0;
    int32_t m_blockCount = 0;
    os::SRWLock m_lock;
};

extern ValueCellPool g_ValueCellPool;

inline RValue* ValueCellPool_Alloc() { return g_ValueCellPool.Alloc(); }
inline int32_t ValueCellPool_AllocRun(RValue** out, int32_t n) { return g_ValueCellPool.AllocRun(out, n); }
inline void ValueCellPool_Return(RValue* cell) { g_ValueCellPool.Return(cell); }
inline void ValueCellPool_ReturnChain(RValue* head) { g_ValueCellPool.ReturnChain(head); }
