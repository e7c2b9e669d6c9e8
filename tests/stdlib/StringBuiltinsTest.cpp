// The string built-ins through the registered handlers.
#include "ArrayValues.h"

#include "core/UTF8.h"

#include <clocale>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace string_builtins_test {

namespace {

// Feeds the string built-ins ordinary, extreme and broken text and compares a compact printed form
// of each result. Where plain texts will do, Arg turns them into values and RunText makes the call
// and releases everything; tests that need arrays, callbacks or raised messages build their values
// directly. Callbacks report through the global g_walk, which a test clears before each walk it
// checks. The last test takes its expected case mappings from a python process and reads them line
// by line through a pipe.
class StringBuiltins : public LibraryTest {
protected:
    void SetUp() override
    {
        // The override hides the base version, so it has to be called by hand; without it no
        // built-in is registered and lookups by name fail.
        LibraryTest::SetUp();
        setlocale(LC_CTYPE, "C.UTF-8");  // as the program sets it at start-up
    }
};

// An argument: "#5" a number, anything else a string.
RValue Arg(const std::string& a) { return a.size() > 1 && a[0] == '#' ? Real(atof(a.c_str() + 1)) : Str(a.c_str()); }

// Returns the printed result of one call. An argument such as "#5" can't be passed as text this
// way, though a lone "#" can, because Arg asks for more than one character.
std::string RunText(const char* name, const std::vector<std::string>& args)
{
    std::vector<RValue> values;
    for (const std::string& a : args) values.push_back(Arg(a));
    RValue r = CallBuiltin(name, values);
    // The text is made before the result is freed, since it is read from that result. The
    // arguments are released last, after the call is done with them.
    std::string text = Compact(r);
    RValue_Free(&r);
    for (RValue& v : values) RValue_Free(&v);
    return text;
}

TEST_F(StringBuiltins, EdgesOfEachBuiltin)
{
    // Positions count characters from 1, not bytes: the two-byte character in "a\xC3\xA9" is at 2,
    // and the text has length 2 but byte length 3.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Text is shown in single quotes and numbers bare, so a number 0 can't pass for the text
        // '0'.
        const char* expected;
    };
    // Counting allows overlaps and replacing doesn't: "aa" occurs 3 times in "aaaa", yet "aaa"
    // becomes "ba". A negative delete count runs backwards from the position, so 4 and -2 remove
    // "cd" from "abcdef". Reading one past the last character gives 0 and further gives -1, while
    // a byte index past the end gives the last byte, 99 for "abc". The third argument of
    // string_split drops empty pieces and the fourth limits the splits; with a limit of 0 the
    // number 5 comes back as a number.
    const Case cases[] = {
        {"string_pos", {"", "abc"}, "1"},
        {"string_pos", {"bc", "abc"}, "2"},
        {"string_pos", {"\xC3\xA9", "a\xC3\xA9"}, "2"},
        {"string_pos", {"abcd", "abc"}, "0"},
        {"string_pos_ext", {"a", "banana", "#3"}, "4"},
        {"string_pos_ext", {"", "abc", "#10"}, "4"},
        {"string_pos_ext", {"a", "abc", "#-1"}, "0"},
        {"string_last_pos", {"a", "banana"}, "6"},
        {"string_last_pos", {"", "abc"}, "3"},
        {"string_last_pos", {"", ""}, "0"},
        {"string_last_pos_ext", {"a", "banana", "#5"}, "4"},
        {"string_last_pos_ext", {"a", "abc", "#0"}, "1"},
        {"string_last_pos_ext", {"c", "abc", "#10"}, "3"},
        {"string_copy", {"hello", "#2", "#3"}, "'ell'"},
        {"string_copy", {"hello", "#0", "#2"}, "'he'"},
        {"string_copy", {"hello", "#7", "#2"}, "''"},
        {"string_char_at", {"a\xC3\xA9", "#2"}, "'\xC3\xA9'"},
        {"string_ord_at", {"abc", "#4"}, "0"},
        {"string_ord_at", {"abc", "#5"}, "-1"},
        {"string_byte_at", {"abc", "#10"}, "99"},
        {"string_byte_at", {"", "#1"}, "0"},
        {"string_set_byte_at", {"abc", "#2", "#120"}, "'axc'"},
        {"string_delete", {"abcdef", "#2", "#3"}, "'aef'"},
        {"string_delete", {"abcdef", "#-1", "#2"}, "'abcde'"},
        {"string_delete", {"abcdef", "#4", "#-2"}, "'abef'"},
        {"string_insert", {"X", "abc", "#0"}, "'Xabc'"},
        {"string_insert", {"X", "abc", "#10"}, "'abcX'"},
        {"string_insert", {"X", "abc", "#2"}, "'aXbc'"},
        {"string_count", {"aa", "aaaa"}, "3"},
        {"string_count", {"", "abc"}, "3"},
        {"string_replace_all", {"aaa", "aa", "b"}, "'ba'"},
        {"string_replace_all", {"a.b.c", ".", "--"}, "'a--b--c'"},
        {"string_replace", {"abc", "", "x"}, "'abc'"},
        {"string_replace", {"abab", "b", "x"}, "'axab'"},
        {"string_hash_to_newline", {"a#b\\#c\\d"}, "'a\r\nb#c\\d'"},
        {"string_trim_start", {" \t\xC2\xA0x "}, "'x '"},
        {"string_trim_end", {" x \xE3\x80\x80"}, "' x'"},
        {"string_trim", {"   "}, "''"},
        {"string_starts_with", {"abc", ""}, "1"},
        {"string_ends_with", {"abc", "abcd"}, "0"},
        {"string_split", {"a,,b", ","}, "['a','','b']"},
        {"string_split", {"a,,b", ",", "#1"}, "['a','b']"},
        {"string_split", {"a,b,c", ",", "#0", "#1"}, "['a','b,c']"},
        {"string_split", {",", ","}, "['','']"},
        {"string_split", {"abc", ""}, "['abc']"},
        {"string_split", {"#5", ",", "#0", "#0"}, "[5]"},
        {"chr", {"#65536"}, "'\xF0\x90\x80\x80'"},
        {"chr", {"#0"}, "''"},
        {"ansi_char", {"#233"}, "'\xE9'"},
        {"ord", {""}, "0"},
        {"ord", {"\xE2\x82\xAC"}, "8364"},
        {"string_join", {", ", "#1", "a", "#0.5"}, "'1, a, 0.50'"},
        {"string_join", {","}, "''"},
        {"string_concat", {"a", "#2"}, "'a2'"},
        {"string_repeat", {"ab", "#3"}, "'ababab'"},
        {"string_repeat", {"ab", "#-1"}, "''"},
        {"string_upper", {"a\xC3\xA9\xF0\x90\x90\xA8z"}, "'A\xC3\x89\xF0\x90\x90\xA8Z'"},
        {"string_lower", {"\xC3\x89T\xE1\xBA\x9E"}, "'\xC3\xA9t\xC3\x9F'"},
        {"string_letters", {"a1-\xC3\xA9Z"}, "'aZ'"},
        {"string_digits", {"a1-2"}, "'12'"},
        {"string_lettersdigits", {"a1-2"}, "'a12'"},
        {"string_length", {"a\xC3\xA9"}, "2"},
        {"string_byte_length", {"a\xC3\xA9"}, "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, RunText(c.name, c.args)) << c.name << "(" << testing::PrintToString(c.args) << ")";
}

TEST_F(StringBuiltins, ListsOfTrimSplitAndJoin)
{
    // Removal repeats while the text still starts with a listed string, so both x's go.
    EXPECT_EQ("'abc'", Taken(CallBuiltin("string_trim_start", {Str("xxabc"), Arr({Str("x")})})));
    EXPECT_EQ("'xxabc'", Taken(CallBuiltin("string_trim_start", {Str("xxabc"), Arr({Str("")})})));
    // An empty entry matches nothing and is passed over; it must neither loop for ever nor hide
    // the entries after it.
    EXPECT_EQ("'abc'", Taken(CallBuiltin("string_trim_start", {Str("xxabc"), Arr({Str(""), Str("x")})})));
    EXPECT_EQ("'b'", Taken(CallBuiltin("string_trim", {Str("<<b>>"), Arr({Str("<"), Str(">")})})));
    EXPECT_EQ("['a','b','c']", Taken(CallBuiltin("string_split_ext", {Str("a-b_c"), Arr({Str("-"), Str("_")})})));
    // Both delimiters match at the start. The one listed first wins, not the longer, so "bc"
    // remains instead of "c".
    EXPECT_EQ("['','bc']", Taken(CallBuiltin("string_split_ext", {Str("abc"), Arr({Str("a"), Str("ab")})})));
    // The offset counts from 0, so 2 is the element 3, and the negative length walks backwards
    // over two elements: 3, then 2.
    EXPECT_EQ("'3-2'", Taken(CallBuiltin("string_join_ext", {Str("-"), Reals({1, 2, 3}), Real(2), Real(-2)})));
    EXPECT_EQ("'23'", Taken(CallBuiltin("string_concat_ext", {Reals({1, 2, 3}), Real(1)})));
}

TEST_F(StringBuiltins, EveryMessage)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // Byte positions run from 1, so for "abc" both 0 and 4 are outside. Most of these messages
    // count arguments from 0, which makes the list given to string_trim argument 1. The last row
    // asks for 4 * 2^30 bytes plus one for the terminator, 4294967297, a size that no longer fits
    // in 32 bits and must be reported unwrapped.
    const Case cases[] = {
        {"string_set_byte_at", {Str("abc"), Real(4), Real(1)}, "string_set_byte_at : index beyond end of string"},
        {"string_set_byte_at", {Str("abc"), Real(0), Real(1)}, "string_set_byte_at : index beyond end of string"},
        {"string_trim_start", {}, "string_trim_start:: function expects either 1 or 2 arguments"},
        {"string_trim_end", {Str(""), Str(""), Str("")}, "string_trim_end :: function expects either 1 or 2 arguments"},
        {"string_trim", {}, "string_trim :: function expects either 1 or 2 arguments"},
        {"string_trim", {Str("a"), Real(1)}, "string_trim :: argument 1 is not an array"},
        {"string_trim_end", {Str("a"), Arr({Real(1)})}, "string_trim_end :: argument1 should be an array of strings"},
        {"string_split_ext", {Str("a"), Str(",")}, "string_split_ext :: argument 1 is not an array"},
        {"string_join_ext", {Str(","), Str("a")}, "string_join_ext :: argument 1 is not an array"},
        {"string_concat", {}, "string_concat :: needs at least 1 argument to operate on"},
        {"string_concat_ext", {Str("a")}, "string_concat_ext :: argument 0 is not an array"},
        {"string_repeat", {Str("abcd"), Real(1 << 30)}, "Memory allocation failed: Attempting to allocate 4294967297 bytes"},
    };
    for (const Case& c : cases) {
        const std::string raised = Raised(c.name, c.args);
        EXPECT_TRUE(HasMessage(raised, c.message)) << c.name << ": " << raised;
    }
}

// Walk is a plain function with no state of its own, so it gathers what it sees here.
std::string g_walk;
// Adds the character and its position, in the order of the visits, so the text shows both the
// direction and the window of the walk. The result is left unset, and the walk must go on
// regardless.
void Walk(RValue&, CInstance*, CInstance*, int32_t, RValue* a) { g_walk += Compact(a[0]) + Compact(a[1]); }

TEST_F(StringBuiltins, ForeachWalksTheWindowBothWays)
{
    g_walk.clear();
    CallBuiltin("string_foreach", {Str("a\xC3\xA9z"), Fn(Walk)});
    EXPECT_EQ("'a'1'\xC3\xA9'2'z'3", g_walk);
    g_walk.clear();
    // Start -1 is the last character and length -2 takes two characters going backwards: position
    // 3, then 2. The positions reported are still counted from the front.
    CallBuiltin("string_foreach", {Str("a\xC3\xA9z"), Fn(Walk), Real(-1), Real(-2)});
    EXPECT_EQ("'z'3'\xC3\xA9'2", g_walk);
}

// A text that ends inside a character: every built-in stops at its end
// (the sanitizers see any read past it).
TEST_F(StringBuiltins, TextsCutInsideACharacterStopAtTheirEnd)
{
    // 0xF0 announces a four-byte UTF-8 character, but the terminator follows at once. Code that
    // trusted the announced length would step over the terminator.
    const char cut[] = "ab\xF0";
    // The map is keyed by name, so a built-in can have one row only; a second row under the same
    // name would be dropped without notice.
    const std::map<std::string, std::vector<RValue>> calls = {
        {"ord", {Str(cut)}}, {"string_length", {Str(cut)}}, {"string_pos", {Str("x"), Str(cut)}},
        {"string_pos_ext", {Str("x"), Str(cut), Real(1)}}, {"string_last_pos", {Str("x"), Str(cut)}},
        {"string_last_pos_ext", {Str("x"), Str(cut), Real(9)}}, {"string_copy", {Str(cut), Real(1), Real(9)}},
        {"string_char_at", {Str(cut), Real(3)}}, {"string_ord_at", {Str(cut), Real(3)}},
        {"string_delete", {Str(cut), Real(3), Real(1)}}, {"string_insert", {Str("x"), Str(cut), Real(9)}},
        {"string_lower", {Str(cut)}}, {"string_upper", {Str(cut)}}, {"string_letters", {Str(cut)}},
        {"string_digits", {Str(cut)}}, {"string_lettersdigits", {Str(cut)}},
        {"string_replace_all", {Str(cut), Str("\xF0"), Str("y")}}, {"string_count", {Str("\xF0"), Str(cut)}},
        {"string_hash_to_newline", {Str(cut)}}, {"string_trim", {Str(cut)}}, {"string_trim_end", {Str(cut)}},
        {"string_split", {Str(cut), Str("z")}}, {"string_split_ext", {Str(cut), Arr({Str("z")})}},
        {"string_foreach", {Str(cut), Fn(Walk)}}, {"string_byte_at", {Str(cut), Real(9)}},
    };
    for (const auto& [name, args] : calls) {
        RValue r = CallBuiltin(name.c_str(), args);
        // Only text results have a length to check. For numbers and arrays the call itself is the
        // test.
        if (RValue_GetKind(&r) == RV_STRING) {
            EXPECT_LE(strlen(r.str->text), 4u) << name;  // at most one byte added
        }
        RValue_Free(&r);
    }
    // The broken byte is passed through unchanged while the letters before it are still mapped.
    EXPECT_EQ("'AB\xF0'", Taken(CallBuiltin("string_upper", {Str(cut)})));
}

// Case mapping against python's for every BMP code point python maps to a
// single code point; code points above 0xFFFF never change.
TEST_F(StringBuiltins, CaseMappingAgreesWithPython)
{
    // Each line holds a code point, its upper case and its lower case, with -1 where the mapping
    // has several characters, as for the German sharp s, whose upper case is "SS". Surrogates are
    // left out because they aren't characters and have no valid UTF-8 form.
    FILE* p = popen("python3 -c \"\n"
                    "for c in range(0x10000):\n"
                    "    if 0xD800 <= c <= 0xDFFF: continue\n"
                    "    u, l = chr(c).upper(), chr(c).lower()\n"
                    "    print(c, ord(u) if len(u) == 1 else -1, ord(l) if len(l) == 1 else -1)\n"
                    "\"",
                    "r");
    // Shows only that the pipe opened. If python3 can't be run, the shell still starts, and the
    // row count below is what fails.
    ASSERT_NE(nullptr, p);
    std::set<int> upperExceptions, lowerExceptions;
    int c, upper, lower, rows = 0;
    auto mapped = [](const char* name, int code) {
        // Zero-filled and longer than the four bytes UTF-8 needs at most, so the encoded character
        // is always terminated.
        char text[8] = {};
        UTF8_EncodeChar(text, static_cast<uint32_t>(code));
        RValue r = CallBuiltin(name, {Str(text)});
        const int result = UTF8_DecodeChar(r.str->text);
        RValue_Free(&r);
        return result;
    };
    while (fscanf(p, "%d %d %d", &c, &upper, &lower) == 3) {
        // Counted before code point 0 is skipped, so the total still covers every line printed.
        // Code point 0 itself can't be tested, as it would make an empty text.
        ++rows;
        if (c == 0) continue;
        // Mismatches are collected rather than asserted one by one, so that a failure lists all
        // the code points concerned at once.
        if (upper >= 0 && mapped("string_upper", c) != upper) upperExceptions.insert(c);
        if (lower >= 0 && mapped("string_lower", c) != lower) lowerExceptions.insert(c);
    }
    // Closed before the assertion, which would leave the test on failure with the process still
    // open.
    pclose(p);
    // 65536 code points less 2048 surrogates makes 63488. A python run that stopped early would
    // otherwise pass with few comparisons.
    ASSERT_EQ(0x10000 - 0x800, rows);
    // Both sets are empty, so a single code point that differs from python fails the test.
    const std::set<int> kUpperExceptions = {};
    const std::set<int> kLowerExceptions = {};
    EXPECT_EQ(kUpperExceptions, upperExceptions) << testing::PrintToString(upperExceptions);
    EXPECT_EQ(kLowerExceptions, lowerExceptions) << testing::PrintToString(lowerExceptions);
    // 0x10428 does have a capital in Unicode, 0x10400, yet is expected back unchanged, because the
    // mapping stops at 0xFFFF.
    for (int above : {0x10428, 0x10400, 0x1E900})
        EXPECT_EQ(above, mapped("string_upper", above)) << above;
}

}  // namespace

}  // namespace string_builtins_test
