// Games that print what the value library, the containers, the buffers and
// the file built-ins give at their edges, run headless through the real
// program. Each table row is a statement; a row with a result prints it as
// "= text", a row that must fail prints the error's message as "! text".
#include "ScriptText.h"

#include <filesystem>

namespace program_test {
namespace library_edges_games_test {
namespace {

// Written out: a bare {} would pick the call that drops its result.
const std::vector<std::string> kNoArguments;

// The items' code becomes the arguments of one call, so an item may itself be an A(...), which is
// how the nested arrays below are made.
std::string A(const std::vector<std::string>& items) { return Call("@@NewVXLArray@@", items); }
// Goes through bool() so that the script sees a boolean; N alone would push a plain number, and
// the array_unique row needs both kinds side by side.
std::string B(bool v) { return Call("bool", {N(v ? 1 : 0)}); }
// Popping an array that has no elements yields undefined, as the json_stringify row expecting null
// shows.
std::string Undefined() { return Call("array_pop", {A({})}); }
// Made at run time: the game file holds one instruction per line, so a raw line break inside a
// string would split it.
std::string Nl() { return Call("chr", {N(10)}); }
// Joins from left to right, so three parts become Add(Add(a, b), c). There must be at least one
// part, since the first one starts the text.
std::string Cat(const std::vector<std::string>& parts)
{
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text = Add(text, parts[i]);
    return text;
}

// The `shown` of a row that is a statement and prints nothing.
const char* const kStatement = "\x01";

// The code of a value row must leave one value on the stack, which RowCode prints or drops. The
// code of a kStatement row must leave none, because it goes into the game unchanged.
struct Row {
    std::string code;   // a value, or a statement
    std::string shown;  // what the value prints as; "!" + message for an error
};

// The statement for one row.
std::string RowCode(const Row& r)
{
    // Has to come before the test for '!': the marker does not start with that character, so the
    // statement would otherwise be wrapped as a value to print.
    if (r.shown == kStatement) return r.code;
    // The prefix lets Check pick this line out of everything the program prints. Values are shown
    // as string conversion writes them, so a real such as 12.5 appears as 12.50.
    const std::string show = Do(Call("show_debug_message", {Add(S("= "), Str(r.code))}));
    // Index 0 of an empty std::string reads as the null character, so a row expecting an empty
    // text returns here too.
    if (r.shown[0] != '!') return show;
    // A raised error prints its message; the row's value is never shown.
    const std::string caught = Label(), after = Label();
    // The hook is given the address of the handler, then the row's code runs and its value is
    // dropped. Without an error the hook is removed and the branch skips the handler; nothing is
    // printed, so Check misses the expected "! " line and fails. With an error, control arrives at
    // the handler, which removes the hook itself, stores the exception in e and prints its
    // message. The closing assignment to z gives the last label an instruction to stand on even
    // when this is the final row.
    return "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\ncall.i @@try_hook@@ {argc=2}\npopz.v\n" + Do(r.code) +
           "call.i @@try_unhook@@ {argc=0}\npopz.v\nb " + after + "\n" + caught +
           ": call.i @@try_unhook@@ {argc=0}\npopz.v\ncall.i @@finish_catch@@ {argc=0}\npopz.v\n" + SetVar("e", "") +
           Do(Call("show_debug_message", {Add(S("! "), Call("variable_struct_get", {Var("e"), S("message")}))})) + after +
           ": " + SetVar("z", N(0));
}

// Each test is one game, and its rows run in order in that game. Variables, container ids, open
// files and the open ini therefore carry over from row to row, and moving or inserting a row can
// change what later ones print.
class LibraryEdgesGames : public ProgramTest {
protected:
    // Builds the game's code and its expected output side by side, then compares the output with
    // the prefixed lines the game printed. Variables in env are set for that run, as the date test
    // does with TZ.
    void Check(const std::vector<Row>& rows, const std::vector<std::string>& env = {})
    {
        std::string code, expected;
        for (const Row& r : rows) {
            code += RowCode(r);
            // Statements print nothing, so they must add nothing to the expected text either.
            if (r.shown == kStatement) continue;
            // An empty result still produces a line, "= " with nothing after it, so it is expected
            // like other values.
            if (!r.shown.empty() && r.shown[0] == '!') expected += "! " + r.shown.substr(1) + "\n";
            else expected += "= " + r.shown + "\n";
        }
        // The code runs as a global script at start-up, so the game needs no object, event or
        // room.
        Write("t.win", "project Test\nspeed 60\ncode init\n" + code + "end\nglobal-script init\n");
        const ProgramRun run = Run({"-game", "t.win", "-headless"}, env);
        // Does not stop the test, so the comparison below still shows which rows went wrong.
        EXPECT_EQ(0, run.exitCode) << run.out;
        // Lines without a prefix are the program's own and are dropped. Only the first line of a
        // value with a line break in it would survive, so rows should print such a value's length
        // or parts instead.
        std::string printed;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("= ", 0) == 0 || line.rfind("! ", 0) == 0) printed += line + "\n";
        // Compared as one text, so a missing, extra or misplaced line fails the test as well as a
        // wrong value.
        EXPECT_EQ(expected, printed) << run.out;
    }
};

// String positions count from 1. In "banana" the letter a stands at 2, 4 and 6, so a search from 3
// gives 4, and a backward search from 5 also gives 4.
TEST_F(LibraryEdgesGames, StringPositionsCopiesAndSplits)
{
    // A position out of range is handled differently by each function: string_copy treats 0 as the
    // start, string_byte_at takes the last byte (99 is c), and string_ord_at gives 0 one past the
    // end and -1 beyond that. A negative count in string_delete runs backwards, so 4 and -2 remove
    // d and c. Matches may overlap, giving three "aa" in "aaaa". In string_split_ext the delimiter
    // listed first wins over a longer one. chr(0x10000) starts with byte 240 because it is UTF-8,
    // while ansi_char(233) is the single raw byte.
    Check({{Call("string_pos", {S(""), S("abc")}), "1"},
           {Call("string_pos_ext", {S("a"), S("banana"), N(3)}), "4"},
           {Call("string_pos_ext", {S(""), S("abc"), N(10)}), "4"},
           {Call("string_pos_ext", {S("a"), S("abc"), N(-1)}), "0"},
           {Call("string_last_pos", {S(""), S("abc")}), "3"},
           {Call("string_last_pos", {S(""), S("")}), "0"},
           {Call("string_last_pos_ext", {S("a"), S("banana"), N(5)}), "4"},
           {Call("string_last_pos_ext", {S("a"), S("abc"), N(0)}), "1"},
           {Call("string_last_pos_ext", {S("c"), S("abc"), N(10)}), "3"},
           {Call("string_copy", {S("hello"), N(0), N(2)}), "he"},
           {Call("string_copy", {S("hello"), N(7), N(2)}), ""},
           {Call("string_ord_at", {S("abc"), N(4)}), "0"},
           {Call("string_ord_at", {S("abc"), N(5)}), "-1"},
           {Call("string_byte_at", {S("abc"), N(10)}), "99"},
           {Call("string_delete", {S("abcdef"), N(-1), N(2)}), "abcde"},
           {Call("string_delete", {S("abcdef"), N(4), N(-2)}), "abef"},
           {Call("string_insert", {S("X"), S("abc"), N(10)}), "abcX"},
           {Call("string_count", {S("aa"), S("aaaa")}), "3"},
           {Call("string_count", {S(""), S("abc")}), "3"},
           {Call("string_replace", {S("abc"), S(""), S("x")}), "abc"},
           {Call("string_split", {S("a,,b"), S(","), B(true)}), "[ \"a\",\"b\" ]"},
           {Call("string_split", {S("a,b,c"), S(","), B(false), N(1)}), "[ \"a\",\"b,c\" ]"},
           {Call("string_split", {S(","), S(",")}), "[ \"\",\"\" ]"},
           {Call("string_split_ext", {S("abc"), A({S("a"), S("ab")})}), "[ \"\",\"bc\" ]"},
           {Call("string_byte_at", {Call("chr", {N(0x10000)}), N(1)}), "240"},
           {Call("string_byte_at", {Call("ansi_char", {N(233)}), N(1)}), "233"},
           {Call("string_join", {S(", "), N(1), S("a"), B(true)}), "1, a, 1"},
           {Call("string_trim", {N(1), N(2), N(3)}), "!string_trim :: function expects either 1 or 2 arguments"},
           {Call("string_trim_start", {S("a"), N(5)}), "!string_trim_start :: argument 1 is not an array"},
           {Call("string_trim_end", {S("a"), A({N(5)})}), "!string_trim_end :: argument1 should be an array of strings"}});
}

// The int64 sum is 2 to the power 53 plus 1, which a double cannot hold. It is therefore written
// as tagged hexadecimal, 20000000000001, while 2147483647 stays an ordinary JSON number.
TEST_F(LibraryEdgesGames, FormattingJsonAndDigests)
{
    // A placeholder without a matching value stays as written, and extra arguments after a number
    // are ignored. Doubled braces shrink to single ones only when string_ext has values to fill
    // in. The width of string_format covers the sign: -2 is padded to three characters before
    // ".5". json_decode puts a bare value under the key "default". Base64 decoding stops at the
    // line break, so "YW" gives just a, where "YWJj" would give abc. md5_string_utf8 hashes the
    // number 5 as the text "5".
    Check({{Call("string", {N(0.126)}), "0.13"},
           {Call("string", {N(5), N(6)}), "5"},
           {Call("string", {S("{1}{0}"), S("a"), S("b")}), "ba"},
           {Call("string", {S("{2}"), S("a")}), "{2}"},
           {Call("@@string@@", {S("{{0}} is {0}"), N(7)}), "{7} is 7"},
           {Call("string_ext", {S("{{x}}"), A({})}), "{{x}}"},
           {Call("string_ext", {S("{{x}}"), A({N(1)})}), "{x}"},
           {Call("string_format", {N(-2.5), N(3), N(1)}), " -2.5"},
           {Call("string_format", {S("abc"), N(5), N(2)}), "abc"},
           {Call("json_stringify", {Add(Call("int64", {N(9007199254740992.0)}), Call("int64", {N(1)}))}),
            "\"@i64@20000000000001$i64$\""},
           {Call("json_stringify", {Call("int64", {N(2147483647)})}), "2147483647.0"},
           {Call("json_stringify", {Undefined()}), "null"},
           {Call("typeof", {Call("json_parse", {S("true")})}), "bool"},
           {Call("ds_map_find_value", {Call("json_decode", {S("hello")}), S("default")}), "hello"},
           {Call("ds_map_find_value", {Call("json_decode", {N(5)}), S("default")}), "5"},
           {Call("json_parse", {S("{")}), "!JSON parse error : unexpected end of data"},
           {Call("base64_encode", {S("a")}), "YQ=="},
           {Call("base64_encode", {S("ab")}), "YWI="},
           {Call("base64_decode", {Cat({S("YW"), Nl(), S("Jj")})}), "a"},
           {Call("md5_string_utf8", {S("")}), "d41d8cd98f00b204e9800998ecf8427e"},
           {Call("sha1_string_utf8", {S("")}), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
           {Call("md5_string_utf8", {N(5)}), "e4da3b7fbbce2345d7772b0674a318d5"},
           {Call("md5_file", {S("absent.txt")}), ""}});
}

// A negative count walks down from the given index. Deleting from 1 with -2 removes indices 1 and
// 0, leaving 30 and 40; copying from 2 with -3 reads indices 2, 1 and 0 and gives 3, 2, 1.
TEST_F(LibraryEdgesGames, ArraysChangedInPlace)
{
    // In array_insert, -1 means the last element, so x lands before 3, whereas array_set refuses
    // -1. Negative sizes give an array of length 0. array_unique treats 1, 1.0 and true as equal
    // but keeps the string "1". The shuffled array is checked by its length alone, because its
    // order is random. array_intersection lists the shared 2 once although the first array holds
    // it twice.
    Check({{SetVar("a", A({N(10), N(20), N(30), N(40)})) + Do(Call("array_delete", {Var("a"), N(1), N(-2)})), kStatement},
           {Var("a"), "[ 30,40 ]"},
           {SetVar("d", A({})) + Do(Call("array_copy", {Var("d"), N(0), A({N(1), N(2), N(3), N(4)}), N(2), N(-3)})), kStatement},
           {Var("d"), "[ 3,2,1 ]"},
           {SetVar("a", A({N(1), N(2), N(3)})) + Do(Call("array_insert", {Var("a"), N(-1), S("x")})), kStatement},
           {Var("a"), "[ 1,2,\"x\",3 ]"},
           {Call("array_create", {N(-2), N(5)}), "[  ]"},
           {SetVar("a", A({N(1), N(2), N(3), N(4), N(5), N(6)})) + Do(Call("array_resize", {Var("a"), N(-4)})), kStatement},
           {Call("array_length", {Var("a")}), "0"},
           {Call("array_equals", {A({N(1), A({N(2), N(3)})}), A({N(1), A({N(2), N(3)})})}), "1"},
           {Call("array_set", {A({N(1)}), N(-1), N(9)}), "!array_set :: variable Index [-1] out of range [1]"},
           {Call("array_set_2D", {A({A({N(1)})}), N(0), N(5), N(1), N(2)}), "!array_set_2d :: takes 4 arguments"},
           {Call("array_get_2D", {A({N(1)}), N(0), N(0)}), "!array_get_2D :: first referenced entry is not an array"},
           {Call("array_length", {Call("array_shuffle", {A({N(1), N(2), N(3), N(4), N(5)}), N(3), N(-2)})}), "2"},
           {Call("array_unique", {A({N(1), S("1"), N(1.0), B(true)})}), "[ 1,\"1\" ]"},
           {Call("array_reverse", {A({N(1), N(2), N(3), N(4)}), N(2), N(-2)}), "[ 2,3 ]"},
           {Call("array_intersection", {A({N(1), N(2), N(2), N(3)}), A({N(2), N(3), N(4)}), A({N(3), N(2)})}), "[ 2,3 ]"},
           {Call("array_contains_ext", {A({N(1), N(2), N(2)}), A({N(1), N(2)}), B(true)}), "0"},
           {Call("array_concat", {A({N(1)})}), "!array_concat :: needs at least 2 arguments to operate on"}});
}

// The run's TZ is set to a zone that differs from UTC, so a built-in that used local time would
// print shifted values here.
TEST_F(LibraryEdgesGames, DatesInUtc)
{
    // Minutes and seconds are fixed at 0, as these rows differ only in the date and the hour.
    const auto date = [](double y, double mo, double d, double h) {
        return Call("date_create_datetime", {N(y), N(mo), N(d), N(h), N(0), N(0)});
    };
    // Day 25569 is 1 January 1970 counted from 30 December 1899; the fraction 0.00000579 is half a
    // second (0.5 / 86400). Adding a month keeps the day number and lets it run over: 31 January
    // becomes 3 March in 2023 and 2 March in the leap year 2024. The week number goes up on
    // Sundays, and 7 January 2024 is one. Setting the time zone to 5 leaves it reading 1.
    Check({{Do(Call("date_set_timezone", {N(5)})), kStatement},
           {Call("date_get_timezone", kNoArguments), "1"},
           {Call("string_format", {Call("date_create_datetime", {N(1970), N(1), N(1), N(0), N(0), N(0)}), N(1), N(8)}),
            "25569.00000579"},
           {date(1969, 12, 31, 0), "!invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect"},
           {Call("date_get_day", {Call("date_inc_month", {date(2023, 1, 31, 0), N(1)})}), "3"},
           {Call("date_get_day", {Call("date_inc_month", {date(2024, 1, 31, 0), N(1)})}), "2"},
           {Call("date_get_week", {date(2024, 1, 6, 0)}), "0"},
           {Call("date_get_week", {date(2024, 1, 7, 0)}), "1"},
           {Call("date_get_hour_of_year", {date(2024, 1, 1, 5)}), "5"},
           {Call("date_compare_date", {date(2024, 1, 1, 5), date(2024, 1, 1, 7)}), "0"},
           {Call("date_compare_datetime", {date(2024, 1, 1, 5), date(2024, 1, 1, 7)}), "-1"},
           {Call("date_day_span", {N(3), N(1)}), "2"}},
          {"TZ=Europe/Berlin", "LC_ALL=C.UTF-8"});
}

// Ids are checked literally, so the number of maps created before a row matters. Three are made,
// the middle one is destroyed, and the next creation reuses its id 1. The bad reference 7 is then
// reported against a maximum of 3, which another map made earlier would change.
TEST_F(LibraryEdgesGames, ContainersAtTheirEdges)
{
    // ds_map_set_post returns the old value once the key exists, so setting 10 still prints 9.
    // Writing index 5 of a new list makes its size 6 and fills the gap with 0. Among equal
    // priorities the one added first comes out, b before c. Multiplying a grid cell that holds a
    // string leaves it alone, but adding to an undefined cell raises an error. The disk of radius
    // 1 covers the centre and its four direct neighbours, since the diagonals lie 1.41 away: 5
    // cells of 7 make 35.
    Check({{Do(Call("ds_map_create", kNoArguments)) + SetVar("m", Call("ds_map_create", kNoArguments)) + Do(Call("ds_map_create", kNoArguments)) +
                Do(Call("ds_map_destroy", {Var("m")})),
            kStatement},
           {Call("ds_map_create", kNoArguments), "ref ds_map 1"},
           {Call("ds_exists", {Call("ds_list_create", kNoArguments), N(1)}), "0"},
           {Call("ds_exists", {N(0), N(9)}), "0"},
           {Call("ds_map_size", {N(7)}), "!ds_map_size argument 1 invalid reference to (ds_map) - requested 7 max is 3"},
           {SetVar("m", Call("ds_map_create", kNoArguments)) + Do(Call("ds_map_add", {Var("m"), S("a"), N(1)})), kStatement},
           {Call("ds_map_add", {Var("m"), S("a"), N(5)}), "0"},
           {Call("ds_map_set_post", {Var("m"), S("n"), N(9)}), "9"},
           {Call("ds_map_set_post", {Var("m"), S("n"), N(10)}), "9"},
           {Call("ds_map_is_list", {Var("m"), S("absent")}), "undefined"},
           {Call("ds_map_replace_map", {Var("m"), S("q"), Var("m")}), "!Unable to use same map for replace"},
           {SetVar("l", Call("ds_list_create", kNoArguments)) + Do(Call("ds_list_set", {Var("l"), N(5), S("v")})), kStatement},
           {Call("ds_list_size", {Var("l")}), "6"},
           {Call("ds_list_find_value", {Var("l"), N(2)}), "0"},
           {Call("ds_list_set_pre", {Var("l"), N(-1), N(1)}), "!DS_LIST index is negative (-1)"},
           {Call("ds_list_mark_as_list", {Var("l"), N(10)}), "-1"},
           {SetVar("s", Call("ds_stack_create", kNoArguments)) + Do(Call("ds_stack_push", {Var("s"), N(1), N(2), N(3)})), kStatement},
           {Call("ds_stack_pop", {Var("s")}), "3"},
           {SetVar("p", Call("ds_priority_create", kNoArguments)), kStatement},
           {Call("ds_priority_delete_min", {Var("p")}), "0"},
           {Do(Call("ds_priority_add", {Var("p"), S("a"), N(5)})) + Do(Call("ds_priority_add", {Var("p"), S("b"), N(3)})) +
                Do(Call("ds_priority_add", {Var("p"), S("c"), N(3)})),
            kStatement},
           {Call("ds_priority_find_min", {Var("p")}), "b"},
           {Call("ds_grid_create", {N(-1), N(5)}), "!ds_grid_create :: invalid ds_grid size (-1, 5)"},
           {SetVar("g", Call("ds_grid_create", {N(3), N(2)})) + Do(Call("ds_grid_set", {Var("g"), N(0), N(0), S("ab")})), kStatement},
           {Call("ds_grid_multiply", {Var("g"), N(0), N(0), N(2)}) + "popz.v\n" + Call("ds_grid_get", {Var("g"), N(0), N(0)}),
            "ab"},
           {Do(Call("ds_grid_set", {Var("g"), N(0), N(0), Undefined()})), kStatement},
           {Call("ds_grid_add", {Var("g"), N(0), N(0), N(1)}), "!REAL argument incorrect type undefined"},
           {SetVar("g", Call("ds_grid_create", {N(5), N(5)})) + Do(Call("ds_grid_set_disk", {Var("g"), N(2), N(2), N(1), N(7)})), kStatement},
           {Call("ds_grid_get_sum", {Var("g"), N(0), N(0), N(4), N(4)}), "35"},
           {Call("ds_grid_get_max", {Var("g"), N(9), N(9), N(12), N(12)}), "undefined"},
           // The tables' allocated sizes, as the resource counts report them.
           {Call("variable_struct_get", {Call("debug_event", {S("ResourceCounts"), B(true)}), S("mapArrayAllocatedSize")}),
            "16"},
           {Call("variable_struct_get", {Call("debug_event", {S("ResourceCounts"), B(true)}), S("gridArrayAllocatedSize")}),
            "16"}});
}

// The buffers differ in what happens at the end. A four-byte write at 2 does not fit in the 4
// bytes of b, so it returns -2 and the position stays. In w, 6 bytes long, a write at 4 wraps
// round to 2 (4 + 4 - 6), and seeking -1 from the start of a 10-byte one gives 9.
TEST_F(LibraryEdgesGames, BuffersAtTheirEdges)
{
    // Reading past the end gives 0 from f but raises an error from b. The text "0" is accepted as
    // a buffer id, and a used size of 1000 is cut to the buffer's 100. The CRC of zero bytes is
    // 4294967295, the starting value with no final inversion; the common CRC-32 would give 0. The
    // group rows depend on their order: the refused name must leave no group open, or the
    // unguarded "s1" statement would raise an error, and "s2" is refused because "s1" is open.
    Check({{SetVar("b", Call("buffer_create", {N(4), N(0), N(1)})) + Do(Call("buffer_seek", {Var("b"), N(0), N(2)})), kStatement},
           {Call("buffer_write", {Var("b"), N(5), N(7)}), "-2"},
           {Call("buffer_tell", {Var("b")}), "2"},
           {SetVar("w", Call("buffer_create", {N(6), N(2), N(1)})) + Do(Call("buffer_seek", {Var("w"), N(0), N(4)})) +
                Do(Call("buffer_write", {Var("w"), N(5), N(1)})),
            kStatement},
           {Call("buffer_tell", {Var("w")}), "2"},
           {SetVar("w", Call("buffer_create", {N(10), N(2), N(1)})) + Do(Call("buffer_seek", {Var("w"), N(1), N(-1)})), kStatement},
           {Call("buffer_tell", {Var("w")}), "9"},
           {SetVar("f", Call("buffer_create", {N(1), N(3), N(1)})) + Do(Call("buffer_seek", {Var("f"), N(0), N(1)})), kStatement},
           {Call("buffer_read", {Var("f"), N(1)}), "0"},
           {Call("buffer_read", {Var("b"), N(5)}), "!Attempting to read from outside the buffer, returning 0"},
           {Call("buffer_create", {N(-1), N(0), N(1)}), "!buffer_create: Illegal size -1"},
           {Call("buffer_create", {N(16), N(0), N(1025)}), "!buffer_create: Illegal alignment size 1025"},
           {Call("buffer_create", {N(16), N(7), N(1)}),
            "!Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
           {Call("buffer_copy", {Var("b"), N(0), N(1), Var("b"), N(1)}), "!Source and Destination buffers can't be the same"},
           {Call("buffer_exists", {S("0")}), "1"},
           {Call("buffer_exists", {A({N(1)})}), "0"},
           {SetVar("u", Call("buffer_create", {N(100), N(0), N(1)})) + Do(Call("buffer_set_used_size", {Var("u"), N(1000)})), kStatement},
           {Call("buffer_get_used_size", {Var("u")}), "100"},
           {Call("buffer_crc32", {Var("u"), N(0), N(0)}), "4294967295"},
           {Call("buffer_decompress", {Var("u")}), "ref buffer -1"},
           {Call("buffer_get_size", {Call("buffer_base64_decode", {S("QUJD")})}), "3"},
           {Call("buffer_load", {S("http://localhost/x")}), "-1"},
           {Call("buffer_async_group_begin", {S("a b")}), "!Group name should not contain whitespace or slash characters."},
           {Do(Call("buffer_async_group_begin", {S("s1")})), kStatement},
           {Call("buffer_async_group_begin", {S("s2")}), "!only one buffer group at a time"},
           {Call("buffer_async_group_end", kNoArguments), "!no content in group to save"}});
}

// The file reads depend on each other, as each one moves the position on. After "abc" the rest of
// the line is a two-character line break, hence the length 2.
TEST_F(LibraryEdgesGames, TextFilesIniAndHighscores)
{
    // Opens an ini from the given lines, each ended by a line break made in the script. It needs
    // at least one line, because Cat does.
    const auto ini = [](const std::vector<std::string>& lines) {
        std::vector<std::string> parts;
        for (const std::string& l : lines) parts.push_back(Add(S(l), Nl()));
        return Do(Call("ini_open_from_string", {Cat(parts)}));
    };
    // An unquoted ';' starts a comment, while quotes keep it. Section names are case-sensitive,
    // and a repeated section is ignored, so m is not found. Equal scores keep the order they were
    // added in, giving b, a, c. file_text_read_real skips the blanks and stops at the first
    // letter, leaving "abc" for the next read. One byte written at position 10 makes the file 11
    // bytes long. filename_change_ext cuts at the last dot even when it belongs to a directory,
    // and adds no dot of its own.
    Check({{ini({"[a]", "x = 1 ; note", "y=\"a;b\"", "k="}), kStatement},
           {Call("ini_read_string", {S("a"), S("x"), S("-")}), "1"},
           {Call("ini_read_string", {S("a"), S("y"), S("-")}), "a;b"},
           {Call("ini_read_string", {S("A"), S("x"), S("-")}), "-"},
           {Call("ini_read_string", {S("a"), S("q"), N(7)}), "7"},
           {Call("ini_key_exists", {S("a"), S("k")}), "0"},
           {Do(Call("ini_close", kNoArguments)) + ini({"[s]", "k=1", "[s]", "k=2", "m=3"}), kStatement},
           {Call("ini_read_string", {S("s"), S("k"), S("-")}), "1"},
           {Call("ini_read_string", {S("s"), S("m"), S("-")}), "-"},
           {Do(Call("ini_close", kNoArguments)), kStatement},
           {Call("highscore_name", {N(1)}), "<nobody>"},
           {Do(Call("highscore_add", {S("a"), N(5)})) + Do(Call("highscore_add", {S("b"), N(9)})) +
                Do(Call("highscore_add", {S("c"), N(5)})),
            kStatement},
           {Add(Add(Call("highscore_name", {N(1)}), Call("highscore_name", {N(2)})), Call("highscore_name", {N(3)})), "bac"},
           {SetVar("f", Call("file_text_open_write", {S("t.txt")})) + Do(Call("file_text_write_string", {Var("f"), S("abc")})) +
                Do(Call("file_text_writeln", {Var("f")})) + Do(Call("file_text_write_real", {Var("f"), N(0.1)})) +
                Do(Call("file_text_writeln", {Var("f")})) +
                Do(Call("file_text_write_string", {Var("f"), S("  12.5abc")})) + Do(Call("file_text_close", {Var("f")})) +
                SetVar("f", Call("file_text_open_read", {S("t.txt")})),
            kStatement},
           {Call("file_text_read_string", {Var("f")}), "abc"},
           {Call("file_text_eoln", {Var("f")}), "1"},
           {Call("string_length", {Call("file_text_readln", {Var("f")})}), "2"},
           {Call("file_text_read_string", {Var("f")}), "0.1 "},
           {Do(Call("file_text_readln", {Var("f")})), kStatement},
           {Call("file_text_read_real", {Var("f")}), "12.50"},
           {Call("file_text_read_string", {Var("f")}), "abc"},
           {Call("file_text_eof", {Var("f")}), "1"},
           {Call("file_text_readln", {Var("f")}), ""},
           {Call("file_text_close", {N(0)}), "!Trying to close text file that has not been opened."},
           {SetVar("f", Call("file_bin_open", {S("b.bin"), N(1)})), kStatement},
           {Call("file_bin_read_byte", {Var("f")}), "!Error reading byte."},
           {Do(Call("file_bin_seek", {Var("f"), N(10)})) + Do(Call("file_bin_write_byte", {Var("f"), N(7)})) +
                Do(Call("file_bin_close", {Var("f")})) + SetVar("f", Call("file_bin_open", {S("b.bin"), N(0)})),
            kStatement},
           {Call("file_bin_size", {Var("f")}), "11"},
           {Call("file_bin_close", {Var("f")}), "0"},
           {Call("filename_change_ext", {S("a.txt"), S("ini")}), "aini"},
           {Call("filename_change_ext", {S("rel.2/a"), S(".ini")}), "rel.ini"},
           {Call("parameter_string", {N(-1)}), ""},
           {Call("os_is_network_connected", {N(4)}),
            "!os_is_network_connected called with unsupported attempt_connection parameter (4)"},
           {Call("zip_unzip", {S("missing.zip"), S("out")}), "0"}});
}

}  // namespace
}  // namespace library_edges_games_test
}  // namespace program_test
