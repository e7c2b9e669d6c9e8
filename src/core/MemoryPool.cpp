// Size-class pools, their slabs and the table of slab ranges.
#include "core/MemoryPool.h"

#include "core/DebugConsole.h"
#include "core/MemoryManager.h"
#include "core/MemoryPoison.h"
#include "os/MemoryPages.h"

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
    MemoryPool(kPoolClasses[0], 0), MemoryPool(kPoolClasses[1], 1), MemoryPool(kPoolClasses[2], 2),
    MemoryPool(kPoolClasses[3], 3), MemoryPool(kPoolClasses[4], 4), MemoryPool(kPoolClasses[5], 5),
    MemoryPool(kPoolClasses[6], 6), MemoryPool(kPoolClasses[7], 7),
};
static_assert(sizeof g_pools / sizeof g_pools[0] == kPoolClassCount);

std::atomic<int64_t> g_validatedCells{0};
std::atomic<bool> g_poolsEnabled{false};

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


// ---- The chunk map ----
//
// Two loads answer "which slab, if any, holds this address": a root entry
// per 4 GB and, below it, one {first byte, last byte} pair per 64 KB chunk
// that a slab touches. Slabs are larger than a chunk, but the end of one and
// the start of another may share one; such a chunk is marked and left to
// the sorted table. Entries are only ever added (slabs are never given
// back), and a cell is handed out only after its slab is entered, so a
// lookup needs no version check: what it may miss it cannot be asked about.

constexpr int kChunkShift = 16;
constexpr int kLeafBits = 16;
constexpr int kAddressBits = 48;
constexpr int kRootBits = kAddressBits - kChunkShift - kLeafBits;
constexpr uintptr_t kSharedChunk = 1;  // more than one slab touches it

struct ChunkEntry {
    std::atomic<uintptr_t> first;
    std::atomic<uintptr_t> last;
};

struct ChunkLeaf {
    ChunkEntry chunks[size_t{1} << kLeafBits];
};

// Leaves come from the runtime heap (zeroed, never freed): the allocator
// cannot use itself here.
constinit std::atomic<ChunkLeaf*> g_chunkRoot[size_t{1} << kRootBits] = {};

std::atomic<ChunkLeaf*>& RootFor(uintptr_t a) { return g_chunkRoot[a >> (kChunkShift + kLeafBits)]; }

inline ChunkLeaf* LeafFor(uintptr_t a) { return RootFor(a).load(std::memory_order_acquire); }

// Under the range-table lock.
ChunkLeaf* MakeLeaf(uintptr_t a)
{
    ChunkLeaf* leaf = LeafFor(a);
    if (!leaf) {
        leaf = static_cast<ChunkLeaf*>(calloc(1, sizeof(ChunkLeaf)));
        if (leaf) RootFor(a).store(leaf, std::memory_order_release);
    }
    return leaf;
}

ChunkEntry& EntryFor(ChunkLeaf* leaf, uintptr_t a)
{
    return leaf->chunks[(a >> kChunkShift) & ((uintptr_t{1} << kLeafBits) - 1)];
}

// Under the range-table lock. False when a leaf could not be made.
bool MapSlab(uintptr_t first, uintptr_t last)
{
    if (last >> kAddressBits) return true;  // beyond the map: the table answers
    // Every leaf first, so that a failure leaves no entry behind.
    for (uintptr_t chunk = first >> kChunkShift; chunk <= last >> kChunkShift; ++chunk)
        if (!MakeLeaf(chunk << kChunkShift)) return false;
    for (uintptr_t chunk = first >> kChunkShift; chunk <= last >> kChunkShift; ++chunk) {
        ChunkEntry& e = EntryFor(LeafFor(chunk << kChunkShift), chunk << kChunkShift);
        if (e.first.load(std::memory_order_relaxed) == 0) {
            // Last first: a lookup that sees the start sees the end too.
            e.last.store(last, std::memory_order_relaxed);
            e.first.store(first, std::memory_order_release);
        } else {
            e.first.store(kSharedChunk, std::memory_order_release);
        }
    }
    return true;
}

// ---- Thread caches ----

enum CacheState : uint8_t { kCacheNew, kCacheLive, kCacheGone };

// Trivially destructible, so that access is a plain thread-pointer offset;
// thread exit empties it through CacheReleaser below.
struct ThreadCache {
    PoolCacheBin bins[kPoolClassCount];
    // Cells this thread handed out less those it took back, per class.
    // Written by the owner only; atomic so that the totals may sum them.
    std::atomic<int64_t> used[kPoolClassCount];
    ThreadCache* next;
    ThreadCache* previous;
    CacheState state;
};

constinit thread_local ThreadCache t_cache = {};

// Every live cache, and the used counts of the threads that have ended.
constinit os::SlimLock g_cacheListLock;
ThreadCache* g_caches = nullptr;
std::atomic<int64_t> g_retiredUsed[kPoolClassCount] = {};

// The owner's counter: one plain add.
void Count(std::atomic<int64_t>& counter, int64_t delta)
{
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void FlushCache(ThreadCache& c)
{
    for (int i = 0; i < kPoolClassCount; ++i) {
        PoolCacheBin& b = c.bins[i];
        if (!b.head) continue;
        void* tail = b.head;
        for (void* next; (next = Memory_LoadPointer(tail)) != nullptr;) tail = next;
        g_pools[i].Release(b.head, tail, b.count);
        b = PoolCacheBin{nullptr, 0};
    }
}

// The thread ends: its cells go back, its counts to the retired totals,
// and later frees on it (other thread-exit code) use the shared lists.
void ReleaseThreadCache()
{
    ThreadCache& c = t_cache;
    if (c.state != kCacheLive) return;
    FlushCache(c);
    os::SlimGuard guard(g_cacheListLock);
    for (int i = 0; i < kPoolClassCount; ++i)
        g_retiredUsed[i].fetch_add(c.used[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (c.previous) c.previous->next = c.next;
    else g_caches = c.next;
    if (c.next) c.next->previous = c.previous;
    c.state = kCacheGone;
}

struct CacheReleaser {
    ~CacheReleaser() { ReleaseThreadCache(); }
};

thread_local CacheReleaser t_cacheReleaser;

// First use on a thread: list the cache and arrange its release at exit.
// Outside every pool lock: the runtime may allocate to register the exit
// call.
void StartThreadCache(ThreadCache& c)
{
    [[maybe_unused]] CacheReleaser* releaser = &t_cacheReleaser;
    os::SlimGuard guard(g_cacheListLock);
    c.next = g_caches;
    c.previous = nullptr;
    if (g_caches) g_caches->previous = &c;
    g_caches = &c;
    c.state = kCacheLive;
}

// The calling thread's cache, or null once the thread is ending.
ThreadCache* LiveCache()
{
    ThreadCache& c = t_cache;
    if (c.state == kCacheLive) [[likely]] return &c;
    if (c.state == kCacheGone) return nullptr;
    StartThreadCache(c);
    return &c;
}

int64_t UsedSum(int index)
{
    int64_t used = g_retiredUsed[index].load(std::memory_order_relaxed);
    os::SlimGuard guard(g_cacheListLock);
    for (const ThreadCache* c = g_caches; c; c = c->next) used += c->used[index].load(std::memory_order_relaxed);
    return used;
}

// The first n cells of a chain starting at head: returns the n-th.
void* NthCell(void* head, int32_t n)
{
    void* cell = head;
    for (int32_t i = 1; i < n; ++i) cell = Memory_LoadPointer(cell);
    return cell;
}

// The first cell of a slab: the first multiple of the cell size past the
// header.
uintptr_t FirstCell(const char* slab, size_t cellSize)
{
    const auto start = reinterpret_cast<uintptr_t>(slab);
    return (start + kSlabHeaderBytes + 1 + cellSize - 1) / cellSize * cellSize;
}

// Gives the pages holding only cells of a slab back; the header's stays.
void ReleaseCellPages(char* slab, const PoolClass& cls)
{
    const uintptr_t first = FirstCell(slab, cls.cellSize);
    const uintptr_t end = reinterpret_cast<uintptr_t>(slab) + cls.slabBytes;
    os::Pages_Release(reinterpret_cast<void*>(first), end - first);
}

// How many free cells each slab of a pool has, to find the slabs with every
// cell free. Its tables come from the runtime heap: it works under the
// pool's lock, where the allocator cannot use itself.
class SlabCensus {
public:
    SlabCensus() = default;
    SlabCensus(const SlabCensus&) = delete;
    SlabCensus& operator=(const SlabCensus&) = delete;
    ~SlabCensus()
    {
        free(m_starts);
        free(m_counts);
    }

    // The slabs of the list; false when the tables could not be made.
    bool Take(void* slabs, const PoolClass& cls)
    {
        m_slabBytes = cls.slabBytes;
        for (void* s = slabs; s; s = Memory_LoadPointer(&static_cast<SlabHeader*>(s)->next)) ++m_count;
        if (m_count == 0) return false;
        m_starts = static_cast<uintptr_t*>(malloc(sizeof(uintptr_t) * m_count));
        m_counts = static_cast<int32_t*>(calloc(m_count, sizeof(int32_t)));
        if (!m_starts || !m_counts) return false;
        size_t i = 0;
        for (void* s = slabs; s; s = Memory_LoadPointer(&static_cast<SlabHeader*>(s)->next))
            m_starts[i++] = reinterpret_cast<uintptr_t>(s);
        std::sort(m_starts, m_starts + m_count);
        return true;
    }

    void Count(void* list)
    {
        for (void* cell = list; cell; cell = Memory_LoadPointer(cell))
            if (const size_t i = Find(reinterpret_cast<uintptr_t>(cell)); i < m_count) ++m_counts[i];
    }

    // Marks up to `budget` slabs with `perSlab` free cells; how many.
    int32_t ChooseEmpty(int32_t perSlab, int32_t budget)
    {
        int32_t chosen = 0;
        for (size_t i = 0; i < m_count && chosen < budget; ++i) {
            if (m_counts[i] != perSlab) continue;
            m_counts[i] = kChosen;
            ++chosen;
        }
        return chosen;
    }

    bool IsChosen(uintptr_t address) const
    {
        const size_t i = Find(address);
        return i < m_count && m_counts[i] == kChosen;
    }

    // The list without the cells of the chosen slabs, in its order.
    void* WithoutChosen(void* list) const
    {
        void* head = nullptr;
        void* tail = nullptr;
        for (void* cell = list; cell;) {
            void* next = Memory_LoadPointer(cell);
            if (!IsChosen(reinterpret_cast<uintptr_t>(cell))) {
                if (tail) Memory_StorePointer(tail, cell);
                else head = cell;
                tail = cell;
            }
            cell = next;
        }
        if (tail) Memory_StorePointer(tail, nullptr);
        return head;
    }

private:
    static constexpr int32_t kChosen = -1;

    // The slab holding the address, or m_count.
    size_t Find(uintptr_t address) const
    {
        const uintptr_t* after = std::upper_bound(m_starts, m_starts + m_count, address);
        if (after == m_starts) return m_count;
        const size_t i = static_cast<size_t>(after - m_starts) - 1;
        return address - m_starts[i] < m_slabBytes ? i : m_count;
    }

    uintptr_t* m_starts = nullptr;
    int32_t* m_counts = nullptr;
    size_t m_count = 0;
    size_t m_slabBytes = 0;
};

}  // namespace

// ---- MemoryPool ----

MemoryPool& MemoryPool::ForClass(int index) { return g_pools[index]; }

size_t MemoryPool::CellSize() const { return m_class.cellSize; }

int32_t MemoryPool::UsedCells() const { return static_cast<int32_t>(UsedSum(m_index)); }

int32_t MemoryPool::FreeCells() const { return m_cells.load(std::memory_order_relaxed) - UsedCells(); }

// The fast paths touch only the calling thread's cache; everything else is
// kept out of line so that they stay a handful of instructions.
bool MemoryPool::FreeCell(void* p)
{
    ThreadCache& c = t_cache;
    if (c.state != kCacheLive) [[unlikely]]
        return FreeCellSlow(p);
    PoolCacheBin& b = c.bins[m_index];
    // A cell freed twice is poisoned already: the sanitizer stops here.
    *static_cast<void**>(p) = b.head;
    Memory_Poison(p, m_class.cellSize);
    b.head = p;
    Count(c.used[m_index], -1);
    if (++b.count > 2 * m_batch) [[unlikely]]
        Trim(&b);
    return true;
}

bool MemoryPool::FreeCellSlow(void* p)
{
    if (LiveCache()) return FreeCell(p);
    PushShared(p);
    return true;
}

// Keeps the most recently freed batch; the older cells go back.
void MemoryPool::Trim(PoolCacheBin* b)
{
    void* keep = NthCell(b->head, m_batch);
    void* rest = Memory_LoadPointer(keep);
    Memory_StorePointer(keep, nullptr);
    const int32_t moved = b->count - m_batch;
    Release(rest, NthCell(rest, moved), moved);
    b->count = m_batch;
}

void* MemoryPool::Pop(bool clear)
{
    ThreadCache& c = t_cache;
    // A cache that is new or gone has no cells.
    PoolCacheBin& b = c.bins[m_index];
    void* cell = b.head;
    if (!cell) [[unlikely]]
        return PopSlow(clear);
    Memory_Unpoison(cell, m_class.cellSize);
    b.head = *static_cast<void**>(cell);
    --b.count;
    Count(c.used[m_index], 1);
    if (clear) memset(cell, 0, m_class.cellSize);
    return cell;
}

void* MemoryPool::PopSlow(bool clear)
{
    if (ThreadCache* c = LiveCache()) {
        PoolCacheBin& b = c->bins[m_index];
        return Refill(&b.head, &b.count) ? Pop(clear) : nullptr;
    }
    void* cell = PopShared();
    if (cell && clear) memset(cell, 0, m_class.cellSize);
    return cell;
}

bool MemoryPool::Refill(void** head, int32_t* count)
{
    os::SlimGuard guard(m_lock);
    if (!m_freeList && !AddSlab()) return false;
    const int32_t n = std::min(m_batch, m_sharedFree.load(std::memory_order_relaxed));
    void* last = NthCell(m_freeList, n);
    *head = m_freeList;
    *count = n;
    m_freeList = Memory_LoadPointer(last);
    Memory_StorePointer(last, nullptr);
    Add(m_sharedFree, -n);
    return true;
}

void MemoryPool::Release(void* head, void* tail, int32_t count)
{
    os::SlimGuard guard(m_lock);
    Memory_StorePointer(tail, m_freeList);
    m_freeList = head;
    Add(m_sharedFree, count);
}

void* MemoryPool::PopShared()
{
    os::SlimGuard guard(m_lock);
    if (!m_freeList && !AddSlab()) return nullptr;
    void* cell = m_freeList;
    Memory_Unpoison(cell, m_class.cellSize);
    m_freeList = *static_cast<void**>(cell);
    Add(m_sharedFree, -1);
    g_retiredUsed[m_index].fetch_add(1, std::memory_order_relaxed);
    return cell;
}

void MemoryPool::PushShared(void* p)
{
    os::SlimGuard guard(m_lock);
    *static_cast<void**>(p) = m_freeList;
    Memory_Poison(p, m_class.cellSize);
    m_freeList = p;
    Add(m_sharedFree, 1);
    g_retiredUsed[m_index].fetch_sub(1, std::memory_order_relaxed);
}

void MemoryPool::FlushThreadCache()
{
    if (t_cache.state == kCacheLive) FlushCache(t_cache);
}

bool MemoryPool::AddSlab()
{
    if (m_idleSlabs) {
        // Its pages come back as the fill touches them.
        auto* slab = static_cast<char*>(m_idleSlabs);
        Memory_Unpoison(slab, m_class.slabBytes);
        auto* header = reinterpret_cast<SlabHeader*>(slab);
        m_idleSlabs = header->next;
        header->next = m_slabs;
        m_slabs = slab;
        Add(m_idleCells, -m_class.cellsPerSlab);
        ThreadCells(slab);
        return true;
    }
    const size_t bytes = m_class.slabBytes;
    // The 0x78 fill covers everything the zero fill would, so skip that.
    auto* slab = static_cast<char*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!slab) return false;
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
    Add(m_cells, m_class.cellsPerSlab);
    ThreadCells(slab);
    return true;
}

void MemoryPool::ThreadCells(char* slab)
{
    const size_t bytes = m_class.slabBytes;
    memset(slab + kSlabHeaderBytes, kSlabFill, bytes - kSlabHeaderBytes);
    // The last cell made is the first handed out.
    const size_t cellSize = m_class.cellSize;
    uintptr_t cell = FirstCell(slab, cellSize);
    void* previous = m_freeList;
    for (int32_t i = 0; i < m_class.cellsPerSlab; ++i, cell += cellSize) {
        *reinterpret_cast<void**>(cell) = previous;
        previous = reinterpret_cast<void*>(cell);
    }
    m_freeList = previous;
    Add(m_sharedFree, m_class.cellsPerSlab);
    // Header, fill and free cells alike: only cells handed out are addressable.
    Memory_Poison(slab, bytes);
}

int32_t MemoryPool::ReleaseEmptySlabs(int32_t budget)
{
    os::SlimGuard guard(m_lock);
    const int32_t perSlab = m_class.cellsPerSlab;
    if (budget <= 0 || m_sharedFree.load(std::memory_order_relaxed) < perSlab) return 0;
    SlabCensus census;
    if (!census.Take(m_slabs, m_class)) return 0;
    census.Count(m_freeList);
    const int32_t chosen = census.ChooseEmpty(perSlab, budget);
    if (chosen == 0) return 0;
    m_freeList = census.WithoutChosen(m_freeList);
    Add(m_sharedFree, -chosen * perSlab);
    Add(m_idleCells, chosen * perSlab);
    void* kept = nullptr;
    for (void* s = m_slabs; s;) {
        auto* header = static_cast<SlabHeader*>(s);
        void* next = Memory_LoadPointer(&header->next);
        const bool idle = census.IsChosen(reinterpret_cast<uintptr_t>(s));
        if (idle) ReleaseCellPages(static_cast<char*>(s), m_class);
        void*& list = idle ? m_idleSlabs : kept;
        Memory_StorePointer(&header->next, list);
        list = s;
        s = next;
    }
    m_slabs = kept;  // now newest last: the order only matters to the walks
    return chosen;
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

// Checks one free list against its count.
int32_t MemoryPool::ValidateList(void* head, int32_t expected) const
{
    int32_t visited = 0;
    for (void* cell = head; cell; cell = Memory_LoadPointer(cell)) {
        auto address = reinterpret_cast<uintptr_t>(cell);
        // Check before following the link, so a wild pointer is reported, not followed.
        if (visited == expected || address % m_class.cellSize != 0 || !InSlab(address)) {
            g_DebugConsole.Output("Memory pool of %zu-byte cells is corrupt: free cell %p is not one of its cells\n",
                                  m_class.cellSize, cell);
            abort();
        }
        ++visited;
    }
    return visited;
}

int64_t MemoryPool::Validate()
{
    os::SlimGuard guard(m_lock);
    int64_t visited = ValidateList(m_freeList, SharedFreeCells());
    const ThreadCache& c = t_cache;
    if (c.state == kCacheLive) visited += ValidateList(c.bins[m_index].head, c.bins[m_index].count);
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
    if (!g_poolsEnabled.load(std::memory_order_relaxed)) return nullptr;
    int index = PoolClassIndex(size);
    if (index < 0) return nullptr;
    return g_pools[index].Pop(clear);
}

namespace {

// The sorted table's answer, for the chunks the map leaves to it.
uintptr_t SearchSlabStart(uintptr_t a)
{
    for (;;) {
        uint32_t version = g_ranges.version.load(std::memory_order_acquire);
        if (version & 1) {
            os::SpinPause();
            continue;
        }
        uintptr_t start = FindSlabStart(a);
        if (g_ranges.version.load(std::memory_order_relaxed) == version) return start;
    }
}

uintptr_t SlabStartOf(uintptr_t a)
{
    if (a >> kAddressBits) return SearchSlabStart(a);
    ChunkLeaf* leaf = LeafFor(a);
    if (!leaf) return 0;
    const ChunkEntry& e = EntryFor(leaf, a);
    const uintptr_t first = e.first.load(std::memory_order_acquire);
    if (first == kSharedChunk) return SearchSlabStart(a);
    return first && a >= first && a <= e.last.load(std::memory_order_relaxed) ? first : 0;
}

}  // namespace

CellPool* MemoryManager::FindPool(const void* address)
{
    if (kSystemHeap) return nullptr;
    const uintptr_t start = SlabStartOf(reinterpret_cast<uintptr_t>(address));
    if (!start) return nullptr;
    return static_cast<CellPool*>(Memory_LoadPointer(&reinterpret_cast<const SlabHeader*>(start)->pool));
}

void* MemoryManager::Alloc(size_t size, const char*, int, bool clear)
{
    if (void* p = PoolAlloc(size, clear)) [[likely]]
        return p;
    return MemoryHeap_Alloc(size, clear);
}

// Neither kind of block needs the stripe: the pools and the runtime heap
// lock themselves. Callers that free inline still take it around us.
void MemoryManager::Free(void* p, bool)
{
    if (!p) return;
    CellPool* pool = FindPool(p);
    // Our own classes without the virtual call: this is every small free.
    const auto* own = static_cast<const void*>(pool);
    if (own >= static_cast<const void*>(g_pools) && own < static_cast<const void*>(g_pools + kPoolClassCount)) [[likely]]
        static_cast<MemoryPool*>(pool)->FreeCell(p);
    else if (!pool || !pool->FreeCell(p))
        MemoryHeap_Free(p);
}

void MemoryManager::SetPoolsEnabled(bool on) { g_poolsEnabled.store(on && !kSystemHeap, std::memory_order_relaxed); }

bool MemoryManager::PoolsEnabled() { return g_poolsEnabled.load(std::memory_order_relaxed); }

bool MemoryManager::RegisterRange(uintptr_t slabStart, uintptr_t slabLast)
{
    PoolRangeTable& t = g_ranges;
    os::SlimGuard guard(t.lock);
    const int32_t count = t.count.load(std::memory_order_relaxed);
    if ((!t.pairs.load(std::memory_order_relaxed) || count + 1 >= t.capacity) && !GrowRanges(t)) return false;
    if (!MapSlab(slabStart, slabLast)) return false;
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
