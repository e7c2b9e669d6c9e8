/*
 * Exercises script objects against the collector's real tables: member setters and lookup through
 * prototypes, recycling of freed structs, slot allocation, marking, deferred release, weak
 * references and roots. Objects are made, then put through one step of a collection by hand. For
 * that the tests set the cycle, generations or excluded slot range directly and read the slot
 * table, gray list, mark bitmap or deferred list afterwards. All of this state is global, so some
 * tests clear a list or advance the cycle before the step they check.
 */
#include "ObjectTestSupport.h"
#include "ValueTestSupport.h"
#include "support/CaptureFd.h"

#include "core/ArrayObject.h"
#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "core/ValueCellPool.h"
#include "core/VariableNames.h"
#include "core/WeakRef.h"

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

namespace script_object_test {

namespace {

class ScriptObjects : public ObjectTest {};

// Queued on the collector's gray list and flagged so.
bool Grayed(CScriptObject* o)
{
    // Both signs are required, the entry in the list and the flag on the object, since either one
    // alone would mean that the two had come apart.
    const GCGrayList& g = g_GC.gray;
    bool listed = false;
    for (int32_t i = 0; i < g.count && !listed; ++i) listed = g[i].object == o;
    return listed && (o->m_flags & OBJ_GRAY);
}

void ClearGrayList()
{
    GCGrayList& g = g_GC.gray;
    // The flags come off first, because after the count is zeroed the list no longer says which
    // objects carry them.
    for (int32_t i = 0; i < g.count; ++i) g[i].object->m_flags &= ~OBJ_GRAY;
    // processed goes back together with count, since a position beyond the end of the list would
    // make no sense.
    g.count = g.processed = 0;
}

TEST_F(ScriptObjects, TypedSettersStoreTheirKindPayloadAndFlags)
{
    CScriptObject* o = NewStruct();
    CScriptObject* child = NewStruct();
    const int32_t idAt = Id("at");
    struct Case {
        const char* name;
        // Kept as a function and run inside the loop because several cases write the same "at"
        // cell: each result is checked before the next case overwrites it.
        std::function<RValue*()> set;
        uint32_t kind;
        double real;  // for kinds 0 and 13
        int64_t i64;  // for kinds 10 and 15
        uint32_t flags;
    };
    const Case cases[] = {
        {"AddBool", [&] { return o->AddBool("b", true); }, RV_BOOL, 1.0, 0, 0},
        {"AddBoolAt", [&] { return o->AddBoolAt(idAt, false); }, RV_BOOL, 0.0, 0, 0},
        {"AddInt", [&] { return o->AddInt("i", -7, 7); }, RV_NUMBER, -7.0, 0, 7},
        {"AddIntAt", [&] { return o->AddIntAt(idAt, 9); }, RV_NUMBER, 9.0, 0, 0},
        {"AddReal", [&] { return o->AddReal("r", 2.5); }, RV_NUMBER, 2.5, 0, 0},
        {"AddRealAt", [&] { return o->AddRealAt(idAt, -0.5); }, RV_NUMBER, -0.5, 0, 0},
        {"AddInt64", [&] { return o->AddInt64("l", int64_t{1} << 40); }, RV_INT64, 0, int64_t{1} << 40, 0},
        {"AddRef", [&] { return o->AddRef("h", 0x0100000100000003); }, RV_REF, 0, 0x0100000100000003, 0},
        {"AddRefAt", [&] { return o->AddRefAt(idAt, 5); }, RV_REF, 0, 5, 0},
    };
    for (const Case& c : cases) {
        RValue* cell = c.set();
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->kind, c.kind) << c.name;
        EXPECT_EQ(cell->flags, c.flags) << c.name;
        // A bool is stored in the real field as 1.0 or 0.0, so it is compared like a number, while
        // the 64-bit kinds are compared as integers.
        if (c.kind == RV_NUMBER || c.kind == RV_BOOL) {
            EXPECT_EQ(cell->real, c.real) << c.name;
        } else {
            EXPECT_EQ(cell->i64, c.i64) << c.name;
        }
    }

    // Strings: a fresh copy; the counted old value is released first.
    RValue* s = o->AddString("s", "one");
    ScriptString* first = s->str;
    // Takes the count to 2, so the release done by the overwrite leaves 1 and the old record can
    // still be read.
    first->refCount.fetch_add(1);  // keep it observable
    EXPECT_EQ(o->AddString("s", "two"), s) << "the same cell is reused";
    EXPECT_EQ(Text(s), "two");
    EXPECT_EQ(first->refCount.load(), 1) << "old string released";
    ScriptString_Release(first);
    EXPECT_EQ(Text(o->AddStringAt(idAt, "at")), "at");

    // Objects go through the write barrier from the holder: an older holder
    // gets the child remembered.
    o->m_generation = 2;
    RValue* objectCell = o->AddObject("child", child, 6);
    EXPECT_EQ(objectCell->kind, RV_OBJECT);
    EXPECT_EQ(objectCell->obj, child);
    EXPECT_EQ(objectCell->flags, 6u);
    EXPECT_TRUE(BarrierRecorded(o, child));

    // AddRValue copies with the object as owner and replaces the flags.
    GC_Reset();
    RValue value = Obj(child);
    // Differs from the flags passed below, so the checks show that the argument, or 0 by default,
    // replaces the source's flags and is not merged with them.
    value.flags = 1;
    RValue* copied = o->AddRValue("copy", &value, 4);
    EXPECT_EQ(copied->obj, child);
    EXPECT_EQ(copied->flags, 4u);
    // The remembered set was emptied after AddObject, so this record can only come from AddRValue.
    EXPECT_TRUE(BarrierRecorded(o, child));
    EXPECT_EQ(o->AddRValueAt(idAt, &value)->flags, 0u);
    EXPECT_EQ(GC_OwnerTop(), nullptr) << "owner popped";
}

TEST_F(ScriptObjects, NonExtensibleStructIgnoresEverySetter)
{
    CScriptObject* o = NewStruct();
    o->AddReal("kept", 1);
    // Cleared after "kept" exists, so the test covers both new names and writes to a variable that
    // is already there.
    o->m_flags &= ~OBJ_EXTENSIBLE;
    const RValue value = Real(3);
    const int32_t kept = Id("kept");
    const std::function<RValue*()> setters[] = {
        [&] { return o->AddObject("a", o, 0); },   [&] { return o->AddBool("a", true); },
        [&] { return o->AddBoolAt(kept, true); },  [&] { return o->AddInt("a", 1, 0); },
        [&] { return o->AddIntAt(kept, 1); },      [&] { return o->AddReal("kept", 2); },
        [&] { return o->AddRealAt(kept, 2); },     [&] { return o->AddInt64("a", 1); },
        [&] { return o->AddString("a", "x"); },    [&] { return o->AddStringAt(kept, "x"); },
        [&] { return o->AddRValue("a", &value, 0); }, [&] { return o->AddRValueAt(kept, &value); },
        [&] { return o->AddRef("a", 1); },         [&] { return o->AddRefAt(kept, 1); },
    };
    for (size_t i = 0; i < std::size(setters); ++i) EXPECT_EQ(setters[i](), nullptr) << "setter " << i;
    EXPECT_EQ(o->m_variables->Count(), 1);
    EXPECT_EQ(o->m_variables->Find(kept)->real, 1.0);
    // The setters taking a name must check the flag before they resolve the name; otherwise
    // refused writes would still fill the name table.
    EXPECT_EQ(Variable_GetId("a"), -1) << "no ids made for ignored names";
}

TEST_F(ScriptObjects, PrototypeCellIsReadUntilAnOwnCellShadowsIt)
{
    CScriptObject* proto = NewStruct();
    CScriptObject* o = NewStruct();
    o->SetPrototype(proto);
    const int32_t id = Id("shared");
    RValue* inherited = proto->AddReal("shared", 1);

    // The lookup returns the prototype's cell itself and not a copy, so writing through this
    // pointer would change the value for every object that inherits it.
    EXPECT_EQ(o->GetVariable(id), inherited);
    // GetOwnVariable does not search the prototype: it makes a cell in the object, and from then
    // on that cell hides the inherited one.
    RValue* own = o->GetOwnVariable(id);
    EXPECT_NE(own, inherited);
    EXPECT_EQ(own->kind, RV_UNSET) << "new cells take the default kind";
    own->real = 2;
    own->kind = RV_NUMBER;
    EXPECT_EQ(o->GetVariable(id), own);
    EXPECT_EQ(proto->GetVariable(id)->real, 1.0);

    // Missing everywhere: an own cell of the default kind.
    RValue* fresh = o->GetVariable(Id("nowhere"));
    // Reading a missing variable is not free of effects: it leaves an unset cell in the object's
    // map, which HasVariable must then disregard.
    EXPECT_EQ(fresh->kind, RV_UNSET);
    EXPECT_EQ(o->m_variables->Find(Id("nowhere")), fresh);
    EXPECT_FALSE(o->HasVariable("nowhere")) << "an unset cell is no variable";
    EXPECT_TRUE(o->HasVariable("shared"));
    EXPECT_EQ(o->FindVariableByName("shared"), own);
    EXPECT_EQ(o->FindVariableByName("never named"), nullptr);
}

TEST_F(ScriptObjects, FreedPlainStructIsRecycledWithItsSmallMapOnlyWhenAsked)
{
    struct Case {
        bool keepSmallMap;
        int members;
        bool mapKept;
    };
    // A map is kept only if the caller asks and it is still small. Two members fit the first
    // table, while six make it grow, so the last case loses its map although keeping was asked
    // for.
    const Case cases[] = {{true, 2, true}, {false, 2, false}, {true, 6, false}};
    for (const Case& c : cases) {
        CScriptObject* o = NewStruct();
        for (int i = 0; i < c.members; ++i) o->AddReal(("m" + std::to_string(i)).c_str(), i);
        // Gives the prototype a value other than null, so that the check after recycling shows it
        // was cleared.
        o->m_prototype = NewStruct();
        // Read before the free, which sets m_gcSlot to -1.
        const int32_t slot = o->m_gcSlot;
        // The struct's memory is not given back but waits on the free list, which is why o may
        // still be read in the checks below.
        CScriptObject::Free(o, c.keepSmallMap);
        EXPECT_EQ(g_GCSlotTable.entries[slot], nullptr);
        EXPECT_EQ(o->m_gcSlot, -1);
        EXPECT_EQ(ObjectFreeList(OBJECT_KIND_STRUCT), o) << "waits on its kind's free list";

        CScriptObject* again = CScriptObject::Allocate(3, RV_UNDEFINED, OBJECT_KIND_STRUCT);
        ASSERT_EQ(again, o) << "the free list is used first";
        EXPECT_EQ(again->m_variables != nullptr, c.mapKept) << c.members << " members";
        if (again->m_variables) {
            EXPECT_EQ(again->m_variables->Count(), 0);
            EXPECT_EQ(again->m_variables->Capacity(), 8);
        }
        EXPECT_EQ(again->m_prototype, nullptr);
        EXPECT_EQ(again->m_className, nullptr);
        EXPECT_EQ(again->m_flags, OBJ_EXTENSIBLE);
        EXPECT_EQ(again->m_slotCount, 3);
        EXPECT_EQ(again->m_defaultKind, RV_UNDEFINED);
        EXPECT_GE(again->m_gcSlot, 0);
        EXPECT_NE(again->m_getOwnProperty, nullptr) << "hooks survive recycling";
    }
}

// Variables made in one pass: each id gets a cell of its own, of the
// default kind, and the map lays them out as adding them one by one does,
// also where ids of one home are moved on as it grows (6, 22 and 38 share
// home 7 of the first table, which grows at the sixth id) and for random
// ids of every count up to 32. Nothing is made over variables already there
// nor for a repeated id, whose cells taken on the way (some from the pool)
// go back.
TEST_F(ScriptObjects, NewVariablesMadeInOnePassAreLaidOutAsAddedOneByOne)
{
    struct Case {
        std::vector<int32_t> ids;
        // True gives the object a variable, 77, beforehand. It is none of the case's ids, so the
        // refusal comes from the map being there and not from a clash.
        bool hasMap;
        bool made;
    };
    std::vector<Case> cases = {{{5}, false, true},
                               {{6, 22, 38, 0, 1, 2}, false, true},
                               {{1, 2}, true, false},
                               {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3}, false, false}};
    // A fixed seed makes every run build the same cases, so a failure can be repeated.
    std::mt19937 random(5);
    for (int32_t n = 1; n <= 32; ++n) {
        for (int round = 0; round < 20; ++round) {
            std::vector<int32_t> ids;
            while (static_cast<int32_t>(ids.size()) < n) {
                // Draws from 2n + 40 ids, for example 104 for n = 32: enough for the loop to find
                // n different ones, yet few enough that ids often share a home.
                const auto id = static_cast<int32_t>(random() % static_cast<uint32_t>(2 * n + 40));
                // Repeats are dropped, because a repeated id is refused and these cases expect
                // success.
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            }
            cases.push_back({ids, false, true});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        CScriptObject* o = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_ENGINE);
        if (c.hasMap) o->FindOrAddVariable(77);
        const ValueCellPool::Stats before = g_ValueCellPool.GetStats();
        const auto n = static_cast<int32_t>(c.ids.size());
        std::vector<RValue*> cells(c.ids.size());
        ASSERT_EQ(c.made, o->AddNewVariables(c.ids.data(), n, cells.data()));
        if (!c.made) {
            // A refused call must not leave a new map behind, nor drop the one that was there.
            EXPECT_EQ(c.hasMap, o->m_variables != nullptr);
            const ValueCellPool::Stats after = g_ValueCellPool.GetStats();
            // Cells in use are those handed out less those on the free list. Comparing the
            // difference allows the pool to hand out cells on the way as long as they come back.
            EXPECT_EQ(before.handedOut - before.freeListCount, after.handedOut - after.freeListCount) << "cells in use";
            continue;
        }
        CScriptObject* oneByOne = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_ENGINE);
        for (int32_t id : c.ids) oneByOne->FindOrAddVariable(id);
        const VariableMap& map = *o->m_variables;
        const VariableMap& expected = *oneByOne->m_variables;
        ASSERT_EQ(expected.Capacity(), map.Capacity());
        // Walks the whole capacity, empty entries included, since the layout must match entry by
        // entry and not just hold the same ids.
        for (int32_t i = 0; i < map.Capacity(); ++i) {
            EXPECT_EQ(expected.Entries()[i].hash, map.Entries()[i].hash) << "entry " << i;
            EXPECT_EQ(expected.Entries()[i].key, map.Entries()[i].key) << "entry " << i;
        }
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(cells[k], map.Find(c.ids[k]));
            EXPECT_EQ(RV_UNSET, RValue_GetKind(cells[k]));
        }
        // Sorting puts equal pointers side by side for std::unique. It also breaks the link
        // between cells[k] and ids[k], so it has to come after the lookups above.
        std::sort(cells.begin(), cells.end());
        EXPECT_EQ(cells.end(), std::unique(cells.begin(), cells.end())) << "a cell each";
    }
}

TEST_F(ScriptObjects, ObjectsTakeTheCurrentGenerationAndWidenItsSlotRange)
{
    g_GCObjects.allocationGeneration = kGCLoadGeneration;
    g_GCObjects.cycle = 12;
    CScriptObject* a = NewStruct();
    CScriptObject* b = NewStruct();
    EXPECT_EQ(a->m_generation, 4);
    EXPECT_EQ(a->m_creationCycle, 12);
    // With two objects in the generation, one slot is the lowest and the other the highest,
    // whichever order the table handed them out in.
    EXPECT_EQ(g_GCObjects.lowestSlot[4], std::min(a->m_gcSlot, b->m_gcSlot));
    EXPECT_EQ(g_GCObjects.highestSlot[4], std::max(a->m_gcSlot, b->m_gcSlot));
    // -1 means that no slot has been taken in this generation: the new objects must widen only
    // their own generation's range.
    EXPECT_EQ(g_GCObjects.highestSlot[0], -1);
    EXPECT_EQ(ScriptObject_GetGeneration(b), 4);
}

TEST_F(ScriptObjects, SlotsAreReusedAndNeverHandedOutInsideTheExcludedRange)
{
    GC_ResetSlotTable();
    std::vector<CScriptObject*> made;
    for (int i = 0; i < 10; ++i) made.push_back(NewStruct());
    const int32_t freed = made[3]->m_gcSlot;
    CScriptObject::Free(made[3], false);
    // Freeing points the search hint at the released slot, which is why the next object gets it
    // back.
    EXPECT_EQ(g_GCSlotTable.hint, freed);
    EXPECT_EQ(NewStruct()->m_gcSlot, freed) << "a released slot comes back first";

    // A pass works on [low, high): fill the table past its capacity and make
    // sure growth and scans skip the range.
    g_GCSlotTable.excludedLow = 2;
    // The range runs from 2 up to but not including 600, which takes 598 slots out of use.
    g_GCSlotTable.excludedHigh = 600;
    const int32_t capacity = g_GCSlotTable.capacity;
    CScriptObject::Free(made[5], false);  // a free slot inside the range
    // As many new objects as the table has slots cannot fit while part of it is taken or excluded,
    // so the table has to grow during this loop.
    for (int32_t i = 0; i < capacity; ++i) {
        const int32_t slot = NewStruct()->m_gcSlot;
        ASSERT_TRUE(slot < 2 || slot >= 600) << "slot " << slot << " handed out inside the range";
    }
    EXPECT_GT(g_GCSlotTable.capacity, capacity);
    // A capacity of 1024, for example, would become (1024 + 598) * 3 / 2 = 2433, while a small one
    // is raised to 1024. Counting the range keeps the new table from being filled by slots that
    // cannot be used.
    EXPECT_EQ(g_GCSlotTable.capacity, std::max((capacity + 598) * 3 / 2, 1024)) << "growth counts the range";
    // Low equal to high is an empty range, which ends the staged pass.
    g_GCSlotTable.excludedLow = g_GCSlotTable.excludedHigh = 0;
}

TEST_F(ScriptObjects, MarkingQueuesChildrenOncePerCycleWithinTheCollectedGenerations)
{
    CScriptObject* proto = NewStruct();
    CScriptObject* o = NewStruct();
    CScriptObject* child = NewStruct();
    o->SetPrototype(proto);
    o->AddObject("child", child, 0);
    RValue array = {{0.0}, 0, RV_UNDEFINED};
    Array_CreateReals(&array, 1, 1.0);
    o->AddRValue("list", &array, 0);
    auto* ref = new CWeakRef();
    // A weak link has two sides: SetTarget stores the pointer in the reference, and AddWeakRef
    // lists the reference at its target so that the target can find it again.
    ref->SetTarget(o);
    o->AddWeakRef(ref);
    o->m_flags |= OBJ_DISPOSED;

    // One bit for each slot, rounded up to whole 32-bit words: 33 slots need (33 + 31) / 32 = 2
    // words.
    std::vector<uint32_t> bitmap(static_cast<size_t>(g_GCSlotTable.capacity + 31) / 32);
    const int32_t bits = g_GCSlotTable.capacity;
    // The slot number picks word and bit: slot 37 is bit 5 of word 1.
    auto marked = [&](CScriptObject* x) { return (bitmap[x->m_gcSlot >> 5] >> (x->m_gcSlot & 31)) & 1; };

    g_GCObjects.cycle = 5;
    ASSERT_TRUE(o->Mark(bitmap.data(), bits));
    EXPECT_TRUE(marked(o));
    EXPECT_EQ(o->m_lastMarkedCycle, 5);
    EXPECT_EQ(o->m_flags & OBJ_DISPOSED, 0) << "reached again: no longer disposed";
    // Only the object itself counts as marked. Its children are merely queued and get their bits
    // when their own turn comes.
    EXPECT_EQ(g_GCObjects.markedCount, 1);
    // An array member is queued through its holder, and the weak reference is queued from its
    // target's list.
    for (CScriptObject* queued : {proto, child, array.arr->holder, static_cast<CScriptObject*>(ref)}) {
        EXPECT_TRUE(Grayed(queued));
    }
    EXPECT_FALSE(o->Mark(bitmap.data(), bits)) << "once per cycle";

    // An older generation is skipped unless forced; the force is used up.
    CScriptObject* old = NewStruct();
    old->m_generation = 3;
    // Generation 3 is above this bound, so the object is passed over until force is set.
    g_GCObjects.maxMarkGeneration = 1;
    EXPECT_FALSE(old->Mark(bitmap.data(), bits));
    g_GCObjects.force = true;
    EXPECT_TRUE(old->Mark(bitmap.data(), bits));
    EXPECT_FALSE(g_GCObjects.force);

    // MarkOnly sets the bit without recording the cycle or queueing.
    CScriptObject* leaf = NewStruct();
    // Emptied so that a count of 0 after MarkOnly shows that it queued nothing.
    ClearGrayList();
    EXPECT_TRUE(leaf->MarkOnly(bitmap.data(), bits));
    EXPECT_TRUE(marked(leaf));
    EXPECT_EQ(g_GC.gray.count, 0);
    EXPECT_FALSE(o->MarkOnly(bitmap.data(), bits)) << "already marked in this cycle";
}

TEST_F(ScriptObjects, MethodAndArrayHolderMarkWhatTheyHold)
{
    auto* method = new CScriptMethod();
    CScriptObject* scope = NewStruct();
    CScriptObject* self = NewStruct();
    CScriptObject* statics = NewStruct();
    RValue_SetObject(&method->m_scope, scope);
    RValue_SetObject(&method->m_boundSelf, self);
    // The scope and bound self are held as values and this one as a plain pointer, so marking has
    // to follow both forms.
    method->m_constructionPrototype = statics;

    RValue array = {{0.0}, 0, RV_UNDEFINED};
    Array_CreateReals(&array, 0);
    CScriptObject* element = NewStruct();
    RValue elementValue = Obj(element);
    // The array itself is no collector object, so the element can be reached only when its holder
    // is marked.
    array.arr->Push(&elementValue);

    std::vector<uint32_t> bitmap(static_cast<size_t>(g_GCSlotTable.capacity + 31) / 32);
    ++g_GCObjects.cycle;  // a pass begins: what was made before it is marked
    ASSERT_TRUE(method->Mark(bitmap.data(), g_GCSlotTable.capacity));
    ASSERT_TRUE(array.arr->holder->Mark(bitmap.data(), g_GCSlotTable.capacity));
    for (CScriptObject* queued : {scope, self, statics, element}) EXPECT_TRUE(Grayed(queued));
}

// The worker reads the handed cells after the object was emptied, when its
// map may already serve a new life (kept small map) or be gone: strings and
// arrays go in pool cells of their own, never in cells inside the map.
TEST_F(ScriptObjects, ReleasingValuesHandsStringsAndArraysToTheDeferredList)
{
    // With the string, array and object added, the cases have 4 and 15 members: one map small
    // enough to keep, and one that is not.
    struct Case {
        int numbers;      // number members besides the string, array and object
        int pooledSpares; // released cells from the pool, kept as spares
    };
    const Case cases[] = {{1, 0}, {12, 10}};
    for (const Case& c : cases) {
        CScriptObject* o = NewStruct();
        o->AddString("text", "t");
        RValue array = {{0.0}, 0, RV_UNDEFINED};
        Array_CreateReals(&array, 0);
        o->AddRValue("array", &array, 0);
        for (int i = 0; i < c.numbers; ++i) o->AddReal(("n" + std::to_string(i)).c_str(), i);
        // The object refers to itself. It needs no release by the worker, so it must not appear
        // among the two handed cells.
        o->AddObject("object", o, 0);
        VariableMap* map = o->m_variables;

        GCDeferredList list;
        // The first argument asks to keep a small map, so whether m_variables is still set
        // afterwards depends on the number of members.
        o->FreeContentsDeferred(true, &list);
        ASSERT_EQ(list.cellCount, 2) << c.numbers;
        std::vector<uint32_t> kinds;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(list.cellIsPooled[i], 1);
            // The saved map pointer is valid only while the object still has its map; for the
            // large case the map is gone and must not be touched.
            if (o->m_variables) {
                EXPECT_FALSE(map->IsInlineCell(list.cells[i]));
            }
            kinds.push_back(RValue_GetKind(list.cells[i]));
        }
        // The order in which values are handed over is not fixed by the test, so the kinds are
        // sorted before comparing.
        std::sort(kinds.begin(), kinds.end());
        EXPECT_EQ(kinds, (std::vector<uint32_t>{RV_STRING, RV_ARRAY}));
        if (o->m_variables) {
            // Writes into the kept map on purpose of reuse: had the list pointed into it, the text
            // read below would have changed from "t".
            o->AddString("reused", "r");  // takes a cell the map had before
            o->AddString("again", "a");
        }
        const RValue* text = RValue_GetKind(list.cells[0]) == RV_STRING ? list.cells[0] : list.cells[1];
        EXPECT_EQ(Text(text), "t") << "the worker releases it later";
        int spares = 0;
        // The spares are chained through the cells themselves, so they are counted by following
        // the links.
        for (void* cell = list.spareHead; cell; cell = ValueCell_GetNext(cell)) ++spares;
        EXPECT_EQ(spares, c.pooledSpares);
        for (int i = 0; i < list.cellCount; ++i) {
            // The value is released before its cell goes back, since the pool may use the cell's
            // memory for its own link.
            RValue_Free(list.cells[i]);
            ValueCellPool_Return(list.cells[i]);
        }
        // Spare cells hold no values any more, so the chain goes back whole and without
        // RValue_Free.
        ValueCellPool_ReturnChain(list.spareHead);
        list.Free();
        // Drops the map kept in the first case, together with the two strings added to it above.
        o->FreeContents(false);
    }
}

TEST_F(ScriptObjects, ArrayHolderDefersItsElementsAndItself)
{
    RValue array = {{0.0}, 0, RV_UNDEFINED};
    Array_CreateValues(&array, 3, 1.0, static_cast<const char*>(nullptr), 0.0, "s", 0.0, "t");
    auto* holder = static_cast<CArrayObject*>(array.arr->holder);
    CScriptObject::Free(holder, false);  // without a list: destroyed now
    EXPECT_EQ(g_GCSlotTable.count, 0);

    Array_CreateValues(&array, 2, 1.0, static_cast<const char*>(nullptr), 0.0, "s");
    holder = static_cast<CArrayObject*>(array.arr->holder);
    GCDeferredList list;
    GC_ReleaseObjectSlot(holder->m_gcSlot);  // as the sweep does before handing over
    holder->FreeContentsDeferred(false, &list);
    EXPECT_EQ(holder->m_array->length, 0);
    // Of the two elements only the string needs releasing, so the number is not handed over.
    ASSERT_EQ(list.cellCount, 1);
    EXPECT_EQ(list.cellIsPooled[0], 0) << "an element cell, not a pool cell";
    ASSERT_EQ(list.arrayCount, 1);
    EXPECT_EQ(list.arrays[0], holder);
    // The cell lies among the array's own elements, so its string is released while the holder
    // still exists, and the cell is not returned to the pool.
    RValue_Free(list.cells[0]);
    delete list.arrays[0];
    list.Free();
}

TEST_F(ScriptObjects, WeakReferenceReportsItsTargetUntilTheTargetIsFreed)
{
    CScriptObject* target = NewStruct();
    auto* ref = new CWeakRef();
    EXPECT_EQ(ref->m_objectKind, OBJECT_KIND_WEAKREF);
    EXPECT_STREQ(ref->m_className, "WeakRef");
    ref->SetTarget(target);
    target->AddWeakRef(ref);

    const int32_t refId = Id("ref");
    RValue* read = ref->GetVariable(refId);
    EXPECT_EQ(read->kind, RV_OBJECT);
    // The read goes through a native getter, which gives the target as an ordinary object value.
    EXPECT_EQ(read->obj, target);

    CScriptObject::Free(target, false);
    // The target's list of weak references is what lets the free clear this pointer; without the
    // AddWeakRef call it would be left dangling.
    EXPECT_EQ(ref->m_target, nullptr);
    EXPECT_EQ(ref->GetVariable(refId)->kind, RV_UNDEFINED);

    // Indexing "ref" is a script error.
    RValue out = Undefined();
    // Find gives the raw cell, which holds the native property object itself, whereas GetVariable
    // would run the getter and return its result.
    EXPECT_THROW(NativeProperty_Read(&out, ref->m_variables->Find(refId)->obj, ref, 0), ZAVOZIrorezedu);
}

TEST_F(ScriptObjects, WeakReferenceMovesBetweenTargetsAndLeavesWhenFreed)
{
    CScriptObject* a = NewStruct();
    CScriptObject* b = NewStruct();
    auto* r1 = new CWeakRef();
    auto* r2 = new CWeakRef();
    for (CWeakRef* r : {r1, r2}) {
        r->SetTarget(a);
        a->AddWeakRef(r);
    }
    // Changing the target must also take r1 off the list at a. That list was r1, r2, so r2 moves
    // to index 0 and the count falls to 1.
    r1->SetTarget(b);
    b->AddWeakRef(r1);
    ASSERT_EQ(a->m_weakRefCount, 1u);
    EXPECT_EQ(a->m_weakRefs[0], r2) << "the last entry moved into the hole";
    EXPECT_EQ(b->m_weakRefCount, 1u);

    CScriptObject::Free(r2, false);
    // A freed reference has to leave its target's list, or freeing a later would write to a
    // reference that is gone.
    EXPECT_EQ(a->m_weakRefCount, 0u);
    CScriptObject::Free(b, false);
    EXPECT_EQ(r1->m_target, nullptr);
}

TEST_F(ScriptObjects, AllocatingOffTheMainThreadWarnsAndCarriesOn)
{
    CaptureFd out;
    CScriptObject* made = nullptr;
    // Joined at once, so made is set before it is read and the main thread does not touch the
    // collector's tables at the same time.
    std::thread([&] { made = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT); }).join();
    EXPECT_EQ(out.Finish(),
              "THREAD SAFETY ERROR, this code can only be executed on the main thread:\n"
              "You are allocating a struct/array on a thread - this can also be caused by putting an "
              "object\\array into a data structure (i.e. a ds_map) on a thread\n");
    ASSERT_NE(made, nullptr);
    // The warning does not stop the allocation: the object is entered in the slot table like any
    // other.
    EXPECT_EQ(g_GCSlotTable.entries[made->m_gcSlot], made);
}

// The result depends on self, so the test also shows that the getter is given the object being
// read: with 0 slots it yields 0 + 7 = 7.
void ReadSeven(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    RValue_SetReal(result, InstanceAsObject(self)->m_slotCount + 7);
}

TEST_F(ScriptObjects, StructsAndNativeClassesShareRootedPrototypes)
{
    // The holder must exist before the first struct, because making that struct creates the shared
    // prototype and adds it as a root.
    GC_CreateRootHolder();
    CScriptObject* s = NewStruct();
    CScriptObject* structProto = s->m_prototype;
    ASSERT_NE(structProto, nullptr);
    EXPECT_STREQ(s->m_className, "Object");
    EXPECT_STREQ(structProto->m_className, "___struct___");
    EXPECT_EQ(structProto->m_objectKind, OBJECT_KIND_PROTOTYPE);
    EXPECT_EQ(structProto->m_prototype, nullptr);
    EXPECT_TRUE(GC_IsRoot(structProto));
    RValue* toString = structProto->m_variables->Find(Id("toString"));
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);
    // A second struct gets the same prototype, so methods such as toString exist once and not once
    // for each struct.
    EXPECT_EQ(NewStruct()->m_prototype, structProto);

    static const NativePropertyDef props[] = {{"seven", ReadSeven, nullptr}};
    // Kept past the test: the location stays registered, and forgetting the
    // prototypes clears it later.
    static CScriptObject* location = nullptr;
    CScriptObject* a = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_AUDIO_BUS);
    CScriptObject* b = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_AUDIO_BUS);
    // The first call finds the location null, makes the prototype and stores it there. The second
    // finds it set and only links b to it.
    a->InitNativeClass(&location, "AudioBus", "[[AudioBus]]", props, 1);
    b->InitNativeClass(&location, "AudioBus", "[[AudioBus]]", props, 1);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(a->m_prototype, location);
    EXPECT_EQ(b->m_prototype, location) << "made once";
    EXPECT_STREQ(location->m_className, "[[AudioBus]]");
    // This can hold only if Object_CreatePrototype hands back the prototype it made earlier and
    // does not build a new one at each call.
    EXPECT_EQ(location->m_prototype, Object_CreatePrototype());
    EXPECT_TRUE(GC_IsRoot(location));
    EXPECT_EQ(a->GetVariable(Id("seven"))->real, 7.0) << "read through the native getter";
}

TEST_F(ScriptObjects, RootHolderKeepsAndMarksItsRoots)
{
    auto* holder = static_cast<CRootHolder*>(GC_CreateRootHolder());
    NewStruct();  // roots the shared prototypes first
    // Taken as a base because the shared prototypes are roots too: the later counts are this
    // number plus the test's own.
    const int32_t shared = holder->m_roots.Count();
    std::vector<CScriptObject*> roots;
    for (int i = 0; i < 40; ++i) {
        roots.push_back(NewStruct());
        GC_AddRoot(roots.back());
    }
    // Sized only after the 40 objects are made, as making them may have enlarged the slot table.
    std::vector<uint32_t> bitmap(static_cast<size_t>(g_GCSlotTable.capacity + 31) / 32);
    ClearGrayList();
    ++g_GCObjects.cycle;  // a pass begins: what was made before it is marked
    ASSERT_TRUE(holder->Mark(bitmap.data(), g_GCSlotTable.capacity));
    for (CScriptObject* r : roots) EXPECT_TRUE(Grayed(r));

    const int32_t grown = holder->m_roots.Capacity();
    // Removes 38 of the 40, so only the last two of the test's roots remain.
    for (int i = 0; i < 38; ++i) GC_RemoveRoot(roots[static_cast<size_t>(i)]);
    EXPECT_LT(holder->m_roots.Capacity(), grown) << "shrinks when mostly empty";
    EXPECT_EQ(holder->m_roots.Count(), shared + 2);
    EXPECT_TRUE(GC_IsRoot(roots[39]));
    EXPECT_FALSE(GC_IsRoot(roots[0]));
}

// Many roots at once (a room's instances): a reservation grows the root set
// once to what adding them one by one reaches, and a release scope shrinks
// it once, at its end.
TEST_F(ScriptObjects, RootsComingOrGoingTogetherResizeTheRootSetOnce)
{
    auto* holder = static_cast<CRootHolder*>(GC_CreateRootHolder());
    NewStruct();  // roots the shared prototypes first
    const int32_t shared = holder->m_roots.Count();
    std::vector<CScriptObject*> roots;
    for (int i = 0; i < 40; ++i) roots.push_back(NewStruct());
    // This first round learns the capacity that single additions reach, and removing the roots
    // again shrinks the set, so the reservation below has growth to do.
    for (CScriptObject* r : roots) GC_AddRoot(r);
    const int32_t grown = holder->m_roots.Capacity();
    for (CScriptObject* r : roots) GC_RemoveRoot(r);
    ASSERT_LT(holder->m_roots.Capacity(), grown);

    GC_ReserveRoots(40);
    EXPECT_EQ(holder->m_roots.Capacity(), grown) << "reserved at once";
    for (CScriptObject* r : roots) GC_AddRoot(r);
    EXPECT_EQ(holder->m_roots.Capacity(), grown) << "no growth on the way";
    EXPECT_EQ(holder->m_roots.Count(), shared + 40);
    {
        // While this object lives, removing a root leaves the capacity alone. The shrinking
        // happens when it is destroyed, so the braces around it decide the moment.
        GCRootRelease release;
        for (int i = 0; i < 38; ++i) GC_RemoveRoot(roots[static_cast<size_t>(i)]);
        EXPECT_EQ(holder->m_roots.Capacity(), grown) << "no shrinking on the way";
    }
    EXPECT_LT(holder->m_roots.Capacity(), grown) << "shrunk at the end";
    EXPECT_EQ(holder->m_roots.Count(), shared + 2);
    EXPECT_TRUE(GC_IsRoot(roots[39]));
    EXPECT_FALSE(GC_IsRoot(roots[0]));
}

TEST_F(ScriptObjects, DisposeMethodIsOnlyLookedUpWhileTheGameRuns)
{
    CScriptObject* o = NewStruct();
    auto* method = new CScriptMethod();
    RValue* cell = o->AddObject("@@Dispose@@", method, 0);
    // The cell exists from here on, yet it is found only once the id is resolved and the game
    // runs; the checks supply these one at a time.
    EXPECT_EQ(o->GetDisposeMethod(), nullptr) << "id not resolved, game not running";
    g_GCObjects.disposeVarId = Id("@@Dispose@@");
    EXPECT_EQ(o->GetDisposeMethod(), nullptr) << "game not running";
    Object_Hooks().gameRunning = [] { return true; };
    EXPECT_EQ(o->GetDisposeMethod(), cell);
    // Overwrites the same cell with a number. Id and hook are still in place, so only the kind can
    // make the lookup fail now.
    o->AddReal("@@Dispose@@", 1);
    EXPECT_EQ(o->GetDisposeMethod(), nullptr) << "not an object";
}

TEST_F(ScriptObjects, CopyVariablesReplacesOrMerges)
{
    CScriptObject* source = NewStruct();
    source->AddReal("a", 1);
    // The variable "a" arrives either way, while "b", which only the target has, survives only a
    // merge.
    for (bool merge : {false, true}) {
        CScriptObject* o = NewStruct();
        o->AddReal("b", 2);
        o->CopyVariablesFrom(source, merge);
        EXPECT_EQ(o->FindVariableByName("a")->real, 1.0);
        EXPECT_EQ(o->FindVariableByName("b") != nullptr, merge);
    }
    // Allocated directly and given no members, so that it has no variable map at all.
    CScriptObject* empty = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    CScriptObject* o = NewStruct();
    o->AddReal("b", 2);
    // Without merging, the target's own variables would normally go. A source that has no map is
    // the exception, so "b" must still be there.
    o->CopyVariablesFrom(empty, false);
    EXPECT_NE(o->FindVariableByName("b"), nullptr) << "a source without a map changes nothing";
}

}  // namespace

}  // namespace script_object_test
