// Arrays filled one element at a time grow their room by half once past a
// few cells; what scripts see stays as before: the length, the zero-filled
// gaps, every element, and the copy-on-write split between two owners at
// any point of the growth.
#include "vm/ArrayElements.h"

#include "TypedStack.h"
#include "core/ScriptObject.h"

#include <gtest/gtest.h>

namespace {

class ArrayGrowth : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        m_savedCow = g_ArrayCopyOnWrite;
        m_savedOwner = CurrentArrayOwner;
        g_ArrayCopyOnWrite = true;
        CurrentArrayOwner = 1;
    }
    void TearDown() override
    {
        g_ArrayCopyOnWrite = m_savedCow;
        CurrentArrayOwner = m_savedOwner;
    }

    static void Write(RValue* cell, int32_t index, double value)
    {
        RValue v = Real(value);
        RValue_AssignIndexed(cell, &v, nullptr, index);
    }
    // Whether the array holds exactly the numbers first, first + 1, ... up to
    // its length, read through the element access.
    static ::testing::AssertionResult Counts(RValue* cell, int32_t length, double first)
    {
        if (cell->arr->length != length) return ::testing::AssertionFailure() << "length " << cell->arr->length;
        for (int32_t i = 0; i < length; ++i) {
            RValue out = Undefined();
            Array_Access(&out, cell, nullptr, i, false, false);
            if (RValue_GetKind(&out) != RV_NUMBER || out.real != first + i)
                return ::testing::AssertionFailure() << "element " << i << " is " << out.real;
        }
        return ::testing::AssertionSuccess();
    }

    bool m_savedCow = true;
    int64_t m_savedOwner = 0;
};

TEST_F(ArrayGrowth, UpwardFillsKeepEveryElementAndSplitFromASharedCopyAtAnySize)
{
    // Split points on both sides of the exact-growth range and deep in the
    // geometric one.
    const struct {
        int32_t length, splitAt;
    } cases[] = {{1, 0}, {15, 14}, {16, 15}, {17, 16}, {40, 17}, {100, 24}, {5000, 3333}, {200000, 150001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        RValue mine = Undefined(), theirs = Undefined();
        for (int32_t i = 0; i < c.length; ++i) {
            if (i == c.splitAt) {
                RValue_Copy(&theirs, &mine);  // another cell shares the array here
                CurrentArrayOwner = 2;        // and other code writes on
            }
            Write(&mine, i, i);
        }
        CurrentArrayOwner = 1;
        EXPECT_TRUE(Counts(&mine, c.length, 0));
        EXPECT_GE(mine.arr->capacity, mine.arr->length);
        if (c.splitAt > 0) {
            EXPECT_NE(mine.arr, theirs.arr);
            EXPECT_TRUE(Counts(&theirs, c.splitAt, 0)) << "the shared copy saw the later writes";
        }
        RValue_Free(&mine);
        RValue_Free(&theirs);
    }
}

TEST_F(ArrayGrowth, GapsAndRoomExposedLaterReadAsZero)
{
    RValue cell = Undefined();
    for (int32_t i = 0; i < 40; ++i) Write(&cell, i, i + 1);
    ScriptArray* a = cell.arr;
    ASSERT_GT(a->capacity, 40) << "the room grew by more than the need";
    a->Resize(a->capacity);  // the spare room comes into view
    for (int32_t i = 40; i < a->length; ++i) {
        EXPECT_EQ(RV_NUMBER, a->items[i].kind) << i;
        EXPECT_EQ(0.0, a->items[i].real) << i;
    }
    Write(&cell, a->length + 30, 7);  // a gap past the end
    for (int32_t i = a->length - 31; i < a->length - 1; ++i) EXPECT_EQ(0.0, a->items[i].real) << i;
    EXPECT_EQ(7.0, a->items[a->length - 1].real);

    // Appending elements of the array itself while it moves.
    RValue pushed = Undefined();
    for (int32_t i = 0; i < 1000; ++i) {
        if (i == 0) {
            pushed.arr = Array_Create();
            pushed.kind = RV_ARRAY;
            RValue one = Real(1);
            pushed.arr->Push(&one);
        }
        pushed.arr->Push(&pushed.arr->items[i]);
    }
    ASSERT_EQ(1001, pushed.arr->length);
    for (int32_t i = 0; i <= 1000; ++i) ASSERT_EQ(1.0, pushed.arr->items[i].real) << i;
    RValue_Free(&cell);
    RValue_Free(&pushed);
}

}  // namespace
