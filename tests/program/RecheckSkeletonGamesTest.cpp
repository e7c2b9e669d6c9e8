// What a game reads of a skeleton's constraints, run through the real
// program: bone states once the instance has been stepped and drawn.
#include "program/ScriptText.h"

#include <fstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_skeleton_games_test {
namespace {

const char* kAtlas = "arm.png\nsize: 8,8\nfilter: Nearest,Nearest\npma: false\nbox\n  bounds: 0,0,8,8\n";

// An arm of length 10 along x, a target straight below the root and a
// follower bone; `constraints` are more top-level members of the file.
std::string Json(const std::string& constraints)
{
    return R"({"skeleton": {"hash": "arm", "spine": "4.0"},
"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10},
          {"name": "target", "parent": "root", "y": 10}, {"name": "follower", "parent": "root", "x": 30}],
"slots": [{"name": "box", "bone": "root", "attachment": "box"}],
"skins": [{"name": "default", "attachments": {"box": {"box": {"width": 8, "height": 8}}}}],
"animations": {"idle": {}})" +
           constraints + "}";
}

struct Row {
    std::string name;
    std::string constraints;
    std::string bone;      // whose world angle is printed, as a whole number of degrees, unsigned
    std::string expected;
};

class RecheckSkeletonGames : public ProgramTest {};

TEST_F(RecheckSkeletonGames, ConstraintsTurnTheirBones)
{
    const std::vector<Row> rows = {
        {"no constraint", "", "upper", "0"},
        {"ik reaches the target", R"(,"ik": [{"name": "reach", "bones": ["upper"], "target": "target"}])", "upper", "90"},
        {"ik half mixed", R"(,"ik": [{"name": "reach", "bones": ["upper"], "target": "target", "mix": 0.5}])", "upper", "45"},
        {"transform copies the turn",
         R"(,"ik": [{"name": "reach", "order": 0, "bones": ["upper"], "target": "target"}],
             "transform": [{"name": "copy", "order": 1, "bones": ["follower"], "target": "upper", "mixRotate": 1,
                            "mixX": 0, "mixY": 0, "mixScaleX": 0, "mixScaleY": 0, "mixShearY": 0}])",
         "follower", "90"},
    };
    for (const Row& r : rows) {
        std::ofstream(Path("arm.json")) << Json(r.constraints);
        std::ofstream(Path("arm.atlas")) << kAtlas;
        const std::string angle = Call("ds_map_find_value", {Var("m"), S("worldAngleX")});
        const std::string step = SetVar("f", Add(Var("f"), N(1))) +
                                 When("f", 3, SetVar("m", Call("ds_map_create")) +
                                                  Do(Call("skeleton_bone_state_get", {S(r.bone), Var("m")})) +
                                                  Say("angle", {Call("abs", {Call("round", {angle})})}) + Do(Call("game_end")));
        Write("t.win", "project Test\nspeed 60\nskeleton-sprite spr_arm json=" + Path("arm.json") + " atlas=" +
                           Path("arm.atlas") + "\ncode create\n" + SetVar("f", N(0)) + "end\ncode step\n" + step +
                           "end\nobject o_arm sprite=0\nevent 0 0 create\nevent 3 0 step\nroom r0\ninstance 0 100001 x=40 y=30\n"
                           "room-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << r.name << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("angle " + r.expected + "\n")) << r.name << "\n" << run.out;
    }
}

}  // namespace
}  // namespace recheck_skeleton_games_test
}  // namespace program_test
