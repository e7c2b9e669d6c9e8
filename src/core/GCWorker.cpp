#include "core/ArrayObject.h"
#include "core/DebugConsole.h"
#include "core/EngineThread.h"
#include "core/GCInternal.h"
#include "core/MemoryManager.h"
#include "core/ScriptArray.h"
#include "core/ScriptObject.h"
#include "core/ValueCellPool.h"
#include "os/Clock.h"
#include "os/OsThread.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <typeinfo>

GCWorkerState g_GCWorker;

namespace {

constexpr int64_t kMaxPeriodMicros = 40000;
constexpr int64_t kMaxSleepMicros = 3000000;
constexpr int64_t kPlainSleepMicros = 2000;

void PushRecycled(CScriptObject* object)
{
    GCRecycledList& list = g_GCWorker.recycled[object->m_objectKind];
    object->m_next = list.head;
    list.head = object;
    if (!list.tail) list.tail = object;
    ++list.count;
}

// Empties one dead object; a plain one of a recycled kind waits for the
// main thread to put it back on its free list.
void FreeDeadObject(CScriptObject* object)
{
    if (CScriptObject* reusable = ScriptObject_EmptyForReuse(object, false, &g_GCWorker.deferred)) {
        PushRecycled(reusable);
    }
}

void FreeTables(GCObjectSet** tables, int32_t& count)
{
    for (int32_t i = 0; i < count; ++i) delete tables[i];
    count = 0;
}

// One hand-over's work: the tables given back, the arrays left from the
// previous one, then the contents of the dead objects (those the worker's
// sweep found are still as they were in the table).
void FreeHandedOver()
{
    FreeTables(g_GCWorker.tablesHandedOver, g_GCWorker.tablesHandedOverCount);
    GCWorker_DestroyArrays();
    for (int32_t i = 0; i < g_GCWorker.handedOver; ++i) {
        CScriptObject* object = g_GCWorker.objects[i];
        GC_ClearSweptObject(object);
        FreeDeadObject(object);
    }
}

void DoWork()
{
    FreeHandedOver();
    g_GCWorker.done.fetch_add(1, std::memory_order_release);
}

// The sweep asked for, unless the main thread took it back first.
void SweepIfAsked()
{
    int32_t asked = kGCSweepAsked;
    if (!g_GCWorker.sweep.state.compare_exchange_strong(asked, kGCSweepBegun, std::memory_order_acquire)) return;
    GCWorker_Sweep();
    g_GCWorker.sweep.state.store(kGCSweepFound, std::memory_order_release);
}

bool SweepAsked() { return g_GCWorker.sweep.state.load(std::memory_order_relaxed) == kGCSweepAsked; }

bool NoWorkPending(void*) { return !GCWorker_Busy() && !SweepAsked(); }

// The worker paces itself to the frame: it sleeps most of the period that is
// left, adapting slowly so that its wake-ups settle into the frame rhythm.
class Pacer {
public:
    // Called at the start of an iteration; false on the first one.
    bool Begin(int64_t now)
    {
        const bool had = m_previousStart >= 0;
        if (had) {
            const int64_t period = GCWorker_FramePeriodMicros();
            const int64_t elapsed = GCWorker_Busy() ? now - m_previousStart : period;
            m_deadline = now + std::min({period, elapsed, kMaxPeriodMicros});
        }
        m_previousStart = now;
        m_start = now;
        return had;
    }

    // Microseconds to sleep now.
    int64_t Sleep()
    {
        const int64_t now = os::Clock_Micros();
        g_GCWorker.workMicros.store(now - m_start, std::memory_order_relaxed);
        const double left = static_cast<double>(m_deadline - now);
        if (m_started) {
            m_sleep = m_sleep > 0.7 * left ? 0.7 * left : m_sleep + 0.02 * (left - m_sleep);
            m_sleep = std::max(m_sleep, 0.0);
        }
        m_started = true;
        return std::min(static_cast<int64_t>(m_sleep), kMaxSleepMicros);
    }

private:
    int64_t m_previousStart = -1;
    int64_t m_start = 0;
    int64_t m_deadline = 0;
    double m_sleep = 0.0;
    bool m_started = false;
};

}  // namespace

int64_t GCWorker_FramePeriodMicros()
{
    const GCHooks& hooks = GC_Hooks();
    const double f = hooks.gameSpeed ? hooks.gameSpeed() : 60.0;
    return static_cast<int64_t>(1000000.0 / (f <= 1.0 ? 1.0 : f));
}

int64_t GC_FreeThread(CThread* thread)
{
    os::Thread_SetName("GC worker");
    Pacer pacer;
    while (!thread->StopRequested()) {
        const bool paced = pacer.Begin(os::Clock_Micros());
        if (GCWorker_Busy()) DoWork();
        SweepIfAsked();
        if (!paced) continue;
        const int64_t sleep = pacer.Sleep();
        if (sleep <= 0 || !NoWorkPending(nullptr)) continue;
        // Short sleeps are plain; longer ones end early when a waiting main
        // thread wakes the worker or it is asked to stop.
        if (sleep < kPlainSleepMicros) {
            os::Sleep_Micros(sleep);
        } else {
            thread->WaitForWake(sleep / 1000, NoWorkPending, nullptr);
        }
    }
    return 0;
}

bool GC_StartWorker(int64_t (*body)(CThread* thread))
{
    if (g_GCWorker.thread) return true;
    auto* thread = new CThread();
    if (!thread->Start(body ? body : GC_FreeThread, nullptr)) {
        g_DebugConsole.Output("Unable to start the collector's worker thread (error %u)\n", thread->LastError());
        delete thread;
        return false;
    }
    g_GCWorker.thread = thread;
    return true;
}

bool GC_WorkerRunning() { return g_GCWorker.thread && g_GCWorker.thread->IsRunning(); }

void GC_StopWorker()
{
    if (!g_GCWorker.thread) return;
    GC_WaitForWorkerAndFlush();
    g_GCWorker.thread->RequestStop();
    g_GCWorker.thread->Destroy();
    g_GCWorker.thread = nullptr;
    g_GCWorker.active = false;
    GCWorker_DestroyArrays();
    GCWorker_FreeWaitingTables();
}

// --- The dead objects' list ------------------------------------------------------------

void GCDeferredObjects::DropFirst(int32_t n)
{
    const int32_t whole = n / kGCDeferredBlockObjects;
    DropBlocks(whole);
    n -= whole * kGCDeferredBlockObjects;
    for (int32_t i = n; i < count; ++i) (*this)[i - n] = (*this)[i];
    count -= n;
}

// --- Main thread ---------------------------------------------------------------------

void GCWorker_FreeObjectHere(CScriptObject* object) { FreeDeadObject(object); }

void GCWorker_FreeHere()
{
    g_GCWorker.handedOver = g_GCWorker.objects.count;
    FreeHandedOver();
    GCWorker_FreeWaitingTables();
    GC_FlushDecRefList();
    GCWorker_DestroyArrays();
}

void GCWorker_FreeSetTable(GCObjectSet& set)
{
    GCWorkerState& w = g_GCWorker;
    GCObjectSet* held = nullptr;
    if (w.active && w.tablesWaitingCount < kGCTablesFreedLater) {
        held = new (std::nothrow) GCObjectSet(kGCSetInitialCapacity);
    }
    if (!held) {
        set.Free();
        set.Rehash(kGCSetInitialCapacity);
        return;
    }
    held->Swap(set);
    w.tablesWaiting[w.tablesWaitingCount++] = held;
}

void GCWorker_FreeWaitingTables() { FreeTables(g_GCWorker.tablesWaiting, g_GCWorker.tablesWaitingCount); }

void GCWorker_Defer(CScriptObject* object)
{
    if (!g_GCWorker.objects.Push(object)) {
        // No room to defer: empty it here instead of losing it.
        GC_ClearSweptObject(object);
        FreeDeadObject(object);
    }
}

bool GCWorker_HandOver()
{
    GCWorkerState& w = g_GCWorker;
    if (w.objects.count == 0 && w.deferred.arrayCount == 0 && w.tablesWaitingCount == 0) {
        w.workMicros.store(0, std::memory_order_relaxed);
        return false;
    }
    w.handedOver = w.objects.count;
    std::copy(w.tablesWaiting, w.tablesWaiting + w.tablesWaitingCount, w.tablesHandedOver);
    w.tablesHandedOverCount = w.tablesWaitingCount;
    w.tablesWaitingCount = 0;
    w.requested.fetch_add(1, std::memory_order_release);
    return true;
}

bool GCWorker_Busy()
{
    return g_GCWorker.done.load(std::memory_order_acquire) < g_GCWorker.requested.load(std::memory_order_acquire);
}

namespace {

bool WorkerBehind() { return GCWorker_Busy() || GCWorker_SweepReading(); }

}  // namespace

void GC_WaitForWorkerAndFlush()
{
    if (WorkerBehind()) {
        if (GC_WorkerRunning()) {
            g_GCWorker.thread->Wake();
            while (WorkerBehind()) os::Thread_Yield();
        } else {
            // Nobody else will do it.
            if (GCWorker_Busy()) DoWork();
            SweepIfAsked();
        }
    }
    GC_FlushDecRefList();
}

namespace {

// Releases one deferred cell; a pool cell is chained for return.
void ReleaseDeferredCell(RValue* cell, bool pooled, RValue*& chain)
{
    const uint32_t kind = RValue_GetKind(cell);
    if (kind == RV_STRING || kind == RV_ARRAY) {
        RValue_Free(cell);
    } else {
        g_DebugConsole.Output("Invalid rval found in decref list\n");
    }
    cell->i64 = 0;
    cell->flags = 0;
    cell->kind = RV_UNSET;
    if (!pooled) return;
    ValueCell_SetNext(cell, chain);
    chain = cell;
}

void SpliceRecycledLists()
{
    for (int32_t kind = 0; kind < kObjectKindCount; ++kind) {
        GCRecycledList& list = g_GCWorker.recycled[kind];
        if (!list.head) continue;
        ObjectFreeList_Splice(kind, list.head, list.tail, list.count);
        list = GCRecycledList{};
    }
}

}  // namespace

void GC_FlushDecRefList()
{
    GCStepBudget budget = GCStepBudget::Unlimited();
    GC_FlushDecRefListStep(budget);
}

bool GCWorker_FlushPending()
{
    const GCDeferredList& d = g_GCWorker.deferred;
    return g_GCWorker.handedOver > 0 || d.cellCount > 0 || d.waitingCells || d.spareHead;
}

bool GCWorker_AllFreed()
{
    const GCDeferredList& d = g_GCWorker.deferred;
    return !GCWorker_Busy() && !GCWorker_FlushPending() && g_GCWorker.objects.count == 0 && d.arrayCount == 0 &&
           g_GCWorker.tablesWaitingCount == 0 &&
           !d.waitingArrays;
}

int32_t GCWorker_PendingCells()
{
    const GCDeferredList& d = g_GCWorker.deferred;
    return d.cellCount + d.spareCount;
}

namespace {

constexpr int32_t kSpareChunk = 256;
constexpr int32_t kFetchCellsAhead = 16;
constexpr int32_t kFetchRecordsAhead = 8;

// The flush's cache misses overlap: the cells a little ahead, and the
// records of the arrays held by those a little less ahead.
void FetchAhead(const GCDeferredList& d, int32_t count)
{
    if (count > kFetchCellsAhead) GC_Fetch(d.cells[count - 1 - kFetchCellsAhead]);
    if (count <= kFetchRecordsAhead) return;
    const RValue* cell = d.cells[count - 1 - kFetchRecordsAhead];
    if (RValue_GetKind(cell) == RV_ARRAY) GC_Fetch(cell->arr);
}

// Releases the deferred cells, last first; false when the budget ran out.
bool ReleaseDeferredCells(GCDeferredList& d, GCStepBudget& budget)
{
    RValue* chain = nullptr;
    bool pooled = false;
    bool spent = false;
    while (!spent && d.waitingCells) {
        RValue* cell = d.TakeWaitingCell(&pooled);
        ReleaseDeferredCell(cell, pooled, chain);
        spent = budget.Spent(1);
    }
    while (!spent && d.cellCount > 0) {
        FetchAhead(d, d.cellCount);
        --d.cellCount;
        ReleaseDeferredCell(d.cells[d.cellCount], d.cellIsPooled[d.cellCount] != 0, chain);
        spent = budget.Spent(1);
    }
    if (chain) ValueCellPool_ReturnChain(chain);
    return !d.waitingCells && d.cellCount == 0;
}

// Returns the spare cells, in pieces when the time is budgeted: the pool
// walks a chain it is given, and a long chain of cold cells is slow to walk.
bool ReturnSpareCells(GCDeferredList& d, GCStepBudget& budget)
{
    if (budget.IsUnlimited() && d.spareHead) {
        ValueCellPool_ReturnChain(d.spareHead);
        d.spareHead = nullptr;
    }
    while (d.spareHead) {
        RValue* head = d.spareHead;
        void* tail = head;
        int32_t n = 1;
        for (void* next; n < kSpareChunk && (next = ValueCell_GetNext(tail)) != nullptr; ++n) tail = next;
        d.spareHead = static_cast<RValue*>(ValueCell_GetNext(tail));
        ValueCell_SetNext(tail, nullptr);
        ValueCellPool_ReturnChain(head);
        d.spareCount -= n;
        if (budget.Spent(n) && d.spareHead) return false;
    }
    d.spareTail = nullptr;
    d.spareCount = 0;
    return true;
}

}  // namespace

bool GC_FlushDecRefListStep(GCStepBudget& budget)
{
    SpliceRecycledLists();
    GCDeferredList& d = g_GCWorker.deferred;
    if (!ReleaseDeferredCells(d, budget) || !ReturnSpareCells(d, budget)) return false;
    // The arrays stay: their items held some of those cells, and the worker
    // destroys them at the next hand-over. Objects a sweep under way has
    // listed since stay listed.
    GCWorkerState& w = g_GCWorker;
    w.objects.DropFirst(w.handedOver);
    w.handedOver = 0;
    return true;
}

void GCWorker_DestroyArrays()
{
    GCDeferredList& d = g_GCWorker.deferred;
    // The waiting ones came last: they go first.
    while (CScriptObject* holder = d.waitingArrays) {
        d.waitingArrays = holder->m_next;
        delete holder;
    }
    for (int32_t i = d.arrayCount - 1; i >= 0; --i) {
        CScriptObject* holder = d.arrays[i];
        if (!holder) {
            g_DebugConsole.Output("NULL array found in free list\n");
            continue;
        }
        if (!static_cast<CArrayObject*>(holder)->m_array) g_DebugConsole.Output("Array in free list is malformed\n");
        delete holder;
    }
    d.arrayCount = 0;
}

// --- The sweep on the worker ---------------------------------------------------------
//
// The worker walks the bitmap of the pass range and lists the dead
// objects, telling apart the plain ones (a struct or an array record's holder, which the main
// thread may take out of the slot table by its slot and address alone)
// from those whose end the main thread must see to itself. The main
// thread then takes them in the order the worker found them (GCSweep.cpp).
//
// While the worker reads, nothing it reads changes: the pass range takes no
// new object and loses none until the sweep is taken, marking is over, and
// dead objects are reached by nothing. The main thread writes other fields
// of the live objects it meets only, and their generations only in a
// compaction, which comes after the sweep.
namespace {

// The words whose dead objects are fetched ahead of the word swept.
constexpr int32_t kFetchAheadWords = 2;
// Room for the dead objects of a whole bitmap word.
constexpr int32_t kObjectsPerWord = 32;

int32_t LastWord(const GCWorkerSweep& s) { return s.high > s.low ? (s.high - 1) >> 5 : -1; }

template <class Fn>
void ForEachUnmarked(const GCWorkerSweep& s, int32_t w, Fn fn)
{
    uint32_t clear = ~s.bitmap[w] & GC_WordMask(w, s.low, s.high);
    while (clear) {
        const int32_t slot = (w << 5) + __builtin_ctz(clear);
        clear &= clear - 1;
        if (CScriptObject* o = s.entries[slot]) fn(o, slot);
    }
}

// A struct or an array holder of the base classes, holding no fixed slots
// and met by no weak reference (those of the dead were detached as the
// sweep began): taking it out of the table touches only the table and the
// remembered sets.
bool Plain(const CScriptObject* o)
{
    const std::type_info& type = typeid(*o);
    if (type != typeid(CScriptObject) && type != typeid(CArrayObject)) return false;
    return !o->m_fixedSlots && !o->m_weakRefs && !(o->m_flags & OBJ_WEAK_TARGET);
}

int32_t RememberedBy(const CScriptObject* o, int32_t slot)
{
    // A wrong slot is reported by the main thread.
    if (o->m_gcSlot != slot || !Plain(o)) return kGCSweptOnMainThread;
    if (!(o->m_flags & OBJ_REMEMBERED)) return -1;
    return std::clamp(o->m_generation, 0, kGCGenerationCount - 1);
}

bool MakeRoom(GCWorkerSweep& s)
{
    while (s.foundCapacity - s.foundCount < kObjectsPerWord) {
        if (!GrowDoubling(s.found, s.foundCapacity, false)) return false;
    }
    return true;
}

void SweepWordHere(GCWorkerSweep& s, int32_t w)
{
    const int32_t marked = __builtin_popcount(s.bitmap[w] & GC_WordMask(w, s.low, s.high));
    s.marked += marked;
    s.met += marked;
    ForEachUnmarked(s, w, [&s](CScriptObject* o, int32_t slot) {
        ++s.met;
        if (o->m_generation <= s.generation) s.found[s.foundCount++] = {o, slot, RememberedBy(o, slot)};
    });
}

void FreeRetiredBlocks(GCWorkerSweep& s)
{
    for (int32_t i = 0; i < s.retiredCount; ++i) MemoryManager::Free(s.retired[i]);
    s.retiredCount = 0;
}

}  // namespace

void GCWorker_Sweep()
{
    GCWorkerSweep& s = g_GCWorker.sweep;
    s.foundCount = s.met = s.marked = 0;
    const int32_t last = LastWord(s);
    int32_t w = s.firstWord;
    // Stops short when the list cannot grow: the main thread sweeps the rest.
    for (; w <= last && s.met < s.live && MakeRoom(s); ++w) {
        if (w + kFetchAheadWords <= last) {
            ForEachUnmarked(s, w + kFetchAheadWords, [](const CScriptObject* o, int32_t) { GC_Fetch(o); });
        }
        SweepWordHere(s, w);
    }
    s.endWord = w;
}

void GCWorker_RequestSweep()
{
    GCWorkerSweep& s = g_GCWorker.sweep;
    const GCObjectSlotTable& t = g_GCSlotTable;
    s.entries = t.entries;
    s.bitmap = g_GC.bitmap;
    s.low = t.excludedLow;
    s.high = t.excludedHigh;
    s.generation = g_GC.passGeneration;
    s.firstWord = g_GC.sweepWord;
    s.live = g_GC.sweepLive - g_GC.sweepMet;
    s.taken = 0;
    s.frame = g_GC.frame;
    s.state.store(kGCSweepAsked, std::memory_order_release);
    if (g_GCWorker.thread) g_GCWorker.thread->Wake();
}

bool GCWorker_SweepUnderWay() { return g_GCWorker.sweep.state.load(std::memory_order_relaxed) != kGCSweepNone; }

bool GCWorker_SweepReading()
{
    // Acquire: what the main thread does once the worker has stopped
    // reading (freeing a block it read, above all) comes after its reads.
    const int32_t state = g_GCWorker.sweep.state.load(std::memory_order_acquire);
    return state == kGCSweepAsked || state == kGCSweepBegun;
}

bool GCWorker_SweepFound()
{
    if (g_GCWorker.sweep.state.load(std::memory_order_acquire) != kGCSweepFound) return false;
    FreeRetiredBlocks(g_GCWorker.sweep);
    return true;
}

bool GCWorker_TakeSweepBack()
{
    int32_t asked = kGCSweepAsked;
    if (!g_GCWorker.sweep.state.compare_exchange_strong(asked, kGCSweepNone, std::memory_order_relaxed)) return false;
    GCWorker_SweepTaken();
    return true;
}

void GCWorker_AwaitSweep()
{
    if (GCWorker_TakeSweepBack()) return;
    while (GCWorker_SweepReading()) {
        if (g_GCWorker.thread) g_GCWorker.thread->Wake();
        os::Thread_Yield();
    }
}

void GCWorker_SweepTaken()
{
    GCWorkerSweep& s = g_GCWorker.sweep;
    s.state.store(kGCSweepNone, std::memory_order_relaxed);
    s.foundCount = s.taken = 0;
    FreeRetiredBlocks(s);
}

void GCWorker_RetireTableBlock(void* block)
{
    GCWorkerSweep& s = g_GCWorker.sweep;
    if (s.retiredCount == kGCRetiredBlocks) {
        // Rare: the table grew this often during one sweep. Its reads end.
        GCWorker_AwaitSweep();
        FreeRetiredBlocks(s);
    }
    s.retired[s.retiredCount++] = block;
}
