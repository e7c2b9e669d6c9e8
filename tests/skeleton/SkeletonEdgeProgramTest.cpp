// The skeleton built-ins at their edges, in one game run by the real
// program: tracks out of range, frames that wrap, skin objects, cleared
// tracks, the blend-mode switch, bone maps of a root and a child bone, and
// the console lines of attachments and instances that cannot be used.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "skeleton/SkeletonGame.h"

#include "builder/SkeletonWriter.h"
#include "support/CaptureCompare.h"

namespace program_test {
namespace skeleton_edge_program_test {
namespace {

using skeleton_game::Said;

std::string Game(const std::string& sprites, const std::string& step)
{
    return "project Test\nspeed 60\n" + sprites + "code e3_0\n" + step + Do(Call("game_end")) +
           "end\nobject o_hero sprite=0\nevent 3 0 e3_0\nroom r0\ninstance 0 100001 x=40 y=30\nroom-order 0\n";
}

std::string MapValue(const std::string& map, const char* key) { return Call("ds_map_find_value", {Var(map), S(key)}); }

TEST_F(ProgramTest, SkeletonBuiltInsAtTheirEdges)
{
    // spr_hero is sprite 0 (a skeleton), spr_box sprite 1 (a bitmap); the
    // same skeleton added from its files has no texture page entries.
    const std::string step =
        SetVar("image_speed", N(0)) + SetVar("image_index", N(0)) +
        Say("tracks", {Call("skeleton_animation_get_ext", {N(5)}), Call("skeleton_animation_is_looping", {N(0)}),
                       Call("skeleton_animation_is_looping", {N(3)})}) +
        Do(Call("skeleton_animation_set_frame", {N(0), N(130)})) +
        SetVar("a", Call("skeleton_animation_get_frame", {N(0)})) +
        Do(Call("skeleton_animation_set_frame", {N(0), N(-5)})) +
        Say("wrap", {Var("a"), Call("skeleton_animation_get_frame", {N(0)})}) +
        Say("frames", {Call("skeleton_animation_get_frames", {S("nope")})}) +
        Say("skinobj", {Call("skeleton_skin_set", {Call("skeleton_skin_create",
                                                         {S("mine"), Call("@@NewVXLArray@@", {S("default")})})}),
                        Call("skeleton_skin_get")}) +
        Say("blend", {Call("draw_get_enable_skeleton_blendmodes")}) +
        Do(Call("draw_enable_skeleton_blendmodes", {N(1)})) +
        Say("blend", {Call("draw_get_enable_skeleton_blendmodes")}) +
        Do(Call("draw_enable_skeleton_blendmodes", {N(0)})) + SetVar("m", Call("ds_map_create")) +
        Say("rootdata", {Call("skeleton_bone_data_get", {S("root"), Var("m")}), MapValue("m", "parent"),
                         Call("ds_map_size", {Var("m")})}) +
        Say("rootstate", {Call("skeleton_bone_state_get", {S("root"), Var("m")}),
                          Call("ds_map_exists", {Var("m"), S("parent")}), Call("ds_map_size", {Var("m")})}) +
        Say("armstate", {Call("skeleton_bone_state_get", {S("shoulder"), Var("m")}), MapValue("m", "parent"),
                         MapValue("m", "worldX"), MapValue("m", "worldY")}) +
        Say("nobone", {Call("skeleton_bone_data_get", {S("nobody"), Var("m")}),
                       Call("skeleton_bone_state_get", {S("root"), N(999)})}) +
        Do(Call("skeleton_attachment_destroy", {S("nothing")})) +
        Say("fromskeleton", {Call("skeleton_attachment_create",
                                  {S("y"), N(0), N(0), N(0), N(0), N(1), N(1), N(0)})}) +
        SetVar("added", Call("sprite_add", {S(dir + "/hero.json"), N(0), N(0), N(0), N(0), N(0)})) +
        Say("pageless", {Call("skeleton_attachment_set", {S("arm"), Var("added")}), Call("skeleton_attachment_get", {S("arm")})}) +
        Say("custom", {Call("skeleton_attachment_create", {S("c"), N(1), N(0), N(0), N(0), N(1), N(1), N(0)}),
                       Call("skeleton_attachment_exists", {S("c")}), Call("skeleton_attachment_exists", {S("zz")})}) +
        Do(Call("draw_skeleton_instance", {N(999999), S("walk"), S("default"), N(0), N(0), N(0), N(1), N(1), N(0),
                                           N(0xFFFFFF), N(1)})) +
        SetVar("l", Call("ds_list_create")) +
        Say("slots", {Call("skeleton_slot_data_instance", {Var("l")}), Call("ds_list_size", {Var("l")})}) +
        Say("clear", {Call("skeleton_animation_clear", {N(0)}), Call("skeleton_animation_get"),
                      Call("skeleton_animation_clear", {N(7)})});
    Write("g.win", Game(skeleton_game::SpriteLine(dir) + "sprite spr_box 4 4 frames=1\n", step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::pair<const char*, const char*> lines[] = {
        {"tracks", " 1 0"},
        // 2 s at 60 frames a second: 130 wraps to 10, -5 to 115.
        {"wrap", "10 115"},
        {"frames", "0"},
        {"skinobj", "-1 mine"},
        {"rootdata", "1  7"},
        {"rootstate", "1 0 12"},
        // The shoulder 20 to the right of the instance at (40, 30), moved by
        // walk to 9.58 further at frame 115 of 120.
        {"armstate", "1 root 69.58 30"},
        {"nobone", "0 0"},
        {"fromskeleton", "-1"},
        {"pageless", "1 arm"},
        {"custom", "1 1 0"},
        {"slots", "1 3"},
        {"clear", "0  0"},
    };
    for (const auto& [tag, text] : lines) EXPECT_EQ(text, Said(run.out, tag)) << tag << "\n" << run.out;
    EXPECT_NE(std::string::npos, run.out.find("blend 0\nblend 1\n")) << run.out;
    for (const char* line : {"WARNING: Could not find animation \"nope\"\n",
                             "skeleton_attachment_destroy: Attempted to destroy non-existant attachment 'nothing'\n",
                             "ERROR: Sprite 'spr_hero' is not valid for use as an attachment (must be a bitmap)\n",
                             "' is not valid for use as an attachment\n",
                             "skeleton_draw_instance: could not find specified instance 999999\n"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
}

std::string SetKey(const char* key, const std::string& value)
{
    return Do(Call("ds_map_replace", {Var("m"), S(key), value}));
}

// Slots under a point, bone setup data and bone state written back through
// maps, and a mix that keeps the image index where a plain start resets it.
TEST_F(ProgramTest, SkeletonSlotsUnderAPointBoneMapsAndMixedStarts)
{
    const std::string state = Do(Call("skeleton_bone_state_get", {S("shoulder"), Var("m")}));
    const std::string step =
        SetVar("image_speed", N(0)) + SetVar("l", Call("ds_list_create")) + SetVar("m", Call("ds_map_create")) +
        Do(Call("skeleton_find_slot", {N(40), N(30), Var("l")})) +
        Say("under", {Call("ds_list_size", {Var("l")}), Call("ds_list_find_value", {Var("l"), N(0)}),
                      Call("ds_list_find_value", {Var("l"), N(1)})}) +
        Do(Call("skeleton_find_slot", {N(0), N(0), Var("l")})) + Say("nothing", {Call("ds_list_size", {Var("l")})}) +
        Do(Call("ds_map_add", {Var("m"), S("x"), N(33)})) +
        Say("dataset", {Call("skeleton_bone_data_set", {S("shoulder"), Var("m")})}) +
        Do(Call("skeleton_bone_data_get", {S("shoulder"), Var("m")})) +
        Say("data", {MapValue("m", "x"), MapValue("m", "parent"), MapValue("m", "xscale")}) +
        // Unchanged world position: the local x written is taken.
        Do(Call("skeleton_animation_get_frame", {N(0)})) + state + SetKey("x", N(5)) +
        Say("stateset", {Call("skeleton_bone_state_set", {S("shoulder"), Var("m")})}) + state +
        Say("local", {MapValue("m", "x")}) +
        // A world position moved by 10: it decides the local position.
        SetVar("w", MapValue("m", "worldX")) + SetKey("worldX", Add(Var("w"), N(10))) + SetKey("x", N(-100)) +
        Do(Call("skeleton_bone_state_set", {S("shoulder"), Var("m")})) + state + Say("moved", {MapValue("m", "x")}) +
        // walk to run without a mix restarts the image; with one it does not.
        SetVar("image_index", N(10)) +
        Say("plain", {Call("skeleton_animation_set", {S("run")}), Var("image_index")}) +
        Say("mix", {Call("skeleton_animation_mix", {S("run"), S("walk"), N(0.5)}),
                    Call("skeleton_animation_mix", {S("run"), S("nope"), N(0.5)})}) +
        Do(Call("skeleton_animation_get_frame", {N(0)})) + SetVar("image_index", N(10)) +
        Say("mixed", {Call("skeleton_animation_set", {S("walk")}), Var("image_index")}) +
        Do(Call("skeleton_slot_list", {N(0), Var("l")})) +
        Say("slots", {Call("ds_list_size", {Var("l")}), Call("ds_list_find_value", {Var("l"), N(0)}),
                      Call("ds_list_find_value", {Var("l"), N(2)})});
    Write("g.win", Game(skeleton_game::SpriteLine(dir), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::pair<const char*, const char*> lines[] = {
        // The bounding box over the body region: the topmost slot first.
        {"under", "2 hit body"},
        {"nothing", "0"},
        {"dataset", "1"},
        {"data", "33 root 1"},
        {"stateset", "1"},
        {"local", "5"},
        // The shoulder's world x (20 plus walk's offset after the first
        // frame, 0.08) moved 10 to the right.
        {"moved", "30.08"},
        {"plain", "1 0"},
        {"mix", "1 1"},
        // Not restarted: frame 10 of run's 90 is kept as 13.33 of walk's 120.
        {"mixed", "1 13.33"},
        {"slots", "3 body hit"},
    };
    for (const auto& [tag, text] : lines) EXPECT_EQ(text, Said(run.out, tag)) << tag << "\n" << run.out;
}

// draw_skeleton_time poses the frame of its time: run turns the arm (8 x 16
// on the shoulder 20 to the right) a quarter turn in 1.5 s, so at 0.75 s its
// point 7 below the shoulder has left the arm. draw_skeleton_collision
// outlines the bounding box (-8..8) in the draw colour.
TEST_F(ProgramTest, SkeletonDrawsAtATimeAndOutlinesItsBoundingBoxes)
{
    const std::string shot = "shot.png";
    const auto atTime = [](double t, double y) {
        return Do(Call("draw_skeleton_time",
                       {N(0), S("run"), S("default"), N(t), N(40), N(y), N(1), N(1), N(0), N(0xFFFFFF), N(1)}));
    };
    const std::string step =
        Do(Call("draw_clear", {N(0)})) + atTime(0, 30) + atTime(0.75, 80) +
        Do(Call("draw_set_colour", {N(0xFFFFFF)})) +
        Do(Call("draw_skeleton_collision", {N(0), S("walk"), N(0), N(120), N(50), N(1), N(1), N(0), N(0xFF)})) +
        Do(Call("screen_save", {S(shot)}));
    Write("g.win", Game(skeleton_game::SpriteLine(dir), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture p = LoadPngPicture(InSaveArea(shot));
    ASSERT_GT(p.width, 130) << run.out;
    EXPECT_EQ(SkeletonAtlas_RegionColour(1), p.At(60, 30));
    EXPECT_EQ(SkeletonAtlas_RegionColour(1), p.At(60, 37)) << "at 0 s the arm hangs straight";
    EXPECT_EQ(SkeletonAtlas_RegionColour(1), p.At(60, 80));
    EXPECT_EQ(0xFF000000u, p.At(60, 87)) << "at 0.75 s (frame 45) the arm is turned by 45 degrees";
    // The outline's left side near x 112, nothing inside it.
    int32_t lit = 0;
    for (int32_t x = 110; x <= 115; ++x) lit += p.At(x, 50) == 0xFFFFFFFFu;
    EXPECT_EQ(1, lit);
    EXPECT_EQ(0xFF000000u, p.At(120, 50));
}

// Every draw of the instance updates its skeleton and raises the animation
// update event once; a built-in that only reads the skeleton raises none.
TEST_F(ProgramTest, EachDrawRaisesOneAnimationUpdateEvent)
{
    const std::string step = SetVar("t", Add(Var("t"), N(1))) + Do(Call("skeleton_animation_get_frame", {N(0)})) +
                             When("t", 10, Say("updates", {Var("c")}) + Do(Call("game_end")));
    Write("g.win", "project Test\nspeed 60\n" + skeleton_game::SpriteLine(dir) + "code e0\n" + SetVar("t", N(0)) +
                       SetVar("c", N(0)) + "end\ncode e3\n" + step + "end\ncode e58\n" + SetVar("c", Add(Var("c"), N(1))) +
                       "end\nobject o_hero sprite=0\nevent 0 0 e0\nevent 3 0 e3\nevent 7 58 e58\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("9", Said(run.out, "updates")) << "nine frames drawn before the tenth Step\n" << run.out;
}

// An event keyed at 0.1 s (not exact in binary) at 60 frames a second: its
// frame is the single-precision product, 6 exactly.
TEST_F(ProgramTest, EventFramesAreSinglePrecisionProducts)
{
    const std::string line = skeleton_game::SpriteLine(dir);
    std::string json = skeleton_game::kJson;
    json.replace(json.find("\"time\": 0.5"), 11, "\"time\": 0.1");
    skeleton_game::WriteText(dir + "/hero.json", json);
    const std::string first =
        Call("array_get", {Call("skeleton_animation_get_event_frames", {S("walk"), S("step")}), N(0)});
    const std::string step = SetVar("e", first) +
                             Say("frame", {Var("e"), "push.d 6\nconv.d.v\n" + Var("e") + "sub.v.v\npush.d 1000000000\n"
                                                     "conv.d.v\nmul.v.v\n"});
    Write("g.win", Game(line, step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("6 0", Said(run.out, "frame")) << run.out;
}

// Precise ellipse queries against the bounding box (32..48, 22..38): the
// ellipse over its centre hits; one whose rectangle overlaps the box's
// corner while the ellipse itself stays clear of it misses.
TEST_F(ProgramTest, EllipsesHitTheSkeletonsBoxOnlyWhereTheyReachIt)
{
    const auto ellipse = [](double x1, double y1, double x2, double y2) {
        return Call("collision_ellipse", {N(x1), N(y1), N(x2), N(y2), N(0), N(1), N(0)});
    };
    const std::string step = Say("over", {ellipse(30, 20, 50, 40)}) + Say("corner", {ellipse(46, 36, 66, 56)}) +
                             Say("reach", {ellipse(44, 34, 64, 54)});
    Write("g.win", Game(skeleton_game::SpriteLine(dir, "spr_hero", "collision=3"), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, Said(run.out, "over").find("100001")) << run.out;
    EXPECT_EQ(std::string::npos, Said(run.out, "corner").find("100001")) << run.out;
    EXPECT_NE(std::string::npos, Said(run.out, "reach").find("100001")) << run.out;
}

// A copied instance copies its skeleton: the animation of track 0, a custom
// attachment made from a sprite and the slot that shows it.
TEST_F(ProgramTest, ACopiedInstanceCopiesItsSkeleton)
{
    const std::string original =
        Do(Call("skeleton_attachment_create", {S("c"), N(1), N(0), N(0), N(0), N(1), N(1), N(0)})) +
        Do(Call("skeleton_attachment_set", {S("arm"), S("c")})) + Do(Call("skeleton_animation_set", {S("run")})) +
        SetVar("done", N(1)) + Do(Call("instance_copy", {N(0)}));
    const std::string copy = Say("copy", {Call("skeleton_animation_get"), Call("skeleton_attachment_get", {S("arm")}),
                                          Call("skeleton_attachment_exists", {S("c")})}) +
                             Do(Call("game_end"));
    const std::string step = If(Var("id"), N(100001), If(Var("done"), N(0), original), "eq") +
                             If(Var("id"), N(100001), copy, "ne");
    Write("g.win", "project Test\nspeed 60\n" + skeleton_game::SpriteLine(dir) + "sprite spr_box 4 4 frames=1\n" +
                       "code e0\n" + SetVar("done", N(0)) + "end\ncode e3\n" + step +
                       "end\nobject o_hero sprite=0\nevent 0 0 e0\nevent 3 0 e3\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("run c 1", Said(run.out, "copy")) << run.out;
}

// run (1.5 s) set on track 1 without looping is finished once the image has
// advanced past its 90 frames; the looping walk on track 0 never is.
TEST_F(ProgramTest, ATrackWithoutLoopFinishesAtItsDuration)
{
    const std::string step =
        SetVar("t", Add(Var("t"), N(1))) +
        When("t", 1, Do(Call("skeleton_animation_set_ext", {S("run"), N(1), N(0)}))) +
        When("t", 50, Say("half", {Call("skeleton_animation_is_finished", {N(1)}),
                                   Call("skeleton_animation_is_looping", {N(1)})})) +
        When("t", 120, Say("end", {Call("skeleton_animation_is_finished", {N(1)}),
                                   Call("skeleton_animation_is_finished", {N(0)})}) +
                           Do(Call("game_end")));
    Write("g.win", "project Test\nspeed 60\n" + skeleton_game::SpriteLine(dir) + "code e0\n" + SetVar("t", N(0)) +
                       "end\ncode e3\n" + step + "end\nobject o_hero sprite=0\nevent 0 0 e0\nevent 3 0 e3\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("0 0", Said(run.out, "half")) << run.out;
    EXPECT_EQ("1 0", Said(run.out, "end")) << run.out;
}

// With the collision flag set, the instance's own drawing outlines its
// bounding box (-8..8 about (40, 30)) in the draw colour over the body.
TEST_F(ProgramTest, TheCollisionFlagOutlinesTheInstancesBoxes)
{
    const std::string shot = "shot.png";
    const std::string step = Say("flag", {Call("skeleton_collision_draw_set", {N(1)})}) +
                             Do(Call("draw_clear", {N(0)})) + Do(Call("draw_set_colour", {N(0xFFFFFF)})) +
                             Do(Call("draw_self")) + Do(Call("screen_save", {S(shot)}));
    Write("g.win", Game(skeleton_game::SpriteLine(dir), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("1", Said(run.out, "flag"));
    const RgbaPicture p = LoadPngPicture(InSaveArea(shot));
    ASSERT_GT(p.width, 50) << run.out;
    int32_t lit = 0;
    for (int32_t x = 30; x <= 35; ++x) lit += p.At(x, 30) == 0xFFFFFFFFu;
    EXPECT_EQ(1, lit) << "the box's left side";
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), p.At(40, 30)) << "the body inside it";
}

}  // namespace
}  // namespace skeleton_edge_program_test
}  // namespace program_test
