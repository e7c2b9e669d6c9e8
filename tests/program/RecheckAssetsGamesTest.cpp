// What a game sees of its sprite and font assets, run through the real
// program: background loads whose files cannot be decoded, sprites copied
// with sprite_assign from each kind of source and drawn at two window
// sizes, every member of sprite_get_info, and fonts from the data file,
// from font files and from the system's fonts.
#include "builder/VectorWriter.h"
#include "draw/PNGWriter.h"
#include "program/PrintedRows.h"
#include "sequences/SequenceGames.h"
#include "skeleton/SkeletonGame.h"
#include "support/CaptureCompare.h"
#include "support/TextCount.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_assets_games_test {
namespace {

using Painter = std::function<uint32_t(int32_t x, int32_t y)>;

std::vector<uint32_t> Paint(int32_t w, int32_t h, const Painter& paint)
{
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = paint(x, y);
    return px;
}

std::vector<uint8_t> Png(int32_t w, int32_t h, const Painter& paint)
{
    const std::vector<uint32_t> px = Paint(w, h, paint);
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(px.data(), w, h, &png, nullptr);
    return png;
}

// A data file sprite's frame line.
std::string Frame(int32_t w, int32_t h, const Painter& paint)
{
    std::string frame = "frame";
    for (uint32_t p : Paint(w, h, paint)) frame += " " + std::to_string(p);
    return frame + "\n";
}

std::string Real(const std::string& value) { return Call("real", {value}); }
std::string Get(const std::string& s, const char* key) { return Call("struct_get", {s, S(key)}); }
std::string At(const std::string& array, int32_t i) { return Call("array_get", {array, N(i)}); }
std::string Kind(const std::string& v) { return Call("typeof", {v}); }
std::string Exists(const std::string& s, const char* key) { return Real(Call("struct_exists", {s, S(key)})); }
std::string Loaded(const char* key) { return Call("ds_map_find_value", {"push.v $async_load$ {builtin}\n", S(key)}); }

// The lines the game printed that start with "m ", without the tag.
std::vector<std::string> Marked(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("m ", 0) == 0) lines.push_back(line.substr(2));
    return lines;
}

class RecheckAssetsGames : public ProgramTest {
protected:
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// --- Background loads that cannot be decoded --------------------------------------------------------

// A PNG whose signature ends wrongly, one cut inside its image data, a GIF
// cut inside its image, a JPEG of 9-bit samples and a file of words: each
// background load ends with event 60 and status -5 (the decode failed),
// the decoders' console lines printed, and the sprite stays as it was made
// (a decode failing on a job thread raises nothing).
TEST_F(RecheckAssetsGames, BackgroundLoadsThatCannotBeDecodedReportMinusFive)
{
    std::vector<uint8_t> notPng = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    notPng.resize(64, 7);
    std::vector<uint8_t> cutPng = Png(16, 16, [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x * 16 + y); });
    cutPng.resize(50);
    const std::vector<uint8_t> cutGif = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                         0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2, 10, 0x8C, 0x2D};
    const std::vector<uint8_t> deepJpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 9, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9};
    const std::string words = "these are words, not an image";
    File("notpng.png", notPng);
    File("cut.png", cutPng);
    File("cut.gif", cutGif);
    File("deep.jpg", deepJpeg);
    File("words.png", std::vector<uint8_t>(words.begin(), words.end()));
    const char* files[] = {"notpng.png", "cut.png", "cut.gif", "deep.jpg", "words.png"};
    std::string create = SetVar("seen", N(0));
    for (const char* f : files) create += Do(Call("sprite_add_ext", {S(f), N(1), N(0), N(0), N(0)}));
    const std::string sprite = Loaded("id");
    const std::string loaded =
        Say("m", {Loaded("filename"), Real(Loaded("id")), Loaded("status"), Loaded("http_status"),
                  Call("sprite_exists", {sprite}), Call("sprite_get_number", {sprite}),
                  Call("sprite_get_width", {sprite}), Call("sprite_get_height", {sprite})}) +
        SetVar("seen", Add(Var("seen"), N(1))) + When("seen", 5, Do(Call("game_end")));
    Write("g.win", "project Test\nspeed 60\nsprite spr 4 4 frames=1\ncode e0\n" + create + "end\ncode e60\n" + loaded +
                       "end\nobject o\nevent 0 0 e0\nevent 7 60 e60\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::vector<std::string> lines = Marked(run.out);
    std::sort(lines.begin(), lines.end());
    // An empty sprite: no frames, 1 x 1.
    // A local load keeps the http status its job starts with, 200.
    EXPECT_EQ((std::vector<std::string>{"cut.gif 3 -5 200 1 0 1 1", "cut.png 2 -5 200 1 0 1 1", "deep.jpg 4 -5 200 1 0 1 1",
                                        "notpng.png 1 -5 200 1 0 1 1", "words.png 5 -5 200 1 0 1 1"}),
              lines)
        << run.out << run.err;
    // The decodes run side by side on job threads, so their lines may
    // come in any order, and others' lines may come between a decode's two.
    const std::string all = run.out + run.err;
    EXPECT_EQ(1u, Count(all, "\nNot a PNG\n")) << all;
    EXPECT_EQ(1u, Count(all, "\nReadGIF :: a GIF error occured\n")) << all;
    // Two PNG failures: the signature and the cut image data.
    EXPECT_EQ(2u, Count(all, "\nReadPNG :: a PNG error occured\n")) << all;
}

// --- Copies made by sprite_assign ---------------------------------------------------------------

// A 16 x 16 frame opaque only in the 10 x 10 square at (3, 3).
uint32_t Block(int32_t x, int32_t y)
{
    const bool inside = x >= 3 && x < 13 && y >= 3 && y < 13;
    return inside ? 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 20) << 8 | 0x40u : 0u;
}

constexpr int32_t kShotW = 100, kShotH = 20;

RgbaPicture Picture(const std::vector<int32_t>& lefts)
{
    RgbaPicture p{kShotW, kShotH, std::vector<uint8_t>(size_t(kShotW) * kShotH * 4)};
    for (int32_t y = 0; y < kShotH; ++y)
        for (int32_t x = 0; x < kShotW; ++x) {
            uint32_t v = 0xFF000000u;
            for (int32_t left : lefts)
                if (x >= left && x < left + 16 && y < 16 && Block(x - left, y)) v = Block(x - left, y);
            for (int c = 0; c < 4; ++c) p.rgba[(size_t(y) * kShotW + x) * 4 + c] = uint8_t(v >> (8 * c));
        }
    return p;
}

// The data file's s_block, packed trimmed to its square (its entry: target
// (3, 3), crop 10 x 10 of an untrimmed 16 x 16), and block.png loaded in the
// background (a texture of its own, a trimmed entry, no frame bitmaps) are
// copied by sprite_assign, and so is a duplicate of s_block (frame bitmaps
// generated from its page: the square at (3, 3) in a clear 16 x 16). The
// copies of the loaded sprite and of the duplicate own what they draw: their
// sources are deleted before they are drawn. Each copy draws its source's
// square where the source does, at two window sizes; the assigns that a
// skeleton sprite takes part in are refused with their messages.
TEST_F(RecheckAssetsGames, AssignedCopiesDrawTheirSourcesFrames)
{
    File("block.png", Png(16, 16, Block));
    const std::string add = Call("sprite_add", {S("block.png"), N(1), N(0), N(0), N(0), N(0)});
    const auto sizes = [](const std::string& s) {
        return Say("m", {Call("sprite_get_number", {s}), Call("sprite_get_width", {s}), Call("sprite_get_height", {s}),
                         Call("sprite_get_bbox_left", {s}), Call("sprite_get_bbox_bottom", {s})});
    };
    // The background load: flags clear but preload, no masks, its frame's
    // entry trimmed to the square.
    const std::string info = Call("sprite_get_info", {Var("loading")}), entry = At(Get(info, "frames"), 0);
    const std::string loadedInfo =
        Say("m", {Real(Get(info, "transparent")), Real(Get(info, "smooth")), Real(Get(info, "preload")),
                  Real(Get(info, "use_mask")), Get(info, "num_masks"), Get(entry, "x_offset"), Get(entry, "y_offset"),
                  Get(entry, "crop_width"), Get(entry, "original_width")});
    const std::string make =
        SetVar("fromFile", add) + Do(Call("sprite_assign", {Var("fromFile"), N(0)})) +
        SetVar("fromLoad", add) + Do(Call("sprite_assign", {Var("fromLoad"), Var("loading")})) + loadedInfo +
        Do(Call("sprite_delete", {Var("loading")})) + SetVar("dup", Call("sprite_duplicate", {N(0)})) +
        Do(Call("sprite_save", {Var("dup"), N(0), S("dup.png")})) + SetVar("fromDup", add) +
        Do(Call("sprite_assign", {Var("fromDup"), Var("dup")})) + Do(Call("sprite_delete", {Var("dup")})) +
        sizes(Var("fromFile")) + sizes(Var("fromLoad")) + sizes(Var("fromDup")) +
        Try(Do(Call("sprite_assign", {N(1), N(0)})), "m skeleton-destination") +
        Try(Do(Call("sprite_assign", {N(0), N(1)})), "m skeleton-source") + SetVar("made", N(1));
    const std::string scene = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})) +
                              Do(Call("draw_sprite", {Var("fromFile"), N(0), N(20), N(0)})) +
                              Do(Call("draw_sprite", {Var("fromLoad"), N(0), N(40), N(0)})) +
                              Do(Call("draw_sprite", {Var("fromDup"), N(0), N(60), N(0)}));
    const std::string sprites = "sprite s_block 16 16\n" + Frame(16, 16, Block) + skeleton_game::SpriteLine(dir);
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string width = std::to_string(w), height = std::to_string(h);
        const std::string save = Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(kShotW), N(kShotH)}));
        SequenceGames_Write(
            Path("g.win"),
            "project Test\nspeed 60\nwindow " + width + " " + height + " 0\n" + sprites + "code start\n" +
                SetVar("made", N(0)) + SetVar("ready", N(0)) + SetVar("f", N(0)) +
                SetVar("loading", Call("sprite_add_ext", {S("block.png"), N(1), N(0), N(0), N(0)})) +
                "end\ncode loaded\n" + SetVar("ready", N(1)) + "end\ncode draw\n" +
                When("ready", 1, When("made", 0, make) + scene) + "end\ncode step\n" +
                When("made", 1, SetVar("f", Add(Var("f"), N(1)))) + When("f", 2, save + Do(Call("game_end"))) +
                "end\nobject o\nevent 0 0 start\nevent 7 60 loaded\nevent 8 0 draw\nevent 3 0 step\nroom r0 width=" +
                width + " height=" + height + "\ninstance 0 100001\nroom-order 0\n",
            [](GameDescription& game) { game.trimSpriteFrames = true; });
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), Picture({0, 20, 40, 60}), CaptureMatch::Exact))
            << run.out << run.err;
        const std::vector<std::string> lines = Marked(run.out);
        ASSERT_EQ(6u, lines.size()) << run.out;
        EXPECT_EQ("0 0 1 0 0 3 3 10 16", lines[0]);
        // Each copy takes its source's box: the data file's whole frame, the
        // background load's opaque square.
        EXPECT_EQ("1 16 16 0 15", lines[1]);
        EXPECT_EQ("1 16 16 3 12", lines[2]);
        EXPECT_EQ("1 16 16 0 15", lines[3]);
        EXPECT_NE(std::string::npos, lines[4].find("sprite_assign: not supported for skeleton based sprites - "
                                                   "destination sprite is a skeleton sprite"))
            << lines[4];
        EXPECT_NE(std::string::npos,
                  lines[5].find("sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"))
            << lines[5];
        const RgbaPicture dup = LoadPngPicture(InSaveArea("dup.png"));
        ASSERT_EQ(16, dup.width);
        ASSERT_EQ(16, dup.height);
        int32_t wrong = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) wrong += dup.At(x, y) != Block(x, y);
        EXPECT_EQ(0, wrong);
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// An instance showing a sprite whose background load is still running has
// the empty sprite's box; once loaded, its box is the loaded frame's, as an
// instance of the same image added at once has it.
TEST_F(RecheckAssetsGames, ABackgroundLoadRefreshesTheBoxesOfItsInstances)
{
    File("block.png", Png(16, 16, Block));
    const auto box = [](const std::string& who) {
        const auto of = [&](const char* v) { return Call("variable_instance_get", {Var(who), S(v)}); };
        return Say("m", {of("bbox_left"), of("bbox_top"), of("bbox_right"), of("bbox_bottom")});
    };
    const std::string create =
        SetVar("waiting", Call("instance_create_depth", {N(100), N(50), N(0), N(1)})) +
        Do(Call("variable_instance_set", {Var("waiting"), S("sprite_index"),
                                          Call("sprite_add_ext", {S("block.png"), N(1), N(0), N(0), N(0)})})) +
        box("waiting") + SetVar("at_once", Call("instance_create_depth", {N(100), N(50), N(0), N(1)})) +
        Do(Call("variable_instance_set", {Var("at_once"), S("sprite_index"),
                                          Call("sprite_add", {S("block.png"), N(1), N(0), N(0), N(0), N(0)})}));
    const std::string loaded = box("waiting") + box("at_once") + Do(Call("game_end"));
    Write("g.win", "project Test\nspeed 60\nsprite spr 4 4 frames=1\ncode e0\n" + create + "end\ncode e60\n" + loaded +
                       "end\nobject o\nevent 0 0 e0\nevent 7 60 e60\nobject o_shown\nroom r0\ninstance 0 100001\n"
                       "room-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> lines = Marked(run.out);
    ASSERT_EQ(3u, lines.size()) << run.out;
    EXPECT_EQ(lines[2], lines[1]) << run.out;
    EXPECT_NE(lines[0], lines[1]) << run.out;
}

// A copy made by sprite_assign or sprite_duplicate takes a nine-slice of its
// own with the source's settings: changing the copy's leaves the source's
// as it was.
TEST_F(RecheckAssetsGames, AssignedCopiesTakeANineSliceOfTheirOwn)
{
    File("block.png", Png(16, 16, Block));
    const std::string copy = Call("sprite_get_nineslice", {Var("a")}), source = Call("sprite_get_nineslice", {N(0)});
    const std::vector<PrintedRow> rows = {
        Step(SetVar("a", Call("sprite_add", {S("block.png"), N(1), N(0), N(0), N(0), N(0)})) +
             Do(Call("sprite_assign", {Var("a"), N(0)}))),
        {"copied", Add(Add(Str(Get(copy, "left")), Str(Get(copy, "bottom"))), Add(Str(Get(copy, "enabled")), Str(At(Get(copy, "tilemode"), 1)))), "2511"},
        Step(Do(Call("variable_struct_set", {copy, S("left"), N(7)}))),
        {"apart", Add(Add(Str(Get(copy, "left")), S(" ")), Str(Get(source, "left"))), "7 2"},
        // A duplicate is such a copy too.
        {"duplicated", Get(Call("sprite_get_nineslice", {Call("sprite_duplicate", {N(0)})}), "top"), "3"},
    };
    Write("g.win", "project Test\nsprite s_sliced 16 16 frames=1\nnineslice 2 3 4 5 1 0 1 0 0 0\ncode create\n" +
                       PrintRows(rows) + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows, {});
}

// --- sprite_get_info ----------------------------------------------------------------------------

const char* kInfoAtlas =
    "p.png\nsize: 8,8\nfilter: Nearest,Nearest\npma: true\na\n  bounds: 0,0,4,4\nb\n  bounds: 4,0,4,4\n"
    "c\n  bounds: 0,4,4,4\n";

// A root bone and a posed child, a coloured slot whose attachments two
// skins name, and a slot with a dark colour (six digits: alpha 0) and no
// attachment.
const char* kInfoJson = R"({"skeleton": {"hash": "h", "spine": "4.0"},
"bones": [{"name": "root"},
          {"name": "arm", "parent": "root", "length": 10, "x": 5, "y": 6, "rotation": 30, "scaleX": 2,
           "scaleY": 0.5, "shearX": 3, "shearY": 4, "transform": "noScale"}],
"slots": [{"name": "body", "bone": "root", "attachment": "b", "color": "ff000080"},
          {"name": "tint", "bone": "arm", "dark": "00ff00", "blend": "additive"}],
"skins": [{"name": "default", "attachments": {"body": {"b": {"width": 4, "height": 4}, "a": {"width": 4, "height": 4}}}},
          {"name": "alt", "attachments": {"body": {"c": {"width": 4, "height": 4}, "a": {"width": 4, "height": 4}},
                                          "tint": {"a": {"width": 4, "height": 4}}}}],
"animations": {"walk": {}, "idle": {}}})";


// Every member, for a data file bitmap sprite with rotated-box collisions,
// a loaded one with background removal and smoothing, a skeleton sprite and
// a vector sprite.
TEST_F(RecheckAssetsGames, SpriteInfoHasEveryMember)
{
    File("two.png", Png(8, 4, [](int32_t x, int32_t) { return x < 4 ? 0xFF0000FFu : 0xFF00FF00u; }));
    std::ofstream(Path("rig.json")) << kInfoJson;
    std::ofstream(Path("rig.atlas")) << kInfoAtlas;
    const std::string i = Var("i");
    const std::string frame1 = At(Get(i, "frames"), 1);
    const std::string arm = At(Get(i, "bones"), 1), root = At(Get(i, "bones"), 0);
    const std::string body = At(Get(i, "slots"), 0), tint = At(Get(i, "slots"), 1);
    const std::vector<PrintedRow> rows = {
        Step(SetVar("i", Call("sprite_get_info", {N(0)}))),
        {"file-size", Add(Add(Str(Get(i, "width")), S(" ")), Str(Get(i, "height"))), "6 5"},
        {"file-origin", Add(Add(Str(Get(i, "xoffset")), S(" ")), Str(Get(i, "yoffset"))), "2 1"},
        {"file-type", Get(i, "type"), "0"},
        {"file-box", Add(Add(Str(Get(i, "bbox_left")), Str(Get(i, "bbox_top"))), Add(Str(Get(i, "bbox_right")), Str(Get(i, "bbox_bottom")))), "0054"},
        {"file-name", Get(i, "name"), "s_rot"},
        {"file-frames", Get(i, "num_subimages"), "2"},
        {"file-speed", Add(Add(Str(Get(i, "frame_speed")), S(" ")), Str(Get(i, "frame_type"))), "15 1"},
        {"file-masks", Add(Add(Str(Real(Get(i, "use_mask"))), Str(Real(Get(i, "rotated_bounds")))), Str(Get(i, "num_masks"))), "010"},
        {"file-frame-list", Call("array_length", {Get(i, "frames")}), "2"},
        {"file-frame-place", Add(Add(Str(Get(frame1, "w")), S(" ")), Add(Add(Str(Get(frame1, "h")), S(" ")), Str(Get(frame1, "x_offset")))), "6 5 0"},
        {"file-frame-crop", Add(Add(Str(Get(frame1, "crop_width")), S(" ")), Add(Add(Str(Get(frame1, "original_width")), S(" ")), Str(Get(frame1, "original_height")))), "6 6 5"},
        // Both frames lie on the data file's one texture page.
        {"file-frame-page", Add(Str(Get(At(Get(i, "frames"), 0), "texture") + Get(frame1, "texture") + "set.v.v {eq}\nconv.b.v\n"),
                                Str(Get(frame1, "texture") + N(0) + "set.v.v {ge}\nconv.b.v\n")), "11"},
        {"file-no-skeleton", Exists(i, "num_atlas"), "0"},
        {"file-nineslice", Kind(Get(i, "nineslice")), "undefined"},
        Step(SetVar("i", Call("sprite_get_info", {Call("sprite_add", {S("two.png"), N(2), N(1), N(1), N(3), N(1)})}))),
        {"added-flags", Add(Add(Str(Real(Get(i, "transparent"))), Str(Real(Get(i, "smooth")))), Str(Real(Get(i, "preload")))), "111"},
        {"added-size", Add(Add(Str(Get(i, "width")), S(" ")), Str(Get(i, "xoffset"))), "4 3"},
        {"added-speed", Add(Add(Str(Get(i, "frame_speed")), S(" ")), Str(Get(i, "frame_type"))), "30 0"},
        {"added-sequence", Add(Kind(Get(i, "messages")), Kind(Get(i, "frame_info"))), "undefinedundefined"},
        Step(SetVar("i", Call("sprite_get_info", {N(1)}))),
        {"rig-type", Get(i, "type"), "2"},
        {"rig-atlas", Add(Add(Str(Get(i, "num_atlas")), S(" ")), Add(Str(Call("array_length", {Get(i, "atlas_textures")})), Str(Real(Get(i, "premultiplied"))))), "1 11"},
        {"rig-atlas-texture", At(Get(i, "atlas_textures"), 0) + N(0) + "set.v.v {ge}\nconv.b.v\n", "1"},
        {"rig-animations", Add(Add(At(Get(i, "animation_names"), 0), S(" ")), At(Get(i, "animation_names"), 1)), "walk idle"},
        {"rig-skins", Add(Add(At(Get(i, "skin_names"), 0), S(" ")), At(Get(i, "skin_names"), 1)), "default alt"},
        {"rig-root-parent", Add(Kind(Get(root, "parent")), Get(root, "name")), "undefinedroot"},
        {"rig-arm", Add(Add(Get(arm, "parent"), S(" ")), Add(Add(Get(arm, "name"), S(" ")), Str(Get(arm, "index")))), "root arm 1"},
        {"rig-arm-setup", Add(Add(Add(Str(Get(arm, "length")), S(" ")), Add(Str(Get(arm, "x")), S(" "))),
                              Add(Add(Str(Get(arm, "y")), S(" ")), Str(Get(arm, "rotation")))), "10 5 6 30"},
        {"rig-arm-scale", Add(Add(Add(Str(Get(arm, "scale_x")), S(" ")), Add(Str(Get(arm, "scale_y")), S(" "))),
                              Add(Add(Str(Get(arm, "shear_x")), S(" ")), Add(Add(Str(Get(arm, "shear_y")), S(" ")), Str(Get(arm, "transform_mode"))))), "2 0.50 3 4 3"},
        {"rig-body", Add(Add(Get(body, "name"), S(" ")), Add(Add(Str(Get(body, "index")), S(" ")), Add(Add(Get(body, "bone"), S(" ")), Get(body, "attachment")))), "body 0 root b"},
        {"rig-body-colour", Add(Add(Add(Str(Get(body, "red")), Str(Get(body, "green"))), Add(Str(Get(body, "blue")), S(" "))),
                                Add(Add(Str(Call("round", {Call("real", {Get(body, "alpha")}) + N(255) + "mul.v.v\n"})), S(" ")), Str(Get(body, "blend_mode")))), "100 128 0"},
        {"rig-body-dark", Exists(body, "dark_red"), "0"},
        {"rig-body-attachments", Add(Add(At(Get(body, "attachments"), 0), At(Get(body, "attachments"), 1)),
                                     Add(At(Get(body, "attachments"), 2), Str(Call("array_length", {Get(body, "attachments")})))), "abc3"},
        {"rig-tint", Add(Add(Get(tint, "bone"), S("|")), Add(Add(Get(tint, "attachment"), S("|")), Str(Get(tint, "blend_mode")))), "arm||1"},
        {"rig-tint-dark", Add(Add(Str(Get(tint, "dark_red")), Str(Get(tint, "dark_green"))), Add(Str(Get(tint, "dark_blue")), Str(Get(tint, "dark_alpha")))), "0100"},
        {"rig-tint-attachments", Call("array_length", {Get(tint, "attachments")}), "1"},
        {"rig-no-frames", Exists(i, "frames"), "0"},
        Step(SetVar("i", Call("sprite_get_info", {N(2)}))),
        {"vector", Add(Add(Str(Get(i, "type")), Str(Exists(i, "frames"))), Add(Str(Exists(i, "num_atlas")), Kind(Get(i, "nineslice")))), "100undefined"},
    };
    Write("g.win", std::string("project Test\nsprite s_rot 6 5 frames=2 ox=2 oy=1 collision=2 playback=15 playback-type=1\n") +
                       "skeleton-sprite s_rig json=" + Path("rig.json") + " atlas=" + Path("rig.atlas") + "\n" +
                       "sprite spr_v 4 4 version=1 kind=1\ncode create\n" + PrintRows(rows) + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows, {});
}

// --- Fonts ------------------------------------------------------------------------------------

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Data file fonts: a negative size stored as its size, a range word's first
// code, a line height taken from the tallest glyph or kept as stored; an
// empty slot; the built-in font whenever the draw font names none. Fonts
// added at run time: indices after the data file's, never reused after a
// deletion (a second deletion is refused); a face found among the system's fonts by its file name, with
// or without ".ttf", measuring as the same file from the bundle; a file
// that is no font; and a glyph cache too small for a glyph, reported.
TEST_F(RecheckAssetsGames, FontsFromTheDataFileFontFilesAndTheSystem)
{
    std::ifstream face(kFace, std::ios::binary);
    ASSERT_TRUE(face) << kFace;
    File("face.ttf", std::vector<uint8_t>((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>()));
    const std::string words = "no glyphs here";
    File("words.ttf", std::vector<uint8_t>(words.begin(), words.end()));
    const auto width = [](const std::string& font, const char* text) {
        return Do(Call("draw_set_font", {font})) + Call("string_width", {S(text)}) + "pop.v.v $w$ {self}\n" + Var("w");
    };
    const auto height = [](const std::string& font) {
        return Do(Call("draw_set_font", {font})) + Call("string_height", {S("A")}) + "pop.v.v $w$ {self}\n" + Var("w");
    };
    const std::string added = Call("font_add_sprite", {N(0), N(48), N(0), N(0)});
    const std::vector<PrintedRow> rows = {
        {"size", Call("font_get_size", {N(0)}), "12"},
        {"face", Call("font_get_fontname", {N(0)}), "Mono"},
        {"style", Add(Str(Call("font_get_bold", {N(0)})), Str(Call("font_get_italic", {N(0)}))), "10"},
        {"range", Add(Add(Str(Call("font_get_first", {N(0)})), S(" ")), Str(Call("font_get_last", {N(0)}))), "32 100"},
        {"line-from-glyphs", height(N(0)), "11"},
        {"line-stored", height(N(2)), "20"},
        {"empty-slot", Add(Str(Call("font_exists", {N(1)})), Call("font_get_name", {N(1)})), "0<undefined>"},
        {"builtin-width", width(N(99), "abc"), "27"},
        {"builtin-height", height(N(-1)), "21"},
        {"first-added", Real(added), "3"},
        {"deleted", Call("font_delete", {N(3)}), "1"},
        Step(Try(Do(Call("font_delete", {N(3)})), "deleted-again")),
        {"deleted-slot", Call("font_exists", {N(3)}), "0"},
        {"next-added", Real(added), "4"},
        // Two frames from code 48 and an added space: the range runs from the
        // smallest code over as many codes as glyphs; the face is the sprite's.
        {"sprite-font", Add(Add(Str(Call("font_get_first", {N(4)})), S(" ")),
                            Add(Add(Str(Call("font_get_last", {N(4)})), S(" ")), Call("font_get_fontname", {N(4)}))),
         "32 35 spr"},
        // A mapping longer than the frames keeps as many codes as there are frames.
        {"mapping-cut", Call("font_get_last", {Call("font_add_sprite_ext", {N(0), S("abcd"), N(0), N(0)})}), "35"},
        Step(SetVar("bundled", Call("font_add", {S("face.ttf"), N(12), N(0), N(0), N(32), N(127)})) +
             SetVar("system", Call("font_add", {S("DejaVuSans"), N(12), N(0), N(0), N(32), N(127)})) +
             SetVar("named", Call("font_add", {S("DejaVuSans.ttf"), N(12), N(0), N(0), N(32), N(127)}))),
        {"system-found", Add(Str(Call("font_exists", {Var("system")})), Str(Call("font_exists", {Var("named")}))), "11"},
        {"bundled-measures", width(Var("bundled"), "Hg AV") + N(0) + "set.v.v {gt}\nconv.b.v\n", "1"},
        {"system-measures-alike", width(Var("bundled"), "Hg AV") + width(Var("system"), "Hg AV") + "sub.v.v\n", "0"},
        {"not-a-font", Real(Call("font_add", {S("words.ttf"), N(12), N(0), N(0), N(32), N(127)})), "-1"},
        Step(N(16) + "pop.v.v $font_texture_page_size$ {builtin}\n"),
    };
    const std::string create = PrintRows(rows) + SetVar("tiny", Call("font_add", {S("face.ttf"), N(40), N(0), N(0), N(32), N(127)})) +
                               SetVar("f", N(0));
    const std::string draw = Do(Call("draw_set_font", {Var("tiny")})) + Do(Call("draw_text", {N(10), N(10), S("W")})) +
                             SetVar("f", Add(Var("f"), N(1))) + When("f", 2, Do(Call("game_end")));
    Write("g.win", "project Test\nspeed 60\nsprite spr 4 4 frames=2\n"
                   "font f_a face=Mono size=-12 bold=1 range=0x03010020 last=100 image=32x16\n"
                   "glyph 65 0 0 6 7 7\nglyph 66 8 0 6 11 7\nunused-font\n"
                   "font f_b face=Mono size=12 line=20 image=32x16\nglyph 65 0 0 6 7 7\ncode create\n" +
                       create + "end\ncode draw\n" + draw +
                       "end\nobject o\nevent 0 0 create\nevent 8 0 draw\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows,
                  {"deleted-again ", "Trying to delete non-existing font.",
                   "FreeType :: error = ", " :: Unable to open font file words.ttf\n"});
    size_t tooSmall = 0;
    for (size_t at = run.out.find("ERROR: Font cache too small for font glyph - cache size is 16x16, glyph bounds are ");
         at != std::string::npos; at = run.out.find("ERROR: Font cache too small", at + 1))
        ++tooSmall;
    // The program reports it once for each font, not at every draw.
    EXPECT_EQ(1u, tooSmall) << run.out;
}

// The font entry's layout follows the data file's version: before 17 the
// size is a whole number and the line height is always the tallest glyph's.
TEST_F(RecheckAssetsGames, FontEntriesFollowTheFilesVersion)
{
    struct Case {
        const char* version;
        const char* expected;  // size, line height
    } const cases[] = {{"16", "12 11"}, {"17", "12.50 20"}};
    for (const Case& c : cases) {
        const std::string create =
            Do(Call("draw_set_font", {N(0)})) +
            Say("m", {Call("font_get_size", {N(0)}), Call("string_height", {S("A")})}) + Do(Call("game_end"));
        Write("g.win", "version " + std::string(c.version) +
                           "\nproject Test\nspeed 60\nfont f_a face=Mono size=12.5 line=20 image=32x16\n"
                           "glyph 65 1 1 6 7 7\nglyph 66 8 1 6 11 7\ncode create\n" + create +
                           "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::vector<std::string>{c.expected}, Marked(run.out)) << c.version << run.out;
    }
}

// Fonts of one face: one added while font_texture_page_size is 32 (a glyph
// cache of one cell), one at 1024, and one (at 1024) after
// font_add_enable_aa(false). A line of 26 distinct glyphs drawn with the
// first two in the same frame comes out alike: the small cache gives its
// cell to every next glyph, so the glyphs queued before must be drawn
// before the cell is rewritten; the large one holds them all. Without
// antialiasing a glyph's pixels are all on or off, white text over black
// showing only 0 and 255. At two window sizes.
TEST_F(RecheckAssetsGames, GlyphCachesOfEverySizeAndAntialiasing)
{
    std::ifstream face(kFace, std::ios::binary);
    ASSERT_TRUE(face) << kFace;
    File("face.ttf", std::vector<uint8_t>((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>()));
    const auto add = [](int32_t pageSize) {
        return N(pageSize) + "pop.v.v $font_texture_page_size$ {builtin}\n" +
               Call("font_add", {S("face.ttf"), N(12), N(0), N(0), N(32), N(127)});
    };
    const char* text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const auto line = [text](const char* font, int32_t y) {
        return Do(Call("draw_set_font", {Var(font)})) + Do(Call("draw_text", {N(4), N(y), S(text)}));
    };
    const std::string draw = Do(Call("draw_clear", {N(0)})) + line("small", 10) + line("large", 50) + line("sharp", 90) +
                             SetVar("f", Add(Var("f"), N(1))) +
                             When("f", 2, Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(300), N(120)})) +
                                              Do(Call("game_end")));
    const std::string make = SetVar("small", add(32)) + SetVar("large", add(1024)) +
                             Do(Call("font_add_enable_aa", {N(0)})) + SetVar("sharp", add(1024));
    for (const auto& [w, h] : {std::pair{320, 160}, std::pair{640, 240}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string width = std::to_string(w), height = std::to_string(h);
        Write("g.win", "project Test\nspeed 60\nwindow " + width + " " + height + " 0\ncode start\n" + SetVar("f", N(0)) +
                           make + "end\ncode draw\n" + draw + "end\nobject o\nevent 0 0 start\nevent 8 0 draw\nroom r0 width=" +
                           width + " height=" + height + "\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
        ASSERT_EQ(300, shot.width) << run.out;
        int32_t lit = 0, differ = 0, sharp = 0, grey = 0, softened = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                const uint32_t red = shot.At(x, y + 40) & 0xFF, sharpRed = shot.At(x, y + 80) & 0xFF;
                lit += red != 0;
                softened += red != 0 && red != 255;
                differ += shot.At(x, y) != shot.At(x, y + 40);
                sharp += sharpRed == 255;
                grey += sharpRed != 0 && sharpRed != 255;
            }
        EXPECT_GT(lit, 200);
        EXPECT_GT(softened, 50);
        EXPECT_EQ(0, differ) << run.out;
        EXPECT_GT(sharp, 200);
        EXPECT_EQ(0, grey);
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// --- Pixels of decoded and surface-made frames -------------------------------------------------------

// A 3 x 3 GIF of four colours whose centre is colour 3, the transparent
// index; its LZW data is a clear code before every pixel, so no table grows.
std::vector<uint8_t> Gif(const uint8_t (&pixels)[9])
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 3, 0, 0x81, 0, 0,
                                255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30,
                                0x21, 0xF9, 4, 1, 0, 0, 3, 0, 0x2C, 0, 0, 0, 0, 3, 0, 3, 0, 0, 2};
    std::vector<uint32_t> codes;
    for (uint8_t p : pixels) codes.insert(codes.end(), {4u, p});
    codes.push_back(5u);
    std::vector<uint8_t> data((codes.size() * 3 + 7) / 8, 0);
    for (size_t i = 0; i < codes.size(); ++i)
        for (uint32_t b = 0; b < 3; ++b)
            if (codes[i] >> b & 1) data[(i * 3 + b) / 8] |= uint8_t(1u << ((i * 3 + b) % 8));
    gif.push_back(uint8_t(data.size()));
    gif.insert(gif.end(), data.begin(), data.end());
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

// Drawn without blending into a surface and read back with
// surface_getpixel_ext, so colour bits show where alpha is 0. A GIF's
// transparent pixel: from a background load (decoded with its fringe fixed)
// it takes the average colour of its opaque neighbours, from sprite_add its
// own. A sprite made from a surface area that holds a half transparent
// pixel: kept as it is without background removal; with removal (and
// smoothing) the area is made opaque first, then the bottom-left colour is
// removed, the cleared pixels take their first opaque neighbour's colour
// (left, right, above, below) and each opaque pixel loses 0x20 of alpha per
// cleared pixel around it.
TEST_F(RecheckAssetsGames, DecodedAndSurfaceFramesKeepTheirColourBits)
{
    constexpr uint32_t R = 0xFF0000FFu, G = 0xFF00FF00u, B = 0xFFFF0000u, M = 0xFFFF00FFu, H = 0x800000FFu;
    const uint32_t area[3][4] = {{H, R, M, M}, {R, M, M, G}, {M, M, B, B}};
    const uint32_t smoothed[3][4] = {{0xDF0000FFu, 0x9F0000FFu, 0x000000FFu, 0x0000FF00u},
                                     {0x9F0000FFu, 0x000000FFu, 0x0000FF00u, 0x9F00FF00u},
                                     {0x000000FFu, 0x00FF0000u, 0x9FFF0000u, 0xDFFF0000u}};
    File("g.gif", Gif({0, 1, 2, 0, 3, 1, 2, 0, 1}));
    File("area.png", Png(4, 3, [&](int32_t x, int32_t y) { return area[y][x]; }));
    const auto drawTo = [](const char* surface, const std::vector<std::pair<std::string, int>>& sprites) {
        std::string code = Do(Call("surface_set_target", {Var(surface)})) + Do(Call("draw_clear_alpha", {N(0), N(0)})) +
                           Do(Call("gpu_set_blendenable", {N(0)}));
        for (const auto& [sprite, x] : sprites) code += Do(Call("draw_sprite", {sprite, N(0), N(x), N(0)}));
        return code + Do(Call("gpu_set_blendenable", {N(1)})) + Do(Call("surface_reset_target"));
    };
    const auto fromArea = [](int removeBack) {
        return Call("sprite_create_from_surface", {Var("src"), N(0), N(0), N(4), N(3), N(removeBack), N(removeBack), N(0), N(0)});
    };
    std::string draw = SetVar("src", Call("surface_create", {N(4), N(3)})) + SetVar("t", Call("surface_create", {N(16), N(3)})) +
                       drawTo("src", {{Call("sprite_add", {S("area.png"), N(1), N(0), N(0), N(0), N(0)}), 0}}) +
                       SetVar("kept", fromArea(0)) + SetVar("opaque", fromArea(1)) +
                       drawTo("t", {{Var("plain"), 0}, {Var("loaded"), 4}, {Var("kept"), 8}, {Var("opaque"), 12}});
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 16; ++x) draw += Say("p", {N(x), N(y), Call("surface_getpixel_ext", {Var("t"), N(x), N(y)})});
    Write("g.win", "project Test\nspeed 60\nsprite spr 4 4 frames=1\ncode e0\n" + SetVar("ready", N(0)) +
                       SetVar("plain", Call("sprite_add", {S("g.gif"), N(1), N(0), N(0), N(0), N(0)})) +
                       SetVar("loaded", Call("sprite_add_ext", {S("g.gif"), N(1), N(0), N(0), N(0)})) +
                       "end\ncode e60\n" + SetVar("ready", N(1)) + "end\ncode e8\n" + When("ready", 1, draw + Do(Call("game_end"))) +
                       "end\nobject o\nevent 0 0 e0\nevent 7 60 e60\nevent 8 0 e8\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::vector<uint32_t> seen(16 * 3, 0x12345678u);
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        int x = 0, y = 0;
        double value = 0;
        if (sscanf(line.c_str(), "p %d %d %lf", &x, &y, &value) == 3 && x >= 0 && x < 16 && y >= 0 && y < 3)
            seen[size_t(y) * 16 + x] = static_cast<uint32_t>(value);
    }
    const uint32_t palette[4] = {R, G, B, 0x001E140Au};
    const uint8_t gif[3][3] = {{0, 1, 2}, {0, 3, 1}, {2, 0, 1}};
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            const bool centre = x == 1 && y == 1;
            EXPECT_EQ(palette[gif[y][x]], seen[size_t(y) * 16 + x]) << "sprite_add " << x << "," << y;
            // Red 3 x 255 / 8, green 3 x 255 / 8, blue 2 x 255 / 8.
            EXPECT_EQ(centre ? 0x003F5F5Fu : palette[gif[y][x]], seen[size_t(y) * 16 + 4 + x]) << "sprite_add_ext " << x << "," << y;
        }
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(area[y][x], seen[size_t(y) * 16 + 8 + x]) << "kept " << x << "," << y;
            EXPECT_EQ(smoothed[y][x], seen[size_t(y) * 16 + 12 + x]) << "opaque " << x << "," << y;
        }
    }
}

// A PNG of one row written chunk by chunk: its colour type, bytes per
// pixel, the row's bytes and the PLTE and tRNS chunks (empty: none).
std::vector<uint8_t> PngRow(uint8_t colourType, int32_t width, const std::vector<uint8_t>& row,
                            const std::vector<uint8_t>& palette, const std::vector<uint8_t>& transparency)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char* type, const std::vector<uint8_t>& body) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(body.size() >> s));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        png.insert(png.end(), typed.begin(), typed.end());
        const uLong crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(crc >> s));
    };
    chunk("IHDR", {0, 0, 0, uint8_t(width), 0, 0, 0, 1, 8, colourType, 0, 0, 0});
    if (!palette.empty()) chunk("PLTE", palette);
    if (!transparency.empty()) chunk("tRNS", transparency);
    std::vector<uint8_t> raw = {0};
    raw.insert(raw.end(), row.begin(), row.end());
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = static_cast<uLongf>(packed.size());
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

// PNGs of two pixels as a game reads them (drawn without blending, read
// back with surface_getpixel_ext): a paletted one keeps its transparency
// chunk's alpha per entry (an entry past the chunk is opaque); the
// transparency chunk of a colour or grey image is not turned into alpha;
// grey comes out as equal red, green and blue; grey with alpha keeps it.
TEST_F(RecheckAssetsGames, PngColourTypesBecomeTheirPixels)
{
    struct Case {
        const char* file;
        std::vector<uint8_t> png;
        uint32_t pixels[2];
    } const cases[] = {
        {"palette.png", PngRow(3, 2, {0, 1}, {255, 0, 0, 0, 255, 0}, {128}), {0x800000FFu, 0xFF00FF00u}},
        {"rgb.png", PngRow(2, 2, {0, 0, 255, 255, 255, 255}, {}, {0, 0, 0, 0, 0, 255}), {0xFFFF0000u, 0xFFFFFFFFu}},
        {"grey.png", PngRow(0, 2, {0, 200}, {}, {0, 0}), {0xFF000000u, 0xFFC8C8C8u}},
        {"greyalpha.png", PngRow(4, 2, {100, 50, 30, 255}, {}, {}), {0x32646464u, 0xFF1E1E1Eu}},
    };
    std::string draw = SetVar("t", Call("surface_create", {N(8), N(1)})) + Do(Call("surface_set_target", {Var("t")})) +
                       Do(Call("draw_clear_alpha", {N(0), N(0)})) + Do(Call("gpu_set_blendenable", {N(0)}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        File(cases[i].file, cases[i].png);
        draw += Do(Call("draw_sprite", {Call("sprite_add", {S(cases[i].file), N(1), N(0), N(0), N(0), N(0)}), N(0),
                                        N(2.0 * static_cast<double>(i)), N(0)}));
    }
    draw += Do(Call("gpu_set_blendenable", {N(1)})) + Do(Call("surface_reset_target"));
    std::vector<std::string> values;
    for (int32_t x = 0; x < 8; ++x) values.push_back(Call("surface_getpixel_ext", {Var("t"), N(x), N(0)}));
    Write("g.win", "project Test\nspeed 60\nsprite spr 4 4 frames=1\ncode e8\n" + draw + Say("m", values) +
                       Do(Call("game_end")) + "end\nobject o\nevent 8 0 e8\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::string expected;
    for (const Case& c : cases)
        for (uint32_t p : c.pixels) expected += (expected.empty() ? "" : " ") + std::to_string(p);
    EXPECT_EQ(std::vector<std::string>{expected}, Marked(run.out)) << run.out << run.err;
}

// --- Vector sprites: embedded bitmaps and gradients --------------------------------------------------

// The colour of a two-entry gradient at a ratio, channel by channel.
uint32_t GradientAt(uint32_t ratio, uint32_t from, uint32_t to)
{
    const uint32_t t = ratio * 256 / 255;
    uint32_t out = 0;
    for (int c = 0; c < 32; c += 8)
        out |= ((t * ((to >> c) & 0xFF)) / 256 + ((256 - t) * ((from >> c) & 0xFF)) / 256) << c;
    return out;
}

// Over black: the colour times its alpha.
uint32_t OverBlack(uint32_t v)
{
    const uint32_t a = v >> 24;
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 24; c += 8) out |= uint32_t(std::lround(((v >> c) & 0xFF) * a / 255.0)) << c;
    return out;
}

// A ".qzs" file (layout version 7) with a 2 x 2 bitmap stored in the
// file as blue, green, red, alpha bytes and a 20 x 20 square filled with it
// (clamped, one bitmap pixel over 10 x 10), the same bitmap stored as
// palette indices in rows padded to four bytes filling another square, and
// a 16 x 4 strip filled with a linear gradient from opaque black to opaque
// white across its width: the bitmaps are drawn as stored, the gradient as
// its 256 texels made from the entries (whose alpha comes out 254 between
// the ends). sprite_add_ext reads such a file at once, without an
// image-load event.
TEST_F(RecheckAssetsGames, VectorBitmapAndGradientFillsDrawTheirTextures)
{
    VectorDesc d;
    d.version = 7;
    VecItem bitmap;
    bitmap.type = 2;
    bitmap.id = 10;
    bitmap.bitmap.format = 6;
    bitmap.bitmap.width = bitmap.bitmap.height = 2;
    bitmap.bitmap.blocks[0] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    VecFill picture{.type = 3, .transform = {0.005f, 0, 0, 0, 0.005f, 0}, .entries = {}, .bitmapKind = 1, .bitmapId = 10};
    VecItem square;
    square.id = 1;
    square.subshapes = {Vector_FilledRectangle(0, 0, 400, 400, picture)};
    VecFill ramp{.type = 2, .gradientKind = 0, .transform = {102.4f, 0, -57344, 0, 0, 0},
                 .entries = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}}};
    VecItem strip;
    strip.id = 2;
    strip.subshapes = {Vector_FilledRectangle(400, 0, 720, 80, ramp)};
    // The same four colours as palette indices, rows padded to four bytes.
    VecItem mapped;
    mapped.type = 2;
    mapped.id = 11;
    mapped.bitmap.format = 5;
    mapped.bitmap.width = mapped.bitmap.height = 2;
    mapped.bitmap.blocks[0] = {0, 1, 9, 9, 2, 3, 9, 9};
    mapped.bitmap.blocks[2] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    VecFill mappedPicture{.type = 3, .transform = {0.005f, 0, -4, 0, 0.005f, 0}, .entries = {}, .bitmapKind = 1, .bitmapId = 11};
    VecItem mappedSquare;
    mappedSquare.id = 3;
    mappedSquare.subshapes = {Vector_FilledRectangle(800, 0, 1200, 400, mappedPicture)};
    d.items = {bitmap, square, strip, mapped, mappedSquare};
    VecFrame frame;
    for (int32_t item : {1, 2, 4}) {
        VecObject o;
        o.item = item;
        o.depth = item;
        frame.objects.push_back(o);
    }
    d.frames = {frame};
    const float bounds[4] = {0, 1200, 0, 400};
    std::copy(bounds, bounds + 4, d.bounds);
    ASSERT_TRUE(Vector_WriteFile(Path("v.qzs"), d));
    const uint32_t quarters[2][2] = {{0xFF0000FFu, 0xFF00FF00u}, {0xFFFF0000u, 0xFFFFFFFFu}};
    RgbaPicture model{kShotW, kShotH, std::vector<uint8_t>(size_t(kShotW) * kShotH * 4)};
    for (int32_t y = 0; y < kShotH; ++y)
        for (int32_t x = 0; x < kShotW; ++x) {
            uint32_t v = 0xFF000000u;
            if (x < 20 && y < 20) v = quarters[y / 10][x / 10];
            if (x >= 40 && x < 60 && y < 20) v = quarters[y / 10][(x - 40) / 10];
            if (x >= 20 && x < 36 && y < 4) v = OverBlack(GradientAt(uint32_t(16 * (x - 20) + 8), 0xFF000000u, 0xFFFFFFFFu));
            for (int c = 0; c < 4; ++c) model.rgba[(size_t(y) * kShotW + x) * 4 + c] = uint8_t(v >> (8 * c));
        }
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string width = std::to_string(w), height = std::to_string(h);
        const std::string draw = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_sprite", {Var("v"), N(0), N(0), N(0)})) +
                                 SetVar("f", Add(Var("f"), N(1))) +
                                 When("f", 2, Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(kShotW), N(kShotH)})) +
                                                  Do(Call("game_end")));
        Write("g.win", "project Test\nspeed 60\nwindow " + width + " " + height + " 0\nsprite spr 4 4 frames=1\ncode start\n" +
                           SetVar("f", N(0)) + SetVar("v", Call("sprite_add", {S("v.qzs"), N(1), N(0), N(0), N(0), N(0)})) +
                           Say("m", {Call("sprite_get_width", {Var("v")}), Call("sprite_get_height", {Var("v")})}) +
                           SetVar("e", Call("sprite_add_ext", {S("v.qzs"), N(1), N(0), N(0), N(0)})) +
                           Say("m", {Get(Call("sprite_get_info", {Var("e")}), "type"), Call("sprite_get_width", {Var("e")})}) +
                           "end\ncode loaded\n" + Say("m", {S("event")}) + "end\ncode draw\n" + draw +
                           "end\nobject o\nevent 0 0 start\nevent 7 60 loaded\nevent 8 0 draw\nroom r0 width=" +
                           width + " height=" + height + "\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ((std::vector<std::string>{"60 20", "1 60"}), Marked(run.out)) << run.out;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, CaptureMatch::Blended)) << run.out;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

}  // namespace
}  // namespace recheck_assets_games_test
}  // namespace program_test
