// Size-class pools, their slabs and the table of slab ranges.
#include "core/MemoryPool.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kSlabFill = 0x78;
constexpr int32_t kInitialRanges = 16;
// Growth by half from 16 reaches any int32 capacity in fewer grows.
constexpr int32_t kMaxRetiredRanges = 48;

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
// lower-bound search answers "inside which slab". Every free searches it, so
// lookups take no lock: they read under a version count that a writer makes
// odd while it changes the table, and search again when it moved. Writers
// (slab creation, rare) take the lock. A grown array replaces the old one,
// which is kept, since a lookup may still be reading it, and stays listed
// so that leak checkers do not take it for lost; the arrays come from the
// runtime heap directly, as the allocator cannot use itself here.
struct PoolRangeTable {
    std::atomic<uintptr_t*> pairs{nullptr};
    std::atomic<int32_t> count{0};
    std::atomic<uint32_t> version{0};
    int32_t capacity = 0;
    uintptr_t* retired[kMaxRetiredRanges] = {};
    int32_t retiredCount = 0;
    os::SlimLock lock;
};
constinit PoolRangeTable g_ranges;

// Acquire loads and release stores (plain moves on x86) keep the version
// checks ordered around the table's words without fences.
uintptr_t LoadWord(uintptr_t* at) { return std::atomic_ref<uintptr_t>(*at).load(std::memory_order_acquire); }
void StoreWord(uintptr_t* at, uintptr_t value) { std::atomic_ref<uintptr_t>(*at).store(value, std::memory_order_release); }

// The cell counts change only under their pool's lock: no atomic sum needed.
void Add(std::atomic<int32_t>& counter, int32_t delta)
{
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

struct SlabHeader {
    void* next;
    CellPool* pool;
};
static_assert(sizeof(SlabHeader) == kSlabHeaderBytes);

// A larger array with the same pairs; the old one stays readable.
bool GrowRanges(PoolRangeTable& t)
{
    uintptr_t* old = t.pairs.load(std::memory_order_relaxed);
    int32_t capacity = old ? t.capacity * 3 / 2 : kInitialRanges;
    auto* grown = static_cast<uintptr_t*>(malloc(sizeof(uintptr_t) * 2 * static_cast<size_t>(capacity)));
    if (!grown) return false;
    int32_t words = 2 * t.count.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < words; ++i) grown[i] = LoadWord(old + i);
    t.pairs.store(grown, std::memory_order_release);
    t.capacity = capacity;
    if (old && t.retiredCount < kMaxRetiredRanges) t.retired[t.retiredCount++] = old;
    return true;
}

// The start of the slab holding a, or 0; may see a table being changed,
// which the caller's version check catches.
uintptr_t FindSlabStart(uintptr_t a)
{
    // Count first: an array published before that count holds at least as
    // many pairs, so the search never runs past the array it reads.
    size_t high = 2 * static_cast<size_t>(g_ranges.count.load(std::memory_order_acquire));
    uintptr_t* pairs = g_ranges.pairs.load(std::memory_order_acquire);
    size_t low = 0;
    const size_t end = high;
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (LoadWord(pairs + mid) < a) low = mid + 1;
        else high = mid;
    }
    // An odd position is a slab's last byte: a lies after that slab's start.
    return low < end && (low & 1) ? LoadWord(pairs + low - 1) : 0;
}

}  // namespace

// ---- MemoryPool ----

MemoryPool& MemoryPool::ForClass(int index) { return g_pools[index]; }

size_t MemoryPool::CellSize() const { return m_class.cellSize; }

bool MemoryPool::FreeCell(void* p)
{
    os::SlimGuard guard(m_lock);
    // A cell freed twice is poisoned already: the sanitizer stops here.
    *static_cast<void**>(p) = m_freeList;
    Memory_Poison(p, m_class.cellSize);
    m_freeList = p;
    Add(m_used, -1);
    Add(m_free, 1);
    return true;
}

void* MemoryPool::Pop(bool clear)
{
    void* cell = TakeCell();
    if (cell && clear) memset(cell, 0, m_class.cellSize);
    return cell;
}

void* MemoryPool::TakeCell()
{
    os::SlimGuard guard(m_lock);
    if (!m_freeList && !AddSlab()) return nullptr;
    void* cell = m_freeList;
    Memory_Unpoison(cell, m_class.cellSize);
    m_freeList = *static_cast<void**>(cell);
    Add(m_free, -1);
    Add(m_used, 1);
    return cell;
}

bool MemoryPool::AddSlab()
{
    const size_t bytes = m_class.slabBytes;
    // The 0x78 fill covers everything the zero fill would, so skip that.
    auto* slab = static_cast<char*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!slab) return false;
    memset(slab + kSlabHeaderBytes, kSlabFill, bytes - kSlabHeaderBytes);
    auto* header = reinterpret_cast<SlabHeader*>(slab);
    header->next = m_slabs;
    header->pool = this;
    auto start = reinterpret_cast<uintptr_t>(slab);
    if (!MemoryManager::RegisterRange(start, start + bytes - 1)) {
        // Already-locked form: taking a stripe under a pool lock could deadlock.
        MemoryManager::Free(slab, true);
        return false;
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
    Add(m_free, m_class.cellsPerSlab);
    // Header, fill and free cells alike: only cells handed out are addressable.
    Memory_Poison(slab, bytes);
    return true;
}

bool MemoryPool::InSlab(uintptr_t cell) const
{
    const uintptr_t spanBytes = static_cast<uintptr_t>(m_class.spanCells) * m_class.cellSize;
    for (void* s = m_slabs; s; s = Memory_LoadPointer(&static_cast<SlabHeader*>(s)->next)) {
        uintptr_t first = reinterpret_cast<uintptr_t>(s) + kSlabHeaderBytes;
        if (cell >= first && cell < first + spanBytes) return true;
    }
    return false;
}

int64_t MemoryPool::Validate()
{
    os::SlimGuard guard(m_lock);
    const int32_t expected = FreeCells();
    int32_t visited = 0;
    for (void* cell = m_freeList; cell; cell = Memory_LoadPointer(cell)) {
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
    return visited;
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

CellPool* MemoryManager::FindPool(const void* address)
{
    if (kSystemHeap) return nullptr;
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (;;) {
        uint32_t version = g_ranges.version.load(std::memory_order_acquire);
        if (version & 1) {
            os::SpinPause();
            continue;
        }
        uintptr_t start = FindSlabStart(a);
        if (g_ranges.version.load(std::memory_order_relaxed) != version) continue;
        if (!start) return nullptr;
        return static_cast<CellPool*>(Memory_LoadPointer(&reinterpret_cast<const SlabHeader*>(start)->pool));
    }
}

bool MemoryManager::RegisterRange(uintptr_t slabStart, uintptr_t slabLast)
{
    PoolRangeTable& t = g_ranges;
    os::SlimGuard guard(t.lock);
    const int32_t count = t.count.load(std::memory_order_relaxed);
    if ((!t.pairs.load(std::memory_order_relaxed) || count + 1 >= t.capacity) && !GrowRanges(t)) return false;
    uintptr_t* pairs = t.pairs.load(std::memory_order_relaxed);

    const uint32_t version = t.version.load(std::memory_order_relaxed);
    t.version.store(version + 1, std::memory_order_relaxed);
    int32_t at = 2 * count;
    for (; at > 0 && LoadWord(pairs + at - 2) > slabStart; at -= 2) {
        StoreWord(pairs + at + 1, LoadWord(pairs + at - 1));
        StoreWord(pairs + at, LoadWord(pairs + at - 2));
    }
    StoreWord(pairs + at, slabStart);
    StoreWord(pairs + at + 1, slabLast);
    t.count.store(count + 1, std::memory_order_release);
    t.version.store(version + 2, std::memory_order_release);
    return true;
}
