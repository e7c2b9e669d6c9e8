// What a game reads of a skeleton's constraints, run through the real
// program: bone states once the instance has been stepped and drawn.
#include "program/ScriptText.h"

#include <algorithm>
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

class RecheckSkeletonGames : public ProgramTest {
protected:
    // Runs a game whose one instance shows arm.json with arm.atlas and runs
    // `step` each step (f counts the steps from 1).
    ProgramRun RunArm(const std::string& step)
    {
        Write("t.win", "project Test\nspeed 60\nskeleton-sprite spr_arm json=" + Path("arm.json") + " atlas=" +
                           Path("arm.atlas") + "\ncode create\n" + SetVar("f", N(0)) + "end\ncode step\n" + step +
                           "end\nobject o_arm sprite=0\nevent 0 0 create\nevent 3 0 step\nroom r0\ninstance 0 100001 x=40 y=30\n"
                           "room-order 0\n");
        return Run({"-game", "t.win"});
    }
};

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
        const ProgramRun run = RunArm(step);
        EXPECT_EQ(0, run.exitCode) << r.name << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("angle " + r.expected + "\n")) << r.name << "\n" << run.out;
    }
}

// A two-bone arm (upper and lower, 10 each) from the root, a target bone t
// placed by each row, and a bone b at rotation 10 and scale X 2.
std::string ChainJson(const std::string& target, const std::string& constraints)
{
    return R"({"skeleton": {"hash": "chain", "spine": "4.0"},
"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10},
          {"name": "lower", "parent": "upper", "x": 10, "length": 10},
          {"name": "t", "parent": "root", )" +
           target + R"(}, {"name": "b", "parent": "root", "rotation": 10, "scaleX": 2}],
"slots": [{"name": "box", "bone": "root", "attachment": "box"}],
"skins": [{"name": "default", "attachments": {"box": {"box": {"width": 8, "height": 8}}}}],
"animations": {"idle": {}}, )" +
           constraints + "}";
}

struct ChainRow {
    std::string name;
    std::string target;       // members of the target bone t
    std::string constraints;  // the constraint members of the file
    std::string printed;      // bone:key pairs, their values joined by commas
    std::string expected;
};

// Bone states of a chain once stepped: each value rounded to hundredths.
// Angles are the room's, whose y axis points down: a turn the skeleton
// makes anticlockwise reads negative.
TEST_F(RecheckSkeletonGames, TwoBoneReachesAndTransformVariants)
{
    const auto ik = [](const std::string& more) {
        return R"("ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "t")" + more + "}]";
    };
    const auto one = [](const std::string& more) {
        return R"("ik": [{"name": "reach", "bones": ["upper"], "target": "t")" + more + "}]";
    };
    const std::vector<ChainRow> rows = {
        // Two bones: the bend direction picks the elbow; out of reach the
        // arm lies straight, and stretches only when asked.
        {"bend up", R"("x": 10, "y": 10)", ik(""), "upper:worldAngleX lower:worldAngleX", "0,-90"},
        {"bend down", R"("x": 10, "y": 10)", ik(R"(, "bendPositive": false)"), "upper:worldAngleX lower:worldAngleX", "-90,0"},
        {"out of reach", R"("x": 30)", ik(""), "upper:worldAngleX lower:worldAngleX upper:worldScaleX", "0,0,1"},
        {"stretched", R"("x": 30)", ik(R"(, "stretch": true)"), "upper:worldScaleX lower:worldX", "1.50,55"},
        {"folded", R"("x": 0)", ik(""), "upper:worldAngleX lower:worldAngleX", "0,180"},
        {"near full reach", R"("x": 19)", ik(""), "upper:worldAngleX lower:worldAngleX", "18.19,-18.19"},
        {"softened", R"("x": 19)", ik(R"(, "softness": 5)"), "upper:worldAngleX lower:worldAngleX", "24.49,-24.49"},
        {"half mixed", R"("x": 10, "y": 10)", ik(R"(, "mix": 0.5)"), "upper:worldAngleX lower:worldAngleX", "0,-45"},
        // One bone: compress and stretch scale it, uniform both axes.
        {"compressed", R"("x": 5)", one(R"(, "compress": true)"), "upper:worldScaleX upper:worldScaleY", "0.50,1"},
        {"one stretched", R"("x": 20)", one(R"(, "stretch": true, "uniform": true)"), "upper:worldScaleX upper:worldScaleY", "2,2"},
        // Transform constraints in local space: absolute wraps the turn, and
        // its scale is divided by the bone's own; relative adds and multiplies.
        {"absolute local turn", R"("rotation": 350, "scaleX": 4, "scaleY": 3, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "local": true, "mixRotate": 1, "mixX": 0, "mixY": 0,
                           "mixScaleX": 0, "mixScaleY": 0, "mixShearY": 0}])",
         "b:worldAngleX b:worldScaleX", "10,2"},
        {"absolute local scale", R"("rotation": 350, "scaleX": 4, "scaleY": 3, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "local": true, "mixRotate": 0, "mixX": 0, "mixY": 0,
                           "mixScaleX": 1, "mixScaleY": 0, "mixShearY": 0}])",
         "b:worldScaleX b:worldX", "2,40"},
        {"relative local", R"("rotation": 350, "scaleX": 4, "scaleY": 3, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "local": true, "relative": true, "mixRotate": 1,
                           "mixX": 1, "mixY": 0, "mixScaleX": 1, "mixScaleY": 0, "mixShearY": 0}])",
         "b:worldAngleX b:worldScaleX b:worldX", "0,8,43"},
        // In world space: relative turns by the target's angle; only a
        // Y-scale mix applies the Y scale; a negative X-scale mix does nothing.
        {"relative world", R"("rotation": 350, "scaleX": 4, "scaleY": 3, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "relative": true, "mixRotate": 1, "mixX": 0,
                           "mixY": 0, "mixScaleX": 0, "mixScaleY": -1, "mixShearY": 0}])",
         "b:worldAngleX b:worldScaleY", "0,1"},
        {"absolute world scale Y only", R"("rotation": 350, "scaleX": 4, "scaleY": 3, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "mixRotate": 0, "mixX": 0, "mixY": 0,
                           "mixScaleX": -1, "mixScaleY": 1, "mixShearY": 0}])",
         "b:worldScaleX b:worldScaleY", "2,3"},
        {"absolute world moves", R"("rotation": 350, "scaleX": 4, "scaleY": 3, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "mixRotate": 1, "mixX": 1, "mixY": 1,
                           "mixScaleX": 0, "mixScaleY": 0, "mixShearY": 0}])",
         "b:worldAngleX b:worldX b:worldScaleX", "10,43,2"},
        {"reflected target", R"("rotation": 0, "scaleX": -1, "x": 3)",
         R"("transform": [{"name": "copy", "bones": ["b"], "target": "t", "rotation": 30, "mixRotate": 1, "mixX": 0,
                           "mixY": 0, "mixScaleX": 0, "mixScaleY": 0, "mixShearY": 0}])",
         "b:worldAngleX", "-150"},
    };
    for (const ChainRow& r : rows) {
        std::ofstream(Path("arm.json")) << ChainJson(r.target, r.constraints);
        std::ofstream(Path("arm.atlas")) << kAtlas;
        std::string values;
        std::vector<std::string> printed;
        for (size_t at = 0; at < r.printed.size();) {
            const size_t end = std::min(r.printed.find(' ', at), r.printed.size());
            const std::string pair = r.printed.substr(at, end - at);
            const std::string bone = pair.substr(0, pair.find(':')), key = pair.substr(pair.find(':') + 1);
            values += Do(Call("skeleton_bone_state_get", {S(bone), Var("m")})) +
                      SetVar("v", Add(Add(Var("v"), S(values.empty() ? "" : ",")),
                                      Str(Call("round", {Call("ds_map_find_value", {Var("m"), S(key)}) + N(100) + "mul.v.v\n"}) + N(100) +
                                          "div.v.v\n")));
            at = end + 1;
        }
        const std::string step = SetVar("f", Add(Var("f"), N(1))) +
                                 When("f", 3, SetVar("m", Call("ds_map_create")) + SetVar("v", S("")) + values +
                                                  Say("state", {Var("v")}) + Do(Call("game_end")));
        const ProgramRun run = RunArm(step);
        EXPECT_EQ(0, run.exitCode) << r.name << run.out << run.err;
        EXPECT_NE(std::string::npos, run.out.find("state " + r.expected + "\n")) << r.name << "\n" << run.out;
    }
}

}  // namespace
}  // namespace recheck_skeleton_games_test
}  // namespace program_test
