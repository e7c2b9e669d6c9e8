// The end of a pass, in steps across frames: the sweep of the pass's slots,
// then the compaction that packs them and ages the survivors.
//
// Nothing can reach a dead object while the sweep is spread: marking is
// over, new objects go outside the pass's slots, and the weak references
// to the dead were cleared as the sweep began. The compaction ages its
// objects one by one, but the remembered sets age at once as it begins;
// GC_EffectiveGeneration lets the write barrier see the new generations
// straight away.
#include "core/DebugConsole.h"
#include "core/GCInternal.h"
#include "core/RValue.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "os/Clock.h"

#include <algorithm>

namespace {

constexpr int32_t kFetchAheadSlots = 16;

// --- Weak references -------------------------------------------------------------------

// Dead in this pass: unmarked, in the pass's slots, and young enough.
bool Doomed(const CScriptObject* o)
{
    const int32_t slot = o->m_gcSlot;
    if (slot < g_GCSlotTable.excludedLow || slot >= g_GCSlotTable.excludedHigh || slot >= g_GC.bitCount) return false;
    return !(g_GC.bitmap[slot >> 5] & (1u << (slot & 31))) && o->m_generation <= g_GC.passGeneration;
}

// False when the list of the dead targets could not grow.
bool ClearDeadWeakTargets()
{
    GCObjectList& doomed = g_GC.doomedTargets;
    doomed.count = 0;
    const GCObjectSet& targets = g_GC.weakTargets;
    PtrHashEntry<CScriptObject>* entries = targets.Entries();
    for (int32_t i = 0; entries && i < targets.Capacity(); ++i) {
        if (entries[i].hash > 0 && Doomed(entries[i].value) && !doomed.Push(entries[i].value)) return false;
    }
    // Only the references: what else a class detaches goes with the object.
    for (int32_t i = 0; i < doomed.count; ++i) doomed.items[i]->CScriptObject::DetachWeakRefs();
    return true;
}

// --- Sweep -------------------------------------------------------------------------------

// Objects whose release touches what only the main thread may touch: array
// reference counts held outside the variable map, or the root holder.
bool FreeOnMainThread(CScriptObject* o)
{
    if (o->m_fixedSlots) return true;
    if (o->m_objectKind == OBJECT_KIND_METHOD) {
        auto* method = dynamic_cast<CScriptMethod*>(o);
        return method && (RValue_GetKind(&method->m_scope) == RV_ARRAY ||
                          RValue_GetKind(&method->m_boundSelf) == RV_ARRAY);
    }
    return o->m_objectKind == OBJECT_KIND_ENGINE && dynamic_cast<CRootHolder*>(o);
}

// Takes a dead object out of the slot table as CScriptObject::Free does;
// its contents are freed after the sweep, by the worker or here. Nothing is
// destroyed during the sweep: a dead object may still hold a dead array,
// whose record must outlive the release of that reference.
void TakeOutOfTable(CScriptObject* o, int32_t slot)
{
    if (o->m_gcSlot != slot) {
        g_DebugConsole.Output("Entry in wrong slot - entry = %d, actual = %d\n", o->m_gcSlot, slot);
    }
    GC_ForgetRememberedSwept(o);
    o->DetachWeakRefs();
    GC_ReleaseObjectSlot(slot);
    GC_ClearSweptObject(o);
}

void FreeDead(CScriptObject* o, int32_t slot)
{
    TakeOutOfTable(o, slot);
    if (!g_GC.passDeferred || !FreeOnMainThread(o)) {
        GCWorker_Defer(o);
    } else if (!g_GC.mainThreadFrees.Push(o)) {
        // The worker is idle during the sweep, and emptying destroys no array.
        GCWorker_FreeObjectHere(o);
    }
}

int32_t LastPassWord()
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    return t.excludedHigh > t.excludedLow ? (t.excludedHigh - 1) >> 5 : -1;
}

// Frees the unmarked objects of generations 0..P in one bitmap word of the
// pass range; returns how many.
int32_t SweepWord(int32_t w)
{
    const int32_t low = g_GCSlotTable.excludedLow;
    const int32_t high = g_GCSlotTable.excludedHigh;
    const int32_t base = w << 5;
    const uint32_t mask = GC_WordMask(w, low, high);
    const int32_t marked = __builtin_popcount(g_GC.bitmap[w] & mask);
    g_GC.sweepMet += marked;
    g_GC.sweepMarked += marked;
    uint32_t clear = ~g_GC.bitmap[w] & mask;
    int32_t freed = 0;
    while (clear) {
        const int32_t slot = base + __builtin_ctz(clear);
        clear &= clear - 1;
        CScriptObject* o = g_GCSlotTable.entries[slot];
        if (!o) continue;
        ++g_GC.sweepMet;
        if (o->m_generation > g_GC.passGeneration) continue;
        FreeDead(o, slot);
        ++freed;
    }
    g_GC.sweepCollected += freed;
    return freed;
}

// Calls fn(object) for the occupied unmarked slots of word w of the pass
// range, if there is such a word. Only reads.
template <class Fn>
void ForUnmarkedAhead(int32_t w, Fn fn)
{
    if (w > LastPassWord()) return;
    uint32_t clear = ~g_GC.bitmap[w] & GC_WordMask(w, g_GCSlotTable.excludedLow, g_GCSlotTable.excludedHigh);
    while (clear) {
        if (const CScriptObject* o = g_GCSlotTable.entries[(w << 5) + __builtin_ctz(clear)]) fn(o);
        clear &= clear - 1;
    }
}

// The sweep fetches ahead so that its cache misses overlap: the unmarked
// objects two words ahead, then (their flags fetched by then) the
// remembered-set entries that taking them out will probe, a word ahead.
void FetchSweepAhead(int32_t w)
{
    ForUnmarkedAhead(w + 2, [](const CScriptObject* o) { GC_Fetch(o); });
    ForUnmarkedAhead(w + 1, GC_PrefetchRemembered);
}

// True once the sweep has met every object live at its start, or the end.
// What it has swept takes new objects again. A word costs a unit, and each
// object it frees one more.
bool SweepWords(GCStepBudget& budget)
{
    GCPartTimer timer(GC_PART_SWEEP);
    const int32_t last = LastPassWord();
    // The first words of a step have not been fetched by the step before.
    ForUnmarkedAhead(g_GC.sweepWord, [](const CScriptObject* o) { GC_Fetch(o); });
    ForUnmarkedAhead(g_GC.sweepWord + 1, [](const CScriptObject* o) { GC_Fetch(o); });
    while (g_GC.sweepWord <= last && g_GC.sweepMet < g_GC.sweepLive) {
        FetchSweepAhead(g_GC.sweepWord);
        if (budget.Spent(1 + SweepWord(g_GC.sweepWord++))) break;
    }
    GCObjectSlotTable& t = g_GCSlotTable;
    t.excludedLow = std::min(std::max(t.excludedLow, g_GC.sweepWord << 5), t.excludedHigh);
    return g_GC.sweepWord > last || g_GC.sweepMet >= g_GC.sweepLive;
}

// --- The worker's sweep ---------------------------------------------------------------------

constexpr int32_t kFetchFoundAhead = 8;
// Frames the worker has to begin the sweep before the main thread takes
// it back and sweeps itself.
constexpr int64_t kFramesForTheWorkerToBegin = 2;

// A plain object leaves the table by its slot and address; the worker
// clears it as it empties it.
void TakeFound(const GCSweptObject& found)
{
    if (found.remembered == kGCSweptOnMainThread) {
        FreeDead(found.object, found.slot);
    } else {
        if (found.remembered >= 0) GC_ForgetRememberedByAddress(found.object, found.remembered);
        GC_ReleaseObjectSlot(found.slot);
        GCWorker_Defer(found.object);
    }
    ++g_GC.sweepCollected;
}

// Waits for the worker to find the dead objects, unless it has not begun
// yet and the step must not wait or it has had its frames: the main thread
// then sweeps itself. True once the sweep may go on.
bool AwaitWorkerSweep(const GCStepBudget& budget)
{
    if (GCWorker_SweepFound()) return true;
    if (budget.IsUnlimited()) {
        GCWorker_AwaitSweep();
        return true;
    }
    const bool waited = g_GC.frame - g_GCWorker.sweep.frame >= kFramesForTheWorkerToBegin;
    return waited && GCWorker_TakeSweepBack();
}

// Takes what the worker's sweep found, in its order, an object a unit;
// false while the worker sweeps or when the budget stopped it. The main
// thread's sweep then goes on from where the worker stopped.
bool TakeWorkerSweep(GCStepBudget& budget)
{
    if (!AwaitWorkerSweep(budget)) return false;
    if (!GCWorker_SweepFound()) return true;  // taken back
    GCPartTimer timer(GC_PART_SWEEP);
    GCWorkerSweep& s = g_GCWorker.sweep;
    while (s.taken < s.foundCount) {
        if (s.taken + kFetchFoundAhead < s.foundCount) {
            const GCSweptObject& ahead = s.found[s.taken + kFetchFoundAhead];
            if (ahead.remembered >= 0) GC_PrefetchRememberedByAddress(ahead.object, ahead.remembered);
        }
        TakeFound(s.found[s.taken++]);
        if (budget.Spent(1) && s.taken < s.foundCount) return false;
    }
    g_GC.sweepWord = s.endWord;
    g_GC.sweepMet += s.met;
    g_GC.sweepMarked += s.marked;
    GCWorker_SweepTaken();
    return true;
}

// Hands the dead objects to the worker, or frees them here.
void FreeDeadObjects(bool deferred)
{
    GCPartTimer timer(GC_PART_HANDOVER);
    GCObjectList& mainOnly = g_GC.mainThreadFrees;
    for (int32_t i = 0; i < mainOnly.count; ++i) GCWorker_FreeObjectHere(mainOnly.items[i]);
    mainOnly.count = 0;
    if (deferred && GCWorker_HandOver()) return;
    g_GCWorker.workMicros.store(0, std::memory_order_relaxed);
    if (!deferred) GCWorker_FreeHere();
}

// Whether a's table takes b's entries too without growing.
bool HasRoomFor(const GCObjectSet& a, const GCObjectSet& b)
{
    return a.Entries() && a.Count() + b.Count() < a.GrowThreshold();
}

// Survivors of generations below P - 1 are about to age by one; their
// remembered entries move up with them. A set is only a set of objects:
// the larger of two merging sets takes the smaller in, unless only the
// smaller's table has room for both (a table that grows is rehashed at
// once, in one step), and a set moving into an empty one is swapped. The
// one merge that remains is copied across the compaction's steps.
void AgeRememberedSets(int32_t generation)
{
    GCPartTimer timer(GC_PART_AGE);
    GC_FinishAgeing();
    for (int32_t g = generation - 2; g >= 0; --g) {
        GCObjectSet& from = g_GC.generations[g].remembered;
        GCObjectSet& to = g_GC.generations[g + 1].remembered;
        if (from.Count() > to.Count()) from.Swap(to);
        if (!HasRoomFor(to, from) && HasRoomFor(from, to)) from.Swap(to);
        if (from.Count() == 0) continue;
        GC_FinishAgeing();
        g_GC.ageing.Swap(from);
        g_GC.ageingInto = g + 1;
        g_GC.ageingCursor = 0;
    }
}

bool ShouldCompact(int32_t generation, int32_t markedMet)
{
    const int32_t span = g_GC.sweepSpan;
    return (markedMet > 0 && span > 0 && static_cast<double>(span) / markedMet > 2.0) || generation > 1;
}

// --- Compaction ----------------------------------------------------------------------------

// Packs the objects of generations 0..P towards the low end of their slots
// so that later bitmaps stay short, ageing the young survivors on the way.
// New objects stay out of the slots it packs. False when there are none.
bool BeginCompaction(int32_t generation)
{
    int32_t first;
    int32_t last;
    GC_GenerationSlots(generation, &first, &last);
    for (int32_t g = 0; g <= generation; ++g) {
        g_GCObjects.lowestSlot[g] = INT32_MAX;
        g_GCObjects.highestSlot[g] = -1;
    }
    GCObjectSlotTable& t = g_GCSlotTable;
    last = std::min(last, t.capacity - 1);
    if (last < first) return false;
    g_GC.compactSlot = first;
    g_GC.compactLast = last;
    g_GC.compactCursor = first - 1;
    g_GC.compactHoleEnd = -1;
    t.excludedLow = first;
    t.excludedHigh = last + 1;
    t.highestSinceCompaction = -1;
    g_GC.phase = GC_PHASE_COMPACT;
    return true;
}

// Packs the object in the slot, if any; true when there was one.
bool CompactSlot(int32_t slot)
{
    GCObjectSlotTable& t = g_GCSlotTable;
    CScriptObject* o = t.entries[slot];
    if (!o) return false;
    if (o->m_generation < g_GC.passGeneration - 1) ++o->m_generation;
    int32_t& cursor = g_GC.compactCursor;
    ++cursor;
    while (cursor < slot && t.entries[cursor]) ++cursor;
    if (cursor < slot) {
        t.entries[cursor] = o;
        t.entries[slot] = nullptr;
        o->m_gcSlot = cursor;
    }
    GC_NoteSlotInGeneration(o->m_generation, o->m_gcSlot);
    return true;
}

// New objects made while the compaction runs go first into the hole it
// has left behind the packed objects, so that they do not spread the
// generations' slots past the packed ones (the next pass's range would
// hold the whole table, and the table would grow for what that pass
// makes). The allocator skips the slots new objects took already.
void OfferHole()
{
    GCObjectSlotTable& t = g_GCSlotTable;
    const int32_t first = g_GC.compactCursor + 1;
    const int32_t last = g_GC.compactSlot - 1;
    if (last < first) return;
    GCSlotRange* top = t.freeRangeCount > 0 ? &t.freeRanges[t.freeRangeCount - 1] : nullptr;
    if (top && g_GC.compactHoleEnd >= 0 && top->last == g_GC.compactHoleEnd) {
        top->last = last;
    } else {
        GC_PushFreeSlotRange(first, last);
    }
    g_GC.compactHoleEnd = last;
}

// True once the compaction has packed its last slot. New objects may go
// where it has been: the packing steps over them. An object costs a unit,
// and so do 32 slots.
bool CompactSlots(GCStepBudget& budget)
{
    GCPartTimer timer(GC_PART_COMPACT);
    while (g_GC.compactSlot <= g_GC.compactLast) {
        const int32_t slot = g_GC.compactSlot++;
        // The objects a little ahead, so that their cache misses overlap.
        const int32_t ahead = slot + kFetchAheadSlots;
        if (ahead <= g_GC.compactLast) GC_Fetch(g_GCSlotTable.entries[ahead]);
        const int32_t units = (CompactSlot(slot) ? 1 : 0) + ((slot & 31) == 31 ? 1 : 0);
        if (units && budget.Spent(units)) break;
    }
    g_GCSlotTable.excludedLow = g_GC.compactSlot;
    const bool done = g_GC.compactSlot > g_GC.compactLast;
    if (!done) OfferHole();
    return done;
}

// The highest occupied slot of the packed range plus one: objects made
// while it was packed may lie above the packing cursor.
int32_t PackedTop(int32_t cursor, int32_t last)
{
    return std::min(std::max(cursor, g_GCSlotTable.highestSinceCompaction), last) + 1;
}

void EndCompaction()
{
    GCObjectSlotTable& t = g_GCSlotTable;
    const int32_t last = g_GC.compactLast;
    const int32_t cursor = g_GC.compactCursor;
    g_GC.compactLast = -1;
    // The one range pushed below covers whatever was set aside.
    t.parkedCount = 0;
    // With nothing above the packed objects, the table may shrink.
    if (t.top <= last + 1) {
        t.top = PackedTop(cursor, last);
        GC_ShrinkSlotTable();
    }
    // The allocator skips occupied entries, so one range covers the rest.
    t.freeRangeCount = 0;
    GC_PushFreeSlotRange(std::max(cursor, 0), t.capacity - 1);
}

}  // namespace

namespace {

constexpr int32_t kUnitsPerClockCheck = 64;

}  // namespace

GCStepBudget::GCStepBudget(int64_t start, int64_t micros, int64_t least, int64_t capMicros)
    : m_end(start + micros), m_cap(start + capMicros), m_least(least), m_nextCheck(kUnitsPerClockCheck)
{
}

bool GCStepBudget::LookAtClock()
{
    m_nextCheck = m_done + kUnitsPerClockCheck;
    const int64_t now = os::Clock_Micros();
    m_stopped = (now > m_end && m_done >= m_least) || now > m_cap;
    return m_stopped;
}

void GC_BeginSweep(bool deferred)
{
    GCPartTimer timer(GC_PART_SWEEP);
    g_GC.passDeferred = deferred;
    g_GC.phase = GC_PHASE_SWEEP;
    g_GC.sweepLive = g_GCSlotTable.count;
    g_GC.sweepMet = g_GC.sweepCollected = g_GC.sweepMarked = 0;
    g_GC.sweepWord = g_GCSlotTable.excludedLow >> 5;
    g_GC.sweepSpan = g_GCSlotTable.excludedHigh - g_GCSlotTable.excludedLow;
    // A gray entry was lost, or a dead target could not be listed: better
    // to keep every dead object one more pass.
    if (g_GC.overflow || !ClearDeadWeakTargets()) {
        g_GC.sweepWord = LastPassWord() + 1;
    } else if (deferred) {
        GCWorker_RequestSweep();
    }
}

// The objects are not touched: they are flagged remembered already. An
// entry copied costs a unit, and so do sixteen looked at.
bool GC_DrainAgeing(GCStepBudget& budget)
{
    if (g_GC.ageingInto < 0) return true;
    GCPartTimer timer(GC_PART_AGE);
    GCObjectSet& from = g_GC.ageing;
    GCObjectSet& to = g_GC.generations[g_GC.ageingInto].remembered;
    for (int32_t& i = g_GC.ageingCursor; from.Entries() && i < from.Capacity();) {
        const PtrHashEntry<CScriptObject>& e = from.Entries()[i++];
        int32_t units = (i & 15) == 0 ? 1 : 0;
        if (e.hash > 0) {
            to.Insert(e.value, e.value);
            ++units;
        }
        if (budget.Spent(units) && i < from.Capacity()) return false;
    }
    if (budget.IsUnlimited()) {
        from.Free();
        from.Rehash(kGCSetInitialCapacity);
    } else {
        GCWorker_FreeSetTable(from);
    }
    g_GC.ageingInto = -1;
    return true;
}

void GC_FinishAgeing()
{
    GCStepBudget unlimited = GCStepBudget::Unlimited();
    GC_DrainAgeing(unlimited);
}

void GC_ClearSweptObject(CScriptObject* object)
{
    object->m_gcSlot = -1;
    if (object->m_objectKind == OBJECT_KIND_METHOD) return;
    object->m_generation = 0;
    object->m_className = nullptr;
    object->m_prototype = nullptr;
    object->m_flags = OBJ_EXTENSIBLE;
}

bool GC_SweepStep(GCStepBudget& budget)
{
    const int32_t generation = g_GC.passGeneration;
    if (g_GC.phase == GC_PHASE_SWEEP) {
        if (GCWorker_SweepUnderWay() && !TakeWorkerSweep(budget)) return false;
        if (!SweepWords(budget)) return false;
        // The worker may have stopped since the sweep began.
        FreeDeadObjects(g_GC.passDeferred && g_GCWorker.active);
        if (generation >= 2) AgeRememberedSets(generation);
        if (!ShouldCompact(generation, g_GC.sweepMarked) || !BeginCompaction(generation)) {
            g_GC.phase = GC_PHASE_AGE;
        }
    }
    if (g_GC.phase == GC_PHASE_AGE) return GC_DrainAgeing(budget);
    if (!CompactSlots(budget) || !GC_DrainAgeing(budget)) return false;
    GCPartTimer timer(GC_PART_END);
    EndCompaction();
    return true;
}
