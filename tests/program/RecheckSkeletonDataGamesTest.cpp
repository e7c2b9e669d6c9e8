// What a game sees of the skeleton files it carries, run through the real
// program: the messages of damaged files, the values read from good ones,
// bones posed by constraints, animations and mixes, the keyed events it is
// sent, and the pixels of regions, meshes and clipped slots.
#include "program/PrintedRows.h"
#include "program/ScriptText.h"
#include "support/CaptureCompare.h"

#include "builder/SkeletonWriter.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_skeleton_data_games_test {
namespace {

const char* kAtlas = "box.png\nsize: 8,8\nfilter: Nearest,Nearest\npma: false\nbox\n  bounds: 0,0,8,8\n";

// A skeleton of a root bone and one slot "s" on it, with `more` top-level
// members after them.
std::string Skeleton(const std::string& more)
{
    return R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}])" + more + "}";
}

std::string Animation(const std::string& members) { return Skeleton(R"(, "animations": {"a": {)" + members + "}}"); }

const char* kMesh = R"("type": "mesh", "triangles": [0, 1, 2], "uvs": [0, 0, 1, 0, 0, 1], "vertices": [0, 0, 8, 0, 0, 8])";

std::string Pair(const std::string& a, const std::string& b) { return Call("string", {S("{0} {1}"), a, b}); }

struct Damage {
    std::string json;
    std::string message;
};

class RecheckSkeletonDataGames : public ProgramTest {
protected:
    // The line of a skeleton sprite read from `json` and the shared atlas.
    std::string SkeletonSprite(const std::string& name, const std::string& json, const std::string& keys = "")
    {
        std::ofstream(Path(name + ".json")) << json;
        std::ofstream(Path(name + ".atlas")) << kAtlas;
        return "skeleton-sprite " + name + " json=" + Path(name + ".json") + " atlas=" + Path(name + ".atlas") + keys +
               "\n";
    }
};

// Damaged files loaded in the background at once: each read reports the
// place where its own text fails.
TEST_F(RecheckSkeletonDataGames, DamagedFilesLoadedTogetherReportTheirOwnFaults)
{
    for (const char* name : {"one", "two"}) {
        std::ofstream(Path(std::string(name) + ".json")) << R"({"bones": [{"name": "root"},])" << name;
        std::ofstream(Path(std::string(name) + ".atlas")) << kAtlas;
    }
    const auto add = [](const char* file) { return Do(Call("sprite_add_ext", {S(file), N(0), N(0), N(0), N(0)})); };
    // The game ends once both loads have reported, by their event (or,
    // should they not, after ten seconds of frames).
    const std::string loaded = SetVar("done", Add(Var("done"), N(1))) + When("done", 2, Do(Call("game_end")));
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("f", 600, Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\ncode create\n" + SetVar("done", N(0)) + SetVar("f", N(0)) +
                       add("one.json") + add("two.json") + "end\ncode loaded\n" + loaded + "end\ncode step\n" + step +
                       "end\nobject o\nevent 0 0 create\nevent 7 60 loaded\nevent 3 0 step\nroom r0\n"
                       "instance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    for (const char* line : {"Error: Invalid skeleton JSON: ]one\n", "Error: Invalid skeleton JSON: ]two\n"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
}

// Each damaged file of a game is reported by its first fault, in the
// reader's words, cut to 255 characters; the game then stops on the count.
TEST_F(RecheckSkeletonDataGames, DamagedSkeletonFilesReportTheirFirstFault)
{
    const std::string longName(300, 'b');
    const std::vector<Damage> damages = {
        // The text itself: the rest of the text from the failing byte.
        {R"({"bones": [{"name": "root"},]})", "Invalid skeleton JSON: ]}"},
        {R"({"bones": [truex]})", "Invalid skeleton JSON: x]}"},
        {R"({"bones": @)" + std::string(300, 'a'), "Invalid skeleton JSON: @" + std::string(231, 'a')},
        // Bones, slots and constraints.
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", "Parent bone not found: b"},
        {R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "nobody"}]})", "Slot bone not found: nobody"},
        {Skeleton(R"(, "ik": [{"name": "k", "bones": ["nobody"], "target": "root"}])"), "IK bone not found: nobody"},
        {Skeleton(R"(, "ik": [{"name": "k", "bones": ["root"], "target": "nobody"}])"), "Target bone not found: nobody"},
        {Skeleton(R"(, "transform": [{"name": "t", "bones": ["nobody"], "target": "root"}])"),
         "Transform bone not found: nobody"},
        {Skeleton(R"(, "transform": [{"name": "t", "bones": ["root"], "target": "nobody"}])"),
         "Target bone not found: nobody"},
        {Skeleton(R"(, "path": [{"name": "p", "bones": ["nobody"], "target": "s"}])"), "Path bone not found: nobody"},
        {Skeleton(R"(, "path": [{"name": "p", "bones": ["root"], "target": "nobody"}])"), "Target slot not found: nobody"},
        // Skins and their attachments.
        {Skeleton(R"(, "skins": [{"name": "k", "bones": ["nobody"]}])"), "Skin bone constraint not found: nobody"},
        {Skeleton(R"(, "skins": [{"name": "k", "ik": ["nobody"]}])"), "Skin IK constraint not found: nobody"},
        {Skeleton(R"(, "skins": [{"name": "k", "path": ["nobody"]}])"), "Skin path constraint not found: nobody"},
        {Skeleton(R"(, "skins": [{"name": "k", "transform": ["nobody"]}])"),
         "Skin transform constraint not found: nobody"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"x": {"type": "sprite"}}}}])"),
         "Unknown attachment type: sprite"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"x": {"path": "images/none"}}}}])"),
         "Region not found: images/none"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"m": {"path": "box", )" + std::string(kMesh) +
                  R"(}, "l": {"type": "linkedmesh", "path": "box", "parent": "m", "skin": "other"}}}}])"),
         "Skin not found: other"},
        {Skeleton(R"(, "skins": [{"name": "k", "attachments": {"s": {"m": {"path": "box", )" + std::string(kMesh) +
                  R"(}, "l": {"type": "linkedmesh", "path": "box", "parent": "m"}}}}])"),
         "Skin not found: "},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {
             "l": {"type": "linkedmesh", "path": "box", "parent": "nomesh"}}}}])"),
         "Parent mesh not found: nomesh"},
        // Animations.
        {Animation(R"("slots": {"nobody": {"rgba": [{"time": 0}]}})"), "Slot not found: nobody"},
        {Animation(R"("slots": {"s": {"color": [{"time": 0}]}})"), "Invalid timeline type for a slot: color"},
        {Animation(R"("bones": {"nobody": {"rotate": [{"time": 0}]}})"), "Bone not found: nobody"},
        {Animation(R"("bones": {"root": {"Rotate": [{"time": 0}]}})"), "Invalid timeline type for a bone: Rotate"},
        {Animation(R"("ik": {"nobody": [{"time": 0}]})"), "IK constraint not found: nobody"},
        {Animation(R"("transform": {"nobody": [{"time": 0}]})"), "Transform constraint not found: nobody"},
        {Animation(R"("path": {"nobody": {"position": [{"time": 0}]}})"), "Path constraint not found: nobody"},
        {Animation(R"("deform": {"default": {"s": {"nobody": [{"time": 0}]}}})"), "Attachment not found: nobody"},
        {Animation(R"("events": [{"time": 0, "name": "nobody"}])"), "Event not found: nobody"},
        // What would be read past its end when posed or drawn: constraints
        // without bones, vertices weighted to bones the skeleton lacks or
        // too few of them, triangles naming vertices the mesh lacks.
        {Skeleton(R"(, "ik": [{"name": "k", "bones": [], "target": "root"}])"), "Required member missing: ik bones"},
        {Skeleton(R"(, "path": [{"name": "p", "bones": [], "target": "s"}])"), "Required member missing: path bones"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"w": {"type": "boundingbox",
             "vertexCount": 1, "vertices": [1, 99, 0, 0, 1]}}}}])"),
         "Vertex bone not found: 99"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"m": {"path": "box", "type": "mesh",
             "triangles": [0, 1, 2], "uvs": [0, 0, 1, 0, 0, 1], "vertices": [1, 0, 0, 0, 1]}}}}])"),
         "Required member missing: mesh vertices"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"m": {"path": "box", "type": "mesh",
             "triangles": [0, 1, 40], "uvs": [0, 0, 1, 0, 0, 1], "vertices": [0, 0, 8, 0, 0, 8]}}}}])"),
         "Mesh triangle index out of range: 40"},
        {Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"m": {"path": "box", "type": "mesh",
             "triangles": [0, 1, -1], "uvs": [0, 0, 1, 0, 0, 1], "vertices": [0, 0, 8, 0, 0, 8]}}}}])"),
         "Mesh triangle index out of range: -1"},
        // Escapes decoded into UTF-8 (a lone zero gives nothing); a long
        // name cut with its message to 255 characters.
        {Animation(R"("bones": {"caf\u00e9\ud83d\ude00\u0000!": {"rotate": [{"time": 0}]}})"),
         "Bone not found: caf\xC3\xA9\xF0\x9F\x98\x80!"},
        {Animation(R"("bones": {")" + longName + R"(": {"rotate": [{"time": 0}]}})"),
         "Bone not found: " + longName.substr(0, 255 - 16)},
    };
    std::string sprites;
    for (size_t i = 0; i < damages.size(); ++i) sprites += SkeletonSprite("spr_e" + std::to_string(i), damages[i].json);
    Write("t.win", "project Test\nspeed 60\n" + sprites + "object o\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    const std::string all = run.out + run.err;
    EXPECT_LT(run.exitCode, 128) << all;
    for (size_t i = 0; i < damages.size(); ++i) {
        const std::string line = "Spine Error Detected: spr_e" + std::to_string(i) + " - " + damages[i].message + "\n";
        EXPECT_NE(std::string::npos, all.find(line)) << line << "\n" << all;
    }
    EXPECT_NE(std::string::npos, all.find("Spine Errors Detected: " + std::to_string(damages.size()) + " errors found"))
        << all;
}

// Member names are found whatever their letter case (the first of two
// equal ones wins), texts that name a choice are not; numbers with
// exponents, six-digit colours and the defaults of missing members.
const char* kValues = R"({"SKELETON": {"hash": "v"},
"Bones": [{"Name": "root"},
  {"name": "a", "parent": "root", "X": 1E2, "y": -2.5e1, "length": 2.9, "Rotation": 12.5, "transform": "noScale"},
  {"name": "b", "parent": "root", "transform": "NoScale", "scaleX": 2, "scalex": 3, "x": 1, "x": 2}],
"slots": [{"name": "s1", "bone": "root", "color": "ff8000"},
          {"name": "s2", "bone": "a", "dark": "102030", "blend": "additive"},
          {"name": "s3", "bone": "b", "blend": "Additive", "attachment": 5}],
"skins": [{"name": "extra"}, {"name": "default"}],
"animations": {"still": {},
  "long": {"bones": {"a": {"rotate": [{"time": 0.5}, {"time": 2.25}]}, "b": {"translate": [{"time": 1}]}}}}})";

TEST_F(RecheckSkeletonDataGames, ASkeletonFileReadsItsValuesAndDefaults)
{
    const auto member = [](const std::string& of, const char* key) {
        return Call("variable_struct_get", {of, S(key)});
    };
    const auto info = [&](int sprite, const char* key) { return member(Call("sprite_get_info", {N(sprite)}), key); };
    const auto item = [&](const char* list, int i, const char* key) {
        return member(Call("array_get", {info(0, list), N(i)}), key);
    };
    const std::vector<PrintedRow> rows = {
        {"a-x", item("bones", 1, "x"), "100"},
        {"a-y", item("bones", 1, "y"), "-25"},
        {"a-length", item("bones", 1, "length"), "2.90"},
        {"a-rotation", item("bones", 1, "rotation"), "12.50"},
        {"a-scale", item("bones", 1, "scale_y"), "1"},
        {"a-mode", item("bones", 1, "transform_mode"), "3"},
        {"b-mode", item("bones", 2, "transform_mode"), "0"},
        {"b-first", Pair(item("bones", 2, "scale_x"), item("bones", 2, "x")), "2 1"},
        {"s1", Call("string", {S("{0} {1} {2} {3}"), item("slots", 0, "red"), item("slots", 0, "green"),
                               item("slots", 0, "blue"), item("slots", 0, "alpha")}),
         "1 0.50 0 0"},
        {"s2", Call("string", {S("{0} {1} {2} {3}"), item("slots", 1, "alpha"), item("slots", 1, "dark_red"),
                               item("slots", 1, "dark_alpha"), item("slots", 1, "blend_mode")}),
         "1 0.06 0 1"},
        {"s3", Call("string", {S("{0}[{1}]"), item("slots", 2, "blend_mode"), item("slots", 2, "attachment")}), "0[]"},
        {"skins", Call("string", {info(0, "skin_names")}), "[ \"extra\",\"default\" ]"},
        {"default", Call("skeleton_skin_get"), "default"},
        {"animations", Call("string", {info(0, "animation_names")}), "[ \"still\",\"long\" ]"},
        {"durations", Call("string", {S("{0} {1}"), Call("skeleton_animation_get_duration", {S("still")}),
                                      Call("skeleton_animation_get_duration", {S("long")})}),
         "0 2.25"},
        // Names are found as written; text after a file's value is not read.
        {"found", Pair(Call("skeleton_bone_data_get", {S("a"), Call("ds_map_create")}),
                       Call("skeleton_bone_data_get", {S("A"), Call("ds_map_create")})),
         "1 0"},
        {"trailing", Call("array_length", {info(2, "bones")}), "1"},
        // Atlases: premultiplied only for "true" exactly; pages after an empty
        // line; lines ended by carriage returns read alike (the skeletons
        // find their regions: the run ends without load errors).
        {"pma", Call("string", {S("{0} {1}"), info(1, "premultiplied"), info(2, "premultiplied")}), "1 0"},
        {"pages", Call("string", {S("{0} {1}"), info(0, "num_atlas"), info(3, "num_atlas")}), "1 2"},
    };
    std::string sprites = SkeletonSprite("spr_values", kValues);
    const std::string box = Skeleton(R"(, "skins": [{"name": "default", "attachments": {"s": {"box": {}}}}])");
    const std::pair<const char*, const char*> atlases[] = {
        {"spr_pma", "box.png\r\nsize: 8,8\r\npma: true\r\nbox\r\n  bounds: 0,0,8,8\r\n"},
        {"spr_pma_case", "box.png\nsize: 8,8\npma: True\nbox\n  bounds: 0,0,8,8\n"},
        {"spr_pages", "one.png\nsize: 8,8\nother\n  bounds: 0,0,8,8\n\nbox.png\nsize: 8,8\nbox\n  bounds: 0,0,8,8\n"},
    };
    for (const auto& [name, atlas] : atlases) {
        sprites += SkeletonSprite(name, box + " and then some words");
        std::ofstream(Path(std::string(name) + ".atlas"), std::ios::binary) << atlas;
    }
    Write("t.win", "project Test\nspeed 60\n" + sprites + "code create\n" + PrintRows(rows) + Do(Call("game_end")) +
                       "end\nobject o sprite=0\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows, {});
}

// Bones under a parent turned a quarter and scaled by 2, by inherit mode;
// constraints by their order values; a bone only a skin activates; a path
// with two riders; animations with linear, stepped and Bezier keys, a scale
// key, two that key a dial at 170 and -170 and one that bends a U-shaped
// bounding box; a triangle weighted between bones (target and follower).
const char* kPose = R"({"bones": [{"name": "root"},
  {"name": "p", "parent": "root", "rotation": 90, "scaleX": 2, "scaleY": 2},
  {"name": "normal", "parent": "p", "x": 10}, {"name": "only", "parent": "p", "x": 10, "transform": "onlyTranslation"},
  {"name": "noscale", "parent": "p", "x": 10, "transform": "noScale"},
  {"name": "upper", "parent": "root", "length": 10}, {"name": "upper2", "parent": "root", "length": 10},
  {"name": "target", "parent": "root", "y": 10}, {"name": "follower", "parent": "root", "x": 30},
  {"name": "extra", "parent": "root", "x": 5, "skin": true},
  {"name": "rider", "parent": "root", "length": 10}, {"name": "rider2", "parent": "root", "length": 10},
  {"name": "spin", "parent": "root", "rotation": 10}, {"name": "step", "parent": "root"},
  {"name": "ease", "parent": "root"}, {"name": "grow", "parent": "root", "scaleX": 1.5},
  {"name": "dial", "parent": "root"}, {"name": "flip", "parent": "root", "scaleX": -1},
  {"name": "ns", "parent": "flip", "transform": "noScale"},
  {"name": "nsr", "parent": "flip", "transform": "noScaleOrReflection"},
  {"name": "norot", "parent": "p", "transform": "noRotationOrReflection"}, {"name": "far", "parent": "root"},
  {"name": "slide", "parent": "root"}],
"slots": [{"name": "track", "bone": "root", "attachment": "track"}, {"name": "hit", "bone": "root", "attachment": "u"},
          {"name": "w", "bone": "root", "attachment": "w"}],
"ik": [{"name": "reach", "order": 1, "bones": ["upper"], "target": "target"},
       {"name": "late", "order": 5, "bones": ["upper2"], "target": "target"}],
"transform": [{"name": "copy", "order": 0, "bones": ["follower"], "target": "upper", "mixRotate": 1, "mixX": 0,
               "mixScaleX": 0, "mixShearY": 0}],
"path": [{"name": "ride", "order": 2, "bones": ["rider", "rider2"], "target": "track", "position": 0.5, "spacing": 2},
         {"name": "beyond", "order": 3, "bones": ["far"], "target": "track", "positionMode": "fixed", "position": 100}],
"skins": [{"name": "default", "attachments": {
    "track": {"track": {"type": "path", "vertexCount": 6,
                        "vertices": [-20, -20, 0, 0, 20, 20, 40, 40, 60, 60, 80, 80], "lengths": [0, 0]}},
    "hit": {"u": {"type": "boundingbox", "vertexCount": 8,
                  "vertices": [-10, -10, 10, -10, 10, 10, 5, 10, 5, -5, -5, -5, -5, 10, -10, 10]}},
    "w": {"w": {"type": "boundingbox", "vertexCount": 3,
                "vertices": [1, 0, 0, 0, 1, 2, 7, 0, 0, 0.5, 8, 0, 0, 0.5, 1, 7, 10, 0, 1]}}}},
  {"name": "withextra", "bones": ["extra"]}],
"animations": {"idle": {},
  "turn": {"bones": {"spin": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]},
                     "step": {"rotate": [{"time": 0, "value": 0, "curve": "stepped"}, {"time": 1, "value": 90}]},
                     "ease": {"rotate": [{"time": 0, "value": 0, "curve": [0.5, 90, 1, 90]}, {"time": 1, "value": 90}]},
                     "grow": {"scale": [{"time": 0, "x": 2}, {"time": 1, "x": 2}]}}},
  "late": {"bones": {"spin": {"rotate": [{"time": 0.8, "value": 50}, {"time": 1, "value": 50}]}}},
  "at170": {"bones": {"dial": {"rotate": [{"time": 0, "value": 170}, {"time": 2, "value": 170}]},
                      "slide": {"translate": [{"time": 0, "x": 20}, {"time": 2, "x": 20}]}}},
  "atm170": {"bones": {"dial": {"rotate": [{"time": 0, "value": -170}, {"time": 2, "value": -170}]},
                       "slide": {"translate": [{"time": 0, "x": 40}, {"time": 2, "x": 40}]}}},
  "bend": {"deform": {"default": {"hit": {"u": [{"time": 0, "offset": 2, "vertices": [0, 5]}]}}}}}})";

// Reads bone `bone`'s state into the map m; `Key` then gives one of its values.
PrintedRow ReadBone(const char* bone) { return Step(Do(Call("skeleton_bone_state_get", {S(bone), Var("m")}))); }
std::string Key(const char* key) { return Call("ds_map_find_value", {Var("m"), S(key)}); }
std::string Rounded(const char* key) { return Call("round", {Key(key)}); }

TEST_F(RecheckSkeletonDataGames, BonesFollowInheritModesConstraintsAnimationsAndMixes)
{
    const auto point = [](double x, double y) {
        return Call("string", {Call("collision_point", {N(x), N(y), N(0), N(1), N(0)})});
    };
    // The instance stands at (40, 30); the world's y axis points down.
    const std::vector<PrintedRow> still = {
        ReadBone("normal"),
        {"normal", Pair(Rounded("worldAngleX"), Rounded("worldScaleX")), "-90 2"},
        ReadBone("only"),
        {"only", Call("string", {S("{0} {1} {2}"), Rounded("worldAngleX"), Rounded("worldScaleX"), Rounded("worldY")}),
         "0 1 10"},
        ReadBone("noscale"),
        {"noscale", Pair(Rounded("worldAngleX"), Rounded("worldScaleX")), "-90 1"},
        ReadBone("norot"),
        {"norot", Pair(Rounded("worldAngleX"), Rounded("worldScaleX")), "0 2"},
        // Under a parent mirrored in x, noScale keeps the mirror and
        // noScaleOrReflection drops it.
        ReadBone("ns"),
        {"ns", Rounded("worldAngleY"), "-90"},
        ReadBone("nsr"),
        {"nsr", Rounded("worldAngleY"), "90"},
        // The transform constraint (order 0) copies the arm before the IK
        // (order 1) turns it; an order past the last of the five is never run.
        ReadBone("upper"),
        {"ik", Rounded("worldAngleX"), "-90"},
        ReadBone("follower"),
        {"copied-before-ik", Rounded("worldAngleX"), "0"},
        ReadBone("upper2"),
        {"order-past-count", Rounded("worldAngleX"), "0"},
        ReadBone("extra"),
        {"skin-bone-before", Rounded("worldX"), "40"},
        // Half way along the diagonal path, the next rider the first one's
        // length and the spacing (12) further, both turned along it.
        ReadBone("rider"),
        {"rider", Call("string", {S("{0} {1} {2}"), Rounded("worldX"), Rounded("worldY"), Rounded("worldAngleX")}),
         "70 0 -45"},
        ReadBone("rider2"),
        {"rider2", Pair(Call("string", {Key("worldX")}), Call("string", {Key("worldY")})), "78.49 -8.49"},
        // 100 along a path 84.85 long: on past its end, along its last leg.
        ReadBone("far"),
        {"past-end", Pair(Rounded("worldX"), Rounded("worldY")), "111 -41"},
        // The U-shaped box: its notch is outside, its bar and arms inside.
        {"notch", point(40, 27), "ref instance -4"},
        {"bar", point(40, 38), "ref instance 100001"},
        {"arm", point(33, 25), "ref instance 100001"},
        // One vertex on the root, one half way between target (0, 10) and
        // follower (30, 0), one 10 along the target's x.
        {"weighted", Call("string", {Call("skeleton_get_bounds", {N(1)})}), "[ 3,\"w\",40,30,55,25,50,20 ]"},
    };
    // "turn" at 0.5 s (the image runs at 30 frames a second); "late" on
    // track 1 replaces, so before its first key it leaves the spin alone.
    const std::vector<PrintedRow> turned = {
        ReadBone("spin"),  {"linear", Rounded("angle"), "55"},
        ReadBone("step"),  {"stepped", Rounded("angle"), "0"},
        ReadBone("ease"),  {"bezier", Rounded("angle"), "65"},
        ReadBone("grow"),  {"scale-factor", Key("xscale"), "3"},
        ReadBone("extra"), {"skin-bone-after", Rounded("worldX"), "45"},
    };
    // Half way through a mix from 170 to -170: the short way, through 180;
    // a slide keyed by both from 20 to 40 passes 30, not the setup 0.
    const std::vector<PrintedRow> mixed = {ReadBone("dial"), {"dial", Call("abs", {Rounded("angle")}), "180"},
                                           ReadBone("slide"), {"held", Rounded("x"), "30"}};
    // The U's second vertex (10, -10) keyed 5 up: its setup plus the offsets.
    const std::vector<PrintedRow> bent = {
        {"bent", Pair(Call("array_get", {Call("skeleton_get_bounds", {N(0)}), N(4)}),
                      Call("array_get", {Call("skeleton_get_bounds", {N(0)}), N(5)})),
         "50 35"}};
    const auto at = [](double f, const std::string& code) { return When("f", f, code); };
    const std::string step =
        SetVar("f", Add(Var("f"), N(1))) +
        at(1, SetVar("image_speed", N(0)) + SetVar("m", Call("ds_map_create"))) +
        at(2, PrintRows(still) + Do(Call("skeleton_skin_set", {S("withextra")})) +
                  Do(Call("skeleton_animation_set", {S("turn")})) +
                  Do(Call("skeleton_animation_set_ext", {S("late"), N(1)})) + SetVar("image_index", N(15))) +
        at(3, PrintRows(turned) + Do(Call("skeleton_animation_clear", {N(1)})) +
                  Do(Call("skeleton_animation_set", {S("at170")})) + SetVar("image_index", N(0))) +
        at(4, Do(Call("skeleton_animation_mix", {S("at170"), S("atm170"), N(1)})) +
                  Do(Call("skeleton_animation_set", {S("atm170")})) + SetVar("image_index", N(15))) +
        at(5, PrintRows(mixed) + Do(Call("skeleton_animation_set", {S("bend")})) + SetVar("image_index", N(0))) +
        at(6, PrintRows(bent) + Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\n" + SkeletonSprite("spr_pose", kPose, " collision=3") + "code create\n" +
                       SetVar("f", N(0)) +
                       "end\ncode step\n" + step + "end\nobject o sprite=0\nevent 0 0 create\nevent 3 0 step\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::vector<PrintedRow> all = still;
    all.insert(all.end(), turned.begin(), turned.end());
    all.insert(all.end(), mixed.begin(), mixed.end());
    all.insert(all.end(), bent.begin(), bent.end());
    ExpectPrinted(run, all, {});
}

// A looping second and a half of keyed events, two of them at the same
// time; a quiet animation to mix into; one that fires 200 keys at once.
std::string Beat()
{
    std::string many;
    for (int i = 0; i < 200; ++i) many += R"({"time": 0.5, "name": "a"}, )";
    return R"({"bones": [{"name": "root"}], "events": {"zero": {}, "a": {}, "b": {}, "c": {}, "end": {}},
"animations": {
  "beat": {"events": [{"time": 0, "name": "zero"}, {"time": 0.5, "name": "a"}, {"time": 0.5, "name": "b"},
                      {"time": 1, "name": "c"}, {"time": 1.5, "name": "end"}]},
  "quiet": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 1.5}]}}},
  "many": {"events": [)" + many + R"({"time": 1.5, "name": "end"}]}}})";
}

// The events each drawn frame delivers, in order: a key fires once when
// its time lies in (last time, time]; across the loop point the keys after
// the last time come first; an animation being mixed out fires none; no
// number of keys at one time is too many.
TEST_F(RecheckSkeletonDataGames, KeyedEventsArriveOncePerKeyInOrder)
{
    const std::string name = Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("name")});
    const std::vector<PrintedRow> rows = {
        {"first-frame", Var("log"), "zero "}, Step(SetVar("log", S("")) + SetVar("image_index", N(15))),
        {"to-0.5", Var("log"), "a b "},       Step(SetVar("log", S("")) + SetVar("image_index", N(30))),
        {"to-1", Var("log"), "c "},           Step(SetVar("log", S("")) + SetVar("image_index", N(15))),
        {"looped", Var("log"), "end zero a b "},
    };
    std::string step = SetVar("f", Add(Var("f"), N(1)));
    for (size_t i = 0; i < rows.size(); i += 2) {
        std::vector<PrintedRow> now = {rows[i]};
        if (i + 1 < rows.size()) now.push_back(rows[i + 1]);
        step += When("f", static_cast<double>(i / 2 + 2), PrintRows(now));
    }
    const PrintedRow mixedOut = {"mixed-out", Var("log"), ""};
    const PrintedRow many = {"many", Var("count"), "200"};
    step += When("f", 5, Step(SetVar("log", S("")) + Do(Call("skeleton_animation_mix", {S("beat"), S("quiet"), N(1)})) +
                              Do(Call("skeleton_animation_set", {S("quiet")})) + SetVar("image_index", N(30))).value) +
            When("f", 6, PrintRows({mixedOut}) + SetVar("count", N(0)) +
                             Do(Call("skeleton_animation_set", {S("many")})) +
                             SetVar("image_index", N(15))) +
            When("f", 7, PrintRows({many}) + Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\n" + SkeletonSprite("spr_beat", Beat()) + "code create\n" +
                       SetVar("f", N(0)) +
                       SetVar("log", S("")) + SetVar("image_speed", N(0)) + "end\ncode step\n" + step +
                       SetVar("count", N(0)) + "end\ncode event\n" + SetVar("log", Add(Add(Var("log"), name), S(" "))) +
                       SetVar("count", Add(Var("count"), N(1))) +
                       "end\nobject o sprite=0\nevent 0 0 create\nevent 3 0 step\nevent 7 59 event\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::vector<PrintedRow> all = rows;
    all.push_back(mixedOut);
    all.push_back(many);
    ExpectPrinted(run, all, {});
}

// Regions of one page, drawn as the builder paints them: each region one
// flat colour (red 0, trim 1, big 2); trim is packed 8 x 8 at (4, 2) of
// an untrimmed 16 x 16.
const char* kPartsAtlas = "parts.png\nsize: 64,32\nfilter: Nearest,Nearest\n"
                          "red\n  bounds: 0,0,16,16\n"
                          "trim\n  bounds: 16,0,8,8\n  offsets: 4,2,16,16\n"
                          "big\n  bounds: 24,0,32,32\n";

// Slots in draw order: a region turned a quarter, a trimmed region, a
// region of the default size scaled by a quarter, a mesh, a linked mesh
// (its own region on its parent's triangle), an L-shaped clipping polygon
// ending at the slot after it, a region drawn after the clipping ends, and
// two regions on one bone whose order the playing animation swaps.
const char* kParts = R"({"bones": [{"name": "root"},
  {"name": "b1", "parent": "root", "x": -50, "y": 20}, {"name": "b2", "parent": "root", "x": -20, "y": 20},
  {"name": "b3", "parent": "root", "x": 20, "y": 20}, {"name": "b4", "parent": "root", "x": -50, "y": -30},
  {"name": "b5", "parent": "root", "x": -20, "y": -30}, {"name": "b6", "parent": "root", "x": 40, "y": -40},
  {"name": "b7", "parent": "root", "x": 60, "y": -40}, {"name": "b8", "parent": "root", "x": 50, "y": 40}],
"slots": [{"name": "turned", "bone": "b1", "attachment": "turned"},
  {"name": "trim", "bone": "b2", "attachment": "trim"},
  {"name": "small", "bone": "b3", "attachment": "small"}, {"name": "mesh", "bone": "b4", "attachment": "m"},
  {"name": "linked", "bone": "b5", "attachment": "l"}, {"name": "clip", "bone": "root", "attachment": "clip"},
  {"name": "inside", "bone": "b6", "attachment": "inside"}, {"name": "after", "bone": "b7", "attachment": "after"},
  {"name": "back", "bone": "b8", "attachment": "back"}, {"name": "front", "bone": "b8", "attachment": "front"}],
"skins": [{"name": "default", "attachments": {
  "turned": {"turned": {"path": "red", "width": 24, "height": 8, "rotation": 90}},
  "trim": {"trim": {"width": 16, "height": 16}},
  "small": {"small": {"path": "red", "scaleX": 0.25, "scaleY": 0.25}},
  "mesh": {"m": {"type": "mesh", "path": "red", "triangles": [0, 1, 2], "uvs": [0, 0, 1, 0, 0, 1],
                 "vertices": [0, 0, 16, 0, 0, 16]}},
  "linked": {"m": {"type": "mesh", "path": "red", "triangles": [0, 1, 2], "uvs": [0, 0, 1, 0, 1, 1],
                   "vertices": [0, 0, 16, 0, 16, 16]},
             "l": {"type": "linkedmesh", "path": "big", "parent": "m"}},
  "clip": {"clip": {"type": "clipping", "end": "inside", "vertexCount": 6,
                    "vertices": [30, -50, 50, -50, 50, -40, 40, -40, 40, -30, 30, -30]}},
  "inside": {"inside": {"path": "big", "width": 24, "height": 24}},
  "after": {"after": {"path": "red", "width": 8, "height": 8}},
  "back": {"back": {"path": "red", "width": 16, "height": 16}},
  "front": {"front": {"path": "big", "width": 8, "height": 8}}}}],
"animations": {"order": {"drawOrder": [{"time": 0, "offsets": [{"slot": "front", "offset": -1}]}]}}})";

constexpr int32_t kShotW = 160, kShotH = 120;

// The expected frame: each shape (a polygon in room pixels, y down) paints
// the pixels whose centres lie inside it (even-odd), over black.
struct Shape {
    std::vector<std::pair<double, double>> points;
    uint32_t colour;
};

bool Inside(const Shape& shape, double x, double y)
{
    bool in = false;
    const auto& p = shape.points;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        if ((p[i].second > y) != (p[j].second > y) &&
            x < (p[j].first - p[i].first) * (y - p[i].second) / (p[j].second - p[i].second) + p[i].first)
            in = !in;
    }
    return in;
}

RgbaPicture Expected(const std::vector<Shape>& shapes)
{
    RgbaPicture picture;
    picture.width = kShotW, picture.height = kShotH;
    picture.rgba.resize(size_t(kShotW) * kShotH * 4);
    for (int32_t y = 0; y < kShotH; ++y)
        for (int32_t x = 0; x < kShotW; ++x) {
            uint32_t c = 0xFF000000u;
            for (const Shape& s : shapes)
                if (Inside(s, x + 0.5, y + 0.5)) c = s.colour;
            memcpy(&picture.rgba[(size_t(y) * kShotW + x) * 4], &c, 4);
        }
    return picture;
}

Shape Rect(double x0, double y0, double x1, double y1, uint32_t colour)
{
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, colour};
}

// The skeleton stands at (80, 60), its y axis up on the screen.
TEST_F(RecheckSkeletonDataGames, RegionsMeshesAndClippedSlotsDrawWhereTheirGeometryPutsThem)
{
    const uint32_t red = SkeletonAtlas_RegionColour(0), trim = SkeletonAtlas_RegionColour(1),
                   big = SkeletonAtlas_RegionColour(2);
    const RgbaPicture expected = Expected({
        // 24 x 8 about (30, 40), turned a quarter: 8 wide, 24 high.
        Rect(26, 28, 34, 52, red),
        // The packed 8 x 8 at (4, 2) of the 16 x 16 about (60, 40), y up.
        Rect(56, 38, 64, 46, trim),
        // 32 x 32 (no size given) times a quarter about (100, 40).
        Rect(96, 36, 104, 44, red),
        {{{30, 90}, {46, 90}, {30, 74}}, red},
        {{{60, 90}, {76, 90}, {76, 74}}, big},
        // The 24 x 24 about (120, 100) cut to the L; the next slot is whole.
        {{{110, 110}, {130, 110}, {130, 100}, {120, 100}, {120, 90}, {110, 90}}, big},
        Rect(136, 96, 144, 104, red),
        // "front" moved one place down: "back" covers it.
        Rect(122, 12, 138, 28, red),
    });
    std::ofstream(Path("parts.json")) << kParts;
    std::ofstream(Path("parts.atlas")) << kPartsAtlas;
    const std::string sprite =
        "skeleton-sprite spr_parts json=" + Path("parts.json") + " atlas=" + Path("parts.atlas") + "\n";
    const std::string save = Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(kShotW), N(kShotH)}));
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{320, 240}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string width = std::to_string(w), height = std::to_string(h);
        Write("t.win", "project Test\nspeed 60\nwindow " + width + " " + height + " 0\n" + sprite + "code draw\n" +
                           Do(Call("draw_clear", {N(0)})) + Do(Call("draw_self")) + "end\ncode start\n" +
                           SetVar("f", N(0)) + "end\ncode save\n" + SetVar("f", Add(Var("f"), N(1))) +
                           When("f", 2, save + Do(Call("game_end"))) +
                           "end\nobject o_parts sprite=0\nevent 8 0 draw\nobject o_save\nevent 0 0 start\n"
                           "event 3 0 save\nroom r0 width=" + width + " height=" + height +
                           "\ninstance 0 100001 x=80 y=60\ninstance 1 100002\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), expected, CaptureMatch::Exact));
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// 106 slots, so that slots 5 and 105 share a bucket of the skins' map;
// point attachments, named apart from their keys; keys "a" and "A" differ.
std::string ManySlots()
{
    std::string slots;
    for (int i = 0; i < 106; ++i) {
        const std::string setup = i == 5 ? R"(, "attachment": "A")" : i == 105 ? R"(, "attachment": "a")" : "";
        slots += std::string(i ? ", " : "") + R"({"name": "s)" + std::to_string(i) + R"(", "bone": "root")" + setup +
                 "}";
    }
    const auto point = [](const char* name) { return std::string(R"({"type": "point", "name": ")") + name + "\"}"; };
    return R"({"bones": [{"name": "root"}], "slots": [)" + slots + R"(],
"skins": [{"name": "default", "attachments": {"s5": {"a": )" + point("a5") + R"(, "A": )" + point("A5") + R"(},
             "s105": {"a": )" + point("a105") + R"(, "b": )" + point("b105") + R"(}}},
          {"name": "alt", "attachments": {"s5": {"A": )" + point("altA") + R"(}}}],
"animations": {"idle": {},
  "show": {"slots": {"s105": {"attachment": [{"time": 0, "name": "b"}, {"time": 1, "name": "b"}]}}},
  "none": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 1}]}}},
  "tint": {"slots": {"s7": {"rgb": [{"time": 0.5, "color": "ff0000"}, {"time": 1, "color": "ff0000"}]}}}}})";
}

// What slots show: attachments found by slot and key in the current skin,
// then the default one; an attachment only an animation mixing out keys
// falls back to the setup one; a colour timeline before its first key
// restores the setup colour, after it keeps the slot's alpha.
TEST_F(RecheckSkeletonDataGames, SlotsShowTheirSkinsAndAnimationsAttachmentsAndColours)
{
    const auto get = [](const char* slot) { return Call("skeleton_attachment_get", {S(slot)}); };
    const auto alpha = Call("skeleton_slot_alpha_get", {S("s7")});
    const auto set = [](const char* animation, double image) {
        return Do(Call("skeleton_animation_set", {S(animation)})) + SetVar("image_index", N(image));
    };
    const std::string halfAlpha = Do(Call("skeleton_slot_colour_set", {S("s7"), N(0xFFFFFF), N(0.5)}));
    const std::vector<std::vector<PrintedRow>> frames = {
        {{"setup", Pair(get("s5"), get("s105")), "A5 a105"}, Step(Do(Call("skeleton_skin_set", {S("alt")})))},
        {{"skin", Pair(get("s5"), get("s105")), "altA a105"},
         Step(Do(Call("skeleton_skin_set", {S("default")})) + set("show", 0))},
        {{"keyed", get("s105"), "b105"},
         Step(Do(Call("skeleton_animation_mix", {S("show"), S("none"), N(1)})) + set("none", 15))},
        {{"mixed-out", get("s105"), "a105"}, Step(set("tint", 5) + halfAlpha)},
        {{"rgb-before-key", alpha, "1"}, Step(halfAlpha + SetVar("image_index", N(20)))},
        {{"rgb-after-key", Pair(Call("skeleton_slot_colour_get", {S("s7")}), alpha), "4278190335 0.50"},
         Step(Do(Call("game_end")))},
    };
    std::string step = SetVar("f", Add(Var("f"), N(1)));
    std::vector<PrintedRow> all;
    for (size_t i = 0; i < frames.size(); ++i) {
        step += When("f", static_cast<double>(i + 2), PrintRows(frames[i]));
        all.insert(all.end(), frames[i].begin(), frames[i].end());
    }
    Write("t.win", "project Test\nspeed 60\n" + SkeletonSprite("spr_slots", ManySlots()) + "code create\n" +
                       SetVar("f", N(0)) + SetVar("image_speed", N(0)) + "end\ncode step\n" + step +
                       "end\nobject o sprite=0\nevent 0 0 create\nevent 3 0 step\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, all, {});
}

// A game may change the animation, or destroy the instance, from the
// event a key raises: the keys already fired still arrive, the new
// animation plays, and nothing freed is touched.
TEST_F(RecheckSkeletonDataGames, KeyedEventsMaySetAnimationsAndDestroyTheirInstance)
{
    const std::string name = Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("name")});
    const std::string event = SetVar("log", Add(Add(Var("log"), name), S(" "))) +
                              If(name, S("a"), Do(Call("skeleton_animation_set", {S("quiet")}))) +
                              If(name, S("zero"), If(Var("x"), N(90), Do(Call("instance_destroy"))));
    const std::vector<PrintedRow> rows = {
        {"fired", Var("log"), "zero a b "},
        {"playing", Call("skeleton_animation_get"), "quiet"},
        {"left", Call("instance_number", {N(0)}), "1"},
    };
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("f", 2, SetVar("image_index", N(15))) +
                             When("f", 3, PrintRows(rows) + Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\n" + SkeletonSprite("spr_beat", Beat()) + "code create\n" +
                       SetVar("f", N(0)) +
                       SetVar("log", S("")) + SetVar("image_speed", N(0)) + "end\ncode step\n" + step +
                       "end\ncode event\n" + event +
                       "end\nobject o sprite=0\nevent 0 0 create\nevent 3 0 step\nevent 7 59 event\nroom r0\n"
                       "instance 0 100001 x=40 y=30\ninstance 0 100002 x=90 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows, {});
}

}  // namespace
}  // namespace recheck_skeleton_data_games_test
}  // namespace program_test
