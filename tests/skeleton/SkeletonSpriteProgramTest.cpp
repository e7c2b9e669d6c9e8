// Skeleton sprites in games run by the real program: loaded from the data
// file, animated by the instance's image index and drawn through the batch.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "skeleton/SkeletonGame.h"

#include "builder/SkeletonWriter.h"
#include "draw/PNGReader.h"
#include "support/PythonCheck.h"

#include <filesystem>

namespace program_test {
namespace skeleton_sprite_program_test {
namespace {

using skeleton_game::Said;

// Assembles a project with one object and one instance, 100001, at 40, 30. The object uses sprite
// 0, so the first line in the sprites argument is the one it shows, and later lines get 1, 2 and
// so on. The step code is followed by game_end, so everything a test wants to see must be done or
// printed in that code.
std::string Game(const std::string& sprites, const std::string& step, const std::string& extra = "")
{
    return "project Test\nspeed 60\n" + sprites + "code e3_0\n" + step + Do(Call("game_end")) + "end\n" + extra +
           "object o_hero sprite=0\nevent 3 0 e3_0\nroom r0\ninstance 0 100001 x=40 y=30\nroom-order 0\n";
}

// A decoded screenshot, four bytes per pixel, row after row.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    // Reads the four bytes as one number, so on a little-endian machine alpha is the top byte and
    // opaque black is 0xFF000000. The position is not checked: it must lie inside a picture that
    // was really read, which is why callers assert the width first.
    uint32_t At(int32_t x, int32_t y) const
    {
        uint32_t v;
        memcpy(&v, &rgba[(static_cast<size_t>(y) * w + x) * 4], 4);
        return v;
    }
};

Picture Load(const std::string& path)
{
    const std::string png = ReadFile(path);
    Picture p;
    const uint8_t* rgba = Image_ReadPNG(png.data(), static_cast<int32_t>(png.size()), &p.w, &p.h, false);
    // The pixels are copied before the reader is freed, because the returned pointer belongs to
    // it. If the file does not decode, the vector stays empty.
    if (rgba) p.rgba.assign(rgba, rgba + static_cast<size_t>(p.w) * p.h * 4);
    Image_FreePNGReader();
    return p;
}

TEST_F(ProgramTest, SkeletonSpriteLoadsAnimatesAndDraws)
{
    const std::string shot = "shot.png";
    // Clears, draws and saves within the one event, so the picture holds just this drawing on
    // black.
    const std::string step = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_self")) +
                             Do(Call("screen_save", {S(shot)})) +
                             Say("frames", {Call("sprite_get_number", {N(0)}), Var("image_number")}) +
                             Say("anim", {Call("skeleton_animation_get"), Call("skeleton_animation_get_duration", {S("walk")})});
    // Without a page= key the regions show flat colours, which the checks below ask for by region
    // index.
    Write("g.win", Game(skeleton_game::SpriteLine(dir), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("60 60", Said(run.out, "frames")) << run.out;
    EXPECT_EQ("walk 2", Said(run.out, "anim"));
    const Picture p = Load(InSaveArea(shot));
    ASSERT_GT(p.w, 0) << run.out;
    // The body region's flat colour around the instance, the arm's 20 to the right.
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), p.At(40, 30));
    // The body is 16 x 16 centred on 40, 30, so it covers x 32 to 47 and y 22 to 37. This point
    // lies just inside its corner, and x 31 in the next check just outside its edge.
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), p.At(33, 23));
    EXPECT_EQ(0xFF000000u, p.At(31, 30));
    // The arm hangs on the shoulder bone at x 20, hence 40 + 20 = 60.
    EXPECT_EQ(SkeletonAtlas_RegionColour(1), p.At(60, 30));
}

// Keyed events reach the drawing instance as other event 59 with their map.
TEST_F(ProgramTest, KeyedEventsRaiseOtherEvent59)
{
    // Counts steps and ends the game at 100. At 60 steps a second the last key, at 1.5 seconds,
    // falls at about step 90, so all three have been passed by then.
    const std::string step = SetVar("t", Add(Var("t"), N(1))) + If(Var("t"), N(100), Do(Call("game_end")));
    // Prints five fields of the event's map in one line: name, track, integer, float and string.
    // The event_data variable is a built-in, so it is pushed with raw instruction text.
    const std::string event = Say("ev", {Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("name")}),
                                         Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("track")}),
                                         Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("integer")}),
                                         Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("float")}),
                                         Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("string")})});
    // The project is written out here because Game would end it after a single step. It has no
    // draw code, so the instance's default drawing has to advance the animation and raise the
    // events.
    Write("g.win", "project Test\nspeed 60\n" + skeleton_game::SpriteLine(dir) + "code e0\n" + SetVar("t", N(0)) +
                       "end\ncode e3\n" + step + "end\ncode e59\n" + event +
                       "end\nobject o_hero sprite=0\nevent 0 0 e0\nevent 3 0 e3\nevent 7 59 e59\nroom r0\n"
                       "instance 0 100001 x=40 y=30\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The first key carries nothing of its own, so 3, 1.5 and "left" come from the event's
    // definition.
    EXPECT_NE(std::string::npos, run.out.find("ev step 0 3 1.50 left\n")) << run.out;
    // This key overrides the string alone; integer and float still come from the definition.
    EXPECT_NE(std::string::npos, run.out.find("ev step 0 3 1.50 right\n")) << "the key's own string first";
    // The blank before the line end is the separator in front of the empty string.
    EXPECT_NE(std::string::npos, run.out.find("ev bare 0 0 0 \n")) << "no string at all: empty";
}

// The instance built-ins in one game, each line a case.
TEST_F(ProgramTest, SkeletonBuiltInsAnswerAsTheyShould)
{
    // Despite its name this yields the length of an array; the helper after it yields one element.
    auto frames = [](const std::string& array) { return Call("array_length", {array}); };
    auto at = [](const std::string& array, int i) { return Call("array_get", {array, N(i)}); };
    // Holds the text of a call, not a result, so the call is made anew at each place it is used.
    const std::string minmax = Call("skeleton_get_minmax");
    // One long step in which each Say prints a tagged line for a check below. The lines depend on
    // their order: positions are set before they are read back, and the slot's colour before it is
    // queried.
    const std::string step =
        Say("frames", {Call("skeleton_animation_get_frames", {S("walk")}),
                       Call("skeleton_animation_get_duration", {S("walk")})}) +
        SetVar("image_index", N(0)) + Do(Call("skeleton_animation_set_position", {N(0), N(1.0)})) +
        Say("pos1", {Call("skeleton_animation_get_position", {N(0)})}) +
        Do(Call("skeleton_animation_set_position", {N(0), N(-0.25)})) +
        Say("pos2", {Call("skeleton_animation_get_position", {N(0)})}) +
        Say("events", {frames(Call("skeleton_animation_get_event_frames", {S("walk"), S("step")})),
                       at(Call("skeleton_animation_get_event_frames", {S("walk"), S("step")}), 0),
                       at(Call("skeleton_animation_get_event_frames", {S("walk"), S("step")}), 1),
                       at(Call("skeleton_animation_get_event_frames", {S("walk"), S("nothing")}), 0)}) +
        Say("attach", {Call("skeleton_attachment_set", {S("nope"), N(-1)}), Call("skeleton_attachment_get", {S("arm")})}) +
        Do(Call("skeleton_slot_colour_set", {S("body"), N(255), N(0.5)})) +
        Say("colour", {Call("skeleton_slot_colour_get", {S("body")}), Call("skeleton_slot_alpha_get", {S("body")})}) +
        Say("bounds", {Call("skeleton_get_num_bounds"), at(minmax, 0), at(minmax, 1), at(minmax, 2), at(minmax, 3),
                       frames(Call("skeleton_get_bounds", {N(1)})), at(Call("skeleton_get_bounds", {N(0)}), 1)}) +
        Try(Do(Call("skeleton_animation_list", {N(1), N(0)})), "notskeleton") +
        Say("anims", {Call("skeleton_animation_get"), Call("skeleton_skin_get")});
    // The plain bitmap sprite becomes index 1, the one passed to skeleton_animation_list to
    // provoke its error.
    Write("g.win", Game(skeleton_game::SpriteLine(dir) + "sprite spr_box 4 4 frames=1\n", step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The walk lasts 2 seconds, which at 60 frames a second makes 120 frames.
    EXPECT_EQ("120 2", Said(run.out, "frames"));
    EXPECT_EQ("0", Said(run.out, "pos1")) << "the whole part is dropped";
    // A negative position counts back from the end: -0.25 becomes 0.75.
    EXPECT_EQ("0.75", Said(run.out, "pos2"));
    // The two "step" keys at 0.5 and 1.0 seconds fall on frames 30 and 60. An unknown event still
    // gives an array, whose first element is -1, and a warning in the output.
    EXPECT_EQ("2 30 60 -1", Said(run.out, "events"));
    EXPECT_NE(std::string::npos, run.out.find("WARNING: Could not find event with name \"nothing\" in animation \"walk\""));
    // Asking for an attachment that does not exist in a slot that does not exist leaves the arm's
    // attachment as it was.
    EXPECT_EQ("1 arm", Said(run.out, "attach"));
    // The number is 0xFF0000FF: the red value 255 that was set, with the top byte full. The alpha
    // of 0.5 does not enter the colour and is reported on its own.
    EXPECT_EQ("4278190335 0.50", Said(run.out, "colour"));
    // One box, reaching 8 to each side of 40, 30: 32, 22, 48, 38. Box 1 does not exist, yet its
    // query still returns an array of two elements; element 1 of box 0 is the box's name, "hit".
    EXPECT_EQ("1 32 22 48 38 2 hit", Said(run.out, "bounds"));
    // The error is searched for within the line, since the caught message may hold more than this
    // text.
    EXPECT_NE(std::string::npos, Said(run.out, "notskeleton").find("skeleton_animation_list: Sprite is not a Skeleton"));
    EXPECT_EQ("walk default", Said(run.out, "anims"));
}

// An instance that collides by its skeleton's bounding box (-8..8 about
// its position): points, rectangles and lines inside it hit, others miss.
TEST_F(ProgramTest, SkeletonShapesDecideCollisions)
{
    // Asks about object 0 with the precise test on. The last argument is 0 so that the calling
    // instance is not left out; it is the only one in the room.
    auto point = [](double x, double y) { return Call("collision_point", {N(x), N(y), N(0), N(1), N(0)}); };
    // The box spans 32 to 48 across and 22 to 38 down. Point p3 at x 49 lies one past the right
    // edge, and r2 differs from r1 only in starting at 49 instead of 46. The line l1 runs wholly
    // inside and l2 starts at x 50, beyond the box.
    const std::string step = Say("bbox", {Var("bbox_left"), Var("bbox_top"), Var("bbox_right"), Var("bbox_bottom")}) +
                             Say("p1", {point(45, 35)}) + Say("p2", {point(40, 30)}) + Say("p3", {point(49, 30)}) +
                             Say("p4", {point(30, 30)}) +
                             Say("r1", {Call("collision_rectangle", {N(46), N(20), N(60), N(25), N(0), N(1), N(0)})}) +
                             Say("r2", {Call("collision_rectangle", {N(49), N(20), N(60), N(25), N(0), N(1), N(0)})}) +
                             // Wholly inside the box: no edge is crossed.
                             Say("r3", {Call("collision_rectangle", {N(36), N(26), N(44), N(34), N(0), N(1), N(0)})}) +
                             Say("l1", {Call("collision_line", {N(38), N(28), N(42), N(32), N(0), N(1), N(0)})}) +
                             Say("l2", {Call("collision_line", {N(50), N(28), N(55), N(32), N(0), N(1), N(0)})});
    // The extra key on the sprite line selects the collision kind that uses the skeleton's shapes.
    Write("g.win", Game(skeleton_game::SpriteLine(dir, "spr_hero", "collision=3"), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("32 22 48 38", Said(run.out, "bbox"));
    // A hit prints the instance's number, so finding 100001 in the line tells hits from misses.
    for (const char* hit : {"p1", "p2", "r1", "r3", "l1"}) EXPECT_NE(std::string::npos, Said(run.out, hit).find("100001")) << hit;
    for (const char* miss : {"p3", "p4", "r2", "l2"}) EXPECT_EQ(std::string::npos, Said(run.out, miss).find("100001")) << miss;
}

// A skeleton whose JSON does not read is reported in the "!" block and,
// once the game runs, raised with the count.
TEST_F(ProgramTest, ABrokenSkeletonIsReportedThenRaised)
{
    // The text stops in the middle of the bones array. The atlas beside it is a good one, so the
    // JSON is the only thing that can fail.
    skeleton_game::WriteText(Path("bad.json"), "{\"bones\": [");
    skeleton_game::WriteText(Path("bad.atlas"), skeleton_game::kAtlas);
    Write("g.win", Game("skeleton-sprite spr_bad json=" + Path("bad.json") + " atlas=" + Path("bad.atlas") + "\n", ""));
    const ProgramRun run = Run({"-game", "g.win"});
    // Both streams are searched together, so the test does not depend on which one a report goes
    // to.
    const std::string all = run.out + run.err;
    EXPECT_NE(std::string::npos, all.find(std::string(77, '!') + "\n" + std::string(77, '!') + "\nSpine Error Detected: spr_bad - "))
        << all;
    // The second report comes with the number of errors and repeats the last one, here the only
    // one.
    EXPECT_NE(std::string::npos, all.find("Spine Errors Detected: 1 errors found - last error:\nSpine Error Detected: spr_bad"));
}

// The built-ins' errors and texts, each a line: a bitmap sprite where a
// skeleton is wanted, a list that does not exist, skins made from wrong
// values, a custom attachment made twice, a call with a struct as self, and
// a slot without attachment in a slot map.
TEST_F(ProgramTest, SkeletonBuiltInErrorsAndTexts)
{
    // Instruction text that makes a new struct and leaves it on the stack for the with block
    // below.
    const std::string structSelf = "push.i.e 0\nconv.i.v\n" + S("v") + "call.i @@NewObject@@ {argc=2}\n";
    // The two labels mark the ends of that block: pushenv names the foot, where the block
    // finishes, and popenv names the body, where it would start again for a further target.
    const std::string foot = Label(), body = Label();
    // Inside the block the struct is self, so the built-in is called without an instance.
    const std::string inStruct = structSelf + "pushenv " + foot + " {struct}\n" + body + ": " +
                                 Do(Call("skeleton_animation_get")) + foot + ": popenv " + body + "\n";
    // Used twice in the step. The first call succeeds and creates "x"; the second, inside Try,
    // finds the name taken.
    const std::string attach = Do(Call("skeleton_attachment_create", {S("x"), N(1), N(0), N(0), N(0), N(1), N(1), N(0)}));
    // The text of a lookup that takes the map of the first slot out of the list.
    const std::string firstMap = Call("ds_list_find_value", {Var("l"), N(0)});
    // Sprite 0 is the hero, 1 the bitmap and 2 the bare skeleton. The skin calls differ in depth:
    // one passes a number where an array belongs, the other an array whose element is a number.
    // List 999 was never created.
    const std::string step =
        SetVar("l", Call("ds_list_create")) + Try(Do(Call("skeleton_skin_list", {N(1), Var("l")})), "skins") +
        Try(Do(Call("skeleton_bone_list", {N(1), Var("l")})), "bones") +
        Try(Do(Call("skeleton_slot_data", {N(1), Var("l")})), "slots") +
        Try(Do(Call("skeleton_skin_list", {N(0), N(999)})), "nolist") +
        Try(Do(Call("skeleton_skin_create", {S("s"), N(5)})), "skinarg") +
        Try(Do(Call("skeleton_skin_create", {S("s"), Call("@@NewVXLArray@@", {N(5)})})), "skinelem") + attach +
        Try(attach, "custom") + Try(inStruct, "context") + Do(Call("skeleton_slot_data", {N(2), Var("l")})) +
        Say("none", {Call("ds_map_find_value", {firstMap, S("attachment")})});
    // The smallest skeleton with a slot that shows nothing.
    skeleton_game::WriteText(Path("bare.json"), R"({"bones":[{"name":"root"}],"slots":[{"name":"empty","bone":"root"}]})");
    skeleton_game::WriteText(Path("bare.atlas"), skeleton_game::kAtlas);
    const std::string bare = "skeleton-sprite spr_bare json=" + Path("bare.json") + " atlas=" + Path("bare.atlas") + "\n";
    Write("g.win", Game(skeleton_game::SpriteLine(dir) + "sprite spr_box 4 4 frames=1\n" + bare, step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The texts are looked for anywhere in the line with their tag, except that they must come
    // from that tag's own Try or Say.
    const std::pair<const char*, const char*> lines[] = {
        {"skins", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"bones", "skeleton_skin_list: Sprite is not a Skeleton"},
        {"slots", "skeleton_slot_map: Sprite is not a Skeleton"},
        {"nolist", "Data structure with index does not exist."},
        {"skinarg", "skeleton_skin_create argument 2 incorrect type (number) expecting an Array"},
        {"skinelem", "skeleton_skin_create argument 2 [array element 0] incorrect type (number) expecting a String"},
        {"custom", "Custom attachment with name 'x' already exists"},
        {"context", "skeleton_animation_get() must be called in an instance context"},
        {"none", "(none)"},
    };
    for (const auto& [tag, text] : lines) EXPECT_NE(std::string::npos, Said(run.out, tag).find(text)) << tag << "\n" << run.out;
}

// A skeleton added while the game runs: its texts are split from the path
// ("assets/" and "hero"), the atlas in the save area is read before the
// bundle's, and the load prints its first region, page and default skin.
TEST_F(ProgramTest, AnAddedSkeletonPrintsWhatItReadAndPrefersTheSaveArea)
{
    // The save area's folder carries the project's name, Test. Both folders have to be made first,
    // because WriteText only opens the file and creates no directories.
    std::filesystem::create_directories(Path("save/Test/assets"));
    std::filesystem::create_directories(Path("assets"));
    // This atlas lists body first and the bundle's copy lists arm first. The regions are otherwise
    // the same, so the printed first region tells which of the two files was read.
    skeleton_game::WriteText(Path("save/Test/assets/hero.atlas"), skeleton_game::kAtlas);
    skeleton_game::WriteText(Path("assets/hero.atlas"), "hero.png\nsize: 32,16\narm\n  bounds: 16,0,8,16\n"
                                                        "body\n  bounds: 0,0,16,16\n");
    // The JSON exists in the bundle only, so the two files of one skeleton may come from different
    // places.
    skeleton_game::WriteText(Path("assets/hero.json"), skeleton_game::kJson);
    // The new sprite's index goes straight into sprite_get_number, so 60 frames in the output also
    // shows that the add succeeded.
    const std::string step =
        Say("added", {Call("sprite_get_number", {Call("sprite_add", {S("assets/hero.json"), N(0), N(0), N(0), N(0), N(0)})})});
    // The game starts with a bitmap sprite alone, which gives the object its sprite 0 and leaves
    // the skeleton to be added.
    Write("g.win", Game("sprite spr_box 4 4 frames=1\n", step));
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    ASSERT_EQ(0, run.exitCode) << out;
    for (const char* line : {"First region name: body, x: 0, y: 0\n", "First page name: hero.png, size: 32, 16\n",
                             "Default skin name: default\n"})
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
    EXPECT_EQ("60", Said(out, "added"));
}

// Turned 90 degrees anticlockwise, the arm 20 to the skeleton's right is
// drawn 20 above the instance; the body stays about it.
TEST_F(ProgramTest, ATurnedSkeletonDrawsItsBonesTurned)
{
    const std::string shot = "shot.png";
    // The arguments after the position are both scales at 1, the angle of 90, white and full
    // alpha, so the rotation is the one thing that differs from a plain draw.
    const std::string step = Do(Call("draw_clear", {N(0)})) +
                             Do(Call("draw_sprite_ext", {N(0), N(0), N(40), N(30), N(1), N(1), N(90), N(0xFFFFFF), N(1)})) +
                             Do(Call("screen_save", {S(shot)}));
    Write("g.win", Game(skeleton_game::SpriteLine(dir), step));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const Picture p = Load(InSaveArea(shot));
    ASSERT_GT(p.w, 0) << run.out;
    EXPECT_EQ(SkeletonAtlas_RegionColour(0), p.At(40, 30));
    // Screen y grows downwards, so 20 above the instance is 30 - 20 = 10.
    EXPECT_EQ(SkeletonAtlas_RegionColour(1), p.At(40, 10));
    // The arm's place in the unturned drawing must now be empty.
    EXPECT_EQ(0xFF000000u, p.At(60, 30));
}

// Regions drawn at scale 1 are their page's pixels exactly: a page whose
// every pixel differs, one region stored upright and one stored turned a
// quarter, compared with a model that pastes the page's crops.
TEST_F(ProgramTest, RegionsAtScaleOneShowTheirPagesPixels)
{
    const std::string page = Path("page.png"), shot = "shot.png";
    // Makes the 32 x 16 page before the game is written, and stops the test if the script fails,
    // since nothing below works without the page.
    ASSERT_EQ(0, system(("/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/skeleton/region_model.py page " + page +
                         " 32 16").c_str()));
    // The arm's bounds give its upright size, 16 x 8. Stored turned, it takes up 8 x 16 on the
    // page, from x 16 to 23. Nearest filtering keeps neighbouring pixels from being blended, which
    // an exact comparison needs.
    skeleton_game::WriteText(dir + "/r.atlas", "page.png\nsize: 32,16\nfilter: Nearest,Nearest\npma: false\n"
                                               "body\n  bounds: 0,0,16,16\n"
                                               "arm\n  rotate: 90\n  bounds: 16,0,16,8\n");
    // The attachments are given the regions' own sizes, so each page pixel covers exactly one
    // screen pixel.
    skeleton_game::WriteText(dir + "/r.json", R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 20}],
"slots": [{"name": "body", "bone": "root", "attachment": "body"}, {"name": "arm", "bone": "b", "attachment": "arm"}],
"skins": [{"name": "default", "attachments": {"body": {"body": {"width": 16, "height": 16}},
   "arm": {"arm": {"width": 16, "height": 8}}}}]})");
    const std::string step = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_self")) + Do(Call("screen_save", {S(shot)}));
    // The page= key puts the generated picture behind the regions instead of flat colours.
    Write("g.win", Game("skeleton-sprite spr json=" + dir + "/r.json atlas=" + dir + "/r.atlas page=" + page + "\n",
                        step));
    const ProgramRun run = Run({"-game", "g.win"});
    // The check that follows takes one group per region: screen position, position on the page,
    // size and whether it is stored turned. The body starts at 40 - 8, 30 - 8 = 32, 22 and the arm
    // at 60 - 8, 30 - 4 = 52, 26.
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The body's 16 x 16 centred on the instance (40, 30), the arm's 16 x 8 on its bone 20 further right.
    EXPECT_TRUE(PythonCheckPasses("tests/skeleton/region_model.py", "check " + page + " " + InSaveArea(shot) +
                                                                     " 32,22,0,0,16,16,0 52,26,16,0,16,8,1",
                                  2));
}

}  // namespace
}  // namespace skeleton_sprite_program_test
}  // namespace program_test
