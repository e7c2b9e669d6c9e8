// The room and view boundary events through the real program: which
// instances get Outside Room, Intersect Boundary, Outside View and Boundary
// View in which steps, by their boxes or, without a sprite, by their
// positions, with plain and turned cameras and a view without one.
#include "RunProgram.h"

#include <map>
#include <sstream>

namespace program_test {
namespace view_events_program_test {
namespace {

// Code entry NAME printing "TEXT x y".
std::string Say(const std::string& name, const std::string& text)
{
    return "code " + name + "\npush.v $y$ {self}\npush.v $x$ {self}\npush.s \"" + text +
           " {0} {1}\"\nconv.s.v\ncall.i show_debug_message {argc=3}\npopz.v\nend\n";
}

// Create: hspeed as given and the game's end by alarm 0 after `frames` steps.
std::string Create(const std::string& name, double hspeed, int frames)
{
    return "code " + name + "\npush.d " + std::to_string(hspeed) + "\nconv.d.v\npop.v.v $hspeed$ {self}\npush.i " +
           std::to_string(frames + 1) + "\nconv.i.v\npush.i 0\nconv.i.v\ncall.i alarm_set {argc=2}\npopz.v\nend\n" +
           "code quit\ncall.i game_end {argc=0}\npopz.v\nend\n";
}

// Object NAME whose events print "<NAME> <event> x y".
std::string Reporter(const std::string& name, const std::string& keys, const std::vector<std::pair<int, std::string>>& events)
{
    std::string d;
    for (const auto& [number, label] : events) d += Say(name + "_" + label, name + " " + label);
    d += "object " + name + keys + "\n";
    for (const auto& [number, label] : events) d += "event 7 " + std::to_string(number) + " " + name + "_" + label + "\n";
    return d;
}

// How often each printed line came, "line*count" joined by "|".
std::string Counted(const std::string& out, const std::string& prefixes)
{
    std::map<std::string, int> seen;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && prefixes.find(line[0]) != std::string::npos && line[1] == ' ') ++seen[line];
    std::string text;
    for (const auto& [line, count] : seen) text += line + "*" + std::to_string(count) + "|";
    return text;
}

// The positions (x) at which "o <label>" was printed, in order.
std::string Steps(const std::string& out, const std::string& label)
{
    std::string xs;
    std::istringstream lines(out);
    const std::string head = "o " + label + " ";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(head, 0) == 0) xs += line.substr(head.size(), line.find(' ', head.size()) - head.size()) + " ";
    return xs;
}

class ViewEventsGame : public ProgramTest {};

// A 16 x 16 sprite centred on its position walks right by 4 from x 296 to
// 420 through view 0 (0, 0, 320, 240) of a room 400 wide: its box, x - 8 to
// x + 8, straddles the view's right edge at x 316 to 328, lies beyond it from
// 332 on, crosses the room's edge from 396 and leaves the room at 412 (not
// at 404, where its position does).
TEST_F(ViewEventsGame, AWalkingBoxMeetsTheViewEdgeThenLeavesTheViewAndTheRoom)
{
    Write("t.win", "project Test\nspeed 60\nsprite s 16 16 ox=8 oy=8 frames=1 masks=1\n" + Create("create", 4, 32) +
                       Reporter("o", " sprite=0", {{0, "or"}, {1, "ib"}, {40, "ov"}, {50, "bv"}}) +
                       "event 0 0 create\nevent 2 0 quit\nroom r0 width=400 height=240\n"
                       "view x=0 y=0 w=320 h=240 px=0 py=0 pw=320 ph=240\ninstance 0 100001 x=292 y=100\n"
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    std::string outside, crossing;
    for (int x = 332; x <= 420; x += 4) outside += std::to_string(x) + " ";
    for (int x = 396; x <= 420; x += 4) crossing += std::to_string(x) + " ";
    EXPECT_EQ("316 320 324 328 ", Steps(run.out, "bv"));
    EXPECT_EQ(outside, Steps(run.out, "ov"));
    EXPECT_EQ("412 ", Steps(run.out, "or"));
    EXPECT_EQ(crossing, Steps(run.out, "ib"));
}

// View 0 shows (0, 0, 200, 200) turned by 45 degrees: a diamond about
// (100, 100) whose axis bounds reach -41 and 241; view 1 has no camera and
// the bounds (0, 0, 0, 0). "a" has no sprite and stands at its position; "b"
// is a 16 x 16 box from its position. Two steps run.
TEST_F(ViewEventsGame, TurnedCamerasCutCornersAndAViewWithoutACameraIsThePointZero)
{
    const std::vector<std::pair<int, std::string>> events = {{40, "ov0"}, {50, "bv0"}, {41, "ov1"}, {51, "bv1"}};
    Write("t.win", "project Test\nspeed 60\nsprite s 16 16 frames=1 masks=1\n" + Create("create", 0, 2) + Reporter("a", "", events) +
                       Reporter("b", " sprite=0", events) + "object clock\nevent 0 0 create\nevent 2 0 quit\n"
                       "code rc\npush.s \"room code\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\nend\n"
                       "room r0 width=400 height=400 code=rc\nview x=0 y=0 w=200 h=200 pw=200 ph=200 angle=45\n"
                       "instance 0 100001 x=100 y=100\ninstance 0 100002 x=10 y=10\ninstance 0 100003 x=0 y=0\n"
                       "instance 1 100004 x=100 y=100\ninstance 1 100005 x=10 y=10\ninstance 1 100006 x=20 y=20\n"
                       "instance 1 100007 x=-8 y=-8\ninstance 2 100008\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("a ov0 0 0*2|a ov0 10 10*2|a ov1 10 10*2|a ov1 100 100*2|"
              "b bv0 20 20*2|b bv1 -8 -8*2|b ov0 -8 -8*2|b ov0 10 10*2|b ov1 10 10*2|b ov1 100 100*2|b ov1 20 20*2|",
              Counted(run.out, "ab"));
    // The angle came with the room's creation code, which still runs.
    EXPECT_NE(std::string::npos, run.out.find("room code\n"));
}

}  // namespace
}  // namespace view_events_program_test
}  // namespace program_test
