#include "core/GarbageCollector.h"

#include "core/ArrayObject.h"
#include "core/GCInternal.h"
#include "core/MemoryManager.h"
#include "core/MemoryTrim.h"
#include "core/ObjectOps.h"
#include "core/RValue.h"
#include "core/ScriptArray.h"
#include "core/ScriptMethod.h"
#include "core/ScriptObject.h"
#include "os/Clock.h"
#include "core/VariableNames.h"

#include <algorithm>
#include <climits>
#include <cstring>

GCCollector g_GC;
GCProfile g_GCProfile;

GCPartTimer::GCPartTimer(GCPart part) : m_part(part), m_start(os::Clock_Micros())
{
    if (g_GCProfile.processorClock) m_processorStart = g_GCProfile.processorClock();
}

GCPartTimer::~GCPartTimer()
{
    const int64_t micros = os::Clock_Micros() - m_start;
    int64_t& longest = g_GCProfile.longestMicros[m_part];
    longest = std::max(longest, micros);
    g_GCProfile.totalMicros[m_part] += micros;
    if (!g_GCProfile.processorClock) return;
    const int64_t processor = g_GCProfile.processorClock() - m_processorStart;
    int64_t& longestProcessor = g_GCProfile.longestProcessorMicros[m_part];
    longestProcessor = std::max(longestProcessor, processor);
    g_GCProfile.totalProcessorMicros[m_part] += processor;
}

namespace {

GCHooks g_gcHooks;

constexpr int32_t kFullGeneration = kGCGenerationCount - 1;
// Remembered sets of this capacity or more shrink across steps.
constexpr int32_t kLargeSetShrunkInSteps = 16384;
// Copying an item aside costs about a thirty-second of marking an entry,
// queueing one about an eighth.
constexpr int32_t kItemsCopiedPerUnit = 32;
constexpr int32_t kItemsQueuedPerUnit = 8;
// Marking fetches in three stages so that the cache misses of an entry's
// object, of what it holds and of its children overlap with the marking of
// the entries before it: the object this many entries ahead,
constexpr int32_t kFetchAhead = 32;
// its variables or items this many,
constexpr int32_t kFetchContentsAhead = 16;
// and the children it will queue this many.
constexpr int32_t kFetchChildrenAhead = 8;

class InPassScope {
public:
    InPassScope() { g_GC.inPass = true; }
    ~InPassScope() { g_GC.inPass = false; }
    InPassScope(const InPassScope&) = delete;
    InPassScope& operator=(const InPassScope&) = delete;
};

// --- Gray list ----------------------------------------------------------------------------

// Entries before the processed index are done with: a full list whose
// first block or more is done moves those blocks to its end instead of
// growing.
bool MakeGrayRoom(GCGrayList& g)
{
    const int32_t done = g.processed / kGCGrayBlockEntries;
    if (done > 0) {
        g.DropBlocks(done);
        g.processed -= done * kGCGrayBlockEntries;
        return true;
    }
    // Until the list has grown, a lost entry could let the sweep take a
    // live object: the pass then frees nothing.
    const bool lost = g_GC.overflow;
    g_GC.overflow = true;
    if (!g.AddBlock(true)) return false;
    g_GC.overflow = lost;
    return true;
}

bool PushGray(CScriptObject* object, bool forced)
{
    GCGrayList& g = g_GC.gray;
    if (g.count == g.Capacity() && !MakeGrayRoom(g)) return false;
    g[g.count++] = {object, forced};
    return true;
}

bool IsLongArray(const CScriptObject* o)
{
    if (o->m_objectKind != OBJECT_KIND_ARRAY) return false;
    const ScriptArray* array = static_cast<const CArrayObject*>(o)->m_array;
    return array && array->items && array->length > kGCLongArray;
}

constexpr uintptr_t kArrayItemTag = 1;

// Room for n more items aside; false when memory ran out.
bool ReserveArrayItems(GCArrayItems& a, int32_t n)
{
    while (a.capacity - a.count < n) {
        if (!GrowDoubling(a.items, a.capacity)) return false;
    }
    return true;
}

// Copies the children of items [from, to) of a marked long array aside:
// reading its items in order is cheap, looking at what they hold is not.
// Returns the units.
int32_t CopyArrayItems(const ScriptArray* array, int32_t from, int32_t to)
{
    GCArrayItems& a = g_GC.arrayItems;
    if (!ReserveArrayItems(a, to - from)) {
        // An item not set aside could be swept while live: no sweep.
        g_GC.overflow = true;
        return 1;
    }
    for (int32_t i = from; i < to; ++i) {
        const RValue& item = array->items[i];
        switch (RValue_GetKind(&item)) {
        case RV_ARRAY:
            if (item.arr) a.items[a.count++] = reinterpret_cast<uintptr_t>(item.arr) | kArrayItemTag;
            break;
        case RV_OBJECT:
        case RV_ACCESSOR:
            if (item.obj) a.items[a.count++] = reinterpret_cast<uintptr_t>(item.obj);
            break;
        default:
            break;
        }
    }
    return 1 + (to - from) / kItemsCopiedPerUnit;
}

const ScriptArray* ArrayOf(const CScriptObject* holder)
{
    const ScriptArray* array = static_cast<const CArrayObject*>(holder)->m_array;
    return array && array->items ? array : nullptr;
}

// Reads the next piece of the long array being read, or begins the next
// waiting one; returns the units, 0 when none is left.
int32_t ReadArrayPiece()
{
    GCArrayItems& a = g_GC.arrayItems;
    if (!a.reading) {
        if (a.waiting.count == 0) return 0;
        a.reading = a.waiting.items[--a.waiting.count];
        a.read = 0;
    }
    const ScriptArray* array = ArrayOf(a.reading);
    const int32_t length = array ? array->length : 0;
    const int32_t to = std::min(length, a.read + kGCArrayPiece);
    const int32_t units = to > a.read ? CopyArrayItems(array, a.read, to) : 1;
    a.read = to;
    if (to >= length) a.reading = nullptr;
    return units;
}

bool ArraysRead()
{
    const GCArrayItems& a = g_GC.arrayItems;
    return a.queued == a.count && !a.reading && a.waiting.count == 0;
}

void ForgetArrays()
{
    GCArrayItems& a = g_GC.arrayItems;
    a.count = a.queued = 0;
    a.reading = nullptr;
    a.waiting.count = 0;
}

CScriptObject* ArrayItemObject(uintptr_t item)
{
    if (!(item & kArrayItemTag)) return reinterpret_cast<CScriptObject*>(item);
    return reinterpret_cast<const ScriptArray*>(item & ~kArrayItemTag)->holder;
}

// Queues up to kGCLongArray of the items set aside; returns the units, 0
// when none waited.
int32_t QueueArrayItems()
{
    GCArrayItems& a = g_GC.arrayItems;
    const int32_t end = std::min(a.count, a.queued + kGCLongArray);
    const int32_t n = end - a.queued;
    if (n == 0) {
        a.count = a.queued = 0;
        return 0;
    }
    for (; a.queued < end; ++a.queued) {
        CScriptObject* child = ArrayItemObject(a.items[a.queued]);
        // Unlisted, it could be swept while live: this pass must not sweep.
        if (child && !PushGray(child, false)) g_GC.overflow = true;
    }
    return 1 + n / kItemsQueuedPerUnit;
}

// A long array marks as an array holder does, but its items wait to be
// read a piece at a time, so that no entry holds one step up for the whole
// array. Marking then takes them one entry at a time; whatever is marked
// already, or too old, it skips.
void MarkLongArray(CScriptObject* holder)
{
    if (!holder->CScriptObject::Mark(g_GC.bitmap, g_GC.bitCount)) return;
    if (g_GC.arrayItems.waiting.Push(holder)) return;
    // No room to wait: read now.
    const ScriptArray* array = ArrayOf(holder);
    if (array) CopyArrayItems(array, 0, array->length);
}

// By value: marking queues more entries, which may move the list. Returns
// the work done in units.
int32_t MarkEntry(GCGrayEntry entry)
{
    if (entry.forced) g_GCObjects.force = true;
    CScriptObject* o = entry.object;
    if (!entry.forced && MadeThisCycle(o)) {
        // Queued from a long array's items, which are queued unseen.
    } else if (IsLongArray(o)) {
        MarkLongArray(o);
    } else {
        o->Mark(g_GC.bitmap, g_GC.bitCount);
    }
    o->m_flags &= ~OBJ_GRAY;
    return 1;
}

// Whether marking will go into the entry's object: what it will not
// enter is not worth fetching.
bool WillMark(const GCGrayEntry& entry)
{
    const CScriptObject* o = entry.object;
    return !MarkedThisCycle(o) &&
           (entry.forced || (o->m_generation <= g_GCObjects.maxMarkGeneration && !MadeThisCycle(o)));
}

// The variables of an object whose header has been fetched, or an
// array's items. Only reads.
void FetchContents(const GCGrayEntry& entry)
{
    if (!WillMark(entry)) return;
    const CScriptObject* o = entry.object;
    if (o->m_variables) {
        GC_Fetch(o->m_variables);
        GC_Fetch(reinterpret_cast<const char*>(o->m_variables) + 64);
    }
    if (o->m_objectKind != OBJECT_KIND_ARRAY) return;
    const ScriptArray* array = static_cast<const CArrayObject*>(o)->m_array;
    if (array && array->items) GC_Fetch(array->items);
}

// The children marking will look at as it queues them (their headers, or
// the records of their arrays): those of the variables, and of the first
// items of an array. Only reads.
void FetchChildren(const GCGrayEntry& entry)
{
    if (!WillMark(entry)) return;
    CScriptObject* o = entry.object;
    const auto fetch = [](const RValue* value) {
        switch (RValue_GetKind(value)) {
        case RV_ARRAY:
            GC_Fetch(value->arr);
            break;
        case RV_OBJECT:
        case RV_ACCESSOR:
            GC_Fetch(value->obj);
            break;
        default:
            break;
        }
    };
    if (o->m_variables) o->m_variables->ForEachCell(fetch);
    if (o->m_objectKind != OBJECT_KIND_ARRAY) return;
    const ScriptArray* array = static_cast<const CArrayObject*>(o)->m_array;
    if (!array || !array->items) return;
    const int32_t n = std::min(array->length, kFetchAhead);
    for (int32_t i = 0; i < n; ++i) fetch(&array->items[i]);
}

// Processes the gray list, fetching ahead (see kFetchAhead), and the items
// of long arrays a piece at a time as it runs dry; false when the budget
// stopped it first.
bool DrainGrayList(GCStepBudget& budget)
{
    GCPartTimer timer(GC_PART_MARK);
    GCGrayList& g = g_GC.gray;
    for (;;) {
        if (g.processed == g.count) {
            int32_t units = QueueArrayItems();
            if (units == 0) units = ReadArrayPiece();
            if (units == 0) return true;
            if (budget.Spent(units)) return false;
            continue;
        }
        const int32_t left = g.count - g.processed;
        if (left > kFetchAhead) GC_Fetch(g[g.processed + kFetchAhead].object);
        if (left > kFetchContentsAhead) FetchContents(g[g.processed + kFetchContentsAhead]);
        if (left > kFetchChildrenAhead) FetchChildren(g[g.processed + kFetchChildrenAhead]);
        if (budget.Spent(MarkEntry(g[g.processed++]))) return g.processed == g.count && ArraysRead();
    }
}

bool DrainGrayList()
{
    GCStepBudget unlimited = GCStepBudget::Unlimited();
    return DrainGrayList(unlimited);
}

// Objects queued but never processed keep their queued flag; without it they
// could never be queued again. Walks the live objects, not the list, whose
// objects may be gone.
void ClearQueuedFlags()
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.top; ++i) {
        if (t.entries[i]) t.entries[i]->m_flags &= ~OBJ_GRAY;
    }
}

// --- Bitmap and pass range ----------------------------------------------------------------

// Gives most of a bitmap back once the slot table has shrunk well below it.
void ShrinkBitmap(int32_t words)
{
    if (g_GC.bitmapWords <= 2 * words) return;
    void* shrunk = g_GC.bitmap;
    if (!GC_ResizeBlock(&shrunk, static_cast<size_t>(g_GC.bitmapWords) * sizeof(uint32_t),
                        static_cast<size_t>(words) * sizeof(uint32_t), false)) {
        return;
    }
    g_GC.bitmap = static_cast<uint32_t*>(shrunk);
    g_GC.bitmapWords = words;
}

int32_t WantedBitmapWords() { return (g_GCSlotTable.capacity + 31) / 32; }

// Makes the bitmap of `words` words that is to replace the bitmap, and
// clears up to `piece` more words of it; nothing when the bitmap is as
// large. False when memory ran out (raised with `raise`, which keeps what
// was cleared: without, a table that outgrew the bitmap being made starts
// a new one, as a copy of the old would touch every page at once).
bool ClearNextBitmap(int32_t words, int32_t piece, bool raise)
{
    GCCollector& c = g_GC;
    if (words <= c.bitmapWords) return true;
    if (c.nextBitmapWords < words) {
        if (!raise) {
            GC_FreeBlock(c.nextBitmap);
            c.nextBitmap = nullptr;
            c.nextBitmapWords = c.nextBitmapCleared = 0;
        }
        void* block = GC_GrowBlock(c.nextBitmap, static_cast<size_t>(words) * sizeof(uint32_t), raise);
        if (!block) return false;
        c.nextBitmap = static_cast<uint32_t*>(block);
        c.nextBitmapWords = words;
    }
    const int32_t end = c.nextBitmapWords - c.nextBitmapCleared > piece ? c.nextBitmapCleared + piece : c.nextBitmapWords;
    memset(c.nextBitmap + c.nextBitmapCleared, 0, static_cast<size_t>(end - c.nextBitmapCleared) * sizeof(uint32_t));
    c.nextBitmapCleared = end;
    return true;
}

// Between passes and at each step of one: a piece of a bitmap for a table
// grown to twice its size, so that when the table grows no step pays for
// clearing the whole of a large bitmap (a first touch of each page).
void ClearBitmapAhead() { ClearNextBitmap(kGCBitmapAhead * WantedBitmapWords(), kGCBitmapWordsAStep, false); }

// The bitmap made ahead of need replaces the bitmap once all of it is
// clear, or once as much as the table wants is when the bitmap is short;
// true when it did. The block may be larger than the words cleared.
bool TakeNextBitmap(int32_t wanted)
{
    GCCollector& c = g_GC;
    const int32_t cleared = c.nextBitmapCleared;
    const bool needed = wanted > c.bitmapWords && cleared >= wanted;
    if (!c.nextBitmap || (cleared < c.nextBitmapWords && !needed)) return false;
    GC_FreeBlock(c.bitmap);
    c.bitmap = c.nextBitmap;
    c.bitmapWords = cleared;
    c.nextBitmap = nullptr;
    c.nextBitmapWords = c.nextBitmapCleared = 0;
    return true;
}

// A pass starts: the bitmap covers the slot table (what of it was not made
// ahead in time is cleared now, as far as the table needs), its words for
// the table clear. True when the bitmap was replaced.
bool PrepareBitmap()
{
    const int32_t wanted = WantedBitmapWords();
    if (wanted > g_GC.bitmapWords) {
        // Flagged before the attempt, whose failure raises: a bitmap that
        // cannot cover the slot table overflows the pass as a lost gray
        // entry does.
        const bool lost = g_GC.overflow;
        g_GC.overflow = true;
        if (ClearNextBitmap(wanted, std::max(0, wanted - g_GC.nextBitmapCleared), true)) g_GC.overflow = lost;
    }
    const bool replaced = TakeNextBitmap(wanted);
    ShrinkBitmap(wanted);
    g_GC.bitCount = std::min(g_GCSlotTable.capacity, g_GC.bitmapWords * 32);
    // The bits past the table are never set.
    const int32_t used = std::min(wanted, g_GC.bitmapWords);
    if (g_GC.bitmap) memset(g_GC.bitmap, 0, static_cast<size_t>(used) * sizeof(uint32_t));
    return replaced;
}

// The union of the slot ranges of generations 0..P becomes the excluded
// range: the pass works there and no new object is put there.
void SetPassRange(int32_t generation)
{
    int32_t low;
    int32_t high;
    GC_GenerationSlots(generation, &low, &high);
    high = std::min(high, g_GC.bitCount - 1);
    g_GCSlotTable.excludedLow = high >= low ? low : 0;
    g_GCSlotTable.excludedHigh = high >= low ? high + 1 : 0;
}

void ClearPassRange()
{
    g_GCSlotTable.excludedLow = g_GCSlotTable.excludedHigh = 0;
    GC_RestoreParkedSlotRanges();
}

// Calls fn(object) for each occupied slot of bitmap word w in the pass
// range whose mark bit is clear; returns how many. The slot table may grow
// under fn.
template <class Fn>
int32_t ForEachUnmarkedIn(int32_t w, Fn fn)
{
    const int32_t base = w << 5;
    uint32_t clear = ~g_GC.bitmap[w] & GC_WordMask(w, g_GCSlotTable.excludedLow, g_GCSlotTable.excludedHigh);
    int32_t n = 0;
    while (clear) {
        const int32_t slot = base + __builtin_ctz(clear);
        clear &= clear - 1;
        if (CScriptObject* o = g_GCSlotTable.entries[slot]) {
            fn(o);
            ++n;
        }
    }
    return n;
}

// --- Starting a pass ----------------------------------------------------------------------

void AbandonPass()
{
    if (g_GC.state == GC_STATE_MARKING && g_GC.gray.processed < g_GC.gray.count) ClearQueuedFlags();
    g_GC.gray.count = g_GC.gray.processed = 0;
    ForgetArrays();
    g_GC.state = GC_STATE_IDLE;
    g_GC.phase = GC_PHASE_MARK;
    g_GC.finalised.count = 0;
    g_GCObjects.maxMarkGeneration = kGCUnrestricted;
    ClearPassRange();
}

// Listed without looking at the objects: a large set would cost a cache
// miss per entry in the pass's first step. Marking skips what it has marked
// already, so an object listed twice costs nothing more.
void QueueRememberedSet(int32_t generation)
{
    const GCObjectSet& set = g_GC.generations[generation].remembered;
    PtrHashEntry<CScriptObject>* entries = set.Entries();
    for (int32_t i = 0; entries && i < set.Capacity(); ++i) {
        if (entries[i].hash > 0) PushGray(entries[i].value, true);
    }
}

void StartPass(int32_t generation)
{
    ++g_GCObjects.cycle;
    g_GCObjects.maxMarkGeneration = generation;
    g_GC.passGeneration = generation;
    g_GC.generations[generation].timeMicros = 0;
    SetPassRange(generation);
    // Entries an abandoned pass left unprocessed.
    GCGrayList& g = g_GC.gray;
    for (int32_t i = g.processed; i < g.count; ++i) g[i].object->m_flags &= ~OBJ_GRAY;
    g_GC.state = GC_STATE_MARKING;
    g.count = g.processed = 0;
    ForgetArrays();
    g_GCObjects.markedCount = 0;
    g_GC.finalised.count = 0;
    g_GC.passStartMicros = os::Clock_Micros();
    // The set the pass starts from must be whole (a copy into it is under
    // way only when a forced pass has abandoned the pass that began it).
    if (g_GC.ageingInto == generation) GC_FinishAgeing();
    QueueRememberedSet(generation);
    // Whatever the generations say, the rooted objects are roots.
    if (g_GCRootHolder) GC_AddToGrayList(g_GCRootHolder, true);
}

void AddExtraRoot(GCGeneration& g, CScriptObject* object)
{
    if (!object) return;
    if (g.extraRootCount == g.extraRootCapacity && !GrowDoubling(g.extraRoots, g.extraRootCapacity)) return;
    g.extraRoots[g.extraRootCount++] = object;
    GC_AddToGrayList(object, true);
}

// Objects the room code and the debugger hold outside script values.
void QueueExtraRoots(int32_t generation)
{
    GCGeneration& g = g_GC.generations[generation];
    g.extraRootCount = 0;
    CScriptObject* held[2] = {nullptr, nullptr};
    if (!g_gcHooks.roomHeldObjects || !g_gcHooks.roomHeldObjects(held)) return;
    AddExtraRoot(g, held[0]);
    AddExtraRoot(g, held[1]);
    if (g_gcHooks.debuggerWatchObject) AddExtraRoot(g, g_gcHooks.debuggerWatchObject());
}

// --- Worker synchronisation -----------------------------------------------------------

// The main thread's share of the worker's last hand-over, from the step's
// budget beside marking, so that little of it is left for the pass's end.
void FlushStep(GCStepBudget& budget)
{
    if (!g_GCWorker.active || GCWorker_Busy() || !GCWorker_FlushPending()) return;
    GCPartTimer timer(GC_PART_FLUSH);
    GC_FlushDecRefListStep(budget);
}

// False when a pass that is not forced must wait for the worker, or for
// the rest of the flush.
bool SyncWithWorker(bool forced)
{
    if (g_GCWorker.active) {
        if (!forced && (GCWorker_Busy() || GCWorker_FlushPending())) return false;
        GC_WaitForWorkerAndFlush();
    }
    const bool wasActive = g_GCWorker.active;
    g_GCWorker.active = g_GC.multithreaded && GC_WorkerRunning();
    // Arrays the worker left for its next hand-over: there will be none.
    if (wasActive && !g_GCWorker.active) {
        GCWorker_DestroyArrays();
        GCWorker_FreeWaitingTables();
    }
    return true;
}

// --- Finalisers ---------------------------------------------------------------------------

void CallDisposeMethod(CScriptObject* object, CScriptObject* function)
{
    auto* method = dynamic_cast<CScriptMethod*>(function);
    if (!method) return;
    CScriptObject* self = object;
    if (RValue_GetKind(&method->m_boundSelf) == RV_OBJECT && method->m_boundSelf.obj) self = method->m_boundSelf.obj;
    RValue result;
    RValue_SetUndefined(&result);
    ScriptFunction_Invoke(self, object, &result, method, 0, nullptr);
    RValue_Free(&result);
}

void Dispose(CScriptObject* o, int32_t generation)
{
    if (o->m_generation > generation || (o->m_flags & OBJ_DISPOSED)) return;
    RValue* cell = o->GetDisposeMethod();
    if (!cell) return;
    // Flag and list first: a dispose method that throws leaves the pass
    // consistent for its next step.
    o->m_flags |= OBJ_DISPOSED;
    // Unlisted, it would not be kept through the pass: then nothing is freed.
    if (!g_GC.finalised.Push(o)) g_GC.overflow = true;
    if (cell->obj->m_objectKind == OBJECT_KIND_METHOD) CallDisposeMethod(o, cell->obj);
}

// Runs the dispose method of every dead object of generations 0..P that
// has one and has not been disposed, a word of the bitmap at a time from
// where the last step stopped (a word whose method threw is done again);
// false when the budget ran out first. Marking goes on meanwhile.
bool RunFinalisers(int32_t generation, GCStepBudget& budget)
{
    const ObjectHooks& hooks = Object_Hooks();
    if (g_GCObjects.disposeVarId < 0 || !hooks.gameRunning || !hooks.gameRunning()) return true;
    GCPartTimer timer(GC_PART_FINALISE);
    const int32_t low = g_GCSlotTable.excludedLow;
    const int32_t high = g_GCSlotTable.excludedHigh;
    int32_t& w = g_GC.finaliseWord;
    while (high > low && w <= (high - 1) >> 5) {
        const int32_t units = 1 + ForEachUnmarkedIn(w, [generation](CScriptObject* o) { Dispose(o, generation); });
        ++w;
        if (budget.Spent(units)) return w > (high - 1) >> 5;
    }
    return true;
}

// An object whose dispose method just ran outlives this pass, with all it
// reaches: the method may have handed it to code the collector cannot see.
// What the methods stored into live objects went through the barrier and
// is live for good; the rest is marked here and flagged disposed again, so
// that the next pass frees it without disposing it twice.
void KeepFinalisedThroughPass()
{
    DrainGrayList();
    GCObjectList& f = g_GC.finalised;
    int32_t kept = 0;
    for (int32_t i = 0; i < f.count; ++i) {
        if (!MarkedThisCycle(f.items[i])) f.items[kept++] = f.items[i];
    }
    f.count = kept;
    for (int32_t i = 0; i < kept; ++i) GC_AddToGrayList(f.items[i], true);
    DrainGrayList();
    for (int32_t i = 0; i < kept; ++i) f.items[i]->m_flags |= OBJ_DISPOSED;
}

// --- End of a pass ------------------------------------------------------------------------

void RecordStatistics(int32_t generation, int32_t passNumber, int32_t collected)
{
    GCGeneration& g = g_GC.generations[generation];
    const int32_t marked = g_GCObjects.markedCount;
    if (g.lastPass == -1) {
        g.markedBaseline = marked;
        g.collectedAtFirstPass = collected;
    } else if (g.lastPass != passNumber - 1) {
        for (int32_t j = generation + 1; j < kGCGenerationCount; ++j) {
            GCGeneration& older = g_GC.generations[j];
            if (older.lastPass <= g.lastPass) continue;
            older.markedBaseline = older.marked;
            older.ratio = older.marked ? static_cast<float>(older.collected) / static_cast<float>(older.marked)
                                       : kGCInitialRatio;
        }
    }
    g.marked = marked;
    g.collected = collected;
    g.lastPass = passNumber;
}

void AddTime(int32_t generation, int64_t start)
{
    g_GC.generations[generation].timeMicros += os::Clock_Micros() - start;
}

void FinishPass(int32_t generation, int32_t passNumber, int64_t start)
{
    RecordStatistics(generation, passNumber, g_GC.sweepCollected);
    MemoryTrim_NotePass(g_GC.sweepCollected, g_GCSlotTable.count);
    g_GC.state = GC_STATE_IDLE;
    g_GC.phase = GC_PHASE_MARK;
    g_GC.finalised.count = 0;
    ClearPassRange();
    g_GC.collectedThisFrame = true;
    AddTime(generation, start);
    const int64_t now = os::Clock_Micros();
    g_GC.lastPassMicros = now - g_GC.passStartMicros;
    g_GC.lastPassFrame = g_GC.frame;
}

// --- Per-frame step ---------------------------------------------------------------------

// A large mostly empty set is copied into its small table across the
// pass's steps (as ageing copies), so that no step walks all of it; a
// small one is rehashed at once. One copy runs at a time: another large
// set shrinks at a later pass.
void ShrinkRememberedSets(int32_t generation)
{
    GCPartTimer timer(GC_PART_START);
    for (int32_t g = 0; g < generation; ++g) {
        GCObjectSet& set = g_GC.generations[g].remembered;
        const int32_t capacity = set.Capacity();
        if (capacity <= kGCSetInitialCapacity || set.Count() >= capacity / 16 || !set.Entries()) continue;
        const int32_t shrunk = GC_ShrunkCapacity(set.Count(), kGCSetInitialCapacity);
        if (capacity < kLargeSetShrunkInSteps) {
            set.Rehash(shrunk);
            continue;
        }
        if (g_GC.ageingInto >= 0) continue;
        g_GC.ageing.Swap(set);  // the ageing set is empty
        set.Rehash(shrunk);
        g_GC.ageingInto = g;
        g_GC.ageingCursor = 0;
    }
}

// The next automatic P, from how the pass over P went: escalate while the
// younger passes leave too much alive, or cost more than the one below.
int32_t ChooseNextGeneration(int32_t p)
{
    GCGeneration& g = g_GC.generations[p];
    const int32_t m = g.marked;
    const int32_t k = g.collected;
    const int64_t t = g.timeMicros;
    if (m <= 200 && t <= 500) return 0;
    bool escalate = false;
    const int32_t diff = g.markedBaseline - g.collectedAtFirstPass;
    if (diff > 0 && static_cast<double>(m - k) / diff > 2.0) escalate = true;
    if (p < kGCMaxAutoGeneration && m > 0) {
        if (g.ratio == 0.0f) {
            escalate = true;
        } else if (g.ratio > 0.0f) {
            const double perMarked = static_cast<double>(k) / m;
            if (perMarked < 4.0 && perMarked / g.ratio < 0.5) escalate = true;
            g.ratio *= 1.1f;
        }
    }
    if ((p == 1 || p == 2) && g_GC.generations[p - 1].timeMicros > 0 &&
        static_cast<double>(t) / static_cast<double>(g_GC.generations[p - 1].timeMicros) > 2.0) {
        escalate = true;
    }
    if (!escalate) return 0;
    if (p + 1 < kFullGeneration) return p + 1;
    GCGeneration& third = g_GC.generations[kGCMaxAutoGeneration];
    third.markedBaseline = third.marked;
    return kGCMaxAutoGeneration;
}

}  // namespace

// --- Object lists -------------------------------------------------------------------------

bool GCObjectList::Push(CScriptObject* object)
{
    if (count == capacity && !GrowDoubling(items, capacity, false)) return false;
    items[count++] = object;
    return true;
}

void GCObjectList::Free()
{
    MemoryManager::Free(items);
    *this = GCObjectList{};
}

// --- Gray list ----------------------------------------------------------------------------

void GC_AddToGrayList(CScriptObject* object, bool force)
{
    if (!object || (object->m_flags & OBJ_GRAY) || MarkedThisCycle(object)) return;
    if (!force && (object->m_generation > g_GCObjects.maxMarkGeneration || MadeThisCycle(object))) return;
    // Flagged only once listed: a flagged object is never queued again.
    if (PushGray(object, force)) object->m_flags |= OBJ_GRAY;
}

// --- Passes --------------------------------------------------------------------------------

namespace {

// Starts a pass, or goes on with the one under way, whose slots the
// bitmap covers whatever the table does since; false when there is no
// bitmap.
bool PrepareMarking(int32_t generation)
{
    GCPartTimer timer(GC_PART_START);
    if (g_GC.state != GC_STATE_MARKING) {
        g_GC.overflow = false;
        // A step that replaced the bitmap has paid for one.
        if (!PrepareBitmap()) ClearBitmapAhead();
        if (!g_GC.bitmap) return false;
        StartPass(generation);
    } else {
        ClearBitmapAhead();
    }
    QueueExtraRoots(g_GC.passGeneration);
    return true;
}

// One step of marking; true once marking has ended, its finalisers have
// run and the sweep has begun.
bool MarkStep(int32_t generation, bool forced, GCStepBudget& budget)
{
    if (!PrepareMarking(generation)) return false;
    generation = g_GC.passGeneration;
    if (!forced) FlushStep(budget);
    if (!GC_DrainAgeing(budget) || !DrainGrayList(budget) || !SyncWithWorker(forced)) return false;
    if (g_GC.phase == GC_PHASE_MARK) {
        if (g_GCObjects.disposeVarId < 0) g_GCObjects.disposeVarId = Variable_GetId("@@Dispose@@");
        g_GC.phase = GC_PHASE_FINALISE;
        g_GC.finaliseWord = g_GCSlotTable.excludedLow >> 5;
    }
    if (!RunFinalisers(generation, budget)) return false;
    if (g_GC.finalised.count > 0) KeepFinalisedThroughPass();
    g_GCObjects.maxMarkGeneration = kGCUnrestricted;
    GC_BeginSweep(g_GCWorker.active && !forced);
    return true;
}

// One step of the pass under way, or of a new one; true once it has ended.
bool PassStep(int32_t generation, bool forced, GCStepBudget& budget)
{
    const bool marking = g_GC.state != GC_STATE_MARKING || g_GC.phase <= GC_PHASE_FINALISE;
    if (marking && !MarkStep(generation, forced, budget)) return false;
    return GC_SweepStep(budget);
}

}  // namespace

void GC_GenerationSlots(int32_t generation, int32_t* first, int32_t* last)
{
    *first = INT32_MAX;
    *last = -1;
    for (int32_t g = 0; g <= generation; ++g) {
        *first = std::min(*first, g_GCObjects.lowestSlot[g]);
        *last = std::max(*last, g_GCObjects.highestSlot[g]);
    }
}

void GC_CollectGenerations(int32_t generation, int32_t passNumber, bool forced)
{
    const int64_t start = os::Clock_Micros();
    if (g_GC.state != GC_STATE_MARKING) {
        if (generation < 0 || generation >= kGCGenerationCount) return;
        GCPacer_PassStarted(generation);
    }
    GCStepBudget budget = forced ? GCStepBudget::Unlimited() : GCPacer_StepBudget(start);
    const bool done = PassStep(generation, forced, budget);
    GCPacer_StepEnded(budget, os::Clock_Micros() - start);
    if (done) {
        FinishPass(g_GC.passGeneration, passNumber, start);
    } else if (g_GC.state == GC_STATE_MARKING) {
        AddTime(g_GC.passGeneration, start);
    }
}

namespace {

// After a pass: what the next automatic one collects, and when.
void EndOfPass()
{
    g_GC.lastCollected = g_GC.passGeneration;
    g_GC.targetGeneration = ChooseNextGeneration(g_GC.passGeneration);
    GCPacer_PassEnded(g_GC.passGeneration);
    ++g_GC.passCounter;
}

// A piece of the trim a large collection started: it goes on in the frames
// between passes too, which paced passes leave many of.
void TrimStep()
{
    GCPartTimer timer(GC_PART_TRIM);
    MemoryTrim_Step();
}

// A frame between passes: the main thread's share of the worker's last
// hand-over, within the budget, and of the trim.
void StepBetweenPasses()
{
    GCStepBudget budget(os::Clock_Micros(), g_GC.budgetMicros, 0, g_GC.budgetMicros);
    FlushStep(budget);
    TrimStep();
    GCPartTimer timer(GC_PART_START);
    ClearBitmapAhead();
}

// A pass whose marking is over cannot start again: dispose methods have
// run, or its sweep has begun. Finishes it at once, keeping the target of
// the pass about to start.
void FinishSweepUnderWay()
{
    if (g_GC.state != GC_STATE_MARKING || g_GC.phase == GC_PHASE_MARK) return;
    const int32_t target = g_GC.targetGeneration;
    {
        InPassScope scope;
        GC_CollectGenerations(g_GC.passGeneration, g_GC.passCounter, true);
    }
    EndOfPass();
    g_GC.targetGeneration = target;
}

}  // namespace

void GC_Collect(int32_t count)
{
    if (g_GC.headless || g_GC.inPass) return;
    g_GC.collectedThisFrame = false;
    ++g_GC.frame;
    if (!g_GC.enabled && !g_GC.requested) return;
    if (count >= kGCGenerationCount) return;
    const bool requested = g_GC.requested;
    const bool forced = requested || count >= 0;
    if (!forced) GCPacer_NoteFrame();
    if (forced) FinishSweepUnderWay();
    if (forced && g_GC.state == GC_STATE_MARKING) g_GC.state = GC_STATE_IDLE;  // start over
    g_GC.requested = false;
    if (g_GC.state != GC_STATE_MARKING) {
        if (count < 0) {
            g_GC.targetGeneration = std::max(g_GC.targetGeneration,
                                             std::min(GC_ReleasedGeneration + 1, kGCMaxAutoGeneration));
            // A requested pass runs whatever the pacing says.
            if (!requested && !GCPacer_PassDue(&g_GC.targetGeneration)) {
                StepBetweenPasses();
                return;
            }
            GC_ReleasedGeneration = -1;
        } else {
            g_GC.targetGeneration = count;
        }
        ShrinkRememberedSets(g_GC.targetGeneration);
    }
    InPassScope scope;
    GC_CollectGenerations(g_GC.targetGeneration, g_GC.passCounter, forced);
    if (g_GC.state != GC_STATE_MARKING) {
        EndOfPass();
        TrimStep();
    }
}

void GC_CollectAll()
{
    if (g_GC.headless || g_GC.inPass) return;
    struct RestoreEnabled {
        bool enabled = g_GC.enabled;
        ~RestoreEnabled() { g_GC.enabled = enabled; }
    } restore;
    g_GC.enabled = true;
    GC_Collect(kFullGeneration);
    GC_WaitForWorkerAndFlush();
}

void GC_Reset()
{
    FinishSweepUnderWay();
    GC_WaitForWorkerAndFlush();
    GCWorker_DestroyArrays();
    AbandonPass();
    // Every set goes below, and a copy under way with them.
    g_GC.ageing.Free();
    g_GC.ageing.Rehash(kGCSetInitialCapacity);
    g_GC.ageingInto = -1;
    g_GC.targetGeneration = 0;
    g_GC.passCounter = 0;
    g_GC.lastCollected = -1;
    GCPacer_Reset();
    g_GCObjects.disposeVarId = -1;  // the next game has its own names
    for (int32_t i = 0; i < kGCGenerationCount; ++i) {
        GCGeneration& g = g_GC.generations[i];
        g.extraRootCount = 0;
        g.remembered.Free();
        g.remembered.Rehash(kGCSetInitialCapacity);
        g.index = i;
        g_GCObjects.lowestSlot[i] = INT32_MAX;
        g_GCObjects.highestSlot[i] = -1;
        g.lastPass = -1;
        g.markedBaseline = g.collectedAtFirstPass = g.marked = g.collected = 0;
        g.ratio = kGCInitialRatio;
        g.timeMicros = 0;
        g.units = 0;
    }
    // Objects that outlive the reset stay collectable.
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.top; ++i) {
        if (const CScriptObject* o = t.entries[i]) GC_NoteSlotInGeneration(o->m_generation, i);
    }
}

int32_t GC_ObjectCount() { return g_GCSlotTable.count; }

void GC_VisitObjects(void (*visit)(CScriptObject* object, void* context), void* context)
{
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.top && i < t.capacity; ++i)
        if (t.entries[i]) visit(t.entries[i], context);
}

void GC_ClearGlobalObjects()
{
    GC_WaitForWorkerAndFlush();
    if (CScriptObject* global = Object_GetGlobal()) GC_ForgetRemembered(global);
    if (g_GCRootHolder) GC_ForgetRemembered(g_GCRootHolder);
    Object_ForgetSharedObjects();
    g_GCRootHolder = nullptr;
}

// --- Objects ---------------------------------------------------------------------------------

void GC_SetAllocationGeneration(int32_t generation) { g_GCObjects.allocationGeneration = generation; }

void GC_RememberGlobalObject(CScriptObject* global)
{
    if (!global) return;
    global->m_flags |= OBJ_REMEMBERED;
    g_GC.generations[kFullGeneration].remembered.Insert(global, global);
}

void GC_ArrayItemsMoving(const ScriptArray* array)
{
    GCArrayItems& a = g_GC.arrayItems;
    if (!array || !a.reading || array->holder != a.reading) return;
    CopyArrayItems(array, std::min(a.read, array->length), array->length);
    a.reading = nullptr;
}

void GC_DisposeObject(CScriptObject* object)
{
    if (!object) return;
    if (object->m_objectKind == OBJECT_KIND_INSTANCE && g_gcHooks.disposePhysics) g_gcHooks.disposePhysics(object);
    GC_RemoveRoot(object);
}

// --- Settings --------------------------------------------------------------------------------

void GC_Enable(bool enabled) { g_GC.enabled = enabled; }
bool GC_IsEnabled() { return g_GC.enabled; }

void GC_RequestCollection()
{
    g_GC.requested = true;
    g_GC.targetGeneration = kGCMaxAutoGeneration;
}

void GC_SetTargetFrameTime(int64_t micros) { g_GC.budgetMicros = std::max<int64_t>(0, micros); }
int64_t GC_GetTargetFrameTime() { return g_GC.budgetMicros; }

void GC_SetHeadless(bool headless)
{
    g_GC.headless = headless;
    if (headless) g_GC.enabled = false;
}

bool GC_IsHeadless() { return g_GC.headless; }

void GC_SetMultithreaded(bool on) { g_GC.multithreaded = on; }

// --- Statistics ---------------------------------------------------------------------------------

void GC_GetStats(GCStats* out)
{
    *out = GCStats{};
    const int32_t last = g_GC.lastCollected;
    if (last >= 0 && last < kGCGenerationCount) {
        const GCGeneration& g = g_GC.generations[last];
        out->objectsTouched = g.marked;
        out->objectsCollected = g.collected;
        out->traversalTime = g.timeMicros;
    }
    out->collectionTime = g_GC.lastPassMicros;
    out->gcFrame = g_GC.lastPassFrame;
    out->generationCollected = last;
    const GCObjectSlotTable& t = g_GCSlotTable;
    for (int32_t i = 0; i < t.top; ++i) {
        const CScriptObject* o = t.entries[i];
        if (!o) continue;
        const int32_t g = GC_EffectiveGeneration(o);
        if (g >= 0 && g < kGCGenerationCount) ++out->objectsInGeneration[g];
    }
}

GCHooks& GC_Hooks() { return g_gcHooks; }
