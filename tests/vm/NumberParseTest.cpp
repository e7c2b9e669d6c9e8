/*
 * Checks the conversion of text to 64-bit and 32-bit integers, doubles and bools through tables of
 * inputs. A row gives a text, the return value expected for it and the number expected in the
 * output, which is compared even when the conversion reports failure. Strictness is a global flag,
 * so tests set it before they convert and the fixture puts it back afterwards.
 */
#include "vm/NumberParse.h"

#include "RaiseCapture.h"
#include "core/RValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace number_parse_test {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Tests leave the flag at whatever their last row needed, so it is put back to true after each
// one; otherwise the outcome of a later test would depend on the order they run in.
class StrictSetting : public testing::Test {
protected:
    void TearDown() override { g_StrictNumberParsing = true; }
};

// The value is what the output holds after the call, also when ok is false: "0x1F_a" fails in
// strict mode but still yields 31, the part read before the stop.
struct IntCase {
    const char* text;
    bool strict;
    bool ok;
    int64_t value;
};

TEST_F(StrictSetting, Int64ReadsPrefixesGroupsAndHonoursStrictness)
{
    // A group continues the number before it: "-1_500" is -1 * 1000 - 500 = -1500. The very long
    // group of zeros ending in 1 must give 1, so the length of a group alone may not cause
    // saturation.
    const IntCase cases[] = {
        {"1_000", true, true, 1000},
        {"0b1010_1010", true, true, 170},
        {"0xFF_FF", true, true, 65535},
        {"0x1F_a", true, false, 31},  // a lower-case letter does not start a group
        {"0x1F_a", false, true, 31},
        {"0xff_ff", false, true, 255},
        {"12 ", true, false, 12},
        {"12 ", false, true, 12},
        {" -42", true, true, -42},
        {"+7", true, true, 7},
        {"-1_500", true, true, -1500},  // groups extend a negative number downwards
        {"-0_5", true, true, -5},
        {"1__2", true, true, 12},
        {"0_" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000001",
         true, true, 1},
        {"99999999999999999999", true, true, INT64_MAX},
        {"0xFFFF_FFFF_FFFF_FFFF_FFFF", true, true, INT64_MAX},
        {"-99999999999999999999", true, true, INT64_MIN},
        {"0b102", true, false, 2},
        {"0x", true, false, 0},
        {"0B11", true, false, 0},  // upper-case prefixes are not prefixes
        {"", true, false, 0},
        {"abc", false, false, 0},
    };
    for (const IntCase& c : cases) {
        g_StrictNumberParsing = c.strict;
        // No row expects -99, so a conversion that fails without writing its output is caught:
        // "abc" must store 0.
        int64_t v = -99;
        EXPECT_EQ(String_ToInt64(c.text, &v), c.ok) << c.text << " strict " << c.strict;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(StrictSetting, Int32IsAlwaysStrictAndSaturates)
{
    // The lenient flag is set on purpose: "12abc" and "12 " must still be refused. The strict
    // column of this table is not read.
    g_StrictNumberParsing = false;
    const IntCase cases[] = {
        {"12abc", false, false, 12},
        {"12 ", false, false, 12},
        {"2147483648", false, true, INT32_MAX},
        {"-2147483649", false, true, INT32_MIN},
        {"0xFFFFFFFF", false, true, INT32_MAX},
        {"1_000_000", false, true, 1000000},
        {"0x7fff_FFFF", false, true, INT32_MAX},
        {"9_999_999_999", false, true, INT32_MAX},  // groups saturate like a plain number
        {"-9_999_999_999", false, true, INT32_MIN},
    };
    for (const IntCase& c : cases) {
        int32_t v = -99;
        EXPECT_EQ(String_ToInt32(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

struct RealCase {
    const char* text;
    bool strict;
    bool ok;
    double value;
};

TEST_F(StrictSetting, RealReadsDecimalPrefixedAndReferenceTexts)
{
    // A decimal real stops at an underscore, so "1_000" reads as 1 and only strict mode objects to
    // the rest. The word "ref" before a number is skipped.
    const RealCase cases[] = {
        {"1e3", true, true, 1000.0},
        {"  2.5", true, true, 2.5},
        {"ref 12", true, true, 12.0},
        {"ref x", true, false, 0.0},
        {"0x10", true, true, 16.0},
        {"0b11", true, true, 3.0},
        {"1_000", true, false, 1.0},  // no groups in decimal reals
        {"1_000", false, true, 1.0},
        {"-inf", true, true, -kInf},
        {"abc", false, false, 0.0},
    };
    for (const RealCase& c : cases) {
        g_StrictNumberParsing = c.strict;
        double v = -99;
        EXPECT_EQ(String_ToReal(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(StrictSetting, BoolTakesNumbersAndWords)
{
    // A number counts as true only above 0.5, so "0.6" and "0.5" fall on different sides.
    struct Case {
        const char* text;
        bool ok;
        bool value;
    } const cases[] = {
        {"TRUE", true, true}, {"false", true, false}, {"0.6", true, true},
        {"0.5", true, false}, {"yes", false, true},  // failure leaves the value alone
    };
    for (const Case& c : cases) {
        // Starting from true lets the rows that expect false prove that the output was written.
        bool v = true;
        EXPECT_EQ(String_ToBool(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // With false as the second argument a bad text raises nothing: the call returns false and
    // reports through the flag. With true it raises an error that quotes the text.
    bool failed = false;
    EXPECT_TRUE(String_ToBoolChecked("1", false, &failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(String_ToBoolChecked("yes", false, &failed));
    EXPECT_TRUE(failed);
    EXPECT_THAT(RaisedBy([] {
                    bool f;
                    String_ToBoolChecked("yes", true, &f);
                }),
                testing::HasSubstr("unable to convert string \"yes\" to bool"));
}

}  // namespace

}  // namespace number_parse_test
