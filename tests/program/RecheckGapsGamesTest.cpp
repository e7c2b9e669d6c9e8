// What a game sees of asset tags, path edits, resources made at run time,
// motion, files and layouts, run through the real program: one printed line
// per row, from the Create event of one placed instance.
#include "program/PrintedRows.h"

#include "builder/DebugInfoWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_gaps_games_test {
namespace {

using Row = PrintedRow;
// Builds assembler text and not a value: each item is a piece of code that leaves one value on the
// stack, and Call wraps them into the array constructor in the given order. Arr({S("a"),
// S("enemy")}) therefore becomes a two-element array only when the game runs it.
std::string Arr(const std::vector<std::string>& items) { return Call("@@NewVXLArray@@", items); }
// Both sides go through Str, so numbers, references and arrays can be mixed. Calls nest without
// brackets: Pair(Pair(a, b), c) prints as a,b,c, which is why expected texts such as "500,400,1,1"
// are flat lists.
std::string Pair(const std::string& a, const std::string& b) { return Add(Add(Str(a), S(",")), Str(b)); }
// Runs the call; an exception it raises prints its message after the tag.
std::string Raised(const std::string& body, const std::string& tag)
{
    // Try wraps the call in a handler that prints the whole caught value held in the variable e,
    // and Do lets the call stand as a statement.
    std::string text = Try(Do(body), tag);
    const std::string whole = Say(tag, {Var("e")});
    // Swaps the handler's print of e for a print of its message member, so the expected line is
    // just the tag and the message. This leans on Try emitting exactly Say(tag, {Var("e")}): if
    // that text were absent, find would give npos and replace would throw std::out_of_range in the
    // test itself.
    return text.replace(text.find(whole), whole.size(), Say(tag, {Call("struct_get", {Var("e"), S("message")})}));
}
// Looks a name up when the game runs, so it works for whatever kind of asset carries the name: the
// tests pass objects, sprites, scripts and fonts through it.
std::string Obj(const std::string& name) { return Call("asset_get_index", {S(name)}); }

// Parts of a test game besides its control object's Create code: assets
// declared before and after it, keys of the control object and of its
// placed instance.
struct GameParts {
    // Goes in after the control object's instance line and right before "room-order 0", so the
    // text must end with a line break. Instance lines that come before another room line, as in
    // kMotionGame, follow those of room r0.
    std::string after{};
    // Goes in between the speed line and the Create code, and must also end with a line break.
    // Sprites that the control object's own keys name are put here, ahead of the object line:
    // kMotionGame declares s_box here and names it in ctl.
    std::string before{};
    // Appended to the "object o_ctl" line itself, so it holds key=value words such as sprite=s_box
    // and no line break.
    std::string ctl{};
    // Appended to the "instance o_ctl 100001" line in the same way, for instance x=100 y=100.
    std::string at{};
};

// Fixture that turns a table of rows into a whole game, runs the program on it and compares the
// output. A test first puts files in place with Bundle and fills env, then calls Check, since the
// run happens inside Check. The test framework makes a new fixture for each test, so env and last
// start empty there, but they carry over between several Check calls of one test.
class RecheckGapsGames : public ProgramTest {
protected:
    // Builds the game, lets `tweak` change its description, runs it and
    // expects each row and each of `lines` in what it printed.
    void Check(const std::vector<Row>& rows, const std::vector<std::string>& lines = {}, const GameParts& parts = {},
               const std::function<void(GameDescription*)>& tweak = nullptr, const std::vector<std::string>& args = {})
    {
        // The rows become the body of ctl_create, and game_end after them ends the run once they
        // are printed. The script sum is in every game built here; where `before` brings no script
        // of its own it is the first in the script table, which the rows asking for script 0 and
        // 100000 rely on. The pieces are joined as plain lines, so a missing line break in one
        // part would run two declarations together.
        const std::string text = "project Test\nwindow 320 240 0\nspeed 60\n" + parts.before + "code ctl_create\n" +
                                 PrintRows(rows) + Do(Call("game_end")) +
                                 "end\nscript sum 2\npush.v $argument0$ {builtin}\npush.v $argument1$ {builtin}\nadd.v.v\nret.v\n"
                                 "end\nobject o_ctl " + parts.ctl + "\nevent 0 0 ctl_create\nroom r0 width=320 height=240\n"
                                 "instance o_ctl 100001 " + parts.at + "\n" + parts.after + "room-order 0\n";
        GameDescription game;
        BuiltGame built;
        std::string error;
        // A failed ASSERT returns from Check alone and not from the calling test, which then goes
        // on with `last` as it was before. The streamed error shows what the parser or the builder
        // objected to.
        ASSERT_TRUE(Game_ParseDescription(text, &game, &error)) << error;
        // Runs between parsing and building, so it can fill in parts of the description directly,
        // as the asset tag tests do. The default nullptr gives an empty function, which tests
        // false and is skipped.
        if (tweak) tweak(&game);
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        // Binary mode keeps the bytes from being changed by line-end translation. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, before the program
        // opens the file. A second Check in the same test overwrites the file.
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
        // Extra arguments come after these two. With none given, the game counts three parameters,
        // the program itself included, and its parameter 1 is "-game"; the environment test
        // expects just that.
        std::vector<std::string> all = {"-game", "t.win"};
        all.insert(all.end(), args.begin(), args.end());
        last = Run(all, env);
        // EXPECT and not ASSERT, so the printed rows are still compared after a bad exit code and
        // show how far the game got.
        EXPECT_EQ(0, last.exitCode) << last.out << last.err;
        ExpectPrinted(last, rows, lines);
    }
    // Output of the latest run, kept so that a test can look for more after Check returns, as the
    // tags version test does with its warning.
    ProgramRun last;
    std::vector<std::string> env;  // more environment of the run
    // Writes a file into the game's folder (its bundle).
    void Bundle(const std::string& name, const std::string& bytes)
    {
        // Makes the folders of a nested name such as bdir/inner.txt; for a plain name the folder
        // is there already and nothing happens. A failure throws, because the overload without an
        // error code is used.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        // Binary, so a carriage return or a zero byte in the content reaches the game unchanged.
        // Opening truncates, so bundling the same name again replaces the file, which the debug
        // information test uses for its damaged copy.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
};

// --- Asset tags ------------------------------------------------------------------------------------

constexpr int32_t kSprite = 1, kPath = 4, kScript = 5;
// Packs the kind into the top byte and the index into the low 24 bits: Key(kPath, 0) is 0x04000000
// and Key(kSprite, 0) is 0x01000000. The index has to stay below 1 << 24, or it would spill into
// the kind.
int32_t Key(int32_t kind, int32_t index) { return (kind << 24) | index; }

// Two sprites and a path; the data file tags the first sprite a, b, c and
// enemy, the path enemy.
void DataFileTags(GameDescription* game, uint32_t version)
{
    game->tags.write = true;
    // The callers pass 1, which the program reads, and 2, which makes it leave the tags out and
    // print a warning.
    game->tags.version = version;
    game->tags.names = {"a", "b", "c", "enemy"};
    // Both keys have index 0 and differ only in their kind, so a lookup that ignored the kind
    // would mix up s_a and p_a. The sprite s_b is left out on purpose of the rows that need an
    // asset without tags.
    game->tags.assets = {{Key(kSprite, 0), {"a", "b", "c", "enemy"}}, {Key(kPath, 0), {"enemy"}}};
}
// Indexes follow the order within each kind: s_a is sprite 0, s_b is sprite 1 and p_a is path 0.
// Rows that pass plain numbers, such as N(1) for s_b, depend on this order, and so do names like
// __newpath2 that count on p_a holding path slot 0.
const char* kTaggedAssets = "sprite s_a 4 4 frames=1\nsprite s_b 4 4 frames=1\npath p_a\npath-point 0 0 100\n";

// The rows share one game and change its tags as they go, so their order matters. The removal
// shows the list's order: from a, b, c, enemy, taking out a moves enemy to the front, giving
// enemy, b, c; taking out enemy then moves c there and leaves c, b.
TEST_F(RecheckGapsGames, DataFileTagsAndTheirQueries)
{
    // By the time of the queries s_a has c and b, s_b has enemy and fresh, and p_a has enemy. So
    // enemy among sprites gives s_b alone, enemy or c over all kinds gives three assets, and enemy
    // by name gives two. A tag array without a string counts as matched on an asset that has tags,
    // but gives 0 on one that has none. A wrong item inside an array is passed over while the rest
    // is added; a tag that is neither string nor array adds nothing and prints an error.
    Check(
        {
            {"get", Call("asset_get_tags", {S("s_a")}), "[ \"a\",\"b\",\"c\",\"enemy\" ]"},
            {"get-by-index", Call("asset_get_tags", {N(0), N(kSprite)}), "[ \"a\",\"b\",\"c\",\"enemy\" ]"},
            {"get-untagged", Call("asset_get_tags", {S("s_b")}), "[  ]"},
            {"has-data-tag", Call("asset_has_tags", {S("p_a"), S("enemy")}), "1"},
            // Removing moves the last tag into the gap.
            {"remove", Call("asset_remove_tags", {S("s_a"), Arr({S("a"), S("enemy")})}), "1"},
            {"after-remove", Call("asset_get_tags", {S("s_a")}), "[ \"c\",\"b\" ]"},
            {"remove-absent", Call("asset_remove_tags", {S("s_a"), S("a")}), "0"},
            {"add-empty", Call("asset_add_tags", {S("s_b"), S("")}), "0"},
            {"add-new", Call("asset_add_tags", {S("s_b"), Arr({S("enemy"), S("fresh")})}), "1"},
            {"has-only-numbers", Call("asset_has_tags", {S("s_b"), Arr({N(1), N(2)})}), "1"},
            {"has-untagged", Call("asset_has_tags", {S("sum"), Arr({N(1)})}), "0"},
            // Queries over every tagged asset, each reference of its own kind.
            {"ids-sprites", Call("tag_get_asset_ids", {S("enemy"), N(kSprite)}), "[ ref sprite s_b ]"},
            {"ids-any", Call("array_length", {Call("tag_get_asset_ids", {Arr({S("enemy"), S("c")}), N(-1)})}), "3"},
            {"ids-any-path", Call("array_contains", {Call("tag_get_asset_ids", {S("enemy"), N(-1)}), Call("asset_get_index", {S("p_a")})}),
             "1"},
            {"ids-unknown", Call("tag_get_asset_ids", {S("nosuchtag"), N(-1)}), "[  ]"},
            {"names", Call("array_length", {Call("tag_get_assets", {S("enemy")})}), "2"},
            {"names-c", Call("tag_get_assets", {S("c")}), "[ \"s_a\" ]"},
            // Clearing empties the list; an asset without one answers 0.
            {"clear", Call("asset_clear_tags", {S("s_a")}), "1"},
            {"after-clear", Call("asset_get_tags", {S("s_a")}), "[  ]"},
            {"clear-untagged", Call("asset_clear_tags", {S("sum")}), "0"},
            {"clear-unknown", Call("asset_clear_tags", {S("nosuch")}), "0"},
            Step(Raised(Call("asset_get_tags", {N(0)}), "numeric")),
            Step(Raised(Call("asset_has_tags", {S("s_a"), S("a"), N(kPath)}), "mismatch")),
            Step(Raised(Call("asset_clear_tags"), "count")),
            Step(Raised(Call("tag_get_assets", {S("a"), N(1)}), "count-assets")),
            {"bad-tags", Call("asset_add_tags", {S("s_b"), N(5)}), "0"},
            {"bad-array-item", Call("asset_add_tags", {S("s_b"), Arr({N(5), S("late")})}), "1"},
        },
        {"numeric asset_get_tags() - asset type argument is required for numeric asset indexes",
         "mismatch asset_has_tags() - asset 's_a' is a sprite, but optional asset type argument specified a path",
         "count asset_clear_tags() - wrong number of arguments", "count-assets tag_get_assets() - wrong number of arguments",
         "asset_add_tags: parameter 2 should be string or array of strings"},
        {.after = kTaggedAssets}, [](GameDescription* game) { DataFileTags(game, 1); });
}

// The game must still run to its end when the chunk's version is refused: the queries answer with
// empty arrays, and tags added at run time still work.
TEST_F(RecheckGapsGames, ATagsChunkOfAnotherVersionLeavesNoTags)
{
    Check({{"get", Call("asset_get_tags", {S("s_a")}), "[  ]"},
           {"ids", Call("tag_get_asset_ids", {S("enemy"), N(-1)}), "[  ]"},
           {"add", Call("asset_add_tags", {S("s_a"), S("enemy")}), "1"}},
          {}, {.after = kTaggedAssets}, [](GameDescription* game) { DataFileTags(game, 2); });
    // The two streams are joined because the test does not care which of them carries the warning.
    // It reads `last`, so it must come after Check.
    EXPECT_NE(std::string::npos, (last.out + last.err).find("unknown TAGS_VERSION:2 expected:1")) << last.out << last.err;
}

// --- Path edits ------------------------------------------------------------------------------------

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
// The value's code runs first and leaves its result for the pop, so a value may read the same
// global it is stored into; Listing extends its text that way.
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }
// A coordinate to the nearest half, without the rounding of the rotation
// (and never -0).
std::string Half(const std::string& v) { return Call("round", {v + N(2) + "mul.v.v\n"}) + N(2) + "div.v.v\n" + N(0) + "add.v.v\n"; }
// Code for the text "x,y" of point n, counted from 0. Both coordinates pass through Half, so a
// rotated 24.9999999 reads as 25, while a true half survives: 12.5 doubles to 25, rounds to 25 and
// halves back, printing as 12.50.
std::string Point(const std::string& path, double n)
{
    return Pair(Half(Call("path_get_point_x", {path, N(n)})), Half(Call("path_get_point_y", {path, N(n)})));
}
// The path p made anew: (0, 0), (100, 0), (100, 50); its box's centre is (50, 25).
std::string Triangle()
{
    // The path is set open because the rows depend on its length: the two sides give 100 + 50 =
    // 150, so position 0.5 is 75 along and x is 75. A closed path would add the way back and move
    // that point. The global p is simply overwritten, so a caller that has a path there deletes it
    // first.
    return SetG("p", Call("path_add")) + Do(Call("path_set_closed", {G("p"), N(0)})) +
           Do(Call("path_add_point", {G("p"), N(0), N(0), N(100)})) +
           Do(Call("path_add_point", {G("p"), N(100), N(0), N(50)})) + Do(Call("path_add_point", {G("p"), N(100), N(50), N(100)}));
}

// One path is edited step by step, so each row starts from what the rows above left. With four
// points, inserting at 9 or changing point 4 does nothing. The path d goes from 3 points to 6 when
// it is appended to itself and to 9 when p is appended, and stays closed throughout. Slot numbers
// show in the names: p_a has 0, p has 1, so the duplicate is __newpath2 and the next path
// __newpath3. Deleting q afterwards gives the error rows a slot that exists but is empty.
TEST_F(RecheckGapsGames, PathEditsCopiesAndTransforms)
{
    // Transforms keep the centre (50, 25). Turning by 90 takes an offset (dx, dy) to (dy, -dx):
    // point (0, 0) has the offset (-50, -25), which becomes (-25, 50), so it lands on (25, 75).
    // Rescaling by 2 and 0.5 takes the same point to 50 - 100 = -50 and 25 - 12.5 = 12.5; the
    // shift makes that (-40, 7.5). Mirror and flip are each applied a second time to undo them
    // before the next transform, and the rotated path is rebuilt.
    Check(
        {
            Step(Triangle()),
            {"exists-number", Call("path_exists", {Call("real", {G("p")})}), "1"},
            {"exists-undefined", Call("path_exists", {Call("variable_global_get", {S("__none__")})}), "0"},
            {"exists-struct", Call("path_exists", {Call("@@NewObject@@")}), "0"},
            {"exists-sprite", Call("path_exists", {Call("asset_get_index", {S("s_a")})}), "0"},
            {"number", Call("path_get_number", {G("p")}), "3"},
            {"kind-default", Call("path_get_kind", {G("p")}), "0"},
            Step(Do(Call("path_set_kind", {G("p"), N(2)})) + Do(Call("path_set_precision", {G("p"), N(-3)}))),
            {"kind-2", Call("path_get_kind", {G("p")}), "0"},
            {"precision-negative", Call("path_get_precision", {G("p")}), "0"},
            {"x-half", Call("path_get_x", {G("p"), N(0.5)}), "75"},
            {"speed-end", Call("path_get_speed", {G("p"), N(1)}), "100"},
            // Point edits.
            Step(Do(Call("path_insert_point", {G("p"), N(1), N(50), N(-10), N(7)})) +
                 Do(Call("path_insert_point", {G("p"), N(9), N(1), N(1), N(1)}))),
            {"inserted", Pair(Point(G("p"), 1), Call("path_get_point_speed", {G("p"), N(1)})), "50,-10,7"},
            {"insert-past-end", Call("path_get_number", {G("p")}), "4"},
            Step(Do(Call("path_change_point", {G("p"), N(1), N(60), N(-20), N(8)})) +
                 Do(Call("path_change_point", {G("p"), N(4), N(1), N(1), N(1)}))),
            {"changed", Pair(Point(G("p"), 1), Call("path_get_point_speed", {G("p"), N(1)})), "60,-20,8"},
            Step(Do(Call("path_delete_point", {G("p"), N(1)}))),
            {"deleted-point", Pair(Call("path_get_number", {G("p")}), Point(G("p"), 1)), "3,100,0"},
            // Copies: a plain number for a duplicate; an append of itself doubles.
            Step(SetG("d", Call("path_duplicate", {G("p")}))),
            {"duplicate", Pair(Call("typeof", {G("d")}), Call("path_get_number", {G("d")})), "number,3"},
            {"duplicate-name", Call("path_get_name", {G("d")}), "__newpath2"},
            Step(Do(Call("path_append", {G("d"), G("d")}))),
            {"append-self", Pair(Call("path_get_number", {G("d")}), Point(G("d"), 3)), "6,0,0"},
            Step(Do(Call("path_set_closed", {G("d"), N(1)})) + Do(Call("path_append", {G("d"), G("p")}))),
            {"append-keeps-settings", Pair(Call("path_get_number", {G("d")}), Call("path_get_closed", {G("d")})), "9,1"},
            Step(Raised(Call("path_assign", {G("p"), G("p")}), "assign-self")),
            Step(Do(Call("path_delete", {G("d")})) + Do(Call("path_assign", {G("d"), G("p")}))),
            {"assign-recreates", Pair(Call("path_exists", {G("d")}), Call("path_get_number", {G("d")})), "1,3"},
            Step(SetG("q", Call("path_add"))),
            {"next-slot", Call("path_get_name", {G("q")}), "__newpath3"},
            Step(Do(Call("path_delete", {G("q")})) + Raised(Call("path_append", {G("q"), G("p")}), "append-to-missing") +
                 Raised(Call("path_append", {G("p"), G("q")}), "append-missing") +
                 Raised(Call("path_duplicate", {G("q")}), "duplicate-missing") +
                 Raised(Call("path_delete", {G("q")}), "delete-missing") +
                 Raised(Call("path_get_length", {N(-1)}), "out-of-range")),
            // Transforms about the centre of the points' box.
            Step(Do(Call("path_rotate", {G("p"), N(90)}))),
            {"rotate-90", Add(Add(Point(G("p"), 0), S(" ")), Point(G("p"), 2)), "25,75 75,-25"},
            Step(Do(Call("path_delete", {G("p")})) + Triangle() + Do(Call("path_rotate", {G("p"), N(360)}))),
            {"rotate-360", Add(Add(Point(G("p"), 0), S(" ")), Point(G("p"), 2)), "0,0 100,50"},
            Step(Do(Call("path_mirror", {G("p")}))),
            {"mirror", Add(Add(Point(G("p"), 0), S(" ")), Point(G("p"), 2)), "100,0 0,50"},
            Step(Do(Call("path_mirror", {G("p")})) + Do(Call("path_flip", {G("p")}))),
            {"flip", Add(Add(Point(G("p"), 0), S(" ")), Point(G("p"), 2)), "0,50 100,0"},
            Step(Do(Call("path_flip", {G("p")})) + Do(Call("path_rescale", {G("p"), N(2), N(0.5)}))),
            {"rescale", Add(Add(Point(G("p"), 0), S(" ")), Point(G("p"), 2)), "-50,12.50 150,37.50"},
            Step(Do(Call("path_shift", {G("p"), N(10), N(-5)}))),
            {"shift", Point(G("p"), 0), "-40,7.50"},
            Step(Do(Call("path_reverse", {G("p")}))),
            {"reverse", Add(Add(Point(G("p"), 0), S(" ")), Str(Call("path_get_point_speed", {G("p"), N(1)}))), "160,32.50 50"},
            Step(Do(Call("path_clear_points", {G("p")}))),
            {"cleared", Pair(Call("path_get_number", {G("p")}), Call("path_get_length", {G("p")})), "0,0"},
        },
        {"assign-self ERROR: Can not assign a path to itself!", "append-to-missing Appending to non-existing path.",
         "append-missing Appending a non-existing path.", "duplicate-missing Trying to duplicate non-existing path.",
         "delete-missing Trying to delete non-existing path.",
         "out-of-range path_get_length argument 1 invalid reference to (path) - requested -1 max is"},
        {.after = kTaggedAssets});
}

// --- Rooms, objects and scripts as resources --------------------------------------------------------

std::string Member(const std::string& value, const std::string& name) { return Call("struct_get", {value, S(name)}); }
// Passes the room alone, which gives the full description; the row only-layers spells out the
// further arguments that leave parts out. Every use asks again at run time, so a row sees the
// changes made by the steps above it.
std::string Info(const std::string& room) { return Call("room_get_info", {room}); }
// A record added to a room is the last of its instances array, so this finds it without knowing
// how many there are.
std::string Last(const std::string& array) { return Call("array_last", {array}); }

// Room slots explain the names: r0 is 0, r_views is 1 and the unused room is 2, so room_add makes
// __newroom3 and the duplicate is __newroom4. Five slots then exist, hence "max is 5" for room 99.
// Slot 2 is inside the table but empty, so assigning from it raises an error of its own instead of
// the range error.
TEST_F(RecheckGapsGames, RoomsMadeCopiedAndChangedByTheGame)
{
    // View indexes run from 0 to 7: setting viewport 8 changes nothing and reading it gives zeros,
    // and camera 9 reads as -1. An instance placed at x 12.7 is recorded at 12. The duplicate has
    // its own instance list, since clearing the first room leaves one record in the copy. The
    // followed number 100005 comes back as an instance reference although no instance with that id
    // is placed, while a followed object name comes back as an object reference.
    Check(
        {
            {"exists", Pair(Call("room_exists", {N(0)}), Call("room_exists", {N(9)})), "1,0"},
            {"exists-undefined", Call("room_exists", {Call("variable_global_get", {S("__none__")})}), "0"},
            Step(SetG("r", Call("room_add"))),
            {"add", G("r"), "ref room __newroom3"},
            {"add-name", Call("room_get_name", {G("r")}), "__newroom3"},
            Step(Do(Call("room_set_width", {G("r"), N(500)})) + Do(Call("room_set_height", {G("r"), N(400)})) +
                 Do(Call("room_set_persistent", {G("r"), N(1)})) + Do(Call("room_set_view_enabled", {G("r"), N(1)}))),
            {"settings", Pair(Pair(Member(Info(G("r")), "width"), Member(Info(G("r")), "height")),
                              Pair(Member(Info(G("r")), "persistent"), Member(Info(G("r")), "enableViews"))),
             "500,400,1,1"},
            Step(Do(Call("room_set_viewport", {G("r"), N(1), N(1), N(10), N(20), N(30), N(40)})) +
                 Do(Call("room_set_viewport", {G("r"), N(8), N(1), N(1), N(1), N(1), N(1)}))),
            {"viewport", Call("room_get_viewport", {G("r"), N(1)}), "[ 1,10,20,30,40 ]"},
            {"viewport-8", Call("room_get_viewport", {G("r"), N(8)}), "[ 0,0,0,0,0 ]"},
            Step(Do(Call("room_set_camera", {G("r"), N(2), N(7)}))),
            {"camera", Pair(Call("room_get_camera", {G("r"), N(2)}), Call("room_get_camera", {G("r"), N(9)})), "7,-1"},
            // Instance records: the new one is listed last, by its object's name.
            Step(SetG("i", Call("room_instance_add", {G("r"), N(12.7), N(20), Call("asset_get_index", {S("o_ctl")})}))),
            {"record-ref", Call("typeof", {G("i")}), "ref"},
            {"record", Pair(Member(Last(Member(Info(G("r")), "instances")), "x"),
                            Member(Last(Member(Info(G("r")), "instances")), "object_index")),
             "12,o_ctl"},
            {"record-id", Member(Last(Member(Info(G("r")), "instances")), "id") + G("i") + "set.v.v {eq}\nconv.b.v\n", "1"},
            Step(SetG("c", Call("room_duplicate", {G("r")}))),
            {"duplicate", Pair(Call("room_get_name", {G("c")}), Member(Info(G("c")), "width")), "__newroom4,500"},
            {"duplicate-records", Call("array_length", {Member(Info(G("c")), "instances")}), "1"},
            Step(Do(Call("room_instance_clear", {G("r")}))),
            {"cleared", Pair(Call("array_length", {Member(Info(G("r")), "instances")}),
                             Call("array_length", {Member(Info(G("c")), "instances")})),
             "0,1"},
            Step(Do(Call("room_assign", {G("c"), N(0)}))),
            {"assigned", Pair(Member(Info(G("c")), "width"), Member(Last(Member(Info(G("c")), "instances")), "object_index")),
             "320,o_ctl"},
            // The parts of the description the options leave out.
            Step(SetG("only", Call("room_get_info", {N(0), N(0), N(0), N(1), N(0)}))),
            {"only-layers", Pair(Pair(Call("struct_exists", {G("only"), S("views")}), Call("struct_exists", {G("only"), S("instances")})),
                                 Call("struct_exists", {Member(G("only"), "layers"), S("elements")})),
             "0,0,0"},
            // Views that follow an object and an instance.
            {"follow-object", Member(Call("array_get", {Member(Info(N(1)), "views"), N(0)}), "object"), "ref object o_par"},
            {"follow-instance", Member(Call("array_get", {Member(Info(N(1)), "views"), N(1)}), "object"), "ref instance 100005"},
            {"name-out-of-range", Call("room_get_name", {N(-1)}), "<undefined>"},
            Step(Raised(Call("room_set_width", {N(99), N(1)}), "out-of-range") +
                 Raised(Call("room_assign", {G("c"), N(2)}), "assign-empty")),
        },
        {"out-of-range room_set_width argument 1 invalid reference to (room) - requested 99 max is 5",
         "assign-empty Error assigning a room."},
        {.after = "object o_par\nroom r_views width=100 height=100\nview object=o_par\nview object=100005\nunused-room\n"});
}

// The parents form a chain from o_child over o_mid to o_top, so the ancestor row needs a walk of
// two steps, and the reverse question must give 0. Clearing one flag is followed by reading all
// three, which shows that the other two keep their values.
TEST_F(RecheckGapsGames, ObjectsAndScriptsAsResources)
{
    // The script count returns the array of its argument count and its first argument. Arguments
    // are pushed last to first, so the count, pushed last, becomes element 0. Called with [10, 20,
    // 30], start 1 and length 1 it gets only 20 and gives [ 1,20 ]. The constructor called through
    // script_execute acts as a plain function, so its returned number comes back instead of a
    // struct. The numbers 0, 100000 and 200000 all reach sum, and 3 + 9 gives 12.
    Check(
        {
            {"exists-missing", Pair(Call("typeof", {Call("object_exists", {N(99)})}), Call("object_exists", {N(99)})), "bool,0"},
            {"exists-ref", Call("object_exists", {Call("asset_get_index", {S("o_child")})}), "1"},
            {"exists-sprite-ref", Call("object_exists", {Call("asset_get_index", {S("s_a")})}), "0"},
            {"name", Call("object_get_name", {Call("asset_get_index", {S("o_child")})}), "o_child"},
            {"sprite", Call("object_get_sprite", {Call("asset_get_index", {S("o_child")})}), "ref sprite s_a"},
            {"mask", Call("object_get_mask", {Call("asset_get_index", {S("o_child")})}), "ref sprite s_b"},
            {"parent", Call("object_get_parent", {Call("asset_get_index", {S("o_child")})}), "ref object o_mid"},
            {"flags", Pair(Pair(Call("object_get_solid", {Call("asset_get_index", {S("o_child")})}),
                                Call("object_get_visible", {Call("asset_get_index", {S("o_child")})})),
                           Call("object_get_persistent", {Call("asset_get_index", {S("o_child")})})),
             "1,1,1"},
            Step(Do(Call("object_set_visible", {Call("asset_get_index", {S("o_child")}), N(0)}))),
            {"visible-cleared", Pair(Pair(Call("object_get_solid", {Call("asset_get_index", {S("o_child")})}),
                                          Call("object_get_visible", {Call("asset_get_index", {S("o_child")})})),
                                     Call("object_get_persistent", {Call("asset_get_index", {S("o_child")})})),
             "1,0,1"},
            Step(Do(Call("object_set_solid", {Call("asset_get_index", {S("o_child")}), N(0)})) +
                 Do(Call("object_set_persistent", {Call("asset_get_index", {S("o_child")}), N(0)})) +
                 Do(Call("object_set_sprite", {Call("asset_get_index", {S("o_child")}), N(1)})) +
                 Do(Call("object_set_mask", {Call("asset_get_index", {S("o_child")}), N(-1)}))),
            {"set", Pair(Pair(Call("object_get_solid", {Call("asset_get_index", {S("o_child")})}),
                              Call("object_get_persistent", {Call("asset_get_index", {S("o_child")})})),
                         Pair(Call("object_get_sprite", {Call("asset_get_index", {S("o_child")})}),
                              Call("object_get_mask", {Call("asset_get_index", {S("o_child")})}))),
             "0,0,ref sprite s_b,ref sprite -1"},
            {"physics", Call("object_get_physics", {Call("asset_get_index", {S("o_mid")})}), "0"},
            {"ancestor", Pair(Call("object_is_ancestor", {Call("asset_get_index", {S("o_child")}), Call("asset_get_index", {S("o_top")})}),
                              Call("object_is_ancestor", {Call("asset_get_index", {S("o_top")}), Call("asset_get_index", {S("o_child")})})),
             "1,0"},
            Step(Raised(Call("object_get_sprite", {N(99)}), "out-of-range")),
            // Scripts by table index, with or without the 100000 offset, and built-ins by theirs.
            {"script-exists", Pair(Call("script_exists", {N(100000)}), Call("script_exists", {N(0)})), "1,1"},
            {"script-name", Pair(Call("script_get_name", {N(100000)}), Call("script_get_name", {N(-1)})), "sum,<undefined>"},
            {"script-name-builtin", Call("script_get_name", {Call("asset_get_index", {S("max")})}), "max"},
            {"script-name-unknown", Call("script_get_name", {N(99999)}), "<unknown>"},
            {"execute-builtin", Call("script_execute", {Call("asset_get_index", {S("max")}), N(3), N(9)}), "9"},
            {"execute-200000", Call("script_execute", {N(200000), N(3), N(9)}), "12"},
            {"execute-ext-count", Call("script_execute_ext", {Obj("count"), Arr({N(10), N(20), N(30)}), N(1), N(1)}), "[ 1,20 ]"},
            {"execute-ext-builtin", Call("script_execute_ext", {Call("asset_get_index", {S("max")}), Arr({N(1), N(7), N(3)})}), "7"},
            {"execute-constructor", Call("typeof", {Call("script_execute", {Obj("ctor")})}), "number"},
            Step(Raised(Call("script_execute_ext", {Obj("sum"), N(5)}), "not-array")),
        },
        {"out-of-range object_get_sprite argument 1 invalid reference to (object) - requested 99 max is 5",
         "not-array script_execute_ext : argument 2 is not an array"},
        {.after = std::string(kTaggedAssets) +
                  "object o_top\nobject o_mid parent=o_top\nobject o_child parent=o_mid sprite=s_a mask=s_b solid=1 visible=1 persistent=1\n"
            "script count 0\npush.v $argument0$ {builtin}\npush.v $argument_count$ {builtin}\ncall.i @@NewVXLArray@@ {argc=2}\nret.v\n"
            "end\nconstructor ctor 0\npush.i.e 1\nconv.i.v\nret.v\nend\n"});
}

// --- Motion -----------------------------------------------------------------------------------------

std::string XY() { return Pair(Var("x"), Var("y")); }
// Code that puts the control instance at an exact spot, so a group of rows does not depend on
// where the previous move left it.
std::string At(double x, double y) { return SetVar("x", N(x)) + SetVar("y", N(y)); }
// Sets the two components; direction and speed follow from them. A bounce that turns (3, 0) into
// (-3, 0) therefore reads as direction 180.
std::string Motion(double h, double v) { return SetVar("hspeed", N(h)) + SetVar("vspeed", N(v)); }
// Reads the two components as "h,v", the counterpart of Motion.
std::string Speeds() { return Pair(Var("hspeed"), Var("vspeed")); }
// The control instance is a 16 x 16 box at (100, 100); a solid wall of the
// same size stands at (150, 100) and a 64 x 64 block, not solid, at (200, 150).
const GameParts kMotionGame = {
    .after = "object o_wall sprite=s_box solid=1\nobject o_block sprite=s_big\nobject o_none\n"
             "instance o_wall 100002 x=150 y=100\ninstance o_block 100003 x=200 y=150\n",
    .before = "sprite s_box 16 16 frames=1\nsprite s_big 64 64 frames=1\n",
    .ctl = "sprite=s_box",
    .at = "x=100 y=100",
};

// The 16-wide box touches the wall at 150 when its x is 150 - 16 = 134, which is the answer of
// several rows. A move limited to 10 stops at 110 first. Without a limit the search ends after
// 1000 pixels: going up from y 100 with nothing in the way ends at -900. Leaving the wall from x
// 140 towards 180 degrees stops at the first free place, again 134, and a second call does not
// move an instance that is already free.
TEST_F(RecheckGapsGames, MovesIntoAndOutOfContactAndBounces)
{
    // Wrapping adds the room's size plus the margin twice: x -5 becomes 315 in 320, and y 250 with
    // margin 5 becomes 250 - (240 + 10) = 0. Distances count from the box's edges, so the point at
    // x 120 is 4 away from the edge at 116 and the wall is 150 - 116 = 34 away; an object without
    // instances gives 1000000. The random row tests only the grid and that the place is free, so
    // it does not depend on the generator's numbers. Five pixels is the horizontal limit in the
    // clamped row, hence 105.
    Check(
        {
            Step(Do(Call("move_contact_solid", {N(0), N(10)}))),
            {"contact-limited", XY(), "110,100"},
            Step(Do(Call("move_contact_solid", {N(0), N(-1)}))),
            {"contact-solid", XY(), "134,100"},
            Step(Do(Call("move_contact_all", {N(90), N(-1)}))),
            {"contact-all-at-most-1000", XY(), "134,-900"},
            Step(At(140, 100) + Do(Call("move_outside_solid", {N(180), N(50)}))),
            {"outside-solid", XY(), "134,100"},
            Step(Do(Call("move_outside_all", {N(180), N(50)}))),
            {"outside-from-free", XY(), "134,100"},
            // Bouncing: the blocked component turns; a zero one stays.
            Step(Motion(3, 0) + Do(Call("move_bounce_solid", {N(0)}))),
            {"bounce", Pair(Speeds(), Var("direction")), "-3,0,180"},
            Step(Motion(3, 0) + At(134, 100) + Do(Call("move_bounce_all", {N(1)}))),
            {"bounce-advanced", Pair(Call("round", {Var("direction")}), Call("round", {Var("hspeed")})), "180,-3"},
            Step(At(40, 40) + Motion(3, 1) + Do(Call("move_bounce_all", {N(1)}))),
            {"bounce-advanced-free", Speeds(), "3,1"},
            // Wrapping, motion and distances.
            Step(Motion(0, 0) + At(-5, 250) + Do(Call("move_wrap", {N(1), N(0), N(0)}))),
            {"wrap-horizontal", XY(), "315,250"},
            Step(Do(Call("move_wrap", {N(0), N(1), N(5)}))),
            {"wrap-vertical", XY(), "315,0"},
            Step(Do(Call("motion_set", {N(-90), N(2)}))),
            {"motion-set", Pair(Var("direction"), Speeds()), "270,0,2"},
            Step(Do(Call("motion_add", {N(0), N(2)}))),
            {"motion-add", Pair(Speeds(), Call("round", {Var("direction")})), "2,2,315"},
            Step(Motion(0, 0) + At(100, 100)),
            {"distance-point", Pair(Call("distance_to_point", {N(90), N(100)}), Call("distance_to_point", {N(120), N(110)})),
             "10,4"},
            {"distance-object", Pair(Call("distance_to_object", {Obj("o_wall")}), Call("distance_to_object", {Obj("o_none")})),
             "34,1000000"},
            Step(Do(Call("random_set_seed", {N(7)})) + Do(Call("move_random", {N(16), N(8)}))),
            {"random", Pair(Pair(Var("x") + N(16) + "mod.v.v\n", Var("y") + N(8) + "mod.v.v\n"),
                            Call("place_free", {Var("x"), Var("y")})),
             "0,0,1"},
            // Sliding into a wall: what was met comes back; met at the start, nothing.
            Step(At(100, 100) + SetVar("met", Call("move_and_collide", {N(50), N(0), Obj("o_wall")}))),
            {"collide", Pair(Call("array_length", {Var("met")}), Call("floor", {Var("x")})), "1,133"},
            {"collide-what", Call("array_get", {Var("met"), N(0)}), "ref instance 100002"},
            Step(At(140, 100) + SetVar("met", Call("move_and_collide", {N(-50), N(0), Obj("o_wall")}))),
            {"collide-at-start", Pair(Call("array_length", {Var("met")}), Var("x")), "0,140"},
            Step(At(100, 100) + SetVar("met", Call("move_and_collide", {N(20), N(0), Obj("o_wall"), N(4), N(0), N(0), N(5), N(-1)}))),
            {"collide-clamped", Var("x"), "105"},
        },
        {}, kMotionGame);
}

// A linear step either moves fully or stays. From x 100 a step of 40 would overlap the wall, since
// 140 + 16 passes 150, so the instance stays; yet with the goal at 140, within one step, the
// answer is 1 even though it did not move. Checking only o_block ignores the wall and the step
// succeeds. The potential settings belong to the whole game and not to one call, so they are set
// back before the path rows.
TEST_F(RecheckGapsGames, PathsAndTheLinearAndPotentialPlanners)
{
    // From y 100 to 60 in steps of 10 a path has five points, the last being point 4. Towards x
    // 200 the places 100, 110, 120 and 130 are free and 140 is not, so a blocked path still holds
    // four points while the call gives 0. The potential path around the wall is longer than the
    // straight 100 pixels: it fails with a length factor of 1 and succeeds with 4. Starting a
    // deleted path and starting one outside the table raise different errors.
    Check(
        {
            // Linear steps stop before an obstacle, and say when the goal is near.
            {"linear-step", Pair(Call("mp_linear_step", {N(100), N(50), N(10), N(0)}), XY()), "0,100,90"},
            {"linear-step-direction", Var("direction"), "90"},
            Step(At(100, 100)),
            {"linear-blocked", Pair(Call("mp_linear_step", {N(200), N(100), N(40), N(0)}), XY()), "0,100,100"},
            {"linear-near-blocked", Pair(Call("mp_linear_step", {N(140), N(100), N(40), N(0)}), XY()), "1,100,100"},
            {"linear-object", Pair(Call("mp_linear_step_object", {N(200), N(100), N(40), Obj("o_block")}), XY()), "0,140,100"},
            // Potential steps turn away within the limits; boxed in, they turn on the spot.
            Step(At(100, 100) + SetVar("direction", N(90))),
            {"potential-step", Pair(Call("mp_potential_step", {N(100), N(0), N(4), N(0)}), XY()), "0,100,96"},
            Step(At(220, 170) + SetVar("direction", N(0)) + SetVar("speed", N(0))),
            {"potential-boxed", Pair(Call("mp_potential_step", {N(0), N(170), N(4), N(1)}), Pair(XY(), Var("direction"))),
             "0,220,170,30"},
            Step(Do(Call("mp_potential_settings", {N(0), N(0), N(0), N(1)}))),
            {"potential-settings-min", Pair(Call("mp_potential_step", {N(0), N(170), N(4), N(1)}), Var("direction")), "0,31"},
            Step(Do(Call("mp_potential_settings", {N(30), N(10), N(3), N(0)}))),
            {"potential-not-on-spot", Pair(Call("mp_potential_step", {N(0), N(170), N(4), N(1)}), Var("direction")), "0,31"},
            Step(Do(Call("mp_potential_settings", {N(30), N(10), N(3), N(1)}))),
            // Planned paths leave the instance where it was.
            Step(At(100, 100) + SetG("p", Call("path_add"))),
            {"linear-path", Pair(Pair(Call("mp_linear_path", {G("p"), N(100), N(60), N(10), N(0)}), Call("path_get_number", {G("p")})),
                                 Pair(XY(), Call("path_get_point_y", {G("p"), N(4)}))),
             "1,5,100,100,60"},
            {"linear-path-blocked", Pair(Call("mp_linear_path", {G("p"), N(200), N(100), N(10), N(0)}), Call("path_get_number", {G("p")})),
             "0,4"},
            {"linear-path-no-step", Call("mp_linear_path", {G("p"), N(100), N(60), N(0), N(0)}), "0"},
            Step(SetVar("direction", N(90))),
            {"potential-path", Pair(Pair(Call("mp_potential_path", {G("p"), N(100), N(60), N(10), N(2), N(0)}),
                                         Call("path_get_number", {G("p")})),
                                    XY()),
             "1,5,100,100"},
            {"potential-path-around", Call("mp_potential_path", {G("p"), N(200), N(100), N(4), N(4), N(1)}), "1"},
            {"potential-path-too-long", Call("mp_potential_path", {G("p"), N(200), N(100), N(4), N(1), N(1)}), "0"},
            {"potential-path-factor", Call("mp_potential_path", {G("p"), N(100), N(60), N(10), N(0.5), N(0)}), "0"},
            // Following a path, and ending it.
            Step(Do(Call("path_start", {G("p"), N(2), N(0), N(1)}))),
            {"path-start", Pair(Var("path_index") + G("p") + "set.v.v {eq}\nconv.b.v\n", Var("path_speed")), "1,2"},
            Step(Do(Call("path_end"))),
            {"path-end", Var("path_index"), "ref path -1"},
            Step(Do(Call("path_delete", {G("p")})) + Raised(Call("path_start", {G("p"), N(2), N(0), N(1)}), "start-deleted") +
                 Raised(Call("path_start", {N(99), N(2), N(0), N(1)}), "start-out-of-range")),
        },
        {"start-deleted Trying to assign to a non-existing path.",
         "start-out-of-range path_start argument 1 invalid reference to (path) - requested 99 max is"},
        kMotionGame);
}

// --- Files, folders and the environment ------------------------------------------------------------

std::string WriteText(const std::string& name, const std::string& text)
{
    // The handle is kept in the global f because three separate statements need it. The file is
    // closed before the next row looks at it, so the text has been written out by then. The file
    // lands in the save area, which is why writing g.sav leaves the bundled file of that name
    // alone.
    return SetG("f", Call("file_text_open_write", {S(name)})) + Do(Call("file_text_write_string", {G("f"), S(text)})) +
           Do(Call("file_text_close", {G("f")}));
}
// The names of a listing, joined by commas.
std::string Listing(const std::string& mask, double attributes)
{
    // Fresh labels for every call, because two listings are placed in the same Create code and
    // fixed names would clash.
    const std::string loop = Label(), done = Label();
    // The first name starts the text without a comma, and each later one is added behind a comma
    // until file_find_next gives an empty string. The search is then closed, which the row
    // next-after-close relies on. With g.sav and h.sav saved and b.sav bundled the text has 3 * 5
    // + 2 = 17 characters, and b.sav begins at position 13.
    return SetG("all", Call("file_find_first", {S(mask), N(attributes)})) + loop + ": " + SetG("n", Call("file_find_next")) +
           G("n") + S("") + "set.v.v {eq}\nbt " + done + "\n" + SetG("all", Add(Add(G("all"), S(",")), G("n"))) + "b " + loop +
           "\n" + done + ": " + Do(Call("file_find_close"));
}
// Column first, then row, both from 0, read from the grid held in the global g. The rows load the
// file into g before they use it.
std::string Cell(double column, double row) { return Call("ds_grid_get", {G("g"), N(column), N(row)}); }

// Bundled files can be read, found and copied, but deleting or renaming one gives 0 and leaves it
// there. The steps build on one another: the saved files are written before the listings, and
// folder d is destroyed only after the listing that must show it. Commas are put around the listed
// names so that a search for ",d," cannot match inside a longer name such as bdir.
TEST_F(RecheckGapsGames, FilesFoldersListingsAndTheEnvironment)
{
    Bundle("bundled.txt", "from the bundle");
    Bundle("b.sav", "b");
    // The game later saves a file of the same name. A listing has to show the name once, with the
    // saved files ahead of the bundled ones.
    Bundle("g.sav", "shadowed");
    Bundle("bdir/inner.txt", "x");
    // The first row sets the width to 3, so the fourth cell of the last row is dropped, and the
    // empty line makes no row, which leaves 3 by 2. The first row ends with a carriage return and
    // a line break, the others with a line break alone. The doubled quotes stand for one, so that
    // cell holds three characters.
    Bundle("t.csv", "a,\"b,c\",d\r\n\n1,\"x\"\"y\",3,4\n");
    // Every row is a single quoted cell. The comma and the line break inside quotes belong to the
    // cell, so the grid is 1 by 3 and the last cell has 5 + 1 + 5 = 11 characters.
    Bundle("quoted.csv", "\"one\"\n\"two, with a comma\"\n\"three\nlines\"\n");
    // The second row has one cell of three; the missing ones keep the grid's number 0.
    Bundle("short.csv", "a,b,c\nd\n");
    // An empty file gives no grid at all: the answer is the same reference to -1 as for a missing
    // file.
    Bundle("empty.csv", "");
    // UTF-8 bytes outside ASCII, to show that the value reaches the game's strings unchanged. The
    // hex escapes end at the t because it is no hex digit; a letter from a to f there would be
    // read as part of the escape.
    env = {"RAVLIN_GAPS_VALUE=\xC3\xA9t\xC3\xA9"};
    Check(
        {
            // Bundle files are found but never changed.
            {"bundle-exists", Call("file_exists", {S("bundled.txt")}), "1"},
            {"bundle-delete", Pair(Call("file_delete", {S("bundled.txt")}), Call("file_exists", {S("bundled.txt")})), "0,1"},
            {"bundle-rename", Call("file_rename", {S("bundled.txt"), S("moved.txt")}), "0"},
            {"bundle-copy", Pair(Call("file_copy", {S("bundled.txt"), S("copies/c.txt")}), Call("file_exists", {S("copies/c.txt")})),
             "0,1"},
            Step(WriteText("s.txt", "save")),
            {"rename", Pair(Pair(Call("file_rename", {S("s.txt"), S("r.txt")}), Call("file_exists", {S("s.txt")})),
                            Call("file_exists", {S("r.txt")})),
             "1,0,1"},
            {"delete", Pair(Call("file_delete", {S("r.txt")}), Call("file_exists", {S("r.txt")})), "1,0"},
            {"copy-missing", Call("file_copy", {S("nosuch.txt"), S("made/by/copy.txt")}), "-1"},
            // Folders in the save area and in the bundle.
            {"folder-create", Pair(Call("directory_create", {S("d/e")}), Call("directory_exists", {S("d/e")})), "1,1"},
            {"folder-bundle", Call("directory_exists", {S("bdir")}), "1"},
            Step(WriteText("d/e/deep.sav", "x") + WriteText("g.sav", "g") + WriteText("h.sav", "h")),
            {"attributes", Pair(Pair(Call("file_attributes", {S("d"), N(0x37)}), Call("file_attributes", {S("g.sav"), N(16)})),
                                Call("file_attributes", {S("nosuch"), N(0x37)})),
             "16,0,0"},
            // Listings: the save area first, then bundle names not yet listed.
            Step(Listing("*.sav", 0)),
            {"listing-files", Call("string_length", {G("all")}), "17"},
            {"listing-last-bundle", Call("string_pos", {S("b.sav"), G("all")}), "13"},
            Step(Listing("*", 16)),
            {"listing-save-folder", Call("string_pos", {S(",d,"), Add(Add(S(","), G("all")), S(","))}) + N(0) + "set.v.v {gt}\nconv.b.v\n",
             "1"},
            {"listing-bundle-folder", Call("string_pos", {S(",bdir,"), Add(Add(S(","), G("all")), S(","))}) + N(0) + "set.v.v {gt}\nconv.b.v\n",
             "1"},
            {"listing-no-dots", Call("string_pos", {S(".,"), Add(G("all"), S(","))}), "0"},
            {"next-after-close", Add(S("<"), Add(Call("file_find_next"), S(">"))), "<>"},
            Step(Do(Call("directory_destroy", {S("d")}))),
            {"folder-destroyed", Pair(Call("directory_exists", {S("d")}), Call("file_exists", {S("d/e/deep.sav")})), "0,0"},
            // Name parts.
            {"path", Call("filename_path", {S("a\\b.txt")}), "a\\"},
            {"dir", Call("filename_dir", {S("a\\b.txt")}), "a"},
            {"dir-slash", Call("filename_dir", {S("x/y/z.txt")}), "x/y"},
            {"change-ext-folder-dot", Call("filename_change_ext", {S("rel.2\\a"), S(".ini")}), "rel.ini"},
            {"drive-relative", Add(S("<"), Add(Call("filename_drive", {S("x.txt")}), S(">"))), "<>"},
            {"path-of-missing", Add(S("<"), Add(Call("filename_path", {S("nosuch.txt")}), S(">"))), "<>"},
            // The command line and the environment.
            {"parameters", Pair(Call("parameter_count"), Call("parameter_string", {N(1)})), "3,-game"},
            {"parameter-past-end", Add(S("<"), Add(Call("parameter_string", {Call("parameter_count")}), S(">"))), "<>"},
            {"environment", Call("environment_get_variable", {S("RAVLIN_GAPS_VALUE")}), "\xC3\xA9t\xC3\xA9"},
            {"environment-unset", Add(S("<"), Add(Call("environment_get_variable", {S("RAVLIN_GAPS_UNSET")}), S(">"))), "<>"},
            // Comma-separated files: quoted sections, doubled quotes, short and empty rows.
            Step(SetG("g", Call("load_csv", {S("t.csv")}))),
            {"csv-size", Pair(Call("ds_grid_width", {G("g")}), Call("ds_grid_height", {G("g")})), "3,2"},
            {"csv-quoted-comma", Cell(1, 0), "b,c"},
            {"csv-doubled-quote", Call("string_pos", {S("x"), Cell(1, 1)}) + N(1) + "set.v.v {eq}\nconv.b.v\n", "1"},
            {"csv-doubled-quote-length", Call("string_length", {Cell(1, 1)}), "3"},
            {"csv-kind", Call("typeof", {Cell(0, 1)}), "string"},
            Step(SetG("g", Call("load_csv", {S("quoted.csv")}))),
            {"csv-quoted-rows", Pair(Call("ds_grid_width", {G("g")}), Call("ds_grid_height", {G("g")})), "1,3"},
            {"csv-quoted-line-end", Call("string_length", {Cell(0, 2)}), "11"},
            Step(SetG("g", Call("load_csv", {S("short.csv")}))),
            {"csv-short-row", Pair(Cell(0, 1), Cell(2, 1)), "d,0"},
            {"csv-empty", Call("load_csv", {S("empty.csv")}), "ref ds_grid -1"},
            {"csv-missing", Call("load_csv", {S("nosuch.csv")}), "ref ds_grid -1"},
            Step(Raised(Call("load_csv", {N(5)}), "csv-number")),
        },
        {"Unable to open source file nosuch.txt", "csv-number load_csv - parameter should be a filename"});
}

// --- Sprite hulls -----------------------------------------------------------------------------------

// Three opaque pixels at (5, 2), (1, 6) and (8, 6); a second frame clear.
const char* kHullSprites =
    "sprite s_tri 10 8\nrow ..........\nrow ..........\nrow .....w....\nrow ..........\nrow ..........\nrow ..........\n"
    "row .w......w.\nrow ..........\n"
    "row ..........\nrow ..........\nrow ..........\nrow ..........\nrow ..........\nrow ..........\nrow ..........\n"
    "row ..........\nsprite s_dot 4 4\nrow ....\nrow ....\nrow ..r.\nrow ....\n";

// Without a limit, or with one of 0 or below, the three pixels come back as they are. A limit of 2
// joins the neighbours (8, 6) and (5, 2), the closest pair at distance 5, into their middle (6.5,
// 4). A limit of 1 joins that with (1, 6) into (3.75, 5). A hull reduced this way can hold points
// that are no pixels of the sprite.
TEST_F(RecheckGapsGames, SpriteHullsFromTheirOpaquePixels)
{
    // Taken by value, so putting the sprite in front changes only the lambda's own list. An empty
    // list leaves the optional limit and frame out of the call altogether, which is a different
    // case from passing an undefined limit.
    const auto hull = [](const char* sprite, std::vector<std::string> more) {
        more.insert(more.begin(), Obj(sprite));
        return Call("sprite_get_convex_hull", more);
    };
    Check(
        {
            {"three", hull("s_tri", {}), "[ 8,6,5,2,1,6 ]"},
            {"no-limit", Pair(hull("s_tri", {N(-1)}), hull("s_tri", {N(0)})), "[ 8,6,5,2,1,6 ],[ 8,6,5,2,1,6 ]"},
            {"two", hull("s_tri", {N(2)}), "[ 6.50,4,1,6 ]"},
            {"one", hull("s_tri", {N(1)}), "[ 3.75,5 ]"},
            {"dot", hull("s_dot", {}), "[ 2,2 ]"},
            {"clear-frame", hull("s_tri", {N(-1), N(1)}), "[  ]"},
            {"frame-past-end", hull("s_tri", {N(-1), N(5)}), "[  ]"},
            {"undefined-limit", hull("s_tri", {Call("variable_global_get", {S("__none__")}), N(0)}), "[ 8,6,5,2,1,6 ]"},
        },
        {}, {.before = kHullSprites});
}

// --- Vertex buffers copied in bulk -----------------------------------------------------------------

// A red triangle (0, 0), (16, 0), (0, 16) in the position-and-colour format
// (12 bytes a vertex), written into the binary buffer b.
std::string TriangleBytes()
{
    // The buffer starts with size 0 and grows as the writes come in, ending with 3 * 12 = 36
    // bytes. Callers find it in the global b.
    std::string bytes = SetG("b", Call("buffer_create", {N(0), N(1), N(1)}));
    // Each vertex is written as x, y, colour, the same order in which Format declares its parts;
    // changing only one of the two would make the vertices read wrongly. The colour has red in its
    // lowest byte, so a drawn pixel reads as 255.
    for (const auto& [x, y] : {std::pair{0, 0}, {16, 0}, {0, 16}})
        bytes += Do(Call("buffer_write", {G("b"), N(8), N(x)})) + Do(Call("buffer_write", {G("b"), N(8), N(y)})) +
                 Do(Call("buffer_write", {G("b"), N(5), N(0xFF0000FF)}));
    return bytes;
}
// Leaves the format open. The caller has to follow it with vertex_format_end, store what that
// gives and only then begin another format, as the first step of the vertex test does for fmt and
// fmt8.
std::string Format() { return Do(Call("vertex_format_begin")) + Do(Call("vertex_format_add_position")) + Do(Call("vertex_format_add_colour")); }
// Pairs the number of vertices with the buffer's size in bytes. The size is what is allocated and
// not what is used: two 12-byte vertices can report 256 or 32768.
std::string Counts(const std::string& buffer)
{
    return Pair(Call("vertex_get_number", {buffer}), Call("vertex_get_buffer_size", {buffer}));
}
// Submits the buffer into a fresh 16 x 16 surface and reads a pixel inside
// the triangle and one outside.
std::string Drawn(const std::string& buffer)
{
    // The surface is cleared first, so a pixel outside the triangle reads as 0, and the target is
    // reset before the pixels are read. The triangle covers x + y below 16: (3, 3) is inside with
    // 6 and (13, 13) outside with 26. The result stays in the global px, since the surface is
    // freed before the row that prints it.
    return SetG("s", Call("surface_create", {N(16), N(16)})) + Do(Call("surface_set_target", {G("s")})) +
           Do(Call("draw_clear_alpha", {N(0), N(1)})) + Do(Call("vertex_submit", {buffer, N(4), N(-1)})) +
           Do(Call("surface_reset_target")) +
           SetG("px", Pair(Call("surface_getpixel", {G("s"), N(3), N(3)}), Call("surface_getpixel", {G("s"), N(13), N(13)}))) +
           Do(Call("surface_free", {G("s")}));
}

// Covers the ways to fill a vertex buffer without writing it vertex by vertex, and draws several
// of the results, because a right count alone would not show that the format and the bytes are
// usable.
TEST_F(RecheckGapsGames, VertexBuffersCopiedFromBytesAndFromOtherBuffers)
{
    // A hundred bytes hold 100 / 12 = 8 whole vertices, yet the buffer keeps all 100 bytes.
    // Updates from bytes count their offset in bytes: 24 bytes make two vertices, and the rest
    // written at 24 makes a third. Updates from a vertex buffer count in vertices, so writing one
    // at 3 behind three vertices gives four. The error rows cover a format of another shape, a
    // buffer copied onto itself, an offset inside a vertex and a byte buffer that does not exist.
    Check(
        {
            Step(Format() + SetG("fmt", Call("vertex_format_end")) + Do(Call("vertex_format_begin")) +
                 Do(Call("vertex_format_add_position")) + SetG("fmt8", Call("vertex_format_end")) + TriangleBytes()),
            Step(SetG("v", Call("vertex_create_buffer_from_buffer", {G("b"), G("fmt")}))),
            {"from-bytes", Counts(G("v")), "3,36"},
            Step(Drawn(G("v"))),
            {"from-bytes-drawn", G("px"), "255,0"},
            Step(SetG("big", Call("buffer_create", {N(100), N(0), N(1)})) +
                 Do(Call("buffer_fill", {G("big"), N(0), N(1), N(7), N(100)})) +
                 SetG("w", Call("vertex_create_buffer_from_buffer", {G("big"), G("fmt")}))),
            {"hundred-bytes", Counts(G("w")), "8,100"},
            Step(SetG("e", Call("vertex_create_buffer_from_buffer_ext", {G("b"), G("fmt"), N(12), N(2)}))),
            {"ext", Counts(G("e")), "2,256"},
            // Bytes over an ended empty buffer: it grows to hold them.
            Step(SetG("u", Call("vertex_create_buffer")) + Do(Call("vertex_begin", {G("u"), G("fmt")})) +
                 Do(Call("vertex_end", {G("u")})) + Do(Call("vertex_update_buffer_from_buffer", {G("u"), N(0), G("b"), N(0), N(24)}))),
            {"update-bytes", Counts(G("u")), "2,32768"},
            Step(Do(Call("vertex_update_buffer_from_buffer", {G("u"), N(24), G("b"), N(24)}))),
            {"update-rest", Counts(G("u")), "3,32768"},
            Step(Drawn(G("u"))),
            {"update-drawn", G("px"), "255,0"},
            // Whole vertices: a buffer never ended takes the source's format.
            Step(SetG("n", Call("vertex_create_buffer")) + Do(Call("vertex_update_buffer_from_vertex", {G("n"), N(0), G("v")}))),
            {"vertices", Counts(G("n")), "3,32768"},
            Step(Drawn(G("n"))),
            {"vertices-drawn", G("px"), "255,0"},
            Step(Do(Call("vertex_update_buffer_from_vertex", {G("n"), N(3), G("v"), N(1), N(1)}))),
            {"vertices-appended", Counts(G("n")), "4,32768"},
            Step(SetG("o", Call("vertex_create_buffer")) + Do(Call("vertex_begin", {G("o"), G("fmt8")})) +
                 Do(Call("vertex_end", {G("o")})) +
                 Raised(Call("vertex_update_buffer_from_vertex", {G("o"), N(0), G("v")}), "other-format") +
                 Raised(Call("vertex_update_buffer_from_vertex", {G("v"), N(0), G("v")}), "same-buffer") +
                 Raised(Call("vertex_update_buffer_from_buffer", {G("u"), N(2), G("b")}), "unaligned") +
                 Raised(Call("vertex_create_buffer_from_buffer", {N(999), G("fmt")}), "no-bytes")),
        },
        {"other-format vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex format",
         "same-buffer vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer",
         "unaligned vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element",
         "no-bytes vertex_create_buffer_from_buffer: specified buffer doesn't exists"});
}

// --- Flex lines --------------------------------------------------------------------------------------

std::string Tree(const std::string& json, double width, double height)
{
    // Replaces the global root and lays the tree out at once. Box reads from root, so each group
    // of rows begins with a step that calls Tree and sees only the latest tree.
    return SetG("root", Call("flexpanel_create_node", {Call("json_parse", {S(json)})})) +
           Do(Call("flexpanel_calculate_layout", {G("root"), N(width), N(height), N(0)}));
}
// Reads one child of root, counted from 0, as "left,top,width,height". Hidden children keep their
// number: in the hidden-first row the two visible ones are 1 and 2.
std::string Box(int child)
{
    // This is code text, so the position is asked for again in each of the four places that use it
    // below.
    const std::string position = Call("flexpanel_node_layout_get_position", {Call("flexpanel_node_get_child", {G("root"), N(child)})});
    return Pair(Pair(Call("struct_get", {position, S("left")}), Call("struct_get", {position, S("top")})),
                Pair(Call("struct_get", {position, S("width")}), Call("struct_get", {position, S("height")})));
}

// Lines break when the next child would pass the width. Two children of 40 take 80 and the third
// would need 120, so it starts the second line at top 20, the height of the tallest child above
// it. With a gap of 10 the second child starts at 50, and the second line at 10 + 10 = 20. A child
// of 150 in 100 is kept at its full width and the next one moves to a line of its own.
TEST_F(RecheckGapsGames, FlexChildrenWrapIntoLines)
{
    // A grow of 0.5 takes 0.5 of the free 100, which is 50; dividing by the total of 0.5 would
    // have given the child everything. In the column case the two heights of 20 do not fit in 30,
    // so the second child starts a new column at left 30, the width of the first. Children without
    // a height are stretched to the line, which is where the heights of 20 and 10 in the rows
    // without one come from.
    Check({
        // Three 40-wide children in 100: two lines, the second below the
        // first line's tallest child.
        Step(Tree("{\"width\":100,\"height\":100,\"flexDirection\":\"row\",\"flexWrap\":\"wrap\",\"alignContent\":\"flex-start\","
                  "\"alignItems\":\"flex-start\",\"nodes\":[{\"width\":40,\"height\":10},{\"width\":40,\"height\":20},{\"width\":40,\"height\":10}]}",
                  100, 100)),
        {"wrap-first-line", Box(1), "40,0,40,20"},
        {"wrap-second-line", Box(2), "0,20,40,10"},
        // Gaps between items and between lines.
        Step(Tree("{\"width\":100,\"height\":100,\"flexDirection\":\"row\",\"flexWrap\":\"wrap\",\"alignContent\":\"flex-start\","
                  "\"gap\":10,\"nodes\":[{\"width\":40,\"height\":10},{\"width\":40,\"height\":10},{\"width\":40,\"height\":10}]}",
                  100, 100)),
        {"gap-item", Box(1), "50,0,40,10"},
        {"gap-line", Box(2), "0,20,40,10"},
        // A child wider than the line stays alone in it.
        Step(Tree("{\"width\":100,\"height\":100,\"flexDirection\":\"row\",\"flexWrap\":\"wrap\",\"alignContent\":\"flex-start\","
                  "\"nodes\":[{\"width\":150,\"height\":10},{\"width\":40,\"height\":10}]}",
                  100, 100)),
        {"wide-alone", Box(0), "0,0,150,10"},
        {"after-wide", Box(1), "0,10,40,10"},
        // Without wrapping one line overflows.
        Step(Tree("{\"width\":100,\"height\":100,\"flexDirection\":\"row\",\"alignItems\":\"flex-start\","
                  "\"nodes\":[{\"width\":40,\"height\":10},{\"width\":40,\"height\":10},{\"width\":40,\"height\":10}]}",
                  100, 100)),
        {"no-wrap", Box(2), "80,0,40,10"},
        // A hidden first child takes no leading gap.
        Step(Tree("{\"width\":100,\"height\":20,\"flexDirection\":\"row\",\"gap\":10,"
                  "\"nodes\":[{\"display\":\"none\",\"width\":5},{\"width\":20},{\"width\":20}]}",
                  100, 20)),
        {"hidden-first", Pair(Box(1), Box(2)), "0,0,20,20,30,0,20,20"},
        // A grow total below 1 counts as 1; a percent basis of the inner width.
        Step(Tree("{\"width\":100,\"height\":10,\"flexDirection\":\"row\",\"nodes\":[{\"flexGrow\":0.5}]}", 100, 10)),
        {"half-grow", Box(0), "0,0,50,10"},
        Step(Tree("{\"width\":200,\"height\":10,\"flexDirection\":\"row\",\"nodes\":[{\"flexBasis\":\"50%\"},{\"width\":10}]}", 200, 10)),
        {"percent-basis", Box(0), "0,0,100,10"},
        // Wrapping in a column.
        Step(Tree("{\"width\":100,\"height\":30,\"flexDirection\":\"column\",\"flexWrap\":\"wrap\",\"alignContent\":\"flex-start\","
                  "\"alignItems\":\"flex-start\",\"nodes\":[{\"width\":30,\"height\":20},{\"width\":20,\"height\":20}]}",
                  100, 30)),
        {"column-wrap", Box(1), "30,0,20,20"},
    });
}

// --- Text drawn transformed, and what a game reads of its fonts -------------------------------------

// A block font: A and the space 4 x 4, B with a kerning pair after A.
const char* kBlockFont =
    "font f_blk face=Mono size=8 image=32x16\nglyph 32 16 0 4 4 4\nglyph 65 0 0 4 4 4\nglyph 66 8 0 4 4 4 k=65:2\n"
    "unused-font\n";
// Reads the surface in the global s, so the drawing has to be finished and the target reset first.
// The result is a colour number with red in the low byte: 255 for 0x0000FF.
std::string Pixel(double x, double y) { return Call("surface_getpixel", {G("s"), N(x), N(y)}); }
// Walks from the font information to its glyphs, then to the character by its own text such as
// "B", then to one measure. It expects the key to be there; the row info-no-kerning asks
// struct_exists instead, because A has no kerning member.
std::string Glyph(const std::string& info, const char* character, const char* key)
{
    return Call("struct_get", {Call("struct_get", {Call("struct_get", {info, S("glyphs")}), S(character)}), S(key)});
}

// Sprites and the block font are declared ahead of the Create code. Font slot 0 is f_blk and slot
// 1 is the unused font, which serves as the slot without a font: asking for its information gives
// undefined, while caching a glyph in it raises an error. Slot 99 is outside the table and raises
// the range error.
TEST_F(RecheckGapsGames, TransformedTextAndFontInformation)
{
    // Each text has its own area, so the pixels can be tested apart. At scale 2 the 4 x 4 glyph at
    // (2, 2) covers 2 to 10, so (8, 8) is drawn and (11, 3) is not. Turned by 90 at (20, 10) it
    // extends upwards, covering y 6 to 10. The text "A A" is 12 wide and wraps at 5; its second
    // line starts at 2 + 10 * 2 = 22, which puts (32, 24) on the glyph and (32, 12) in the space
    // between the lines.
    const std::string drawing =
        Do(Call("draw_clear_alpha", {N(0), N(1)})) + Do(Call("draw_set_font", {Obj("f_blk")})) +
        Do(Call("draw_set_colour", {N(0xFFFFFF)})) +
        Do(Call("draw_text_transformed", {N(2), N(2), S("A"), N(2), N(2), N(0)})) +
        Do(Call("draw_text_transformed", {N(20), N(10), S("A"), N(1), N(1), N(90)})) +
        Do(Call("draw_text_ext_transformed", {N(30), N(2), S("A A"), N(10), N(5), N(1), N(2), N(0)})) +
        Do(Call("draw_text_transformed_colour", {N(40), N(2), S("A"), N(1), N(1), N(0), N(0x0000FF), N(0x0000FF), N(0x0000FF),
                                                 N(0x0000FF), N(1)})) +
        Do(Call("draw_text_ext_transformed_colour", {N(50), N(2), S("A"), N(-1), N(-1), N(1), N(1), N(0), N(0xFF0000),
                                                     N(0xFF0000), N(0xFF0000), N(0xFF0000), N(1)}));
    // Every character is 4 wide, so "A A A" measures 20 unwrapped. With the limit rounded to 12 it
    // takes two lines: 12 wide and 10 + 4 = 14 high. A limit of -0.4 rounds to 0, where not even
    // one character fits. An alignment of 5 is not accepted and leaves 0. The file font reports x
    // as -1 for Q until font_cache_glyph has placed character 81, after which both ways of asking
    // must agree.
    Check(
        {
            Step(SetG("s", Call("surface_create", {N(64), N(32)})) + Do(Call("surface_set_target", {G("s")})) + drawing +
                 Do(Call("surface_reset_target"))),
            {"scaled", Pair(Pixel(8, 8), Pixel(11, 3)), "16777215,0"},
            {"rotated", Pair(Pixel(22, 8), Pixel(22, 12)), "16777215,0"},
            {"ext-wrapped", Pair(Pixel(32, 24), Pixel(32, 12)), "16777215,0"},
            {"colour", Pixel(42, 4), "255"},
            {"ext-colour", Pixel(52, 4), std::to_string(0xFF0000)},
            // Measures: a width of 11.5 rounds to 12, which holds "A A".
            {"width-ext-rounded", Call("string_width_ext", {S("A A A"), N(-1), N(11.5)}), "12"},
            {"height-ext", Call("string_height_ext", {S("A A A"), N(10), N(11.5)}), "14"},
            {"width-ext-unwrapped", Call("string_width_ext", {S("A A A"), N(-1), N(-1)}), "20"},
            {"width-ext-nothing-fits", Call("string_width_ext", {S("A"), N(-1), N(-0.4)}), "0"},
            Step(Do(Call("draw_set_halign", {N(5)})) + Do(Call("draw_set_font", {N(-1)}))),
            {"halign", Call("draw_get_halign"), "0"},
            {"font-builtin", Call("draw_get_font"), "ref font -1"},
            // Information of a data font, a sprite font and a font file.
            Step(SetG("info", Call("font_get_info", {Obj("f_blk")}))),
            {"info-name", Pair(Call("struct_get", {G("info"), S("name")}), Call("struct_get", {G("info"), S("size")})), "Mono,8"},
            {"info-kinds", Pair(Call("struct_get", {G("info"), S("freetype")}), Call("struct_get", {G("info"), S("spriteIndex")})),
             "0,ref sprite -1"},
            {"info-glyph", Pair(Pair(Glyph(G("info"), "B", "x"), Glyph(G("info"), "B", "w")), Glyph(G("info"), "B", "shift")),
             "8,4,4"},
            {"info-kerning", Glyph(G("info"), "B", "kerning"), "[ 65,2 ]"},
            {"info-no-kerning", Call("struct_exists", {Call("struct_get", {Call("struct_get", {G("info"), S("glyphs")}), S("A")}),
                                                       S("kerning")}),
             "0"},
            Step(SetG("sf", Call("font_add_sprite", {Obj("s_dot"), N(48), N(0), N(0)}))),
            {"sprite-font-glyph", Call("struct_get_names", {Call("struct_get", {Call("struct_get", {Call("font_get_info", {G("sf")}), S("glyphs")}), S("0")})}),
             "[ \"char\" ]"},
            Step(SetG("ft", Call("font_add", {S("DejaVuSans"), N(12), N(0), N(0), N(32), N(127)}))),
            {"file-font-uncached", Pair(Call("struct_get", {Call("font_get_info", {G("ft")}), S("freetype")}),
                                        Glyph(Call("font_get_info", {G("ft")}), "Q", "x")),
             "1,-1"},
            Step(SetG("cached", Call("font_cache_glyph", {G("ft"), N(81)}))),
            {"file-font-cached", Call("struct_get", {G("cached"), S("x")}) + Glyph(Call("font_get_info", {G("ft")}), "Q", "x") +
                                     "set.v.v {eq}\nconv.b.v\n",
             "1"},
            {"empty-slot-info", Call("typeof", {Call("font_get_info", {N(1)})}), "undefined"},
            Step(Raised(Call("font_cache_glyph", {N(1), N(65)}), "cache-empty-slot") +
                 Raised(Call("font_get_info", {N(99)}), "info-out-of-range")),
        },
        {"cache-empty-slot trying to get texture from non-existing font",
         "info-out-of-range font_get_info argument 1 invalid reference to (font) - requested 99 max is"},
        {.before = std::string(kHullSprites) + kBlockFont});
}

// --- Deep calls -------------------------------------------------------------------------------------

// deep(n, a, b, c, d, e, f, g, h): 0 at n = 0, else n + a + ... + h +
// deep(n - 1, ...), with a local of its own checked after the call: every
// frame keeps values of its own on the value stack while the calls below it
// make the stack grow, and finds them where they were after the return.
std::string DeepScript()
{
    std::string args, sum = "push.v $argument0$ {argument}\n";
    for (int i = 1; i <= 8; ++i) {
        args += "push.v $argument" + std::to_string(i) + "$ {argument}\n";
        // The sum starts from argument 0 and takes in the other eight one at a time, so each frame
        // contributes n + a + ... + h.
        sum += "push.v $argument" + std::to_string(i) + "$ {argument}\nadd.v.v\n";
    }
    // Arguments are pushed from the last to the first. Argument 8 goes first here, and n - 1 is
    // pushed right before the call so that it becomes argument 0.
    std::string passed;
    for (int i = 8; i >= 1; --i) passed += "push.v $argument" + std::to_string(i) + "$ {argument}\n";
    // The sum is left on the stack below the nine arguments, and add.v.v joins it to the call's
    // result, so a stack that moved without its content would spoil the total. The local mine is
    // compared with argument 0 only after the return; if they differ, -1000000000 is added, which
    // no expected total could hide. At n = 0 the script returns before it touches any of this.
    return "script deep 9\npush.v $argument0$ {argument}\npush.d 0\nconv.d.v\nset.v.v {le}\nbf more\npush.d 0\nconv.d.v\nret.v\n"
           "more: push.v $argument0$ {argument}\npop.v.v $mine$ {local}\n" + sum + passed +
           "push.v $argument0$ {argument}\npush.d 1\nconv.d.v\nsub.v.v\ncall.i vxl_Script_deep {argc=9}\nadd.v.v\n"
           "push.l.v $mine$\npush.v $argument0$ {argument}\nset.v.v {eq}\nbt same\npush.d -1000000000\nconv.d.v\nadd.v.v\n"
           "same: ret.v\nend\n";
}

// For n = 10 the formula gives 55 + 360 = 415, and for n = 3000 it gives 4501500 + 108000 =
// 4609500. The same rows run under both values of the setting and must give the same answers.
TEST_F(RecheckGapsGames, DeepCallsGrowTheValueStack)
{
    // Passes 1 to 8 as a to h, which add up to the 36 per level in the formula.
    const auto deep = [](double n) {
        std::vector<std::string> args = {N(n)};
        for (int i = 1; i <= 8; ++i) args.push_back(N(i));
        return Call("vxl_Script_deep", args);
    };
    // n + 36 per level: n (n + 1) / 2 + 36 n.
    for (const char* loop : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        // Adds the setting to any failure message, since both rounds print the same row names.
        SCOPED_TRACE(loop);
        env = {loop};
        // In the row deep a 7 already lies on the caller's stack when the calls begin and must
        // still be there to be added afterwards. The row deep-again repeats the depth in the same
        // game, after the stack has been that deep once.
        Check({
                  {"shallow", deep(10), "415"},
                  {"deep", Add(N(7), deep(3000)), std::to_string(7 + 3000 * 3001 / 2 + 36 * 3000)},
                  {"deep-again", deep(3000), std::to_string(3000 * 3001 / 2 + 36 * 3000)},
              },
              {}, {.before = DeepScript()});
    }
}

// --- Gamepad mappings --------------------------------------------------------------------------------

// Line n of the listed mappings (0: the newest).
std::string MappingLineAt(int n)
{
    return Call("array_get", {Call("string_split", {Call("gamepad_get_hardware_mappings"), Call("chr", {N(10)})}), N(n)});
}

// No pad can reach the program here: mappings show as the list a game
// reads, from the built-in table, the file beside the game and the
// environment, newest first.
TEST_F(RecheckGapsGames, GamepadMappingsFromTheTableTheFileAndTheEnvironment)
{
    // Comments and empty lines are skipped, and a line without commas is reported without stopping
    // the rest. The first mapping ends with a carriage return, which must not end up in the
    // result; its unknown name foo is dropped, and its platform is listed in lower case. The
    // second mapping comes later in the file, so it is listed ahead of the first.
    Bundle("gamecontrollerdb.txt",
           "# a comment\n\n0300000000000000aaaa000000000000,File Pad,a:b0,foo:b1,platform:Linux,\r\nbad line without commas\n"
           "0300000000000000bbbb000000000000,File Pad 2,b:b1,righty:a3~,platform:Windows,\n");
    // Names no platform, yet the listed line carries platform:Windows. The file is read only when
    // the game asks for it, unlike the one above.
    Bundle("more.txt", "0300000000000000dddd000000000000,More Pad,start:b7\n");
    // The parts are given out of order to show that the list has an order of its own: the platform
    // first, then dpup, dpdown, leftx and +lefty. The value q3 cannot be read and is reported, and
    // the empty value after back is dropped; neither costs the rest of the mapping.
    env = {"SDL_GAMECONTROLLERCONFIG=0300000000000000cccc000000000000,Env Pad,leftx:a0~,dpup:-a1,dpdown:h0.4,+lefty:b3,"
           "x:q3,back:,platform:Windows,"};
    Check(
        {
            {"env-newest", MappingLineAt(0),
             "0300000000000000cccc000000000000,Env Pad,platform:Windows,dpup:-a1,dpdown:h0.4,leftx:a0~,+lefty:b3,"},
            {"file-second", MappingLineAt(1), "0300000000000000bbbb000000000000,File Pad 2,platform:Windows,b:b1,righty:a3~,"},
            {"file-first", MappingLineAt(2), "0300000000000000aaaa000000000000,File Pad,platform:linux,a:b0,"},
            {"table-xinput", Call("string_pos", {Add(Call("chr", {N(10)}), S("xinput,XInput Controller,")), Call("gamepad_get_hardware_mappings")}) + N(0) +
                                 "set.v.v {gt}\nconv.b.v\n",
             "1"},
            Step(Do(Call("gamepad_add_hardware_mapping_from_string", {S("two,words,")})) +
                 Do(Call("gamepad_add_hardware_mapping_from_string", {S("one,comma")}))),
            {"string-added", MappingLineAt(0), "two,words,platform:Windows,"},
            {"file-added", Call("gamepad_add_hardware_mapping_from_file", {S("more.txt")}), "1"},
            {"file-added-line", MappingLineAt(0), "0300000000000000dddd000000000000,More Pad,platform:Windows,start:b7,"},
            {"file-missing", Call("gamepad_add_hardware_mapping_from_file", {S("nosuch.txt")}), "0"},
            {"empty-slot", Pair(Call("gamepad_get_mapping", {N(0)}), Call("gamepad_get_guid", {N(0)})), "no mapping,none"},
            {"no-pad", Pair(Call("gamepad_get_mapping", {N(99)}), Call("gamepad_get_guid", {N(-1)})),
             "device index out of range,device index out of range"},
        },
        {"Unable to parse mapping string - bad line without commas", "Unable to parse mapping string - one,comma",
         "Unable to parse gamepad mapping value - q3"});
}

// --- Source lines -----------------------------------------------------------------------------------

// The debug-information file beside the game gives the Create code (code
// entry 0) a source text of three lines; every instruction of it sits in
// the third line. A caught error names that line, and so does its stack.
TEST_F(RecheckGapsGames, ErrorsNameTheLinesOfTheDebugInformationsSourceText)
{
    // The 20 is a place in the text: the first two lines take 9 characters each with their line
    // breaks, so the third starts at 18 and 20 lies in it.
    const std::vector<uint8_t> debug = DebugInfo_WriteSources({{"line one\nline two\nline three\n", {{0, 20}}}});
    // Calling real on "abc" raises the error. The handler prints it, and the line member is then
    // read from e into a global, so the second row can print it apart from the try block. The
    // first row is used again below with another expected line number.
    const std::vector<Row> rows = {Step(Try(Do(Call("real", {S("abc")})), "caught") +
                                        SetG("caught", Call("struct_get", {Var("e"), S("line")}))),
                                   {"line", G("caught"), "3"}};
    // The file carries the game file's name with another extension. It is copied through iterators
    // because the bytes may contain zeros, at which a plain character pointer would stop.
    Bundle("t.qzdebug", std::string(debug.begin(), debug.end()));
    // The extra line is the stack part of the printed error, so the number is checked in two
    // places: the line member and the stack text.
    Check(rows, {"ctl_create (line 3)"});
    // A debug entry offset past the file's end is passed over.
    std::vector<uint8_t> damaged = debug;
    // Four equal bytes make the same huge offset, 0xF0F0F0F0, in either byte order, far past the
    // end of this small file.
    for (int i = 0; i < 4; ++i) damaged[28 + i] = 0xF0;
    Bundle("t.qzdebug", std::string(damaged.begin(), damaged.end()));
    Check({rows[0], {"line", G("caught"), "0"}});
    // Without the file there is no line to name.
    std::filesystem::remove(Path("t.qzdebug"));
    // Builds the same Create code directly and not through Check: only the code of the rows is
    // used, so the 3 expected in the second row is not compared here.
    Write("t.win", "project Test\nspeed 60\ncode ctl_create\n" + PrintRows(rows) + Do(Call("game_end")) +
                       "end\nobject o_ctl\nevent 0 0 ctl_create\nroom r0\ninstance o_ctl 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_NE(std::string::npos, run.out.find("line 0\n")) << run.out;
}

}  // namespace
}  // namespace recheck_gaps_games_test
}  // namespace program_test
