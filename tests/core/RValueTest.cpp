/*
 * Checks how script values take, share and give up what they point at: strings by count, arrays by
 * count and owner stamp, owned pointees through a single owner, objects through the collector.
 * Tests build values with the small helpers, pass them through RValue_Copy, RValue_InitCopy and
 * RValue_Free, then read the counts, the bytes in use or what the write barrier remembered. They
 * share global state (current array owner, copy-on-write switch, owner stack, allocation and
 * released generations), which the fixture sets to known values before each test. The later tests
 * cover array creation, range copies, growth and the limit on lengths.
 */
#include "core/RValue.h"

#include "core/ArrayObject.h"
#include "core/Error.h"
#include "core/MemoryManager.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

namespace rvalue_test {

namespace {

// Several tests leave arrays alive at their end and rely on TearDown's DestroyAllArrays for them,
// so a test need not bring its array counts down to zero.
class Values : public testing::Test {
protected:
    void SetUp() override
    {
        GC_Reset();
        g_GCObjects.allocationGeneration = 0;
        // RValue_Copy only ever raises this mark, so it starts at -1, below the generations the
        // tests use.
        GC_ReleasedGeneration = -1;
        CurrentArrayOwner = 0;
        g_ArrayCopyOnWrite = true;
        g_GCOwnerStack.count = 0;
    }
    void TearDown() override
    {
        // ReleaseByKind ends with copy-on-write off, and a release then leaves array counts alone,
        // so the switch goes back on before the arrays are destroyed.
        g_ArrayCopyOnWrite = true;
        g_GCObjects.allocationGeneration = 0;
        DestroyAllArrays();
        GC_Reset();
    }
};

RValue Number(double d)
{
    RValue v;
    v.real = d;
    v.flags = 0;
    v.kind = RV_NUMBER;
    return v;
}

RValue Undefined()
{
    RValue v;
    RValue_SetUndefined(&v);
    return v;
}

// Wraps the pointer as it is and adds no reference: the value takes over the one its payload was
// created with. With flags 0 a pointee is borrowed until the test sets RVF_OWNED itself.
RValue Value(uint32_t kind, void* p)
{
    RValue v;
    v.ptr = p;
    v.flags = 0;
    v.kind = kind;
    return v;
}

// The returned value holds the record's only reference, so the test must free it or the bytes stay
// in use.
RValue String(const char* text) { return Value(RV_STRING, ScriptString_Create(text)); }

RValue Array() { return Value(RV_ARRAY, Array_Create()); }

TEST(RValueLayout, SixteenBytesAndCountedKinds)
{
    // Eight payload bytes, then flags at 8 and kind at 12, four bytes each, leave no padding: 8 +
    // 4 + 4 = 16.
    static_assert(sizeof(RValue) == 16);
    EXPECT_EQ(offsetof(RValue, flags), 8u);
    EXPECT_EQ(offsetof(RValue, kind), 12u);
    struct Case {
        uint32_t kindWord;
        // Being counted and leading to an object are separate questions: a string is counted but
        // leads to no object, while an accessor leads to one without being counted.
        bool counted;
        bool leadsToObject;
    };
    const Case cases[] = {
        {RV_NUMBER, false, false},    {RV_STRING, true, false},   {RV_ARRAY, true, true},
        {RV_PTR, false, false},       {RV_VEC3, false, false},    {RV_UNDEFINED, false, false},
        {RV_OBJECT, true, true},      {RV_INT32, false, false},   {RV_INT64, false, false},
        {RV_ACCESSOR, false, true},   {RV_NULL, false, false},    {RV_BOOL, false, false},
        {RV_REF, false, false},       {RV_UNSET, false, false},
        // Marks in the top bits (data-structure ids) do not change the kind.
        {0x80000000u | RV_NUMBER, false, false}, {0xC0000000u | RV_STRING, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RValue_IsCounted(c.kindWord), c.counted) << std::hex << c.kindWord;
        EXPECT_EQ(RValue_LeadsToObject(c.kindWord), c.leadsToObject) << std::hex << c.kindWord;
    }
    RValue marked = Number(1);
    marked.kind |= 0x80000000u;
    // The raw word is now 0x80000000 | RV_NUMBER, so comparing it directly with RV_NUMBER would
    // fail; RValue_GetKind drops the top bits first.
    EXPECT_EQ(RValue_GetKind(&marked), RV_NUMBER);
}

TEST_F(Values, StringIsSharedByCopiesAndFreedByTheLastRelease)
{
    // Taken before the first string is made, so that equality at the end proves both the record
    // and its text were given back.
    const int64_t before = MemoryManager::BytesInUse();
    RValue a = String("hello");
    RValue b = Number(0);
    RValue c = Undefined();
    // Both kinds of copy take a reference, which with the one from creation makes three.
    // RValue_Copy also releases what its target held, so b must be a valid value beforehand.
    RValue_Copy(&b, &a);
    RValue_InitCopy(&c, &b);
    ScriptString* s = a.str;
    EXPECT_EQ(b.str, s);
    EXPECT_EQ(c.str, s);
    EXPECT_EQ(s->refCount.load(), 3);
    EXPECT_STREQ(ScriptString_GetText(s), "hello");
    EXPECT_EQ(s->length, 5);

    RValue_Free(&a);
    // Freeing a string value clears its pointer, so the value no longer names the record. An array
    // value keeps its pointer, as ReleaseByKind shows.
    EXPECT_EQ(a.str, nullptr);
    EXPECT_EQ(s->refCount.load(), 2);
    RValue num = Number(4);
    RValue_Copy(&b, &num);  // overwriting releases
    EXPECT_EQ(s->refCount.load(), 1);
    EXPECT_EQ(b.real, 4);
    // This gives up the last reference, so s dangles from here on and only the byte count can be
    // checked.
    RValue_Free(&c);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);
}

TEST_F(Values, CopyOntoItselfKeepsTheValue)
{
    RValue a = String("x");
    // If the copy released its target before taking from the source, the count would fall from 1
    // to 0 and the text would be gone before it was copied.
    RValue_Copy(&a, &a);
    ASSERT_NE(a.str, nullptr);
    EXPECT_EQ(a.str->refCount.load(), 1);
    EXPECT_STREQ(a.str->text, "x");
    RValue_Free(&a);
}

TEST_F(Values, StringRecords)
{
    // Text the record does not own is never freed.
    static char borrowed[] = "borrowed";
    const int64_t before = MemoryManager::BytesInUse();
    // Built by hand because ScriptString_Create would copy the text. Here the record points at
    // static memory, and its release may free the record only.
    auto* s = static_cast<ScriptString*>(MM_ALLOC(sizeof(ScriptString)));
    s->text = borrowed;
    s->length = -1;
    s->refCount = 1;
    RValue v = Value(RV_STRING, s);
    RValue_Free(&v);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);
    EXPECT_STREQ(borrowed, "borrowed");

    // A null text still gives a record, with null text and length 0, so callers get something they
    // can count and release.
    ScriptString* empty = ScriptString_Create(nullptr);
    EXPECT_EQ(empty->text, nullptr);
    EXPECT_EQ(empty->length, 0);
    ScriptString_InitWithLength(empty, 3);
    // Only three bytes are copied, so the string comparison below holds only if
    // ScriptString_InitWithLength has already put a terminator after them.
    memcpy(empty->text, "abc", 3);
    EXPECT_STREQ(empty->text, "abc");
    EXPECT_EQ(empty->length, 3);
    EXPECT_EQ(empty->refCount.load(), 1);
    ScriptString_Release(empty);
    EXPECT_EQ(MemoryManager::BytesInUse(), before);
}

// A record and the copy of its text live and go together, whatever the
// text's length.
TEST_F(Values, StringRecordsHoldTheirCopiedTextAndFreeItWithThem)
{
    // Length 0 is not the same as creating from null: the text must then be a readable empty
    // string, not a null pointer.
    for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{300}, size_t{100000}}) {
        const std::string text(length, 'q');
        const int64_t before = MemoryManager::BytesInUse();
        ScriptString* s = ScriptString_Create(text.c_str());
        ASSERT_NE(s, nullptr);
        // This compares addresses, to show the record has its own copy. The next check compares
        // characters, since a std::string is on its right side.
        EXPECT_NE(s->text, text.c_str());
        EXPECT_EQ(s->text, text) << length;
        EXPECT_EQ(s->length, static_cast<int32_t>(length));
        // The count goes 1, 2, 1, 0: the text must survive the first release and go with the
        // second.
        ScriptString_AddRef(s);
        ScriptString_Release(s);
        EXPECT_EQ(s->text, text) << length;
        ScriptString_Release(s);
        EXPECT_EQ(MemoryManager::BytesInUse(), before) << length;
    }
}

TEST_F(Values, StringCountsSurviveReleasesFromAnotherThread)
{
    RValue keep = String("shared");
    ScriptString* s = keep.str;
    constexpr int kRefs = 20000;
    // All these references are taken before the worker starts, so the count begins at 20001 and
    // the worker's 20000 releases cannot bring it below the one that keep holds.
    for (int i = 0; i < kRefs; ++i) ScriptString_AddRef(s);
    // The worker drops kRefs references while the main thread keeps copying.
    std::thread worker([s] {
        for (int i = 0; i < kRefs; ++i) ScriptString_Release(s);
    });
    RValue tmp = Undefined();
    for (int i = 0; i < kRefs; ++i) {
        // Each copy is paired with a free, so this loop adds nothing to the final count. It only
        // makes both threads change the same counter at once.
        RValue_Copy(&tmp, &keep);
        RValue_Free(&tmp);
        RValue_SetUndefined(&tmp);
    }
    worker.join();
    // 1 + 20000 - 20000 = 1, and a single lost update would show here. The count is read after the
    // join because the worker may still be releasing before it.
    EXPECT_EQ(s->refCount.load(), 1);
    EXPECT_STREQ(s->text, "shared");
    RValue_Free(&keep);
}

// RValue_Free deletes an owned pointee through the RValuePointee base, so the destructor is an
// override. The counter lives outside the object so that it can be read after the object's death.
struct Pointee : RValuePointee {
    explicit Pointee(int* d) : deaths(d) {}
    ~Pointee() override { ++*deaths; }
    int* deaths;
};

TEST_F(Values, ReleaseByKind)
{
    // What RValue_Free does to each kind of payload.
    int deaths = 0;
    RValue owned = Value(RV_PTR, new Pointee(&deaths));
    owned.flags = RVF_OWNED;
    RValue_Free(&owned);
    // The first free must also end the ownership: if the value still owned its pointer, this call
    // would delete the pointee again.
    RValue_Free(&owned);
    EXPECT_EQ(deaths, 1) << "owned pointee destroyed exactly once";

    // Lives on the stack, so a delete through the value would be an error. Its own destructor
    // raises deaths only when the test ends, after the last check.
    Pointee borrowedPointee(&deaths);
    RValue borrowed = Value(RV_PTR, &borrowedPointee);
    RValue_Free(&borrowed);
    EXPECT_EQ(deaths, 1) << "borrowed pointee left alone";
    EXPECT_EQ(borrowed.ptr, &borrowedPointee);

    FakeObject o;
    RValue obj = Value(RV_OBJECT, AsObject(&o));
    RValue_Free(&obj);
    EXPECT_EQ(obj.obj, AsObject(&o)) << "objects belong to the collector";

    RValue arr = Array();
    ScriptArray* a = arr.arr;
    RValue second = Undefined();
    // The array has no owner yet, so the copy made under 7 stamps it with 7.
    CurrentArrayOwner = 7;
    RValue_Copy(&second, &arr);
    ASSERT_EQ(a->refCount, 2);
    // The release runs under another owner to show that only taking a reference stamps an array,
    // never giving one up.
    CurrentArrayOwner = 9;
    RValue_Free(&second);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(second.arr, a) << "release keeps the array pointer";
    EXPECT_EQ(a->owner, 7);

    // Copy-on-write off: neither count nor owner changes.
    ScriptArray* fresh = Array_Create();
    g_ArrayCopyOnWrite = false;
    RValue f = Value(RV_ARRAY, fresh);
    RValue_Free(&f);
    EXPECT_EQ(fresh->refCount, 1);
    // The array was made while CurrentArrayOwner was 9, so this also shows that Array_Create
    // leaves the owner at 0.
    EXPECT_EQ(fresh->owner, 0);
}

// A copy of a value that owns its pointee borrows it, whichever way it is
// made, so that only the original deletes it; overwriting the owner releases.
TEST_F(Values, OwnedPointeeHasOneOwnerThroughCopiesAndOverwrites)
{
    int deaths = 0;
    RValue owner = Value(RV_PTR, new Pointee(&deaths));
    owner.flags = RVF_OWNED | RVF_ENUMERABLE | RVF_WRITABLE;
    RValue assigned = Undefined();
    // Needs no starting value because RValue_InitCopy does not read its target, while assigned
    // must hold a valid value since RValue_Copy releases it first.
    RValue made;
    RValue_Copy(&assigned, &owner);
    RValue_InitCopy(&made, &owner);
    for (const RValue* copy : {&assigned, &made}) {
        ASSERT_EQ(copy->flags & RVF_OWNED, 0u) << "a copy must not own";
        EXPECT_EQ(copy->flags, RVF_ENUMERABLE | RVF_WRITABLE) << "the member attributes travel";
        EXPECT_EQ(copy->ptr, owner.ptr);
    }
    RValue_Free(&assigned);
    RValue_Free(&made);
    EXPECT_EQ(deaths, 0) << "releasing a borrower leaves the pointee alone";

    // Overwriting the owner, with a plain value or with another owner's
    // borrowed copy, releases what it owned.
    RValue number = Number(1);
    // RValue_Copy releases the old payload of its target, and owner still has RVF_OWNED, so the
    // pointee dies here although two copies once pointed at it.
    RValue_Copy(&owner, &number);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(owner.real, 1.0);

    RValue second = Value(RV_PTR, new Pointee(&deaths));
    second.flags = RVF_OWNED;
    RValue third = Value(RV_PTR, new Pointee(&deaths));
    third.flags = RVF_OWNED;
    // Deletes second's own pointee, taking deaths from 1 to 2, and leaves second borrowing third's
    // with flags 0. Freeing second then deletes nothing, and freeing third makes it 3. The
    // borrower goes first because its pointer dangles once the owner is freed.
    RValue_Copy(&second, &third);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(second.ptr, third.ptr);
    EXPECT_EQ(second.flags, 0u);
    RValue_Free(&second);
    RValue_Free(&third);
    EXPECT_EQ(deaths, 3);
}

// The mark moves only when undefined replaces a value that leads to an object: a number stored
// over the same generation 2 object leaves it at -1. Null payloads have no generation to report
// and leave it alone too.
TEST_F(Values, UndefinedOverAnObjectTellsTheCollectorItsGeneration)
{
    FakeObject gen2{2}, gen3{3};
    struct Case {
        const char* name;
        RValue before;
        RValue stored;
        int32_t released;
    };
    ScriptArray* gen1Array = Array_Create();
    // An array has no generation of its own; what is reported is its holder's, so the holder is
    // given 1 to tell this case from the others.
    gen1Array->holder->m_generation = 1;
    const Case cases[] = {
        {"object, undefined", Value(RV_OBJECT, AsObject(&gen2)), Undefined(), 2},
        {"object, number", Value(RV_OBJECT, AsObject(&gen2)), Number(1), -1},
        {"accessor, undefined", Value(RV_ACCESSOR, AsObject(&gen3)), Undefined(), 3},
        {"array, undefined", Value(RV_ARRAY, gen1Array), Undefined(), 1},
        {"null object, undefined", Value(RV_OBJECT, nullptr), Undefined(), -1},
        {"null array, undefined", Value(RV_ARRAY, nullptr), Undefined(), -1},
        {"number, undefined", Number(3), Undefined(), -1},
    };
    for (const Case& c : cases) {
        GC_ReleasedGeneration = -1;
        RValue cell = c.before;
        // The case holds the array's only reference and cell is a plain duplicate of it, so
        // without this extra one the overwrite below would take the count to zero.
        if (cell.kind == RV_ARRAY && cell.arr) ScriptArray_AddRef(cell.arr);
        RValue_Copy(&cell, &c.stored);
        EXPECT_EQ(GC_ReleasedGeneration, c.released) << c.name;
        EXPECT_EQ(cell.kind, c.stored.kind) << c.name;
        EXPECT_EQ(cell.i64, c.stored.i64) << c.name;
    }
    // A lower generation never lowers the mark.
    GC_ReleasedGeneration = 3;
    RValue cell = Value(RV_OBJECT, AsObject(&gen2));
    RValue undef = Undefined();
    RValue_Copy(&cell, &undef);
    EXPECT_EQ(GC_ReleasedGeneration, 3);

    // InitCopy neither reads what the cell held nor touches the mark.
    GC_ReleasedGeneration = -1;
    cell = Value(RV_OBJECT, AsObject(&gen3));
    RValue_InitCopy(&cell, &undef);
    EXPECT_EQ(GC_ReleasedGeneration, -1);
    EXPECT_EQ(cell.kind, RV_UNDEFINED);
}

TEST_F(Values, CopiesOfArraysAndObjectsReachTheWriteBarrier)
{
    // The owner is older than the child, so the barrier remembers the child
    // and the owner: that shows it saw the copy with the owner stack's top.
    FakeObject owner{2}, child;
    RValue arr = Array();
    // The barrier works on collector objects, so an array is reported through its holder and never
    // as itself.
    CScriptObject* holder = arr.arr->holder;
    RValue str = String("s");
    struct Case {
        const char* name;
        CScriptObject* pushed;  // null: empty owner stack
        RValue src;
        CScriptObject* remembered;  // the child the barrier recorded, or null
    };
    const Case cases[] = {
        {"object, no owner", nullptr, Value(RV_OBJECT, AsObject(&child)), nullptr},
        {"object under owner", AsObject(&owner), Value(RV_OBJECT, AsObject(&child)), AsObject(&child)},
        {"array under owner: its holder", AsObject(&owner), arr, holder},
        {"accessor: not counted", AsObject(&owner), Value(RV_ACCESSOR, AsObject(&child)), nullptr},
        {"null object", AsObject(&owner), Value(RV_OBJECT, nullptr), nullptr},
        {"string", AsObject(&owner), str, nullptr},
        {"number", AsObject(&owner), Number(2), nullptr},
    };
    for (const Case& c : cases) {
        // Empties the remembered set, so that the counts below belong to this case alone.
        GC_Reset();
        if (c.pushed) GC_PushOwner(c.pushed);
        RValue dst = Undefined();
        RValue_Copy(&dst, &c.src);
        if (c.pushed) GC_PopOwner();
        if (c.remembered) {
            EXPECT_TRUE(BarrierRecorded(c.pushed, c.remembered)) << c.name;
            // Two entries: the child, and the owner that now refers to something younger.
            EXPECT_EQ(RememberedCount(), 2) << c.name;
        } else {
            EXPECT_EQ(RememberedCount(), 0) << c.name;
        }
        EXPECT_EQ(dst.i64, c.src.i64) << c.name;
        RValue_Free(&dst);
    }
    EXPECT_EQ(GC_OwnerTop(), nullptr);
    GC_PopOwner();  // never below empty
    EXPECT_EQ(g_GCOwnerStack.count, 0);
    RValue_Free(&str);
}

TEST_F(Values, ArraysAreSharedUntilWrittenThroughAnotherOwner)
{
    // Code A makes an array and hands it to code B; B's write must copy it.
    RValue a = Undefined(), b = Undefined();
    RValue made = Undefined();
    Array_CreateReals(&made, 2, 1.0, 2.0);
    ScriptArray* original = made.arr;
    EXPECT_EQ(original->refCount, 1);
    EXPECT_EQ(original->owner, 0);

    CurrentArrayOwner = 100;  // code A
    RValue_Copy(&a, &made);
    // The count goes 1, 2, 1. The array outlives the value it was made in, and the owner stamped
    // by the copy stays.
    RValue_Free(&made);
    EXPECT_EQ(original->refCount, 1);
    EXPECT_EQ(original->owner, 100) << "stamped by the first reference taken";

    CurrentArrayOwner = 200;  // code B
    RValue_Copy(&b, &a);
    EXPECT_EQ(b.arr, original) << "shared, not copied, by plain assignment";
    EXPECT_EQ(original->refCount, 2);
    EXPECT_EQ(original->owner, 100) << "an owned array keeps its owner";

    // B writes: the owner differs, so B's cell gets its own copy first.
    ASSERT_NE(original->owner, CurrentArrayOwner);
    // 0x7FFFFFFF asks for everything from index 0 on, as the length is clipped to what the source
    // has, here 2.
    ScriptArray* copy = Array_CopyRange(b.arr, 0, 0x7FFFFFFF);
    EXPECT_EQ(original->refCount, 2) << "copying takes nothing from the source";
    // The release comes after the copy because the source must stay alive while it is read. The
    // pointer is then stored directly, so the copy's reference from creation becomes b's and the
    // count stays 1.
    ScriptArray_Release(b.arr);
    b.arr = copy;
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->owner, 200);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(original->refCount, 1) << "B's reference moved to the copy";
    ASSERT_EQ(copy->length, 2);
    copy->items[0].real = 42;
    EXPECT_EQ(original->items[0].real, 1.0) << "A's array unchanged";
    EXPECT_EQ(copy->items[1].real, 2.0);
    EXPECT_EQ(RememberedCount(), 0) << "numbers need no barrier";
    EXPECT_EQ(GC_OwnerTop(), nullptr);

    // A writes its own array: same owner, no copy needed.
    CurrentArrayOwner = 100;
    EXPECT_EQ(a.arr->owner, CurrentArrayOwner);
}

TEST_F(Values, CopyRangeCopiesElementsUnderTheNewHolder)
{
    FakeObject child;
    RValue src = Undefined();
    // After the count come pairs of a number and a text, and a text that is not null wins. The
    // elements are therefore "one", 2.0 and "three", and the numbers beside the texts are ignored.
    Array_CreateValues(&src, 3, 1.0, "one", 2.0, static_cast<const char*>(nullptr), 0.0, "three");
    const RValue object = Value(RV_OBJECT, AsObject(&child));
    src.arr->Push(&object);
    ScriptString* one = src.arr->items[0].str;

    // The copy's holder is made older than the child so that the barrier
    // shows which owner the element copies reported.
    g_GCObjects.allocationGeneration = 2;
    // The source has four elements by now, so starting at 1 gives 2.0, "three" and the object.
    ScriptArray* part = Array_CopyRange(src.arr, 1, 10);  // clipped to the 3 that remain
    g_GCObjects.allocationGeneration = 0;
    ASSERT_EQ(part->length, 3);
    EXPECT_EQ(part->capacity, 3);
    EXPECT_EQ(part->items[0].real, 2.0);
    EXPECT_STREQ(part->items[1].str->text, "three");
    // One reference from the source's element and one from the copy's: elements are copied as
    // values, so their strings are shared.
    EXPECT_EQ(part->items[1].str->refCount.load(), 2);
    EXPECT_EQ(part->items[2].obj, AsObject(&child));
    EXPECT_TRUE(BarrierRecorded(part->holder, AsObject(&child)));
    // "one" lies before the start of the range, so it must not gain a reference.
    EXPECT_EQ(one->refCount.load(), 1);
    EXPECT_EQ(src.arr->refCount, 1) << "the source keeps its references";

    EXPECT_EQ(Array_CopyRange(nullptr, 0, 1), nullptr);
    // A start past the end gives an empty array with no item storage, whereas a null source gives
    // null.
    ScriptArray* none = Array_CopyRange(src.arr, 9, 2);
    EXPECT_EQ(none->length, 0);
    EXPECT_EQ(none->items, nullptr);
}

TEST_F(Values, CreateRealsAndValues)
{
    RValue empty = Undefined();
    Array_CreateReals(&empty, 0);
    EXPECT_EQ(RValue_GetKind(&empty), RV_ARRAY);
    EXPECT_EQ(empty.arr->length, 0);
    EXPECT_EQ(empty.arr->capacity, 0);
    EXPECT_EQ(empty.arr->items, nullptr);
    EXPECT_EQ(empty.arr->refCount, 1);
    EXPECT_EQ(empty.arr->flags, 0);
    ASSERT_NE(empty.arr->holder, nullptr) << "each array gets a holder";
    // Array and holder point at each other, which lets the collector go from the holder to the
    // elements.
    EXPECT_EQ(static_cast<CArrayObject*>(empty.arr->holder)->m_array, empty.arr);

    RValue reals = Undefined();
    Array_CreateReals(&reals, 3, 1.5, -2.0, 1e300);
    ASSERT_EQ(reals.arr->length, 3);
    const double want[] = {1.5, -2.0, 1e300};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reals.arr->items[i].kind, RV_NUMBER);
        EXPECT_EQ(reals.arr->items[i].real, want[i]);
    }

    RValue mixed = Undefined();
    Array_CreateValues(&mixed, 2, 7.0, static_cast<const char*>(nullptr), 0.0, "text");
    EXPECT_EQ(mixed.arr->items[0].kind, RV_NUMBER);
    EXPECT_EQ(mixed.arr->items[0].real, 7.0);
    EXPECT_EQ(mixed.arr->items[1].kind, RV_STRING);
    EXPECT_STREQ(mixed.arr->items[1].str->text, "text");
}

TEST_F(Values, PushGrowsExactlyAndCopiesUnderTheHolder)
{
    FakeObject child, outer{3};
    RValue arr = Array();
    ScriptArray* a = arr.arr;
    // Places the holder between the two fake objects in age: older than child, so the barrier
    // records the pair, and different from outer, so the test can tell which owner Push reported.
    a->holder->m_generation = 2;
    RValue s = String("elem");
    GC_PushOwner(AsObject(&outer));
    for (int i = 0; i < 5; ++i) {
        RValue n = Number(i);
        a->Push(i == 2 ? &s : &n);
        EXPECT_EQ(a->length, i + 1);
        // A fresh array gets room for exactly one more element at each push, so capacity and
        // length stay equal.
        EXPECT_EQ(a->capacity, i + 1);
    }
    // Clears what the earlier pushes may have left remembered. The owner stack still has outer on
    // top, as the check below shows.
    GC_Reset();
    const RValue object = Value(RV_OBJECT, AsObject(&child));
    a->Push(&object);
    EXPECT_TRUE(BarrierRecorded(a->holder, AsObject(&child))) << "the holder is the owner";
    EXPECT_FALSE(GC_IsRemembered(2, AsObject(&outer))) << "not the caller's owner";
    EXPECT_EQ(GC_OwnerTop(), AsObject(&outer)) << "the caller's owner is back on top";
    GC_PopOwner();
    EXPECT_EQ(s.str->refCount.load(), 2);

    // Pushing one of its own elements, whose cell moves as the array grows.
    for (int i = 0; i < 20; ++i) a->Push(&a->items[2]);
    // 5 + 1 + 20 = 26 elements. The string had two references, one in s and one in element 2, and
    // twenty more pushes make 22.
    EXPECT_EQ(a->length, 26);
    EXPECT_STREQ(a->items[25].str->text, "elem");
    EXPECT_EQ(s.str->refCount.load(), 22);

    // Destroying the array releases its elements.
    ScriptString* str = s.str;
    // 21 of the 22 references belong to elements, so only the one in s is left. arr still holds
    // the dead pointer and must not be used again.
    DestroyArray(a);
    EXPECT_EQ(str->refCount.load(), 1);
    RValue_Free(&s);
}

// Lengths past the limit on script sizes are refused before anything is
// allocated, however they are asked for, and the array stays as it was.
TEST_F(Values, ArrayLengthsPastTheLimitAreRefusedBeforeAnythingIsAllocated)
{
    constexpr int64_t kMax = ScriptArray::kMaxItems;
    // Ties the item limit to 2^30 bytes of items, so a change of the item size must change
    // kMaxItems with it.
    static_assert(kMax * ScriptArray::kItemBytes == int64_t{1} << 30);
    RValue arr = Array();
    ScriptArray* a = arr.arr;
    a->Resize(3);
    g_ErrorState.suppressed = true;  // the raise returns
    // The last two do not fit in 32 bits: narrowed before the check, INT32_MAX + 1 would turn
    // negative and INT64_MAX would become -1, and both would pass as small lengths.
    const int64_t refused[] = {kMax + 1, INT32_MAX, int64_t{INT32_MAX} + 1, INT64_MAX};
    for (const int64_t n : refused) {
        // Cleared for each length, so that an error raised for an earlier one does not count for
        // this one.
        g_ErrorState.happened = false;
        EXPECT_FALSE(a->Reserve(n)) << n;
        EXPECT_FALSE(a->Grow(n)) << n;
        a->Resize(n);
        EXPECT_TRUE(g_ErrorState.happened) << n;
        EXPECT_EQ(a->length, 3) << n;
        EXPECT_EQ(a->capacity, 3) << n;
    }
    // The fixture does not touch the error state, so it is put back here for the tests that
    // follow.
    g_ErrorState.suppressed = false;
    g_ErrorState.happened = false;
    DestroyArray(a);
}

// Growing by half stops at the limit, so that a length within it is never
// refused for the room growth would add.
TEST(ArrayGrowth, GrownCapacity)
{
    constexpr int64_t kMax = ScriptArray::kMaxItems;
    // The result is the larger of the need and half more than the capacity: 16 becomes 24 for a
    // need of 17, but 100 for a need of 100. A capacity of 4 gets its half, 4 + 2 = 6, only with
    // the flag set. Half more is cut off at kMax, while a need above kMax comes back unchanged,
    // which lets Reserve refuse it.
    struct Case {
        int64_t capacity;
        int32_t flags;
        int64_t need;
        int64_t grown;
    };
    const Case cases[] = {
        {0, 0, 1, 1},
        {4, 0, 5, 5},                                     // small arrays stay tight
        {4, ARRAY_GROW_BY_HALF, 5, 6},                    // pushed ones grow by half
        {16, 0, 17, 24},
        {16, 0, 100, 100},                                // the need when it is more
        {kMax - 100, 0, kMax - 99, kMax},                 // half more would pass the limit
        {kMax, ARRAY_GROW_BY_HALF, kMax + 1, kMax + 1},   // refused by Reserve, not here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptArray::GrownCapacity(c.capacity, c.flags, c.need), c.grown) << c.capacity << " " << c.need;
}

}  // namespace

}  // namespace rvalue_test
