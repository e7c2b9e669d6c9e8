#include "core/ValueCellPool.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/MemoryUsage.h"

#include <cstdlib>

constinit ValueCellPool g_ValueCellPool;

namespace {

const bool g_reportsFreeCells = Debug_AddFreeCellSource([] { return g_ValueCellPool.FreeBytes(); });

void AddCount(std::atomic<int32_t>& count, int32_t n)
{
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

// First 16-byte boundary at or after byte 32 of the block.
char* FirstCell(char* block)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(block) + 32;
    return reinterpret_cast<char*>((p + 15) & ~uintptr_t{15});
}

}  // namespace

size_t ValueCellPool::CellSize() const { return kCellSize; }

bool ValueCellPool::InBlock(const void* p) const
{
    const char* c = static_cast<const char*>(p);
    for (char* b = m_blocks; b; b = static_cast<char*>(Memory_LoadPointer(b))) {
        if (c >= b + kCellsLow && c < b + kCellsHigh) return true;
    }
    return false;
}

int64_t ValueCellPool::Validate()
{
    os::ExclusiveGuard guard(m_lock);
    int64_t count = 0;
    for (void* c = m_poolHead; c; c = Memory_LoadPointer(c)) {
        if (!InBlock(c)) {
            g_DebugConsole.Output("Value cell pool corrupted: free cell %p lies outside every block\n", c);
            abort();
        }
        ++count;
    }
    return count;
}

bool ValueCellPool::FreeCell(void* p)
{
    os::ExclusiveGuard guard(m_lock);
    if (!InBlock(p)) return false;
    ValueCell_SetNext(p, m_poolHead);
    Memory_Poison(p, kCellSize);
    m_poolHead = p;
    AddCount(m_poolCount, 1);
    --m_handedOut;
    return true;
}

void ValueCellPool::AddBlock()
{
    char* block = static_cast<char*>(MemoryManager::AllocOrRaise(kBlockBytes, __FILE__, __LINE__, false));
    if (!block) return;
    // The header is {next block, owning pool}, as the allocator's slabs, so
    // that MemoryManager::Free gives a stray cell back to this pool.
    CellPool* self = this;
    memcpy(block + 8, &self, sizeof self);
    // The fill makes cells that were never written easy to spot in a debugger.
    memset(block + 16, 'x', kBlockBytes - 16);
    const auto start = reinterpret_cast<uintptr_t>(block);
    if (!MemoryManager::RegisterRange(start, start + kBlockBytes - 1)) {
        MemoryManager::Free(block, true);
        MemoryManager::RaiseAllocFailure(kBlockBytes);
        return;
    }
    ValueCell_SetNext(block, m_blocks);
    m_blocks = block;
    ++m_blockCount;
    // Lowest address pushed first, so it ends up deepest.
    char* cell = FirstCell(block);
    for (int32_t i = 0; i < kCellsPerBlock; ++i, cell += kCellSize) {
        ValueCell_SetNext(cell, m_poolHead);
        m_poolHead = cell;
    }
    AddCount(m_poolCount, kCellsPerBlock);
    Memory_Poison(block, kBlockBytes);
}

RValue* ValueCellPool::AllocFromPool()
{
    os::ExclusiveGuard guard(m_lock);
    return TakeFromPool();
}

RValue* ValueCellPool::TakeFromPool()
{
    if (!m_poolHead) AddBlock();
    void* cell = m_poolHead;
    if (!cell) return nullptr;  // the block allocation failed and the raise returned
    Memory_Unpoison(cell, kCellSize);
    m_poolHead = ValueCell_GetNext(cell);
    AddCount(m_poolCount, -1);
    ++m_handedOut;
    return static_cast<RValue*>(cell);
}

int32_t ValueCellPool::AllocRun(RValue** out, int32_t n)
{
    int32_t taken = 0;
    while (taken < n && m_freeHead) out[taken++] = Alloc();
    if (taken == n) return n;
    os::ExclusiveGuard guard(m_lock);
    while (taken < n && (out[taken] = TakeFromPool())) ++taken;
    return taken;
}

void ValueCellPool::ReturnChain(RValue* head)
{
    if (!head) return;
    // The last kFetchAhead cells walked wait in the ring until the cell that
    // many places on is known; each is poisoned once told it.
    void* ring[kFetchAhead] = {};
    int32_t n = 0;
    void* tail = nullptr;
    for (void* cell = head; cell; cell = ValueCell_GetNext(cell)) {
        void*& behind = ring[n % kFetchAhead];
        if (n >= kFetchAhead) {
            ValueCell_SetAhead(behind, cell);
            Memory_Poison(behind, kCellSize);
        }
        behind = cell;
        tail = cell;
        ++n;
    }
    ValueCell_SetNext(tail, m_freeHead);
    // The chain's last cells point into the list it goes on.
    for (int32_t k = n > kFetchAhead ? n - kFetchAhead : 0; k < n; ++k) {
        ValueCell_SetAhead(ring[k % kFetchAhead], m_freeHead);
        Memory_Poison(ring[k % kFetchAhead], kCellSize);
    }
    m_freeHead = head;
    AddFree(n);
}

ValueCellPool::Stats ValueCellPool::GetStats()
{
    os::SharedGuard guard(m_lock);
    return Stats{m_freeCount.load(std::memory_order_relaxed), m_poolCount.load(std::memory_order_relaxed),
                 m_handedOut, m_blockCount};
}

int64_t ValueCellPool::FreeBytes() const
{
    const int64_t cells = int64_t{m_freeCount.load(std::memory_order_relaxed)} +
                          m_poolCount.load(std::memory_order_relaxed);
    return cells * static_cast<int64_t>(kCellSize);
}
