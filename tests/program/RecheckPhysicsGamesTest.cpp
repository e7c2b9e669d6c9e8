// What a game sees of the physics solver's limits, run through the real
// program: one body in a room without gravity, read once a step has moved it.
#include "program/ScriptText.h"

#include <string>
#include <tuple>
#include <vector>

namespace program_test {
namespace recheck_physics_games_test {
namespace {

struct Row {
    std::string name;
    std::string create;    // the body's Create event
    std::string read;      // the value printed after the first step
    std::string expected;  // as "after <value>"
};

class RecheckPhysicsGames : public ProgramTest {};

// 0.1 metres a pixel, 60 steps a second: 300 m/s would move 5 m a step, the
// limit is 2 (120 m/s = 1200 px/s); 200 rad/s would turn past pi/2 a step,
// the limit (5400 degrees a second).
TEST_F(RecheckPhysicsGames, ASingleStepMovesAndTurnsNoFurtherThanItsLimits)
{
    const std::vector<Row> rows = {
        {"translation", SetVar("phy_linear_velocity_x", N(3000)), Call("round", {Var("phy_linear_velocity_x")}), "1200"},
        {"slow enough", SetVar("phy_linear_damping", N(0)) + SetVar("phy_linear_velocity_x", N(600)),
         Call("round", {Var("phy_linear_velocity_x")}), "600"},
        {"rotation", SetVar("phy_angular_velocity", N(200 * 57.29577951308232)),
         Call("round", {Var("phy_angular_velocity")}), "5400"},
        {"damping stops", SetVar("phy_linear_damping", N(120)) + SetVar("phy_linear_velocity_x", N(600)),
         Var("phy_linear_velocity_x"), "0"},
    };
    for (const Row& r : rows) {
        Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode body_create\n" + r.create +
                           SetVar("f", N(0)) + "end\ncode body_step\n" + SetVar("f", Add(Var("f"), N(1))) +
                           When("f", 2, Say("after", {r.read}) + Do(Call("game_end"))) +
                           "end\nobject o_body sprite=0 physics=1 shape=1 density=1 points=-8,-8,8,-8,8,8,-8,8\n"
                           "event 0 0 body_create\nevent 3 0 body_step\n"
                           "room r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001 x=100 y=100\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << r.name << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("after " + r.expected + "\n")) << r.name << "\n" << run.out;
    }
}

// A box with restitution 1 meets a static floor 0.4 m below (its collision
// event makes the pair collide): closing at 5 m/s
// it bounces back; at 0.5 m/s, below the solver's threshold, it stops.
TEST_F(RecheckPhysicsGames, RestitutionActsOnlyAboveTheClosingSpeedThreshold)
{
    for (const auto& [speed, frame, bounced] : {std::tuple{50, 30, "1 -50"}, {5, 120, "0 0"}}) {
        const std::string v = Var("phy_linear_velocity_y");
        const std::string report = Say("after", {"push.d 0\nconv.d.v\n" + v + "set.v.v {gt}\nconv.b.v\n", Call("round", {v})});
        Write("t.win", "project Test\nspeed 60\nsprite s_box 16 16 frames=1\ncode ball_create\n" + SetVar("f", N(0)) +
                           SetVar("phy_linear_velocity_y", N(speed)) + "end\ncode ball_step\n" +
                           SetVar("f", Add(Var("f"), N(1))) + When("f", frame, report + Do(Call("game_end"))) +
                           "end\ncode touch\n" + SetVar("z", N(0)) + "end\nobject o_ball sprite=0 physics=1 shape=1 density=1 restitution=1 ldamp=0 friction=0 "
                           "points=-8,-8,8,-8,8,8,-8,8\nevent 0 0 ball_create\nevent 3 0 ball_step\nevent 4 1 touch\n"
                           "object o_floor sprite=0 physics=1 shape=1 density=0 restitution=1 friction=0 "
                           "points=-100,-8,100,-8,100,8,-100,8\n"
                           "room r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001 x=100 y=100\n"
                           "instance 1 100002 x=100 y=120\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("after " + std::string(bounced) + "\n")) << speed << "\n" << run.out;
    }
}

}  // namespace
}  // namespace recheck_physics_games_test
}  // namespace program_test
