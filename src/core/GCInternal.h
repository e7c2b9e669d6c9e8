// The collector's own state, shared by its sources (GarbageCollector.cpp,
// GCSweep.cpp, GCObjects.cpp, GCWorker.cpp, WriteBarrier.cpp,
// GCOwnerStack.cpp) and read
// by its tests: the slot table, the pass state with its gray list and
// bitmap, the generations with their remembered sets, and the hand-over to
// the freeing worker. Nothing outside the collector includes it.
#pragma once

#include "core/GCObjects.h"
#include "core/HashMap.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

// --- Memory -----------------------------------------------------------------

// How the collector's own lists and bitmap are made and resized: keeps
// what the old and the new size share and leaves the rest as it is (a
// large block is not copied into a fresh zeroed one); null when memory ran
// out, the block then unchanged. It never raises, so the worker may use it.
// Tests replace it to run out of memory.
extern void* (*g_GCResize)(void* block, size_t bytes);

// Resizes one of the collector's blocks from oldBytes to bytes, keeping what
// both share; the rest is zero. False when memory ran out (the block is
// unchanged then); with raise, after the memory report and the raise of
// "Memory allocation failed" (main thread only: on the worker an exception
// would end the process).
bool GC_ResizeBlock(void** block, size_t oldBytes, size_t bytes, bool raise);
// The same without the zeroing: the resized block, or null (the block
// unchanged) when memory ran out.
void* GC_GrowBlock(void* block, size_t bytes, bool raise);
// Gives back a block made by the above (null is fine).
void GC_FreeBlock(void* block);

// Doubles a growable array (from 1), keeping its items; the new part is
// left as it is. As GC_ResizeBlock when memory runs out.
template <class T>
bool GrowDoubling(T*& items, int32_t& capacity, bool raise = true)
{
    const int64_t grown = capacity ? int64_t{capacity} * 2 : 1;
    // Past what the count can hold: as if memory ran out.
    const size_t bytes = grown > INT32_MAX ? SIZE_MAX : static_cast<size_t>(grown) * sizeof(T);
    void* block = GC_GrowBlock(items, bytes, raise);
    if (!block) return false;
    items = static_cast<T*>(block);
    capacity = static_cast<int32_t>(grown);
    return true;
}

// A list that grows a block of kPerBlock items at a time, its blocks
// staying where they are: growing never copies the items (a list of
// hundreds of thousands took a step milliseconds to move, most of them
// first touches of the new pages), and blocks are kept for reuse.
template <class T, int32_t kPerBlock>
struct GCBlockList {
    static_assert(kPerBlock > 0 && (kPerBlock & (kPerBlock - 1)) == 0, "the index splits by shifting");

    T** blocks = nullptr;
    int32_t blockCount = 0;  // made so far
    int32_t blockCapacity = 0;
    int32_t count = 0;

    T& operator[](int32_t i) { return blocks[static_cast<uint32_t>(i) / kPerBlock][static_cast<uint32_t>(i) % kPerBlock]; }
    const T& operator[](int32_t i) const
    {
        return blocks[static_cast<uint32_t>(i) / kPerBlock][static_cast<uint32_t>(i) % kPerBlock];
    }
    int32_t Capacity() const { return blockCount * kPerBlock; }

    // False when memory ran out (the item is not listed); with raise, as
    // GC_ResizeBlock's.
    bool Push(const T& item, bool raise = false)
    {
        if (count == Capacity() && !AddBlock(raise)) return false;
        (*this)[count++] = item;
        return true;
    }
    bool AddBlock(bool raise)
    {
        if (blockCount == blockCapacity && !GrowDoubling(blocks, blockCapacity, raise)) return false;
        void* block = GC_GrowBlock(nullptr, sizeof(T) * kPerBlock, raise);
        if (!block) return false;
        blocks[blockCount++] = static_cast<T*>(block);
        return true;
    }
    // Drops the first `whole` blocks' items: the blocks go to the end as
    // they are, and the rest keeps its order.
    void DropBlocks(int32_t whole)
    {
        std::rotate(blocks, blocks + whole, blocks + blockCount);
        count -= whole * kPerBlock;
    }
    // Gives the blocks back.
    void Free()
    {
        for (int32_t i = 0; i < blockCount; ++i) GC_FreeBlock(blocks[i]);
        GC_FreeBlock(blocks);
        blocks = nullptr;
        blockCount = blockCapacity = count = 0;
    }
};

// Fetches the cache line at p ahead of its use (null or stale pointers are
// fine: nothing is read). The compiler may take a helper that only calls
// __builtin_prefetch for one without effects and drop the calls to it;
// the volatile statement keeps them.
inline void GC_Fetch(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
    asm volatile("" : : "r"(p));
#endif
}

// --- Object slot table ---------------------------------------------------
//
// Slots are reused through a stack of free ranges and a lowest-free hint so
// that the bitmap stays dense. While a pass works on [excludedLow,
// excludedHigh) no slot there is handed out.

struct GCSlotRange {
    int32_t first;
    int32_t last;
};

struct GCObjectSlotTable {
    CScriptObject** entries = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t hint = 0;
    // One past the highest slot handed out since the last compaction: loops
    // over the objects stop here rather than at the capacity.
    int32_t top = 0;
    // Slots handed out since the table was made: the collector's steps pay
    // for what was allocated between them.
    int64_t allocations = 0;
    // The highest slot handed out since the compaction under way began.
    int32_t highestSinceCompaction = -1;
    GCSlotRange* freeRanges = nullptr;
    int32_t freeRangeCount = 0;
    int32_t freeRangeCapacity = 0;
    int32_t excludedLow = 0;  // empty when excludedHigh <= excludedLow
    int32_t excludedHigh = 0;
    // Free ranges met inside the excluded range, set aside until it ends.
    GCSlotRange* parked = nullptr;
    int32_t parkedCount = 0;
    int32_t parkedCapacity = 0;
};

extern GCObjectSlotTable g_GCSlotTable;

// Pushes a free range on the table's stack (the compaction resets the stack).
void GC_PushFreeSlotRange(int32_t first, int32_t last);
// The excluded range has ended: the free ranges set aside in it are
// offered again.
void GC_RestoreParkedSlotRanges();
// Empties the table (tests and in-process restart).
void GC_ResetSlotTable();
// After a compaction has packed the objects below `top`: gives most of a
// table that is seven eighths empty back, keeping `top` x 4 entries (at
// least the first growth's). Leaves the table as it was when memory is short.
void GC_ShrinkSlotTable();

// --- Generations and remembered sets ------------------------------------------

// Remembered sets: pointer-keyed Robin-Hood sets whose key and value are the
// object itself.
using GCObjectSet = PtrHashMap<CScriptObject>;

constexpr int32_t kGCSetInitialCapacity = 16;
// The highest generation marking may enter when nothing restricts it.
constexpr int32_t kGCUnrestricted = 5;
constexpr float kGCInitialRatio = 4096.0f;

// The capacity a mostly empty set shrinks to: the smallest power of two not
// below least or count x 1.6666666.
inline int32_t GC_ShrunkCapacity(int32_t count, int32_t least)
{
    const auto wanted = static_cast<int32_t>(static_cast<double>(count) * 1.6666666);
    return RoundUpPow2(wanted > least ? wanted : least);
}

struct GCGeneration {
    // What a pass over this generation treats as roots.
    GCObjectSet remembered{kGCSetInitialCapacity};
    // Engine-held objects queued at every step of a pass over this generation.
    CScriptObject** extraRoots = nullptr;
    int32_t extraRootCount = 0;
    int32_t extraRootCapacity = 0;
    int32_t index = 0;
    int32_t lastPass = -1;  // number of the last pass that collected it
    int32_t markedBaseline = 0;
    int32_t collectedAtFirstPass = 0;
    int32_t marked = 0;     // in its last pass
    int32_t collected = 0;  // in its last pass
    float ratio = kGCInitialRatio;  // collected per marked
    int64_t timeMicros = 0;  // of its passes; cleared when a new one starts
    int64_t units = 0;  // of work its last pass did (0: none yet)
};

// True when the object is in generation g's remembered set (or on its way
// there).
bool GC_IsRemembered(int32_t generation, const CScriptObject* object);

// GC_ForgetRemembered for the sweep: probes only the sets that can hold the
// object (each probe is a cache miss, and most dead objects are young).
void GC_ForgetRememberedSwept(CScriptObject* object);

// Fetches the entries that GC_ForgetRememberedSwept will probe (the sweep
// removes each dead object). Only reads.
void GC_PrefetchRemembered(const CScriptObject* object);
// The same for an object in the sets of generations 0..highest, without
// reading the object.
void GC_PrefetchRememberedByAddress(const CScriptObject* object, int32_t highest);

// --- Pass state -----------------------------------------------------------------

// MARKING: a pass is under way; its phase says which part.
enum GCState : int32_t {
    GC_STATE_IDLE = 0,
    GC_STATE_MARKING = 1,
};

// A pass marks, runs the dead objects' dispose methods (marking still
// goes on), then sweeps its slots, then (when they are sparse or it ages
// survivors) packs them, or else ends the copy of a remembered set that it
// began; each part in steps across frames.
enum GCPhase : int32_t {
    GC_PHASE_MARK = 0,
    GC_PHASE_FINALISE = 1,
    GC_PHASE_SWEEP = 2,
    GC_PHASE_COMPACT = 3,
    GC_PHASE_AGE = 4,
};

// Arrays longer than this are read a piece at a time as marking runs dry,
// their children copied aside unseen, and queued from there this many at a
// time.
constexpr int32_t kGCLongArray = 256;
// Items of a long array read at a time.
constexpr int32_t kGCArrayPiece = 8192;

// An object to mark; forced entries are marked whatever their generation.
struct GCGrayEntry {
    CScriptObject* object;
    bool forced;
};

// A growable list of object pointers (doubling from 1).
struct GCObjectList {
    CScriptObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    // False when memory ran out (nothing raised; the object is not listed).
    bool Push(CScriptObject* object);
    void Free();
};

// The long arrays marked in this pass, read a piece at a time: the one
// being read (up to `read`) and those waiting; and the children read from
// them (an object's address, or an array record's with the low bit set),
// waiting to be queued. What is stored into a marked array goes through the
// barrier, but the program also moves items without it (deletes, inserts,
// shuffles): a move from the part not read yet into the part read would
// hide an item, so an array that is about to change so is read to its end
// at once (GC_ArrayItemsMoving). An array not begun is read as it is then.
struct GCArrayItems {
    uintptr_t* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t queued = 0;
    CScriptObject* reading = nullptr;  // the holder of the array being read
    int32_t read = 0;
    GCObjectList waiting;  // holders
};

// Entries a block of the gray list holds: a long array's queued piece fits
// one.
constexpr int32_t kGCGrayBlockEntries = 4 * kGCLongArray;

// Marking takes entries from the front (before `processed` they are done
// with) and queues them at the back.
struct GCGrayList : GCBlockList<GCGrayEntry, kGCGrayBlockEntries> {
    int32_t processed = 0;
};

// The bitmap is made ahead of need for a slot table this many times its
// size, this many words (64 KiB) a step.
constexpr int32_t kGCBitmapAhead = 2;
constexpr int32_t kGCBitmapWordsAStep = 16384;

// What the pacing of automatic passes measures and plans (GCPacer.cpp).
struct GCPacing {
    // Slots handed out when the last frame's step began, and per frame,
    // smoothed.
    int64_t allocationsAtFrame = 0;
    double allocationRate = 0.0;
    // Units of work a step does per microsecond of its time, smoothed.
    double unitsPerMicro = 0.0;
    // Objects that survived the last pass over generations 0..3 or more
    // (before the first, the first pass's survivors), and the slots handed
    // out when the pass under way started.
    int32_t survivorsOfOldPass = 0;
    int64_t allocationsAtPassStart = 0;
    // The slot count by which the next old pass is to have ended; the one
    // at which it starts as planned when the last pass ended (sooner if the
    // allocation rate grows); the one at which the next young pass starts.
    int32_t heapGoal = 0;
    int32_t oldPassAt = 0;
    int32_t youngPassAt = 0;
    // The pass under way: its generations 0..passGeneration, the slot
    // count by which it is to have ended, and the units its steps have
    // done.
    int32_t passGeneration = 0;
    int32_t passEndsBy = 0;
    int64_t passUnits = 0;
};

struct GCCollector {
    GCCollector()
    {
        for (int32_t i = 0; i < kGCGenerationCount; ++i) generations[i].index = i;
    }

    GCState state = GC_STATE_IDLE;
    GCPhase phase = GC_PHASE_MARK;
    int32_t targetGeneration = 0;  // P of the next automatic pass
    int32_t passGeneration = 0;    // P of the pass under way
    int32_t passCounter = 0;
    int32_t lastCollected = -1;
    bool collectedThisFrame = false;
    bool inPass = false;  // a dispose method must not start another pass

    // One bit per slot-table entry.
    uint32_t* bitmap = nullptr;
    int32_t bitmapWords = 0;
    int32_t bitCount = 0;
    // The larger bitmap a grown slot table will want, made ahead of need
    // and cleared a piece a step (made again when the table outgrows it);
    // it takes the bitmap's place when a pass starts once all of it is
    // clear, or as much as the table wants when the bitmap is short.
    uint32_t* nextBitmap = nullptr;
    int32_t nextBitmapWords = 0;
    int32_t nextBitmapCleared = 0;

    GCGrayList gray;
    GCArrayItems arrayItems;
    // The gray list or the bitmap could not grow: this pass must not sweep.
    bool overflow = false;

    GCGeneration generations[kGCGenerationCount];
    // Objects whose dispose method ran in this pass: they outlive it.
    GCObjectList finalised;
    // Dead objects of a sweep that the worker must not empty.
    GCObjectList mainThreadFrees;
    // Objects some weak reference points at: when marking ends, the
    // references to the dead ones are cleared at once, however many steps
    // the sweep that frees them takes.
    GCObjectSet weakTargets{kGCSetInitialCapacity};
    GCObjectList doomedTargets;
    // Remembered entries moving into generation ageingInto's set (-1:
    // none) across steps, the entries before the cursor copied already: up
    // a generation while the compaction runs, or into the small table of
    // a large set that a new pass shrinks.
    GCObjectSet ageing{kGCSetInitialCapacity};
    int32_t ageingInto = -1;
    int32_t ageingCursor = 0;

    // The next bitmap word whose dead objects' dispose methods run.
    int32_t finaliseWord = 0;
    // The sweep under way: the next bitmap word, the objects met (it stops
    // once it has met every object live at its start) and what it found.
    bool passDeferred = false;  // its dead objects go to the worker
    int32_t sweepWord = 0;
    int32_t sweepLive = 0;
    int32_t sweepMet = 0;
    int32_t sweepCollected = 0;
    int32_t sweepMarked = 0;
    int32_t sweepSpan = 0;  // of the pass range
    // The compaction under way: the next slot it looks at, its last one
    // and the last slot it has packed.
    int32_t compactSlot = 0;
    int32_t compactLast = -1;
    int32_t compactCursor = -1;
    // The last slot of the free range that offers the hole between the
    // packed objects and compactSlot to new objects (-1: none yet).
    int32_t compactHoleEnd = -1;
    GCPacing pacing;

    // Switches.
    bool enabled = true;
    bool requested = false;
    bool headless = false;
    bool multithreaded = true;
    int64_t budgetMicros = kGCDefaultBudgetMicros;

    // Statistics of the last completed pass.
    int64_t frame = 0;  // GC_Collect calls
    int64_t passStartMicros = 0;
    int64_t lastPassMicros = 0;
    int64_t lastPassFrame = 0;
};

extern GCCollector g_GC;

// The generation the object has as soon as the compaction under way has
// passed it. A compaction ages survivors over several steps, but the
// remembered sets have aged at once as it began; the write barrier and the
// statistics see the generations as changed all at once, so that no
// old-to-young link goes unrecorded.
inline int32_t GC_EffectiveGeneration(const CScriptObject* object)
{
    const int32_t g = object->m_generation;
    if (g_GC.phase != GC_PHASE_COMPACT || g >= g_GC.passGeneration - 1) return g;
    const int32_t slot = object->m_gcSlot;
    return slot >= g_GC.compactSlot && slot <= g_GC.compactLast ? g + 1 : g;
}

// The highest generation whose remembered set can hold the object. A child
// is remembered in its own generation's set, a holder in the sets below its
// own, the global object in the oldest (its own), and the sets age with
// their objects; generations never fall. So an object is in no set above
// its generation.
inline int32_t GC_HighestRememberingSet(const CScriptObject* object)
{
    return std::clamp(GC_EffectiveGeneration(object), 0, kGCGenerationCount - 1);
}

// One pass over generations 0..P, or one step of it while it marks
// incrementally. A forced pass ignores the budget and waits for the worker.
void GC_CollectGenerations(int32_t generation, int32_t passNumber, bool forced);

// The bits of bitmap word w that lie in [low, high).
inline uint32_t GC_WordMask(int32_t w, int32_t low, int32_t high)
{
    const int32_t base = w << 5;
    uint32_t mask = ~0u;
    if (base < low) mask &= ~0u << (low - base);
    if (base + 32 > high) mask &= ~0u >> (base + 32 - high);
    return mask;
}

// The union [first, last] of the slot ranges of generations 0..P (empty
// when last < first).
void GC_GenerationSlots(int32_t generation, int32_t* first, int32_t* last);

// --- Profile -------------------------------------------------------------------------
//
// The longest single piece of each part of the collector's steps since the
// profile was last cleared (what bounds a frame's pause), and the time of
// all of them. The benchmark reads and clears it.

enum GCPart : int32_t {
    GC_PART_START,     // a pass's start: sets shrunk, bitmap, remembered set, roots
    GC_PART_FLUSH,     // the main thread's share of the worker's last hand-over
    GC_PART_MARK,      // draining the gray list
    GC_PART_FINALISE,  // dispose methods
    GC_PART_SWEEP,
    GC_PART_HANDOVER,  // the sweep's dead objects to the worker, or freed here
    GC_PART_AGE,       // remembered sets moving up a generation
    GC_PART_COMPACT,
    GC_PART_END,       // the compaction's end: the slot table shrinks
    GC_PART_TRIM,      // memory given back after a pass that freed much
    GC_PART_COUNT,
};

struct GCProfile {
    int64_t longestMicros[GC_PART_COUNT] = {};
    int64_t totalMicros[GC_PART_COUNT] = {};
    // The longest piece, and the time of all, in the main thread's
    // processor time when a processor clock is set (on a loaded machine a piece's wall time holds
    // whatever the scheduler ran meanwhile).
    int64_t longestProcessorMicros[GC_PART_COUNT] = {};
    int64_t totalProcessorMicros[GC_PART_COUNT] = {};
    // The calling thread's processor time in microseconds; null (the
    // program): not read. The benchmark sets it.
    int64_t (*processorClock)() = nullptr;
};

extern GCProfile g_GCProfile;

// Times one piece of a part for the profile.
class GCPartTimer {
public:
    explicit GCPartTimer(GCPart part);
    ~GCPartTimer();
    GCPartTimer(const GCPartTimer&) = delete;
    GCPartTimer& operator=(const GCPartTimer&) = delete;

private:
    GCPart m_part;
    int64_t m_start;
    int64_t m_processorStart = 0;
};

// --- Sweep and compaction (GCSweep.cpp) ------------------------------------------

// What a step may do, in units of work (entries marked, objects swept or
// packed, 32 slots looked at, cells flushed). It reads the clock every 64
// units and stops once past its time with at least `least` units done,
// and past its cap whatever it has done. Phases that follow each other in a
// step share one budget.
class GCStepBudget {
public:
    GCStepBudget(int64_t start, int64_t micros, int64_t least, int64_t capMicros);
    // A forced pass: never stops.
    static GCStepBudget Unlimited() { return GCStepBudget(); }

    // Counts units done; true once the step must stop (and from then on).
    // Inline: marking and the sweep call it for every unit.
    bool Spent(int32_t units)
    {
        m_done += units;
        if (m_stopped || m_done < m_nextCheck) return m_stopped;
        return LookAtClock();
    }
    bool Stopped() const { return m_stopped; }
    int64_t Done() const { return m_done; }
    bool IsUnlimited() const { return m_nextCheck == INT64_MAX; }

private:
    GCStepBudget() = default;
    // The check every kUnitsPerClockCheck units.
    bool LookAtClock();

    int64_t m_end = INT64_MAX;
    int64_t m_cap = INT64_MAX;
    int64_t m_least = INT64_MAX;
    int64_t m_done = 0;
    int64_t m_nextCheck = INT64_MAX;
    bool m_stopped = false;
};

// Copies the ageing set's entries into generation ageingInto's set from the
// cursor on (see GCCollector::ageing); false when the budget stopped it.
// Compaction steps drain it, and so do marking steps: a large remembered
// set that a new pass shrinks is copied into its small table that way,
// before marking may end. A pass ends with no copy under way.
bool GC_DrainAgeing(GCStepBudget& budget);
// The same at once.
void GC_FinishAgeing();

// Marking has ended: clears the weak references to the pass's dead objects
// (the sweep may take several steps, and nothing may reach them meanwhile)
// and starts the sweep. Deferred: the dead objects go to the worker.
void GC_BeginSweep(bool deferred);
// A step of the sweep and of the compaction that may follow it; true once
// both are done. The dead objects have then been handed over or freed.
bool GC_SweepStep(GCStepBudget& budget);

// --- Pacing (GCPacer.cpp) -----------------------------------------------------------
//
// Automatic passes come in bursts: a pass's steps each run the pace (eight
// budgets), so that it ends in few frames, and an old pass starts as late as
// still lets it end, at that pace, by the heap goal (twice what the last
// old pass left); young passes start once a fifth of that has been
// allocated since the last pass. The frames between passes pay nothing
// for them. A step also does at least its share of the pass's remaining
// work over the frames left before the goal, and past the goal the steps
// stretch (at most twice), so that the heap stays near its goal.

// The least heap goal, in objects.
constexpr int32_t kGCLeastHeapGoal = 16384;

// Once a frame, before the step: measures the allocation since the last.
void GCPacer_NoteFrame();
// Whether the next automatic pass, over generations 0..*generation, is
// due; an old pass due raises *generation to 3.
bool GCPacer_PassDue(int32_t* generation);
// The budget of a step of the pass under way, started at `start`.
GCStepBudget GCPacer_StepBudget(int64_t start);
// A step that took `micros` has ended.
void GCPacer_StepEnded(const GCStepBudget& budget, int64_t micros);
// A pass over generations 0..generation starts: its work is counted from
// here.
void GCPacer_PassStarted(int32_t generation);
// The pass over generations 0..generation has ended: plans the next.
void GCPacer_PassEnded(int32_t generation);
// Forgets what was measured (GC_Reset): the next pass starts at once.
void GCPacer_Reset();

// --- The freeing worker -----------------------------------------------------------
//
// A thread that sweeps a pass's slots (GCWorkerSweep), then empties the
// dead objects and destroys the dead arrays that the pass handed over, so
// that the frame does not pay for it.
//
// Two counters synchronise the hand-overs. The main thread fills the
// lists, then raises `requested`; it does not touch them again before it has
// seen `done` catch up. The worker raises `done` (a release store) when it
// has finished. In between, the worker owns the handed-over objects (no
// longer in the slot table), the deferred record and the recycled lists.

struct GCRecycledList {
    CScriptObject* head = nullptr;
    CScriptObject* tail = nullptr;
    int32_t count = 0;
};

// A dead object the worker's sweep found, for the main thread to take out
// of the slot table.
struct GCSweptObject {
    CScriptObject* object;
    int32_t slot;
    // The highest remembered set that may hold it (-1: it is in none), or
    // kGCSweptOnMainThread: the main thread looks at the object itself.
    int32_t remembered;
};

constexpr int32_t kGCSweptOnMainThread = -2;

enum GCSweepState : int32_t {
    kGCSweepNone,   // none, or the main thread took it back before the worker began
    kGCSweepAsked,  // by the main thread
    kGCSweepBegun,  // the worker reads
    kGCSweepFound,  // for the main thread to take
};

// Slot-table blocks that may wait for the worker's sweep to end.
constexpr int32_t kGCRetiredBlocks = 4;

// The sweep of a pass's slots done by the worker: it walks the bitmap and
// lists the dead objects with what the main thread needs to know of them,
// so that the main thread takes them out of the table without a cache miss
// apiece. The slot table's entries in the pass range do not change
// meanwhile (no object is put there or taken out); a table that grows
// keeps its old block, which the worker reads, until the sweep is taken.
// Apart from the hand-overs: a held-up worker holds no pass back (the main
// thread takes the sweep back, see GCWorker_TakeSweepBack), and the next
// hand-over comes after the sweep.
struct GCWorkerSweep {
    // The one synchronisation: the main thread asks (a release store), the
    // worker begins (an exchange) and has found (a release store), or the
    // main thread takes the sweep back before the worker began.
    std::atomic<int32_t> state{kGCSweepNone};
    // Set by the main thread before it asks: the frame, and the pass.
    int64_t frame = 0;
    CScriptObject* const* entries = nullptr;
    const uint32_t* bitmap = nullptr;
    int32_t low = 0;  // the pass range [low, high)
    int32_t high = 0;
    int32_t generation = 0;
    int32_t firstWord = 0;
    int32_t live = 0;  // it stops once it has met this many objects
    // Filled by the worker: the dead objects of the words before endWord.
    GCSweptObject* found = nullptr;
    int32_t foundCount = 0;
    int32_t foundCapacity = 0;
    int32_t endWord = 0;
    int32_t met = 0;
    int32_t marked = 0;
    // Main thread: the found objects taken so far, and the slot-table blocks
    // that grew away while the worker read them (freed once it is done).
    int32_t taken = 0;
    void* retired[kGCRetiredBlocks] = {};
    int32_t retiredCount = 0;
};

// Objects a block of the dead objects' list holds.
constexpr int32_t kGCDeferredBlockObjects = 1024;

// The dead objects waiting for the worker, in blocks that stay where they
// are: the list grows a block at a time, so that a sweep's step never
// copies the whole list (a list of millions took tens of milliseconds to
// move). Blocks are kept for the next passes.
struct GCDeferredObjects : GCBlockList<CScriptObject*, kGCDeferredBlockObjects> {
    // Drops the first n; the rest move to the front in their order (whole
    // blocks dropped go to the end as they are).
    void DropFirst(int32_t n);
};

// Large tables the collector has done with (a drained ageing set's):
// freeing one gives its pages back, which took milliseconds of a step.
// While the worker runs, up to this many wait for its next hand-over.
constexpr int32_t kGCTablesFreedLater = 4;

struct GCWorkerState {
    std::atomic<int32_t> requested{0};
    std::atomic<int32_t> done{0};
    // Dead objects of the pass being handed over; the first handedOver are
    // the worker's.
    GCDeferredObjects objects;
    int32_t handedOver = 0;
    GCDeferredList deferred;
    // Microseconds the worker worked in its last iteration.
    std::atomic<int64_t> workMicros{0};
    // Plain objects the worker emptied for reuse, per kind.
    GCRecycledList recycled[kObjectKindCount];
    CThread* thread = nullptr;
    // Copied from the multithreaded switch at each pass (and only while a
    // worker thread runs).
    bool active = false;
    // The main thread's tables waiting for the next hand-over, and those
    // handed over (the worker's until done).
    GCObjectSet* tablesWaiting[kGCTablesFreedLater] = {};
    int32_t tablesWaitingCount = 0;
    GCObjectSet* tablesHandedOver[kGCTablesFreedLater] = {};
    int32_t tablesHandedOverCount = 0;
    GCWorkerSweep sweep;
};

extern GCWorkerState g_GCWorker;

// The worker's body: frees handed-over work, pacing itself to the frame.
int64_t GC_FreeThread(CThread* thread);
bool GC_WorkerRunning();
// The frame period the worker paces itself to, from the game speed hook
// (at least 1 frame per second).
int64_t GCWorker_FramePeriodMicros();

// Main thread:

// Appends a dead object (already out of the slot table) for the worker.
void GCWorker_Defer(CScriptObject* object);
// Empties one dead object into the deferred record here, while the worker
// is idle: for objects whose release must happen on the main thread.
void GCWorker_FreeObjectHere(CScriptObject* object);
// Does a hand-over's work here instead of on the worker (which is idle),
// flushes, and destroys the dead arrays last, once nothing can still
// release a reference to them.
void GCWorker_FreeHere();
// Hands the dead objects and pending arrays over; false when there was
// nothing to hand over.
bool GCWorker_HandOver();
// True while handed-over work is unfinished.
bool GCWorker_Busy();
// Waits until the worker has finished its hand-over and its sweep (doing
// them here when no worker thread runs), then runs GC_FlushDecRefList.
void GC_WaitForWorkerAndFlush();
// Main-thread half of deferred freeing: recycled objects go back to their
// free lists, deferred strings and arrays are released, cells returned.
// Only after the worker has finished.
void GC_FlushDecRefList();
// The same in steps, a cell a unit of the step's budget; false when the
// budget stopped it, and the rest waits for the next call. No new
// hand-over until it returned true.
bool GC_FlushDecRefListStep(GCStepBudget& budget);
// Value cells waiting for the flush.
int32_t GCWorker_PendingCells();
// True from a hand-over until its flush has finished.
bool GCWorker_FlushPending();
// True when every dead object and array handed over or waiting has been
// freed and flushed.
bool GCWorker_AllFreed();
// Empties the set, giving its table back: at the worker's next hand-over
// while the worker is active (when there is room), else here.
void GCWorker_FreeSetTable(GCObjectSet& set);
// Frees the tables waiting for a hand-over here (the worker is idle).
void GCWorker_FreeWaitingTables();
// Destroys the arrays that wait in the deferred record. On the worker, or
// on the main thread while the worker is idle.
void GCWorker_DestroyArrays();

// The sweep on the worker (GCWorker.cpp). Main thread: asks the idle
// worker to sweep the pass range from the sweep's next word.
void GCWorker_RequestSweep();
// True from the request until the main thread has taken what the worker
// found or taken the sweep back.
bool GCWorker_SweepUnderWay();
// True while the worker may still read the slot table for the sweep.
bool GCWorker_SweepReading();
// True once the worker has found the dead objects (g_GCWorker.sweep).
bool GCWorker_SweepFound();
// Takes the sweep back from a worker that has not begun it; true when the
// main thread sweeps then.
bool GCWorker_TakeSweepBack();
// Takes the sweep back, or waits until the worker has found what it looks
// for (a worker thread that no longer runs never begins).
void GCWorker_AwaitSweep();
// The main thread has taken every object found.
void GCWorker_SweepTaken();
// A slot-table block that grew away: freed once the worker's sweep that
// may read it has been taken.
void GCWorker_RetireTableBlock(void* block);
// Worker: the sweep asked for.
void GCWorker_Sweep();

// What the sweep does to an object it takes out of the slot table, on the
// main thread or (for the worker's sweep) on the worker before emptying it:
// it has no slot and no generation, class or prototype any more.
void GC_ClearSweptObject(CScriptObject* object);
// The main thread's half of taking a dead object out of the remembered
// sets: removes it from the sets of generations 0..highest (and the ageing
// set) by its address alone. Its flag stays; the worker clears it.
void GC_ForgetRememberedByAddress(CScriptObject* object, int32_t highest);
