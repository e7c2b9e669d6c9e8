#include "core/UTF8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace utf8_test {

namespace {

// Encodings from python3: chr(c).encode('utf-8', 'surrogatepass'), which
// decodes back to the same code point.
struct Encoding {
    uint32_t codePoint;
    const char* bytes;
};
const Encoding kEncodings[] = {
    {0x24, "\x24"},
    {0x7F, "\x7F"},
    {0x80, "\xC2\x80"},
    {0xE9, "\xC3\xA9"},
    {0x7FF, "\xDF\xBF"},
    {0x800, "\xE0\xA0\x80"},
    {0x20AC, "\xE2\x82\xAC"},
    {0xD800, "\xED\xA0\x80"},
    {0xDFFF, "\xED\xBF\xBF"},
    {0xFFFD, "\xEF\xBF\xBD"},
    {0xFFFF, "\xEF\xBF\xBF"},
    {0x10000, "\xF0\x90\x80\x80"},
    {0x1F600, "\xF0\x9F\x98\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
};

TEST(UTF8, EncodesAndDecodesLikeTheReferenceCodec)
{
    std::string all;
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.codePoint);
        const int size = static_cast<int>(strlen(e.bytes));
        char out[8] = {};
        EXPECT_EQ(UTF8_EncodeChar(out, e.codePoint), size);
        EXPECT_STREQ(out, e.bytes);
        EXPECT_EQ(UTF8_DecodeChar(e.bytes), static_cast<int>(e.codePoint));
        const char* p = e.bytes;
        EXPECT_EQ(UTF8_NextChar(&p), static_cast<int>(e.codePoint));
        EXPECT_EQ(p, e.bytes + size);
        all += e.bytes;
    }
    // The writer lays the same encodings end to end.
    char buffer[64] = {};
    UTF8Writer writer{buffer};
    for (const Encoding& e : kEncodings) writer.PutChar(e.codePoint);
    EXPECT_EQ(writer.cursor - buffer, static_cast<ptrdiff_t>(all.size()));
    EXPECT_EQ(std::string(buffer), all);
}

TEST(UTF8, DecodesMalformedInputByTheLeadByteWithoutReadingPastTheEnd)
{
    // Strict decoders reject all of these; ours takes the lead byte's form.
    // Bytes after an embedded NUL must never be read: if they were, the
    // truncated cases would pick up the 0xAC / 0xBF after the terminator.
    struct Case {
        std::string bytes;
        int codePoint;
        int size;
    };
    const Case cases[] = {
        {"\xC0\xAF", 0x2F, 2},                           // overlong slash
        {"\x80\x41", 0x01, 2},                           // stray continuation as lead: two-byte form
        {"\xBF\xBF\xBF", 0xFFFF, 3},                     // bit 5 set: three-byte form
        {"\xF8\x80\x80", 0x8000, 3},                     // not 11110xxx: three-byte form
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},               // beyond the Unicode range
        {std::string("\xE2\x82\0\xAC", 4), 0x2080, 2},   // cut short: missing bits are zero
        {std::string("\xC3\0\xBF", 3), 0xC0, 1},
        {std::string("\xF0\x9F\0\xBF\xBF", 5), 0x1F000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(UTF8_DecodeChar(c.bytes.data()), c.codePoint);
        const char* p = c.bytes.data();
        EXPECT_EQ(UTF8_NextChar(&p), c.codePoint);
        EXPECT_EQ(p - c.bytes.data(), c.size);
    }
    // The walk ends on the terminator and steps past it.
    const char text[] = "\xE2\x82";
    const char* p = text;
    UTF8_NextChar(&p);
    EXPECT_EQ(UTF8_NextChar(&p), 0);
    EXPECT_EQ(p, text + 3);
}

TEST(UTF8, LengthCountsCodePoints)
{
    struct Case {
        const char* text;
        int length;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC" "uro", 4},
        // python3: len('naïve café — 日本語 😀 ok') over 34 bytes, longer
        // than a word so the word loop and the tail loop both count.
        {"na\xC3\xAFve caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80 ok", 21},
    };
    for (const Case& c : cases) EXPECT_EQ(UTF8_Length(c.text), c.length) << c.text;
    // Every starting alignment of the same text.
    std::string text(9, 'x');
    text.append("\xC3\xA9\xC3\xA9\xE2\x82\xAC" "abcdefgh\xF0\x9F\x98\x80");
    for (size_t skip = 0; skip < 9; ++skip) EXPECT_EQ(UTF8_Length(text.c_str() + skip), static_cast<int>(21 - skip));
}

TEST(UTF8, IsSpaceAtMatchesTheWhiteSpaceList)
{
    const uint32_t spaces[] = {9,      10,     11,     12,     13,     32,     0x85,   0xA0,   0x1680, 0x180E,
                               0x2000, 0x2005, 0x200B, 0x200D, 0x2028, 0x2029, 0x202F, 0x205F, 0x2060, 0x3000,
                               0xFEFF};
    const uint32_t others[] = {0, 8, 14, 'a', 0x84, 0xA1, 0x1FFF, 0x200E, 0x2027, 0x202A, 0x205E, 0x3001, 0xFEFE};
    auto at = [](uint32_t c) {
        char text[8] = {};
        UTF8_EncodeChar(text, c);
        return UTF8_IsSpaceAt(text);
    };
    for (uint32_t c : spaces) EXPECT_TRUE(at(c)) << std::hex << c;
    for (uint32_t c : others) EXPECT_FALSE(at(c)) << std::hex << c;
}

TEST(UTF8, Compare)
{
    struct NoCase {
        const char* a;
        const char* b;
        int result;
    };
    const NoCase noCase[] = {
        {"ABC", "abc", 0},
        {"", "", 0},
        {"B", "a", 'B' - 'a'},  // the difference of the code points as decoded
        {"abc", "abd", -1},
        {"abc", "ab", 'c'},
        {"ab", "abc", -'c'},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", 0},  // "ÉTÉ" and "été" in a UTF-8 locale
        // U+10000 lowers to 0 as a 16-bit unit, like the terminator of b:
        // the comparison must end there instead of walking on past it.
        {"\xF0\x90\x80\x80", "", 0x10000},
    };
    const char* saved = setlocale(LC_CTYPE, nullptr);
    const std::string previous = saved ? saved : "C";
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (const NoCase& c : noCase) EXPECT_EQ(UTF8_CompareNoCase(c.a, c.b), c.result) << c.a << " / " << c.b;
    setlocale(LC_CTYPE, previous.c_str());

    struct Counted {
        const char* a;
        const char* b;
        int n;
        int result;
    };
    const Counted counted[] = {
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, -1},
        {"ABC", "abc", 3, -32},
        {"abc", "abc", 10, 0},
        {"ab", "abc", 5, -'c'},
        {"a", "b", 0, -1},  // one code point is always compared
        {"\xE2\x82\xAC" "x", "\xE2\x82\xAC" "y", 1, 0},
        {"\xE2\x82\xAC", "\xC3\xA9", 1, 0x20AC - 0xE9},
    };
    for (const Counted& c : counted) EXPECT_EQ(UTF8_CompareN(c.a, c.b, c.n), c.result) << c.a << " / " << c.b;
}

TEST(UTF8, FindLastOf)
{
    struct Case {
        const char* text;
        char c1, c2;
        int offset;  // -1: not found
    };
    const Case cases[] = {
        {"dir/sub\\file", '/', '\\', 7},
        {"dir\\sub/file", '/', '\\', 7},
        {"a/b/c", '/', '\\', 3},
        {"abc", '/', '\\', -1},
        {"", '/', '\\', -1},
        {"x", '\0', '/', 1},  // the terminator is looked at first
        {"\xC3\xA9/\xC3\xBC", '/', '/', 2},
        {"\x80\x80/", '/', '/', 2},
    };
    for (const Case& c : cases) {
        const char* found = UTF8_FindLastOf(c.text, c.c1, c.c2);
        EXPECT_EQ(found ? found - c.text : -1, c.offset) << c.text;
    }
    // Continuation bytes at the very start: the walk stops at the start
    // instead of finding the '/' that lies before it.
    const char buffer[] = "/\x80\x80";
    EXPECT_EQ(UTF8_FindLastOf(buffer + 1, '/', '/'), nullptr);
}

}  // namespace

}  // namespace utf8_test
