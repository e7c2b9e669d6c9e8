// What a game sees of the physics solver's limits, run through the real
// program: one body in a room without gravity, read once a step has moved it.
#include "program/ScriptText.h"

#include <string>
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

}  // namespace
}  // namespace recheck_physics_games_test
}  // namespace program_test
