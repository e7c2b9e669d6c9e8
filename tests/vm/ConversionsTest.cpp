/*
 * Pins down how doubles and script values turn into numbers, booleans, pointers, kind names and
 * hashes. Each table row puts one input beside the results of several converters, so that their
 * differences on the same value show up together. Accepted inputs are checked by the returned
 * value, refused ones by the message captured while the converter raises.
 */
#include "vm/Conversions.h"

#include "ObjectDouble.h"
#include "RaiseCapture.h"
#include "Values.h"
#include "core/Hash.h"
#include "vm/RefKind.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace conversions_test {

namespace {

using testing::HasSubstr;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RealToInt, EveryDoubleHasADefinedAnswer)
{
    // A plain C++ cast of an out-of-range double is undefined, so each function has its own rule.
    // Truncation gives the type's minimum for NaN or anything out of range, saturation clamps and
    // turns NaN into 0, and wrapping matches the low 32 bits of the 64-bit truncation: 4294967297
    // is 2^32 + 1 and wraps to 1, while 1e30 becomes INT64_MIN, whose low half is 0. The fraction
    // is dropped before the range matters, so 2147483647.9 still fits 32 bits.
    struct Case {
        double d;
        int64_t trunc64, sat64;
        int32_t trunc32, wrap32;
    } const cases[] = {
        {-1.7, -1, -1, -1, -1},
        {4294967297.0, 4294967297LL, 4294967297LL, INT32_MIN, 1},
        {1e30, INT64_MIN, INT64_MAX, INT32_MIN, 0},
        {-1e30, INT64_MIN, INT64_MIN, INT32_MIN, 0},
        {kInf, INT64_MIN, INT64_MAX, INT32_MIN, 0},
        {kNaN, INT64_MIN, 0, INT32_MIN, 0},
        {2147483647.9, 2147483647, 2147483647, INT32_MAX, INT32_MAX},
        {-2147483648.9, -2147483648LL, -2147483648LL, INT32_MIN, INT32_MIN},
        {9223372036854775807.0, INT64_MIN, INT64_MAX, INT32_MIN, 0},  // rounds to 2^63
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real_ToInt64Trunc(c.d), c.trunc64) << c.d;
        EXPECT_EQ(Real_ToInt64Sat(c.d), c.sat64) << c.d;
        EXPECT_EQ(Real_ToInt32Trunc(c.d), c.trunc32) << c.d;
        EXPECT_EQ(Real_ToInt32Wrap(c.d), c.wrap32) << c.d;
    }
}

using KindName = WithObjects;

TEST_F(KindName, NamesEveryKind)
{
    // The position in this array is the kind number, so the order must follow the kind constants.
    const char* names[] = {"number", "string", "array",  "ptr",   "vec3", "undefined", "struct",   "int32",
                           "vec4",   "vec44",  "int64",  "accessor", "null", "bool",   "iterator", "ref"};
    // The cast binds the temporary to a const reference so that its address can be taken; the
    // temporary lives until the end of the full expression.
    for (uint32_t k = 0; k < 16; ++k) EXPECT_STREQ(RValue_KindName(&(const RValue&)MakeValue(k, 0)), names[k]);
    // Objects are named by their object kind as well: a zero payload gave "struct" above, a method
    // object gives "method".
    RValue method = NewObjectValue(OBJECT_KIND_METHOD);
    EXPECT_STREQ(RValue_KindName(&method), "method");
    EXPECT_STREQ(RValue_KindName(&(const RValue&)Kind(16)), "unknown");
    EXPECT_STREQ(RValue_KindName(&(const RValue&)Kind(RV_UNSET)), "unknown");
    EXPECT_STREQ(RValue_KindName(&(const RValue&)Kind(0x80000000u | RV_BOOL)), "bool");  // marks are ignored
}

using Conversions = WithObjects;

TEST_F(Conversions, AcceptedKinds)
{
    StaticString hex("0x1F"), grouped("0x1_0"), word("TRUE"), hexPtr(" -ff"), none(nullptr);
    // The numeric converters return an instance's id, 100007, whereas RValue_ToPtr returns the
    // payload itself.
    const RValue instance = NewObjectValue(OBJECT_KIND_INSTANCE, 100007);
    // The integer columns follow different rules for reals: 1e30 truncates to INT32_MIN, saturates
    // to INT64_MAX, and as a pointer truncates to INT64_MIN. An int64 instead keeps its low bits
    // when narrowed, so 1 << 40 becomes 0 as an int32. Negative numbers are false.
    struct Case {
        RValue v;
        double real;
        int32_t i32;
        int64_t i64;
        bool b;
        int64_t ptr;
    } const cases[] = {
        {Real(-1.7), -1.7, -1, -1, false, -1},
        {Real(1e30), 1e30, INT32_MIN, INT64_MAX, true, INT64_MIN},
        {Real(-kInf), -kInf, INT32_MIN, INT64_MIN, false, INT64_MIN},
        {Bool(1), 1, 1, 1, true, 1},
        {Int32(-5), -5, -5, -5, false, -5},
        {Int64(1LL << 40), 1099511627776.0, 0, 1LL << 40, true, 1LL << 40},
        {Ref(REFKIND_SPRITE, 3), 3, 3, 3, true, 3},
        {hex.Value(), 31, 31, 31, true, 31},
        {grouped.Value(), 16, 16, 16, true, 1},  // pointers read hexadecimal without groups
        {none.Value(), 0, 0, 0, false, 0},
        {instance, 100007, 100007, 100007, true, instance.i64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RValue_KindName(&c.v));
        EXPECT_EQ(RValue_ToReal(&c.v), c.real);
        EXPECT_EQ(RValue_ToInt32(&c.v), c.i32);
        EXPECT_EQ(RValue_ToInt64(&c.v), c.i64);
        EXPECT_EQ(RValue_ToBool(&c.v), c.b);
        EXPECT_EQ(RValue_ToPtr(&c.v), c.ptr);
    }
    // NaN stays out of the table because it is unequal to itself and would fail the check on the
    // real column.
    RValue nan = Real(kNaN);
    EXPECT_EQ(RValue_ToInt64(&nan), 0);
    EXPECT_EQ(RValue_ToInt32(&nan), INT32_MIN);
    RValue w = word.Value(), h = hexPtr.Value(), u = Undefined(), s = NewObjectValue(OBJECT_KIND_STRUCT);
    EXPECT_TRUE(RValue_ToBool(&w));
    EXPECT_FALSE(RValue_ToBool(&u));
    EXPECT_TRUE(RValue_ToBool(&s));
    EXPECT_EQ(RValue_ToPtr(&h), -255);
}

TEST_F(Conversions, RefusedKindsRaiseTheirMessages)
{
    StaticString bad("12abc");
    // A null message means that no refusal is checked for that converter. Undefined and structs
    // have a boolean value, for instance, and "12abc" consists of hexadecimal digits, which is how
    // pointers are read.
    struct Case {
        RValue v;
        const char *real, *i32, *i64, *b, *ptr;
    } const cases[] = {
        {Kind(RV_UNSET), "REAL argument is unset", "I32 argument is unset", "I64 argument is unset",
         "bool argument is unset", "PTR argument is unset"},
        {Kind(RV_ARRAY), "REAL argument incorrect type array", "I32 argument is array", "INT64 argument is array",
         "bool argument is array", nullptr},
        {Undefined(), "REAL argument incorrect type undefined", "I32 argument is undefined",
         "I64 argument is undefined", nullptr, "PTR argument is undefined"},
        {Kind(RV_VEC3), "REAL argument incorrect type vec3", "I32 argument incorrect type 4",
         "I64 argument incorrect type 4", "bool argument incorrect type 4", "PTR argument incorrect type 4"},
        {NewObjectValue(OBJECT_KIND_STRUCT), "REAL argument incorrect type struct", "I32 argument incorrect type 6",
         "I64 argument incorrect type 6", nullptr, nullptr},
        {bad.Value(), "unable to convert string \"12abc\" to number", "unable to convert string \"12abc\" to integer",
         "unable to convert string \"12abc\" to int64", "unable to convert string \"12abc\" to bool", nullptr},
    };
    for (const Case& c : cases) {
        const RValue* v = &c.v;
        SCOPED_TRACE(RValue_KindName(v));
        if (c.real) {
            EXPECT_THAT(RaisedBy([v] { RValue_ToReal(v); }), HasSubstr(c.real));
        }
        if (c.i32) {
            EXPECT_THAT(RaisedBy([v] { RValue_ToInt32(v); }), HasSubstr(c.i32));
        }
        if (c.i64) {
            EXPECT_THAT(RaisedBy([v] { RValue_ToInt64(v); }), HasSubstr(c.i64));
        }
        if (c.b) {
            EXPECT_THAT(RaisedBy([v] { RValue_ToBool(v); }), HasSubstr(c.b));
        }
        if (c.ptr) {
            EXPECT_THAT(RaisedBy([v] { RValue_ToPtr(v); }), HasSubstr(c.ptr));
        }
    }
}

TEST(Hashing, StringsUseTheRunningCrcAndOtherKindsTheirPayload)
{
    // The hash is the CRC register without the final inversion. An empty string therefore leaves
    // the starting value of all ones, and "hello" gives the complement of the finished CRC.
    EXPECT_EQ(String_Hash(""), 0xFFFFFFFFu);
    EXPECT_EQ(String_Hash("hello"), ~CRC32_Compute("hello", 5));

    StaticString hello("hello"), empty(nullptr);
    // A string value with a zero payload is not the same as an empty string: it hashes to 0, the
    // empty one to 0xFFFFFFFF. String hashes are widened without a sign, so the 64-bit result
    // stays positive.
    RValue s = hello.Value(), e = empty.Value(), nullString = MakeValue(RV_STRING, 0);
    EXPECT_EQ(RValue_ToHash(&s), static_cast<int64_t>(String_Hash("hello")));
    EXPECT_EQ(RValue_ToHash(&e), 0xFFFFFFFFLL);
    EXPECT_EQ(RValue_ToHash(&nullString), 0);
    RValue u = Undefined(), i = Int32(-5), r = Real(1.5);
    EXPECT_EQ(RValue_ToHash(&u), 1);
    EXPECT_EQ(RValue_ToHash(&i), -5);
    // The 64-bit hash of a real is its bit pattern, copied out with memcpy to avoid reading a
    // double through an integer type.
    int64_t bits;
    memcpy(&bits, &r.real, 8);
    EXPECT_EQ(RValue_ToHash(&r), bits);
    // The 32-bit hash converts the number instead of cutting the pattern: 1.5 gives 1, while the
    // low half of its bits is 0.
    EXPECT_EQ(RValue_ToHash32(&r), 1);
    EXPECT_EQ(RValue_ToHash32(&s), static_cast<int32_t>(String_Hash("hello")));
    RValue unset = Kind(RV_UNSET);
    EXPECT_THAT(RaisedBy([&] { RValue_ToHash(&unset); }), HasSubstr("HASH argument is unset"));
}

}  // namespace

}  // namespace conversions_test
