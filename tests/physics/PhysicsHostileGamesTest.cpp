// Hostile scripts against a physics room, run by the real program: values
// that are not finite (or shapes of absurd size) are refused at every
// setter and apply built-in with a console line, an enormous update speed
// is capped, particle fills are bounded, and collision events whose other
// instance went earlier in the same pass stay safe.
#include "games/GameScript.h"
#include "program/RunProgram.h"

#include <string>
#include <vector>

namespace program_test {
namespace physics_hostile_games_test {
namespace {

using Lines = std::vector<std::string>;

// Builds small text games out of stack-machine snippets, writes each to t.win, runs the program on
// it and judges the result by exit code, console text and tagged output lines. Four of the five
// tests pass a Create snippet to PlayBody, which wraps it in a one-box game that ends itself; the
// last writes its own scene because it needs several bodies that collide. Snippets are plain
// strings joined in order, so each must leave the stack as it found it and use the variables an
// earlier snippet has set, such as fx.
constexpr const char* kBoxPoints = "points=-8,-8,8,-8,8,8,-8,8";
// 200 by 16 around the origin, so a floor placed at x=100 spans 0 to 200 and lies under all three
// falling boxes.
constexpr const char* kFloorPoints = "points=-100,-8,100,-8,100,8,-100,8";

// name(args...) with the fixture id in `fx` as the first argument.
std::string CallOnFixture(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    // Arguments are pushed last to first, so the first one ends up on top of the stack. The
    // fixture id is pushed after this loop and so becomes argument 0.
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + *it + "\nconv.d.v\n";
    // The count includes the fixture: {"1e12", "0"} gives argc=3 and an empty list gives argc=1.
    // The final popz drops the call's return value, which keeps the stack balanced for the next
    // snippet.
    return text + "push.v $fx$ {self}\ncall.i " + name + " {argc=" + std::to_string(args.size() + 1) + "}\npopz.v\n";
}

class PhysicsHostileGames : public ProgramTest {
protected:
    // A dynamic box (o_body) at (30, 40) in a room without gravity runs
    // `create`, then shows its body in its third Step and ends.
    ProgramRun PlayBody(const std::string& create)
    {
        // These five values are what a bad number would disturb: place, speed, spin and angle.
        // They are printed on one line, in this order, which the first test compares as a whole.
        const std::string step = Show("body", {"phy_position_x", "phy_position_y", "phy_linear_velocity_x",
                                               "phy_angular_velocity", "image_angle"});
        // The fixture id is stored in fx and the counter f is zeroed before the caller's snippet
        // runs, since CallOnFixture reads the first and the Step event adds to the second. The
        // Step event prints and ends the game only when f equals 3, so physics has had a few
        // frames to act on whatever the snippet did.
        Write("t.win", "project Test\nspeed 60\nroom-order 0 1\nsprite s_box 16 16 frames=1\n" +
                           Code("body_create", "call.i physics_fixture_create {argc=0}\npop.v.v $fx$ {self}\n" +
                                                   SetSelf("f", "0") + create) +
                           Code("body_step", "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
                                             "push.v $f$ {self}\npush.d 3\nconv.d.v\nset.v.v {eq}\nbf skip\n" +
                                                 step + Call("game_end", {}) + "skip: push.d 0\nconv.d.v\npopz.v\n") +
                           "object o_body sprite=0 physics=1 shape=1 density=1 " + kBoxPoints +
                           "\nevent 0 0 body_create\nevent 3 0 body_step\n"
                           "room r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001 x=30 y=40\n");
        ProgramRun run = Run({"-game", "t.win"});
        // Checked here so that every PlayBody test fails on a sanitizer report. The exit code is
        // left to the callers, as one of them expects a script error.
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
        return run;
    }
};

TEST_F(PhysicsHostileGames, ValuesThatAreNotFiniteAreRefusedAtEverySetterAndApply)
{
    // Each of these is assigned nan in turn, including the ones that normally act as switches,
    // such as phy_active.
    const std::vector<std::string> variables = {
        "phy_rotation",         "phy_position_x",       "phy_position_y",        "phy_angular_velocity",
        "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",          "phy_speed_y",
        "phy_angular_damping",  "phy_linear_damping",   "phy_bullet",            "phy_fixed_rotation",
        "phy_active"};
    // The name is kept beside the code because the console line is looked up by it. Most rows
    // spoil a single argument with nan or an infinity; the circle radius of -3 and the box size of
    // 1e30 are finite, and must be refused for their size instead.
    const struct {
        std::string name, code;
    } calls[] = {
        {"physics_apply_force", Call("physics_apply_force", {"30", "40", "nan", "1"})},
        {"physics_apply_impulse", Call("physics_apply_impulse", {"inf", "40", "1", "1"})},
        {"physics_apply_local_force", Call("physics_apply_local_force", {"0", "0", "1", "-inf"})},
        {"physics_apply_local_impulse", Call("physics_apply_local_impulse", {"0", "nan", "1", "1"})},
        {"physics_apply_torque", Call("physics_apply_torque", {"nan"})},
        {"physics_apply_angular_impulse", Call("physics_apply_angular_impulse", {"inf"})},
        {"physics_mass_properties", Call("physics_mass_properties", {"nan", "0", "0", "1"})},
        {"physics_world_gravity", Call("physics_world_gravity", {"0", "nan"})},
        {"physics_set_density", Call("physics_set_density", {"0", "nan"})},
        {"physics_set_friction", Call("physics_set_friction", {"0", "nan"})},
        {"physics_set_restitution", Call("physics_set_restitution", {"0", "inf"})},
        {"physics_fixture_set_density", CallOnFixture("physics_fixture_set_density", {"nan"})},
        {"physics_fixture_set_friction", CallOnFixture("physics_fixture_set_friction", {"nan"})},
        {"physics_fixture_set_restitution", CallOnFixture("physics_fixture_set_restitution", {"nan"})},
        {"physics_fixture_set_linear_damping", CallOnFixture("physics_fixture_set_linear_damping", {"nan"})},
        {"physics_fixture_set_angular_damping", CallOnFixture("physics_fixture_set_angular_damping", {"nan"})},
        {"physics_fixture_set_circle_shape", CallOnFixture("physics_fixture_set_circle_shape", {"-3"})},
        {"physics_fixture_set_box_shape", CallOnFixture("physics_fixture_set_box_shape", {"1e30", "2"})},
        {"physics_fixture_set_edge_shape", CallOnFixture("physics_fixture_set_edge_shape", {"0", "0", "nan", "1"})},
        {"physics_world_create", Call("physics_world_create", {"nan"})},
    };
    // Everything goes into one Create event, so a refusal must also let the script carry on: if
    // one call aborted the event, the console lines of the calls after it would be absent.
    std::string create;
    for (const std::string& v : variables) create += SetSelf(v, "nan");
    for (const auto& c : calls) create += c.code;
    const ProgramRun run = PlayBody(create);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // 30 and 40 are the instance's starting position. With no gravity, a change in any of the five
    // numbers means that a refused value got through.
    EXPECT_EQ(Lines{"30 40 0 0 0"}, Tagged(run.out, "body")) << "nothing reached the body\n" << run.out << run.err;
    for (const std::string& v : variables)
        EXPECT_NE(std::string::npos, run.out.find(v + ": a value that is not finite was ignored")) << v << "\n" << run.out;
    // Only the name and colon are matched, since the wording after them differs with the reason
    // for refusal.
    for (const auto& c : calls) EXPECT_NE(std::string::npos, run.out.find(c.name + ": ")) << c.name << "\n" << run.out;
}

TEST_F(PhysicsHostileGames, PolygonPointsBeyondTheLimitAreTheFixturesPointError)
{
    // 1e12 is finite, so this covers the size limit and not the finiteness check. The shape is
    // made a polygon first, yet the error text still speaks of a polygon shape. Both output
    // streams are joined because the test does not care which one carries it.
    const ProgramRun run = PlayBody(CallOnFixture("physics_fixture_set_polygon_shape", {}) +
                                    CallOnFixture("physics_fixture_add_point", {"1e12", "0"}));
    EXPECT_NE(std::string::npos, (run.out + run.err).find("The fixture must be a polygon shape")) << run.out << run.err;
}

TEST_F(PhysicsHostileGames, AnEnormousUpdateSpeedIsCappedAndNotedOnce)
{
    // The speed is set once but stays in force over the three steps the game runs, so a note
    // written on every step would show up more than once.
    const ProgramRun run = PlayBody(Call("physics_world_update_speed", {"1e10"}));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const size_t first = run.out.find("Physics: the update speed asks for");
    ASSERT_NE(std::string::npos, first) << run.out;
    // Searching from first + 1 skips the match already found, so any hit here is a second note.
    EXPECT_EQ(std::string::npos, run.out.find("Physics: the update speed asks for", first + 1)) << run.out;
}

TEST_F(PhysicsHostileGames, ATinyParticleRadiusAndAnEndlessFillAreRefused)
{
    const std::string begin =
        Call("physics_particle_group_begin", {"0", "0", "100", "160", "0", "0", "0", "0", "16744448", "1", "1", "0"});
    const std::string count = "call.i physics_particle_count {argc=0}\npop.v.v $n$ {self}\n";
    const std::string end = "call.i physics_particle_group_end {argc=0}\npop.v.v $g$ {self}\n";
    // The order matters: the tiny radius is tried and read back first, then 0.1 is set so that the
    // fill is judged on the size of the box against an ordinary small radius. The group id and the
    // particle count are stored only after the group has ended.
    const ProgramRun run = PlayBody(Call("physics_particle_set_radius", {"0.00001"}) +
                                    "call.i physics_particle_get_radius {argc=0}\npop.v.v $r$ {self}\n" +
                                    Show("radius", {"r"}) + Call("physics_particle_set_radius", {"0.1"}) + begin +
                                    Call("physics_particle_group_box", {"100", "100", "0"}) + end + count +
                                    Show("fill", {"g", "n"}));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Must stop the test on failure, because the next check indexes the first line.
    ASSERT_EQ(1u, Tagged(run.out, "radius").size()) << run.out;
    EXPECT_NE("0.00001", Tagged(run.out, "radius")[0]) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("physics_particle_set_radius: radii below")) << run.out;
    // -1 is the group id and 0 the particle count, so the fill is refused whole and leaves no
    // partial group behind.
    EXPECT_EQ(Lines{"-1 0"}, Tagged(run.out, "fill")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("physics_particle_group_end: the group could pass")) << run.out;
}

TEST_F(PhysicsHostileGames, AnEventWhoseOtherWentEarlierInThePassReadsNothingFreed)
{
    // Each side's collision event reads its collision point, then destroys
    // the other and itself; a third box is deactivated by the first hit.
    const auto hit = [](const std::string& tag) {
        // The line is printed before anything is destroyed, so it proves that the event ran. The
        // rest of the event goes on after both instances have been destroyed, which is part of
        // what is being tried.
        return Show(tag, {"id", "phy_collision_points"}) +
               "push.i.e 0\npush.v $phy_collision_x$ {self, indexed}\npopz.v\n" +
               "push.d -2\nconv.d.v\ncall.i instance_destroy {argc=1}\npopz.v\n"
               "call.i instance_destroy {argc=0}\npopz.v\n"
               "push.d 100003\nconv.d.v\ncall.i instance_deactivate_object {argc=1}\npopz.v\n";
    };
    // The box bottoms start at 278 and the floor top is at 292, a gap of 14 pixels or 1.4 metres.
    // At gravity 10 that takes about 0.53 seconds, or some 32 steps, well before o_ctl ends the
    // game at step 90. The three boxes start level so that they land together and their contacts
    // fall in the same pass. The counter lives in o_ctl, which has no body and is not touched by
    // the hits, since the other instances may be gone by then.
    const std::string text =
        "project Test\nspeed 60\nroom-order 0 1\nsprite s_box 16 16 frames=1\n" +
        Code("zero", SetSelf("f", "0")) + Code("box_hit", hit("boxhit")) + Code("floor_hit", hit("floorhit")) +
        Code("ctl_step", "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\n"
                         "push.d 90\nconv.d.v\nset.v.v {eq}\nbf e\n" + Call("game_end", {}) +
                         "e: push.d 0\nconv.d.v\npopz.v\n") +
        "object o_box sprite=0 physics=1 shape=1 density=1 restitution=0 " + kBoxPoints +
        "\nevent 4 1 box_hit\nobject o_floor sprite=0 physics=1 shape=1 density=0 " + kFloorPoints +
        "\nevent 4 0 floor_hit\nobject o_ctl\nevent 0 0 zero\nevent 3 0 ctl_step\n"
        "room r0 physics=1 pixtometres=0.1 gravityy=10\n"
        "instance 0 100001 x=60 y=270\ninstance 0 100002 x=100 y=270\ninstance 0 100003 x=140 y=270\n"
        "instance 1 100004 x=100 y=300\ninstance 2 100005\n";
    Write("t.win", text);
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
    // Both events of the first pair run (the check is made once per pair);
    // no later pair of a destroyed instance does.
    const Lines box = Tagged(run.out, "boxhit"), floor = Tagged(run.out, "floorhit");
    // Three boxes reach the floor, but the first pair destroys the floor, so one line for each
    // side is all that may appear. The floor count also guards the index below.
    ASSERT_EQ(1u, box.size()) << run.out;
    ASSERT_EQ(1u, floor.size()) << run.out;
    // Only the floor's id is checked; which box is handled first depends on contact order.
    EXPECT_NE(std::string::npos, floor[0].find("100004")) << run.out;
}

}  // namespace
}  // namespace physics_hostile_games_test
}  // namespace program_test
