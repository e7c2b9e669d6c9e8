// sprite_collision_mask in a game run by the real program: a sprite from
// the data file switched from its precise ring to its rectangle and back,
// the instance using it asked about the ring's hole each time; a skeletal
// sprite's refusal of the automatic box.
#include "GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace collision_mask_games_test {
namespace {

class CollisionMaskGames : public ProgramTest {};

// collision_point(103.5, 103.5, o_ring, precise, notme) shown as "t".
std::string ProbeHole()
{
    return "push.d 0\nconv.d.v\npush.d 1\nconv.d.v\npush.d 0\nconv.d.v\npush.d 103.5\nconv.d.v\npush.d 103.5\n"
           "conv.d.v\ncall.i collision_point {argc=5}\npop.v.v $r$ {self}\n" +
           Show("t", {"r"});
}

// sprite_collision_mask(s_ring, false, full image, 0, 0, 0, 0, kind, 0)
std::string MaskKind(const std::string& kind)
{
    return Call("sprite_collision_mask", {"0", "0", "1", "0", "0", "0", "0", kind, "0"});
}

TEST_F(CollisionMaskGames, ADataFileSpriteSwitchesBetweenItsRectangleAndItsStoredMask)
{
    const std::string probe = ProbeHole() + MaskKind("1") + ProbeHole() + MaskKind("0") + ProbeHole() +
                              Call("game_end", {});
    const std::string text = "project Test\nroom-order 0\n"
                             "sprite s_ring 8 8 frames=1 collision=1\n"
                             "mask ..####..\nmask .######.\nmask ##....##\nmask ##....##\n"
                             "mask ##....##\nmask ##....##\nmask .######.\nmask ..####..\n" +
                             Code("probe", probe) +
                             "object o_ring sprite=0\nobject o_probe\nevent 0 0 probe\n"
                             "room r0\ninstance 0 100001 x=100 y=100\ninstance 1 100002\n";
    Write("t.win", text);
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> expected = {"ref instance -4", "ref instance 100001", "ref instance -4"};
    EXPECT_EQ(expected, Tagged(run.out, "t")) << run.out;
}

// A skeletal sprite from the data file refuses the automatic box.
TEST_F(CollisionMaskGames, ASkeletalSpriteRefusesTheAutomaticBox)
{
    const std::string text = "project Test\nroom-order 0\nsprite s_spine 8 8 kind=2 version=1\n" +
                             Code("probe", Call("sprite_set_bbox_mode", {"0", "0"}) + Call("game_end", {})) +
                             "object o_probe\nevent 0 0 probe\nroom r0\ninstance 0 100001\n";
    Write("t.win", text);
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_NE(0, run.exitCode);
    const char* refusal =
        "sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)";
    EXPECT_NE(std::string::npos, run.out.find(refusal)) << run.out << run.err;
}

}  // namespace
}  // namespace collision_mask_games_test
}  // namespace program_test
