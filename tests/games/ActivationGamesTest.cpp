// Deactivation and reactivation in a game run by the real program: each
// instance shows its x in its Step, so a deactivated one goes quiet; the
// controller deactivates and reactivates by region, all, and id, frame by
// frame, and keeps itself active with notme; collision_point passes over a
// deactivated instance.
#include "GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace activation_games_test {
namespace {

using Lines = std::vector<std::string>;

class ActivationGames : public ProgramTest {};

// The body runs in the controller's Step of that frame.
std::string AtFrame(int32_t frame, const std::string& body)
{
    const std::string skip = "past" + std::to_string(frame);
    return "push.v $frames$ {self}\npush.d " + std::to_string(frame) + "\nconv.d.v\nset.v.v {eq}\nbf " + skip +
           "\n" + body + skip + ": push.d 0\nconv.d.v\npopz.v\n";
}

// collision_point(108, 108, all, precise, notme) into "c": the first box
// or noone.
std::string Probe()
{
    return "push.d 0\nconv.d.v\npush.d 1\nconv.d.v\npush.d -3\nconv.d.v\npush.d 108\nconv.d.v\npush.d 108\n"
           "conv.d.v\ncall.i collision_point {argc=5}\npop.v.v $c$ {self}\n" +
           Show("c", {"c"});
}

// Objects: o_box (a 16 x 16 sprite), o_dot (no sprite), o_ctl. The first
// box's right edge (116) touches the first region's left edge.
std::string Game()
{
    std::string text = "project Test\nroom-order 0\nsprite s_box 16 16 frames=1\n";
    text += Code("show", Show("s", {"x"}));
    text += Code("ctl_create", SetSelf("frames", "0"));
    text += Code("ctl_step",
                 "push.v $frames$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $frames$ {self}\n" +
                     AtFrame(1, Call("instance_deactivate_region", {"116", "100", "50", "50", "1", "0"})) +
                     AtFrame(2, Call("instance_deactivate_region", {"5000", "5000", "10", "10", "1", "0"}) +
                                    Call("instance_deactivate_all", {"1"})) +
                     AtFrame(3, Probe() + Call("instance_activate_region", {"290", "290", "20", "20", "1"})) +
                     AtFrame(4, Call("instance_activate_object", {"100001"})) +
                     AtFrame(5, Call("instance_activate_all", {}) + Probe()));
    text += Code("ctl_end", "push.v $frames$ {self}\npush.d 6\nconv.d.v\nset.v.v {eq}\nbf done\n" +
                                Call("game_end", {}) + "done: push.d 0\nconv.d.v\npopz.v\n");
    text += "object o_box sprite=0\nevent 3 0 show\n"
            "object o_dot\nevent 3 0 show\n"
            "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nevent 3 2 ctl_end\n";
    text += "room r0 width=1024 height=1024\n"
            "instance 0 100001 x=100 y=100\ninstance 0 100002 x=200 y=100\ninstance 1 100003 x=300 y=300\n"
            "instance 0 100004 x=400 y=400\ninstance 2 100005\n";
    return text;
}

TEST_F(ActivationGames, InstancesGoQuietWhenDeactivatedAndStepAgainWhenReactivated)
{
    Write("t.win", Game());
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Steps run object by object: the boxes, then the dot.
    const Lines expected = {
        "100", "200", "400", "300",  // frame 1, then the box touching the region goes
        "200", "400", "300",         // frame 2: a region that touches nothing, then all but the controller
        /* frame 3: quiet; the dot comes back by its position */
        "300",                       // frame 4: the first box comes back by its id
        "100", "300",                // frame 5: all come back
        "100", "200", "400", "300",  // frame 6
    };
    EXPECT_EQ(expected, Tagged(run.out, "s")) << run.out;
    EXPECT_EQ((Lines{"ref instance -4", "ref instance 100001"}), Tagged(run.out, "c"))
        << "a deactivated instance is no hit; reactivated it is one again\n"
        << run.out;
}

}  // namespace
}  // namespace activation_games_test
}  // namespace program_test
