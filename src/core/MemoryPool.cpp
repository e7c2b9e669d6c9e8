// Size-class pools, their slabs and the table of slab ranges.
#include "core/MemoryPool.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kSlabFill = 0x78;
constexpr int32_t kInitialRanges = 16;

// Slab requests must never be pool sizes themselves: making a slab happens
// under the pool lock.
constexpr bool SlabsAreHeapBlocks()
{
    for (const PoolClass& c : kPoolClasses)
        if (c.slabBytes <= 16384 || c.cellsPerSlab > c.spanCells) return false;
    return true;
}
static_assert(SlabsAreHeapBlocks());

constinit MemoryPool g_pools[] = {
    MemoryPool(kPoolClasses[0]), MemoryPool(kPoolClasses[1]), MemoryPool(kPoolClasses[2]),
    MemoryPool(kPoolClasses[3]), MemoryPool(kPoolClasses[4]), MemoryPool(kPoolClasses[5]),
    MemoryPool(kPoolClasses[6]), MemoryPool(kPoolClasses[7]),
};
static_assert(sizeof g_pools / sizeof g_pools[0] == kPoolClassCount);

std::atomic<int64_t> g_validatedCells{0};

// Sorted {first byte, last byte} pairs of every slab, kept flat so that one
// lower-bound search answers "inside which slab". The array comes from the
// runtime heap directly: the allocator cannot allocate through itself here.
struct PoolRangeTable {
    uintptr_t* pairs = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    os::SRWLock lock;
};
constinit PoolRangeTable g_ranges;
// Lets every free skip the table lock until the first slab exists.
std::atomic<bool> g_haveRanges{false};

struct SlabHeader {
    void* next;
    MemoryPool* pool;
};
static_assert(sizeof(SlabHeader) == kSlabHeaderBytes);

bool GrowRanges(PoolRangeTable& t)
{
    int32_t capacity = t.pairs ? t.capacity * 3 / 2 : kInitialRanges;
    void* grown = realloc(t.pairs, sizeof(uintptr_t) * 2 * static_cast<size_t>(capacity));
    if (!grown) return false;
    t.pairs = static_cast<uintptr_t*>(grown);
    t.capacity = capacity;
    return true;
}

}  // namespace

// ---- MemoryPool ----

MemoryPool& MemoryPool::ForClass(int index) { return g_pools[index]; }

size_t MemoryPool::CellSize() const { return m_class.cellSize; }

bool MemoryPool::FreeCell(void* p)
{
    os::ExclusiveGuard guard(m_lock);
    *static_cast<void**>(p) = m_freeList;
    m_freeList = p;
    m_used.store(m_used.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    m_free.store(m_free.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

void* MemoryPool::Pop(bool clear)
{
    size_t failedBytes = 0;
    void* cell = TakeCell(&failedBytes);
    if (!cell) {
        // Raised outside the pool lock: the raise may allocate.
        MemoryManager::RaiseAllocFailure(failedBytes);
        return nullptr;
    }
    if (clear) memset(cell, 0, m_class.cellSize);
    return cell;
}

void* MemoryPool::TakeCell(size_t* failedBytes)
{
    os::ExclusiveGuard guard(m_lock);
    if (!m_freeList) {
        *failedBytes = AddSlab();
        if (*failedBytes) return nullptr;
    }
    void* cell = m_freeList;
    m_freeList = *static_cast<void**>(cell);
    m_free.store(m_free.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    m_used.store(m_used.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return cell;
}

size_t MemoryPool::AddSlab()
{
    const size_t bytes = m_class.slabBytes;
    // The 0x78 fill covers everything the zero fill would, so skip that.
    auto* slab = static_cast<char*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!slab) return bytes;
    memset(slab + kSlabHeaderBytes, kSlabFill, bytes - kSlabHeaderBytes);
    auto* header = reinterpret_cast<SlabHeader*>(slab);
    header->next = m_slabs;
    header->pool = this;
    auto start = reinterpret_cast<uintptr_t>(slab);
    if (!MemoryManager::RegisterRange(start, start + bytes - 1)) {
        // Already-locked form: taking a stripe under a pool lock could deadlock.
        MemoryManager::Free(slab, true);
        return bytes;
    }
    m_slabs = slab;

    // The last cell made is the first handed out.
    const size_t cellSize = m_class.cellSize;
    uintptr_t cell = (start + kSlabHeaderBytes + 1 + cellSize - 1) / cellSize * cellSize;
    void* previous = m_freeList;
    for (int32_t i = 0; i < m_class.cellsPerSlab; ++i, cell += cellSize) {
        *reinterpret_cast<void**>(cell) = previous;
        previous = reinterpret_cast<void*>(cell);
    }
    m_freeList = previous;
    m_free.store(m_free.load(std::memory_order_relaxed) + m_class.cellsPerSlab, std::memory_order_relaxed);
    return 0;
}

bool MemoryPool::InSlab(uintptr_t cell) const
{
    const uintptr_t spanBytes = static_cast<uintptr_t>(m_class.spanCells) * m_class.cellSize;
    for (void* s = m_slabs; s; s = static_cast<SlabHeader*>(s)->next) {
        uintptr_t first = reinterpret_cast<uintptr_t>(s) + kSlabHeaderBytes;
        if (cell >= first && cell < first + spanBytes) return true;
    }
    return false;
}

bool MemoryPool::Validate()
{
    os::SharedGuard guard(m_lock);
    const int32_t expected = FreeCells();
    int32_t visited = 0;
    for (void* cell = m_freeList; cell; cell = *static_cast<void**>(cell)) {
        auto address = reinterpret_cast<uintptr_t>(cell);
        // Check before following the link, so a wild pointer is reported, not followed.
        if (visited == expected || address % m_class.cellSize != 0 || !InSlab(address)) {
            g_DebugConsole.Output("Memory pool of %zu-byte cells is corrupt: free cell %p is not one of its cells\n",
                                  m_class.cellSize, cell);
            abort();
        }
        ++visited;
    }
    g_validatedCells.fetch_add(visited, std::memory_order_relaxed);
    return true;
}

int64_t MemoryPool::FreeCellBytes()
{
    int64_t bytes = 0;
    for (const MemoryPool& pool : g_pools)
        bytes += static_cast<int64_t>(pool.FreeCells()) * static_cast<int64_t>(pool.m_class.cellSize);
    return bytes;
}

int64_t MemoryPool::ValidatedFreeCells() { return g_validatedCells.load(std::memory_order_relaxed); }

// ---- The pool side of MemoryManager ----

void* MemoryManager::PoolAlloc(size_t size, bool clear)
{
    if (!PoolsEnabled()) return nullptr;
    int index = PoolClassIndex(size);
    if (index < 0) return nullptr;
    return g_pools[index].Pop(clear);
}

MemoryPool* MemoryManager::FindPool(const void* address)
{
    if (kSystemHeap || !g_haveRanges.load(std::memory_order_acquire)) return nullptr;
    auto a = reinterpret_cast<uintptr_t>(address);
    os::SharedGuard guard(g_ranges.lock);
    const uintptr_t* end = g_ranges.pairs + 2 * g_ranges.count;
    const uintptr_t* it = std::lower_bound(static_cast<const uintptr_t*>(g_ranges.pairs), end, a);
    // An odd position is a slab's last byte: a lies after that slab's start.
    if (it == end || ((it - g_ranges.pairs) & 1) == 0) return nullptr;
    return reinterpret_cast<const SlabHeader*>(it[-1])->pool;
}

bool MemoryManager::RegisterRange(uintptr_t slabStart, uintptr_t slabLast)
{
    PoolRangeTable& t = g_ranges;
    os::ExclusiveGuard guard(t.lock);
    if ((!t.pairs || t.count + 1 >= t.capacity) && !GrowRanges(t)) return false;
    uintptr_t* end = t.pairs + 2 * t.count;
    uintptr_t* at = t.pairs;
    while (at != end && *at <= slabStart) at += 2;
    memmove(at + 2, at, static_cast<size_t>(end - at) * sizeof(uintptr_t));
    at[0] = slabStart;
    at[1] = slabLast;
    ++t.count;
    g_haveRanges.store(true, std::memory_order_release);
    return true;
}
