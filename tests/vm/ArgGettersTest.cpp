/*
 * Checks the getters through which a built-in reads its arguments: each takes the argument array
 * and an index, converts the kinds it accepts and raises an error for the rest. The fixture keeps
 * a named entry in g_CurrentBuiltIn, because the error text begins with the running built-in's
 * name. Accepted values are compared directly, while refused ones are run through RaisedBy to
 * catch the text, or inside an ErrorQuietScope to see the fallback result. Messages with "::"
 * after the name give the raw index; the others count arguments from one.
 */
#include "vm/ArgGetters.h"

#include "ObjectDouble.h"
#include "RaiseCapture.h"
#include "Values.h"
#include "core/Error.h"
#include "vm/Conversions.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"
#include "vm/TempText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace arg_getters_test {

namespace {

using testing::HasSubstr;

// Runs with a named built-in current, as the call paths do.
class Getters : public WithObjects {
protected:
    void SetUp() override
    {
        g_CurrentBuiltIn = &m_entry;
        m_struct = NewObjectValue(OBJECT_KIND_STRUCT);
        m_method = NewObjectValue(OBJECT_KIND_METHOD);
        // The number 100004 is the instance's id, which the integer getters and QZGF hand back
        // when given the instance itself.
        m_instance = NewObjectValue(OBJECT_KIND_INSTANCE, 100004);
    }
    void TearDown() override
    {
        // The global points into this fixture, so it is cleared before the fixture goes away.
        g_CurrentBuiltIn = nullptr;
        TempString_FrameReset();
        WithObjects::TearDown();
    }
    // The function pointer can be null because the entry is never called here; its name supplies
    // the start of the expected messages.
    FunctionEntry m_entry{"sprite_get_width", nullptr, 1};
    RValue m_struct, m_method, m_instance;
};

// One row per value, one column per getter, so the differences between getters for the same value
// stand side by side.
TEST_F(Getters, NumbersConvertPerGetter)
{
    // Declared ahead of the table and kept for the whole test, since the rows hold values taken
    // from these strings.
    StaticString digits("12abc"), hex("0x1FFFFFFFF"), minus("-5"), dec("2.75");
    // Expected results. The 32-bit columns are the low half of the 64-bit one: 4294967297 is 2^32
    // + 1 and gives 1, while 1e30 becomes INT64_MIN, whose low half is 0. Fractions are cut toward
    // zero, so -1.7 gives -1. Negative numbers read as false. The r of the instance and the b of
    // strings are fillers that the loop skips.
    struct Case {
        RValue v;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        double r;
        float f;
        bool b;
    } const cases[] = {
        {Real(4294967297.0), 1, 1, 4294967297LL, 4294967297.0, 4294967297.0f, true},
        {Real(1e30), 0, 0, INT64_MIN, 1e30, 1e30f, true},
        {Real(-1.7), -1, 0xFFFFFFFFu, -1, -1.7, -1.7f, false},
        {Real(4294967295.0), -1, 0xFFFFFFFFu, 4294967295LL, 4294967295.0, 4294967295.0f, true},
        {Bool(1), 1, 1, 1, 1, 1, true},
        {Int32(-3), -3, 0xFFFFFFFDu, -3, -3, -3, false},
        {Int64(0x100000002LL), 2, 2, 0x100000002LL, 4294967298.0, 4294967298.0f, true},
        {Ref(REFKIND_DS_LIST, 7), 7, 7, 7, 7, 7, true},
        {hex.Value(), -1, 0xFFFFFFFFu, 0x1FFFFFFFFLL, 8589934591.0, 8589934591.0f, false},
        {dec.Value(), 2, 2, 2, 2.75, 2.75f, false},
        {m_instance, 100004, 100004, 100004, 0, 100004, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << RValue_KindName(&c.v) << " " << c.r);
        EXPECT_EQ(QZGI32(&c.v, 0), c.i32);
        EXPECT_EQ(QZGU32(&c.v, 0), c.u32);
        EXPECT_EQ(QZGI64(&c.v, 0), c.i64);
        // QZGR refuses objects, although QZGF reads an instance as its id; the refusal is checked
        // with the other messages.
        if (RValue_GetKind(&c.v) != RV_OBJECT) {
            EXPECT_EQ(QZGR(&c.v, 0), c.r);
        }
        // Both sides are rounded to float, so 4294967295 matches even though a float can't hold it
        // exactly.
        EXPECT_EQ(QZGF(&c.v, 0), c.f);
        // QZGB raises for strings whatever their text.
        if (RValue_GetKind(&c.v) != RV_STRING) {
            EXPECT_EQ(QZGB(&c.v, 0), c.b);
        }
    }
    RValue d = digits.Value(), m = minus.Value(), nanBool = Bool(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(QZGI32(&d, 0), 0);  // the script conversion of 12abc is NaN
    // QZGF reads the text "-5", whereas QZGI32 refuses that same text in the table of refused
    // kinds.
    EXPECT_EQ(QZGF(&m, 0), -5.0f);
    // NaN counts as true, so the test inside can't be a plain "greater than" comparison, which NaN
    // would fail.
    EXPECT_TRUE(QZGB(&nanBool, 0));
}

TEST_F(Getters, OtherKindsPerGetter)
{
    // The second string has no text at all; QZGS must still return an empty string for it and not
    // a null pointer.
    StaticString text("abc"), none(nullptr);
    int pointee = 0;
    RValue args[] = {text.Value(), none.Value(), MakeValue(RV_PTR, reinterpret_cast<int64_t>(&pointee)),
                     m_struct, Undefined(), Int64(-9), Real(-2.5), Ref(REFKIND_SURFACE, -4)};
    EXPECT_STREQ(QZGS(args, 0), "abc");
    EXPECT_STREQ(QZGS(args, 1), "");
    EXPECT_EQ(QZGPtr(args, 2), &pointee);
    EXPECT_EQ(QZGStruct(args, 3), m_struct.obj);
    EXPECT_FALSE(QZGB(args, 4));
    EXPECT_TRUE(QZGB(args, 3));
    EXPECT_EQ(QZGIntPtr(args, 2), reinterpret_cast<int64_t>(&pointee));
    EXPECT_EQ(QZGIntPtr(args, 5), -9);
    // The fraction is cut toward zero, so -2.5 gives -2 and not -3. The reference after it gives
    // its index with the sign kept.
    EXPECT_EQ(QZGIntPtr(args, 6), -2);
    EXPECT_EQ(QZGIntPtr(args, 7), -4);
}

// One refused argument, the getter call that must refuse it, and a part of the text it must raise;
// what only labels a failure.
struct MessageCase {
    const char* what;
    std::function<void(RValue*)> call;
    RValue arg;
    const char* message;
};

TEST_F(Getters, RefusedKindsRaiseTheGettersOwnMessage)
{
    StaticString minus("-5");
    static ScriptArray frozen{nullptr, nullptr, 0, 0, ARRAY_IMMUTABLE, 0, 0, {}};
    // Made with an empty payload and then pointed at the static array by hand. This array is
    // refused only when the last argument of QZGArray is true; the check after the loop reads it
    // with false.
    RValue frozenValue = MakeValue(RV_ARRAY, 0);
    frozenValue.arr = &frozen;
    // The argument under test is the second one: index 1.
    const MessageCase cases[] = {
        {"I32", [](RValue* a) { QZGI32(a, 1); }, minus.Value(),
         "sprite_get_width argument 2 incorrect type (string) expecting a Number (QZGI32)"},
        {"U32", [](RValue* a) { QZGU32(a, 1); }, Undefined(),
         "sprite_get_width argument 2 incorrect type (undefined) expecting a Number (QZGU32)"},
        {"I64", [](RValue* a) { QZGI64(a, 1); }, Kind(RV_NULL),
         "sprite_get_width argument 2 incorrect type (null) expecting a Number"},
        {"R", [](RValue* a) { QZGR(a, 1); }, m_instance,
         "sprite_get_width argument 2 incorrect type (struct) expecting a Number (QZGR)"},
        {"F", [](RValue* a) { QZGF(a, 1); }, Kind(RV_ARRAY),
         "sprite_get_width argument 2 incorrect type (array) expecting a Number (QZGF)"},
        {"B", [](RValue* a) { QZGB(a, 1); }, minus.Value(),
         "sprite_get_width argument 2 incorrect type (string) expecting a Boolean (QZGB)"},
        {"S", [](RValue* a) { QZGS(a, 1); }, Kind(RV_NULL),
         "sprite_get_width argument 2 incorrect type (null) expecting a String (QZGS)"},
        {"S", [](RValue* a) { QZGS(a, 1); }, Kind(RV_VEC3),
         "sprite_get_width argument 2 incorrect type (vec3) expecting a String (QZGS)"},
        {"Ptr", [](RValue* a) { QZGPtr(a, 1); }, Real(1),
         "sprite_get_width argument 2 incorrect type (number) expecting a Pointer"},
        {"IntPtr", [](RValue* a) { QZGIntPtr(a, 1); }, Bool(1),
         "sprite_get_width argument 2 incorrect type (bool) expecting a Number or Pointer"},
        {"Struct", [](RValue* a) { QZGStruct(a, 1); }, m_instance,
         "sprite_get_width argument 2 cannot be an instance"},
        {"Struct", [](RValue* a) { QZGStruct(a, 1); }, Real(1),
         "sprite_get_width argument 2 incorrect type (number) needs to be a struct"},
        {"Array", [](RValue* a) { QZGArray(a, 1, false); }, Real(1),
         "sprite_get_width :: argument 1 is not an array"},
        {"Array", [](RValue* a) { QZGArray(a, 1, true); }, frozenValue,
         "sprite_get_width :: argument 1 cannot be an immutable array"},
        {"Method", [](RValue* a) { QZGMethod(a, 1, nullptr, nullptr); }, m_struct,
         "sprite_get_width :: argument 1 is neither a method or a function"},
        {"Ref", [](RValue* a) { QZGRef(a, 1, REFKIND_DS_LIST, false); }, Ref(REFKIND_DS_MAP, 2),
         "sprite_get_width argument 2 incorrect type (ds_map) expecting a ds_list"},
        {"Ref", [](RValue* a) { QZGRef(a, 1, REFKIND_SPRITE, false); }, Undefined(),
         "sprite_get_width argument 2 incorrect type (undefined) expecting a sprite"},
        {"RefChecked", [](RValue* a) { QZGRefChecked(a, 1, REFKIND_SPRITE, 4, nullptr, false, false); }, Real(4),
         "sprite_get_width argument 2 invalid reference to (sprite) - requested 4 max is 4"},
    };
    for (const MessageCase& c : cases) {
        // With the refused value at index 1, the message shows which way of counting it uses:
        // "argument 2" counts from one, ":: argument 1" is the index itself. For QZGRefChecked,
        // "requested 4 max is 4" gives the count, so the highest index allowed is 3.
        RValue args[2] = {Real(0), c.arg};
        EXPECT_THAT(RaisedBy([&] { c.call(args); }), HasSubstr(c.message)) << c.what;
    }
    EXPECT_EQ(QZGArray(&frozenValue, 0, false), &frozen);
}

// With errors held quiet a getter still has to return something, and the fallback differs: 0 for
// QZGI32, -1 for QZGIntPtr and QZGRef, an empty string for QZGS and null for the pointer-like
// ones.
TEST_F(Getters, QuietRaisesGiveTheErrorResults)
{
    StaticString digits("12abc");
    RValue args[] = {Kind(RV_NULL), Ref(REFKIND_DS_MAP, 5), Real(7), digits.Value()};
    // Must be alive before the first refused call, since it keeps the raised errors from leaving
    // the getters and remembers that one happened.
    ErrorQuietScope quiet;
    EXPECT_EQ(QZGI32(args, 0), 0);
    EXPECT_EQ(QZGIntPtr(args, 0), -1);
    EXPECT_STREQ(QZGS(args, 0), "");
    EXPECT_EQ(QZGPtr(args, 0), nullptr);
    EXPECT_EQ(QZGStruct(args, 0), nullptr);
    EXPECT_EQ(QZGMethod(args, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(QZGRef(args, 1, REFKIND_DS_LIST, false), -1);
    EXPECT_EQ(QZGRefChecked(args, 2, REFKIND_DS_LIST, 3, nullptr, false, false), 7);  // unchecked index
    EXPECT_EQ(RValue_ToReal(&args[3]), 12.0);  // what was read before the failure
    EXPECT_TRUE(quiet.Failed());
}

TEST_F(Getters, MessagesWithoutARunningBuiltIn)
{
    // Undoes what SetUp did, so the message has no name to use and falls back to "Unknown
    // Function".
    g_CurrentBuiltIn = nullptr;
    RValue arg = Kind(RV_NULL);
    EXPECT_THAT(RaisedBy([&] { QZGI32(&arg, 0); }),
                HasSubstr("Unknown Function argument 1 incorrect type (null) expecting a Number (QZGI32)"));
}

TEST_F(Getters, TypedReferences)
{
    int marker = 0;
    // Indexes 0 and 2 are in use and index 1 is an empty slot, which separates "in range" from
    // "exists".
    const void* slots[] = {&marker, nullptr, &marker};
    RValue args[] = {Ref(REFKIND_SPRITE, 2), Ref(REFKIND_SOUND, 2), Real(1), Undefined(), m_struct};
    EXPECT_EQ(QZGRef(args, 0, REFKIND_SPRITE, false), 2);
    EXPECT_EQ(QZGRef(args, 2, REFKIND_SPRITE, false), 1);  // a plain number is the index
    // With the last argument true, a reference of another kind, undefined and a struct quietly
    // give -1; with false such arguments raise.
    for (int i : {1, 3, 4}) EXPECT_EQ(QZGRef(args, i, REFKIND_SPRITE, true), -1) << i;
    EXPECT_EQ(QZGRefChecked(args, 0, REFKIND_SPRITE, 3, slots, false, false), 2);
    EXPECT_EQ(QZGRefChecked(args, 2, REFKIND_SPRITE, 3, slots, true, false), 1);  // check skipped
    // Index 1 is below the count of 3 but its slot is null, so it is refused with the same text as
    // an index out of range.
    EXPECT_THAT(RaisedBy([&] { QZGRefChecked(args, 2, REFKIND_SPRITE, 3, slots, false, false); }),
                HasSubstr("sprite_get_width argument 3 invalid reference to (sprite) - requested 1 max is 3"));
    EXPECT_FALSE(QZG_RefValid(-1, 3, nullptr));
    // Without a slot table only the range can be checked, so index 1 of 3 passes.
    EXPECT_TRUE(QZG_RefValid(1, 3, nullptr));
}

// A stand-in `method` built-in: makes the result the prepared method value
// and records the function index it was given.
RValue g_bound;
// Starts at -1 so that a 0 or 1 seen later must have come from a binding call.
int32_t g_boundIndex = -1;
void FakeMethod(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // Fixes the call that QZGMethod makes: two arguments, undefined first and the function index
    // second.
    ASSERT_EQ(argc, 2);
    ASSERT_EQ(RValue_GetKind(&args[0]), static_cast<uint32_t>(RV_UNDEFINED));
    g_boundIndex = QZGI32(args, 1);
    result = g_bound;
}

// Covers the ways QZGMethod gets its result: a method value is passed through, while a function
// number or script reference is bound by calling a built-in that makes a method.
TEST_F(Getters, MethodsPassAndFunctionNumbersAreBound)
{
    Function_Add("method", FakeMethod, 2);
    // There only so that function number 1 exists; with two entries registered, number 2 is the
    // first one out of range.
    Function_Add("other_builtin", FakeMethod, 0);
    g_bound = NewObjectValue(OBJECT_KIND_METHOD);
    RValue args[] = {m_method, Real(1), Ref(REFKIND_SCRIPT, 0), Real(2), Ref(REFKIND_SPRITE, 0)};
    // No copy is made for a method value: the pointer leads to the argument itself.
    EXPECT_EQ(QZGMethod(args, 0, nullptr, nullptr), &args[0]);
    RValue* bound = QZGMethod(args, 1, nullptr, nullptr);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->obj, g_bound.obj);
    EXPECT_EQ(g_boundIndex, 1);
    // The bound value lives outside the argument array, and its storage must be aligned to 16
    // bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bound) % 16, 0u);
    ASSERT_NE(QZGMethod(args, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(g_boundIndex, 0);
    EXPECT_EQ(g_CurrentBuiltIn, &m_entry);  // restored after the binding call
    EXPECT_THAT(RaisedBy([&] { QZGMethod(args, 3, nullptr, nullptr); }),
                HasSubstr("sprite_get_width :: argument 3 is neither a method or a function"));
    // Index 0 would be a valid function, so it is the reference's sprite kind that gets it
    // refused.
    EXPECT_THAT(RaisedBy([&] { QZGMethod(args, 4, nullptr, nullptr); }),
                HasSubstr("sprite_get_width :: argument 4 is neither a method or a function"));
    // Takes the two entries out again so that they don't stay registered for later tests.
    Function_Shutdown();
}

}  // namespace

}  // namespace arg_getters_test
