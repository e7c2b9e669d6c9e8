// Dynamic texture groups in games run by the real program: a sprite on a
// page that lives in a file beside the game draws the loading sprite until
// its group has loaded, the group's status moves through its codes, and a
// missing page file leaves the group failed.
#include "draw/PNGWriter.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include <filesystem>
#include <sstream>

namespace program_test {
namespace texture_group_game_test {
namespace {

// Colours as the script reads them, with red in the lowest byte; blue is therefore printed as
// 16711680.
constexpr int32_t kRed = 255, kBlue = 0xFF0000;

// One drawn frame's line: "f FRAME COLOUR STATUS READY".
struct FrameLine {
    int frame;
    int colour;
    // As the tests see it: 0 not loaded or failed, 1 loading, 2 loaded but not resident, 3
    // resident.
    int status;
    int ready;
};

// Picks the frame lines out of the program's other output, keeping their order.
std::vector<FrameLine> FrameLines(const std::string& out)
{
    std::vector<FrameLine> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        FrameLine f{};
        // "f 12 255 3 1" gives frame 12, red, status 3, ready. A line needs four numbers to count,
        // so "created 0" or a message that merely begins with f is passed over.
        if (sscanf(line.c_str(), "f %d %d %d %d", &f.frame, &f.colour, &f.status, &f.ready) == 4) lines.push_back(f);
    }
    return lines;
}

// Returns script text, not a value: wherever it is inserted, the game asks for the status anew at
// that point.
std::string Status() { return Call("texturegroup_get_status", {S("dyn")}); }

// The game: sprite "red" lies on the dynamic group "dyn"; a blue sprite made
// at run time stands in while it loads. Each frame draws red into a small
// surface and prints the colour seen there, the group's status and its
// readiness; `step` runs at the start of each step, `explicitMode` switches
// automatic loading off, and a non-zero `hide` value skips drawing the sprite
// (drawing makes a page resident).
std::string Game(const std::string& step, bool explicitMode, int lastFrame, const std::string& hide = "")
{
    // The surface is first filled with blue and copied into the placeholder sprite, then serves as
    // the canvas for the draw event. The placeholder has to be registered with
    // texturegroup_set_mode before the first draw. The status printed at the end is the one before
    // anything has drawn the dynamic sprite.
    const std::string create =
        SetVar("frames", N(0)) + SetVar("t", Call("surface_create", {N(8), N(8)})) +
        Do(Call("surface_set_target", {Var("t")})) + Do(Call("draw_clear", {N(kBlue)})) +
        Do(Call("surface_reset_target")) +
        SetVar("ph", Call("sprite_create_from_surface", {Var("t"), N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)})) +
        Do(Call("texturegroup_set_mode", {N(explicitMode), N(0), Var("ph")})) + Say("created", {Status()});
    // Clearing to black first keeps the last frame's colour from being read again when the sprite
    // is skipped. The pixel, the status and the readiness are taken after the draw, so they
    // include what the draw itself set off. The counter goes up after the line is printed: with
    // lastFrame 60, the line numbered 59 is the last before game_end.
    const std::string draw =
        Do(Call("surface_set_target", {Var("t")})) + Do(Call("draw_clear", {N(0)})) +
        (hide.empty() ? Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)}))
                      : If(hide, N(0), Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})))) +
        Do(Call("surface_reset_target")) +
        Say("f", {Var("frames"), Call("surface_getpixel", {Var("t"), N(2), N(2)}), Status(),
                  Call("texture_is_ready", {S("dyn")})}) +
        SetVar("frames", Add(Var("frames"), N(1))) + When("frames", lastFrame, Do(Call("game_end")));
    // Sprite red is the first one declared and so has index 0, which the draw code uses. Events 0,
    // 3 and 8 run the create, step and draw code; an empty `step` leaves e3 without instructions.
    return "project Test\nspeed 60\nsprite red 8 8 frames=1 colour=0xFF0000FF\ntexture-group dyn type=1 sprites=red\n"
           "code e0\n" + create + "end\ncode e3\n" + step + "end\ncode e8\n" + draw +
           "end\nobject o\nevent 0 0 e0\nevent 3 0 e3\nevent 8 0 e8\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

class TextureGroupGameTest : public ProgramTest {
protected:
    // Writes the game and runs it at once, so tests that must change the page file in between call
    // Write and Run themselves. Lines are parsed from standard output, while `out` also receives
    // standard error for failure messages. A bad exit code is recorded but the lines are still
    // returned.
    std::vector<FrameLine> Play(const std::string& description, std::string* out = nullptr)
    {
        Write("g.win", description);
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        if (out) *out = run.out + run.err;
        return FrameLines(run.out);
    }
};

TEST_F(TextureGroupGameTest, ASpriteOnADynamicPageShowsTheLoadingSpriteUntilItsGroupHasLoaded)
{
    std::string out;
    const std::vector<FrameLine> lines = Play(Game("", false, 60), &out);
    ASSERT_FALSE(lines.empty()) << out;
    // Nothing has asked for the group yet when the create event prints its status.
    EXPECT_NE(std::string::npos, out.find("created 0\n")) << out;
    EXPECT_EQ(kBlue, lines.front().colour) << out;
    // The first draw has already started the load by the time its own line is printed.
    EXPECT_EQ(1, lines.front().status) << out;
    // Index of the first line that no longer shows the placeholder. How many frames a load takes
    // is not fixed, so the test searches for the change instead of expecting it at a certain
    // frame.
    size_t loaded = 0;
    while (loaded < lines.size() && lines[loaded].colour == kBlue) ++loaded;
    // Fails if the placeholder was still drawn in the last line.
    ASSERT_LT(loaded, lines.size()) << out;
    // The status is taken again when the page's request ends, a frame later.
    for (size_t i = loaded; i < lines.size(); ++i) {
        // Once the real sprite has appeared it must stay: going back to the placeholder in a later
        // frame fails here.
        EXPECT_EQ(kRed, lines[i].colour) << i << out;
        EXPECT_EQ(1, lines[i].ready) << i << out;
        if (i > loaded) {
            EXPECT_EQ(3, lines[i].status) << i << out;
        }
    }
}

TEST_F(TextureGroupGameTest, ExplicitModeWaitsForTexturegroupLoadAndTheStatusReadsEachCode)
{
    // Frame 5 loads the group without making it resident; once loaded, a
    // prefetch makes it resident. The sprite is not drawn meanwhile.
    const std::string step =
        When("frames", 5, Say("load", {Call("texturegroup_load", {S("dyn"), N(0)})})) +
        If(Status(), N(2), Do(Call("texture_prefetch", {S("dyn")})));
    std::string out;
    const std::string hide = Var("hide");
    // Recomputed at the start of each step: the sprite is drawn at status 0 and 3 and skipped at 1
    // and 2. A draw at status 2 would make the page resident by itself, and the test could not
    // tell that the prefetch did it.
    const std::string track = SetVar("hide", N(0)) + If(Status(), N(1), SetVar("hide", N(1))) +
                              If(Status(), N(2), SetVar("hide", N(1)));
    // The tracking code goes in front, so `hide` follows the status as it was before this step's
    // load or prefetch.
    const std::vector<FrameLine> lines = Play(Game(track + step, true, 40, hide), &out);
    // Seven lines or more, numbered 0 to 6, show that the game got past the load in frame 5.
    ASSERT_GT(lines.size(), 6u) << out;
    EXPECT_NE(std::string::npos, out.find("load 0\n")) << out;
    std::vector<int> seen;
    for (const FrameLine& f : lines) {
        // Runs of equal codes are folded into one, so 0 0 0 1 1 2 3 3 becomes 0 1 2 3. How long
        // each code lasts does not matter, but a code that is skipped or comes back changes the
        // list.
        if (seen.empty() || seen.back() != f.status) seen.push_back(f.status);
        // In explicit mode drawing the sprite must not start the load, so these frames show the
        // placeholder.
        if (f.frame < 5) {
            EXPECT_EQ(kBlue, f.colour) << f.frame << out;
        }
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), seen) << out;
    EXPECT_EQ(kRed, lines.back().colour) << out;
}

TEST_F(TextureGroupGameTest, AMissingPageFileLeavesTheGroupFailedAndThePlaceholderDrawn)
{
    Write("g.win", Game("", false, 20));
    // Write has put the page file beside the game. remove returns false when there was nothing to
    // remove, and the assertion stops the test then, as it would no longer be about a file that
    // went missing.
    ASSERT_TRUE(std::filesystem::remove(Path("dyn_0.png")));
    const ProgramRun run = Run({"-game", "g.win"});
    const std::vector<FrameLine> lines = FrameLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.out << run.err;
    for (const FrameLine& f : lines) EXPECT_EQ(kBlue, f.colour) << f.frame;
    // After the failed load the group ends at status 0, the code it also has before loading, and
    // not at 1 as if still waiting.
    EXPECT_EQ(0, lines.back().ready);
    EXPECT_EQ(0, lines.back().status);
}

TEST_F(TextureGroupGameTest, APageFileInTheSaveAreaWinsOverTheBundlesCopy)
{
    Write("g.win", Game("", false, 30));
    std::vector<uint8_t> png;
    // The page's own size (its record's), as a replacement must have.
    PNG_EncodeRGBA(std::vector<uint32_t>(64 * 64, 0xFF00FF00u).data(), 64, 64, &png, nullptr);
    // The save folder carries the project's name, Test. It has to be made first, because an
    // ofstream creates the file but not its directories.
    std::filesystem::create_directories(Path("save/Test"));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // game starts.
    std::ofstream(Path("save/Test/dyn_0.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const ProgramRun run = Run({"-game", "g.win"});
    const std::vector<FrameLine> lines = FrameLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.out << run.err;
    // Green can come from the save area's file alone: the bundle's page is red and the placeholder
    // blue.
    EXPECT_EQ(0x00FF00, lines.back().colour) << run.out;
}

// A page file whose image has another size than the page's record is
// refused (the group fails, the placeholder stays) without decoding it.
TEST_F(TextureGroupGameTest, APageFileOfAnotherSizeThanItsRecordIsRefused)
{
    Write("g.win", Game("", false, 20));
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(std::vector<uint32_t>(100 * 60, 0xFF00FF00u).data(), 100, 60, &png, nullptr);
    // Overwrites the page file that Write made, so this is the bundle's own copy with a wrong
    // size.
    std::ofstream(Path("dyn_0.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const ProgramRun run = Run({"-game", "g.win"});
    const std::vector<FrameLine> lines = FrameLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.out << run.err;
    for (const FrameLine& f : lines) EXPECT_EQ(kBlue, f.colour) << f.frame;
    EXPECT_EQ(0, lines.back().status) << run.out;
    // Matched up to the record's size, which is left open; the image's 100 x 60 must be reported.
    EXPECT_NE(std::string::npos, run.out.find("Texture page 0: its image is 100 x 60, its record says ")) << run.out;
}

}  // namespace
}  // namespace texture_group_game_test
}  // namespace program_test

namespace program_test {
namespace texture_group_game_test {
namespace {

// JSON text written with ' for ", as a script string.
std::string Json(const std::string& text)
{
    // The double quotes are put in by the game at run time through chr(34), so the literal itself
    // contains none. A text that needs an apostrophe cannot be passed this way, as it would become
    // a double quote too.
    return Call("string_replace_all", {S(text), S("'"), Call("chr", {N(34)})});
}

// Prints frame count, width, height and the box as left, top, right, bottom. The sprite is looked
// up by name when the line runs, since sprites made at run time have no index known here.
std::string SpriteLine(const std::string& tag, const std::string& sprite)
{
    std::vector<std::string> values;
    for (const char* f : {"sprite_get_number", "sprite_get_width", "sprite_get_height", "sprite_get_bbox_left",
                          "sprite_get_bbox_top", "sprite_get_bbox_right", "sprite_get_bbox_bottom"})
        values.push_back(Call(f, {Call("asset_get_index", {S(sprite)})}));
    return Say(tag, values);
}

// Sprite s mixes good and bad entries: its box has left 6 and right 2 the wrong way round, frame
// tp 5 points past the two files given, there are two masks for three frames, and a message has
// the unknown key 'at'. Sprite n has no frames and no box, to show the defaults.
constexpr const char* kDefinition =
    "{'sprites':{'s':{'width':8,'height':4,'bbox_left':6,'bbox_right':2,'frames':[{'w':8},{'tp':1},{'tp':5}],"
    "'collision_masks':[[255],[1]],'bbox_kind':0,"
    "'messages':[{'frame':0,'message':'a'},{'frame':0,'message':'b'},{'frame':2,'message':'c','at':1}]},"
    "'n':{'width':4,'height':4,'frame_speed':12}}}";

TEST_F(TextureGroupGameTest, TexturegroupAddMakesTheSameSpritesFromJsonAndFromAStruct)
{
    std::vector<uint8_t> png;
    // 32 pixels are the 8 x 4 of sprite s.
    PNG_EncodeRGBA(std::vector<uint32_t>(32, 0xFF0000FFu).data(), 8, 4, &png, nullptr);
    std::ofstream(Path("a.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    PNG_EncodeRGBA(std::vector<uint32_t>(32, 0xFF00FF00u).data(), 8, 4, &png, nullptr);
    std::ofstream(Path("b.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const std::string files = Call("json_parse", {Json("['a.png','b.png']")});
    // The first group is deleted before the second is added, because both define sprites named s
    // and n. Deleting it twice shows the answers for a group that exists, 1, and for one that is
    // gone, 0. The second add passes the same definition already parsed into a struct.
    const std::string add = Do(Call("texturegroup_add", {S("fromjson"), files, Json(kDefinition)})) +
                            SpriteLine("json s", "s") + SpriteLine("json n", "n") +
                            Say("sprites", {Call("array_length", {Call("texturegroup_get_sprites", {S("fromjson")})})}) +
                            Say("deleted", {Call("texturegroup_delete", {S("fromjson")}),
                                            Call("texturegroup_delete", {S("fromjson")})}) +
                            Do(Call("texturegroup_add", {S("fromstruct"), files, Call("json_parse", {Json(kDefinition)})})) +
                            SpriteLine("struct s", "s") + SpriteLine("struct n", "n");
    // Each call has its own Try with a label, so one exception does not keep the next case from
    // running. FROMSTRUCT differs from the existing group in case alone and must still count as
    // taken.
    const std::string raises =
        Try(Do(Call("texturegroup_add", {S("FROMSTRUCT"), S("a.png"), Json("{}")})), "same name") +
        Try(Do(Call("texturegroup_add", {S("m"), S("nowhere.png"), Json("{}")})), "missing") +
        Try(Do(Call("texturegroup_add", {S("j"), S("a.png"), Json("{'sprites':")})), "bad json") +
        Try(Do(Call("texturegroup_add", {S("k"), S("a.png"), Json("{'x':1}")})), "bad key");
    Write("g.win", "project Test\nspeed 60\ncode e0\n" + add + raises + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 e0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    for (const char* who : {"json", "struct"}) {
        // Three frames of 8 x 4. The box comes out as 2 0 6 3: left and right are put in order,
        // and the missing top and bottom cover the full height, 0 to 3.
        EXPECT_NE(std::string::npos, out.find(std::string(who) + " s 3 8 4 2 0 6 3\n")) << out;
        // No frames, and without a box the whole 4 x 4 area, 0 0 3 3.
        EXPECT_NE(std::string::npos, out.find(std::string(who) + " n 0 4 4 0 0 3 3\n")) << out;
    }
    EXPECT_NE(std::string::npos, out.find("sprites 2\n")) << out;
    EXPECT_NE(std::string::npos, out.find("deleted 1 0\n")) << out;
    // These faults in the definition are reported without giving up the sprite: the lines above
    // show that s is still made with its three frames.
    EXPECT_NE(std::string::npos, out.find("frame tp 5 outside texture group for sprite \"s\"")) << out;
    EXPECT_NE(std::string::npos, out.find("error unexpected number of masks for sprite \"s\" expected 3 got 2")) << out;
    // Without the sequences the messages are read and checked only.
    EXPECT_NE(std::string::npos, out.find("unknown broadcast message definition key \"at\" for sprite \"s\"")) << out;
    for (const char* message : {"texture group with name \"FROMSTRUCT\" already exists", "unable to find texture nowhere.png",
                                "json parsing error - ", "unknown texture group style key x"})
        EXPECT_NE(std::string::npos, out.find(message)) << message << "\n" << out;
}

}  // namespace
}  // namespace texture_group_game_test
}  // namespace program_test

namespace program_test {
namespace texture_group_game_test {
namespace {

TEST_F(TextureGroupGameTest, TextureBuiltinsAnswerTheirEdgeCases)
{
    const std::string spr = Call("asset_get_index", {S("three")}), vec = Call("asset_get_index", {S("shape")});
    // Sprite 1 is the vector sprite, placed between two mentions of the ordinary sprite 0.
    const std::string multi = Call("json_parse", {S("[0,1,0]")});
    // 3 is not a power of two and 0 is not positive, so both must raise; the scale is then set to
    // 1, a valid value. The group is declared without a type and so is a Default one, which can be
    // neither loaded nor deleted from the script. The names and sprites are counted after the
    // refused delete to show that the group is still whole.
    const std::string create =
        Try(Do(Call("texture_global_scale", {N(3)})), "scale 3") + Try(Do(Call("texture_global_scale", {N(0)})), "scale 0") +
        Do(Call("texture_global_scale", {N(1)})) +
        Say("load", {Call("texturegroup_load", {S("infile")}), Call("texturegroup_load", {S("nothing")}),
                     Call("texturegroup_get_status", {S("nothing")}), Call("texturegroup_exists", {S("INFILE")})}) +
        Say("delete", {Call("texturegroup_delete", {S("infile")})}) +
        Say("uvs", {Call("array_equals", {Call("sprite_get_uvs", {spr, N(7)}), Call("sprite_get_uvs", {spr, N(1)})}),
                    Call("array_equals", {Call("sprite_get_uvs", {spr, N(-1)}), Call("sprite_get_uvs", {spr, N(2)})}),
                    Call("array_length", {Call("font_get_uvs", {N(0), N(0)})})}) +
        Say("multi", {Call("sprite_prefetch_multi", {multi}), Call("sprite_prefetch", {spr}), Call("sprite_flush", {vec})}) +
        Do(Call("texturegroup_set_mode", {N(0), N(0), N(99)})) +
        Say("names", {Call("array_length", {Call("texturegroup_get_names")}),
                      Call("array_length", {Call("texturegroup_get_sprites", {S("infile")})})}) +
        Do(Call("game_end"));
    // image_index is set to 2.7 before the checks run: frame -1 means the instance's current
    // frame, which must be cut to 2. Frame 7 of a sprite with three frames wraps round to 7 - 6 =
    // 1.
    Write("g.win", "project Test\nspeed 60\nsprite three 4 4 frames=3\nvector-sprite shape kind=1\n"
                   "vector-rect 0 0 4 4 0xFF2060E0\ntexture-group infile sprites=three\nfont f0 size=8\n"
                   "code e0\n" + SetVar("image_index", N(2.7)) + create +
                   "end\nobject o\nevent 0 0 e0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    // For the load line: 0 for the group that may not be loaded, -1 for the unknown group's load
    // and status, and 1 because INFILE is found whatever its case. In the multi line the vector
    // sprite makes the list call and the flush answer -1, while the ordinary prefetch gives 0.
    const char* expected[] = {
        // The exception's members print in the struct's own order.
        "scale 3 {", "scale 0 {",
        "message : texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....),",
        "TextureLoadManager::LoadGroup(): Only dynamic groups can be loaded with texturegroup_load() - \"infile\" is of type Default\n",
        "texturegroup_load(): Texture group \"nothing\" not found\n",
        "load 0 -1 -1 1\n",
        "delete 0\n",
        "uvs 1 1 4\n",
        "sprite_prefetch_multi: not supported for vector sprites (sprite id 1)\n",
        "sprite_flush: not supported for vector sprites (sprite id 1)\n",
        "multi -1 0 -1\n",
        "texturegroup_mode: Specified sprite 99 does not exist, switching back to default\n",
        "names 1 1\n",
    };
    // Each text is searched for on its own, so the order of the output is not checked.
    for (const char* line : expected) EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
}

}  // namespace
}  // namespace texture_group_game_test
}  // namespace program_test

namespace program_test {
namespace texture_group_game_test {
namespace {

TEST_F(TextureGroupGameTest, DeletingAGroupDeletesItsSpritesFontsAndTileSets)
{
    // A group the game declares with the run-time load type can be deleted;
    // a font and a tile set outside it stay.
    std::vector<std::string> seen;
    // These are script expressions, so the names are looked up afresh each time the check below
    // runs.
    for (const char* name : {"s", "f_in", "t_in", "f_out", "t_out"})
        seen.push_back(Call("asset_get_index", {S(name)}));
    // Inserted twice, before and after the delete. Font 0 is f_in, inside the group, and font 1 is
    // f_out, outside it.
    const std::string check = Say("exists", {Call("sprite_exists", {N(0)}), Call("font_exists", {N(0)}),
                                              Call("font_exists", {N(1)})}) +
                              Say("names", seen);
    // The group names its sprite but gives the font and the tile set by index, so f_in and t_in
    // must stay first in their kinds.
    Write("g.win", "project Test\nspeed 60\nsprite s 4 4 frames=1\nfont f_in size=8\nfont f_out size=8\n"
                   "tileset t_in 0 4 4 columns=1\ntileset t_out 0 4 4 columns=1\n"
                   "texture-group g type=3 sprites=s fonts=0 tilesets=0\ncode e0\n" + check +
                   Say("deleted", {Call("texturegroup_delete", {S("g")})}) + check + Do(Call("game_end")) +
                   "end\nobject o\nevent 0 0 e0\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    // Expected unchanged on both sides of the delete, where the three deleted names turn to -1.
    // Font 1 still exists at its old index: removing font 0 does not move the others down.
    const std::string kept = "ref font f_out ref tileset t_out\n";
    EXPECT_NE(std::string::npos, out.find("exists 1 1 1\nnames ref sprite s ref font f_in ref tileset t_in " + kept +
                                          "deleted 1\nexists 0 0 1\nnames -1 -1 -1 " + kept))
        << out;
}

}  // namespace
}  // namespace texture_group_game_test
}  // namespace program_test
