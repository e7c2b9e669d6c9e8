/*
 * Checks the conversion of doubles to script text and back, the layout step that places the
 * decimal point, and the white space test. Most tests run a table of cases through one function.
 * The long test draws doubles from a seeded stream, formats each, reads it back with strtod and
 * folds all the text into one digest, with exact samples compared on the way. The stream must draw
 * in the same order as the generator of the table, because one extra or missing draw changes every
 * later value.
 */
#include "core/NumberText.h"
#include "core/RValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace number_text_test {

namespace {

#include "NumberTextTable.inc"

// Also checks that the returned pointer stands on the terminator, which callers need in order to
// append without measuring the text.
std::string Format(double value)
{
    char text[kNumberTextSize];
    char* end = JS_FormatNumber(value, text);
    EXPECT_EQ(end, text + strlen(text));
    return text;
}

TEST(NumberText, ShortestTextInScriptLayout)
{
    // Large values stay plain while the digits before the point number at most the significant
    // digits plus 20. 1.5e21 has 2 significant digits and 22 places, so it stays plain; 1e21 has 1
    // and 22 places, so it takes an exponent. The sign of negative zero is dropped.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"},
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},
        {1.2345678901234567e36, "1234567890123456700000000000000000000"},  // d = n + 20
        {1.2345678901234568e37, "1.2345678901234568e+37"},
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {123456, "123456"},
        {100, "100"},
        {-2.5, "-2.5"},
        {-0.0, "0"},
        {1.25e-10, "1.25e-10"},
        {5e-324, "5e-324"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.text) << c.value;
}

TEST(NumberText, LayoutRefusesTextsPastItsBound)
{
    // The fourth argument of JS_NumberToText is the place of the decimal point counted from the
    // first digit: 0 puts the point before all digits, and -5 adds five zeros after it. The result
    // is the end of the text, or null when the bound is passed.
    char out[kNumberLayoutSize];
    const std::string digits(251, '7');
    const char* d = digits.c_str();
    EXPECT_EQ(JS_NumberToText(out, d, d + 251, 3, false), nullptr) << "n + 6 above 256";
    char* end = JS_NumberToText(out, d, d + 10, 0, false);
    ASSERT_NE(end, nullptr);
    EXPECT_STREQ(out, "0.7777777777");
    EXPECT_NE(JS_NumberToText(out, d, d + 10, -5, true), nullptr);
    EXPECT_STREQ(out, "-0.000007777777777");
    // Ten digits with the point at 30 are padded with twenty zeros, so the text is 30 characters
    // long.
    EXPECT_EQ(JS_NumberToText(out, d, d + 10, 30, false), out + 30);
    // 255 characters fit with the terminator; one more passes the bound.
    const std::string many(240, '1');
    // 240 digits and 15 zeros of padding make 255 characters. With the point at 256 the digit
    // count is still acceptable, so it is the length that refuses.
    EXPECT_NE(JS_NumberToText(out, many.c_str(), many.c_str() + 240, 255, false), nullptr);
    EXPECT_EQ(strlen(out), 255u);
    EXPECT_EQ(JS_NumberToText(out, many.c_str(), many.c_str() + 240, 256, false), nullptr);
}

// The stream of tools/numbertext/make_table.py, repeated here.
struct TableStream {
    uint64_t state = kTableSeed;

    // Only the running sum is carried from call to call; the mixing works on a copy. The unsigned
    // arithmetic is meant to wrap at 64 bits.
    uint64_t Next()
    {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // One draw x picks everything but the magnitude: bits 0 and 1 the kind of value, bit 2 the
    // sign, bits 8 and up a parameter. A zero or non-finite result starts over with a new x, so a
    // value may use more than two draws.
    double NextDouble()
    {
        for (;;) {
            const uint64_t x = Next();
            const bool negative = (x >> 2) & 1;
            double v;
            switch (x & 3) {
            case 0: {
                const uint64_t bits = Next();
                memcpy(&v, &bits, sizeof v);
                if (!std::isfinite(v) || v == 0) continue;
                break;
            }
            case 1:
                // The shift leaves 53 bits, which a double holds exactly, and the exponent runs
                // from -120 to 19.
                v = std::ldexp(static_cast<double>(Next() >> 11), static_cast<int>((x >> 8) % 140) - 120);
                if (v == 0) continue;
                break;
            case 2: {
                const uint64_t y = Next();
                double scale = 1;
                // Gives decimals with up to nine places: 123456789 with k = 3 becomes 123456.789.
                // Powers of ten this small are exact, so the division rounds once.
                for (uint64_t k = (x >> 8) % 10; k > 0; --k) scale *= 10;
                v = static_cast<double>(y % 1000000000) / scale;
                if (v == 0) continue;
                break;
            }
            default:
                // Whole numbers from 1 to 100000; the added 1 rules out zero, so no retry is
                // needed.
                v = static_cast<double>((x >> 8) % 100000 + 1);
            }
            return negative ? -v : v;
        }
    }
};

TEST(NumberText, MillionDoublesMatchTheReferenceAndReadBack)
{
    TableStream stream;
    uint64_t digest = 0xCBF29CE484222325ull;
    size_t sample = 0;
    int readBackFailures = 0;
    for (int i = 0; i < kTableCount; ++i) {
        const double v = stream.NextDouble();
        char text[kNumberTextSize + 1];
        char* end = JS_FormatNumber(v, text);
        // The samples must be sorted by index, since the cursor moves on only when the current one
        // is met.
        if (sample < std::size(kTableSample) && kTableSample[sample].index == i) {
            uint64_t bits;
            memcpy(&bits, &v, sizeof bits);
            // Stops here if the inputs differ, because comparing the texts would then say nothing
            // about the formatter.
            ASSERT_EQ(bits, kTableSample[sample].bits) << "stream differs from the generator at " << i;
            EXPECT_STREQ(text, kTableSample[sample].text) << i;
            ++sample;
        }
        // Has to come before the newline overwrites the terminator that strtod relies on. Failures
        // are counted rather than reported one by one.
        if (strtod(text, nullptr) != v) ++readBackFailures;
        *end++ = '\n';
        // The newline is hashed too and keeps neighbours apart: "1", "23" and "12", "3" give
        // different byte sequences.
        for (const char* p = text; p < end; ++p) digest = (digest ^ static_cast<uint8_t>(*p)) * 0x100000001B3ull;
    }
    EXPECT_EQ(sample, std::size(kTableSample));
    EXPECT_EQ(readBackFailures, 0);
    EXPECT_EQ(digest, kTableDigest);
}

TEST(NumberText, ScriptTextToNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Hex text becomes an int64 when it exceeds 0x7FFFFFFF or when keep64 is set, so 0x10 is a
    // plain number or an int64 depending on the flag. Malformed text gives NaN, while empty or
    // blank text gives 0.
    const struct {
        const char* text;
        bool keep64;
        uint32_t kind;
        double value;  // int64 results compare as doubles
    } cases[] = {
        {" 0x1F ", false, RV_NUMBER, 31},
        {"0x", false, RV_NUMBER, nan},
        {"0xFFFFFFFFFFFFFFFFFF", false, RV_INT64, -1},  // saturates
        {"+12.5e1", false, RV_NUMBER, 125},
        {"-.5", false, RV_NUMBER, -0.5},
        {"5.", false, RV_NUMBER, 5},
        {"1e400", false, RV_NUMBER, inf},
        {"-1e400", false, RV_NUMBER, -inf},
        {"1e-400", false, RV_NUMBER, 0},
        {"4.9e-324", false, RV_NUMBER, 5e-324},
        {"0.30000000000000004", false, RV_NUMBER, 0.1 + 0.2},
        {"12 x", false, RV_NUMBER, nan},
        {"\xE2\x80\x83" "3", false, RV_NUMBER, 3},  // em space
        {"0X1f", false, RV_NUMBER, 31},
        {"0xg", false, RV_NUMBER, nan},
        {"0x80000000", false, RV_INT64, 2147483648.0},
        {"0x7FFFFFFF", false, RV_NUMBER, 2147483647.0},
        {"0x10", true, RV_INT64, 16},
        {"12abc", false, RV_NUMBER, nan},
        {"", false, RV_NUMBER, 0},
        {" \t\n", false, RV_NUMBER, 0},
        {"\xC2\xA0" "5\xE2\x80\xA8", false, RV_NUMBER, 5},     // no-break space, line separator
        {"\xE3\x80\x80" "7\xE3\x80\x80", false, RV_NUMBER, 7},  // ideographic space (Zs)
        {"Infinity", false, RV_NUMBER, inf},
        {"-Infinity ", false, RV_NUMBER, -inf},
        {"+Infinity", false, RV_NUMBER, inf},
        {"inf", false, RV_NUMBER, nan},
        {"-0x10", false, RV_NUMBER, nan},
        {"1e3", false, RV_NUMBER, 1000},
        {"1e", false, RV_NUMBER, nan},
        {".5", false, RV_NUMBER, 0.5},
        {"+", false, RV_NUMBER, nan},
        {"-.e1", false, RV_NUMBER, nan},
    };
    for (const auto& c : cases) {
        RValue out;
        JS_StringToNumber(c.text, c.keep64, &out);
        // The kind decides which member of the value is read below, so a mismatch ends the test
        // first.
        ASSERT_EQ(RValue_GetKind(&out), c.kind) << c.text;
        const double got = c.kind == RV_INT64 ? static_cast<double>(out.i64) : out.real;
        // NaN never equals itself and needs its own check.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << c.text;
        } else {
            EXPECT_EQ(got, c.value) << c.text;
        }
    }
}

TEST(NumberText, WhiteSpaceByCodePointAndCategory)
{
    // The boundary is 161: 0xA0 is 160 and white because it is listed, 0x85 is 133 and not listed.
    // Above it the Unicode category decides, which lets in 0xFEFF and 0x0903 but not the letter
    // 0x4E00.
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

}  // namespace number_text_test
