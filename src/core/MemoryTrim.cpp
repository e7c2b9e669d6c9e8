#include "core/MemoryTrim.h"

#include "core/GCInternal.h"
#include "core/GCObjects.h"
#include "core/MemoryPool.h"
#include "core/ScriptObject.h"
#include "os/MemoryPages.h"

#include <iterator>

namespace {

enum class TrimPhase { kIdle, kObjects, kPools, kHeap };

struct TrimState {
    TrimPhase phase = TrimPhase::kIdle;
    int32_t next = 0;  // the free list or pool the phase is at
};

TrimState g_trim;

constexpr int32_t kRecycledKinds[] = {OBJECT_KIND_STRUCT, OBJECT_KIND_ACCESSOR, OBJECT_KIND_PROPERTY};
constexpr int32_t kRecycledKindCount = static_cast<int32_t>(std::size(kRecycledKinds));

void Enter(TrimPhase phase)
{
    g_trim.phase = phase;
    g_trim.next = 0;
}

// True when every free list is down to its reserve.
bool TrimObjects()
{
    int32_t budget = kTrimObjectsPerStep;
    for (; g_trim.next < kRecycledKindCount; ++g_trim.next) {
        budget -= ScriptObject_TrimFreeList(kRecycledKinds[g_trim.next], kTrimKeptObjects, budget);
        if (budget == 0) return false;
    }
    return true;
}

// More than half of the cells of the pool's slabs in use (not idle) are
// free, and at least a slab's worth.
bool MostlyFree(const MemoryPool& pool, int32_t cellsPerSlab)
{
    const int64_t idle = pool.IdleCells();
    const int64_t free = pool.FreeCells() - idle;
    const int64_t cells = free + pool.UsedCells();
    return free >= cellsPerSlab && 2 * free > cells;
}

// One pool's slabs per step; true when every pool has been seen.
bool TrimPools()
{
    if (g_trim.next == 0) MemoryPool::FlushThreadCache();  // this thread's cached cells may empty a slab
    for (; g_trim.next < kPoolClassCount; ++g_trim.next) {
        MemoryPool& pool = MemoryPool::ForClass(g_trim.next);
        const int32_t cellsPerSlab = kPoolClasses[g_trim.next].cellsPerSlab;
        if (!MostlyFree(pool, cellsPerSlab)) continue;
        if (pool.ReleaseEmptySlabs(kTrimSlabsPerStep) < kTrimSlabsPerStep) ++g_trim.next;
        return false;
    }
    return true;
}

}  // namespace

void MemoryTrim_NotePass(int32_t collected, int32_t live)
{
    if (collected < kTrimLeastCollected || collected <= live) return;
    Enter(TrimPhase::kObjects);  // a trim under way starts over: there is more
}

void MemoryTrim_Step()
{
    if (g_trim.phase == TrimPhase::kIdle || !GCWorker_AllFreed()) return;
    switch (g_trim.phase) {
    case TrimPhase::kObjects:
        if (TrimObjects()) Enter(TrimPhase::kPools);
        return;
    case TrimPhase::kPools:
        if (TrimPools()) Enter(TrimPhase::kHeap);
        return;
    default:
        os::Heap_ReleaseFreePages();
        Enter(TrimPhase::kIdle);
        return;
    }
}
