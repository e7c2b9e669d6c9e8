#include "vm/NumberParse.h"

#include "RaiseCapture.h"
#include "core/RValue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

class StrictSetting : public testing::Test {
protected:
    void TearDown() override { g_StrictNumberParsing = true; }
};

struct IntCase {
    const char* text;
    bool strict;
    bool ok;
    int64_t value;
};

TEST_F(StrictSetting, Int64ReadsPrefixesGroupsAndHonoursStrictness)
{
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
        int64_t v = -99;
        EXPECT_EQ(String_ToInt64(c.text, &v), c.ok) << c.text << " strict " << c.strict;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(StrictSetting, Int32IsAlwaysStrictAndSaturates)
{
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
    struct Case {
        const char* text;
        bool ok;
        bool value;
    } const cases[] = {
        {"TRUE", true, true}, {"false", true, false}, {"0.6", true, true},
        {"0.5", true, false}, {"yes", false, true},  // failure leaves the value alone
    };
    for (const Case& c : cases) {
        bool v = true;
        EXPECT_EQ(String_ToBool(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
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

TEST(ScriptNumberText, ConvertsLikeTheScriptLanguage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        bool keep64;
        uint32_t kind;
        double value;  // int64 results compare as doubles
    } const cases[] = {
        {" 0x1F ", false, RV_NUMBER, 31},
        {"0X1f", false, RV_NUMBER, 31},
        {"0x", false, RV_NUMBER, nan},
        {"0xg", false, RV_NUMBER, nan},
        {"0x80000000", false, RV_INT64, 2147483648.0},
        {"0x7FFFFFFF", false, RV_NUMBER, 2147483647.0},
        {"0x10", true, RV_INT64, 16},
        {"12abc", false, RV_NUMBER, nan},
        {"", false, RV_NUMBER, 0},
        {" \t\n", false, RV_NUMBER, 0},
        {"\xC2\xA0" "5\xE2\x80\xA8", false, RV_NUMBER, 5},     // no-break space, line separator
        {"\xE3\x80\x80" "7\xE3\x80\x80", false, RV_NUMBER, 7},  // ideographic space (Zs)
        {"Infinity", false, RV_NUMBER, kInf},
        {"-Infinity ", false, RV_NUMBER, -kInf},
        {"+Infinity", false, RV_NUMBER, kInf},
        {"inf", false, RV_NUMBER, nan},
        {"-0x10", false, RV_NUMBER, nan},
        {"1e3", false, RV_NUMBER, 1000},
        {"1e", false, RV_NUMBER, nan},
        {".5", false, RV_NUMBER, 0.5},
        {"5.", false, RV_NUMBER, 5},
        {"+", false, RV_NUMBER, nan},
        {"-.e1", false, RV_NUMBER, nan},
        {"1e400", false, RV_NUMBER, kInf},
    };
    for (const Case& c : cases) {
        RValue out;
        JS_StringToNumber(c.text, c.keep64, &out);
        ASSERT_EQ(RValue_GetKind(&out), c.kind) << c.text;
        const double got = c.kind == RV_INT64 ? static_cast<double>(out.i64) : out.real;
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << c.text;
        } else {
            EXPECT_EQ(got, c.value) << c.text;
        }
    }
}

TEST(ScriptNumberText, WhiteSpaceByCodePointAndCategory)
{
    struct Case {
        int codePoint;
        bool white;
    } const cases[] = {
        {' ', true}, {'\t', true}, {'\r', true}, {0xA0, true}, {0x2028, true}, {0x2029, true},
        {0x3000, true}, {0xFEFF, true},  // Cf
        {0x0903, true},                  // Mc counts too
        {0x85, false},                   // below 161 only the listed ones
        {'a', false}, {0, false}, {0x4E00, false},
    };
    for (const Case& c : cases) EXPECT_EQ(JS_IsWhiteSpace(c.codePoint), c.white) << c.codePoint;
}

}  // namespace
