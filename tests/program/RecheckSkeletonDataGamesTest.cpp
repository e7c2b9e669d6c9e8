// What a game sees of the skeleton files it carries, run through the real
// program: the messages of damaged files, the values read from good ones,
// bones posed by constraints, animations and mixes, the keyed events it is
// sent, and the pixels of regions, meshes and clipped slots.
#include "program/PrintedRows.h"
#include "program/ScriptText.h"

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
        return "skeleton-sprite " + name + " json=" + Path(name + ".json") + " atlas=" + Path(name + ".atlas") + keys + "\n";
    }
};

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
    const auto member = [](const std::string& of, const char* key) { return Call("variable_struct_get", {of, S(key)}); };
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
        // Atlases: premultiplied only for "true" exactly; pages after an empty line.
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
        sprites += SkeletonSprite(name, box);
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
// key and two that key a dial at 170 and -170; a U-shaped bounding box.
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
  {"name": "dial", "parent": "root"}],
"slots": [{"name": "track", "bone": "root", "attachment": "track"}, {"name": "hit", "bone": "root", "attachment": "u"}],
"ik": [{"name": "reach", "order": 1, "bones": ["upper"], "target": "target"},
       {"name": "late", "order": 4, "bones": ["upper2"], "target": "target"}],
"transform": [{"name": "copy", "order": 0, "bones": ["follower"], "target": "upper", "mixRotate": 1, "mixX": 0,
               "mixScaleX": 0, "mixShearY": 0}],
"path": [{"name": "ride", "order": 2, "bones": ["rider", "rider2"], "target": "track", "position": 0.5, "spacing": 2}],
"skins": [{"name": "default", "attachments": {
    "track": {"track": {"type": "path", "vertexCount": 6,
                        "vertices": [-20, -20, 0, 0, 20, 20, 40, 40, 60, 60, 80, 80], "lengths": [0, 0]}},
    "hit": {"u": {"type": "boundingbox", "vertexCount": 8,
                  "vertices": [-10, -10, 10, -10, 10, 10, 5, 10, 5, -5, -5, -5, -5, 10, -10, 10]}}}},
  {"name": "withextra", "bones": ["extra"]}],
"animations": {"idle": {},
  "turn": {"bones": {"spin": {"rotate": [{"time": 0, "value": 0}, {"time": 1, "value": 90}]},
                     "step": {"rotate": [{"time": 0, "value": 0, "curve": "stepped"}, {"time": 1, "value": 90}]},
                     "ease": {"rotate": [{"time": 0, "value": 0, "curve": [0.5, 90, 1, 90]}, {"time": 1, "value": 90}]},
                     "grow": {"scale": [{"time": 0, "x": 2}, {"time": 1, "x": 2}]}}},
  "at170": {"bones": {"dial": {"rotate": [{"time": 0, "value": 170}, {"time": 2, "value": 170}]}}},
  "atm170": {"bones": {"dial": {"rotate": [{"time": 0, "value": -170}, {"time": 2, "value": -170}]}}}}})";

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
        // The transform constraint (order 0) copies the arm before the IK
        // (order 1) turns it; an order past the last of the four is never run.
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
        // The U-shaped box: its notch is outside, its bar and arms inside.
        {"notch", point(40, 27), "ref instance -4"},
        {"bar", point(40, 38), "ref instance 100001"},
        {"arm", point(33, 25), "ref instance 100001"},
    };
    // "turn" at 0.5 s (the image runs at 30 frames a second).
    const std::vector<PrintedRow> turned = {
        ReadBone("spin"),   {"linear", Rounded("angle"), "55"},    ReadBone("step"), {"stepped", Rounded("angle"), "0"},
        ReadBone("ease"),   {"bezier", Rounded("angle"), "65"},    ReadBone("grow"), {"scale-factor", Key("xscale"), "3"},
        ReadBone("extra"),  {"skin-bone-after", Rounded("worldX"), "45"},
    };
    // Half way through a mix from 170 to -170: the short way, through 180.
    const std::vector<PrintedRow> mixed = {ReadBone("dial"), {"dial", Call("abs", {Rounded("angle")}), "180"}};
    const auto at = [](double f, const std::string& code) { return When("f", f, code); };
    const std::string step =
        SetVar("f", Add(Var("f"), N(1))) +
        at(1, SetVar("image_speed", N(0)) + SetVar("m", Call("ds_map_create"))) +
        at(2, PrintRows(still) + Do(Call("skeleton_skin_set", {S("withextra")})) +
                  Do(Call("skeleton_animation_set", {S("turn")})) + SetVar("image_index", N(15))) +
        at(3, PrintRows(turned) + Do(Call("skeleton_animation_set", {S("at170")})) + SetVar("image_index", N(0))) +
        at(4, Do(Call("skeleton_animation_mix", {S("at170"), S("atm170"), N(1)})) +
                  Do(Call("skeleton_animation_set", {S("atm170")})) + SetVar("image_index", N(15))) +
        at(5, PrintRows(mixed) + Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\n" + SkeletonSprite("spr_pose", kPose, " collision=3") + "code create\n" + SetVar("f", N(0)) +
                       "end\ncode step\n" + step + "end\nobject o sprite=0\nevent 0 0 create\nevent 3 0 step\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::vector<PrintedRow> all = still;
    all.insert(all.end(), turned.begin(), turned.end());
    all.insert(all.end(), mixed.begin(), mixed.end());
    ExpectPrinted(run, all, {});
}

// A looping second and a half of keyed events, two of them at the same time, and a
// quiet animation to mix into.
const char* kBeat = R"({"bones": [{"name": "root"}], "events": {"zero": {}, "a": {}, "b": {}, "c": {}, "end": {}},
"animations": {
  "beat": {"events": [{"time": 0, "name": "zero"}, {"time": 0.5, "name": "a"}, {"time": 0.5, "name": "b"},
                      {"time": 1, "name": "c"}, {"time": 1.5, "name": "end"}]},
  "quiet": {"bones": {"root": {"rotate": [{"time": 0}, {"time": 1.5}]}}}}})";

// The events each drawn frame delivers, in order: a key fires once when
// its time lies in (last time, time]; across the loop point the keys after
// the last time come first; an animation being mixed out fires none.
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
    step += When("f", 5, Step(SetVar("log", S("")) + Do(Call("skeleton_animation_mix", {S("beat"), S("quiet"), N(1)})) +
                              Do(Call("skeleton_animation_set", {S("quiet")})) + SetVar("image_index", N(30))).value) +
            When("f", 6, PrintRows({mixedOut}) + Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\n" + SkeletonSprite("spr_beat", kBeat) + "code create\n" + SetVar("f", N(0)) +
                       SetVar("log", S("")) + SetVar("image_speed", N(0)) + "end\ncode step\n" + step +
                       "end\ncode event\n" + SetVar("log", Add(Add(Var("log"), name), S(" "))) +
                       "end\nobject o sprite=0\nevent 0 0 create\nevent 3 0 step\nevent 7 59 event\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::vector<PrintedRow> all = rows;
    all.push_back(mixedOut);
    ExpectPrinted(run, all, {});
}

}  // namespace
}  // namespace recheck_skeleton_data_games_test
}  // namespace program_test
