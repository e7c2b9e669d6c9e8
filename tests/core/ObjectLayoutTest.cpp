// Objects keep their first cells inside their variable map and small arrays
// keep their items inside their holder. These tests check that wherever a
// value lives, marking finds it, the pool never receives a cell it does not
// own, and arrays keep their values as their items move out to the heap.
#include "ObjectTestSupport.h"

#include "core/ArrayObject.h"
#include "core/GCInternal.h"
#include "core/GarbageCollector.h"
#include "core/ValueCellPool.h"
#include "core/VariableMap.h"

#include <algorithm>
#include <string>
#include <vector>

namespace object_layout_test {

namespace {

class ObjectLayout : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        GC_CreateRootHolder();
    }

    void TearDown() override
    {
        GC_ClearGlobalObjects();
        GC_CollectAll();
        ObjectTest::TearDown();
    }

    static bool Alive(const CScriptObject* o)
    {
        const GCObjectSlotTable& t = g_GCSlotTable;
        return std::find(t.entries, t.entries + t.capacity, o) != t.entries + t.capacity;
    }

    static std::string Member(int i) { return "m" + std::to_string(i); }

    // What the struct built-ins do to remove a member.
    static void RemoveMember(CScriptObject* o, const std::string& name)
    {
        const int32_t id = Id(name.c_str());
        RValue* cell = o->m_variables->Find(id);
        ASSERT_NE(cell, nullptr);
        o->m_variables->Remove(id);
        RValue_Free(cell);
        RValue_SetUndefined(cell);
        o->m_variables->ReturnCell(cell);
    }
};

TEST_F(ObjectLayout, CellsInsideTheMapAreUsedFirstAndNeverReachThePool)
{
    VariableMap map(VariableMap::kInitialCapacity);
    map.Init();
    std::vector<RValue*> cells;
    for (int i = 0; i < VariableMap::kInlineCells; ++i) cells.push_back(map.NewCell());
    for (RValue* cell : cells) EXPECT_TRUE(map.IsInlineCell(cell));
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(std::unique(cells.begin(), cells.end()), cells.end()) << "each cell handed out once";

    RValue* pooled = map.NewCell();
    EXPECT_FALSE(map.IsInlineCell(pooled));
    const int32_t poolFree = g_ValueCellPool.GetStats().freeListCount;
    map.ReturnCell(cells[2]);
    EXPECT_EQ(g_ValueCellPool.GetStats().freeListCount, poolFree) << "an inline cell does not go to the pool";
    EXPECT_EQ(map.NewCell(), cells[2]) << "a returned inline cell is used again first";
    map.ReturnCell(pooled);
    EXPECT_EQ(g_ValueCellPool.GetStats().freeListCount, poolFree + 1);
    for (RValue* cell : cells) map.ReturnCell(cell);
}

// Each member holds a struct of its own; after the changes only the
// children of the members still present survive a collection.
TEST_F(ObjectLayout, MarkingReachesEveryMemberWhereverItsCellLives)
{
    struct Case {
        int added;
        std::vector<int> removed;
        int addedAfter;
    };
    const Case cases[] = {
        {3, {}, 0},          // inline cells only
        {5, {}, 0},          // inline cells full
        {7, {}, 0},          // two cells from the pool, entries on the heap
        {5, {0, 3}, 1},      // an inline cell freed and taken again
        {7, {1, 2, 6}, 2},   // inline and pool cells freed, some taken again
        {7, {5, 6}, 0},      // back to inline cells only, entries on the heap
    };
    for (const Case& c : cases) {
        CScriptObject* holder = NewStruct();
        GC_AddRoot(holder);
        std::vector<std::pair<std::string, CScriptObject*>> children;
        const auto add = [&](int i) {
            CScriptObject* child = NewStruct();
            const RValue v = Obj(child);
            holder->AddRValue(Member(i).c_str(), &v, 0);
            children.emplace_back(Member(i), child);
        };
        for (int i = 0; i < c.added; ++i) add(i);
        std::vector<CScriptObject*> gone;
        for (int i : c.removed) {
            RemoveMember(holder, Member(i));
            gone.push_back(children[static_cast<size_t>(i)].second);
            children[static_cast<size_t>(i)].second = nullptr;
        }
        for (int i = 0; i < c.addedAfter; ++i) add(100 + i);

        GC_CollectAll();
        for (const auto& [name, child] : children) {
            if (child) {
                EXPECT_TRUE(Alive(child)) << name << " of case with " << c.added << " members";
            }
        }
        for (CScriptObject* child : gone) EXPECT_FALSE(Alive(child)) << "case with " << c.added << " members";
        GC_RemoveRoot(holder);
        GC_CollectAll();
    }
}

// Pushes grow a small array past the items its holder keeps, one of them
// pushing the array's own first element at the moment the items move.
TEST_F(ObjectLayout, ASmallArrayKeepsItsValuesAsItsItemsMoveToTheHeap)
{
    for (int length : {ScriptArray::kInlineItems - 1, ScriptArray::kInlineItems, ScriptArray::kInlineItems + 1, 20}) {
        CScriptObject* holder = NewStruct();
        GC_AddRoot(holder);
        CScriptObject* child = NewStruct();
        RValue list = Undefined();
        Array_CreateReals(&list, 0);
        ScriptArray* a = list.arr;
        const RValue first = Obj(child);
        a->Push(&first);
        for (int i = 1; i < length; ++i) {
            if (i == ScriptArray::kInlineItems) {
                a->Push(&a->items[0]);
                continue;
            }
            RValue v = i % 2 ? Str(std::to_string(i).c_str()) : Real(i);
            a->Push(&v);
            RValue_Free(&v);
        }
        holder->AddRValue("list", &list, 0);
        a->Resize(length + 3);

        GC_CollectAll();
        EXPECT_TRUE(Alive(child)) << length;
        ASSERT_EQ(a->length, length + 3);
        EXPECT_EQ(a->items[0].obj, child);
        for (int i = 1; i < length; ++i) {
            const RValue* item = &a->items[i];
            if (i == ScriptArray::kInlineItems) {
                EXPECT_EQ(item->obj, child) << length;
            } else if (i % 2) {
                EXPECT_EQ(Text(item), std::to_string(i)) << length;
            } else {
                EXPECT_EQ(item->real, i) << length;
            }
        }
        for (int i = length; i < length + 3; ++i) {
            EXPECT_EQ(RValue_GetKind(&a->items[i]), RV_NUMBER) << length;
            EXPECT_EQ(a->items[i].real, 0.0) << "new slots read as 0";
        }
        RValue_Free(&list);
        GC_RemoveRoot(holder);
    }
}

}  // namespace

}  // namespace object_layout_test
