#include "vm/ArrayElements.h"

#include "RaiseCapture.h"
#include "TypedStack.h"
#include "core/Error.h"
#include "core/ScriptObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace array_elements_test {

namespace {

RValue Number(double d) { return Real(d); }

class ArrayElements : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        m_savedCow = g_ArrayCopyOnWrite;
        m_savedOwner = CurrentArrayOwner;
        g_ArrayCopyOnWrite = true;
        CurrentArrayOwner = 1;
        g_ArrayOutOfRange = {false, 0, 0};
    }
    void TearDown() override
    {
        g_ArrayCopyOnWrite = m_savedCow;
        CurrentArrayOwner = m_savedOwner;
    }

    // An array value [values...] owned by the current owner.
    static RValue ArrayOf(std::initializer_list<double> values)
    {
        RValue cell = Undefined();
        int32_t i = 0;
        for (double d : values) {
            RValue v = Number(d);
            RValue_AssignIndexed(&cell, &v, nullptr, i++);
        }
        if (values.size() == 0) {
            cell.arr = Array_Create();
            cell.kind = RV_ARRAY;
        }
        return cell;
    }
    static double At(const RValue& array, int32_t i) { return array.arr->items[i].real; }

    bool m_savedCow = true;
    int64_t m_savedOwner = 0;
};

TEST_F(ArrayElements, WritingPastTheEndOfUndefinedMakesAZeroFilledArray)
{
    RValue cell = Undefined();
    RValue seven = Number(7);
    RValue_AssignIndexed(&cell, &seven, nullptr, 5);
    ASSERT_EQ(RValue_GetKind(&cell), RV_ARRAY);
    ASSERT_EQ(cell.arr->length, 6);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(cell.arr->items[i].kind, RV_NUMBER);
        EXPECT_EQ(At(cell, i), 0.0);
    }
    EXPECT_EQ(At(cell, 5), 7.0);
    EXPECT_EQ(cell.arr->owner, CurrentArrayOwner);
}

TEST_F(ArrayElements, ReadsOutsideTheArrayReportIndexAndLength)
{
    RValue array = ArrayOf({1, 2, 3, 4, 5});
    RValue out = Number(9);
    EXPECT_TRUE(Array_Access(&out, &array, nullptr, 4, false, false));
    EXPECT_EQ(out.real, 5.0);
    for (const int32_t index : {5, -1, kNoIndex + 1}) {
        g_ArrayOutOfRange = {false, 0, 0};
        out = Number(9);
        EXPECT_FALSE(Array_Access(&out, &array, nullptr, index, false, false));
        EXPECT_TRUE(g_ArrayOutOfRange.flag);
        EXPECT_EQ(g_ArrayOutOfRange.index, index);
        EXPECT_EQ(g_ArrayOutOfRange.length, 5);
        EXPECT_EQ(out.kind, RV_NUMBER);
        EXPECT_EQ(out.real, 0.0);
    }
    // Without an index the whole value is the result.
    EXPECT_TRUE(Array_Access(&out, &array, nullptr, kNoIndex, false, false));
    EXPECT_EQ(out.arr, array.arr);
    RValue_Free(&out);
}

TEST_F(ArrayElements, IndexingANumberRaisesAndYieldsTheNumber)
{
    EXPECT_THAT(RaisedBy([] {
                    RValue number = Number(4), out = Undefined();
                    Array_Access(&out, &number, nullptr, 3, false, false);
                }),
                ::testing::HasSubstr("trying to index a variable which is not an array"));
    ErrorQuietScope quiet;
    RValue number = Number(4), out = Undefined();
    EXPECT_TRUE(Array_Access(&out, &number, nullptr, 3, false, false));
    EXPECT_TRUE(quiet.Failed());
    EXPECT_EQ(out.real, 4.0);
}

// A write through a second holder copies the array, and only then: the
// running code's own array, or one nothing else references, is written in
// place.
TEST_F(ArrayElements, CopyOnWriteCopiesOnlyForASecondOwner)
{
    RValue first = ArrayOf({1, 2, 3});
    RValue second = Undefined();
    RValue_Copy(&second, &first);  // two references now
    RValue nine = Number(9);

    RValue_AssignIndexed(&second, &nine, nullptr, 0);  // same owner: in place
    EXPECT_EQ(second.arr, first.arr);
    EXPECT_EQ(At(first, 0), 9.0);

    CurrentArrayOwner = 2;  // other code writes through its reference
    RValue eight = Number(8);
    RValue_AssignIndexed(&second, &eight, nullptr, 1);
    ASSERT_NE(second.arr, first.arr);
    EXPECT_EQ(At(first, 1), 2.0);
    EXPECT_EQ(At(second, 1), 8.0);
    EXPECT_EQ(At(second, 0), 9.0);
    EXPECT_EQ(first.arr->refCount, 1);
    EXPECT_EQ(second.arr->owner, 2);

    CurrentArrayOwner = 3;  // the last reference is written in place
    ScriptArray* before = first.arr;
    RValue_AssignIndexed(&first, &eight, nullptr, 2);
    EXPECT_EQ(first.arr, before);
    RValue_Free(&first);
    RValue_Free(&second);
}

// Both writers decide alike: an array referenced from one cell only is
// written in place whoever owns it, a shared one is copied for a writer
// that does not own it, and the copy takes the writer's reference along.
TEST_F(ArrayElements, AccessAndAssignmentAgreeOnWhenToCopy)
{
    struct Writer {
        const char* name;
        void (*write)(RValue* cell, int32_t index);
    };
    const Writer writers[] = {
        {"RValue_AssignIndexed",
         [](RValue* cell, int32_t index) {
             RValue v = Number(8);
             RValue_AssignIndexed(cell, &v, nullptr, index);
         }},
        {"Array_Access for a growing write",
         [](RValue* cell, int32_t index) {
             RValue out = Undefined();
             ASSERT_TRUE(Array_Access(&out, cell, nullptr, index, true, true));
             RValue v = Number(8);
             RValue_Copy(static_cast<RValue*>(out.ptr), &v);
         }},
    };
    for (const Writer& w : writers) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.name << (shared ? ", shared" : ", one reference"));
            CurrentArrayOwner = 1;
            RValue first = ArrayOf({1, 2, 3});
            RValue second = Undefined();
            if (shared) RValue_Copy(&second, &first);
            ScriptArray* original = first.arr;
            CurrentArrayOwner = 2;  // other code writes
            w.write(&first, 1);
            ASSERT_EQ(first.arr == original, !shared);
            EXPECT_EQ(At(first, 1), 8.0);
            EXPECT_EQ(original->refCount, 1);
            if (shared) {
                EXPECT_EQ(At(second, 1), 2.0) << "the other reference sees no change";
                EXPECT_EQ(first.arr->refCount, 1);
                EXPECT_EQ(first.arr->owner, 2);
            }
            RValue_Free(&first);
            RValue_Free(&second);
        }
    }
}

TEST_F(ArrayElements, NestedWritesMakeInnerArrays)
{
    RValue cell = Undefined();
    RValue out = Undefined();
    ASSERT_TRUE(Array_Access(&out, &cell, nullptr, 2, true, true));
    ASSERT_EQ(cell.arr->length, 3);
    EXPECT_EQ(out.kind, RV_PTR);
    auto* inner = static_cast<RValue*>(out.ptr);
    EXPECT_EQ(inner, &cell.arr->items[2]);
    EXPECT_EQ(RValue_GetKind(inner), RV_ARRAY);
    EXPECT_EQ(g_CurrentArrayHolder, cell.arr->holder);

    RValue five = Number(5);
    RValue_AssignIndexed(inner, &five, nullptr, 4);
    EXPECT_EQ(inner->arr->length, 5);
    EXPECT_EQ(inner->arr->items[4].real, 5.0);

    // An element that holds a number becomes an array for a nested write.
    RValue_AssignIndexed(&cell, &five, nullptr, 0);
    ASSERT_TRUE(Array_Access(&out, &cell, nullptr, 0, true, false));
    EXPECT_EQ(RValue_GetKind(&cell.arr->items[0]), RV_ARRAY);

    // A read leaves no holder for stores.
    ASSERT_TRUE(Array_Access(&out, &cell, nullptr, 1, false, false));
    EXPECT_EQ(g_CurrentArrayHolder, nullptr);
}

TEST_F(ArrayElements, GrowingWriteThroughASecondOwnerLeavesTheFirstAlone)
{
    RValue first = ArrayOf({1, 2, 3});
    RValue second = Undefined();
    RValue_Copy(&second, &first);
    CurrentArrayOwner = 2;
    RValue out = Undefined();
    ASSERT_TRUE(Array_Access(&out, &second, nullptr, 10, true, true));
    EXPECT_EQ(second.arr->length, 11);
    EXPECT_EQ(first.arr->length, 3);
    EXPECT_EQ(first.arr->refCount, 1) << "the second reference moved to the copy";
    EXPECT_EQ(At(second, 2), 3.0);
    RValue_Free(&first);
    RValue_Free(&second);
}

TEST_F(ArrayElements, CapacityGrowsExactlyOrByHalf)
{
    RValue exact = ArrayOf({1, 2, 3, 4});
    RValue half = ArrayOf({1, 2, 3, 4});
    half.arr->flags |= ARRAY_GROW_BY_HALF;
    RValue v = Number(1);
    RValue_AssignIndexed(&exact, &v, nullptr, 4);
    RValue_AssignIndexed(&half, &v, nullptr, 4);
    EXPECT_EQ(exact.arr->capacity, 5);
    EXPECT_EQ(half.arr->capacity, 6);

    // A value taken from the array itself survives the move of its items.
    Array_SetElement(&exact, &exact.arr->items[1], nullptr, 9);
    EXPECT_EQ(At(exact, 9), 2.0);
}

TEST_F(ArrayElements, ImmutableArraysAndNegativeIndices)
{
    RValue array = ArrayOf({1});
    RValue v = Number(2);
    Array_SetElement(&array, &v, nullptr, -3);
    EXPECT_TRUE(g_ArrayOutOfRange.flag);
    EXPECT_EQ(g_ArrayOutOfRange.index, -3);
    EXPECT_EQ(array.arr->length, 1);

    array.arr->flags |= ARRAY_IMMUTABLE;
    EXPECT_THAT(RaisedBy([&] { Array_SetElement(&array, &v, nullptr, 0); }),
                ::testing::HasSubstr("Unable to write to immutable array"));
}

// Accessor properties: the getter receives the index, the setter the value.
int32_t g_lastIndex;
double g_lastSet;
void Getter(CInstance*, CInstance*, RValue* result, int32_t, RValue** args)
{
    g_lastIndex = static_cast<int32_t>(args[0]->i64);
    *result = Number(42);
}
void Setter(CInstance*, CInstance*, RValue*, int32_t, RValue** args) { g_lastSet = args[0]->real; }

RValue PropertyValue(NativeHandler getter, NativeHandler setter, CScriptObject* self)
{
    RValue v = MakeValue(RV_OBJECT, 0);
    v.obj = Property_Create(self, getter, setter);
    return v;
}

TEST_F(ArrayElements, AccessorPropertiesCallTheirGetterAndSetter)
{
    CScriptObject* self = CScriptObject::Allocate(0, RV_UNSET, OBJECT_KIND_STRUCT);
    RValue property = PropertyValue(Getter, Setter, self);
    RValue out = Undefined();
    EXPECT_TRUE(Array_Access(&out, &property, nullptr, 7, false, false));
    EXPECT_EQ(out.real, 42.0);
    EXPECT_EQ(g_lastIndex, 7);

    RValue v = Number(3.5);
    RValue_AssignIndexed(&property, &v, nullptr, kNoIndex);
    EXPECT_EQ(g_lastSet, 3.5);
    EXPECT_TRUE(RValue_IsNativeProperty(&property));  // the property itself stays

    // An accessor element of an array is read through its getter.
    RValue array = ArrayOf({0});
    RValue_Copy(&array.arr->items[0], &property);
    EXPECT_TRUE(Array_Access(&out, &array, nullptr, 0, false, false));
    EXPECT_EQ(out.real, 42.0);
    EXPECT_EQ(g_lastIndex, 0);
}

TEST_F(ArrayElements, AccessorFailuresRaise)
{
    EXPECT_THAT(RaisedBy([] {
                    RValue property = PropertyValue(nullptr, Setter, nullptr);
                    RValue out = Undefined();
                    Property_Get(&out, &property, nullptr, kNoIndex);
                }),
                ::testing::HasSubstr("Unable to get property"));
    EXPECT_THAT(RaisedBy([] {
                    RValue property = PropertyValue(Getter, nullptr, nullptr);
                    RValue v = Number(1);
                    Property_Set(&property, &v, nullptr, kNoIndex);
                }),
                ::testing::HasSubstr("Unable to set property"));
    EXPECT_THAT(RaisedBy([] {
                    RValue property = PropertyValue(Getter, Setter, nullptr);
                    RValue v = Number(1);
                    Property_Set(&property, &v, nullptr, kNoIndex);
                }),
                ::testing::HasSubstr("Dynamically bound property called with NULL self"));
}

// Arrays filled one element at a time grow their room by half once past a
// few cells; what scripts see stays as before: the length, the zero-filled
// gaps, every element, and the copy-on-write split between two owners at
// any point of the growth.
void Write(RValue* cell, int32_t index, double value)
{
    RValue v = Real(value);
    RValue_AssignIndexed(cell, &v, nullptr, index);
}

// Whether the array holds exactly the numbers 0, 1, ... up to its length,
// read through the element access.
::testing::AssertionResult Counts(RValue* cell, int32_t length)
{
    if (cell->arr->length != length) return ::testing::AssertionFailure() << "length " << cell->arr->length;
    for (int32_t i = 0; i < length; ++i) {
        RValue out = Undefined();
        Array_Access(&out, cell, nullptr, i, false, false);
        if (RValue_GetKind(&out) != RV_NUMBER || out.real != i)
            return ::testing::AssertionFailure() << "element " << i << " is " << out.real;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ArrayElements, UpwardFillsKeepEveryElementAndSplitFromASharedCopyAtAnySize)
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
        EXPECT_TRUE(Counts(&mine, c.length));
        EXPECT_GE(mine.arr->capacity, mine.arr->length);
        if (c.splitAt > 0) {
            EXPECT_NE(mine.arr, theirs.arr);
            EXPECT_TRUE(Counts(&theirs, c.splitAt)) << "the shared copy saw the later writes";
        }
        RValue_Free(&mine);
        RValue_Free(&theirs);
    }
}

TEST_F(ArrayElements, GapsAndRoomExposedLaterReadAsZero)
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

}  // namespace array_elements_test
