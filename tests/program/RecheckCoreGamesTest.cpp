// What a game sees of the runtime core's helpers, values and names, run
// through the real program: one printed line per row.
#include "program/PrintedRows.h"

#include <string>
#include <vector>

namespace program_test {
namespace recheck_core_games_test {
namespace {

using Row = PrintedRow;
// Emits the instruction text that puts a global on the stack as a variant. The trailing newline
// lets pieces be joined by plain concatenation, so an operand is simply the code that leaves its
// value on the stack.
std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
// The code in `value` runs first and has to leave one variant for the pop to take, so SetG leaves
// nothing behind. A global outlasts its row, which is how later rows reach a path, buffer or
// surface made by an earlier step.
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }

std::string Struct() { return Call("@@NewObject@@"); }
// Builds a script array by passing every element as an argument to the runtime's own array
// constructor, so Arr({1, 1, 1}) is a call with three arguments. It returns code, not a value:
// pasting it twice makes two arrays.
std::string Arr(const std::vector<double>& v)
{
    std::vector<std::string> items;
    for (double d : v) items.push_back(N(d));
    return Call("@@NewVXLArray@@", items);
}

// Fixture shared by all the tests here. Each test hands Check one table, and its rows run in one
// game in the order written, so state set by one row is visible to those after it.
class RecheckCoreGames : public ProgramTest {
protected:
    // Also expects each of `lines` somewhere in what the game printed.
    // `assets` are more lines of the game's description.
    void Check(const std::vector<Row>& rows, const std::vector<std::string>& lines = {}, const std::string& assets = "")
    {
        const std::string code = PrintRows(rows);
        // The rows become the body of `init`, which the last line names as global script, so they
        // run at startup. The "end" after `code` closes that body. `sc` is the one script asset,
        // returns 1 and is what the asset rows look up. Text in `assets` is spliced in as is, so
        // it must consist of whole lines that end in a newline.
        Write("t.win", "project Test\nspeed 60\n" + assets + "script sc 0\npush.i.e 1\nconv.i.v\nret.v\nend\ncode init\n" + code +
                           "end\nglobal-script init\n");
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        // EXPECT rather than ASSERT, so after a bad exit code the rows are still compared, and the
        // program's output is shown with the failure.
        EXPECT_EQ(0, run.exitCode) << run.out;
        ExpectPrinted(run, rows, lines);
    }
};

TEST_F(RecheckCoreGames, HelpersValuesAndNames)
{
    // The first literal is split after \xA9 because a following 'a' would be read as another hex
    // digit. Colours hold red in the low byte: 0xFF0000 is blue, hue 240 of 360 degrees, or 170 of
    // 255. Merging 0 and 255 by half gives 127.5, which rounds to 128. The 4 by 2 projection from
    // 1 to 3 scales by 2/4, 2/2 and 1/(3-1), with offset -1/(3-1); equal near and far give the
    // identity. Comparisons take the value pushed first as the left side.
    Check({
        // UTF-8 lengths and comparisons.
        {"utf8-length", Call("string_length", {S("\xC3\xA9" "a\xE2\x82\xAC")}), "3"},
        {"utf8-char", Call("ord", {Call("string_char_at", {S("a\xE2\x82\xAC"), N(2)})}), "8364"},
        // Colour helpers: ties to even, hue scale, hue 255 wraps to red.
        {"merge", Call("merge_colour", {N(0), N(255), N(0.5)}), "128"},
        {"hue-blue", Call("colour_get_hue", {N(0xFF0000)}), "170"},
        {"hsv-wrap", Call("make_colour_hsv", {N(255), N(255), N(255)}), "255"},
        {"ortho-degenerate", Call("matrix_build_projection_ortho", {N(10), N(10), N(1), N(1)}),
         "[ 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 ]"},
        {"ortho", Call("matrix_build_projection_ortho", {N(4), N(2), N(1), N(3)}),
         "[ 0.50,0,0,0,0,1,0,0,0,0,0.50,0,0,0,-0.50,1 ]"},
        // Value kinds as the language names them.
        {"typeof-struct", Call("typeof", {Struct()}), "struct"},
        {"typeof-array", Call("typeof", {Arr({1})}), "array"},
        {"typeof-weak", Call("typeof", {Call("weak_ref_create", {Struct()})}), "struct"},
        {"instanceof-weak", Call("instanceof", {Call("weak_ref_create", {Struct()})}), "weakref"},
        // Variable ids: a built-in name keeps its slot; a new name gets one user id.
        {"hash-builtin", "push.d 100000\nconv.d.v\n" + Call("variable_get_hash", {S("x")}) + "set.v.v {lt}\nconv.b.v\n", "0"},
        {"hash-same", Call("variable_get_hash", {S("fresh_name")}) + Call("variable_get_hash", {S("fresh_name")}) +
                          "set.v.v {eq}\nconv.b.v\n", "1"},
        {"hash-user", Call("variable_get_hash", {S("another_name")}) + "push.d 100000\nconv.d.v\nset.v.v {ge}\nconv.b.v\n", "1"},
        {"hash-dispose", Call("variable_get_hash", {S("@@Dispose@@")}), "-1"},
    });
}

TEST_F(RecheckCoreGames, AssetsTagsAndPaths)
{
    // The tag rows build on each other: "enemy" is added once, so the second add answers 0, and
    // one unknown tag fails the test for all tags but not the one for any. The path is a square of
    // side 100: three sides give 300 while open, and closing it adds the fourth for 400. Precision
    // 20 reads back as 8. Points are numbered 0 to 3, so 4 is just past the end. Deletion comes
    // last because the rows before it need the path.
    Check({
        {"type-none", Call("asset_get_type", {S("nosuch")}), "-1"},
        {"type-script", Call("asset_get_type", {S("sc")}), "5"},
        {"builtin-index", Call("asset_get_index", {S("show_debug_message")}) + "push.d 100000\nconv.d.v\nset.v.v {lt}\nconv.b.v\n", "1"},
        {"ids-of-kind-12", Call("array_length", {Call("asset_get_ids", {N(12)})}), "0"},
        // Tags: added once, compared case-sensitively, never empty.
        {"tag-add", Call("asset_add_tags", {S("sc"), S("enemy")}), "1"},
        {"tag-again", Call("asset_add_tags", {S("sc"), S("enemy")}), "0"},
        {"tag-case", Call("asset_has_tags", {S("sc"), S("Enemy")}), "0"},
        {"tag-has", Call("asset_has_tags", {S("sc"), S("enemy")}), "1"},
        {"tag-any-unknown", Call("asset_has_any_tag", {S("sc"), Call("@@NewVXLArray@@", {S("enemy"), S("nosuchtag")})}), "1"},
        {"tag-all-unknown", Call("asset_has_tags", {S("sc"), Call("@@NewVXLArray@@", {S("enemy"), S("nosuchtag")})}), "0"},
        {"tag-number", Call("asset_add_tags", {S("sc"), N(5)}), "0"},
        // Paths made by the game.
        Step(SetG("p", Call("path_add")) + Do(Call("path_set_closed", {G("p"), N(0)}))),
        Step(Do(Call("path_add_point", {G("p"), N(0), N(0), N(100)})) + Do(Call("path_add_point", {G("p"), N(100), N(0), N(100)})) +
             Do(Call("path_add_point", {G("p"), N(100), N(100), N(100)})) +
             Do(Call("path_add_point", {G("p"), N(0), N(100), N(100)}))),
        {"path-open", Call("path_get_length", {G("p")}), "300"},
        Step(Do(Call("path_set_closed", {G("p"), N(1)}))),
        {"path-closed", Call("path_get_length", {G("p")}), "400"},
        {"path-name", Call("path_get_name", {G("p")}), "__newpath0"},
        Step(Do(Call("path_set_precision", {G("p"), N(20)}))),
        {"path-precision", Call("path_get_precision", {G("p")}), "8"},
        {"path-speed-past-end", Call("path_get_point_speed", {G("p"), N(4)}), "1"},
        {"path-x-before-start", Call("path_get_point_x", {G("p"), N(-1)}), "0"},
        Step(Do(Call("path_delete", {G("p")}))),
        {"path-deleted-length", Call("path_get_length", {G("p")}), "-1"},
        {"path-deleted-name", Call("path_get_name", {G("p")}), "<undefined>"},
    });
}

// Both arguments are code that leaves one variant; `a` is pushed first. Used to scale small
// fractions up so that they print as whole numbers.
std::string Mul(const std::string& a, const std::string& b) { return a + b + "mul.v.v\n"; }

TEST_F(RecheckCoreGames, PlatformAndInputBuiltins)
{
    // The first file is closed before its bytes are counted: "a", a two-byte line end and "b" make
    // 4. The second holds just the three bytes EF BB BF, so reading is at its end at once. Angle
    // brackets make an empty result visible as "<>". With no key down, code 0 (no key) answers 1
    // and code 1 (any key) answers 0, so the sum is 1. A drag time of 1.5 microseconds reads back
    // as 1, so the fraction is dropped.
    Check({
        // The opener refuses local files and scripts by their scheme, in any case.
        Step(Try(Do(Call("url_open", {S("FILE:/etc/hostname")})), "url-file")),
        Step(Try(Do(Call("url_open", {S("JavaScript:alert(1)")})), "url-script")),
        // Stubs answer neutrally and say what they stand for.
        {"stub", Call("win8_livetile_tile_clear", {N(1), S("a")}), "0"},
        // Text files: line ends written as the platform writes them, a lone BOM is the end.
        Step(SetG("f", Call("file_text_open_write", {S("t.txt")})) + Do(Call("file_text_write_string", {G("f"), S("a")})) +
             Do(Call("file_text_writeln", {G("f")})) + Do(Call("file_text_write_string", {G("f"), S("b")})) +
             Do(Call("file_text_close", {G("f")}))),
        {"text-bytes", Call("buffer_get_size", {Call("buffer_load", {S("t.txt")})}), "4"},
        Step(SetG("b", Call("buffer_create", {N(3), N(1), N(1)})) + Do(Call("buffer_write", {G("b"), N(1), N(0xEF)})) +
             Do(Call("buffer_write", {G("b"), N(1), N(0xBB)})) + Do(Call("buffer_write", {G("b"), N(1), N(0xBF)})) +
             Do(Call("buffer_save", {G("b"), S("bom.txt")})) + SetG("f", Call("file_text_open_read", {S("bom.txt")}))),
        {"bom-only-eof", Call("file_text_eof", {G("f")}), "1"},
        Step(Do(Call("file_text_close", {G("f")}))),
        // File names.
        {"ext-dotted", Call("filename_change_ext", {S("a.txt"), S(".ini")}), "a.ini"},
        {"ext-bare", Call("filename_change_ext", {S("a.txt"), S("ini")}), "aini"},
        {"ext-none", Call("filename_change_ext", {S("a"), S("ini")}), "a.ini"},
        {"name", Call("filename_name", {S("a/b.txt")}), "b.txt"},
        {"ext", Call("filename_ext", {S("a/b.txt")}), ".txt"},
        {"parameter-minus-one", Add(S("<"), Add(Call("parameter_string", {N(-1)}), S(">"))), "<>"},
        {"find-next-idle", Add(S("<"), Add(Call("file_find_next"), S(">"))), "<>"},
        {"copy-missing", Call("file_copy", {S("nosuch.txt"), S("copy.txt")}), "-1"},
        // Keyboard and mouse without a device touched.
        {"key-map-unmapped", Call("keyboard_get_map", {N(300)}), "300"},
        {"keys-none-any", Add(Call("keyboard_check", {N(0)}), Call("keyboard_check", {N(1)})), "1"},
        {"mouse-none", Call("mouse_check_button", {N(0)}), "1"},
        {"touch-none", Call("device_mouse_check_button", {N(12), N(0)}), "1"},
        {"touch-any", Call("device_mouse_check_button", {N(12), N(-1)}), "0"},
        {"raw-x", Call("device_mouse_raw_x", {N(10)}), "0"},
        // Gesture settings as stored.
        {"double-tap-default", Mul(Call("gesture_get_double_tap_time"), N(10)), "1"},
        Step(Do(Call("gesture_drag_time", {N(0.0000015)}))),
        {"drag-time-micro", Mul(Call("gesture_get_drag_time"), N(1000000)), "1"},
        Step(Do(Call("gesture_tap_count", {N(0.4)}))),
        {"tap-count", Call("gesture_get_tap_count"), "0"},
    },
          {"url-file ", "url-script ", "Requested URI protocol is not supported.", "Windows8 functionality not supported\n"});
}

// Laid-out boxes of a tree a script builds, in points rounded to the grid.
TEST_F(RecheckCoreGames, FlexLayoutOfAScriptsTree)
{
    // Reads one field of the layout of root's child `i`. The global is looked up when the row
    // runs, so the same helper serves the second tree once `root` has been replaced.
    const auto child = [](int i, const char* key) {
        return Call("struct_get", {Call("flexpanel_node_layout_get_position",
                                        {Call("flexpanel_node_get_child", {G("root"), N(i)})}),
                                   S(key)});
    };
    // Padding 1 leaves 98 of 100 across. The fixed child takes 10 plus margins of 2 on both sides,
    // 14 in all, and the remaining 84 splits 1 to 2 into 28 and 56. Lefts are then 1, 29 and 85 +
    // 2 = 87, and the height is 50 - 2 = 48. In the second tree the edges 33.33 and 66.67 round to
    // 33 and 67, giving widths 67 - 33 = 34 and 100 - 67 = 33. Numbers pass through `string`
    // before being joined to text.
    Check({
        Step(SetG("root", Call("flexpanel_create_node",
                               {Call("json_parse", {S("{\"width\":100,\"height\":50,\"flexDirection\":\"row\",\"padding\":1,"
                                                      "\"nodes\":[{\"flexGrow\":1},{\"flexGrow\":2},{\"width\":10,\"margin\":2}]}")})})) +
             Do(Call("flexpanel_calculate_layout", {G("root"), N(100), N(50), N(0)}))),
        {"grow-1", Add(Add(Call("string", {child(0, "left")}), S(",")), Call("string", {child(0, "width")})), "1,28"},
        {"grow-2", Add(Add(Call("string", {child(1, "left")}), S(",")), Call("string", {child(1, "width")})), "29,56"},
        {"fixed", Add(Add(Call("string", {child(2, "left")}), S(",")), Call("string", {child(2, "width")})), "87,10"},
        {"stretched", Call("string", {child(0, "height")}), "48"},
        // Thirds: edges rounded, widths the differences of rounded edges.
        Step(SetG("root", Call("flexpanel_create_node",
                               {Call("json_parse", {S("{\"width\":100,\"height\":10,\"flexDirection\":\"row\","
                                                      "\"nodes\":[{\"flexGrow\":1},{\"flexGrow\":1},{\"flexGrow\":1}]}")})})) +
             Do(Call("flexpanel_calculate_layout", {G("root"), N(100), N(10), N(0)}))),
        {"third-2", Add(Add(Call("string", {child(1, "left")}), S(",")), Call("string", {child(1, "width")})), "33,34"},
        {"third-3", Add(Add(Call("string", {child(2, "left")}), S(",")), Call("string", {child(2, "width")})), "67,33"},
    });
}

// Keyframe data as a script reads and writes it.
TEST_F(RecheckCoreGames, KeyframeDataProperties)
{
    const auto get = [](const char* key) { return Call("struct_get", {G("d"), S(key)}); };
    // Do makes the write a statement of its own, so it can stand in a Step or be wrapped in Try
    // when it is expected to fail.
    const auto set = [](const char* key, const std::string& v) { return Do(Call("struct_set", {G("d"), S(key), v})); };
    // The colour array runs alpha, red, green, blue. The number 255 has only its low byte set, so
    // red becomes 1 and alpha 0, unlike the fresh value with all four at 1. Both spellings of the
    // property are read. An array of three is refused, as is curve 99, since this game's
    // description declares no curves.
    Check({
        Step(SetG("d", Call("sequence_keyframedata_new", {N(4)}))),
        {"colour-fresh", get("color"), "[ 1,1,1,1 ]"},
        Step(set("colour", N(255))),
        {"colour-number", get("colour"), "[ 0,1,0,0 ]"},
        Step(Try(set("colour", Arr({1, 1, 1})), "colour-short")),
        Step(Try(set("curve", N(99)), "curve-missing")),
    },
          {"colour-short ", "Invalid array passed to color property", "curve-missing ",
           "Invalid curve passed to curve property of keyframe channel"});
}

// What the drawing built-ins say when a game misuses them.
TEST_F(RecheckCoreGames, DrawingBuiltinsNameTheirMisuse)
{
    // Light 8 is the first index past the range 0 to 7. The colour call must come before
    // vertex_format_begin, as its error depends on no format being open. The custom calls break
    // one argument at a time, then the format is ended and kept in `fmt`. That way the missing
    // buffer is tested with a real format, and the missing format with a real buffer, so each
    // message has one cause.
    Check({
        Step(Try(Do(Call("draw_light_get", {N(8)})), "light-get")),
        Step(Try(Do(Call("draw_light_get")), "light-get-none")),
        Step(Try(Do(Call("draw_light_define_point", {N(8), N(0), N(0), N(0), N(10), N(255)})), "light-define")),
        Step(Try(Do(Call("vertex_format_add_colour")), "format-colour")),
        Step(Do(Call("vertex_format_begin")) + Try(Do(Call("vertex_format_add_custom", {N(99), N(1)})), "format-type") +
             Try(Do(Call("vertex_format_add_custom", {N(1), N(99)})), "format-usage") + SetG("fmt", Call("vertex_format_end"))),
        Step(Try(Do(Call("vertex_create_buffer_from_buffer", {N(-1), G("fmt")})), "from-buffer")),
        Step(SetG("b", Call("buffer_create", {N(64), N(1), N(1)}))),
        Step(Try(Do(Call("vertex_create_buffer_from_buffer", {G("b"), N(999)})), "from-format")),
        Step(Try(Do(Call("vertex_update_buffer_from_buffer", {N(999), N(0), G("b")})), "update-range")),
    },
          {"light-get ", "draw_light_get() - light index out of range", "light-get-none ",
           "draw_light_get() - wrong number of arguments - should take light index",
           "Light index out of range - must be between 0 and 7 (inclusive)",
           "vertex_format_add_colour(): haven't started a new format.", "vertex_format_add_custom(): illegal types",
           "vertex_format_add_custom(): illegal usage", "vertex_create_buffer_from_buffer: specified buffer doesn't exists",
           "vertex_create_buffer_from_buffer: specified vertex format doesn't exist",
           "vertex_update_buffer_from_buffer: Vertex Buffer index is out of range"});
}

// Sprites and text as the game measures them.
TEST_F(RecheckCoreGames, SpritesAndTextMeasures)
{
    // Code for the height of one line, not a number. Dividing a measured height by it yields a
    // count of lines, so the rows don't depend on the font's size.
    const std::string h = Call("string_height", {S("a")});
    const auto text = [](const std::vector<std::string>& parts) {
        std::string joined = S("");
        // A single control character becomes a chr call, "\n" turning into chr(10), which keeps
        // raw line breaks out of the instruction text. Anything else goes in as a string literal.
        for (const std::string& part : parts) joined = Add(joined, part.size() == 1 && part[0] < ' ' ? Call("chr", {N(part[0])}) : S(part));
        return joined;
    };
    // An empty middle line counts, CR LF is one break, and a trailing break adds no line. Sprite 0
    // is `s_box` from the extra asset line, hence 3 frames. The surface is cleared to 255, which
    // is red, before any GIF uses it. The first save uses up the GIF, so the second answers -1; a
    // size of 20 by 20 is refused where 32 by 32 was accepted.
    Check({
        {"lines-empty-middle", Call("string_height", {text({"a", "\n", "\n", "b"})}) + h + "div.v.v\n", "3"},
        {"lines-crlf", Call("string_height", {text({"a", "\r", "\n", "b"})}) + h + "div.v.v\n", "2"},
        {"lines-trailing", Call("string_height", {text({"a", "\n"})}) + h + "div.v.v\n", "1"},
        {"height-empty", Call("string_height", {S("")}), "0"},
        Step(Do(Call("draw_set_halign", {N(5)}))),
        {"halign", Call("draw_get_halign"), "0"},
        Step(Do(Call("draw_set_font", {N(-1)}))),
        {"font", Call("draw_get_font"), "ref font -1"},
        {"unfit", Call("string_width_ext", {S("aa bb"), N(-1), N(-0.4)}), "0"},
        {"add-missing", Call("sprite_add", {S("nosuch.png"), N(1), N(0), N(0), N(0), N(0)}), "ref sprite -1"},
        {"frames", Call("struct_get", {Call("sprite_get_info", {N(0)}), S("num_subimages")}), "3"},
        {"frame-list", Call("array_length", {Call("struct_get", {Call("sprite_get_info", {N(0)}), S("frames")})}), "3"},
        Step(Try(Do(Call("sprite_merge", {N(0), N(0)})), "merge-data-file")),
        // Recorded GIFs: a red frame in the fixed palette, a learned palette too small, one save per GIF.
        Step(SetG("s", Call("surface_create", {N(32), N(32)})) + Do(Call("surface_set_target", {G("s")})) +
             Do(Call("draw_clear", {N(255)})) + Do(Call("surface_reset_target")) +
             SetG("gif", Call("gif_open", {N(32), N(32)}))),
        {"gif-fixed", Call("gif_add_surface", {G("gif"), G("s"), N(300), N(0), N(0), N(0)}), "0"},
        {"gif-save", Call("gif_save", {G("gif"), S("a.gif")}), "0"},
        {"gif-save-again", Call("gif_save", {G("gif"), S("b.gif")}), "-1"},
        Step(SetG("small", Call("gif_open", {N(20), N(20)})) + Try(Do(Call("gif_add_surface", {G("small"), G("s"), N(1)})), "gif-small")),
    },
          {"string \"aa bb\" with width 0 - unable to fit", "merge-data-file ", "duplicated or loaded dynamically",
           "gif-small ", "Gif too small"},
          "sprite s_box 16 16 frames=3\n");
    // The saved frame: its looping block, its delay of 300 as 44, 1, and red as (239, 15, 31).
    const std::string gif = ReadFile(InSaveArea("a.gif"));
    EXPECT_NE(std::string::npos, gif.find("NETSCAPE2.0"));
    // The block starts with 21 F9 04, then a zero flags byte, then the delay low byte first: 300
    // is 0x012C, so 2C 01. The zero is added as its own one-character string because a plain
    // literal would end at it and the search would match less than intended.
    EXPECT_NE(std::string::npos, gif.find(std::string("\x21\xF9\x04", 3) + std::string(1, '\0') + "\x2C\x01"));
    // The bytes EF 0F 1F are the fixed palette's entry used for red, not the exact 255, 0, 0 that
    // was drawn.
    EXPECT_NE(std::string::npos, gif.find("\xEF\x0F\x1F"));
}

}  // namespace
}  // namespace recheck_core_games_test
}  // namespace program_test
