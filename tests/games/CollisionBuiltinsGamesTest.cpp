// The collision built-ins in games run by the real program: arrays of
// targets, the list forms in the order found and nearest first, the
// degenerate circle, not-me from a struct, and the handle and list errors.
#include "GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace collision_builtins_games_test {
namespace {

// The number stays text, so "-3" or "20" reaches the assembly exactly as written. The conversion
// to a variable value follows because the calls here are given their arguments in that form.
std::string Number(const std::string& n) { return "push.d " + n + "\nconv.d.v\n"; }

// self.variable = name(args...), the arguments given as the code pushing each.
std::string Ask(const std::string& variable, const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    // Arguments are pushed last to first, so the first one ends up on top of the stack: for {A, B}
    // the text is B, A, then the call with argc=2. Changing this order would swap the arguments of
    // each call built here.
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npop.v.v $" + variable + "$ {self}\n";
}

std::vector<std::string> Numbers(const std::vector<std::string>& values)
{
    std::vector<std::string> pushes;
    for (const std::string& v : values) pushes.push_back(Number(v));
    return pushes;
}

// self.variable = an array of the pushed elements.
std::string MakeArray(const std::string& variable, const std::vector<std::string>& elements)
{
    std::string text = Ask(variable, "array_create", {Number("0")});
    // The element is pushed before the array because the array is array_push's first argument and
    // so has to be on top. The call's own result is dropped by popz, which keeps the stack level
    // however many elements there are.
    for (const std::string& e : elements)
        text += e + "push.v $" + variable + "$ {self}\ncall.i array_push {argc=2}\npopz.v\n";
    return text;
}

std::string Self(const std::string& variable) { return "push.v $" + variable + "$ {self}\n"; }

// Shows list entries [first, first + count).
std::string ShowEntries(const std::string& tag, int first, int count)
{
    std::string text;
    // Each entry is copied into a variable named after its index in the list, so entries 4 to 7
    // become e4 to e7 and don't overwrite e0 to e3 from an earlier call. The list must already be
    // in self.l.
    for (int k = first; k < first + count; ++k)
        text += Ask("e" + std::to_string(k), "ds_list_find_value", {Self("l"), Number(std::to_string(k))});
    std::vector<std::string> names;
    for (int k = first; k < first + count; ++k) names.push_back("e" + std::to_string(k));
    return text + Show(tag, names);
}

// Objects: 0 o_a and 1 o_b (16 x 16 boxes), 2 o_ctl (no sprite), whose
// Create runs `checks` after the others were made. a1 at (100, 100) runs
// `a1Code` as its creation code; the room's creation code runs `roomCode`
// with a struct as self. A tile layer holds a 3 x 1 tilemap of 16-pixel
// cells at (0, 0) whose middle cell alone shows a tile.
std::string Game(const std::string& checks, const std::string& a1Code = "", const std::string& roomCode = "")
{
    // The boxes cover x 100 to 116 (a1), 140 to 156 (b1), 200 to 216 (b2) and 320 to 336 (a2), all
    // from y 100 to 116. The expected hits below depend on these places, on the order of the
    // instance lines and on the object indices, so moving or reordering anything here changes
    // them.
    return "project Test\nroom-order 0\nsprite s_box 16 16 frames=1\nsprite s_tiles 32 16 frames=1\n"
           "tileset t_ground 1 16 16 tiles=2 columns=2\n" + Code("ctl_create", checks) +
           Code("a1_code", a1Code) + Code("room_code", roomCode) +
           "object o_a sprite=0\nobject o_b sprite=0\nobject o_ctl\nevent 0 0 ctl_create\n"
           "room r0 code=room_code\n"
           "instance 0 100001 x=100 y=100 code=a1_code\ninstance 0 100002 x=320 y=100\n"
           "instance 1 100003 x=140 y=100\ninstance 1 100004 x=200 y=100\ninstance 2 100005\n"
           "layer Ground 1 type=4\nlayer-tiles 0 3 1\ntile-row 0 1 0\n";
}

class CollisionBuiltinGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& description)
    {
        Write("t.win", description);
        return Run({"-game", "t.win", "-headless"});
    }
};

using Lines = std::vector<std::string>;

TEST_F(CollisionBuiltinGames, ArraysListsAndTheDegenerateCircle)
{
    // The ellipse is centred on (200, 110) with half-axes 200 and 20, wide enough to reach all
    // four boxes. At a2's left edge, x=320, it still spans about y 94 to 126. The target -3 stands
    // for every instance.
    const std::vector<std::string> ellipse = Numbers({"0", "90", "400", "130", "-3", "0", "0"});
    auto listCall = [&](const std::string& variable, const std::string& ordered) {
        std::vector<std::string> args = ellipse;
        args.push_back(Self("l"));
        args.push_back(Number(ordered));
        return Ask(variable, "collision_ellipse_list", args);
    };
    // Object 1 has no box at (105, 105), so "both" gives a hit only if the search goes on past its
    // first element to object 0. "misses" holds object 1 alone and must come back as noone, -4.
    std::string checks = MakeArray("both", Numbers({"1", "0"})) + MakeArray("misses", Numbers({"1"}));
    checks += Ask("first", "collision_point", {Number("105"), Number("105"), Self("both"), Number("0"), Number("0")});
    checks += Ask("none", "collision_point", {Number("105"), Number("105"), Self("misses"), Number("0"), Number("0")});
    checks += Show("array", {"first", "none"});
    // Both calls fill the same list without clearing it between them: the unordered call leaves
    // entries 0 to 3 and the ordered one adds 4 to 7. This is why the entries are shown in two
    // ranges, and why a returned list size would read 8 the second time.
    checks += Ask("l", "ds_list_create", {}) + listCall("found", "0") + listCall("again", "1");
    checks += Show("counts", {"found", "again"}) + ShowEntries("found", 0, 4) + ShowEntries("nearest", 4, 4);
    // Three shapes shrunk to the single spot (108, 108) inside a1. Only the point query is
    // expected to hit; the circle of radius 0 and the rectangle without area find nothing.
    checks += Ask("circle", "collision_circle", Numbers({"108", "108", "0", "0", "0", "0"}));
    checks += Ask("rect", "collision_rectangle", Numbers({"108", "108", "108", "108", "0", "0", "0"}));
    checks += Ask("point", "collision_point", Numbers({"108", "108", "0", "0", "0"}));
    checks += Show("degenerate", {"circle", "rect", "point"});
    // The same code runs twice with not-me set. As a1's creation code it excludes a1, the only box
    // over the point, and so finds nothing; in the room's creation code self is a struct, so a1 is
    // found.
    const std::string notMe = Ask("m", "collision_point", Numbers({"108", "108", "0", "0", "1"}));
    const ProgramRun run = Play(Game(checks, notMe + Show("instance", {"m"}), notMe + Show("struct", {"m"})));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string a1 = "ref instance 100001", a2 = "ref instance 100002";
    const std::string b1 = "ref instance 100003", b2 = "ref instance 100004", noone = "ref instance -4";
    EXPECT_EQ(Lines{a1 + " " + noone}, Tagged(run.out, "array")) << run.out;
    EXPECT_EQ(Lines{"4 4"}, Tagged(run.out, "counts")) << "the count appended, not the list's size\n" << run.out;
    EXPECT_EQ(Lines{a1 + " " + a2 + " " + b1 + " " + b2}, Tagged(run.out, "found")) << run.out;
    // Measured along x from the ellipse's centre at 200, the instances lie 0 (b2), 60 (b1), 100
    // (a1) and 120 (a2) away. This order differs from the unordered one, so the two results can't
    // be mistaken for each other.
    EXPECT_EQ(Lines{b2 + " " + b1 + " " + a1 + " " + a2}, Tagged(run.out, "nearest")) << run.out;
    EXPECT_EQ(Lines{noone + " " + noone + " " + a1}, Tagged(run.out, "degenerate")) << run.out;
    EXPECT_EQ(Lines{noone}, Tagged(run.out, "instance")) << run.out;
    EXPECT_EQ(Lines{a1}, Tagged(run.out, "struct")) << "not-me means nothing to a struct\n" << run.out;
}

// pushref of a tilemap (kind code 0x100000C) with the element id.
std::string Tilemap(int element) { return "pushref " + std::to_string((12 << 24) | element) + "\n"; }

TEST_F(CollisionBuiltinGames, ATilemapReferenceAnswersForItselfWhereItShowsATile)
{
    // Element ids are handed out as the room starts: the array tries the
    // first ten, and the one that hits is asked again on its own.
    std::vector<std::string> elements;
    // Ids in this range that belong to no tilemap must count as misses and not raise, or the run
    // would not reach its exit code of 0. If more elements were created before the tilemap, the
    // range might have to grow.
    for (int e = 0; e < 10; ++e) elements.push_back(Tilemap(e));
    std::string checks = MakeArray("maps", elements);
    // The middle cell covers x 16 to 32 and y 0 to 16, so (20, 8) lies on its tile. What is stored
    // in "found" is the reference itself, which the later calls pass back as their target.
    checks += Ask("found", "collision_point", {Number("20"), Number("8"), Self("maps"), Number("0"), Number("0")});
    checks += Ask("point", "collision_point", {Number("20"), Number("8"), Self("found"), Number("0"), Number("0")});
    // x=4 is in the left cell, inside the tilemap but without a tile, so being within its bounds
    // is not enough for a hit.
    checks += Ask("empty", "collision_point", {Number("4"), Number("8"), Self("found"), Number("0"), Number("0")});
    // Only the strip from x 30 to 32 overlaps the tile; the rest of the rectangle lies over the
    // empty right cell.
    checks += Ask("rect", "collision_rectangle",
                  {Number("30"), Number("2"), Number("40"), Number("6"), Self("found"), Number("0"), Number("0")});
    checks += Ask("line", "collision_line",
                  {Number("0"), Number("8"), Number("100"), Number("8"), Self("found"), Number("0"), Number("0")});
    // At y=20 the line runs below the tilemap, whose single row ends at y=16.
    checks += Ask("past", "collision_line",
                  {Number("0"), Number("20"), Number("100"), Number("20"), Self("found"), Number("0"), Number("0")});
    const ProgramRun run = Play(Game(checks + Show("map", {"found", "point", "rect", "line"}) +
                                     Show("misses", {"empty", "past"})));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Lines shown = Tagged(run.out, "map");
    ASSERT_EQ(1u, shown.size()) << run.out;
    const std::string kind = "ref tilemap ";
    // A starts-with check. Had the array found nothing, the line would begin with "ref instance
    // -4" and the test would stop here, before an id is cut out of it.
    ASSERT_EQ(0u, shown[0].rfind(kind, 0)) << run.out;
    // The search for the space starts after the prefix, whose own spaces would otherwise end it
    // early. From "ref tilemap 3 ref tilemap 3 ..." this keeps "ref tilemap 3".
    const std::string found = shown[0].substr(0, shown[0].find(' ', kind.size()));
    EXPECT_EQ(found + " " + found + " " + found + " " + found, shown[0]) << run.out;
    EXPECT_EQ(Lines{"ref instance -4 ref instance -4"}, Tagged(run.out, "misses")) << run.out;
}

TEST_F(CollisionBuiltinGames, HandlesOfOtherKindsAndMissingListsRaise)
{
    // The top byte of the pushed value is the kind and the rest the index, as in Tilemap. The
    // messages print the kind with 0x1000000 added: kind 1 gives 0x1000001, which is 16777217.
    const std::string sprite = "pushref 0x01000000\n";  // sprite 0: kind 16777217
    // The array case puts a valid object before the sprite, so a bad handle must raise from inside
    // an array too. The last case names list 99, which the game never creates.
    struct Case {
        const char* message;
        std::string call;
    } cases[] = {
        {"collision_point being called with handle that isn't a tilemap, instance or object 16777217",
         Ask("r", "collision_point", {Number("1"), Number("1"), sprite, Number("0"), Number("0")})},
        {"Collision test being called with handle that isn't a tilemap, instance or object 16777217",
         Ask("r", "collision_circle", {Number("1"), Number("1"), Number("4"), sprite, Number("0"), Number("0")})},
        {"collision_line_list being called with handle that isn't a tilemap, instance or object 16777217",
         MakeArray("t", {Number("0"), sprite}) + Ask("l", "ds_list_create", {}) +
             Ask("r", "collision_line_list", {Number("0"), Number("0"), Number("9"), Number("9"), Self("t"), Number("0"),
                                              Number("0"), Self("l"), Number("0")})},
        {"Data structure with index does not exist.",
         Ask("r", "collision_point_list", Numbers({"1", "1", "-3", "0", "0", "99", "0"}))},
    };
    // Each case gets a run of its own, since the error keeps the rest of the Create code from
    // running. The "after" line follows the call in that same code, so its absence shows that the
    // call did not return.
    for (const Case& c : cases) {
        const ProgramRun run = Play(Game(c.call + Show("after", {"r"})));
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
        EXPECT_EQ(Lines{}, Tagged(run.out, "after")) << "the error ends the call\n" << run.out;
    }
}

}  // namespace
}  // namespace collision_builtins_games_test
}  // namespace program_test
