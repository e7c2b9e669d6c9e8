// Animation and paths in games run by the real program: image indices by
// image speed and playback speed with Animation End, and instances walking
// a path to its end by every end action, with End Of Path.
#include "GameScript.h"
#include "program/RunProgram.h"

namespace program_test {
namespace animation_path_games_test {
namespace {

class AnimationPathGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& description)
    {
        Write("t.win", "project Test\nroom-order 0\n" + description);
        return Run({"-game", "t.win"});
    }
};

// Four frames, one a game frame (sprite 0) or 30 a second (sprite 1) at 60
// steps a second; each object shows its index in End Step and says "end"
// in Animation End.
TEST_F(AnimationPathGames, ImageIndicesStepByTheirSpeedsWithAnimationEnd)
{
    struct Case {
        const char* tag;
        const char* sprite;  // the object's sprite key
        const char* imageSpeed;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"fwd", "sprite=0", "1", {"1", "2", "3", "end", "0"}},
        {"back", "sprite=0", "-1", {"end", "3", "2", "1", "0"}},
        {"six", "sprite=0", "6", {"end", "2", "end", "4", "end", "6", "end", "8"}},
        {"second", "sprite=1", "1", {"0.50", "1", "1.50", "2"}},
        {"none", "", "1", {"end", "1", "end", "2", "end", "3", "end", "4"}},
    };
    std::string text = "speed 60\nsprite s_frame 8 8 frames=4 playback=1 playback-type=1\n"
                       "sprite s_second 8 8 frames=4 playback=30\n";
    std::string room = "room r0\n";
    int32_t id = 100001;
    for (size_t n = 0; n < cases.size(); ++n) {
        const std::string tag = cases[n].tag;
        text += Code(tag + "_create", SetSelf("image_speed", cases[n].imageSpeed)) +
                Code(tag + "_end", Show(tag + " end", {})) + Code(tag + "_show", Show(tag, {"image_index"}));
        text += "object o_" + tag + " " + cases[n].sprite + "\nevent 0 0 " + tag + "_create\nevent 7 7 " + tag +
                "_end\nevent 3 2 " + tag + "_show\n";
        room += "instance " + std::to_string(n) + " " + std::to_string(id++) + "\n";
    }
    text += EndAfter(4);
    room += "instance " + std::to_string(cases.size()) + " " + std::to_string(id) + "\n";
    const ProgramRun run = Play(text + room);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (const Case& c : cases) {
        EXPECT_EQ(c.lines, Tagged(run.out, c.tag)) << c.tag << "\n" << run.out;
    }
}


// A 300-long open path walked at speed 4 reaches an end on the 76th step;
// End Of Path shows x, path_position and path_speed. Two more instances
// start it absolute and relative from (100, 200) and show their motion.
TEST_F(AnimationPathGames, PathsWalkToTheirEndsByEveryEndAction)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> ends = {
        {"0", {"310 1 4"}},
        {"1", {"10 0 4", "10 0 4"}},
        {"2", {"310 0 4", "610 0 4"}},
        {"3", {"310 1 -4", "10 0 4"}},
        {"7", {"310 1 4"}},
    };
    std::string text = "speed 600\npath p_line\npath-point 10 50\npath-point 310 50\n";
    std::string room = "room r0\n";
    int32_t object = 0;
    for (const auto& [action, lines] : ends) {
        const std::string tag = "end" + action;
        text += Code(tag + "_create", Call("path_start", {"0", "4", action, "1"})) +
                Code(tag + "_eop", Show(tag, {"x", "path_position", "path_speed"})) + "object o_" + tag +
                "\nevent 0 0 " + tag + "_create\nevent 7 8 " + tag + "_eop\n";
        room += "instance " + std::to_string(object) + " " + std::to_string(100001 + object) + "\n";
        ++object;
    }
    for (const auto& [tag, absolute] : {std::pair<std::string, std::string>{"abs", "1"}, {"rel", "0"}}) {
        text += Code(tag + "_create", Call("path_start", {"0", "4", "0", absolute}) + Show(tag, {"x", "y"})) +
                Code(tag + "_step", Show(tag, {"x", "y", "hspeed", "vspeed", "speed", "direction"})) + "object o_" +
                tag + "\nevent 0 0 " + tag + "_create\nevent 3 2 " + tag + "_step\n";
        room += "instance " + std::to_string(object) + " " + std::to_string(100001 + object) + " x=100 y=200\n";
        ++object;
    }
    text += EndAfter(160);
    room += "instance " + std::to_string(object) + " 100100\n";
    const ProgramRun run = Play(text + room);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (const auto& [action, lines] : ends) EXPECT_EQ(lines, Tagged(run.out, "end" + action)) << action << run.out;
    const std::vector<std::string> absolute = Tagged(run.out, "abs"), relative = Tagged(run.out, "rel");
    ASSERT_GE(absolute.size(), 2u);
    ASSERT_GE(relative.size(), 2u);
    EXPECT_EQ("10 50", absolute[0]);
    EXPECT_EQ("14 50 0 0 0 0", absolute[1]);
    EXPECT_EQ("100 200", relative[0]);
    EXPECT_EQ("104 200 0 0 0 0", relative[1]);
}

}  // namespace
}  // namespace animation_path_games_test
}  // namespace program_test
