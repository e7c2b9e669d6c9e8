// Physics rooms in games run by the real program, frames counted: bodies
// fall and rest, worlds step by the update and game speeds, collision
// events come one each way per pair, categories decide who collides, and
// the phy_* variables and built-ins read and move bodies.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/CaptureCompare.h"

#include <cmath>
#include <cstdlib>

namespace program_test {
namespace physics_games_test {
namespace {

using Lines = std::vector<std::string>;

// A box of 16 x 16 pixels around its origin and a floor of 200 x 16.
constexpr const char* kBoxPoints = "points=-8,-8,8,-8,8,8,-8,8";
// The corners run clockwise on a screen whose y grows downwards. With its origin at (100, 300), as
// in several games below, the floor spans x 0 to 200 and y 292 to 308.
constexpr const char* kFloorPoints = "points=-100,-8,100,-8,100,8,-100,8";

// Counts the frames in `f` and runs `body` in the Step of frame `frame`.
std::string AtFrame(int32_t frame, const std::string& body)
{
    // The script adds one to f before it compares, so with f starting at 0 the body runs in Step
    // number `frame`, counted from 1. Otherwise bf jumps to the label, whose push and pop have no
    // effect and just give it an instruction to stand on. The label carries the frame number, so
    // two uses in one piece of code need different frames.
    return "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\npush.d " +
           std::to_string(frame) + "\nconv.d.v\nset.v.v {eq}\nbf skip" + std::to_string(frame) + "\n" + body +
           "skip" + std::to_string(frame) + ": push.d 0\nconv.d.v\npopz.v\n";
}

// Tests hand Play the objects and rooms and read what the game printed from the ProgramRun it
// returns. The game file has a fixed name and is written again for each run, so one test can play
// several games in turn.
class PhysicsGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& description, const std::string& speed = "60")
    {
        // The description comes last and may refer to what is set up before it: sprite 0, and the
        // code pieces `nothing`, which does no work, and `zero`, which sets f to 0 for AtFrame.
        // Objects are numbered from 0 in the order the description lists them, and events and
        // instances use these numbers.
        Write("t.win", "project Test\nspeed " + speed + "\nroom-order 0 1\nsprite s_box 16 16 frames=1\n" +
                           "code nothing\npush.d 0\nconv.d.v\npopz.v\nend\n" + Code("zero", SetSelf("f", "0")) +
                           description);
        ProgramRun run = Run({"-game", "t.win"});
        // Sanitizer reports arrive on the error stream, so each game played here is checked for
        // them as well. EXPECT is used because the ASSERT macros return without a value, which a
        // method returning a ProgramRun cannot do.
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
        return run;
    }

    // In a room without gravity: o_body (0), a box at (30, 40), then
    // o_wall (1), a static box at (100, 40), then o_plain (2) without
    // physics. Each runs its creation code; the body ends the game in its
    // first Step.
    ProgramRun PlayBodies(const std::string& body, const std::string& wall, const std::string& plain,
                          bool physicsRoom = true)
    {
        // With physicsRoom false the objects keep their physics settings but the room has no
        // world, which the no-world cases need. Density 0 is what makes o_wall static.
        return Play(Code("body_create", body) + Code("wall_create", wall) + Code("plain_create", plain) +
                    Code("end", Call("game_end", {})) + "object o_body sprite=0 physics=1 shape=1 density=1 " +
                    kBoxPoints + "\nevent 0 0 body_create\nevent 3 0 end\n" +
                    "object o_wall sprite=0 physics=1 shape=1 density=0 " + kBoxPoints +
                    "\nevent 0 0 wall_create\nobject o_plain sprite=0\nevent 0 0 plain_create\n" + "room r0 physics=" +
                    (physicsRoom ? "1" : "0") + " pixtometres=0.1 gravityy=0\n" +
                    "instance 0 100001 x=30 y=40\ninstance 1 100002 x=100 y=40\ninstance 2 100003\n");
    }
};

// strtod reads the leading number and ignores the rest, so a line such as "12 2" gives 12; text
// without a number gives 0.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// fx = physics_fixture_create()
const std::string kNewFixture = "call.i physics_fixture_create {argc=0}\npop.v.v $fx$ {self}\n";

// name(fx, numbers...), its result dropped.
std::string OnFixture(const std::string& name, const std::vector<double>& numbers)
{
    // Arguments are pushed last first, so that the first one ends on top of the stack. For
    // physics_fixture_add_point with {3, 7} that is 7, 3, then fx, and argc is 3. The fixture must
    // already be in fx, which kNewFixture sees to.
    std::string text;
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it)
        text += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return text + "push.v $fx$ {self}\ncall.i " + name + " {argc=" + std::to_string(numbers.size() + 1) +
           "}\npopz.v\n";
}

std::string Polygon(const std::vector<double>& xy)
{
    // Takes x and y in turn, so {0, 0, 10, 0} adds two points. The fixture is not bound here, so
    // the cases that stop at this text look for errors raised while points are added.
    std::string text = kNewFixture + OnFixture("physics_fixture_set_polygon_shape", {});
    for (size_t k = 0; k + 1 < xy.size(); k += 2) text += OnFixture("physics_fixture_add_point", {xy[k], xy[k + 1]});
    return text;
}

// r = name(fx, self, numbers...) shown under the tag.
std::string BindSelf(const std::string& tag)
{
    // The -1 stands for the calling instance. The bind leaves fx as it was, so one fixture can be
    // bound several times, which the "bound ids" case uses to count ids upwards.
    return "push.i -1\nconv.i.v\npush.v $fx$ {self}\ncall.i physics_fixture_bind {argc=2}\npop.v.v $r$ {self}\n" +
           Show(tag, {"r"});
}

// 33 points clockwise on screen round a circle of 100 pixels.
std::vector<double> CirclePoints(int32_t n)
{
    // The angle grows from the positive x axis towards positive y, which is clockwise with y
    // pointing down. For n = 33 the step is about 10.9 degrees, so the first points are (100, 0)
    // and about (98.2, 18.9). The start is not repeated at the end.
    std::vector<double> xy;
    for (int32_t k = 0; k < n; ++k) {
        const double a = 2 * 3.14159265358979 * k / n;
        xy.push_back(100 * std::cos(a));
        xy.push_back(100 * std::sin(a));
    }
    return xy;
}

TEST_F(PhysicsGames, ABoxFallsOntoAStaticFloorAndRestsWhereGravityPutsIt)
{
    // The empty collision event on the floor's type is needed: without it the box would be in no
    // category and fall through. The drop from 200 to about 284 is 8.4 m at scale 0.1, which takes
    // sqrt(2 x 8.4 / 10), about 1.3 s or 78 of the 120 frames, so the box has time to settle
    // before it is read.
    const std::string text =
        Code("box_step", AtFrame(120, Show("box", {"y", "image_angle", "phy_rotation"}) + Call("game_end", {}))) +
        std::string("object o_box sprite=0 physics=1 shape=1 density=1 restitution=0 ") + kBoxPoints +
        "\nevent 0 0 zero\nevent 4 1 nothing\nevent 3 0 box_step\n"
        "object o_floor sprite=0 physics=1 shape=1 density=0 " + kFloorPoints +
        "\nroom r0 physics=1 pixtometres=0.1 gravityy=10\n"
        "instance 0 100001 x=100 y=200\ninstance 1 100002 x=100 y=300\n";
    const ProgramRun run = Play(text);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Lines box = Tagged(run.out, "box");
    ASSERT_EQ(1u, box.size()) << run.out;
    std::istringstream values(box[0]);
    std::string y, angle, rotation;
    values >> y >> angle >> rotation;
    // Resting on the floor's top (292) less half the box, less the two
    // shapes' skins and plus the allowed overlap: 284 - 0.2 + 0.05.
    EXPECT_NEAR(283.85, Number(y), 0.5) << run.out;
    EXPECT_EQ(-Number(rotation), Number(angle)) << run.out;
}

// Boxes resting on a floor from the first frame: o_a (1) and o_b (2) have
// events on each other's type and on the floor's (3), which has events on
// both; o_ghost (4) has none and falls through. The controller (0) sets the
// game speed and the world's update speed first.
std::string RestingGame(const std::string& setUp, const std::string& aEvent)
{
    // o_b is a circle: its two points are the centre and a point 8 pixels away. o_a and o_b start
    // at y 283.85, the resting height of the first test, so contact exists from the start.
    // AtFrame(1000, "") serves as a plain frame counter for the f that events print, since the
    // ghost ends the game in frame 90.
    return Code("ctl_create", setUp) + Code("a_hit", aEvent) +
           Code("b_hit", Show("b", {"f"})) + Code("floor_hit", Show("floor", {"f"})) +
           Code("count", AtFrame(1000, "")) +
           Code("ghost_step", AtFrame(90, Show("ghost", {"y"}) + Call("game_end", {}))) +
           "object o_ctl sprite=0\nevent 0 0 ctl_create\n"
           "object o_a sprite=0 physics=1 shape=1 density=1 restitution=0 " + std::string(kBoxPoints) +
           "\nevent 0 0 zero\nevent 3 0 count\nevent 4 3 a_hit\n"
           "object o_b sprite=0 physics=1 shape=0 density=1 restitution=0 points=0,0,8,0\n"
           "event 0 0 zero\nevent 3 0 count\nevent 4 3 b_hit\n"
           "object o_floor sprite=0 physics=1 shape=1 density=0 " + std::string(kFloorPoints) +
           "\nevent 0 0 zero\nevent 3 0 count\nevent 4 1 floor_hit\nevent 4 2 floor_hit\n"
           "object o_ghost sprite=0 physics=1 shape=1 density=1 " + std::string(kBoxPoints) +
           "\nevent 0 0 zero\nevent 3 0 ghost_step\n"
           "room r0 physics=1 pixtometres=0.1 gravityy=10\ninstance 0 100001\n"
           "instance 1 100002 x=40 y=283.85\ninstance 2 100003 x=140 y=283.85\ninstance 3 100004 x=100 y=300\n"
           "instance 4 100005 x=100 y=250\n";
}

TEST_F(PhysicsGames, RestingPairsFireOneEventEachWayPerFrameUntilTheySleep)
{
    const ProgramRun run = Play(RestingGame("", Show("a", {"f", "phy_collision_points"})));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Lines a = Tagged(run.out, "a"), floor = Tagged(run.out, "floor"), b = Tagged(run.out, "b");
    ASSERT_GE(a.size(), 5u) << run.out;
    EXPECT_LT(a.size(), 80u) << "the pair falls asleep and its events stop\n" << run.out;
    // The line holds the frame and the point count, and Number takes the first. The starting frame
    // is read rather than fixed; the loop then asks for an unbroken run of frames, first, first +
    // 1 and so on, with two points each.
    const int first = static_cast<int>(Number(a[0]));
    for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(std::to_string(first + static_cast<int>(k)) + " 2", a[k]) << run.out;
    EXPECT_EQ(a.size() + b.size(), floor.size()) << "the floor answers each of its pairs once\n" << run.out;
    // Without events the ghost is in no category: it falls through the floor.
    ASSERT_EQ(1u, Tagged(run.out, "ghost").size()) << run.out;
    // The floor's underside is at 308, so a box of half height 8 is clear of it from 316 on; 320
    // leaves a margin.
    EXPECT_GT(Number(Tagged(run.out, "ghost")[0]), 320) << run.out;
}

TEST_F(PhysicsGames, TwoStepsAFrameCollectTwoManifoldsAndTooManyAreDropped)
{
    // At 30 frames a second against a world that updates 60 times, a frame holds two world steps,
    // and the box's two-point manifold is collected in both: 2 x 2 = 4.
    const std::string half = Call("game_set_speed", {"30", "0"});
    const ProgramRun run = Play(RestingGame(half, Show("a", {"phy_collision_points"})));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Lines a = Tagged(run.out, "a");
    ASSERT_FALSE(a.empty()) << run.out;
    EXPECT_EQ("4", a.back()) << "two steps of a two-point manifold\n" << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Too many manifolds")) << run.out;

    // 600 updates at 60 frames a second make ten steps a frame, which is more manifolds for one
    // pair than a frame can keep.
    const ProgramRun many = Play(RestingGame(Call("physics_world_update_speed", {"600"}), ""));
    EXPECT_NE(std::string::npos, many.out.find("WARNING: Too many manifolds in collision\n")) << many.out;
}

TEST_F(PhysicsGames, PhysicsVariablesReadAndMoveBodiesInRoomUnits)
{
    // The speed is in room units per frame and the velocity in room units per second, so 2 at 60
    // frames reads back as 120. phy_bullet turns true above one half: 0.5 reads 0 and 0.51 reads
    // 1. The reads follow the writes within one creation event, so a write must act at once and
    // not at the next world step.
    const ProgramRun run = PlayBodies(
        Show("start", {"phy_position_x", "phy_position_y", "phy_dynamic"}) + SetSelf("phy_speed_x", "2") +
            Show("speed", {"phy_speed_x", "phy_linear_velocity_x"}) + SetSelf("phy_bullet", "0.5") +
            Show("bullet", {"phy_bullet"}) + SetSelf("phy_bullet", "0.51") + Show("bullet", {"phy_bullet"}) +
            SetSelf("phy_position_x", "50") + Show("moved", {"phy_position_x"}) + Show("points", {"phy_collision_points"}),
        SetSelf("phy_linear_velocity_x", "0") + Show("wall", {"phy_kinematic"}) + SetSelf("phy_linear_velocity_x", "5") +
            Show("wall", {"phy_kinematic", "phy_linear_velocity_x"}),
        Show("plain", {"phy_position_x", "phy_rotation"}));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Lines{"30 40 1"}, Tagged(run.out, "start")) << run.out;
    EXPECT_EQ(Lines{"2 120"}, Tagged(run.out, "speed")) << "12 metres per second at scale 0.1\n" << run.out;
    EXPECT_EQ((Lines{"0", "1"}), Tagged(run.out, "bullet")) << run.out;
    EXPECT_EQ(Lines{"50"}, Tagged(run.out, "moved")) << run.out;
    EXPECT_EQ(Lines{"0"}, Tagged(run.out, "points")) << "outside a collision event\n" << run.out;
    EXPECT_EQ((Lines{"0", "1 5"}), Tagged(run.out, "wall")) << "a static body given a velocity turns kinematic\n"
                                                             << run.out;
    EXPECT_EQ(Lines{"undefined undefined"}, Tagged(run.out, "plain")) << run.out;
}

TEST_F(PhysicsGames, PhysicsVariablesReportWhatTheyCannotSet)
{
    // The code runs in o_plain, which has no body. Without a world a read gives undefined and goes
    // on, while a write is an error, so the first case gets past its read and is reported at the
    // write. The negative index is pushed by hand ahead of an indexed read.
    const struct {
        const char* name;
        std::string plain;
        bool physicsRoom;
        std::string expected;
    } cases[] = {
        {"no world", Show("read", {"phy_speed_x"}) + SetSelf("phy_speed_x", "1"), false,
         "Can not set any physics properties as physics has not been in this room."},
        {"no world read", Show("read", {"phy_speed_x"}), false, "read undefined"},
        {"no body", SetSelf("phy_rotation", "1"), true,
         "Can not set the physics property for object \"o_plain\", as physics have not been enabled for this object."},
        {"negative index", "push.i.e -1\npush.v $phy_collision_x$ {self, indexed}\npopz.v\n", true,
         "Invalid index passed to phy_collision_x -1"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = PlayBodies("", "", c.plain, c.physicsRoom);
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.expected)) << c.name << "\n" << run.out << run.err;
    }
}

TEST_F(PhysicsGames, RayCastsOverlapTestsAndANewScaleSeeTheBodiesWhereTheyAre)
{
    // physics_raycast(0, 40, 300, 40, target, all hits) into r, shown.
    const auto ray = [](const std::string& tag, const std::string& target, const std::string& more) {
        // Arguments go on the stack last first: the optional sixth, the target, then y2, x2, y1
        // and x1. An empty `more` leaves the sixth out, which asks for the nearest hit alone, and
        // argc has to follow suit or the call would take the wrong number of values.
        return more + target + "push.d 40\nconv.d.v\npush.d 300\nconv.d.v\npush.d 40\nconv.d.v\npush.d 0\nconv.d.v\n"
               "call.i physics_raycast {argc=" + (more.empty() ? "5" : "6") + "}\npop.v.v $r$ {self}\n" +
               Show(tag, {"r"});
    };
    const std::string walls = "push.i 1\nconv.i.v\n";
    const std::string emptyArray = "call.i array_create {argc=0}\n";
    // The calls are physics_test_overlap(x, 40, 0, self) for x 30 and 90. At 30 the box is tested
    // at its own place and reports 1. At 90 it would span 82 to 98 and reach the wall that begins
    // at 92, yet the answer is 0, because the target is the instance itself.
    const std::string overlap = [](double x) {
        return "push.i -1\nconv.i.v\npush.d 0\nconv.d.v\npush.d 40\nconv.d.v\npush.d " + std::to_string(x) +
               "\nconv.d.v\ncall.i physics_test_overlap {argc=4}\npop.v.v $o$ {self}\n" + Show("overlap", {"o"});
    }(30) + [](double x) {
        return "push.i -1\nconv.i.v\npush.d 0\nconv.d.v\npush.d 40\nconv.d.v\npush.d " + std::to_string(x) +
               "\nconv.d.v\ncall.i physics_test_overlap {argc=4}\npop.v.v $o$ {self}\n" + Show("overlap", {"o"});
    }(90);
    const std::string scale = Call("physics_world_create", {"0.05"});
    // f starts at 0 for AtFrame. The new scale goes last, so the rays and overlap tests before it
    // still work at 0.1. Before the ray "none" the variable r holds the nearest hit, so the
    // undefined shown afterwards must come from that call.
    const std::string body = SetSelf("f", "0") + SetSelf("r", "0") + ray("all", walls, "push.d 1\nconv.d.v\n") + ray("nearest", walls, "") +
                             ray("none", emptyArray, "push.d 1\nconv.d.v\n") + overlap + scale;
    const ProgramRun run =
        Play(Code("body_create", body) + Code("body_step", AtFrame(2, Show("x", {"x"}) + Call("game_end", {}))) +
             "object o_body sprite=0 physics=1 shape=1 density=1 " + kBoxPoints +
             "\nevent 0 0 body_create\nevent 3 0 body_step\n"
             "object o_wall sprite=0 physics=1 shape=1 density=0 " + kBoxPoints +
             "\nroom r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001 x=30 y=40\n"
             "instance 1 100002 x=100 y=40\ninstance 1 100003 x=150 y=40\ninstance 1 100004 x=200 y=40\n");
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    ASSERT_EQ(1u, Tagged(run.out, "all").size()) << run.out;
    const std::string all = Tagged(run.out, "all")[0];
    for (const char* member : {"normalX", "normalY", "hitpointX", "hitpointY", "fraction", "instance"})
        EXPECT_NE(std::string::npos, all.find(member)) << all;
    const size_t first = all.find("100002"), second = all.find("100003"), third = all.find("100004");
    // A missing id gives npos, the largest size_t. A missing first or second id therefore fails
    // the comparisons, but a missing third would pass them, hence its own test.
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << "three hits in visiting order\n"
                                                                                  << all;
    ASSERT_EQ(1u, Tagged(run.out, "nearest").size()) << run.out;
    EXPECT_NE(std::string::npos, Tagged(run.out, "nearest")[0].find("100002")) << run.out;
    EXPECT_EQ(std::string::npos, Tagged(run.out, "nearest")[0].find("100003")) << run.out;
    EXPECT_EQ(Lines{"undefined"}, Tagged(run.out, "none")) << "no targets leave the call's result\n" << run.out;
    EXPECT_EQ((Lines{"1", "0"}), Tagged(run.out, "overlap")) << run.out;
    // The body at 30 is at 3 m under scale 0.1, and 3 / 0.05 = 60.
    EXPECT_EQ(Lines{"60"}, Tagged(run.out, "x")) << "the body kept its metres under the new scale\n" << run.out;
}

TEST_F(PhysicsGames, ARayCastNeedsFiveArguments)
{
    const ProgramRun run = PlayBodies("push.d 0\nconv.d.v\npush.d 0\nconv.d.v\ncall.i physics_raycast {argc=2}\npopz.v\n",
                                      "", "");
    EXPECT_NE(std::string::npos, (run.out + run.err).find("physics_raycast() :: must have at least 5 parameters"))
        << run.out << run.err;
}

// Counts frames in `g` and runs `body` when it reaches `frame`.
std::string AtCount(const std::string& counter, int32_t frame, const std::string& body)
{
    // Works like AtFrame but with a counter of the caller's choice, which must be set to 0
    // beforehand. Uses in one piece of code need separate counters, as each adds one every Step:
    // two sharing a counter would advance it by two. The label joins counter and frame, such as c1
    // or d2.
    const std::string label = counter + std::to_string(frame);
    return "push.v $" + counter + "$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $" + counter + "$ {self}\npush.v $" +
           counter + "$ {self}\npush.d " + std::to_string(frame) + "\nconv.d.v\nset.v.v {eq}\nbf " + label + "\n" + body +
           label + ": push.d 0\nconv.d.v\npopz.v\n";
}

// The controller (0, persistent) deactivates o_deact in the first frame,
// goes to r1 in the second and back to the persistent r0 in the fourth,
// saves in the seventh and ends in the eighth. o_box (1) is persistent and
// carried; o_stay (2) sleeps in r0 and, in its third frame, becomes an
// o_other (4).
TEST_F(PhysicsGames, BodiesComeBackWithRevisitedRoomsCarriedInstancesAndObjectChanges)
{
    // The controller is persistent, so its counters go on across the room changes.
    const std::string ctl = AtCount("c", 1, Call("instance_deactivate_object", {"3"})) +
                            AtCount("d", 2, Call("room_goto", {"1"})) + AtCount("e", 4, Call("room_goto", {"0"})) +
                            AtCount("h", 7, "push.s \"s.sav\"\nconv.s.v\ncall.i game_save {argc=1}\npopz.v\n") +
                            AtCount("k", 8, Call("game_end", {}));
    const std::string zeroes = SetSelf("c", "0") + SetSelf("d", "0") + SetSelf("e", "0") + SetSelf("h", "0") + SetSelf("k", "0");
    // The line is printed before the counter is tested, so the third Step shows the old static
    // body and then the new object's. Those Steps are frames 1, 2 and 5, as o_stay does not run
    // while the game is in r1; the third thus falls after the return. o_other has no Step event,
    // so exactly three "stay" lines come out.
    const std::string stay = Show("stay", {"phy_dynamic"}) +
                             AtCount("g", 3, Call("instance_change", {"4", "0"}) + Show("changed", {"phy_dynamic"}));
    const std::string box = std::string(" physics=1 shape=1 density=1 ") + kBoxPoints;
    const ProgramRun run = Play(
        Code("ctl_create", zeroes) + Code("ctl_step", ctl) + Code("box_step", Show("box", {"phy_dynamic"})) +
        Code("stay_create", SetSelf("g", "0")) + Code("stay_step", stay) +
        "object o_ctl sprite=0 persistent=1\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n"
        "object o_box sprite=0 persistent=1" + box + "\nevent 3 0 box_step\n"
        "object o_stay sprite=0 physics=1 shape=1 density=0 " + kBoxPoints + "\nevent 0 0 stay_create\nevent 3 0 stay_step\n"
        "object o_deact sprite=0" + box + "\nobject o_other sprite=0" + box +
        "\nroom r0 physics=1 persistent=1 gravityy=0\ninstance 0 100001\ninstance 1 100002 x=20 y=20\n"
        "instance 2 100003 x=60 y=20\ninstance 3 100004 x=100 y=20\n"
        "room r1 physics=1 gravityy=0\n");
    EXPECT_NE(std::string::npos, run.out.find("ERROR: game_save unavailable for rooms using physics")) << run.out;
    const Lines boxes = Tagged(run.out, "box");
    // Two lines can come from the first visit to r0, so a third shows that the box also ran after
    // the room changed.
    ASSERT_GE(boxes.size(), 3u) << run.out;
    EXPECT_EQ(Lines(boxes.size(), "1"), boxes) << "the carried box has a body in every room\n" << run.out;
    EXPECT_EQ((Lines{"0", "0", "0"}), Tagged(run.out, "stay")) << "the revisited room's static body is back\n" << run.out;
    EXPECT_EQ(Lines{"1"}, Tagged(run.out, "changed")) << "the new object's body is dynamic\n" << run.out;
}

// 33 object types, each with a collision event on its own kind, need 33
// categories: the last is refused. A child whose events are its parent's
// shares the parent's category and collides like it.
TEST_F(PhysicsGames, ThirtyTwoCategoriesAtMostAndChildrenShareTheirParentsCategory)
{
    std::string objects, instances;
    for (int32_t k = 0; k < 33; ++k) {
        const std::string n = std::to_string(k);
        // Each object names its own number in its collision event, so no two can share a category.
        // Number 32 is the thirty-third, one beyond the limit. The instances stand 20 pixels apart
        // and are 16 wide, so none overlap.
        objects += "object o" + n + " sprite=0 physics=1 shape=1 density=0 " + kBoxPoints + "\nevent 4 " + n + " nothing\n";
        instances += "instance " + n + " " + std::to_string(100001 + k) + " x=" + std::to_string(20 * k) + " y=100\n";
    }
    const ProgramRun many = Play(Code("end", Call("game_end", {})) + objects + "object o_end\nevent 3 0 end\n" +
                                 "room r0 physics=1\n" + instances + "instance 33 100100\n");
    EXPECT_NE(std::string::npos, many.out.find("Unable to assign a collision category for object o32.\nConsider using "
                                               "parenting to reduce collision overheads where possible."))
        << many.out;

    // o_parent (0) and its child o_kid (1) both have only the parent's
    // event on the floor (2): the kid rests on the floor like its parent.
    const ProgramRun kin = Play(
        Code("kid_step", AtFrame(90, Show("kid", {"y"}) + Call("game_end", {}))) +
        "object o_parent sprite=0 physics=1 shape=1 density=1 restitution=0 " + kBoxPoints + "\nevent 4 2 nothing\n"
        "object o_kid sprite=0 parent=0 physics=1 shape=1 density=1 restitution=0 " + kBoxPoints +
        "\nevent 0 0 zero\nevent 3 0 kid_step\nobject o_floor sprite=0 physics=1 shape=1 density=0 " + kFloorPoints +
        "\nroom r0 physics=1 pixtometres=0.1 gravityy=10\ninstance 0 100001 x=40 y=270\ninstance 1 100002 x=140 y=270\n"
        "instance 2 100003 x=100 y=300\n");
    ASSERT_EQ(1u, Tagged(kin.out, "kid").size()) << kin.out;
    // The kid drops 14 pixels from 270, well within 90 frames, and rests at the same height as the
    // box of the first test. Without its parent's category it would go through the floor, as the
    // ghost does.
    EXPECT_NEAR(283.85, Number(Tagged(kin.out, "kid")[0]), 0.5) << kin.out;
}

// physics_world_draw_debug in the Draw event over black: a static, a
// kinematic and an awake dynamic box, each filled in its state's colour.
TEST_F(PhysicsGames, TheWorldDrawsItsShapesInTheirBodiesStateColours)
{
    // With flag 3 the shapes are filled; 16 and 32 leave the sampled pixels black.
    const struct {
        const char* flags;
        bool shapes;
    } cases[] = {{"3", true}, {"16", false}, {"32", false}};
    for (const auto& c : cases) {
        const std::string shot = std::string("shot") + c.flags + ".png";
        const ProgramRun run =
            Play(Code("draw", Call("draw_clear", {"0"}) + Call("physics_world_draw_debug", {c.flags})) +
                 Code("save", SaveInSecondStep(shot, 200, 100)) + Code("kinematic", SetSelf("phy_linear_velocity_x", "0.001")) +
                 "object o_draw\nevent 0 0 zero\nevent 3 0 save\nevent 8 0 draw\n"
                 "object o_static sprite=0 physics=1 shape=1 density=0 " + kBoxPoints +
                 "\nobject o_moving sprite=0 physics=1 shape=1 density=0 " + kBoxPoints + "\nevent 0 0 kinematic\n"
                 "object o_dynamic sprite=0 physics=1 shape=1 density=1 " + kBoxPoints +
                 "\nroom r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001\ninstance 1 100002 x=50 y=50\n"
                 "instance 2 100003 x=100 y=50\ninstance 3 100004 x=150 y=50\n");
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
        ASSERT_EQ(200, picture.width) << run.out << run.err;
        // Rows follow one another with four bytes to a pixel, so (50, 50) in a picture 200 wide
        // starts at byte (50 x 200 + 50) x 4 = 40200. The result is 0xRRGGBB, without alpha.
        const auto pixel = [&picture](int32_t x, int32_t y) {
            const uint8_t* p = &picture.rgba[static_cast<size_t>(y * picture.width + x) * 4];
            return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        };
        // Each channel x 256 truncated: 0.5 -> 128, 0.9 -> 230, 0.7 -> 179.
        EXPECT_EQ(c.shapes ? 0x80E680u : 0u, pixel(50, 50)) << c.flags;
        // 0x8080E6 is 0.5, 0.5, 0.9. This box began as static and was turned kinematic by a
        // velocity of 0.001, small enough to leave it over the sampled pixel.
        EXPECT_EQ(c.shapes ? 0x8080E6u : 0u, pixel(100, 50)) << c.flags;
        EXPECT_EQ(c.shapes ? 0xE6B3B3u : 0u, pixel(150, 50)) << c.flags;
        EXPECT_EQ(0u, pixel(10, 10)) << c.flags;
    }
}

// A box falls from y 180 through a sensor band (o_band, at y 220) onto a
// floor; the band's event on the box fires in the first overlapping frame
// only. In frame 80 the box turns inactive (its contacts and events end),
// and a second run pauses the world from the start: nothing moves.
TEST_F(PhysicsGames, SensorsFireOnceInactiveBodiesAndPausedWorldsFireNothing)
{
    // Gravity is 40 here: the 104 pixels from 180 down to 284 are 10.4 m and take about 0.72 s, or
    // 43 frames, so the box is on the floor well before frame 80. The Step uses two counters, f
    // for the 80 and g for the 120, because both pieces count in the same event. f also dates the
    // collision lines.
    const auto game = [](const std::string& setUp) {
        return Code("ctl_create", setUp) + Code("band_hit", Show("band", {"y"})) +
               Code("box_hit", Show("box", {"f"})) +
               Code("box_step", AtFrame(80, SetSelf("phy_active", "0")) + AtCount("g", 120, Show("end", {"y"}) + Call("game_end", {}))) +
               Code("box_create", SetSelf("f", "0") + SetSelf("g", "0")) +
               "object o_ctl sprite=0\nevent 0 0 ctl_create\n"
               "object o_box sprite=0 physics=1 shape=1 density=1 restitution=0 " + std::string(kBoxPoints) +
               "\nevent 0 0 box_create\nevent 3 0 box_step\nevent 4 3 box_hit\n"
               "object o_band sprite=0 physics=1 shape=1 density=0 sensor=1 " + std::string(kFloorPoints) +
               "\nevent 4 1 band_hit\n"
               "object o_floor sprite=0 physics=1 shape=1 density=0 " + std::string(kFloorPoints) +
               "\nroom r0 physics=1 pixtometres=0.1 gravityy=40\ninstance 0 100001\ninstance 1 100002 x=100 y=180\n"
               "instance 2 100003 x=100 y=220\ninstance 3 100004 x=100 y=300\n";
    };
    const ProgramRun run = Play(game(""));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The box overlaps the band from y 204 to 236, about eleven frames, so an event for each
    // overlapping frame would print many lines.
    EXPECT_EQ(1u, Tagged(run.out, "band").size()) << "the sensor fires when the overlap begins\n" << run.out;
    const Lines hits = Tagged(run.out, "box");
    ASSERT_FALSE(hits.empty()) << run.out;
    EXPECT_LT(Number(hits.back()), 80) << "no events once the box is inactive\n" << run.out;

    const ProgramRun paused = Play(game(Call("physics_pause_enable", {"1"})));
    ASSERT_EQ(0, paused.exitCode) << paused.out << paused.err;
    // The Step event goes on while the world is paused, so the game still reaches count 120 and
    // prints the height the box began with.
    EXPECT_EQ(Lines{"180"}, Tagged(paused.out, "end")) << paused.out;
    EXPECT_EQ(Lines{}, Tagged(paused.out, "band")) << paused.out;
}

// One row of the table below: a controller script or extra objects, and the text the run must
// bring out.
struct FixtureCase {
    const char* name;
    std::string code;           // the controller's creation code
    // A bar divides the text, because object lines belong before the room line and instance lines
    // after it. Text without a bar is object lines alone.
    std::string objects;        // more objects (indices from 1) and their instances' lines
    bool physicsRoom;
    std::string expected;       // in the output
};

TEST_F(PhysicsGames, FixtureDefinitionsAndObjectShapesReportWhatTheyCannotBuild)
{
    const std::string circleObject = "object o_c sprite=0 physics=1 shape=0 density=1 ";
    // A missing shape kind, a wrong turn or a point too many is reported while points are added.
    // Too few corners is noticed at the bind, where three collinear or repeated points count as
    // too few just like two points. The last three rows succeed: a friction of -1 reads back as 0,
    // ids go on to 3 after id 1 is removed, and a chain takes 50 points, more than a polygon may
    // have.
    const FixtureCase cases[] = {
        {"point without shape", kNewFixture + OnFixture("physics_fixture_add_point", {0, 0}), "", true,
         "physics_fixture_add_point called without shape having been set"},
        {"anti-clockwise", Polygon({0, 0, 10, 10, 10, 0}), "", true,
         "ERROR: The polygon shape for fixture 1 is concave or ordered anti-clockwise"},
        {"33rd point", Polygon(CirclePoints(33)), "", true,
         "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"},
        {"two points", Polygon({0, 0, 10, 0}) + BindSelf("r"), "", true,
         "Too few vertices in polygon shape fixture for o_ctl"},
        {"collinear points", Polygon({0, 0, 10, 0, 20, 0}) + BindSelf("r"), "", true,
         "Too few vertices in polygon shape fixture for o_ctl"},
        {"repeated points", Polygon({5, 5, 5, 5, 5, 5}) + BindSelf("r"), "", true,
         "Too few vertices in polygon shape fixture for o_ctl"},
        {"no shape", kNewFixture + BindSelf("r"), "", true, "No fixture shape data present for o_ctl\n"},
        {"unknown fixture", "push.i -1\nconv.i.v\npush.d 99\nconv.d.v\ncall.i physics_fixture_bind {argc=2}\npopz.v\n",
         "", true, "The physics fixture does not exist"},
        {"no world", kNewFixture + OnFixture("physics_fixture_set_polygon_shape", {}) + BindSelf("r"), "", false,
         "Cannot bind a fixture if no physics world exists for the current room"},
        {"object without vertices", "", "object o_p sprite=0 physics=1 shape=1\n|instance 1 100002 x=50 y=50\n", true,
         "Physics data with no vertices found, ignoring\n"},
        {"circle of one vertex", "", circleObject + "points=0,0\n|instance 1 100002 x=50 y=50\n", true,
         "Corrupt shape data for o_c\n"},
        {"stretched circle", "", circleObject + "points=0,0,8,0\n|instance 1 100002 x=50 y=50 xscale=2\n", true,
         "Image scale for physics object using circle collision should not vary across axes: o_c\n"},
        {"friction below 0", Polygon({0, 0, 10, 0, 10, 10}) + OnFixture("physics_fixture_set_friction", {-1}) +
                                 BindSelf("bound") + "push.d 0\nconv.d.v\ncall.i physics_get_friction {argc=1}\n"
                                 "pop.v.v $r$ {self}\n" + Show("friction", {"r"}),
         "", true, "friction 0\n"},
        {"bound ids", Polygon({0, 0, 10, 0, 10, 10}) + BindSelf("id") + BindSelf("id") + BindSelf("id") +
                          "push.d 1\nconv.d.v\npush.i -1\nconv.i.v\ncall.i physics_remove_fixture {argc=2}\npopz.v\n" +
                          BindSelf("id"),
         "", true, "id 0\nid 1\nid 2\nid 3\n"},
        {"long chain", kNewFixture + OnFixture("physics_fixture_set_chain_shape", {0}) + [] {
             std::string points;
             for (int32_t k = 0; k < 50; ++k) points += OnFixture("physics_fixture_add_point", {k * 4.0, 0});
             return points;
         }() + BindSelf("chain"), "", true, "chain 0\n"},
    };
    for (const FixtureCase& c : cases) {
        // Without a bar find gives npos, and npos + 1 would wrap round to 0 and return the whole
        // text as instances, so that case is set apart.
        const size_t bar = c.objects.find('|');
        const std::string objects = bar == std::string::npos ? c.objects : c.objects.substr(0, bar);
        const std::string instances = bar == std::string::npos ? "" : c.objects.substr(bar + 1);
        const ProgramRun run = Play(Code("ctl_create", c.code + Call("game_end", {})) +
                                    "object o_ctl sprite=0\nevent 0 0 ctl_create\n" + objects + "room r0 " +
                                    (c.physicsRoom ? "physics=1" : "physics=0") + "\ninstance 0 100001\n" + instances);
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.expected)) << c.name << "\n" << run.out << run.err;
    }
}

// name(args...) into the variable; an argument starting with '$' is a
// variable of self.
std::string CallInto(const std::string& variable, const std::string& name, const std::vector<std::string>& args)
{
    // Values are pushed last first, as in OnFixture. "$j" becomes `push.v $j$ {self}`: the
    // argument brings the opening dollar sign and the code adds the closing one. The result is
    // stored even when it is of no use, and callers then name a variable such as drop.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        text += (*it)[0] == '$' ? "push.v " + *it + "$ {self}\n" : "push.d " + *it + "\nconv.d.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npop.v.v $" + variable +
           "$ {self}\n";
}

// A revolute joint from the body (100001) to the calling wall at (65, 40)
// with limits -45 to 20 degrees, its id in j.
std::string RevoluteFromWall()
{
    // The anchor's x of 65 is midway between the body at 30 and the wall at 100. A second call
    // overwrites j, so a caller that still needs the first id has to copy it beforehand.
    return CallInto("j", "physics_joint_revolute_create",
                    {"100001", "-1", "65", "40", "-45", "20", "1", "0", "0", "0", "0"});
}

// Adds nothing to the base but a suite name of its own for the joint tests.
class PhysicsJointGames : public PhysicsGames {};

TEST_F(PhysicsJointGames, ScriptsCreateReadChangeAndDeleteRevoluteJoints)
{
    // Field 19 is the lower limit, given as -45 and read back in degrees. It is then set to 30,
    // above the upper limit of 20, and the new value is stored all the same. The joint is deleted
    // twice, and the script carries on after the second time. The first id is copied before the
    // next joint is made, to show that 1 is not handed out again.
    const std::string wall =
        RevoluteFromWall() + CallInto("v", "physics_joint_get_value", {"$j", "19"}) + Show("lower", {"j", "v"}) +
        CallInto("drop", "physics_joint_set_value", {"$j", "19", "30"}) + CallInto("v", "physics_joint_get_value", {"$j", "19"}) +
        CallInto("w", "physics_joint_get_value", {"$j", "99"}) + Show("changed", {"v", "w"}) +
        CallInto("drop", "physics_joint_delete", {"$j"}) + CallInto("drop", "physics_joint_delete", {"$j"}) + SetSelf("first", "0") +
        "push.v $j$ {self}\npop.v.v $first$ {self}\n" + RevoluteFromWall() + Show("next", {"first", "j"}) +
        // One instance as both ends builds with debugging off, and stays
        // until the room's world goes.
        CallInto("k", "physics_joint_revolute_create", {"100001", "100001", "0", "0", "0", "0", "0", "0", "0", "0", "0"}) +
        Call("instance_destroy", {});
    // By its first Step the wall is gone and its joint (id 2) with it.
    const std::string step = Call("physics_joint_enable_motor", {"2", "1"}) + Call("game_end", {});
    const ProgramRun run = Play(Code("wall_create", wall) + Code("step", step) +
                                "object o_body sprite=0 physics=1 shape=1 density=1 " + kBoxPoints +
                                "\nevent 3 0 step\nobject o_wall sprite=0 physics=1 shape=1 density=0 " + kBoxPoints +
                                "\nevent 0 0 wall_create\nroom r0 physics=1 pixtometres=0.1 gravityy=0\n"
                                "instance 0 100001 x=30 y=40\ninstance 1 100002 x=100 y=40\n");
    EXPECT_EQ(Lines{"1 -45"}, Tagged(run.out, "lower")) << run.out << run.err;
    EXPECT_EQ(Lines{"30 0"}, Tagged(run.out, "changed")) << "stored with debugging off\n" << run.out;
    EXPECT_EQ(Lines{"1 2"}, Tagged(run.out, "next")) << run.out;
    EXPECT_NE(std::string::npos, (run.out + run.err).find("A joint does not exist")) << run.out << run.err;
}

// Every kind from the body (100001) to the calling wall: ids in order,
// values read back, a gear over a revolute and the prismatic, none over a
// distance joint, and the gear gone with its revolute.
TEST_F(PhysicsJointGames, ScriptsCreateEveryKind)
{
    // The order of creation matters. The ids are expected to be 1 to 9 in this order, and the gear
    // needs rv and p to exist first. Deletion follows the reads, so that the values come from live
    // joints. The second gear is given a distance joint, which it cannot use, and returns -1.
    const std::string wall =
        SetSelf("f", "0") + CallInto("d", "physics_joint_distance_create", {"100001", "-1", "30", "40", "100", "40", "0"}) +
        CallInto("r", "physics_joint_rope_create", {"100001", "-1", "30", "40", "100", "40", "90", "0"}) +
        CallInto("p", "physics_joint_prismatic_create",
                 {"100001", "-1", "30", "40", "3", "4", "-10", "10", "1", "5", "1", "1", "0"}) +
        CallInto("u", "physics_joint_pulley_create",
                 {"100001", "-1", "30", "0", "100", "0", "0", "0", "0", "0", "2", "0"}) +
        CallInto("w", "physics_joint_wheel_create",
                 {"100001", "-1", "30", "40", "0", "1", "1", "10", "2", "4", "0.5", "0"}) +
        CallInto("e", "physics_joint_weld_create", {"100001", "-1", "30", "40", "90", "2", "0.5", "0"}) +
        CallInto("fr", "physics_joint_friction_create", {"100001", "-1", "30", "40", "3", "4", "0"}) +
        CallInto("rv", "physics_joint_revolute_create", {"-1", "100001", "65", "40", "0", "0", "0", "0", "0", "0", "0"}) +
        CallInto("g", "physics_joint_gear_create", {"100001", "-1", "$rv", "$p", "2"}) +
        CallInto("bad", "physics_joint_gear_create", {"100001", "-1", "$rv", "$d", "2"}) +
        Show("ids", {"d", "r", "p", "u", "w", "e", "fr", "rv", "g", "bad"}) +
        CallInto("v1", "physics_joint_get_value", {"$d", "15"}) + CallInto("v2", "physics_joint_get_value", {"$r", "22"}) +
        CallInto("v3", "physics_joint_get_value", {"$p", "14"}) + CallInto("v4", "physics_joint_get_value", {"$u", "16"}) +
        CallInto("v5", "physics_joint_get_value", {"$w", "18"}) + CallInto("v6", "physics_joint_get_value", {"$e", "8"}) +
        CallInto("v7", "physics_joint_get_value", {"$fr", "23"}) + CallInto("v8", "physics_joint_get_value", {"$d", "8"}) +
        Show("values", {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8"}) +
        CallInto("drop", "physics_joint_enable_motor", {"$w", "0"}) + CallInto("drop", "physics_joint_delete", {"$d"}) +
        CallInto("drop", "physics_joint_delete", {"$rv"});
    // Deleting the revolute took the gear (9) along.
    const std::string step = AtFrame(3, Call("physics_joint_get_value", {"9", "0"}));
    const ProgramRun run = Play(Code("wall_create", wall) + Code("step", step) +
                                "object o_body sprite=0 physics=1 shape=1 density=1 " + kBoxPoints +
                                "\nobject o_wall sprite=0 physics=1 shape=1 density=0 " + kBoxPoints +
                                "\nevent 0 0 wall_create\nevent 3 0 step\nroom r0 physics=1 pixtometres=0.1 gravityy=0\n"
                                "instance 0 100001 x=30 y=40\ninstance 1 100002 x=100 y=40\n");
    EXPECT_EQ(Lines{"1 2 3 4 5 6 7 8 9 -1"}, Tagged(run.out, "ids")) << run.out << run.err;
    // In order: the distance from 30 to 100; the rope's 90; the 5 given to the prismatic joint;
    // the pulley's length from the body at y 40 to its anchor at y 0; the wheel's 4; the weld's 90
    // degrees as radians with the sign turned, -1.57; the friction joint's 4; and 0, because field
    // 8 does not belong to a distance joint.
    EXPECT_EQ(Lines{"70 90 5 40 4 -1.57 4 0"}, Tagged(run.out, "values")) << run.out;
    EXPECT_NE(std::string::npos, (run.out + run.err).find("A joint does not exist")) << run.out << run.err;
}

TEST_F(PhysicsJointGames, CreationNamesTheMissingInstanceOrBody)
{
    // The script is passed as o_plain's creation code. -3 matches no instance. 2 is o_plain's own
    // object number, so an instance is found, but it has no body.
    const struct {
        std::string target;
        std::string message;
    } cases[] = {
        {"-3", "Unable to find instance: -3"},
        {"2", "physics_joint_revolute_create: An instance does not have an associated physics representation"},
    };
    for (const auto& c : cases) {
        const std::string wall =
            CallInto("j", "physics_joint_revolute_create", {c.target, "-1", "0", "0", "0", "0", "0", "0", "0", "0", "0"});
        const ProgramRun run = PlayBodies("", "", wall);
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
    }
}

// physics_draw_debug of a body pinned at (80, 50) to a static wall draws
// the pin as a cross of diagonals 2 pixels each way, in the draw colour.
TEST_F(PhysicsJointGames, DrawDebugShowsARevoluteAsACross)
{
    const std::string shot = "cross.png";
    // The wall is listed first and so exists as 100001 when the body's creation code names it. The
    // pin at x 80 lies clear of both boxes, which span 32 to 48 and 142 to 158, so their drawing
    // cannot mix with the cross.
    const std::string create =
        SetSelf("f", "0") +
        CallInto("j", "physics_joint_revolute_create", {"-1", "100001", "80", "50", "0", "0", "0", "0", "0", "0", "0"});
    // 16777215 is 0xFFFFFF, white, over a picture cleared to black, so the red byte alone tells a
    // lit pixel.
    const std::string draw =
        Call("draw_clear", {"0"}) + Call("draw_set_colour", {"16777215"}) + Call("physics_draw_debug", {});
    const ProgramRun run = Play(Code("create", create) + Code("draw", draw) + Code("save", SaveInSecondStep(shot, 200, 100)) +
                                "object o_wall sprite=0 physics=1 shape=1 density=0 " + kBoxPoints +
                                "\nobject o_body sprite=0 physics=1 shape=1 density=1 " + kBoxPoints +
                                "\nevent 0 0 create\nevent 3 0 save\nevent 8 0 draw\n"
                                "room r0 physics=1 pixtometres=0.1 gravityy=0\n"
                                "instance 0 100001 x=150 y=50\ninstance 1 100002 x=40 y=50\n");
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture picture = LoadPngPicture(InSaveArea(shot));
    ASSERT_EQ(200, picture.width) << run.out << run.err;
    const auto white = [&picture](int32_t x, int32_t y) {
        return picture.rgba[static_cast<size_t>(y * picture.width + x) * 4] == 255;
    };
    // Pixels are lit where the diagonals (78, 48)-(82, 52) and (78, 52)-(82, 48)
    // cross their centres, and nowhere else around the anchor.
    int32_t lit = 0, stray = 0;
    std::string region;
    for (int32_t y = 44; y <= 56; ++y, region += '\n') {
        for (int32_t x = 74; x <= 86; ++x) {
            region += white(x, y) ? '#' : '.';
            if (!white(x, y)) continue;
            ++lit;
            // The bool adds 1 for a lit pixel on neither line. For example (79, 49) gives x - y =
            // 30 and is accepted, while (80, 48) gives 32 and 128 and counts as stray.
            stray += x - y != 30 && x + y != 131;
        }
    }
    EXPECT_GE(lit, 6) << region;
    EXPECT_EQ(stray, 0) << region;
}

// Self's body through the built-ins, read back through the phy_ variables:
// the 16 x 16 box at scale 0.1 is 1.6 m square, 2.56 kg at density 1.
TEST_F(PhysicsGames, MassDensityImpulsesAndFixedRotationReadBackInRoomUnits)
{
    // The steps build on each other. Density 2 doubles the mass to 5.12, physics_mass_properties
    // then replaces mass and inertia with 10 and 50, and the impulses are worked out from these,
    // so moving that call would change the speeds expected below. The first impulse acts at the
    // body's centre, (30, 40), and so adds no spin to the angular result.
    const std::string body =
        Show("mass", {"phy_mass", "phy_inertia"}) + CallInto("d", "physics_get_density", {"0"}) +
        CallInto("u", "physics_get_density", {"7"}) + Show("density", {"d", "u"}) +
        CallInto("r", "physics_set_density", {"0", "2"}) + Show("heavier", {"r", "phy_mass"}) +
        CallInto("r", "physics_mass_properties", {"10", "0", "0", "50"}) + Show("set", {"phy_mass", "phy_inertia"}) +
        CallInto("r", "physics_apply_impulse", {"30", "40", "10", "0"}) +
        Show("pushed", {"phy_linear_velocity_x", "phy_speed_x"}) +
        CallInto("r", "physics_apply_angular_impulse", {"5"}) + Show("spun", {"phy_angular_velocity"}) +
        SetSelf("phy_fixed_rotation", "1") + Show("fixed", {"phy_angular_velocity", "phy_fixed_rotation"});
    const std::string wall = CallInto("r", "physics_apply_impulse", {"100", "40", "10", "0"}) +
                             CallInto("r", "physics_apply_torque", {"10"}) +
                             Show("wall", {"phy_linear_velocity_x", "phy_angular_velocity", "phy_sleeping"});
    const ProgramRun run = PlayBodies(body, wall, "");
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Inertia about the centre: 2.56 x (1.6^2 + 1.6^2) / 12.
    EXPECT_EQ(Lines{"2.56 1.09"}, Tagged(run.out, "mass")) << run.out;
    EXPECT_EQ(Lines{"1 0"}, Tagged(run.out, "density")) << "an id not bound reads 0\n" << run.out;
    EXPECT_EQ(Lines{"0 5.12"}, Tagged(run.out, "heavier")) << run.out;
    EXPECT_EQ(Lines{"10 50"}, Tagged(run.out, "set")) << run.out;
    // 10 N s on 10 kg at the centre: 1 m/s, 10 room units a second, 1/6 a frame.
    EXPECT_EQ(Lines{"10 0.17"}, Tagged(run.out, "pushed")) << run.out;
    // 5 N m s on 50 kg m^2: 0.1 rad/s in degrees.
    EXPECT_EQ(Lines{"5.73"}, Tagged(run.out, "spun")) << run.out;
    EXPECT_EQ(Lines{"0 1"}, Tagged(run.out, "fixed")) << run.out;
    EXPECT_EQ(Lines{"0 0 0"}, Tagged(run.out, "wall")) << "a static body takes no impulse or torque\n" << run.out;
}

// show_debug_message(tag + " " + string(name[k]) ...) for indexed variables.
std::string ShowIndexed(const std::string& tag, const std::vector<std::pair<std::string, int32_t>>& reads)
{
    // Builds one line by adding to the string on the stack: a space, then the value as text. For
    // an indexed read the index is pushed first, and the read takes it from there.
    std::string text = "push.s \"" + tag + "\"\nconv.s.v\n";
    for (const auto& [name, k] : reads)
        text += "push.s \" \"\nconv.s.v\nadd.v.v\npush.i.e " + std::to_string(k) + "\npush.v $" + name +
                "$ {self, indexed}\ncall.i string {argc=1}\nadd.v.v\n";
    return text + "call.i show_debug_message {argc=1}\npopz.v\n";
}

// The box resting on the floor, seen from the box's collision event: the
// two points of its manifold at its bottom corners (x 32 and 48, y on the
// floor's top at 292) and the normal from the box to the floor.
TEST_F(PhysicsGames, CollisionPointsAndNormalsAreTheContactsInRoomUnits)
{
    // The points go on one line and the normals on another, so that a single event gives one line
    // of each and the two lists can be matched by position.
    const std::string aEvent =
        ShowIndexed("apts", {{"phy_collision_x", 0}, {"phy_collision_y", 0}, {"phy_collision_x", 1},
                             {"phy_collision_y", 1}}) +
        ShowIndexed("anormal", {{"phy_col_normal_x", 0}, {"phy_col_normal_y", 0}, {"phy_col_normal_x", 1},
                                {"phy_col_normal_y", 1}});
    const ProgramRun run = Play(RestingGame("", aEvent));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Lines points = Tagged(run.out, "apts"), normals = Tagged(run.out, "anormal");
    ASSERT_FALSE(points.empty()) << run.out;
    ASSERT_EQ(points.size(), normals.size()) << run.out;
    // The clip of the first frame may reach the skins' width (0.02 m) past a
    // corner; the normal is the floor's up turned towards it, for both points.
    for (size_t k = 0; k < points.size(); ++k) {
        std::istringstream p(points[k]), n(normals[k]);
        double x0, y0, x1, y1, nx0, ny0, nx1, ny1;
        p >> x0 >> y0 >> x1 >> y1;
        n >> nx0 >> ny0 >> nx1 >> ny1;
        // The order of the two points is left open, so the smaller x is held against the left
        // corner and the larger against the right. The skins' 0.02 m are 0.2 pixels at this scale,
        // which the tolerance of 0.25 covers.
        EXPECT_NEAR(32, std::min(x0, x1), 0.25) << points[k];
        EXPECT_NEAR(48, std::max(x0, x1), 0.25) << points[k];
        // The box's bottom edge is at 283.85 + 8 = 291.85 and the floor's top at 292, so a contact
        // point between them is within 0.2.
        EXPECT_NEAR(292, y0, 0.2) << points[k];
        EXPECT_NEAR(292, y1, 0.2) << points[k];
        EXPECT_NEAR(0, nx0, 1e-3) << normals[k];
        EXPECT_NEAR(0, nx1, 1e-3) << normals[k];
        EXPECT_EQ(1, ny0) << normals[k];
        EXPECT_EQ(1, ny1) << normals[k];
    }
}

// physics_raycast(0, y, 200, y, self) into r, shown under the tag.
std::string RayAlong(const std::string& tag, double y)
{
    // y is pushed twice, as the ray's end and its start. With five arguments the call gives the
    // nearest hit, or undefined if it meets nothing.
    const std::string yy = "push.d " + std::to_string(y) + "\nconv.d.v\n";
    return "push.i -1\nconv.i.v\n" + yy + "push.d 200\nconv.d.v\n" + yy +
           "push.d 0\nconv.d.v\ncall.i physics_raycast {argc=5}\npop.v.v $r$ {self}\n" + Show(tag, {"r"});
}

// A circle of radius 5 bound with the offset (10, 0) to an instance at
// (50, 50): unturned its centre is at (60, 50). Turned by 90 degrees, the
// offset is turned by the body's angle into the shape, and the body, at
// that angle, turns it once more: the centre is at (40, 50).
TEST_F(PhysicsGames, ABindOffsetMovesTheShapeAndTurnsWithTheBody)
{
    // The circle's left edge gives the hit: 60 - 5 = 55 unturned and 40 - 5 = 35 turned. The ray
    // at y 40 tells one turn from two, since an offset turned just once by 90 degrees would put
    // the centre at (50, 40), on that ray. The angle is set before the bind because the bind uses
    // it.
    for (const char* angle : {"0", "90"}) {
        const std::string create = SetSelf("image_angle", angle) + SetSelf("r", "0") + kNewFixture +
                                   OnFixture("physics_fixture_set_circle_shape", {5}) +
                                   OnFixture("physics_fixture_bind_ext", {-1, 10, 0}) + RayAlong("level", 50) +
                                   RayAlong("up", 40) + Call("game_end", {});
        const ProgramRun run = Play(Code("c_create", create) + "object o_c sprite=0\nevent 0 0 c_create\n"
                                    "room r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001 x=50 y=50\n");
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        ASSERT_EQ(1u, Tagged(run.out, "level").size()) << run.out;
        const char* hit = angle[0] == '0' ? "hitpointX : 55" : "hitpointX : 35";
        EXPECT_NE(std::string::npos, Tagged(run.out, "level")[0].find(hit)) << angle << "\n" << run.out;
        EXPECT_EQ(Lines{"undefined"}, Tagged(run.out, "up")) << angle << "\n" << run.out;
    }
}

// A method made of physics_raycast carries the built-in's declared count of
// five arguments as its length.
TEST_F(PhysicsGames, ARayCastMethodDeclaresFiveArguments)
{
    // method takes the instance first and the function second, so the function is pushed before
    // the instance. Reading length through stacktop uses the method value just pushed.
    const std::string create = "pushref physics_raycast\ncall.i @@This@@ {argc=0}\ncall.i method {argc=2}\n"
                               "pop.v.v $m$ {self}\npush.v $m$ {self}\npush.v $length$ {stacktop}\n"
                               "pop.v.v $n$ {self}\n" + Show("length", {"n"}) + Call("game_end", {});
    const ProgramRun run = Play(Code("c_create", create) + "object o_c sprite=0\nevent 0 0 c_create\n"
                                "room r0 physics=1\ninstance 0 100001\n");
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The optional sixth argument, which the ray test above passes, is not counted.
    EXPECT_EQ(Lines{"5"}, Tagged(run.out, "length")) << run.out;
}

}  // namespace
}  // namespace physics_games_test
}  // namespace program_test
