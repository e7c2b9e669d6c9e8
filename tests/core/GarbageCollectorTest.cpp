#include "ObjectTestSupport.h"

#include "core/ArrayObject.h"
#include "core/EngineThread.h"
#include "core/GCInternal.h"
#include "core/GarbageCollector.h"
#include "core/MemoryManager.h"
#include "core/MemoryPool.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/VariableNames.h"
#include "core/WeakRef.h"
#include "os/Clock.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace garbage_collector_test {

namespace {

// Makes the next automatic pass due at once, over the generations it would
// collect anyway (the pacing, which would wait for the heap to grow, has
// tests of its own).
void NextPassDue()
{
    const int32_t p = std::max(g_GC.targetGeneration, std::min(GC_ReleasedGeneration + 1, kGCMaxAutoGeneration));
    (p >= kGCMaxAutoGeneration ? g_GC.pacing.oldPassAt : g_GC.pacing.youngPassAt) = 0;
}

// A virtual clock that moves a microsecond each time it is read.
int64_t g_virtualNanos = 0;
int64_t TickingNanos()
{
    const int64_t now = g_virtualNanos;
    g_virtualNanos += 1000;
    return now;
}

// Steps do the least the allocation asks of them: no time budget, and no
// allocation rate left from earlier tests. The clock is virtual, so that
// how far a step gets does not hang on how loaded the machine is.
void StepsDoTheLeast()
{
    GC_SetTargetFrameTime(0);
    g_GC.pacing.allocationRate = 0.0;
    g_GC.pacing.allocationsAtFrame = g_GCSlotTable.allocations;
}
void SpreadOverFrames()
{
    os::Clock_Hooks().nanos = TickingNanos;
    StepsDoTheLeast();
}

// A virtual clock: it moves a microsecond at each look of the main thread,
// so that how long a step may run (its cap) is a number of looks, not a
// time a loaded machine can run out of; the worker reads the same clock to
// pace itself and does not move it.
int64_t MainThreadTickingNanos()
{
    static std::atomic<int64_t> nanos{0};
    if (Thread_IsMainThread()) return nanos += 1000;
    return nanos.load();
}

// Whether a's table takes b's entries too without growing.
bool HasRoomForBoth(const GCObjectSet& a, const GCObjectSet& b) { return a.Count() + b.Count() < a.GrowThreshold(); }

// An automatic step, of the pass under way or of a new one.
void Step()
{
    if (g_GC.state != GC_STATE_MARKING) NextPassDue();
    GC_Collect(-1);
}

// Runs steps until the condition holds; the steps taken, or -1 after
// `limit` of them.
template <class Condition, class StepFn = void (*)()>
int StepUntil(Condition done, int limit = 2000, StepFn step = Step)
{
    for (int steps = 0; steps < limit; ++steps) {
        if (done()) return steps;
        step();
    }
    return done() ? limit : -1;
}

// An automatic step, then a wait until the worker has done what the step
// handed it or asked of it (a hand-over, a sweep): on one loaded core, a
// run of steps could otherwise end before the worker is scheduled at all,
// or meet it at any point of its work.
void StepBesideTheWorker()
{
    Step();
    while (GCWorker_Busy() || GCWorker_SweepReading()) {
        g_GCWorker.thread->Wake();
        std::this_thread::yield();
    }
}

bool InPhase(GCPhase phase) { return g_GC.state == GC_STATE_MARKING && g_GC.phase == phase; }

class Collector : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        g_GC.enabled = true;
        g_GC.requested = false;
        g_GC.headless = false;
        g_GC.multithreaded = false;
        g_GC.budgetMicros = kGCDefaultBudgetMicros;
        GC_Hooks() = GCHooks{};
        resize = g_GCResize;
        root = static_cast<CRootHolder*>(GC_CreateRootHolder());
    }

    void TearDown() override
    {
        g_GCResize = resize;
        GC_StopWorker();
        // Let the collector free everything, in its own safe order.
        GC_ClearGlobalObjects();
        GC_CollectAll();
        g_GC.multithreaded = true;
        g_GC.enabled = true;
        g_GC.headless = false;
        GC_Hooks() = GCHooks{};
        os::Clock_Hooks() = os::ClockHooks();
        ObjectTest::TearDown();
    }

    // Is the object still in the slot table? Compares pointers only, so it
    // is safe for objects that have been deleted.
    static bool Alive(const CScriptObject* o)
    {
        const GCObjectSlotTable& t = g_GCSlotTable;
        return std::find(t.entries, t.entries + t.capacity, o) != t.entries + t.capacity;
    }

    static void Link(CScriptObject* holder, const char* name, CScriptObject* child)
    {
        const RValue v = Obj(child);
        holder->AddRValue(name, &v, 0);
    }

    // An old holder of 20,000 young structs, all but every 200th then
    // dropped and collected: generation 0's remembered set is large and
    // mostly empty. Returns the holder; `kept` gets the structs it keeps.
    static CScriptObject* LargeMostlyEmptySet(std::vector<CScriptObject*>& kept)
    {
        g_GCObjects.allocationGeneration = 1;
        CScriptObject* holder = NewRooted();
        g_GCObjects.allocationGeneration = 0;
        for (int i = 0; i < 20000; ++i) {
            CScriptObject* young = NewStruct();
            Link(holder, i % 200 == 0 ? ("kept" + std::to_string(i)).c_str() : "dropped", young);
            if (i % 200 == 0) kept.push_back(young);
        }
        GC_Collect(1);  // the dropped ones go, and leave the set
        return holder;
    }

    static CScriptObject* NewRooted()
    {
        CScriptObject* o = NewStruct();
        GC_AddRoot(o);
        return o;
    }

    // A rooted struct and n more, each linked from the one before as "next".
    static std::vector<CScriptObject*> RootedChain(int n)
    {
        std::vector<CScriptObject*> chain{NewRooted()};
        for (int i = 0; i < n; ++i) {
            chain.push_back(NewStruct());
            Link(chain[chain.size() - 2], "next", chain.back());
        }
        return chain;
    }

    // Garbage that holds the text twice: in a member and in an array.
    static CScriptObject* NewGarbageHolding(const RValue* text)
    {
        CScriptObject* o = NewStruct();
        o->AddRValue("text", text, 0);
        RValue list = Undefined();
        Array_CreateReals(&list, 0);
        list.arr->Push(text);
        o->AddRValue("list", &list, 0);
        return o;
    }

    // Starts the worker on the virtual clock (one it may read: set before
    // it starts) and makes it active: from the next pass on, passes hand it
    // their dead objects.
    static void StartActiveWorker()
    {
        os::Clock_Hooks().nanos = MainThreadTickingNanos;
        ASSERT_TRUE(GC_StartWorker());
        GC_SetMultithreaded(true);
        Step();
        FinishAutomaticPass();
        GC_WaitForWorkerAndFlush();
    }

    // Runs automatic steps until the pass under way has finished.
    static void FinishAutomaticPass()
    {
        do {
            Step();
        } while (g_GC.state == GC_STATE_MARKING);
    }

    CRootHolder* root = nullptr;
    void* (*resize)(void* block, size_t bytes) = nullptr;
};

TEST_F(Collector, UnreachableCycleIsFreedWhileTheRootedGraphSurvives)
{
    CScriptObject* kept = NewRooted();
    CScriptObject* child = NewStruct();
    Link(kept, "child", child);
    RValue list = Undefined();
    Array_CreateReals(&list, 2, 1.0, 2.0);
    kept->AddRValue("list", &list, 0);
    CScriptObject* listHolder = list.arr->holder;

    CScriptObject* a = NewStruct();
    CScriptObject* b = NewStruct();
    Link(a, "peer", b);
    Link(b, "peer", a);
    RValue garbageList = Undefined();
    Array_CreateReals(&garbageList, 0);
    const RValue toA = Obj(a);
    garbageList.arr->Push(&toA);
    Link(b, "list", garbageList.arr->holder);
    CScriptObject* garbageHolder = garbageList.arr->holder;

    GC_Collect(0);
    EXPECT_EQ(g_GC.state, GC_STATE_IDLE);
    for (CScriptObject* o : {static_cast<CScriptObject*>(kept), child, listHolder}) EXPECT_TRUE(Alive(o));
    EXPECT_EQ(list.arr->items[1].real, 2.0);
    for (CScriptObject* o : {a, b, garbageHolder}) EXPECT_FALSE(Alive(o));

    GCStats stats;
    GC_GetStats(&stats);
    EXPECT_EQ(stats.generationCollected, 0);
    EXPECT_EQ(stats.objectsCollected, 3);
    EXPECT_EQ(stats.objectsInGeneration[0], g_GCSlotTable.count);
}

TEST_F(Collector, OlderHolderKeepsItsYoungChildThroughAYoungPass)
{
    g_GCObjects.allocationGeneration = 2;
    CScriptObject* old = NewStruct();  // no root: only passes over 0..1 run
    g_GCObjects.allocationGeneration = 0;
    CScriptObject* young = NewStruct();
    CScriptObject* grandchild = NewStruct();
    Link(young, "next", grandchild);
    Link(old, "child", young);
    EXPECT_TRUE(GC_IsRemembered(0, young));
    EXPECT_TRUE(GC_IsRemembered(1, old)) << "the holder, for passes over generation 1";
    CScriptObject* loose = NewStruct();

    for (int32_t p : {0, 1}) {
        GC_Collect(p);
        EXPECT_TRUE(Alive(old)) << p;
        EXPECT_TRUE(Alive(young)) << p;
        EXPECT_TRUE(Alive(grandchild)) << p;
        EXPECT_EQ(young->m_generation, 0) << "passes over 0 and 1 change no generation";
    }
    EXPECT_FALSE(Alive(loose));

    // Undefined over the last reference to a generation-2 object: the next
    // automatic pass includes generation 2, and the old object goes.
    RValue cell = Obj(old);
    const RValue undefined = Undefined();
    RValue_Copy(&cell, &undefined);
    EXPECT_EQ(GC_ReleasedGeneration, 2);
    g_GC.targetGeneration = 0;
    GC_SetTargetFrameTime(1000000);
    FinishAutomaticPass();
    EXPECT_EQ(g_GC.lastCollected, 3);
    EXPECT_EQ(GC_ReleasedGeneration, -1);
    EXPECT_FALSE(Alive(old));
    EXPECT_FALSE(Alive(young)) << "nothing keeps the child now";
    EXPECT_FALSE(GC_IsRemembered(0, young));
}

TEST_F(Collector, PassesOverTwoOrMoreAgeSurvivorsAndPackTheirSlots)
{
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* old = NewRooted();
    g_GCObjects.allocationGeneration = 0;
    std::vector<CScriptObject*> survivors;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 25; ++j) NewStruct();  // garbage between the survivors
        survivors.push_back(NewRooted());
    }
    CScriptObject* child = NewStruct();
    Link(old, "child", child);

    GC_Collect(2);
    EXPECT_EQ(child->m_generation, 1);
    EXPECT_TRUE(GC_IsRemembered(1, child)) << "its remembered entry aged with it";
    EXPECT_FALSE(GC_IsRemembered(0, child));
    int32_t lowest = INT32_MAX, highest = -1;
    for (CScriptObject* s : survivors) {
        EXPECT_EQ(s->m_generation, 1);
        ASSERT_EQ(g_GCSlotTable.entries[s->m_gcSlot], s) << "moved objects know their slot";
        lowest = std::min(lowest, s->m_gcSlot);
        highest = std::max(highest, s->m_gcSlot);
    }
    for (int32_t slot = lowest; slot <= highest; ++slot) {
        ASSERT_NE(g_GCSlotTable.entries[slot], nullptr) << "survivors packed, no hole at " << slot;
    }

    // A pass over 1 reaches the child only through its remembered entry.
    GC_Collect(1);
    EXPECT_TRUE(Alive(child));
    GC_Collect(3);
    EXPECT_EQ(child->m_generation, 2);
    EXPECT_EQ(old->m_generation, 3);
    GC_Collect(kGCLoadGeneration);
    EXPECT_EQ(child->m_generation, 3);
    EXPECT_TRUE(Alive(child));
}

TEST_F(Collector, WeakReferencesDieWithTheirTarget)
{
    CScriptObject* holder = NewRooted();
    CScriptObject* live = NewRooted();
    CScriptObject* doomed = NewStruct();
    CWeakRef* refs[2];
    for (int i = 0; i < 2; ++i) {
        refs[i] = new CWeakRef();
        CScriptObject* target = i == 0 ? live : doomed;
        refs[i]->SetTarget(target);
        target->AddWeakRef(refs[i]);
        Link(holder, i == 0 ? "live" : "doomed", refs[i]);
    }
    GC_Collect(0);
    EXPECT_FALSE(Alive(doomed));
    EXPECT_EQ(refs[0]->m_target, live);
    EXPECT_EQ(refs[1]->m_target, nullptr);
    EXPECT_EQ(RValue_GetKind(refs[1]->GetVariable(Id("ref"))), RV_UNDEFINED);
    EXPECT_EQ(refs[0]->GetVariable(Id("ref"))->obj, live);
}

// A struct-kind object of a derived class. Derived classes end their own
// lives as they empty themselves; this one moves to a graveyard instead, so
// that wrongly recycling it is seen rather than used after free.
class SelfEnding : public CScriptObject {
public:
    explicit SelfEnding(int32_t kind) : CScriptObject(0, RV_UNSET, kind) {}
    void FreeContents(bool keepSmallMap) override
    {
        ReleaseValues(keepSmallMap, nullptr);
        s_ended.push_back(this);
    }
    void FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list) override
    {
        ReleaseValues(keepSmallMap, list);
        s_ended.push_back(this);
    }
    static std::vector<SelfEnding*> s_ended;
};
std::vector<SelfEnding*> SelfEnding::s_ended;

bool OnFreeList(int32_t kind, const CScriptObject* object)
{
    for (CScriptObject* o = ObjectFreeList(kind); o; o = o->m_next) {
        if (o == object) return true;
    }
    return false;
}

TEST_F(Collector, OnlyPlainObjectsAreRecycled)
{
    for (int32_t kind : {OBJECT_KIND_STRUCT, OBJECT_KIND_ACCESSOR, OBJECT_KIND_PROPERTY}) {
        for (bool collected : {false, true}) {
            SelfEnding::s_ended.clear();
            auto* derived = new SelfEnding(kind);
            CScriptObject* plain = CScriptObject::Allocate(0, RV_UNSET, kind);
            if (collected) {
                GC_Collect(0);
            } else {
                CScriptObject::Free(derived, false);
                CScriptObject::Free(plain, false);
            }
            const char* how = collected ? " collected" : " freed";
            EXPECT_EQ(SelfEnding::s_ended, std::vector<SelfEnding*>{derived}) << "kind " << kind << how;
            EXPECT_FALSE(OnFreeList(kind, derived)) << "kind " << kind << how;
            EXPECT_TRUE(OnFreeList(kind, plain)) << "kind " << kind << how;
            delete derived;
        }
    }
}

int32_t FreeListLength(int32_t kind)
{
    int32_t n = 0;
    for (const CScriptObject* o = ObjectFreeList(kind); o; o = o->m_next) ++n;
    return n;
}

// A trim frees from the head of a free list by its counted length: the
// count must follow every way objects come and go (freed here, recycled by
// the worker and spliced on, reused), or a trim would free the reserve or
// keep too much.
TEST_F(Collector, TrimsLeaveExactlyTheReserveOnAFreeList)
{
    constexpr int32_t kKeep = 5;
    ASSERT_TRUE(GC_StartWorker());
    GC_SetMultithreaded(true);
    for (int i = 0; i < 40; ++i) CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    GC_CollectAll();  // recycled by the worker
    for (int i = 0; i < 30; ++i) CScriptObject::Free(CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT), false);
    GC_StopWorker();
    for (int i = 0; i < 3; ++i) CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);  // reused
    const int32_t listed = FreeListLength(OBJECT_KIND_STRUCT);
    ASSERT_GT(listed, kKeep + 10);
    EXPECT_EQ(ScriptObject_TrimFreeList(OBJECT_KIND_STRUCT, kKeep, 10), 10) << "at most the budget";
    EXPECT_EQ(ScriptObject_TrimFreeList(OBJECT_KIND_STRUCT, kKeep, 1 << 30), listed - 10 - kKeep);
    EXPECT_EQ(FreeListLength(OBJECT_KIND_STRUCT), kKeep);
    CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    EXPECT_EQ(ScriptObject_TrimFreeList(OBJECT_KIND_STRUCT, kKeep, 1 << 30), 0) << "below the reserve";
    EXPECT_EQ(FreeListLength(OBJECT_KIND_STRUCT), kKeep - 1);
}

// Gray entries are objects only: a queued value's cell could move or die
// between two steps of a pass.
template <class Value>
concept GrayListTakesValues = requires(const Value* value) { GC_AddValueToGrayList(value); };

TEST(CollectorInterface, TheGrayListTakesNoValues) { EXPECT_FALSE(GrayListTakesValues<RValue>); }

// --- Finalisers -----------------------------------------------------------------

struct DisposeLog {
    std::vector<CScriptObject*> selves;
    std::vector<std::thread::id> threads;
    CScriptObject* keeper = nullptr;  // set: the method stores self there
};
DisposeLog g_disposeLog;

void RecordDispose(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    CScriptObject* o = InstanceAsObject(self);
    g_disposeLog.selves.push_back(o);
    g_disposeLog.threads.push_back(std::this_thread::get_id());
    if (g_disposeLog.keeper) {
        const RValue v = {{.obj = o}, 0, RV_OBJECT};
        g_disposeLog.keeper->AddRValue("kept", &v, 0);
    }
}

class Finalisers : public Collector {
protected:
    void SetUp() override
    {
        Collector::SetUp();
        g_disposeLog = DisposeLog{};
        Object_Hooks().gameRunning = [] { return true; };
    }

    static CScriptObject* NewDisposable()
    {
        CScriptObject* o = NewStruct();
        o->AddObject("@@Dispose@@", Function_MakeNative(RecordDispose, 0), 0);
        return o;
    }
};

TEST_F(Finalisers, DisposeRunsOnceOnTheMainThreadAndTheObjectGoesOnALaterPass)
{
    CScriptObject* disposable = NewDisposable();
    CScriptObject* reached = NewStruct();  // only through the disposable one
    Link(disposable, "part", reached);
    CScriptObject* plain = NewStruct();

    GC_Collect(0);
    ASSERT_EQ(g_disposeLog.selves, std::vector<CScriptObject*>{disposable});
    EXPECT_EQ(g_disposeLog.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(Alive(disposable)) << "the pass that disposed it keeps it";
    EXPECT_TRUE(Alive(reached)) << "and what it reaches";
    EXPECT_FALSE(Alive(plain)) << "other dead objects still go";
    EXPECT_TRUE(disposable->m_flags & OBJ_DISPOSED);

    GC_Collect(0);
    EXPECT_FALSE(Alive(disposable));
    EXPECT_FALSE(Alive(reached));
    EXPECT_EQ(g_disposeLog.selves.size(), 1u) << "never disposed twice";
}

TEST_F(Finalisers, AnObjectReachedAgainByItsDisposeMethodLives)
{
    g_disposeLog.keeper = NewRooted();
    CScriptObject* disposable = NewDisposable();
    GC_Collect(0);
    GC_Collect(0);
    EXPECT_TRUE(Alive(disposable));
    EXPECT_FALSE(disposable->m_flags & OBJ_DISPOSED) << "reached again";
    EXPECT_EQ(g_disposeLog.selves.size(), 1u);
}

TEST_F(Finalisers, DeadDisposablesEveryFrameDoNotHoldBackTheRest)
{
    // Each pass finds new objects to dispose; the plain garbage must still
    // be freed by those same passes.
    std::vector<CScriptObject*> plain;
    for (int frame = 0; frame < 5; ++frame) {
        NewDisposable();
        plain.push_back(NewStruct());
        GC_Collect(0);
        EXPECT_FALSE(Alive(plain.back())) << "frame " << frame;
    }
    EXPECT_EQ(g_disposeLog.selves.size(), 5u);
}

// --- Incremental marking and the worker --------------------------------------------

TEST_F(Collector, IncrementalMarkingKeepsWhatTheProgramMovesDuringThePass)
{
    GC_SetTargetFrameTime(0);
    std::vector<CScriptObject*> chain = RootedChain(5000);
    CScriptObject* head = chain.front();
    CScriptObject* garbage = NewStruct();

    StepsDoTheLeast();  // the steps owe nothing for the objects made above
    Step();
    ASSERT_EQ(g_GC.state, GC_STATE_MARKING) << "a zero budget stops marking early";
    // Move the tail behind the marked head and cut it from the chain, and
    // hang a new object on the head: marking must still find both.
    CScriptObject* tail = chain.back();
    Link(head, "moved", tail);
    const RValue undefined = Undefined();
    chain[chain.size() - 2]->AddRValue("next", &undefined, 0);
    CScriptObject* fresh = NewStruct();
    Link(head, "fresh", fresh);
    EXPECT_TRUE(fresh->m_gcSlot < g_GCSlotTable.excludedLow || fresh->m_gcSlot >= g_GCSlotTable.excludedHigh)
        << "new objects are put outside the pass's slots";
    int steps = 1;
    while (g_GC.state == GC_STATE_MARKING) {
        Step();
        ++steps;
    }
    EXPECT_GT(steps, 2);
    for (size_t i = 0; i < chain.size(); ++i) ASSERT_TRUE(Alive(chain[i])) << "chain " << i << " of " << chain.size() << " steps " << steps;
    EXPECT_TRUE(Alive(fresh));
    EXPECT_FALSE(Alive(garbage));

    // A reset in the middle of a pass leaves nothing queued behind.
    Step();
    ASSERT_EQ(g_GC.state, GC_STATE_MARKING);
    GC_Reset();
    EXPECT_EQ(g_GC.state, GC_STATE_IDLE);
    for (CScriptObject* o : chain) ASSERT_FALSE(o->m_flags & OBJ_GRAY);
}

// Before marking queues a child it looks at whether the child is queued,
// marked, too old or made during the pass, and marking it reads its kind,
// prototype, variables, fixed slots and weak references' count: all in the
// object's first cache line, so that a child costs one cache miss, not two.
TEST_F(Collector, WhatMarkingReadsOfAnObjectLiesInItsFirstCacheLine)
{
    CScriptObject* o = NewStruct();
    struct Field {
        const char* at;
        size_t size;
    };
    const auto field = [](const auto& f) { return Field{reinterpret_cast<const char*>(&f), sizeof f}; };
    const char* lineEnd = reinterpret_cast<const char*>(o) + 64;
    for (const Field f : {field(o->m_flags), field(o->m_lastMarkedCycle), field(o->m_generation), field(o->m_gcSlot),
                          field(o->m_creationCycle), field(o->m_objectKind), field(o->m_prototype),
                          field(o->m_variables), field(o->m_fixedSlots), field(o->m_slotCapacity),
                          field(o->m_weakRefCount)}) {
        EXPECT_LE(f.at + f.size, lineEnd) << "a field at byte " << f.at - reinterpret_cast<const char*>(o);
    }
}

// Objects made since a pass began lie outside its slots and outlive it:
// marking does not enter them, however they are linked (a long array's
// items included), and what the program moves into them meanwhile is kept
// by the barrier.
TEST_F(Collector, ObjectsMadeDuringAPassAreNotMarkedYetKeepWhatIsMovedIntoThem)
{
    GC_SetTargetFrameTime(0);
    std::vector<CScriptObject*> chain = RootedChain(3000);
    CScriptObject* head = chain.front();
    RValue list = Undefined();
    Array_CreateReals(&list, 0);
    chain.back()->AddRValue("list", &list, 0);
    for (int i = 0; i < kGCLongArray; ++i) {
        const RValue item = Obj(NewStruct());
        list.arr->Push(&item);
    }
    StepsDoTheLeast();  // the steps owe nothing for the objects made above
    Step();
    ASSERT_EQ(g_GC.state, GC_STATE_MARKING);
    ASSERT_FALSE(MarkedThisCycle(chain.back())) << "the chain's end is marked late";
    // A chain of new objects hung on the head, on the old chain's end and
    // in its long array, whose last one takes that end over from the chain.
    std::vector<CScriptObject*> made{NewStruct()};
    Link(head, "made", made.back());
    for (int i = 0; i < 1000; ++i) {
        made.push_back(NewStruct());
        Link(made[made.size() - 2], "next", made.back());
        const RValue item = Obj(made.back());
        list.arr->Push(&item);
    }
    CScriptObject* end = chain.back();
    Link(chain[chain.size() - 2], "made", made[500]);
    Link(made.back(), "end", end);
    const RValue undefined = Undefined();
    chain[chain.size() - 2]->AddRValue("next", &undefined, 0);
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    for (CScriptObject* o : made) {
        ASSERT_TRUE(Alive(o));
        ASSERT_FALSE(MarkedThisCycle(o)) << "not entered by marking";
    }
    EXPECT_TRUE(Alive(end)) << "moved into a new object";
}

std::atomic<bool> g_workerGate{false};

int64_t GatedWorker(CThread* thread)
{
    while (!g_workerGate.load() && !thread->StopRequested()) std::this_thread::yield();
    return GC_FreeThread(thread);
}

TEST_F(Collector, AnUnforcedPassWaitsForTheWorkerAndAForcedOneWaitsForIt)
{
    g_workerGate = false;
    ASSERT_TRUE(GC_StartWorker(GatedWorker));
    GC_SetMultithreaded(true);
    GC_SetTargetFrameTime(1000000);
    CScriptObject* kept = NewRooted();
    RValue text = Str("shared text");
    kept->AddRValue("text", &text, 0);

    FinishAutomaticPass();  // makes the worker active from the next pass on
    CScriptObject* first = NewGarbageHolding(&text);
    FinishAutomaticPass();
    EXPECT_FALSE(Alive(first));
    EXPECT_TRUE(GCWorker_Busy()) << "handed to the worker, which waits at the gate";
    EXPECT_EQ(text.str->refCount.load(), 4) << "the worker has not released anything yet";

    CScriptObject* second = NewGarbageHolding(&text);
    Step();
    EXPECT_EQ(g_GC.state, GC_STATE_MARKING) << "no sweep while the worker is busy";
    EXPECT_TRUE(Alive(second));

    g_workerGate = true;
    GC_Collect(0);
    EXPECT_EQ(g_GC.state, GC_STATE_IDLE);
    EXPECT_FALSE(Alive(second));
    EXPECT_FALSE(GCWorker_Busy());
    CScriptObject* recycled = ObjectFreeList(OBJECT_KIND_STRUCT);
    bool found = false;
    for (CScriptObject* o = recycled; o; o = o->m_next) found |= o == first;
    EXPECT_TRUE(found) << "the worker's recycled struct is back on the free list";
    GC_CollectAll();  // the arrays the worker left go at the next hand-over or flush
    GC_StopWorker();
    EXPECT_EQ(text.str->refCount.load(), 2) << "every dead holder of the text released it";
    RValue_Free(&text);
}

// The main thread releases what the worker left in steps beside the next
// pass, which may not sweep before that is done. Objects made, and objects
// stored into marked ones, while it waits must come through.
TEST_F(Collector, ObjectsMadeOrStoredWhileTheFlushIsUnfinishedSurvive)
{
    ASSERT_TRUE(GC_StartWorker());
    GC_SetMultithreaded(true);
    CScriptObject* kept = NewRooted();
    RValue text = Str("shared text");
    kept->AddRValue("text", &text, 0);
    Step();  // makes the worker active from the next pass on
    FinishAutomaticPass();
    for (int i = 0; i < 3000; ++i) NewGarbageHolding(&text);
    FinishAutomaticPass();
    g_GCWorker.thread->Wake();
    while (GCWorker_Busy()) std::this_thread::yield();
    ASSERT_GT(GCWorker_PendingCells(), 4096) << "enough for several steps";
    const int32_t refsBeforeFlush = text.str->refCount.load();

    GC_SetTargetFrameTime(0);
    CScriptObject* late = NewStruct();  // in the next pass's slots, unreachable while it marks
    std::vector<CScriptObject*> young;
    std::vector<CScriptObject*> garbage;
    do {
        Step();
        if (young.empty()) {
            ASSERT_EQ(g_GC.state, GC_STATE_MARKING) << "the flush holds the pass back";
            EXPECT_LT(text.str->refCount.load(), refsBeforeFlush) << "the first step flushed some";
            Link(kept, "late", late);
        }
        CScriptObject* next = NewStruct();
        if (!young.empty()) Link(next, "next", young.back());
        Link(kept, "young", next);
        young.push_back(next);
        garbage.push_back(NewGarbageHolding(&text));
    } while (g_GC.state == GC_STATE_MARKING);
    EXPECT_GT(young.size(), 2u) << "the flush took several steps";
    EXPECT_TRUE(Alive(late)) << "stored into a marked object while the pass waited";
    for (CScriptObject* o : young) EXPECT_TRUE(Alive(o)) << "made while the pass waited";

    GC_CollectAll();
    for (CScriptObject* o : garbage) EXPECT_FALSE(Alive(o));
    GC_StopWorker();
    EXPECT_EQ(text.str->refCount.load(), 2) << "every dead holder of the text released it";
    RValue_Free(&text);
}

// The dead objects go to the worker through a list of blocks that a flush
// empties from the front. Dropping any count keeps the rest whole and in
// order, across block boundaries and after the list has grown again.
TEST(CollectorDeadObjectList, DroppingTheFrontKeepsTheRestInOrder)
{
    constexpr int32_t k = kGCDeferredBlockObjects;
    std::vector<char> storage(4 * k);
    const auto object = [&storage](int32_t i) { return reinterpret_cast<CScriptObject*>(&storage[i]); };
    const struct {
        int32_t pushed, dropped;
    } cases[] = {{k / 2, k / 2}, {k + 7, 3}, {k + 7, k}, {2 * k + 5, k + 2}, {3 * k, 2 * k}, {2 * k + 1, 2 * k + 1}};
    for (const auto& c : cases) {
        GCDeferredObjects list;
        int32_t next = 0;
        for (; next < c.pushed; ++next) ASSERT_TRUE(list.Push(object(next)));
        list.DropFirst(c.dropped);
        for (int32_t i = 0; i < k + 3; ++i) ASSERT_TRUE(list.Push(object(next++)));  // grows again
        ASSERT_EQ(list.count, next - c.dropped) << c.pushed << " - " << c.dropped;
        for (int32_t i = 0; i < list.count; ++i) {
            ASSERT_EQ(list[i], object(c.dropped + i)) << c.pushed << " - " << c.dropped << ", item " << i;
        }
        list.Free();
    }
}

// Across several of the list's blocks and two passes, the worker empties
// each dead object once: each is back on its free list exactly once, and
// no live one is.
TEST_F(Collector, DeadObjectsOverSeveralBlocksOfTheWorkersListAreEachRecycledOnce)
{
    ASSERT_TRUE(GC_StartWorker());
    GC_SetMultithreaded(true);
    constexpr int32_t kDead = 2 * kGCDeferredBlockObjects + 300;
    // More live than dead: no trim of the free lists after the passes.
    std::set<CScriptObject*> live;
    for (int32_t i = 0; i < kDead + 100; ++i) live.insert(NewRooted());
    Step();  // makes the worker active from the next pass on
    FinishAutomaticPass();
    GC_WaitForWorkerAndFlush();
    ScriptObject_TrimFreeList(OBJECT_KIND_STRUCT, 0, INT32_MAX);
    for (int pass = 0; pass < 2; ++pass) {
        std::set<CScriptObject*> dead;
        for (int32_t i = 0; i < kDead; ++i) dead.insert(CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT));
        ASSERT_EQ(ObjectFreeList(OBJECT_KIND_STRUCT), nullptr) << "the last pass's objects were all reused";
        FinishAutomaticPass();
        GC_WaitForWorkerAndFlush();
        ASSERT_GE(g_GCWorker.objects.blockCount, 3) << "the dead went through the worker's list";
        std::map<const CScriptObject*, int> listed;
        int32_t walked = 0;
        for (const CScriptObject* o = ObjectFreeList(OBJECT_KIND_STRUCT); o && walked <= 2 * kDead; o = o->m_next) {
            ++listed[o];
            ++walked;
        }
        EXPECT_EQ(walked, kDead) << "pass " << pass;
        for (CScriptObject* o : dead) EXPECT_EQ(listed[o], 1) << "pass " << pass;
        for (CScriptObject* o : live) ASSERT_TRUE(Alive(o)) << "pass " << pass;
    }
    GC_StopWorker();
}

TEST_F(Collector, SwitchesDecideWhetherAndWhatToCollect)
{
    CScriptObject* garbage = NewStruct();
    GC_SetHeadless(true);
    EXPECT_FALSE(GC_IsEnabled());
    GC_CollectAll();
    GC_Collect(0);
    EXPECT_TRUE(Alive(garbage)) << "headless: nothing runs";

    GC_SetHeadless(false);
    Step();
    EXPECT_TRUE(Alive(garbage)) << "disabled";
    GC_RequestCollection();
    Step();
    EXPECT_FALSE(Alive(garbage)) << "a request runs even while disabled";
    EXPECT_EQ(g_GC.lastCollected, kGCMaxAutoGeneration);

    GC_SetTargetFrameTime(-5);
    EXPECT_EQ(GC_GetTargetFrameTime(), 0);
    GC_Enable(false);
    CScriptObject* more = NewStruct();
    GC_CollectAll();
    EXPECT_FALSE(Alive(more));
    EXPECT_FALSE(GC_IsEnabled()) << "a full collection restores the switch";
}

std::vector<CScriptObject*> g_physicsDisposed;
void RecordPhysicsDispose(CScriptObject* instance) { g_physicsDisposed.push_back(instance); }

TEST_F(Collector, DisposingAnInstanceHandsItsPhysicsOverAndUnrootsIt)
{
    // Without the physics hook (its default) instances have no physics.
    for (bool physics : {true, false}) {
        g_physicsDisposed.clear();
        GC_Hooks().disposePhysics = physics ? RecordPhysicsDispose : nullptr;
        CScriptObject* instance = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_INSTANCE);
        CScriptObject* plain = NewRooted();
        GC_AddRoot(instance);
        GC_DisposeObject(instance);
        GC_DisposeObject(plain);
        const std::vector<CScriptObject*> handed = physics ? std::vector<CScriptObject*>{instance}
                                                           : std::vector<CScriptObject*>{};
        EXPECT_EQ(g_physicsDisposed, handed) << "instances only";
        EXPECT_FALSE(GC_IsRoot(instance)) << physics;
        EXPECT_FALSE(GC_IsRoot(plain)) << physics;
        GC_Collect(0);
        EXPECT_FALSE(Alive(instance)) << physics;
    }
}

// Objects the room code and the debugger hold outside script values are
// roots through their hooks only; unfilled, neither adds any, and the
// debugger is asked only while a room exists.
CScriptObject* g_roomHeld[2];
CScriptObject* g_watched;
bool NoRoom(CScriptObject*[2]) { return false; }
bool RoomHolding(CScriptObject* out[2])
{
    out[0] = g_roomHeld[0];
    out[1] = g_roomHeld[1];
    return true;
}
CScriptObject* Watched() { return g_watched; }

TEST_F(Collector, RoomAndDebuggerObjectsAreRootsOnlyThroughTheirHooks)
{
    struct Case {
        bool (*room)(CScriptObject* out[2]);
        CScriptObject* (*debugger)();
        bool roomKept;
        bool watchKept;
    };
    const Case cases[] = {
        {nullptr, nullptr, false, false},
        {nullptr, Watched, false, false},
        {NoRoom, Watched, false, false},
        {RoomHolding, nullptr, true, false},
        {RoomHolding, Watched, true, true},
    };
    for (const Case& c : cases) {
        g_roomHeld[0] = NewStruct();
        g_roomHeld[1] = NewStruct();
        g_watched = NewStruct();
        GC_Hooks().roomHeldObjects = c.room;
        GC_Hooks().debuggerWatchObject = c.debugger;
        GC_Collect(0);
        const size_t row = static_cast<size_t>(&c - cases);
        EXPECT_EQ(Alive(g_roomHeld[0]), c.roomKept) << "case " << row;
        EXPECT_EQ(Alive(g_roomHeld[1]), c.roomKept) << "case " << row;
        EXPECT_EQ(Alive(g_watched), c.watchKept) << "case " << row;
        GC_Hooks() = GCHooks{};
        GC_Collect(0);
    }
}

double HalfAFramePerSecond() { return 0.5; }
double HundredFrames() { return 100.0; }

TEST_F(Collector, TheWorkerPacesItselfToTheGameSpeedOrSixtyFramesWithoutIt)
{
    const std::pair<double (*)(), int64_t> cases[] = {
        {nullptr, 16666},
        {HundredFrames, 10000},
        {HalfAFramePerSecond, 1000000},  // at least one frame a second
    };
    for (const auto& [speed, period] : cases) {
        GC_Hooks().gameSpeed = speed;
        EXPECT_EQ(GCWorker_FramePeriodMicros(), period);
    }
}

// --- Running out of memory -----------------------------------------------------------------

void* Resize(void* block, size_t bytes) { return MemoryBlock_Resize(block, bytes); }
void* NoMemory(void*, size_t) { return nullptr; }

// Off the main thread: every allocation fails, or every second one.
std::atomic<int> g_workerAllocations{0};
void* NoMemoryOnTheWorker(void* block, size_t bytes)
{
    return Thread_IsMainThread() ? Resize(block, bytes) : nullptr;
}
void* HalfTheMemoryOnTheWorker(void* block, size_t bytes)
{
    if (Thread_IsMainThread() || g_workerAllocations.fetch_add(1) % 2 == 0) return Resize(block, bytes);
    return nullptr;
}

TEST_F(Collector, TheWorkerOutOfMemoryRaisesNothingAndLosesNoCell)
{
    ASSERT_TRUE(GC_StartWorker());
    GC_SetMultithreaded(true);
    GC_SetTargetFrameTime(1000000);
    RValue text = Str("shared text");
    for (void* (*allocator)(void*, size_t) : {NoMemoryOnTheWorker, HalfTheMemoryOnTheWorker}) {
        GC_CollectAll();
        g_GCWorker.deferred.Free();  // the worker is idle: its lists start empty and must grow
        Step();  // makes the worker active from the next pass on
        for (int i = 0; i < 8; ++i) NewGarbageHolding(&text);
        g_workerAllocations = 0;
        g_GCResize = allocator;
        FinishAutomaticPass();
        GC_CollectAll();  // waits for the worker, then releases what it deferred
        g_GCResize = resize;
        EXPECT_EQ(text.str->refCount.load(), 1) << "every dead holder released the text";
    }
    GC_StopWorker();
    RValue_Free(&text);
}

// A failed growth of the slot table is raised as a script error, whose
// exception object needs a slot too: when that growth fails as well the
// process stops with a clear message instead of raising again until the
// stack runs out.
TEST_F(Collector, ASlotTableThatCannotGrowWhileItsFailureIsRaisedStopsTheProcess)
{
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the console writes to standard output
            g_GCResize = NoMemory;
            for (int i = 0; i <= g_GCSlotTable.capacity; ++i) NewStruct();
        },
        "FATAL ERROR: Memory allocation failed while reporting a failed allocation: Attempting to allocate");
}

TEST_F(Collector, APassWhoseBitmapCannotGrowFreesNothing)
{
    for (int i = 0; i < 64; ++i) NewRooted();
    GC_Collect(0);  // the bitmap covers the slot table; the gray list has room for the roots
    const int32_t live = GC_ObjectCount();
    std::vector<CScriptObject*> garbage;
    while (g_GCSlotTable.capacity <= g_GC.bitmapWords * 32) garbage.push_back(NewStruct());
    g_GCResize = NoMemory;
    g_ErrorState.suppressed = true;  // the raise returns
    GC_Collect(0);
    g_ErrorState.suppressed = false;
    g_GCResize = resize;
    EXPECT_TRUE(g_ErrorState.happened) << "reported";
    const std::set<const CScriptObject*> table(g_GCSlotTable.entries, g_GCSlotTable.entries + g_GCSlotTable.capacity);
    EXPECT_TRUE(std::all_of(garbage.begin(), garbage.end(), [&](auto* o) { return table.count(o); })) << "nothing freed";
    GC_Collect(0);
    EXPECT_EQ(GC_ObjectCount(), live) << "freed once memory is back";
}

// --- Churn ---------------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kChurnFrames = 250;
#else
constexpr int kChurnFrames = 1000;
#endif
constexpr int kGraphNodes = 512;
constexpr int kGarbagePerFrame = 200;
constexpr int kKeptPerFrame = 16;

// A long-lived graph held in a rooted array, mirrored by a model; every
// frame replaces some nodes and relinks others, and makes short-lived
// structs, arrays and cycles.
class Churn {
public:
    explicit Churn(uint32_t seed) : m_random(seed)
    {
        m_idId = Variable_GetOrCreateId("id");
        m_nextId = Variable_GetOrCreateId("next");
        m_dataId = Variable_GetOrCreateId("data");
        m_root = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(m_root);
        GC_AddRoot(m_root);
        RValue graph = {{0.0}, 0, RV_UNDEFINED};
        Array_CreateReals(&graph, 0);
        const RValue undefined = {{0.0}, 0, RV_UNDEFINED};
        for (int i = 0; i < kGraphNodes; ++i) graph.arr->Push(&undefined);
        m_root->AddRValue("graph", &graph, 0);
        m_graph = graph.arr;
        RValue kept = {{0.0}, 0, RV_UNDEFINED};
        Array_CreateReals(&kept, 0);
        m_root->AddRValue("kept", &kept, 0);
        m_kept = kept.arr;
        m_model.assign(kGraphNodes, Node{});
        for (int i = 0; i < kGraphNodes; ++i) Replace(i);
    }

    void Frame()
    {
        MakeGarbage();
        RefreshKept();
        for (int i = 0; i < 8; ++i) Replace(Pick());
        for (int i = 0; i < 8; ++i) Relink(Pick(), Pick());
    }

    // True when the graph and the kept structs read back as the model says.
    bool Intact() const
    {
        for (int i = 0; i < kGraphNodes; ++i) {
            CScriptObject* node = m_graph->items[i].obj;
            if (RValue_GetKind(&m_graph->items[i]) != RV_OBJECT || NodeId(node) != m_model[i].id) return false;
            RValue* next = node->m_variables->Find(m_nextId);
            const bool linked = next && RValue_GetKind(next) == RV_OBJECT;
            if (linked != (m_model[i].next >= 0)) return false;
            if (linked && NodeId(next->obj) != m_model[i].nextNodeId) return false;
            RValue* data = node->m_variables->Find(m_dataId);
            if (!data || data->arr->length != 2 || data->arr->items[1].real != m_model[i].id * 2.0) return false;
        }
        for (int i = 0; i < m_kept->length; ++i) {
            if (NodeId(m_kept->items[i].obj) != m_keptIds[static_cast<size_t>(i)]) return false;
        }
        return true;
    }

    // The ids of the graph, in slot order: what survives.
    std::vector<double> Ids() const
    {
        std::vector<double> ids;
        for (const Node& n : m_model) ids.push_back(n.id);
        return ids;
    }

private:
    struct Node {
        double id = -1;
        int next = -1;  // graph slot the node linked to when linked
        double nextNodeId = -1;
    };

    int Pick() { return static_cast<int>(m_random() % kGraphNodes); }

    double NodeId(CScriptObject* node) const
    {
        RValue* id = node && node->m_variables ? node->m_variables->Find(m_idId) : nullptr;
        return id && RValue_GetKind(id) == RV_NUMBER ? id->real : -2;
    }

    CScriptObject* NewNode(double id)
    {
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
        Struct_Init(o);
        o->AddRealAt(m_idId, id);
        RValue data = {{0.0}, 0, RV_UNDEFINED};
        Array_CreateReals(&data, 2, id, id * 2.0);
        o->AddRValueAt(m_dataId, &data);
        return o;
    }

    void Store(ScriptArray* array, int index, CScriptObject* o)
    {
        const RValue v = {{.obj = o}, 0, RV_OBJECT};
        GC_PushOwner(array->holder);
        RValue_Copy(&array->items[index], &v);
        GC_PopOwner();
    }

    void Replace(int slot)
    {
        const double id = m_nextNodeId++;
        Store(m_graph, slot, NewNode(id));
        m_model[static_cast<size_t>(slot)] = Node{id, -1, -1};
    }

    void Relink(int from, int to)
    {
        CScriptObject* node = m_graph->items[from].obj;
        const RValue v = m_graph->items[to];
        node->AddRValueAt(m_nextId, &v);
        m_model[static_cast<size_t>(from)].next = to;
        m_model[static_cast<size_t>(from)].nextNodeId = m_model[static_cast<size_t>(to)].id;
    }

    void MakeGarbage()
    {
        for (int i = 0; i < kGarbagePerFrame / 4; ++i) {
            CScriptObject* a = NewNode(-1);
            CScriptObject* b = NewNode(-1);
            const RValue toA = {{.obj = a}, 0, RV_OBJECT};
            const RValue toB = {{.obj = b}, 0, RV_OBJECT};
            a->AddRValueAt(m_nextId, &toB);
            b->AddRValueAt(m_nextId, &toA);  // a cycle with two arrays hanging on it
        }
    }

    // Short-lived structs that must last exactly one frame.
    void RefreshKept()
    {
        if (!Intact()) m_broken = true;
        const RValue undefined = {{0.0}, 0, RV_UNDEFINED};
        while (m_kept->length < kKeptPerFrame) m_kept->Push(&undefined);
        m_keptIds.assign(kKeptPerFrame, 0);
        for (int i = 0; i < kKeptPerFrame; ++i) {
            const double id = 1e9 + m_nextNodeId++;
            Store(m_kept, i, NewNode(id));
            m_keptIds[static_cast<size_t>(i)] = id;
        }
    }

public:
    bool m_broken = false;

private:
    std::mt19937 m_random;
    int32_t m_idId, m_nextId, m_dataId;
    CScriptObject* m_root;
    ScriptArray* m_graph;
    ScriptArray* m_kept;
    std::vector<Node> m_model;
    std::vector<double> m_keptIds;
    double m_nextNodeId = 0;
};

// Counts the objects reachable from the root holder, as marking should find
// them (weak references aside).
int32_t CountReachable()
{
    std::vector<CScriptObject*> stack{g_GCRootHolder};
    std::vector<const CScriptObject*> seen;
    auto push = [&stack](CScriptObject* o) {
        if (o) stack.push_back(o);
    };
    auto pushValue = [&push](const RValue* v) {
        const uint32_t kind = RValue_GetKind(v);
        if (kind == RV_OBJECT || kind == RV_ACCESSOR) push(v->obj);
        if (kind == RV_ARRAY && v->arr) push(v->arr->holder);
    };
    while (!stack.empty()) {
        CScriptObject* o = stack.back();
        stack.pop_back();
        if (std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
        seen.push_back(o);
        push(o->m_prototype);
        if (VariableMap* map = o->m_variables) {
            for (int32_t i = 0; map->Entries() && i < map->Capacity(); ++i) {
                if (map->Entries()[i].hash > 0) pushValue(map->Entries()[i].value);
            }
        }
        if (auto* array = dynamic_cast<CArrayObject*>(o)) {
            for (int32_t i = 0; i < array->m_array->length; ++i) pushValue(&array->m_array->items[i]);
        }
        if (auto* method = dynamic_cast<CScriptMethod*>(o)) {
            pushValue(&method->m_scope);
            pushValue(&method->m_boundSelf);
            push(method->m_constructionPrototype);
        }
        if (auto* holder = dynamic_cast<CRootHolder*>(o)) {
            for (int32_t i = 0; i < holder->m_roots.Capacity(); ++i) {
                if (holder->m_roots.Entries()[i].hash > 0) push(holder->m_roots.Entries()[i].value);
            }
        }
    }
    return static_cast<int32_t>(seen.size());
}

struct ChurnResult {
    std::vector<double> ids;
    int32_t liveAfterFullCollection;
    int32_t reachable;
    int32_t mostLive;
};

// The test's frames are far shorter than a game's; the worker paces itself
// to them.
double FastFrames() { return 3000.0; }


// Nothing here depends on the machine's speed: each frame waits for the
// worker to finish the previous pass's objects (it frees them while the
// frame runs), so no pass skips its sweep for a slow worker; with no time
// budget marking stops at its first look at the clock, after a number of
// entries that only the allocation rate sets; and the cap counts looks.
ChurnResult RunChurn(bool worker)
{
    GC_Hooks().gameSpeed = FastFrames;
    os::Clock_Hooks().nanos = MainThreadTickingNanos;
    const bool pools = MemoryManager::PoolsEnabled();
    MemoryManager::SetPoolsEnabled(true);  // as the running program has them
    if (worker) {
        EXPECT_TRUE(GC_StartWorker());
    }
    GC_SetMultithreaded(worker);
    GC_SetTargetFrameTime(0);
    Churn churn(12345);
    ChurnResult r{{}, 0, 0, 0};
    for (int frame = 0; frame < kChurnFrames; ++frame) {
        churn.Frame();
        GC_WaitForWorkerAndFlush();
        GC_Collect(-1);
        r.mostLive = std::max(r.mostLive, g_GCSlotTable.count);
    }
    GC_CollectAll();
    EXPECT_FALSE(churn.m_broken) << "a reachable object changed during the run";
    EXPECT_TRUE(churn.Intact());
    r.ids = churn.Ids();
    r.liveAfterFullCollection = g_GCSlotTable.count;
    r.reachable = CountReachable();
    GC_StopWorker();
    MemoryManager::SetPoolsEnabled(pools);
    os::Clock_Hooks().nanos = nullptr;
    return r;
}

TEST_F(Collector, ChurnKeepsEveryReachableObjectAndBoundsMemoryWithOrWithoutTheWorker)
{
    const ChurnResult withWorker = RunChurn(true);
    TearDown();
    SetUp();
    const ChurnResult alone = RunChurn(false);

    EXPECT_EQ(withWorker.ids, alone.ids);
    EXPECT_EQ(withWorker.liveAfterFullCollection, alone.liveAfterFullCollection);
    for (const ChurnResult* r : {&withWorker, &alone}) {
        EXPECT_EQ(r->liveAfterFullCollection, r->reachable) << "a full collection leaves what is reachable";
    }
    // Each node is a struct and an array holder; the kept structs likewise.
    const int32_t reachable = 2 * (kGraphNodes + kKeptPerFrame);
    const int32_t perFrame = kGarbagePerFrame + 2 * kKeptPerFrame + 2 * 8;
    for (const ChurnResult* r : {&withWorker, &alone}) {
        EXPECT_LT(r->mostLive, std::max(kGCLeastHeapGoal, 2 * reachable) + 40 * perFrame)
            << "dead objects do not pile up past the heap's goal";
    }
    GC_Hooks().gameSpeed = nullptr;
}

// --- Sweep and compaction in steps --------------------------------------------------



TEST_F(Collector, ASweepAndCompactionSpreadOverFramesKeepWhatTheProgramLinksMeanwhile)
{
    SpreadOverFrames();
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* old = NewRooted();
    g_GCObjects.allocationGeneration = 0;
    CScriptObject* young = NewRooted();  // packed early
    std::vector<CScriptObject*> kept;
    std::vector<CScriptObject*> garbage;
    for (int i = 0; i < 3000; ++i) {
        garbage.push_back(NewStruct());
        kept.push_back(NewRooted());
    }
    g_GCObjects.allocationGeneration = 1;
    CScriptObject* holder = NewStruct();  // packed late; only the old object holds it
    g_GCObjects.allocationGeneration = 0;
    Link(old, "holder", holder);
    CScriptObject* doomed = NewStruct();
    auto* ref = new CWeakRef();
    ref->SetTarget(doomed);
    doomed->AddWeakRef(ref);
    Link(old, "ref", ref);

    g_GC.targetGeneration = 3;  // ages generations 0 and 1
    StepsDoTheLeast();  // the steps owe nothing for the objects made above
    ASSERT_GE(StepUntil([] { return InPhase(GC_PHASE_SWEEP); }), 1);
    EXPECT_EQ(ref->m_target, nullptr) << "cleared as the sweep begins";
    EXPECT_TRUE(Alive(doomed)) << "though the sweep has not reached it";
    CScriptObject* made = NewStruct();
    Link(kept[0], "made", made);
    Link(made, "kept", kept[1]);
    GC_RemoveRoot(kept[1]);

    ASSERT_GE(StepUntil([] { return InPhase(GC_PHASE_COMPACT); }), 1);
    for (CScriptObject* o : garbage) ASSERT_FALSE(Alive(o));
    ASSERT_LT(young->m_gcSlot, g_GC.compactSlot);
    ASSERT_GE(holder->m_gcSlot, g_GC.compactSlot) << "the compaction is halfway";
    EXPECT_EQ(young->m_generation, 1);
    EXPECT_EQ(holder->m_generation, 1) << "not aged yet";
    // Once aged, the holder is older than the child: the link must be
    // remembered for passes over generation 1.
    Link(holder, "young", young);
    GC_RemoveRoot(young);
    CScriptObject* late = NewStruct();
    Link(kept[2], "late", late);

    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    EXPECT_EQ(holder->m_generation, 2);
    EXPECT_TRUE(GC_IsRemembered(1, young));
    for (int32_t p : {0, 1, 2}) {
        GC_Collect(p);
        EXPECT_TRUE(Alive(young)) << p;
        EXPECT_TRUE(Alive(made)) << p;
        EXPECT_TRUE(Alive(kept[1])) << p;
        EXPECT_TRUE(Alive(late)) << p;
    }
}

// Objects made while a pass holds the whole table take the free slots
// above its range before the table grows; those made while its compaction
// runs take the hole behind the packed objects, so that they do not spread
// the next pass's range (and with it the table) past what the packed ones
// need. While the worker's finds are taken out, the slots freed wait
// aside: the compaction cannot count on them.
TEST_F(Collector, ObjectsMadeDuringAPassFillTheTableBeforeItGrows)
{
    StartActiveWorker();
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* old = NewRooted();
    g_GCObjects.allocationGeneration = 0;
    std::vector<CScriptObject*> kept;
    for (int i = 0; i < 3000; ++i) {
        NewStruct();
        kept.push_back(NewStruct());
        Link(old, ("kept" + std::to_string(i)).c_str(), kept.back());
    }
    const int32_t capacity = g_GCSlotTable.capacity;
    const int32_t above = capacity - g_GCSlotTable.top;
    ASSERT_GT(above, 1000);
    ASSERT_LT(above, g_GCSlotTable.count) << "more objects than free slots above them";

    g_GC.targetGeneration = 3;
    StepsDoTheLeast();
    StepBesideTheWorker();
    ASSERT_TRUE(InPhase(GC_PHASE_MARK));
    for (int i = 0; i < above / 2; ++i) kept.push_back(NewRooted());
    EXPECT_EQ(g_GCSlotTable.capacity, capacity) << "made in the free slots above the pass's range";
    ASSERT_GE(StepUntil([&kept] {
        if (InPhase(GC_PHASE_SWEEP)) kept.push_back(NewRooted());
        return InPhase(GC_PHASE_COMPACT) && g_GC.compactSlot > g_GC.compactCursor + 1000;
    }, 2000, StepBesideTheWorker), 1);
    for (int i = 0; i < 500; ++i) {
        kept.push_back(NewRooted());
        ASSERT_LT(kept.back()->m_gcSlot, g_GC.compactSlot) << "in the hole behind the packed objects";
    }
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }, 2000, StepBesideTheWorker), 1);
    EXPECT_EQ(g_GCSlotTable.capacity, capacity);
    for (CScriptObject* o : kept) ASSERT_TRUE(Alive(o));
    GC_StopWorker();
}

TEST_F(Collector, UnreachableObjectsGoWithinBoundedFramesWhileTheProgramAllocates)
{
    SpreadOverFrames();
    std::vector<CScriptObject*> kept;
    for (int i = 0; i < 2000; ++i) kept.push_back(NewRooted());
    std::vector<CScriptObject*> garbage;
    for (int i = 0; i < 4000; ++i) garbage.push_back(NewStruct());
    StepsDoTheLeast();  // the steps owe nothing for the objects made above
    // Every frame allocates: the steps must outpace it.
    const int frames = StepUntil([&garbage] {
        for (int i = 0; i < 20; ++i) NewStruct();
        return std::none_of(garbage.begin(), garbage.end(), Alive);
    });
    EXPECT_GE(frames, 2) << "spread over frames";
    EXPECT_LT(frames, 200);
    for (CScriptObject* o : kept) ASSERT_TRUE(Alive(o));
}

TEST_F(Collector, AForcedPassOrAResetFinishesTheSweepUnderWayFirst)
{
    SpreadOverFrames();
    CScriptObject* kept = NewRooted();
    for (const bool reset : {false, true}) {
        std::vector<CScriptObject*> garbage;
        for (int i = 0; i < 5000; ++i) garbage.push_back(NewStruct());
        StepsDoTheLeast();  // the steps owe nothing for the objects made above
        ASSERT_GE(StepUntil([] { return InPhase(GC_PHASE_SWEEP); }), 1);
        ASSERT_TRUE(Alive(garbage.back()));
        const int32_t passes = g_GC.passCounter;
        if (reset) {
            GC_Reset();
        } else {
            GC_Collect(0);
            EXPECT_EQ(g_GC.passCounter, passes + 2) << "the pass under way, then the forced one";
        }
        EXPECT_EQ(g_GC.state, GC_STATE_IDLE) << reset;
        for (CScriptObject* o : garbage) ASSERT_FALSE(Alive(o)) << reset;
        EXPECT_TRUE(Alive(kept));
    }
}

TEST_F(Collector, TheSlotTableShrinksWithTheHeap)
{
    CScriptObject* kept = NewRooted();
    for (int i = 0; i < 60000; ++i) NewStruct();
    const int32_t grown = g_GCSlotTable.capacity;
    GC_CollectAll();
    EXPECT_TRUE(Alive(kept));
    EXPECT_LT(g_GCSlotTable.capacity, grown / 4);
    EXPECT_LE(g_GCSlotTable.top, g_GCSlotTable.count + 1) << "the survivors are packed";
    GC_Collect(0);
    EXPECT_LE(g_GC.bitmapWords * 32, 2 * g_GCSlotTable.capacity + 32) << "the bitmap followed";
    GCStats stats;
    GC_GetStats(&stats);
    int32_t counted = 0;
    for (int32_t n : stats.objectsInGeneration) counted += n;
    EXPECT_EQ(counted, g_GCSlotTable.count);
    // The table still grows and hands slots out as before.
    std::vector<CScriptObject*> more;
    for (int i = 0; i < 5000; ++i) more.push_back(NewRooted());
    for (CScriptObject* o : more) ASSERT_EQ(g_GCSlotTable.entries[o->m_gcSlot], o);
}

// Fresh blocks come dirty, as recycled memory may: a bit the collector
// does not clear shows as a mark.
void* DirtyResize(void* block, size_t bytes)
{
    void* resized = MemoryBlock_Resize(block, bytes);
    if (!block && resized) memset(resized, 0xff, bytes);
    return resized;
}

// The bitmap a table twice as large will want is made ahead, a piece a step
// beside the passes: once the table has grown, the pass that starts takes
// it as it is, asking for no memory, and no step ever cleared more than a
// piece. What the passes then sweep is exactly the garbage.
TEST_F(Collector, ALargeBitmapIsMadeAheadOfTheTablesGrowthAPieceAStep)
{
    SpreadOverFrames();
    g_GCResize = DirtyResize;
    CScriptObject* holder = NewRooted();
    RValue list = Undefined();
    Array_CreateReals(&list, 0);
    holder->AddRValue("list", &list, 0);
    // More than a piece of words between the bitmap and the one made ahead.
    while (g_GCSlotTable.capacity < 32 * kGCBitmapWordsAStep + 1024) {
        const RValue item = Obj(NewStruct());
        list.arr->Push(&item);
    }
    GC_CollectAll();
    const int32_t covered = (g_GCSlotTable.capacity + 31) / 32;
    ASSERT_EQ(g_GC.bitmapWords, covered);
    ASSERT_EQ(g_GC.nextBitmap, nullptr);

    int32_t cleared = 0;
    const auto piecewise = [&cleared] {
        Step();
        EXPECT_LE(g_GC.nextBitmapCleared - cleared, kGCBitmapWordsAStep);
        cleared = g_GC.nextBitmapCleared;
    };
    ASSERT_GE(StepUntil([] { return g_GC.nextBitmap && g_GC.nextBitmapCleared == g_GC.nextBitmapWords; }, 100, piecewise), 2)
        << "made in pieces";
    EXPECT_EQ(g_GC.nextBitmapWords, kGCBitmapAhead * covered);
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 0);

    const int32_t live = GC_ObjectCount();
    const int32_t capacity = g_GCSlotTable.capacity;
    while (g_GCSlotTable.capacity == capacity) NewStruct();  // garbage that grows the table
    ASSERT_LE(g_GCSlotTable.capacity, kGCBitmapAhead * covered * 32);
    static size_t largestRequest;
    largestRequest = 0;
    g_GCResize = [](void* block, size_t bytes) {
        largestRequest = std::max(largestRequest, bytes);
        return DirtyResize(block, bytes);
    };
    Step();
    g_GCResize = DirtyResize;
    ASSERT_EQ(g_GC.state, GC_STATE_MARKING) << "a pass started";
    EXPECT_EQ(g_GC.bitmapWords, kGCBitmapAhead * covered) << "the bitmap made ahead took over";
    EXPECT_LT(largestRequest, static_cast<size_t>(covered) * sizeof(uint32_t)) << "nothing made at once";
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 0);
    EXPECT_EQ(GC_ObjectCount(), live) << "the garbage went, and only it";
}

// A table a fifth full after a pass keeps its size: shrunk, it would grow
// again (a copy of the whole table) at the next pass over the old objects.
TEST_F(Collector, TheSlotTableKeepsItsSizeWhileAFifthOfItLives)
{
    std::vector<CScriptObject*> kept;
    for (int i = 0; i < 12000; ++i) {
        kept.push_back(NewRooted());
        for (int j = 0; j < 4; ++j) NewStruct();
    }
    const int32_t grown = g_GCSlotTable.capacity;
    GC_CollectAll();
    EXPECT_EQ(g_GCSlotTable.capacity, grown);
    EXPECT_LE(g_GCSlotTable.top, g_GCSlotTable.count + 1) << "the survivors are packed";
    for (CScriptObject* o : kept) ASSERT_EQ(g_GCSlotTable.entries[o->m_gcSlot], o);
}

TEST_F(Finalisers, DisposeRunsOnceWhenTheSweepIsSpreadOverFrames)
{
    SpreadOverFrames();
    for (int i = 0; i < 3000; ++i) NewStruct();
    CScriptObject* disposable = NewDisposable();
    for (int i = 0; i < 3000; ++i) NewStruct();
    StepsDoTheLeast();  // the steps owe nothing for the objects made above
    ASSERT_GE(StepUntil([] { return InPhase(GC_PHASE_SWEEP); }), 1);
    ASSERT_EQ(g_disposeLog.selves, std::vector<CScriptObject*>{disposable});
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    EXPECT_TRUE(Alive(disposable)) << "the pass that disposed it keeps it";
    ASSERT_GE(StepUntil([disposable] { return !Alive(disposable); }), 1);
    EXPECT_EQ(g_disposeLog.selves.size(), 1u) << "never disposed twice";
}

// The remembered entries of the survivors that age move up across the
// compaction's steps; objects freed meanwhile leave the others' entries
// in place, and passes over the younger generations still start from them.
TEST_F(Collector, RememberedEntriesMovingUpAcrossTheCompactionStayRemembered)
{
    SpreadOverFrames();
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* old = NewRooted();
    std::vector<CScriptObject*> children[3];
    std::map<CScriptObject*, std::string> names;
    for (int32_t g : {2, 1, 0}) {
        g_GCObjects.allocationGeneration = g;
        for (int i = 0; i < 1500; ++i) {
            CScriptObject* child = NewStruct();
            names[child] = "c" + std::to_string(g) + "_" + std::to_string(i);
            Link(old, names[child].c_str(), child);
            children[g].push_back(child);
        }
    }
    g_GCObjects.allocationGeneration = 0;
    for (int i = 0; i < 3000; ++i) NewStruct();  // garbage, so the pass takes steps

    g_GC.targetGeneration = 3;
    ASSERT_GE(StepUntil([] { return InPhase(GC_PHASE_COMPACT) && g_GC.ageingInto >= 0; }), 1);
    // Freed explicitly while their entries move: freeing the one just
    // moved may shift the next, still to be moved, back behind the cursor.
    // The steps stay short: the allocation above asks nothing of them.
    SpreadOverFrames();
    int freedCount = 0;
    while (g_GC.ageingInto >= 0) {
        // The entry nearest behind the cursor.
        const PtrHashEntry<CScriptObject>* e = g_GC.ageing.Entries();
        int32_t j = std::min(g_GC.ageingCursor, g_GC.ageing.Capacity()) - 1;
        while (j >= 0 && (e[j].hash <= 0 || e[j].value == old)) --j;
        if (j >= 0) {
            CScriptObject* gone = e[j].value;
            CScriptObject* const none = nullptr;
            for (auto& list : children) std::replace(list.begin(), list.end(), gone, none);
            const RValue unset = Undefined();
            old->AddRValue(names[gone].c_str(), &unset, 0);
            CScriptObject::Free(gone, false);
            ++freedCount;
        }
        Step();
    }
    EXPECT_GT(freedCount, 0);
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 0);
    EXPECT_EQ(g_GC.ageingInto, -1);
    for (int32_t g : {0, 1, 2}) {
        for (CScriptObject* child : children[g]) {
            if (!child) continue;
            ASSERT_EQ(child->m_generation, std::min(g + 1, 2));
            ASSERT_TRUE(GC_IsRemembered(child->m_generation, child)) << g;
        }
    }
    GC_Collect(2);
    for (int32_t g : {0, 1, 2}) {
        for (CScriptObject* child : children[g]) {
            if (child) {
                ASSERT_TRUE(Alive(child)) << "reached through the remembered sets";
            }
        }
    }
}

// When a generation's remembered set moves up into the next one's, the
// entries are copied into whichever table has room for both: a table that
// grew would be rehashed at once, in one step.
TEST_F(Collector, AgeingSetsMergeIntoTheTableWithRoomForBoth)
{
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* holder = NewRooted();
    std::vector<CScriptObject*> children;
    for (const auto& [generation, count] : {std::pair{1, 300}, std::pair{2, 400}}) {
        g_GCObjects.allocationGeneration = generation;
        for (int i = 0; i < count; ++i) {
            children.push_back(NewStruct());
            Link(holder, ("c" + std::to_string(children.size())).c_str(), children.back());
        }
    }
    g_GCObjects.allocationGeneration = 0;
    GCObjectSet& younger = g_GC.generations[1].remembered;
    GCObjectSet& older = g_GC.generations[2].remembered;
    younger.Rehash(4096);  // roomy, and not so empty that a pass shrinks it
    ASSERT_FALSE(HasRoomForBoth(older, younger)) << "the larger set's table would grow";

    GC_Collect(3);
    EXPECT_EQ(older.Capacity(), 4096) << "copied into the roomy table";
    for (CScriptObject* o : children) {
        ASSERT_TRUE(Alive(o));
        ASSERT_TRUE(GC_IsRemembered(2, o));
    }
}

// The sweep looks for a dead object only in the remembered sets of its own
// generation and below. Wherever the barrier put the entries (a child in its
// own set, a holder in those between) and wherever ageing moved them, none
// may stay behind for a swept object: a later pass would start from it.
TEST_F(Collector, SweptObjectsLeaveNoRememberedEntryBehind)
{
    std::vector<CScriptObject*> holders;
    std::vector<CScriptObject*> children;
    for (int32_t holderGeneration = 1; holderGeneration < kGCGenerationCount; ++holderGeneration) {
        for (int32_t childGeneration = 0; childGeneration < holderGeneration; ++childGeneration) {
            g_GCObjects.allocationGeneration = holderGeneration;
            CScriptObject* holder = NewRooted();
            g_GCObjects.allocationGeneration = childGeneration;
            CScriptObject* child = NewStruct();
            Link(holder, "child", child);
            ASSERT_TRUE(GC_IsRemembered(childGeneration, child));
            holders.push_back(holder);
            children.push_back(child);
        }
    }
    g_GCObjects.allocationGeneration = 0;
    const auto expectForgotten = [](const std::vector<CScriptObject*>& gone, const char* what) {
        for (const CScriptObject* o : gone) {
            EXPECT_FALSE(Alive(o)) << what;
            for (int32_t g = 0; g < kGCGenerationCount; ++g) EXPECT_FALSE(GC_IsRemembered(g, o)) << what << " " << g;
        }
    };
    // The survivors and their entries age; then the children die while
    // their holders live (each in the first pass over its generation that
    // does not start from its set), and then the holders.
    GC_Collect(2);
    GC_Collect(3);
    const RValue undefined = Undefined();
    for (CScriptObject* holder : holders) holder->AddRValue("child", &undefined, 0);
    for (int32_t p = 1; p < kGCGenerationCount; ++p) GC_Collect(p);
    expectForgotten(children, "child");
    for (CScriptObject* holder : holders) GC_RemoveRoot(holder);
    GC_Collect(kGCGenerationCount - 1);
    expectForgotten(holders, "holder");
}

// A large remembered set that is mostly empty when a pass starts is copied
// into its small table across the pass's steps: meanwhile what it held
// still counts as remembered, what the program links goes into the small
// table, and the pass and the next ones keep what only the set reaches.
TEST_F(Collector, ALargeMostlyEmptyRememberedSetShrinksAcrossStepsAndKeepsItsEntries)
{
    SpreadOverFrames();
    std::vector<CScriptObject*> kept;
    CScriptObject* holder = LargeMostlyEmptySet(kept);
    const GCObjectSet& set = g_GC.generations[0].remembered;
    ASSERT_GE(set.Capacity(), 16384);
    ASSERT_LT(set.Count(), set.Capacity() / 16);

    SpreadOverFrames();  // the steps owe nothing for the objects made above
    g_GC.targetGeneration = 1;
    GC_ReleasedGeneration = -1;
    Step();
    ASSERT_EQ(g_GC.passGeneration, 1);
    ASSERT_EQ(g_GC.ageingInto, 0) << "copied across steps";
    EXPECT_LT(set.Capacity(), 16384);
    CScriptObject* linked = NewStruct();
    Link(holder, "linked", linked);
    for (CScriptObject* o : kept) EXPECT_TRUE(GC_IsRemembered(0, o));
    EXPECT_TRUE(GC_IsRemembered(0, linked));
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    EXPECT_EQ(g_GC.ageingInto, -1);
    for (int pass = 0; pass < 2; ++pass) GC_Collect(0);  // from the set alone
    for (CScriptObject* o : kept) {
        EXPECT_TRUE(Alive(o));
        EXPECT_TRUE(GC_IsRemembered(0, o));
    }
    EXPECT_TRUE(Alive(linked));
}

// An object freed while its set is copied across steps leaves the set, and
// the entries behind it in the table move back a place: one the copy had
// not reached may move behind its cursor, and is copied all the same.
TEST_F(Collector, AnEntryLeavingASetCopiedAcrossStepsLosesNoOther)
{
    os::Clock_Hooks().nanos = TickingNanos;
    // A run of entries sharing one home, each but the first a place past
    // it, longer than a step goes before it first looks at the clock. Many
    // objects for a small table, so that some home has enough of them
    // however the allocator places them.
    constexpr size_t kRun = 80;
    GCObjectSet& ageing = g_GC.ageing;
    ageing.Rehash(256);
    const int32_t capacity = ageing.Capacity();
    std::vector<std::vector<CScriptObject*>> byHome(static_cast<size_t>(capacity));
    for (int i = 0; i < 32768; ++i) {
        CScriptObject* o = NewStruct();
        byHome[static_cast<size_t>(PtrHashOps<CScriptObject>::Hash(o) & (capacity - 1))].push_back(o);
    }
    // The run must not wrap round the table's end.
    std::vector<CScriptObject*> young =
        *std::max_element(byHome.begin(), byHome.end() - static_cast<std::ptrdiff_t>(kRun),
                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    ASSERT_GE(young.size(), kRun);
    young.resize(kRun);
    for (CScriptObject* o : young) {
        o->m_flags |= OBJ_REMEMBERED;
        ageing.Insert(o, o);
    }
    g_GC.ageingInto = 0;
    g_GC.ageingCursor = 0;

    GCStepBudget budget(os::Clock_Micros(), 0, 1, 0);
    ASSERT_FALSE(GC_DrainAgeing(budget));
    const int32_t cursor = g_GC.ageingCursor;
    const PtrHashEntry<CScriptObject>* entries = ageing.Entries();
    ASSERT_TRUE(cursor > 0 && entries[cursor - 1].hash > 0) << "stopped inside the run";
    ASSERT_NE(entries[cursor].hash & (capacity - 1), cursor) << "stopped inside the run";
    // Its removal moves the entry at the cursor, not yet copied, behind it.
    CScriptObject* leaving = entries[cursor - 1].value;
    GC_ForgetRemembered(leaving);
    GC_FinishAgeing();
    for (CScriptObject* o : young) EXPECT_EQ(GC_IsRemembered(0, o), o != leaving);
}

// Of two large mostly empty sets, one is copied into its small table
// across the pass's steps; the other is left as it is for a later pass,
// not rehashed at once beside the copy.
TEST_F(Collector, TwoLargeMostlyEmptySetsShrinkOneAPass)
{
    SpreadOverFrames();
    std::vector<CScriptObject*> kept;
    LargeMostlyEmptySet(kept);
    // Generation 1's set holds a few entries in a large table too.
    g_GCObjects.allocationGeneration = 2;
    CScriptObject* holder = NewRooted();
    g_GCObjects.allocationGeneration = 1;
    for (int i = 0; i < 10; ++i) {
        kept.push_back(NewStruct());
        Link(holder, ("kept" + std::to_string(i)).c_str(), kept.back());
    }
    g_GCObjects.allocationGeneration = 0;
    GCObjectSet& second = g_GC.generations[1].remembered;
    second.Rehash(65536);
    ASSERT_GE(g_GC.generations[0].remembered.Capacity(), 16384);

    StepsDoTheLeast();
    g_GC.targetGeneration = 2;
    Step();
    ASSERT_EQ(g_GC.ageingInto, 0) << "the first is copied across steps";
    EXPECT_EQ(second.Capacity(), 65536) << "the second waits";
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    for (CScriptObject* o : kept) EXPECT_TRUE(Alive(o));
}

// The steps leave the table of a drained set to the worker's next
// hand-over instead of freeing it themselves, and the set keeps its entries
// all the same. Nothing here reads a real clock: the steps count looks at
// the virtual one, and each step waits for the worker however slow it is.
TEST_F(Collector, TheTableOfALargeSetCopiedAcrossStepsIsFreedByTheWorker)
{
    StartActiveWorker();
    std::vector<CScriptObject*> kept;
    LargeMostlyEmptySet(kept);
    ASSERT_GE(g_GC.generations[0].remembered.Capacity(), 16384);
    // Marking outlasts the copy by many steps: the pass cannot end, and
    // hand the table over, in the step that ends the copy.
    for (int i = 0; i < 4000; ++i) NewRooted();

    StepsDoTheLeast();
    g_GC.targetGeneration = 1;
    GC_ReleasedGeneration = -1;
    StepBesideTheWorker();
    ASSERT_EQ(g_GC.ageingInto, 0) << "copied across steps";
    ASSERT_GE(StepUntil([] { return g_GC.ageingInto < 0; }, 2000, StepBesideTheWorker), 1);
    ASSERT_EQ(g_GC.phase, GC_PHASE_MARK);
    ASSERT_EQ(g_GCWorker.tablesWaitingCount, 1) << "left to the worker";
    EXPECT_EQ(g_GC.ageing.Count(), 0);
    EXPECT_EQ(g_GC.ageing.Entries(), nullptr);
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }, 2000, StepBesideTheWorker), 0);
    GC_WaitForWorkerAndFlush();
    EXPECT_EQ(g_GCWorker.tablesWaitingCount, 0) << "handed over as the pass ended";
    EXPECT_EQ(g_GCWorker.tablesHandedOverCount, 0) << "freed by the worker";
    EXPECT_TRUE(GCWorker_AllFreed());
    for (int pass = 0; pass < 2; ++pass) GC_Collect(0);  // from the set alone
    for (CScriptObject* o : kept) {
        EXPECT_TRUE(Alive(o));
        EXPECT_TRUE(GC_IsRemembered(0, o));
    }
    GC_StopWorker();
}

// --- Pacing ------------------------------------------------------------------------------

TEST(CollectorStepBudget, AStepRunsItsTimeWithItsLeastWorkDoneAndStopsAtItsCap)
{
    os::Clock_Hooks().nanos = TickingNanos;
    struct Case {
        const char* name;
        int64_t micros;
        int64_t least;
        int64_t capMicros;
        int64_t leastDone;  // units done when it stops, at least
        int64_t mostDone;
    };
    // The clock is read every 64 units: a read at 64 k units says k - 1 us.
    const Case cases[] = {
        {"with little to do, it runs to its time", 800, 1000, 1600, 64 * 801, 64 * 802},
        {"with more to do, it does it past its time", 100, 20000, 1600, 20000, 20000 + 64},
        {"with too much to do, it stops at its cap", 800, INT64_MAX / 2, 1600, 64 * 1601, 64 * 1602},
        {"with no time, it does its least", 0, 5000, 800, 5000, 5000 + 64},
        {"with no time, its cap still holds", 0, INT64_MAX / 2, 800, 64 * 801, 64 * 802},
    };
    for (const Case& c : cases) {
        g_virtualNanos = 0;
        GCStepBudget budget(0, c.micros, c.least, c.capMicros);
        while (!budget.Spent(1) && budget.Done() < 10000000) {
        }
        EXPECT_TRUE(budget.Stopped()) << c.name;
        EXPECT_GE(budget.Done(), c.leastDone) << c.name;
        EXPECT_LE(budget.Done(), c.mostDone) << c.name;
        EXPECT_TRUE(budget.Spent(1)) << c.name << ": a stopped step stays stopped";
    }
    GCStepBudget unlimited = GCStepBudget::Unlimited();
    for (int i = 0; i < 1000000; ++i) ASSERT_FALSE(unlimited.Spent(1)) << "a forced pass never stops";
    os::Clock_Hooks() = os::ClockHooks();
}

// Marking a long array lists its items without looking at them; whatever
// the list holds survives the pass, however many steps it takes, and an
// item dropped goes in a later pass.
TEST_F(Collector, ALongArraysItemsSurviveAPassSpreadOverFramesAndGoOnceDropped)
{
    SpreadOverFrames();
    CScriptObject* kept = NewRooted();
    RValue list = Undefined();
    Array_CreateReals(&list, 0);
    kept->AddRValue("list", &list, 0);
    std::vector<CScriptObject*> items;
    for (int i = 0; i < 2000; ++i) {
        RValue item = Undefined();
        if (i % 3 == 0) {
            Array_CreateReals(&item, 1, 1.0);  // an array item: its holder is listed
            items.push_back(item.arr->holder);
        } else {
            CScriptObject* o = NewStruct();
            item = Obj(o);
            items.push_back(o);
        }
        list.arr->Push(&item);
        if (i % 100 == 0) list.arr->Push(&item);  // twice in the list
    }
    for (int i = 0; i < 3000; ++i) NewStruct();  // garbage, so the pass takes steps

    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_MARKING && g_GC.gray.processed > 0; }), 1);
    // Stored while marking goes on: the barrier keeps it.
    CScriptObject* stored = NewStruct();
    const RValue toStored = Obj(stored);
    list.arr->Push(&toStored);
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    for (size_t i = 0; i < items.size(); ++i) ASSERT_TRUE(Alive(items[i])) << "item " << i;
    EXPECT_TRUE(Alive(stored));

    CScriptObject* dropped = items[1];
    for (int64_t i = 0; i < list.arr->length; ++i) {
        if (list.arr->items[i].obj == dropped) list.arr->items[i] = Undefined();
    }
    GC_CollectAll();
    EXPECT_FALSE(Alive(dropped));
    EXPECT_TRUE(Alive(items[2]));
}

// Stores v into the array's item i as the program does.
void StoreItem(ScriptArray* array, int64_t i, const RValue& v)
{
    GC_PushOwner(array->holder);
    RValue_Copy(&array->items[i], &v);
    GC_PopOwner();
}

// A long array's items are read and queued a piece at a time, across
// steps: what the program does to the array meanwhile loses nothing, moves
// that bypass the barrier included (a delete at the front moves the items
// not read yet to where the ones read were: a built-in that changes an
// array in place tells the collector first), and the gray list stays short.
TEST_F(Collector, ALongArraysItemsAreQueuedInPiecesWhileTheProgramReordersIt)
{
    SpreadOverFrames();
    CScriptObject* kept = NewRooted();
    RValue list = Undefined();
    Array_CreateReals(&list, 0);
    kept->AddRValue("list", &list, 0);
    ScriptArray* array = list.arr;
    constexpr int kItems = 64 * kGCLongArray;
    std::vector<CScriptObject*> items;
    for (int i = 0; i < kItems; ++i) {
        items.push_back(NewStruct());
        const RValue item = Obj(items.back());
        array->Push(&item);
    }
    for (int i = 0; i < 3000; ++i) NewStruct();  // garbage, so the pass takes steps
    StepsDoTheLeast();  // the steps owe nothing for the objects made above
    g_GC.gray.Free();  // as long as this pass needs it
    g_GC.gray = GCGrayList{};

    const GCArrayItems& aside = g_GC.arrayItems;
    ASSERT_GE(StepUntil([&aside] { return g_GC.state == GC_STATE_MARKING && aside.queued > 0 && aside.queued < aside.count; }), 1);
    EXPECT_LE(g_GC.gray.Capacity(), 4 * kGCLongArray) << "the queued items are marked before the next piece";
    ASSERT_LT(g_GC.arrayItems.read, kItems) << "the array is read in pieces";
    // The first half is deleted as a script's delete does it: the second
    // half moves down over it, past the barrier.
    constexpr int kHalf = kItems / 2;
    for (int i = 0; i < kHalf; ++i) Link(kept, ("moved" + std::to_string(i)).c_str(), items[i]);
    GC_ArrayItemsMoving(array);
    memmove(static_cast<void*>(array->items), array->items + kHalf, kHalf * sizeof(RValue));
    for (int i = kHalf; i < kItems; ++i) array->items[i] = Undefined();
    array->length = kHalf;
    CScriptObject* stored = NewStruct();
    StoreItem(array, kHalf - 1, Obj(stored));  // over the last item, held nowhere else now
    ASSERT_GE(StepUntil([] { return g_GC.state == GC_STATE_IDLE; }), 1);
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(Alive(items[i])) << "item " << i;
    EXPECT_TRUE(Alive(stored));

    GC_CollectAll();
    EXPECT_FALSE(Alive(items[kItems - 1])) << "overwritten, and held by nothing else";
}

// The worker finds the dead objects of a pass; the main thread takes them
// out of the slot table a frame or more later. Held up before it begins,
// the worker still reads the table as it was at the end of marking while
// the table grows, and what it found goes as it would have.
TEST_F(Collector, TheWorkersSweepReadsTheTableAsItWasWhileTheTableGrows)
{
    g_workerGate = false;
    ASSERT_TRUE(GC_StartWorker(GatedWorker));
    GC_SetMultithreaded(true);
    GC_SetTargetFrameTime(1000000);
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* old = NewRooted();
    g_GCObjects.allocationGeneration = 0;
    std::vector<CScriptObject*> dead;
    std::vector<CScriptObject*> live;
    for (int i = 0; i < 200; ++i) {
        CScriptObject* young = NewStruct();
        Link(old, "young", young);  // remembered, then dropped by the next one
        (i % 2 ? dead : live).push_back(young);
        RValue array = Undefined();
        Array_CreateReals(&array, 3, 1.0, 2.0, 3.0);
        dead.push_back(array.arr->holder);
    }
    const RValue undefined = Undefined();
    old->AddRValue("young", &undefined, 0);
    for (CScriptObject* o : live) GC_AddRoot(o);

    ASSERT_GE(StepUntil([] { return GCWorker_SweepUnderWay(); }, 50), 1);
    const int32_t capacity = g_GCSlotTable.capacity;
    std::vector<CScriptObject*> made;
    while (g_GCSlotTable.capacity == capacity) made.push_back(NewStruct());
    g_workerGate = true;
    while (GCWorker_SweepReading()) std::this_thread::yield();
    ASSERT_EQ(g_GCWorker.sweep.state.load(), kGCSweepFound) << "the worker swept";
    ASSERT_GE(g_GCWorker.sweep.foundCount, 300);
    FinishAutomaticPass();
    for (CScriptObject* o : dead) {
        EXPECT_FALSE(Alive(o));
        for (int32_t g = 0; g < kGCGenerationCount; ++g) EXPECT_FALSE(GC_IsRemembered(g, o));
    }
    for (CScriptObject* o : live) EXPECT_TRUE(Alive(o));
    for (CScriptObject* o : made) EXPECT_TRUE(Alive(o)) << "made while the worker swept";
    GC_StopWorker();
}

// Replaced long-lived objects are old garbage that only a pass over the
// old generations frees. However fast the program replaces them, the heap
// stays near its goal (twice what is live): with a budget, passes run in
// bursts at the pace and start as late as still lets them end by the goal,
// so that most frames pay nothing; with none, each step does its share of
// the pass over the room left. On the ticking clock, the steps' work does
// not depend on the machine's speed.
struct OldGarbageCase {
    const char* name;
    int64_t budgetMicros;
    int replacedPerFrame;
    double leastIdle;  // share of the frames with no step
    int64_t longestStepMicros;
};

class OldGarbage : public Collector, public testing::WithParamInterface<OldGarbageCase> {};

TEST_P(OldGarbage, GoesWhileTheHeapStaysNearItsGoal)
{
    const OldGarbageCase& c = GetParam();
    os::Clock_Hooks().nanos = TickingNanos;
    constexpr int kItems = 20000;
    g_GCObjects.allocationGeneration = 3;
    CScriptObject* kept = NewRooted();
    RValue list = Undefined();
    Array_CreateReals(&list, 0);
    kept->AddRValue("list", &list, 0);
    for (int i = 0; i < kItems; ++i) {
        const RValue item = Obj(NewStruct());
        list.arr->Push(&item);
    }
    g_GCObjects.allocationGeneration = 0;
    GC_CollectAll();
    const int32_t live = g_GCSlotTable.count;
    StepsDoTheLeast();
    GC_SetTargetFrameTime(c.budgetMicros);
    CScriptObject* holder = list.arr->holder;
    std::mt19937 random(3);
    int32_t mostLive = 0;
    int oldPasses = 0;
    int idle = 0;
    int64_t longest = 0;  // step, in virtual microseconds
    int32_t capacity = 0;  // of the slot table, once the passes have settled
    constexpr int kFrames = 400;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < c.replacedPerFrame; ++i) {
            const RValue fresh = Obj(NewStruct());
            GC_PushOwner(holder);
            RValue_Copy(&list.arr->items[random() % kItems], &fresh);
            GC_PopOwner();
        }
        const bool wasIdle = g_GC.state != GC_STATE_MARKING;
        const int64_t start = g_virtualNanos;
        GC_Collect(-1);
        longest = std::max(longest, (g_virtualNanos - start) / 1000);
        if (wasIdle && g_GC.state != GC_STATE_MARKING && !g_GC.collectedThisFrame) ++idle;
        if (g_GC.collectedThisFrame && g_GC.lastCollected >= kGCMaxAutoGeneration) ++oldPasses;
        mostLive = std::max(mostLive, g_GCSlotTable.count);
        if (frame == kFrames / 2) capacity = g_GCSlotTable.capacity;
    }
    os::Clock_Hooks() = os::ClockHooks();
    EXPECT_EQ(g_GCSlotTable.capacity, capacity) << "objects made during the passes find slots in the table";
    EXPECT_GE(oldPasses, 4);
    EXPECT_LT(mostLive, 2.2 * live) << "near twice what is live";
    EXPECT_GE(idle, c.leastIdle * kFrames);
    EXPECT_LE(longest, c.longestStepMicros) << "no late step catches up";
    GC_CollectAll();
    EXPECT_EQ(g_GCSlotTable.count, live) << "each replaced item went";
}

INSTANTIATE_TEST_SUITE_P(Collector, OldGarbage,
                         // The pace is eight budgets (a step stops at 800 us at the latest
                         // unless the heap is past its goal), and the ticking clock reads
                         // a few more microseconds in a step than its units.
                         testing::Values(OldGarbageCase{"AFiftiethReplacedAFrame", 100, 400, 0.5, 1000},
                                         OldGarbageCase{"ATenthReplacedAFrame", 100, 2000, 0.5, 1000},
                                         OldGarbageCase{"ASmallBudget", 10, 1000, 0.0, 4 * 80},
                                         OldGarbageCase{"NoBudget", 0, 400, 0.0, 1000}),
                         [](const testing::TestParamInfo<OldGarbageCase>& info) { return info.param.name; });

}  // namespace

}  // namespace garbage_collector_test
