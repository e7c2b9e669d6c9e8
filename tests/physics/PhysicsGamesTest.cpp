// Physics rooms in games run by the real program, frames counted: bodies
// fall and rest, worlds step by the update and game speeds, collision
// events come one each way per pair, categories decide who collides, and
// the phy_* variables and built-ins read and move bodies.
#include "games/GameScript.h"
#include "program/RunProgram.h"

#include <cstdlib>

namespace program_test {
namespace {

using Lines = std::vector<std::string>;

// A box of 16 x 16 pixels around its origin and a floor of 200 x 16.
constexpr const char* kBoxPoints = "points=-8,-8,8,-8,8,8,-8,8";
constexpr const char* kFloorPoints = "points=-100,-8,100,-8,100,8,-100,8";

// Counts the frames in `f` and runs `body` in the Step of frame `frame`.
std::string AtFrame(int32_t frame, const std::string& body)
{
    return "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\npush.d " +
           std::to_string(frame) + "\nconv.d.v\nset.v.v {eq}\nbf skip" + std::to_string(frame) + "\n" + body +
           "skip" + std::to_string(frame) + ": push.d 0\nconv.d.v\npopz.v\n";
}

class PhysicsGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& description, const std::string& speed = "60")
    {
        Write("t.win", "project Test\nspeed " + speed + "\nroom-order 0\nsprite s_box 16 16 frames=1\n" +
                           "code nothing\npush.d 0\nconv.d.v\npopz.v\nend\n" + Code("zero", SetSelf("f", "0")) +
                           description);
        return Run({"-game", "t.win"});
    }
};

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST_F(PhysicsGames, ABoxFallsOntoAStaticFloorAndRestsWhereGravityPutsIt)
{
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

}  // namespace
}  // namespace program_test
