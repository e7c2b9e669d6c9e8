// What a game sees of the physics engine, run through the real program:
// shapes read back as mass, rays and overlaps; contacts between every kind
// of shape, fast bodies, and the filters and joints that keep bodies apart;
// joints holding bodies; particle groups; the world's debug drawing; its
// memory and a large island.
#include "program/ScriptText.h"

#include <string>
#include <vector>

namespace program_test {
namespace recheck_physics_engine_games_test {
namespace {

// One body a row: an object of its own whose Create event builds the body
// and prints "tag values...".
struct BodyRow {
    std::string tag;
    std::string setup;
    std::vector<std::string> values;
    std::string expected;  // the printed values
};

std::string Sub(const std::string& a, const std::string& b) { return a + b + "sub.v.v\n"; }
std::string Mul(const std::string& a, const std::string& b) { return a + b + "mul.v.v\n"; }
std::string Round(const std::string& v) { return Call("round", {v}); }
// Another instance's variable: the instance value on the stack.
std::string Of(const std::string& instance, const std::string& name)
{
    return instance + "push.v $" + name + "$ {stacktop}\n";
}
std::string Id(int32_t id) { return N(id); }

// fx = a new fixture of the shape, with the density.
std::string NewFixture(const std::string& shape, const std::vector<std::string>& sizes, double density = 1)
{
    std::vector<std::string> args = {Var("fx")};
    args.insert(args.end(), sizes.begin(), sizes.end());
    return SetVar("fx", Call("physics_fixture_create")) + Do(Call("physics_fixture_set_" + shape, args)) +
           Do(Call("physics_fixture_set_density", {Var("fx"), N(density)}));
}
std::string OnFixture(const std::string& name, const std::vector<std::string>& more)
{
    std::vector<std::string> args = {Var("fx")};
    args.insert(args.end(), more.begin(), more.end());
    return Do(Call(name, args));
}
std::string Points(const std::vector<double>& xy)
{
    std::string text;
    for (size_t k = 0; k + 1 < xy.size(); k += 2) text += OnFixture("physics_fixture_add_point", {N(xy[k]), N(xy[k + 1])});
    return text;
}
std::string Bind(double ox = 0, double oy = 0)
{
    return Do(Call("physics_fixture_bind_ext", {Var("fx"), Var("id"), N(ox), N(oy)}));
}
// x + dx, y + dy of self.
std::string X(double dx) { return Add(Var("x"), N(dx)); }
std::string Y(double dy) { return Add(Var("y"), N(dy)); }

// r = physics_raycast from (x + x1, y + y1) to (x + x2, y + y2) against self.
std::string Ray(double x1, double y1, double x2, double y2)
{
    return SetVar("r", Call("physics_raycast", {X(x1), Y(y1), X(x2), Y(y2), Var("id")}));
}
std::string Hit(const std::string& member)
{
    return "push.i.e 0\npush.v $r$ {self, indexed}\npush.v $" + member + "$ {stacktop}\n";
}
const std::vector<std::string> kHit = {Hit("fraction"), Hit("normalX"), Hit("normalY"), Sub(Hit("hitpointX"), Var("x")),
                                       Sub(Hit("hitpointY"), Var("y"))};
std::string Overlap(double dx, double angle, double dy = 0)
{
    return Call("physics_test_overlap", {X(dx), Y(dy), N(angle), N(-1)});
}

// A controller that ends the game in the End Step of the given frame.
std::string EndAfter(int32_t frames)
{
    return "code ctl_step\n" + SetVar("f", Add(Var("f"), N(1))) + When("f", frames, Do(Call("game_end"))) +
           "end\ncode ctl_create\n" + SetVar("f", N(0)) + "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 2 ctl_step\n";
}

class RecheckPhysicsEngineGames : public ProgramTest {
protected:
    // The rows' bodies side by side at y 100 in a room of 0.1 metres a
    // pixel, without gravity.
    ProgramRun PlayRows(const std::vector<BodyRow>& rows, int32_t frames = 1)
    {
        std::string objects, instances;
        for (size_t k = 0; k < rows.size(); ++k) {
            const std::string name = "row" + std::to_string(k);
            objects += "code " + name + "\n" + rows[k].setup + Say(rows[k].tag, rows[k].values) + "end\nobject o_" + name +
                       "\nevent 0 0 " + name + "\n";
            instances += "instance " + std::to_string(k) + " " + std::to_string(100001 + k) +
                         " x=" + std::to_string(100 + 100 * k) + " y=100\n";
        }
        Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\n" + objects + EndAfter(frames) +
                           "room r0 width=4000 physics=1 pixtometres=0.1 gravityy=0\n" +
                           instances + "instance " + std::to_string(rows.size()) + " 200000\nroom-order 0\n");
        ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        for (const BodyRow& r : rows)
            EXPECT_NE(std::string::npos, run.out.find(r.tag + " " + r.expected + "\n")) << r.tag << "\n" << run.out;
        return run;
    }
};

// 0.1 metres a pixel: a box of half extents 10 is 2 x 2 metres.
TEST_F(RecheckPhysicsEngineGames, ShapesGiveTheirBodiesMassRaysAndOverlaps)
{
    const std::string mass = "phy_mass", inertia = "phy_inertia";
    const std::string box = NewFixture("box_shape", {N(10), N(10)});
    const std::string bar = NewFixture("box_shape", {N(10), N(5)});
    const std::string ball = NewFixture("circle_shape", {N(10)});
    const std::string square = NewFixture("polygon_shape", {});
    PlayRows({
        // Mass 4, inertia 8/3 about the centre.
        {"box", box + Bind(), {Var(mass), Var(inertia)}, "4 2.67"},
        // A circle of radius 1 m whose centre is 2 m from the origin: pi,
        // about the origin pi (0.5 + 4).
        {"offset-circle", ball + Bind(20, 0), {Var(mass), Var(inertia), Round(Sub(Var("phy_com_x"), Var("x")))},
         "3.14 14.14 20"},
        // Density 0 binds a static body, which has no mass; a dynamic body
        // whose shapes have none weighs 1 and never turns.
        {"no-density", NewFixture("box_shape", {N(10), N(10)}, 0) + Bind(), {Var(mass), Var(inertia)}, "0 0"},
        {"edge", NewFixture("edge_shape", {N(-10), N(0), N(10), N(0)}) + Bind(), {Var(mass), Var(inertia)}, "1 0"},
        // A density-0 fixture added to a body leaves its mass; another one
        // with density adds to it.
        {"added", box + Bind() + NewFixture("circle_shape", {N(5)}, 0) + Bind(30, 0),
         {Var(mass)}, "4"},
        // The polygon's hull, clockwise on the screen: a right triangle of
        // legs 2 m.
        {"triangle", square + Points({-10, -10, 10, -10, -10, 10}) + Bind(), {Var(mass)}, "2"},
        // A point on the square's top edge leaves the hull as it was.
        {"collinear", square + Points({-10, -10, 0, -10, 10, -10, 10, 10, -10, 10}) + Bind(), {Var(mass), Var(inertia)},
         "4 2.67"},
        // Rays from the left: the face at -10, or at -5 once the bar turned.
        {"ray", bar + Bind() + Ray(-50, 0, 50, 0), kHit, "0.40 -1 0 -10.00 0"},
        {"ray-turned", SetVar("image_angle", N(90)) + bar + Bind() + Ray(-50, 0, 50, 0), kHit, "0.45 -1 0.00 -5.00 0"},
        {"ray-from-inside", bar + Bind() + Ray(0, 0, 50, 0), {Var("r")}, "undefined"},
        {"circle-from-inside", ball + Bind() + Ray(0, 0, 50, 0), {Var("r")}, "undefined"},
        {"circle", ball + Bind() + Ray(0, -50, 0, 50), kHit, "0.40 0 -1 0 -10.00"},
        // An edge's normal faces where the ray came from.
        {"edge-from-below", NewFixture("edge_shape", {N(-10), N(0), N(10), N(0)}) + Bind() + Ray(0, 50, 0, -50), kHit,
         "0.50 0 1 0 0"},
        {"edge-from-above", NewFixture("edge_shape", {N(-10), N(0), N(10), N(0)}) + Bind() + Ray(0, -50, 0, 50), kHit,
         "0.50 0 -1 0 0"},
        // The closed chain has the left side that the open one lacks.
        {"open-chain", NewFixture("chain_shape", {N(0)}) + Points({-10, -10, 10, -10, 10, 10, -10, 10}) + Bind() +
                           Ray(-50, 0, 50, 0),
         kHit, "0.60 -1 0 10.00 0"},
        {"closed-chain", NewFixture("chain_shape", {N(1)}) + Points({-10, -10, 10, -10, 10, 10, -10, 10}) + Bind() +
                             Ray(-50, 0, 50, 0),
         kHit, "0.40 -1 0 -10.00 0"},
        // Self placed beside itself: the boxes' skins (0.01 m each) make a
        // 0.1 pixel gap touch; a circle has none. Turned by 45 degrees the
        // box reaches 14.1 pixels.
        {"box-overlap", box + Bind(), {Overlap(15, 0), Overlap(20.1, 0), Overlap(20.3, 0), Overlap(22, 0), Overlap(22, 45)},
         "1 1 0 0 1"},
        {"circle-overlap", ball + Bind(), {Overlap(19.9, 0), Overlap(20.1, 0)}, "1 0"},
        // A chain takes part with its first link only: placed 20 pixels
        // lower, its top meets the bottom of the one standing, which it
        // does not count; 15 pixels to the right, the two tops cross.
        {"chain-overlap", NewFixture("chain_shape", {N(1)}) + Points({-10, -10, 10, -10, 10, 10, -10, 10}) + Bind(),
         {Overlap(0, 0, 20), Overlap(15, 0)}, "0 1"},
    });
}

struct PairRow {
    std::string tag;
    std::string mover;     // fixture of the body that moves right from x 100
    std::string target;    // fixture of the body ahead
    bool events;           // the two object types have collision events with each other
    std::string expected;  // "events points stopped"
    double speed = 100;    // of the mover, pixels a second
    int32_t targetX = 140;
    std::string moverAfter = "";  // after the mover's body is made
};

// Each pair in a lane of its own; the mover reports its first collision
// event (the number of manifold points then) and, after a second, whether
// the target stopped it.
std::string PairGame(const std::vector<PairRow>& rows)
{
    std::string text;
    for (size_t k = 0; k < rows.size(); ++k) {
        const PairRow& r = rows[k];
        const std::string m = "m" + std::to_string(k), t = "t" + std::to_string(k);
        const std::string moverIndex = std::to_string(2 * k), targetIndex = std::to_string(2 * k + 1);
        text += "code " + m + "_create\n" + r.mover + Bind() + r.moverAfter + SetVar("phy_linear_velocity_x", N(r.speed)) +
                SetVar("x0", Var("x")) + SetVar("hit", N(0)) + SetVar("points", N(0)) + SetVar("f", N(0)) + "end\n";
        const std::string stopped = Sub(Var("x"), Var("x0")) + N(r.targetX - 100) + "set.v.v {lt}\nconv.b.v\n";
        text += "code " + m + "_step\n" + SetVar("f", Add(Var("f"), N(1))) +
                When("f", 60, Say(r.tag, {Var("hit"), Var("points"), stopped})) + "end\n";
        text += "code " + m + "_hit\n" +
                If(Var("hit"), N(0), SetVar("hit", N(1)) + SetVar("points", Var("phy_collision_points"))) + "end\n";
        text += "code " + t + "_create\n" + r.target + Bind() + "end\ncode " + t + "_hit\n" + SetVar("z", N(0)) + "end\n";
        text += "object o_" + m + "\nevent 0 0 " + m + "_create\nevent 3 0 " + m + "_step\n" +
                (r.events ? "event 4 " + targetIndex + " " + m + "_hit\n" : "") + "object o_" + t + "\nevent 0 0 " +
                t + "_create\n" + (r.events ? "event 4 " + moverIndex + " " + t + "_hit\n" : "");
    }
    // A type with physics of its own: the room keeps the pairs of types with
    // collision events only then.
    return text + EndAfter(60) + "object o_physics sprite=0 physics=1 shape=1 density=0 points=-8,-8,8,-8,8,8,-8,8\n";
}

std::string PairInstances(const std::vector<PairRow>& rows)
{
    std::string text;
    for (size_t k = 0; k < rows.size(); ++k) {
        const std::string y = " y=" + std::to_string(100 + 100 * k) + "\n";
        text += "instance " + std::to_string(2 * k) + " " + std::to_string(100001 + 2 * k) + " x=100" + y;
        text += "instance " + std::to_string(2 * k + 1) + " " + std::to_string(100002 + 2 * k) +
                " x=" + std::to_string(rows[k].targetX) + y;
    }
    return text + "instance " + std::to_string(2 * rows.size()) + " 200000\n";
}

TEST_F(RecheckPhysicsEngineGames, ContactsComeFromEveryShapePairWithAKindAndPassTheFilter)
{
    const std::string ball = NewFixture("circle_shape", {N(8)});
    const std::string box = NewFixture("box_shape", {N(8), N(8)});
    const std::string wall = NewFixture("box_shape", {N(8), N(8)}, 0);
    const std::string edge = NewFixture("edge_shape", {N(0), N(-20), N(0), N(20)}, 0);
    const std::string stick = NewFixture("edge_shape", {N(0), N(-8), N(0), N(8)});
    const std::string chain = NewFixture("chain_shape", {N(0)}, 0) + Points({0, -40, 0, -20, 0, 20});
    const std::string small = NewFixture("box_shape", {N(2), N(2)});
    const std::string plank = NewFixture("box_shape", {N(1), N(20)});
    const auto grouped = [](const std::string& fixture, int group) {
        return fixture + OnFixture("physics_fixture_set_collision_group", {N(group)});
    };
    const std::vector<PairRow> rows = {
        // One point between round shapes, two between faces.
        {"circle-circle", ball, NewFixture("circle_shape", {N(8)}, 0), true, "1 1 1"},
        {"circle-box", ball, wall, true, "1 1 1"},
        {"box-box", box, wall, true, "1 2 1"},
        {"circle-edge", ball, edge, true, "1 1 1"},
        {"box-edge", box, edge, true, "1 2 1"},
        {"box-chain", box, chain, true, "1 2 1"},
        // No contact kind joins two edges or an edge and a chain.
        {"edge-edge", stick, edge, true, "0 0 0"},
        {"edge-chain", stick, chain, true, "0 0 0"},
        // A sensor reports the overlap without a manifold and stops nothing.
        {"sensor", box, wall + OnFixture("physics_fixture_set_sensor", {N(1)}), true, "1 0 0"},
        // Types without collision events pass through each other, unless
        // their fixtures share a positive group; a negative one keeps even
        // partners apart.
        {"no-events", box, wall, false, "0 0 0"},
        {"positive-group", grouped(box, 3), grouped(wall, 3), false, "0 0 1"},
        {"negative-group", grouped(box, -3), grouped(wall, -3), true, "0 0 0"},
        {"mixed-groups", grouped(box, 3), grouped(wall, -3), true, "1 2 1"},
        // 20 pixels a step past a wall at 150: the time of impact stops a
        // body at a static one; two dynamic ones pass through each other
        // unless one is a bullet.
        {"fast-static", small, edge, true, "1 2 1", 1200, 150},
        {"fast-dynamic", small, plank, true, "0 0 0", 1200, 150},
        {"bullet-dynamic", small, plank, true, "1 2 0", 1200, 150, SetVar("phy_bullet", N(1))},
    };
    Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\n" + PairGame(rows) +
                       "room r0 width=400 height=2000 physics=1 pixtometres=0.1 gravityy=0\n" + PairInstances(rows) +
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const PairRow& r : rows)
        EXPECT_NE(std::string::npos, run.out.find(r.tag + " " + r.expected + "\n")) << r.tag << "\n" << run.out;
}

// A lane of a joint game: a static anchor A at (base, 100) and two boxes B
// and C (16 x 16, 2.56 kg) placed from it; the joints are made by the
// controller and the values read after `frames` frames of gravity 10.
struct Lane {
    int32_t base, a, b, c;  // ids
    std::string A() const { return Id(a); }
    std::string B() const { return Id(b); }
    std::string C() const { return Id(c); }
    std::string At(double dx) const { return N(base + dx); }
};
struct JointRow {
    std::string tag;
    double bx, by, cx, cy;                       // B and C from the anchor
    std::string (*make)(const Lane&);            // sets j (and k)
    std::vector<std::string> (*read)(const Lane&);
    std::string expected;
};

std::string Value(const std::string& joint, int32_t code) { return Call("physics_joint_get_value", {Var(joint), N(code)}); }
std::string Degrees(const std::string& radians) { return Round(Call("radtodeg", {radians})); }
std::string Drop(const std::string& id) { return Round(Sub(Of(id, "y"), N(100))); }
std::string Revolute(const Lane& l, const std::string& b, double dx, double lower, double upper, bool limit,
                     double motorSpeed = 0)
{
    return Call("physics_joint_revolute_create", {l.A(), b, l.At(dx), N(100), N(lower), N(upper), N(limit),
                                                  N(motorSpeed != 0 ? 1000 : 0), N(motorSpeed), N(motorSpeed != 0),
                                                  N(0)});
}

TEST_F(RecheckPhysicsEngineGames, JointsHoldTheirBodiesAsTheirKindsSay)
{
    const std::vector<JointRow> rows = {
        // A pendulum stops at its upper limit (within the solver's 2-degree
        // slop) and keeps its length.
        {"revolute", 50, 0, 0, 300,
         [](const Lane& l) { return SetVar("j", Revolute(l, l.B(), 0, -30, 30, true)); },
         [](const Lane& l) -> std::vector<std::string> {
             const std::string pastLimit = Call("abs", {Sub(Call("radtodeg", {Value("j", 8)}), N(30))});
             return {pastLimit + N(2) + "set.v.v {le}\nconv.b.v\n",
                     Round(Call("point_distance", {l.At(0), N(100), Of(l.B(), "x"), Of(l.B(), "y")}))};
         },
         "1 50"},
        // Sliding down its axis until the upper translation.
        {"prismatic", 0, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_prismatic_create", {l.A(), l.B(), l.At(0), N(100), N(0), N(1), N(0),
                                                                        N(30), N(1), N(0), N(0), N(0), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> { return {Drop(l.B()), Round(Value("j", 11))}; }, "30 30"},
        // A motor of 1 m/s along a level axis: 10 pixels in the second; the
        // joint's speed reads in metres a second.
        {"prismatic-motor", 0, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_prismatic_create", {l.A(), l.B(), l.At(0), N(100), N(1), N(0), N(0),
                                                                        N(0), N(0), N(1000), N(1), N(1), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> {
             return {Round(Value("j", 11)), Round(Sub(Of(l.B(), "x"), l.At(0))), Round(Value("j", 12))};
         },
         "10 10 1"},
        // A wheel's motor turns its body at 2 rad/s.
        {"wheel-motor", 0, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_wheel_create", {l.A(), l.B(), l.At(0), N(100), N(0), N(1), N(1), N(1000),
                                                                    N(2), N(2), N(0.7), N(0)}));
         },
         [](const Lane&) -> std::vector<std::string> { return {Round(Value("j", 12))}; }, "2"},
        // A 2 Hz spring sags g / (2 pi 2)^2 = 0.063 m: 0.6 pixels.
        {"wheel", 0, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_wheel_create", {l.A(), l.B(), l.At(0), N(100), N(0), N(1), N(0), N(0),
                                                                    N(0), N(2), N(0.7), N(0)}));
         },
         [](const Lane&) -> std::vector<std::string> { return {Round(Mul(Value("j", 11), N(10)))}; }, "6"},
        {"distance", 50, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_distance_create",
                                     {l.A(), l.B(), l.At(0), N(100), l.At(50), N(100), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> {
             return {Round(Call("point_distance", {l.At(0), N(100), Of(l.B(), "x"), Of(l.B(), "y")})),
                     Round(Value("j", 15))};
         },
         "50 50"},
        // Slack at 20, taut at 40.
        {"rope", 0, 20, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_rope_create",
                                     {l.A(), l.B(), l.At(0), N(100), l.At(0), N(120), N(40), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> { return {Drop(l.B()), Round(Value("j", 22))}; }, "40 40"},
        {"weld", 20, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_weld_create", {l.A(), l.B(), l.At(10), N(100), N(0), N(0), N(0), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> { return {Drop(l.B()), Degrees(Value("j", 8))}; }, "0 0"},
        {"friction", 0, 0, 0, 300,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_friction_create", {l.A(), l.B(), l.At(0), N(100), N(1000), N(1000), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> { return {Drop(l.B()), Value("j", 24)}; }, "0 1000"},
        // Ratio 2: B's rope and twice C's keep their sum, and B, with the
        // better lever, goes down.
        {"pulley", -30, 50, 30, 50,
         [](const Lane& l) {
             return SetVar("j", Call("physics_joint_pulley_create", {l.B(), l.C(), l.At(-30), N(100), l.At(30), N(100), N(0),
                                                                     N(0), N(0), N(0), N(2), N(0)}));
         },
         [](const Lane& l) -> std::vector<std::string> {
             return {Round(Add(Sub(Of(l.B(), "y"), N(100)), Mul(Sub(Of(l.C(), "y"), N(100)), N(2)))),
                     Round(Sub(Of(l.B(), "y"), N(150)))};
         },
         "150 20"},
        // B's motor turns it at 1 rad/s; the gear turns C back at half that.
        {"gear", 0, 0, 40, 0,
         [](const Lane& l) {
             return SetVar("j", Revolute(l, l.B(), 0, 0, 0, false, 1)) + SetVar("k", Revolute(l, l.C(), 40, 0, 0, false)) +
                    SetVar("g", Call("physics_joint_gear_create", {l.B(), l.C(), Var("j"), Var("k"), N(2)}));
         },
         [](const Lane&) -> std::vector<std::string> {
             return {Degrees(Value("j", 8)), Degrees(Add(Value("j", 8), Mul(Value("k", 8), N(2))))};
         },
         "57 0"},
    };
    std::string make, read, instances;
    for (size_t k = 0; k < rows.size(); ++k) {
        const JointRow& r = rows[k];
        const int32_t id = 100001 + 3 * static_cast<int32_t>(k);
        const Lane lane{100 + 300 * static_cast<int32_t>(k), id, id + 1, id + 2};
        make += r.make(lane) + SetVar("j" + std::to_string(k), Var("j")) + SetVar("k" + std::to_string(k), Var("k"));
        read += SetVar("j", Var("j" + std::to_string(k))) + SetVar("k", Var("k" + std::to_string(k))) +
                Say(r.tag, r.read(lane));
        const auto place = [&](int32_t object, int32_t which, double dx, double dy) {
            instances += "instance " + std::to_string(object) + " " + std::to_string(which) + " x=" +
                         std::to_string(lane.base + dx) + " y=" + std::to_string(100 + dy) + "\n";
        };
        place(0, lane.a, 0, 0);
        place(1, lane.b, r.bx, r.by);
        place(1, lane.c, r.cx, r.cy);
    }
    Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode ctl_create\n" + SetVar("f", N(0)) + SetVar("k", N(-1)) + make +
                       "end\ncode ctl_step\n" + SetVar("f", Add(Var("f"), N(1))) +
                       When("f", 60, read + Do(Call("game_end"))) +
                       "end\nobject o_anchor sprite=0 physics=1 shape=1 density=0 points=-8,-8,8,-8,8,8,-8,8\n"
                       "object o_body sprite=0 physics=1 shape=1 density=1 points=-8,-8,8,-8,8,8,-8,8\n"
                       "object o_ctl\nevent 0 0 ctl_create\nevent 3 2 ctl_step\n"
                       "room r0 width=4000 physics=1 pixtometres=0.1 gravityy=10\n" +
                       instances + "instance 2 200000\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const JointRow& r : rows)
        EXPECT_NE(std::string::npos, run.out.find(r.tag + " " + r.expected + "\n")) << r.tag << "\n" << run.out;
}

// Prints "tag i..." for every i in [from, to) where the surface's pixel
// has the colour, along row y (or column x when `column`).
std::string Scan(const std::string& tag, int32_t at, int32_t from, int32_t to, int32_t colour, bool column = false)
{
    const std::string loop = Label(), done = Label();
    const std::string pixel =
        column ? Call("surface_getpixel", {Var("s"), N(at), Var("i")}) : Call("surface_getpixel", {Var("s"), Var("i"), N(at)});
    return SetVar("i", N(from)) + SetVar("line", S(tag)) + loop + ": " + Var("i") + N(to) + "set.v.v {lt}\nbf " + done +
           "\n" + If(pixel, N(colour), SetVar("line", Add(Add(Var("line"), S(" ")), Str(Var("i"))))) +
           SetVar("i", Add(Var("i"), N(1))) + "b " + loop + "\n" + done + ": " +
           Do(Call("show_debug_message", {Var("line")}));
}
std::string Pixel(int32_t x, int32_t y) { return Call("surface_getpixel", {Var("s"), N(x), N(y)}); }
// Draws the world's debug picture with the flags on a cleared surface.
std::string DebugPicture(int32_t flags)
{
    return Do(Call("surface_set_target", {Var("s")})) + Do(Call("draw_clear", {N(0)})) +
           Do(Call("physics_world_draw_debug", {N(flags)})) + Do(Call("surface_reset_target"));
}
// The engine's colour for three fractions: each times 256, truncated.
constexpr int32_t Colour(int32_t r, int32_t g, int32_t b) { return r | g << 8 | b << 16; }

// A static 16 x 16 box at (100, 100); two boxes at (200, 60) and (260, 60)
// joined by a distance joint; a box at (100, 180) moving right at 60 m/s.
// The picture is taken in the third frame.
TEST_F(RecheckPhysicsEngineGames, TheWorldDrawsFattenedBoxesShapesJointsAndCentresByItsFlags)
{
    const int32_t box = Colour(230, 76, 230), wall = Colour(128, 230, 128), joint = Colour(128, 204, 204);
    const std::string draw =
        // The fattened box: the shape's box and its 0.01 m skin, grown by
        // 0.1 m (one pixel) on every side: 90.9 to 109.1, drawn one pixel
        // down and right as lines are; only its outline.
        DebugPicture(8) + Scan("box-row", 100, 80, 120, box) + Scan("box-column", 100, 80, 120, box, true) +
        Say("box-inside", {Pixel(100, 100)}) +
        // The moving box's fattened box, put back in the tree in the first
        // step: its sweep from 100 to 110, grown by a pixel, and stretched
        // ahead by twice the step's 10 pixels: 90.9 to 139.1. The next two
        // steps stay inside it.
        Scan("moving-row", 180, 60, 220, box) +
        DebugPicture(1) + Say("shapes", {Pixel(100, 100)}) +
        DebugPicture(2) + Say("joint", {Pixel(230, 60), Pixel(100, 100)}) +
        // Each body's frame at its centre: x axis red, y axis blue, 0.4 m.
        DebugPicture(4) + Say("centres", {Pixel(202, 60), Pixel(200, 62), Pixel(206, 60)}) +
        // Bits without a drawing.
        DebugPicture(16 | 32 | 64) + Scan("nothing", 100, 80, 120, box) + Say("nothing-inside", {Pixel(100, 100)});
    Write("t.win",
          "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode ctl_create\n" + SetVar("f", N(0)) + SetVar("s", Call("surface_create", {N(320), N(240)})) +
              SetVar("j", Call("physics_joint_distance_create", {N(100002), N(100003), N(200), N(60), N(260), N(60), N(0)})) +
              "end\ncode ctl_step\n" + SetVar("f", Add(Var("f"), N(1))) + "end\ncode ctl_draw\n" +
              When("f", 3, draw + Do(Call("game_end"))) + "end\ncode mover_create\n" +
              SetVar("phy_linear_velocity_x", N(600)) +
              "end\nobject o_wall sprite=0 physics=1 shape=1 density=0 points=-8,-8,8,-8,8,8,-8,8\n"
              "object o_body sprite=0 physics=1 shape=1 density=1 points=-8,-8,8,-8,8,8,-8,8\n"
              "object o_mover sprite=0 physics=1 shape=1 density=1 ldamp=0 points=-8,-8,8,-8,8,8,-8,8\nevent 0 0 mover_create\n"
              "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nevent 8 0 ctl_draw\n"
              "room r0 width=320 height=240 physics=1 pixtometres=0.1 gravityy=0\n"
              "instance 0 100001 x=100 y=100\ninstance 1 100002 x=200 y=60\ninstance 1 100003 x=260 y=60\n"
              "instance 2 100004 x=100 y=180\ninstance 3 200000\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const std::string& line : std::vector<std::string>{"box-row 91 110", "box-column 91 110", "moving-row 91 140", "box-inside 0", "shapes " + std::to_string(wall),
          "joint " + std::to_string(joint) + " 0", "centres 255 16711680 0", "nothing", "nothing-inside 0"})
        EXPECT_NE(std::string::npos, run.out.find(line + "\n")) << line << "\n" << run.out;
}

struct GroupRow {
    std::string tag;
    int32_t flags, groupFlags;
    std::string expected;     // "count spread fell rests", or the count alone
    std::string before = "";  // before the group is made
    bool countOnly = false;
};

// Groups of 20 x 20 pixels (particles of radius 2 pixels: 0.3 m apart, 7 x 7
// of them) dropped 32 pixels onto a floor; two seconds later each prints its
// count, whether it spread out (its inertia about its centre more than half
// as large again), whether its centre fell and whether it rests above the
// floor's top (192).
TEST_F(RecheckPhysicsEngineGames, ParticleGroupsFallSpreadOrKeepTheirShapeByTheirFlags)
{
    const std::vector<GroupRow> rows = {
        // A maximum of ten particles stops the fill there; none lifts it.
        {"capped", 0, 0, "10", Do(Call("physics_particle_set_max_count", {N(10)})), true},
        {"water", 0, 0, "49 1 1 1", Do(Call("physics_particle_set_max_count", {N(0)}))},
        // Elastic particles are tied in triangles of neighbouring cells.
        {"elastic", 16, 1, "49 0 1 1"},
        {"rigid", 0, 3, "49 0 1 1"},
        // Wall particles stay where they were made.
        {"wall", 4, 0, "49 0 0 1"},
    };
    std::string create = Do(Call("physics_particle_set_radius", {N(2)})), read;
    for (size_t k = 0; k < rows.size(); ++k) {
        const GroupRow& r = rows[k];
        const std::string g = "g" + std::to_string(k), i0 = "i" + std::to_string(k), y0 = "y" + std::to_string(k);
        create += r.before + Do(Call("physics_particle_group_begin", {N(r.flags), N(r.groupFlags), N(100 + 150 * k), N(150), N(0), N(0),
                                                         N(0), N(0), N(16777215), N(1), N(1), N(0)})) +
                  Do(Call("physics_particle_group_box", {N(10), N(10), N(0)})) +
                  SetVar(g, Call("physics_particle_group_end")) +
                  SetVar(i0, Call("physics_particle_group_get_inertia", {Var(g)})) +
                  SetVar(y0, Call("physics_particle_group_get_centre_y", {Var(g)}));
        const std::string spread = Call("physics_particle_group_get_inertia", {Var(g)}) + Mul(Var(i0), N(1.5)) +
                                   "set.v.v {gt}\nconv.b.v\n";
        const std::string fell = Call("physics_particle_group_get_centre_y", {Var(g)}) + Add(Var(y0), N(5)) +
                                 "set.v.v {gt}\nconv.b.v\n";
        const std::string rests = Call("physics_particle_group_get_centre_y", {Var(g)}) + N(192) + "set.v.v {lt}\nconv.b.v\n";
        const std::string count = Call("physics_particle_group_count", {Var(g)});
        read += r.countOnly ? Say(r.tag, {count}) : Say(r.tag, {count, spread, fell, rests});
    }
    Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode ctl_create\n" + SetVar("f", N(0)) + create + "end\ncode ctl_step\n" +
                       SetVar("f", Add(Var("f"), N(1))) + When("f", 120, read + Do(Call("game_end"))) +
                       "end\nobject o_floor sprite=0 physics=1 shape=1 density=0 points=-400,-8,400,-8,400,8,-400,8\n"
                       "object o_ctl\nevent 0 0 ctl_create\nevent 3 2 ctl_step\n"
                       "room r0 width=800 physics=1 pixtometres=0.1 gravityy=10\n"
                       "instance 0 100001 x=400 y=200\ninstance 1 200000\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const GroupRow& r : rows)
        EXPECT_NE(std::string::npos, run.out.find(r.tag + " " + r.expected + "\n")) << r.tag << "\n" << run.out;
}

// Two lanes of a box overlapping a wall, both with collision events, each
// pair joined by a revolute joint that is deleted in the tenth frame: one
// that does not let its bodies collide keeps the contact from them until
// then (and it comes at the next step); one that does lets the first step
// collide them. Each box prints the frame of its first collision event.
TEST_F(RecheckPhysicsEngineGames, AJointKeepsItsBodiesFromCollidingUntilItGoes)
{
    const auto joint = [](int32_t box, int32_t y, bool collide) {
        return SetVar("j" + std::to_string(box), Call("physics_joint_revolute_create",
                                                      {N(box), N(box + 1), N(105), N(y), N(0), N(0), N(0), N(0), N(0),
                                                       N(0), N(collide)}));
    };
    const auto remove = [](int32_t box) { return Do(Call("physics_joint_delete", {Var("j" + std::to_string(box))})); };
    Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode ctl_create\n" + SetVar("f", N(0)) +
                       joint(100001, 100, false) + joint(100003, 200, true) + "end\ncode ctl_step\n" +
                       SetVar("f", Add(Var("f"), N(1))) + When("f", 10, remove(100001) + remove(100003)) +
                       When("f", 20, Say("first", {Of(N(100001), "first"), Of(N(100003), "first")}) + Do(Call("game_end"))) +
                       "end\ncode box_create\n" + SetVar("first", N(0)) + SetVar("g", N(0)) + "end\ncode box_step\n" +
                       SetVar("g", Add(Var("g"), N(1))) + "end\ncode box_hit\n" +
                       If(Var("first"), N(0), SetVar("first", Var("g"))) + "end\ncode wall_hit\n" + SetVar("z", N(0)) +
                       "end\nobject o_box sprite=0 physics=1 shape=1 density=1 points=-8,-8,8,-8,8,8,-8,8\n"
                       "event 0 0 box_create\nevent 3 0 box_step\nevent 4 1 box_hit\n"
                       "object o_wall sprite=0 physics=1 shape=1 density=0 points=-8,-8,8,-8,8,8,-8,8\nevent 4 0 wall_hit\n"
                       "object o_ctl\nevent 0 0 ctl_create\nevent 3 2 ctl_step\n"
                       "room r0 physics=1 pixtometres=0.1 gravityy=0\n"
                       "instance 0 100001 x=100 y=100\ninstance 1 100002 x=110 y=100\n"
                       "instance 0 100003 x=100 y=200\ninstance 1 100004 x=110 y=200\ninstance 2 200000\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("first 11 1\n")) << run.out;
}

// A world's memory, its step scratch included, is in the program's memory
// totals: creating one in a room without physics adds more than the 100 KB
// scratch arena.
TEST_F(RecheckPhysicsEngineGames, AWorldsMemoryIsInTheMemoryTotals)
{
    const std::string used = Call("debug_event", {S("DumpMemory"), N(1)}) + "push.v $totalUsed$ {stacktop}\n";
    Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode c\n" + SetVar("u0", used) +
                       Do(Call("physics_world_create", {N(0.1)})) + SetVar("u1", used) +
                       Say("world", {Sub(Var("u1"), Var("u0")) + N(102400) + "set.v.v {ge}\nconv.b.v\n"}) +
                       Do(Call("game_end")) + "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("world 1\n")) << run.out;
}

// 400 boxes stacked 20 high on a floor make one island whose step needs
// more than the 100 KB scratch arena; the pile still stands.
TEST_F(RecheckPhysicsEngineGames, AnIslandBeyondTheScratchArenaStillSolves)
{
    std::string boxes;
    for (int32_t row = 0; row < 20; ++row)
        for (int32_t column = 0; column < 20; ++column)
            boxes += "instance 0 " + std::to_string(100001 + row * 20 + column) + " x=" + std::to_string(100 + 16 * column) +
                     " y=" + std::to_string(284 - 16 * row) + "\n";
    const std::string top = N(100001 + 19 * 20);
    Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode nothing\n" + SetVar("z", N(0)) + "end\ncode ctl_step\n" +
                       SetVar("f", Add(Var("f"), N(1))) +
                       When("f", 30, Say("top", {Round(Sub(Of(top, "y"), N(284 - 16 * 19))), Of(top, "phy_sleeping"),
                                                 Call("instance_number", {N(0)})}) +
                                         Do(Call("game_end"))) +
                       "end\ncode ctl_create\n" + SetVar("f", N(0)) +
                       "end\nobject o_box sprite=0 physics=1 shape=1 density=1 points=-8,-8,8,-8,8,8,-8,8\n"
                       "event 4 0 nothing\nevent 4 1 nothing\n"
                       "object o_floor sprite=0 physics=1 shape=1 density=0 points=-300,-8,300,-8,300,8,-300,8\n"
                       "object o_ctl\nevent 0 0 ctl_create\nevent 3 2 ctl_step\n"
                       "room r0 width=640 physics=1 pixtometres=0.1 gravityy=10\n" + boxes +
                       "instance 1 200001 x=250 y=300\ninstance 2 200002\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("top 0 0 400\n")) << run.out;
}

}  // namespace
}  // namespace recheck_physics_engine_games_test
}  // namespace program_test
