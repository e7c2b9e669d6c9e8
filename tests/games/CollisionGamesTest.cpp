// Collision events in games run by the real program: pairs at rest fire
// every frame, one-sided events, solid instances put back (and, under the
// collision compatibility option, stepped on again), destroyed candidates,
// resting animated precise masks looked at every pass, and no pass in a
// frame whose Step asked for another room.
#include "GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace collision_games_test {
namespace {

constexpr const char* kCompatibilityOption = "134217728";  // bit 27

class CollisionGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& description)
    {
        Write("t.win", "project Test\nroom-order 0 1\nsprite s_box 16 16 frames=1\n" + description);
        return Run({"-game", "t.win"});
    }
};

// Objects in index order: a and b overlap at rest, each with an event for
// the other; x has one for y, y none; p's partner q destroys itself in
// Step; bounce and push move right by 4 into solid walls, bounce turning
// round in its event. Five frames.
std::string RestingAndSolidGame(const std::string& options)
{
    std::string text = options.empty() ? "" : "options " + options + " 0\n";
    text += Code("a_hit", Show("a", {"x"})) + Code("b_hit", Show("b", {"x"})) + Code("x_hit", Show("x", {"x"})) +
            Code("p_hit", Show("p", {"x"})) + Code("q_step", Call("instance_destroy", {})) +
            Code("move_create", SetSelf("hspeed", "4")) +
            Code("bounce_hit", Show("bounce", {"x"}) + SetSelf("hspeed", "-4")) +
            Code("push_hit", Show("push", {"x"})) + Code("bounce_end", Show("bx", {"x"})) +
            Code("push_end", Show("px", {"x"}));
    text += "object o_a sprite=0\nevent 4 1 a_hit\n"
            "object o_b sprite=0\nevent 4 0 b_hit\n"
            "object o_x sprite=0\nevent 4 3 x_hit\n"
            "object o_y sprite=0\n"
            "object o_p sprite=0\nevent 4 5 p_hit\n"
            "object o_q sprite=0\nevent 3 0 q_step\n"
            "object o_w sprite=0 solid=1\n"
            "object o_bounce sprite=0\nevent 0 0 move_create\nevent 4 6 bounce_hit\nevent 3 2 bounce_end\n"
            "object o_push sprite=0\nevent 0 0 move_create\nevent 4 6 push_hit\nevent 3 2 push_end\n";
    text += EndAfter(5);
    text += "room r0\n"
            "instance 0 100001 x=100 y=100\ninstance 1 100002 x=104 y=104\n"
            "instance 2 100003 x=200 y=100\ninstance 3 100004 x=204 y=104\n"
            "instance 4 100005 x=300 y=100\ninstance 5 100006 x=304 y=104\n"
            "instance 6 100007 x=100 y=300\ninstance 7 100008 x=72 y=300\n"
            "instance 6 100009 x=100 y=400\ninstance 8 100010 x=72 y=400\n"
            "instance 9 100011\n"
            "room r1\n";
    return text;
}

using Lines = std::vector<std::string>;

TEST_F(CollisionGames, PairsAtRestFireEveryFrameAndSolidInstancesArePutBackBeforeTheEvents)
{
    const ProgramRun run = Play(RestingAndSolidGame(""));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Lines five(5, "100");
    EXPECT_EQ(five, Tagged(run.out, "a")) << run.out;
    EXPECT_EQ(Lines(5, "104"), Tagged(run.out, "b")) << run.out;
    EXPECT_EQ(Lines(5, "200"), Tagged(run.out, "x")) << "y has no event; x's runs every frame\n" << run.out;
    EXPECT_EQ(Lines{}, Tagged(run.out, "p")) << "q was destroyed before the pass\n" << run.out;
    EXPECT_EQ(Lines{"84"}, Tagged(run.out, "bounce")) << run.out;
    EXPECT_EQ((Lines{"76", "80", "84", "84", "80"}), Tagged(run.out, "bx")) << run.out;
    EXPECT_EQ((Lines{"84", "84"}), Tagged(run.out, "push")) << run.out;
    EXPECT_EQ((Lines{"76", "80", "84", "84", "84"}), Tagged(run.out, "px")) << run.out;
}

TEST_F(CollisionGames, TheCompatibilityOptionStepsSolidPairsOnAfterTheEventsAndBackWhenStillTouching)
{
    const ProgramRun run = Play(RestingAndSolidGame(kCompatibilityOption));
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Lines{"84"}, Tagged(run.out, "bounce")) << run.out;
    EXPECT_EQ((Lines{"76", "80", "84", "80", "76"}), Tagged(run.out, "bx")) << run.out;
    EXPECT_EQ((Lines{"84", "84"}), Tagged(run.out, "push")) << run.out;
    EXPECT_EQ((Lines{"76", "80", "84", "84", "84"}), Tagged(run.out, "px")) << run.out;
}

// A resting instance whose precise mask has two frames: frame 0 covers its
// left half, frame 1 all of it. Its box overlaps a resting box on its
// right, which only frame 1's mask reaches. Nothing moves, so only the
// pass looking at the animated mask again every frame finds the contact
// each time the image comes round to frame 1 (one image a frame). Eight
// frames.
TEST_F(CollisionGames, ARestingInstanceWithAnAnimatedPreciseMaskIsLookedAtEveryPass)
{
    std::string text = "sprite s_blink 8 8 frames=2 collision=1 playback=1 playback-type=1\n";
    for (const char* row : {"####....", "########"})
        for (int i = 0; i < 8; ++i) text += std::string("mask ") + row + "\n";
    text += Code("blink_hit", Show("hit", {"image_index"}));
    text += "object o_blink sprite=1\nevent 4 1 blink_hit\nobject o_box sprite=0\n";
    text += EndAfter(8);
    text += "room r0\ninstance 0 100001 x=100 y=100\ninstance 1 100002 x=105 y=100\ninstance 2 100003\n";
    const ProgramRun run = Play(text);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Lines(4, "1"), Tagged(run.out, "hit")) << run.out;
}

// Two overlapping instances whose events show "hit"; the controller asks
// for the next room in the Step of frame 3, and the second room ends the
// game at once.
TEST_F(CollisionGames, AFrameWhoseStepAsksForAnotherRoomHasNoCollisionPass)
{
    std::string text = Code("hit", Show("hit", {"x"})) + Code("go_step",
        "push.v $frames$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $frames$ {self}\n"
        "push.v $frames$ {self}\npush.d 3\nconv.d.v\nset.v.v {eq}\nbf done\n" + Call("room_goto", {"1"}) +
        "done: push.d 0\nconv.d.v\npopz.v\n") + Code("go_create", SetSelf("frames", "0")) +
        Code("end_create", Call("game_end", {}));
    text += "object o_a sprite=0\nevent 4 1 hit\nobject o_b sprite=0\n"
            "object o_go\nevent 0 0 go_create\nevent 3 0 go_step\nobject o_end\nevent 0 0 end_create\n";
    text += "room r0\ninstance 0 100001 x=10 y=10\ninstance 1 100002 x=12 y=12\ninstance 2 100003\n"
            "room r1\ninstance 3 100004\n";
    const ProgramRun run = Play(text);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Lines(2, "10"), Tagged(run.out, "hit")) << run.out;
}

}  // namespace
}  // namespace collision_games_test
}  // namespace program_test
