#include "core/GCObjects.h"

#include "core/GCInternal.h"
#include "core/MemoryManager.h"
#include "core/MemoryPool.h"
#include "core/RValue.h"
#include "core/ScriptObject.h"
#include "core/ValueCellPool.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

GCObjectSlotTable g_GCSlotTable;
GCObjectState g_GCObjects;
CScriptObject* g_GCRootHolder = nullptr;

// --- Memory -----------------------------------------------------------------

namespace {

void* ResizeUncleared(void* block, size_t bytes) { return MemoryBlock_Resize(block, bytes); }

}  // namespace

void* (*g_GCResize)(void* block, size_t bytes) = ResizeUncleared;

void* GC_GrowBlock(void* block, size_t bytes, bool raise)
{
    void* resized = g_GCResize(block, bytes);
    if (!resized && raise) MemoryManager::RaiseAllocFailure(bytes);
    return resized;
}

void GC_FreeBlock(void* block) { MemoryManager::Free(block); }

bool GC_ResizeBlock(void** block, size_t oldBytes, size_t bytes, bool raise)
{
    void* resized = GC_GrowBlock(*block, bytes, raise);
    if (!resized) return false;
    if (bytes > oldBytes) memset(static_cast<char*>(resized) + oldBytes, 0, bytes - oldBytes);
    *block = resized;
    return true;
}

// --- Object slot table ---------------------------------------------------

namespace {

// The first growth of an empty table.
constexpr int32_t kMinSlotCapacity = 1024;
// A table shrinks once its live part is below this fraction of it, to this
// many times that part. While a pass over the old generations keeps new
// objects out of its slots, the table grows by half again the slots the
// pass holds; a table shrunk to less would grow again at the next such
// pass, and each copy of a table of a million entries costs a frame
// milliseconds.
constexpr int32_t kShrinkBelow = 8;
constexpr int32_t kShrunkSlack = 4;

bool SlotExcluded(int32_t slot)
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    return slot >= t.excludedLow && slot < t.excludedHigh;
}

int32_t ExcludedSize()
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    return t.excludedHigh > t.excludedLow ? t.excludedHigh - t.excludedLow : 0;
}

void Grow(int32_t excluded)
{
    GCObjectSlotTable& t = g_GCSlotTable;
    const int32_t oldCapacity = t.capacity;
    const int32_t capacity = std::max((oldCapacity + excluded) * 3 / 2, kMinSlotCapacity);
    const size_t oldBytes = static_cast<size_t>(oldCapacity) * sizeof(CScriptObject*);
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(CScriptObject*);
    void* entries = t.entries;
    if (GCWorker_SweepReading()) {
        // The worker's sweep reads the old block: it stays until the sweep
        // is taken.
        entries = GC_GrowBlock(nullptr, bytes, true);
        if (!entries) return;
        memcpy(entries, t.entries, oldBytes);
        memset(static_cast<char*>(entries) + oldBytes, 0, bytes - oldBytes);
        GCWorker_RetireTableBlock(t.entries);
    } else if (!GC_ResizeBlock(&entries, oldBytes, bytes, true)) {
        return;
    }
    t.entries = static_cast<CScriptObject**>(entries);
    t.capacity = capacity;
    GC_PushFreeSlotRange(oldCapacity, capacity - 1);
}

// Sets a free range that starts in the excluded range aside, so that the
// sweep's freed slots are not lost while the pass keeps new objects out.
bool ParkRange(const GCSlotRange& range)
{
    GCObjectSlotTable& t = g_GCSlotTable;
    if (t.parkedCount == t.parkedCapacity && !GrowDoubling(t.parked, t.parkedCapacity, false)) return false;
    t.parked[t.parkedCount++] = range;
    return true;
}

// Takes candidates off the free-range stack until one is usable.
int32_t TakeFromFreeRanges()
{
    GCObjectSlotTable& t = g_GCSlotTable;
    while (t.freeRangeCount > 0) {
        GCSlotRange& top = t.freeRanges[t.freeRangeCount - 1];
        const int32_t candidate = top.first;
        if (SlotExcluded(candidate) && ParkRange(top)) {
            --t.freeRangeCount;
            continue;
        }
        if (top.last < top.first + 1) {
            --t.freeRangeCount;
        } else {
            ++top.first;
        }
        if (candidate >= 0 && candidate < t.capacity && !SlotExcluded(candidate) && !t.entries[candidate]) {
            return candidate;
        }
    }
    return -1;
}

int32_t ScanRange(int32_t from, int32_t to)
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = from; i < to; ++i) {
        if (!t.entries[i]) return i;
    }
    return -1;
}

// Looks for a null entry outside the excluded range, starting at the hint.
int32_t ScanForFreeSlot()
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    const int32_t low = ExcludedSize() ? t.excludedLow : 0;
    const int32_t high = ExcludedSize() ? t.excludedHigh : 0;
    int32_t found = ScanRange(t.hint, std::min(t.capacity, low));
    if (found >= 0) return found;
    const int32_t start = std::max(high, t.hint);
    const int32_t steps = t.capacity + high - start - ExcludedSize();
    for (int32_t n = 0, i = start; n < steps; ++n) {
        if (i >= t.capacity) i = 0;
        if (!t.entries[i]) return i;
        ++i;
    }
    return ScanRange(high, std::min(t.capacity, t.hint));
}

}  // namespace

void GC_PushFreeSlotRange(int32_t first, int32_t last)
{
    GCObjectSlotTable& t = g_GCSlotTable;
    // The scan still finds a slot whose range could not be pushed.
    if (t.freeRangeCount == t.freeRangeCapacity && !GrowDoubling(t.freeRanges, t.freeRangeCapacity)) return;
    t.freeRanges[t.freeRangeCount++] = {first, last};
}

int32_t GC_AllocObjectSlot(CScriptObject* object)
{
    Thread_CheckMainThread(
        "You are allocating a struct/array on a thread - this can also be caused by putting an "
        "object\\array into a data structure (i.e. a ds_map) on a thread");
    GCObjectSlotTable& t = g_GCSlotTable;
    // The table grows only once the free ranges have run out (a pass's
    // range keeps its free slots aside, and the objects in it count), and
    // then only when the slots outside that range could all be taken.
    int32_t slot = TakeFromFreeRanges();
    if (slot < 0) {
        const int32_t excluded = ExcludedSize();
        if (t.count >= t.capacity - excluded) Grow(excluded);
        slot = TakeFromFreeRanges();
    }
    if (slot < 0) slot = ScanForFreeSlot();
    if (slot < 0) {
        // Only when growing failed: the memory report has been raised.
        return -1;
    }
    t.entries[slot] = object;
    ++t.count;
    t.hint = slot;
    t.top = std::max(t.top, slot + 1);
    t.highestSinceCompaction = std::max(t.highestSinceCompaction, slot);
    ++t.allocations;
    return slot;
}

void GC_ReleaseObjectSlot(int32_t slot)
{
    GCObjectSlotTable& t = g_GCSlotTable;
    if (slot < 0 || slot >= t.capacity || !t.entries[slot]) return;
    t.entries[slot] = nullptr;
    // A sweep frees slots in order: the range below grows instead.
    GCSlotRange* below = t.freeRangeCount > 0 ? &t.freeRanges[t.freeRangeCount - 1] : nullptr;
    if (below && below->last + 1 == slot) {
        below->last = slot;
    } else {
        GC_PushFreeSlotRange(slot, slot);
    }
    --t.count;
    t.hint = std::min(t.hint, slot);
}

void GC_RestoreParkedSlotRanges()
{
    GCObjectSlotTable& t = g_GCSlotTable;
    while (t.parkedCount > 0) {
        const GCSlotRange r = t.parked[--t.parkedCount];
        GC_PushFreeSlotRange(r.first, r.last);
    }
}

void GC_ResetSlotTable()
{
    GCObjectSlotTable& t = g_GCSlotTable;
    MemoryManager::Free(t.entries);
    MemoryManager::Free(t.freeRanges);
    MemoryManager::Free(t.parked);
    t = GCObjectSlotTable{};
}

void GC_ShrinkSlotTable()
{
    GCObjectSlotTable& t = g_GCSlotTable;
    const int32_t capacity = std::max(t.top * kShrunkSlack, kMinSlotCapacity);
    if (t.capacity <= kMinSlotCapacity || t.top >= t.capacity / kShrinkBelow) return;
    void* entries = t.entries;
    if (!GC_ResizeBlock(&entries, static_cast<size_t>(t.capacity) * sizeof(CScriptObject*),
                        static_cast<size_t>(capacity) * sizeof(CScriptObject*), false)) {
        return;
    }
    t.entries = static_cast<CScriptObject**>(entries);
    t.capacity = capacity;
    t.hint = std::min(t.hint, capacity - 1);
    // Ranges past the end would be taken apart one candidate at a time.
    int32_t kept = 0;
    for (int32_t i = 0; i < t.freeRangeCount; ++i) {
        GCSlotRange r = t.freeRanges[i];
        r.last = std::min(r.last, capacity - 1);
        if (r.first <= r.last) t.freeRanges[kept++] = r;
    }
    t.freeRangeCount = kept;
}

void GC_NoteSlotInGeneration(int32_t generation, int32_t slot)
{
    if (generation < 0 || generation >= kGCGenerationCount || slot < 0) return;
    g_GCObjects.lowestSlot[generation] = std::min(g_GCObjects.lowestSlot[generation], slot);
    g_GCObjects.highestSlot[generation] = std::max(g_GCObjects.highestSlot[generation], slot);
}

// --- Deferred list ---------------------------------------------------------
//
// A waiting cell keeps its payload; its flags and kind words hold the link
// to the next waiting cell, whose alignment leaves the low three bits free
// for the cell's kind (a string or an array) and its pool bit.

namespace {

constexpr size_t kLinkOffset = offsetof(RValue, flags);
constexpr uintptr_t kLinkKindMask = 3;
constexpr uintptr_t kLinkPooled = 4;
static_assert(offsetof(RValue, kind) == kLinkOffset + 4 && sizeof(RValue) - kLinkOffset == sizeof(uintptr_t));
static_assert(alignof(RValue) >= 8 && RV_NUMBER <= kLinkKindMask && RV_STRING <= kLinkKindMask &&
              RV_ARRAY <= kLinkKindMask);

}  // namespace

bool GCDeferredList::GrowCells()
{
    // Both arrays grow before the capacity says so: a failure loses nothing.
    int32_t grownCells = cellCapacity;
    int32_t grownFlags = cellCapacity;
    if (!GrowDoubling(cells, grownCells, false) || !GrowDoubling(cellIsPooled, grownFlags, false)) return false;
    cellCapacity = grownCells;
    return true;
}

void GCDeferredList::AddCell(RValue* cell, bool pooled)
{
    if (cellCount == cellCapacity && !GrowCells()) {
        // Any other kind comes back as a number, which the flush reports.
        const uint32_t kind = RValue_GetKind(cell);
        const uintptr_t kept = kind == RV_STRING || kind == RV_ARRAY ? kind : RV_NUMBER;
        const uintptr_t link = reinterpret_cast<uintptr_t>(waitingCells) | kept | (pooled ? kLinkPooled : 0);
        memcpy(reinterpret_cast<unsigned char*>(cell) + kLinkOffset, &link, sizeof link);
        waitingCells = cell;
        return;
    }
    cells[cellCount] = cell;
    cellIsPooled[cellCount] = pooled ? 1 : 0;
    ++cellCount;
}

void GCDeferredList::AddSpareCell(RValue* cell)
{
    ValueCell_SetNext(cell, nullptr);
    if (spareTail) {
        ValueCell_SetNext(spareTail, cell);
    } else {
        spareHead = cell;
    }
    spareTail = cell;
    ++spareCount;
}

RValue* GCDeferredList::TakeWaitingCell(bool* pooled)
{
    RValue* cell = waitingCells;
    if (!cell) return nullptr;
    uintptr_t link;
    memcpy(&link, reinterpret_cast<const unsigned char*>(cell) + kLinkOffset, sizeof link);
    waitingCells = reinterpret_cast<RValue*>(link & ~(kLinkKindMask | kLinkPooled));
    cell->flags = 0;
    cell->kind = static_cast<uint32_t>(link & kLinkKindMask);
    *pooled = (link & kLinkPooled) != 0;
    return cell;
}

void GCDeferredList::AddArray(CScriptObject* holder)
{
    if (arrayCount == arrayCapacity && !GrowDoubling(arrays, arrayCapacity, false)) {
        holder->m_next = waitingArrays;
        waitingArrays = holder;
        return;
    }
    arrays[arrayCount++] = holder;
}

void GCDeferredList::Free()
{
    MemoryManager::Free(cells);
    MemoryManager::Free(cellIsPooled);
    MemoryManager::Free(arrays);
    *this = GCDeferredList{};
}

// --- Weak reference targets ----------------------------------------------

void GC_NoteWeakTarget(CScriptObject* object)
{
    if (object->m_flags & OBJ_WEAK_TARGET) return;
    object->m_flags |= OBJ_WEAK_TARGET;
    g_GC.weakTargets.Insert(object, object);
}

void GC_ForgetWeakTarget(CScriptObject* object)
{
    if (!(object->m_flags & OBJ_WEAK_TARGET)) return;
    g_GC.weakTargets.Remove(object);
    object->m_flags &= ~OBJ_WEAK_TARGET;
}

// --- Root set -----------------------------------------------------------------

CScriptObject* GC_CreateRootHolder()
{
    if (!g_GCRootHolder) g_GCRootHolder = new CRootHolder();
    return g_GCRootHolder;
}

namespace {

// Open GCRootRelease scopes: while there is one, removals leave the size of
// the root table alone.
int32_t g_rootReleases = 0;

// A root table that is mostly empty shrinks.
void ShrinkRoots(PtrHashMap<CScriptObject>& roots)
{
    if (roots.Count() >= roots.Capacity() / 4) return;
    const int32_t capacity = GC_ShrunkCapacity(roots.Count(), 8);
    if (capacity < roots.Capacity()) roots.Rehash(capacity);
}

// The entry where an insert of the object into the set starts, or null.
const void* StartEntry(const GCObjectSet& set, const CScriptObject* object)
{
    const PtrHashEntry<CScriptObject>* entries = set.Entries();
    return entries ? &entries[PtrHashOps<CScriptObject>::Hash(object) & (set.Capacity() - 1)] : nullptr;
}

}  // namespace

// The prefetches stay in this function: the compiler takes a helper that
// only prefetches for one without effects and drops the calls to it.
void GC_PrefetchRoot(const CScriptObject* object)
{
    auto* holder = static_cast<CRootHolder*>(g_GCRootHolder);
    if (!holder || !object) return;
    __builtin_prefetch(StartEntry(holder->m_roots, object), 1);
    const int32_t generation = GC_EffectiveGeneration(object);
    if (generation >= 0 && generation < GC_EffectiveGeneration(holder) && generation < kGCGenerationCount)
        __builtin_prefetch(StartEntry(g_GC.generations[generation].remembered, object), 1);
}

void GC_PrefetchRemembered(const CScriptObject* object)
{
    if (object->m_flags & OBJ_REMEMBERED) GC_PrefetchRememberedByAddress(object, GC_HighestRememberingSet(object));
}

void GC_PrefetchRememberedByAddress(const CScriptObject* object, int32_t highest)
{
    for (int32_t g = 0; g <= highest; ++g) {
        const GCObjectSet& set = g_GC.generations[g].remembered;
        if (set.Count() > 0) GC_Fetch(StartEntry(set, object));
    }
}

void GC_ReserveRoots(int32_t more)
{
    auto* holder = static_cast<CRootHolder*>(g_GCRootHolder);
    if (!holder || more <= 0) return;
    holder->m_roots.Reserve(more);
    // Below an older holder a new object is remembered in its own
    // generation's set too.
    const int32_t young = g_GCObjects.allocationGeneration;
    if (young >= 0 && young < kGCGenerationCount && GC_EffectiveGeneration(holder) > young)
        g_GC.generations[young].remembered.Reserve(more);
}

GCRootRelease::GCRootRelease() { ++g_rootReleases; }

GCRootRelease::~GCRootRelease()
{
    auto* holder = static_cast<CRootHolder*>(g_GCRootHolder);
    if (--g_rootReleases == 0 && holder) ShrinkRoots(holder->m_roots);
}

void GC_AddRoot(CScriptObject* object)
{
    auto* holder = static_cast<CRootHolder*>(g_GCRootHolder);
    if (!holder || !object) return;
    holder->m_roots.Insert(object, object);
    GC_WriteBarrier(holder, object);
}

void GC_RemoveRoot(CScriptObject* object)
{
    auto* holder = static_cast<CRootHolder*>(g_GCRootHolder);
    if (!holder || !object || !holder->m_roots.Remove(object)) return;
    if (g_rootReleases == 0) ShrinkRoots(holder->m_roots);
}

bool GC_IsRoot(const CScriptObject* object)
{
    auto* holder = static_cast<CRootHolder*>(g_GCRootHolder);
    return holder && holder->m_roots.FindIndex(object) >= 0;
}

