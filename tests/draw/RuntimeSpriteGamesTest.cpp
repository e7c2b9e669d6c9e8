// Sprites made while a game runs, seen from the game run by the real
// program: the boxes and masks sprite_collision_mask gives a loaded strip,
// answered by position_meeting at every pixel; frames taken from surfaces
// and merged from other sprites, drawn and captured at two window sizes;
// sprite_get_info of loaded and data file sprites; fonts made from sprites
// and from font files; vector sprites tiled and read from a file.
#include "builder/VectorWriter.h"
#include "draw/PNGWriter.h"

#include "program/ScriptText.h"
#include "support/CaptureCompare.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

namespace program_test {
namespace runtime_sprite_games_test {
namespace {

using Painter = std::function<uint32_t(int32_t x, int32_t y)>;

std::vector<uint8_t> Png(int32_t w, int32_t h, const Painter& paint)
{
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = paint(x, y);
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(px.data(), w, h, &png, nullptr);
    return png;
}

std::string Real(const std::string& value) { return Call("real", {value}); }

class RuntimeSpriteGamesTest : public ProgramTest {
protected:
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A game whose first draw runs `make` and every draw then `scene`, in a
    // window (and room) of w x h; its second step saves the top-left
    // kShotW x kShotH and ends the game. Checks the capture at two window
    // sizes against the model; returns what the last run printed.
    std::string ExpectCaptures(const std::string& sprites, const std::string& make, const std::string& scene,
                               const RgbaPicture& model, CaptureMatch match);
    // The lines the game printed that start with "m ", without the tag.
    static std::vector<std::string> Marked(const std::string& out)
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("m ", 0) == 0) lines.push_back(line.substr(2));
        return lines;
    }
};

// --- Boxes and masks ----------------------------------------------------------------------------

constexpr int32_t kFrameW = 12, kFrameH = 9, kFrames = 3;

// The alpha of frame f's pixel: a border of clear pixels around steps of 60.
int32_t Alpha(int32_t f, int32_t x, int32_t y)
{
    if (x < 1 || x > 10 || y < 1 || y > 7) return 0;
    return (x * 7 + y * 13 + f * 3) % 5 * 60;
}

struct Box {
    int32_t l, t, r, b;
};

// One sprite_collision_mask call and the frames then probed.
struct MaskCase {
    int32_t separate, mode;
    Box given;
    int32_t shape, tolerance;
    std::vector<int32_t> frames;
};

// What the rules give: the box, and whether the pixel (x, y) of frame f is set.
struct MaskModel {
    Box box;
    std::function<bool(int32_t f, int32_t x, int32_t y)> set;
};

bool InShape(int32_t shape, const Box& b, int32_t x, int32_t y)
{
    const double cx = (b.l + b.r) / 2.0, cy = (b.t + b.b) / 2.0, rx = cx - b.l + 0.5, ry = cy - b.t + 0.5;
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return shape == 2 ? u * u + v * v < 1 : std::fabs(u) + std::fabs(v) < 1;
}

MaskModel Model(const MaskCase& c)
{
    Box box{0, 0, kFrameW - 1, kFrameH - 1};
    if (c.mode == 2) {
        box = {std::min(c.given.l, c.given.r), std::min(c.given.t, c.given.b), std::max(c.given.l, c.given.r),
               std::max(c.given.t, c.given.b)};
        if (c.shape != 2 && c.shape != 3)
            box = {std::clamp(box.l, 0, kFrameW - 1), std::clamp(box.t, 0, kFrameH - 1),
                   std::clamp(box.r, 0, kFrameW - 1), std::clamp(box.b, 0, kFrameH - 1)};
    }
    if (c.mode == 0) {
        box = {kFrameW, kFrameH, -1, -1};
        for (int32_t f = 0; f < kFrames; ++f)
            for (int32_t y = 0; y < kFrameH; ++y)
                for (int32_t x = 0; x < kFrameW; ++x)
                    if (Alpha(f, x, y) > c.tolerance)
                        box = {std::min(box.l, x), std::min(box.t, y), std::max(box.r, x), std::max(box.b, y)};
        if (box.l > box.r) box = {0, 0, 0, 0};
    }
    const MaskCase k = c;
    auto own = [k, box](int32_t f, int32_t x, int32_t y) {
        if (k.shape == 1) return true;
        if (k.shape == 0) return Alpha(f, x, y) > k.tolerance;
        return InShape(k.shape, box, x, y);
    };
    // Without separate masks every frame's mask holds frame 0's too.
    return {box, [k, own](int32_t f, int32_t x, int32_t y) { return own(f, x, y) || (!k.separate && own(0, x, y)); }};
}

constexpr int32_t kAt = 100;  // the probing instance's position

std::string BoxLine(const std::string& s)
{
    return Say("m", {Call("sprite_get_bbox_left", {Var(s)}), Call("sprite_get_bbox_top", {Var(s)}),
                     Call("sprite_get_bbox_right", {Var(s)}), Call("sprite_get_bbox_bottom", {Var(s)})});
}

// One line of position_meeting answers per row, one pixel beyond the frame all round.
std::string ProbeRows()
{
    std::string text;
    for (int32_t y = -1; y <= kFrameH; ++y) {
        std::string row = S("");
        for (int32_t x = -1; x <= kFrameW; ++x)
            row = Add(row, Str(Real(Call("position_meeting", {N(kAt + x + 0.5), N(kAt + y + 0.5), N(0)}))));
        text += Say("m", {row});
    }
    return text;
}

std::vector<std::string> ModelRows(const MaskModel& m, int32_t f)
{
    std::vector<std::string> rows;
    for (int32_t y = -1; y <= kFrameH; ++y) {
        std::string row;
        for (int32_t x = -1; x <= kFrameW; ++x)
            row += x >= m.box.l && x <= m.box.r && y >= m.box.t && y <= m.box.b && m.set(f, x, y) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

std::string BoxText(const Box& b)
{
    return std::to_string(b.l) + " " + std::to_string(b.t) + " " + std::to_string(b.r) + " " + std::to_string(b.b);
}

TEST_F(RuntimeSpriteGamesTest, MaskShapesOfALoadedStripAnswerEveryPixel)
{
    File("strip.png", Png(kFrameW * kFrames, kFrameH, [](int32_t x, int32_t y) {
             return uint32_t(Alpha(x / kFrameW, x % kFrameW, y)) << 24 | 0x3080C0u;
         }));
    File("clear.png", Png(4, 4, [](int32_t, int32_t) { return 0x00FFFFFFu; }));
    const MaskCase cases[] = {
        {0, 0, {0, 0, 0, 0}, 0, 100, {0, 2}},    // automatic box over the alpha above 100
        {1, 1, {0, 0, 0, 0}, 2, 0, {0}},         // ellipse over the whole image
        {1, 2, {8, 6, 2, 1}, 3, 0, {1}},         // diamond in a manual box given backwards
        {1, 2, {-3, -2, 20, 20}, 0, 0, {1}},     // a manual box past the image is clamped
        {0, 1, {0, 0, 0, 0}, 1, 0, {0}},         // a rectangle: no mask
        {1, 2, {-2, -1, 13, 10}, 2, 0, {2}},     // an ellipse's manual box is kept
    };
    std::string create = SetVar("s", Call("sprite_add", {S("strip.png"), N(kFrames), N(0), N(0), N(0), N(0)})) +
                         SetVar("sprite_index", Var("s"));
    std::vector<std::string> expected;
    for (const MaskCase& c : cases) {
        create += Do(Call("sprite_collision_mask", {Var("s"), N(c.separate), N(c.mode), N(c.given.l), N(c.given.t),
                                                    N(c.given.r), N(c.given.b), N(c.shape), N(c.tolerance)})) +
                  BoxLine("s");
        const MaskModel m = Model(c);
        expected.push_back(BoxText(m.box));
        for (int32_t f : c.frames) {
            create += SetVar("image_index", N(f)) + ProbeRows();
            const std::vector<std::string> rows = ModelRows(m, f);
            expected.insert(expected.end(), rows.begin(), rows.end());
        }
    }
    // sprite_set_bbox outside manual mode changes nothing; in it, the box.
    create += Do(Call("sprite_collision_mask", {Var("s"), N(0), N(1), N(0), N(0), N(0), N(0), N(1), N(0)})) +
              Do(Call("sprite_set_bbox", {Var("s"), N(1), N(1), N(2), N(2)})) + BoxLine("s") +
              Do(Call("sprite_set_bbox_mode", {Var("s"), N(2)})) +
              Do(Call("sprite_set_bbox", {Var("s"), N(3), N(2), N(5), N(4)})) + BoxLine("s") + ProbeRows();
    expected.push_back("0 0 11 8");
    expected.push_back("3 2 5 4");
    const std::vector<std::string> boxRows = ModelRows({{3, 2, 5, 4}, [](int32_t, int32_t, int32_t) { return true; }}, 0);
    expected.insert(expected.end(), boxRows.begin(), boxRows.end());
    // A new origin reaches the instance; a negative x scale mirrors about it:
    // columns 3 to 5 land 6 - 1 - column right of the position.
    create += Do(Call("sprite_set_offset", {Var("s"), N(6), N(1)})) + SetVar("image_xscale", N(-1)) + ProbeRows();
    const std::vector<std::string> mirrored = ModelRows({{0, 1, 2, 3}, [](int32_t, int32_t, int32_t) { return true; }}, 0);
    expected.insert(expected.end(), mirrored.begin(), mirrored.end());
    // A sprite without one opaque pixel gets the empty box.
    create += SetVar("c", Call("sprite_add", {S("clear.png"), N(1), N(0), N(0), N(0), N(0)})) +
              Do(Call("sprite_collision_mask", {Var("c"), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(0)})) +
              BoxLine("c") + Do(Call("game_end"));
    expected.push_back("0 0 0 0");
    Write("g.win", "project Test\nsprite spr 4 4 frames=1\ncode create\n" + create +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001 x=" + std::to_string(kAt) +
                       " y=" + std::to_string(kAt) + "\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> got = Marked(run.out);
    ASSERT_EQ(expected.size(), got.size()) << run.out;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], got[i]) << "line " << i;
}

// sprite_add loads for rectangle collisions, sprite_replace for precise
// ones: with the background removed, the replaced sprite's clear pixels
// inside its box no longer collide. Both boxes hold the opaque pixels.
TEST_F(RuntimeSpriteGamesTest, ReplacedSpritesCollidePreciselyAddedOnesByTheirBox)
{
    // A ring of red on a blue background (the bottom-left colour).
    File("ring.png", Png(6, 6, [](int32_t x, int32_t y) {
             const bool ring = x >= 1 && x <= 4 && y >= 1 && y <= 4 && !(x >= 2 && x <= 3 && y >= 2 && y <= 3);
             return ring ? 0xFF0000FFu : 0xFFFF0000u;
         }));
    auto probe = [] {
        return Say("m", {Call("sprite_get_bbox_left", {Var("sprite_index")}), Call("sprite_get_bbox_right", {Var("sprite_index")}),
                         Real(Call("position_meeting", {N(kAt + 2.5), N(kAt + 2.5), N(0)})),
                         Real(Call("position_meeting", {N(kAt + 1.5), N(kAt + 2.5), N(0)}))});
    };
    const std::string create =
        SetVar("sprite_index", Call("sprite_add", {S("ring.png"), N(1), N(1), N(0), N(0), N(0)})) + probe() +
        Do(Call("sprite_replace", {Var("sprite_index"), S("ring.png"), N(1), N(1), N(0), N(0), N(0)})) + probe() +
        Do(Call("game_end"));
    Write("g.win", "project Test\nsprite spr 4 4 frames=1\ncode create\n" + create +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001 x=" + std::to_string(kAt) +
                       " y=" + std::to_string(kAt) + "\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ((std::vector<std::string>{"1 4 1 1", "1 4 0 1"}), Marked(run.out)) << run.out;
}

// --- Frames from surfaces and other sprites --------------------------------------------------------

constexpr int32_t kShotW = 160, kShotH = 120;

// The data file sprite's 4 x 4 frame, every texel its own colour (0xAABBGGRR).
uint32_t Texel(int32_t u, int32_t v) { return 0xFF000000u | 200u << 16 | uint32_t(40 + 60 * v) << 8 | uint32_t(40 + 60 * u); }
// The two 4 x 4 frames of two.png.
uint32_t Two(int32_t f, int32_t x, int32_t y)
{
    return 0xFF000000u | uint32_t(50 + 60 * y) << 16 | uint32_t(40 + 120 * f) << 8 | uint32_t(40 + 50 * x);
}
// rb.png: its bottom-left colour marks the background.
uint32_t Backed(int32_t x, int32_t y) { return (x + y) % 3 == 0 ? 0xFF10E010u : 0xFF000000u | uint32_t(30 * x + 40 * y + 20); }

struct Picture {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kShotW) * kShotH, 0xFF000000u);
    // A w x h image drawn with its top-left at (x, y), over what is there by its alpha.
    void Draw(int32_t x, int32_t y, int32_t w, int32_t h, const Painter& image)
    {
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const uint32_t src = image(i, j), a = src >> 24;
                uint32_t& dst = px[size_t(y + j) * kShotW + size_t(x + i)];
                uint32_t out = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const double v = ((src >> (8 * c)) & 0xFF) * a / 255.0 + ((dst >> (8 * c)) & 0xFF) * (255 - a) / 255.0;
                    out |= uint32_t(std::lround(v)) << (8 * c);
                }
                dst = out;
            }
    }
    RgbaPicture Rgba() const
    {
        RgbaPicture p{kShotW, kShotH, {}};
        for (uint32_t w : px)
            for (int c = 0; c < 4; ++c) p.rgba.push_back(uint8_t(w >> (8 * c)));
        return p;
    }
};

std::string App() { return "push.v $application_surface$ {builtin}\n"; }
std::string DrawAt(const std::string& sprite, int32_t frame, int32_t x, int32_t y)
{
    return Do(Call("draw_sprite", {sprite, N(frame), N(x), N(y)}));
}

std::string RuntimeSpriteGamesTest::ExpectCaptures(const std::string& sprites, const std::string& make,
                                                   const std::string& scene, const RgbaPicture& model, CaptureMatch match)
{
    std::string out;
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string width = std::to_string(w), height = std::to_string(h);
        const std::string save = Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(kShotW), N(kShotH)}));
        Write("g.win", "project Test\nspeed 60\nwindow " + width + " " + height + " 0\n" + sprites + "code start\n" +
                           SetVar("f", N(0)) + SetVar("made", N(0)) + "end\ncode draw\n" + When("made", 0, make) +
                           scene + "end\ncode save\n" + SetVar("f", Add(Var("f"), N(1))) +
                           When("f", 2, save + Do(Call("game_end"))) +
                           "end\nobject o_draw\nevent 0 0 start\nevent 8 0 draw\nobject o_save\nevent 0 0 start\n"
                           "event 3 0 save\nroom r0 width=" + width + " height=" + height +
                           "\ninstance 0 100001\ninstance 1 100002\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, match)) << run.out << run.err;
        std::remove(InSaveArea("shot.png").c_str());
        out = run.out;
    }
    return out;
}

TEST_F(RuntimeSpriteGamesTest, FramesFromSurfacesAndOtherSpritesDrawWhatTheyWereMadeOf)
{
    File("two.png", Png(8, 4, [](int32_t x, int32_t y) { return Two(x / 4, x % 4, y); }));
    // Frame 0 black on its left half, white on its right; frame 1 mid grey.
    File("bw.png", Png(8, 4, [](int32_t x, int32_t) { return x < 2 ? 0xFF000000u : x < 4 ? 0xFFFFFFFFu : 0xFF808080u; }));
    File("rb.png", Png(4, 4, Backed));
    auto add = [](const std::string& file, int frames, int removeBack) {
        return Call("sprite_add", {S(file), N(frames), N(removeBack), N(0), N(0), N(0)});
    };
    // Made once, in the first draw: the stretched data file frame on the
    // application surface becomes an 8 x 8 sprite with its origin at
    // (2, 1); a 16 x 16 area of the surface is its second frame, scaled
    // down; two.png's frames, scaled up, its third and fourth.
    const std::string make =
        Do(Call("draw_clear", {N(0)})) + Do(Call("draw_sprite_stretched", {N(0), N(0), N(0), N(0), N(8), N(8)})) +
        SetVar("c", Call("sprite_create_from_surface", {App(), N(0), N(0), N(8), N(8), N(0), N(0), N(2), N(1)})) +
        Do(Call("sprite_add_from_surface", {Var("c"), App(), N(0), N(0), N(16), N(16), N(0), N(0)})) +
        Do(Call("sprite_merge", {Var("c"), add("two.png", 2, 0)})) + SetVar("a", add("two.png", 2, 0)) +
        Do(Call("sprite_set_alpha_from_sprite", {Var("a"), add("bw.png", 2, 0)})) +
        SetVar("r", add("rb.png", 1, 1)) + SetVar("made", N(1));
    std::string scene = Do(Call("draw_clear", {N(0)}));
    for (int32_t k = 0; k < 4; ++k) scene += DrawAt(Var("c"), k, 20 + 20 * k, 40);
    scene += DrawAt(Var("a"), 0, 110, 40) + DrawAt(Var("a"), 1, 120, 40) + DrawAt(Var("r"), 0, 130, 40);

    Picture model;
    const Painter frames[] = {
        [](int32_t x, int32_t y) { return Texel(x / 2, y / 2); },
        [](int32_t x, int32_t y) { return x < 4 && y < 4 ? Texel(x, y) : 0xFF000000u; },
        [](int32_t x, int32_t y) { return Two(0, x / 2, y / 2); },
        [](int32_t x, int32_t y) { return Two(1, x / 2, y / 2); },
    };
    for (int32_t k = 0; k < 4; ++k) model.Draw(18 + 20 * k, 39, 8, 8, frames[k]);
    model.Draw(110, 40, 4, 4, [](int32_t x, int32_t y) { return x < 2 ? Two(0, x, y) & 0xFFFFFFu : Two(0, x, y); });
    model.Draw(120, 40, 4, 4, [](int32_t x, int32_t y) { return (Two(1, x, y) & 0xFFFFFFu) | 0x80000000u; });
    model.Draw(130, 40, 4, 4, [](int32_t x, int32_t y) {
        return Backed(x, y) == Backed(0, 3) ? 0u : Backed(x, y);
    });
    std::string frame = "sprite spr 4 4\nframe";
    for (int32_t v = 0; v < 4; ++v)
        for (int32_t u = 0; u < 4; ++u) frame += " " + std::to_string(Texel(u, v));
    ExpectCaptures(frame + "\n", make, scene, model.Rgba(), CaptureMatch::Blended);
}

// --- sprite_get_info --------------------------------------------------------------------------------

std::string Get(const std::string& object, const std::string& key)
{
    return Call("variable_struct_get", {object, S(key)});
}
std::string FrameGet(const std::string& info, int32_t frame, const std::string& key)
{
    return Get(Call("array_get", {Get(info, "frames"), N(frame)}), key);
}
std::string Has(const std::string& info, const std::string& key)
{
    return Real(Call("variable_struct_exists", {info, S(key)}));
}

TEST_F(RuntimeSpriteGamesTest, InfoDescribesLoadedTrimmedAndDataFileSprites)
{
    File("two.png", Png(8, 4, [](int32_t x, int32_t y) { return Two(x / 4, x % 4, y); }));
    // Opaque only in columns 2 to 5 of rows 1 to 3.
    File("inner.png", Png(8, 6, [](int32_t x, int32_t y) { return x >= 2 && x <= 5 && y >= 1 && y <= 3 ? 0xFF4080C0u : 0u; }));
    const std::string loaded =
        SetVar("i", Call("sprite_get_info", {Call("sprite_add", {S("two.png"), N(2), N(0), N(0), N(3), N(1)})})) +
        Say("m", {Get(Var("i"), "width"), Get(Var("i"), "height"), Get(Var("i"), "xoffset"), Get(Var("i"), "yoffset"),
                  Get(Var("i"), "name"), Get(Var("i"), "num_subimages"), Real(Get(Var("i"), "transparent")),
                  Real(Get(Var("i"), "use_mask")), Get(Var("i"), "num_masks"), Get(Var("i"), "type"),
                  Call("array_length", {Get(Var("i"), "frames")}), FrameGet(Var("i"), 1, "original_width"),
                  FrameGet(Var("i"), 1, "crop_width"), FrameGet(Var("i"), 1, "x_offset")});
    // An automatic precise mask trims the frame's page entry to its opaque pixels.
    const std::string trimmed =
        SetVar("t", Call("sprite_add", {S("inner.png"), N(1), N(0), N(0), N(0), N(0)})) +
        Do(Call("sprite_collision_mask", {Var("t"), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(0)})) +
        SetVar("i", Call("sprite_get_info", {Var("t")})) +
        Say("m", {Get(Var("i"), "bbox_left"), Get(Var("i"), "bbox_top"), Get(Var("i"), "bbox_right"),
                  Get(Var("i"), "bbox_bottom"), Real(Get(Var("i"), "use_mask")), Get(Var("i"), "num_masks"),
                  FrameGet(Var("i"), 0, "x_offset"), FrameGet(Var("i"), 0, "y_offset"),
                  FrameGet(Var("i"), 0, "w"), FrameGet(Var("i"), 0, "h"), FrameGet(Var("i"), 0, "crop_width"),
                  FrameGet(Var("i"), 0, "crop_height"), FrameGet(Var("i"), 0, "original_width"),
                  FrameGet(Var("i"), 0, "original_height")});
    // The data file sprite: stored masks, its sequence's speed, messages and
    // frame timing, and its nine-slice, the very object the sprite holds.
    const std::string file =
        SetVar("i", Call("sprite_get_info", {N(0)})) +
        Say("m", {Get(Var("i"), "name"), Get(Var("i"), "num_masks"), Real(Get(Var("i"), "use_mask")),
                  Get(Var("i"), "frame_speed"), Get(Var("i"), "frame_type"),
                  Call("array_length", {Get(Var("i"), "messages")}),
                  Get(Call("array_get", {Get(Var("i"), "messages"), N(1)}), "message"),
                  Get(Call("array_get", {Get(Var("i"), "messages"), N(1)}), "frame"),
                  Call("array_length", {Get(Var("i"), "frame_info")}),
                  Get(Call("array_get", {Get(Var("i"), "frame_info"), N(1)}), "duration"),
                  Get(Call("array_get", {Get(Var("i"), "frame_info"), N(1)}), "image_index")}) +
        Do(Call("variable_struct_set", {Get(Var("i"), "nineslice"), S("left"), N(3)})) +
        Say("m", {Get(Call("sprite_get_nineslice", {N(0)}), "left")}) +
        // The vector sprite has no frames; the plain one no nine-slice or sequence.
        SetVar("i", Call("sprite_get_info", {N(1)})) +
        Say("m", {Has(Var("i"), "frames"), Get(Var("i"), "type"), Call("typeof", {Get(Var("i"), "nineslice")}),
                  Call("typeof", {Get(Var("i"), "messages")}), Call("typeof", {Get(Var("i"), "frame_info")})}) +
        Try(Do(Call("sprite_get_info", {N(99)})), "m refused");
    Write("g.win", "project Test\nsprite s_file 6 5 frames=2 collision=1 masks=2\n"
                   "sprite-sequence 12 0 0 0\nsprite-message 0 first\nsprite-message 3 second\n"
                   "sprite-frame-info 0 2 1\nsprite-frame-info 2 5 0\nnineslice 1 1 1 1 1 0 0 0 0 0\n"
                   "sprite spr_v 4 4 version=1 kind=1\ncode create\n" +
                       file + loaded + trimmed + Do(Call("game_end")) +
                       "end\nobject o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<std::string> expected = {
        "s_file 2 1 12 0 2 second 3 2 5 0",
        "3",
        "0 1 undefined undefined undefined",
        "refused { message : sprite_get_info argument 1 invalid reference to (sprite) - requested 99 max is 2, "
        "longMessage : ERROR in action number 1",
        "4 4 3 1 __newsprite2 2 0 0 0 0 2 4 4 0",
        "2 1 5 3 1 1 2 1 4 3 4 3 8 6",
    };
    EXPECT_EQ(expected, Marked(run.out)) << run.out;
}

// --- Fonts made from sprites -----------------------------------------------------------------------

// glyphs.png: three 6 x 5 frames, each opaque in its own columns only.
constexpr int32_t kGlyphW = 6, kGlyphH = 5;
constexpr int32_t kInk[3][2] = {{1, 2}, {0, 4}, {2, 4}};
constexpr uint32_t kGlyphColour[3] = {0xFF2040E0u, 0xFF30C030u, 0xFFE08020u};

uint32_t Glyph(int32_t f, int32_t x, int32_t)
{
    return x >= kInk[f][0] && x <= kInk[f][1] ? kGlyphColour[f] : 0u;
}

TEST_F(RuntimeSpriteGamesTest, SpriteFontsDrawTheirFramesOnePenStepApart)
{
    File("glyphs.png", Png(kGlyphW * 3, kGlyphH, [](int32_t x, int32_t y) { return Glyph(x / kGlyphW, x % kGlyphW, y); }));
    // The automatic box trims the loaded frames' page entries to their ink,
    // which a proportional font takes as each glyph's extent.
    const std::string make =
        SetVar("g", Call("sprite_add", {S("glyphs.png"), N(3), N(0), N(0), N(0), N(0)})) +
        Do(Call("sprite_collision_mask", {Var("g"), N(0), N(0), N(0), N(0), N(0), N(0), N(1), N(0)})) +
        SetVar("fp", Call("font_add_sprite", {Var("g"), N('0'), N(1), N(1)})) +
        SetVar("fm", Call("font_add_sprite_ext", {Var("g"), S("ab"), N(0), N(2)})) +
        Do(Call("draw_set_font", {Var("fp")})) + Say("m", {Call("string_width", {S("0120 2")})}) +
        Do(Call("draw_set_font", {Var("fm")})) + Say("m", {Call("string_width", {S("ba b")})}) +
        // A code the font lacks (and without U+25AF) adds nothing.
        Do(Call("draw_set_font", {Var("fp")})) + Say("m", {Call("string_width", {S("0x1")})}) +
        // A deleted font falls back silently to the built-in one, 9 a character.
        SetVar("fd", Call("font_add_sprite", {Var("g"), N('0'), N(1), N(1)})) +
        Say("m", {Real(Call("font_delete", {Var("fd")}))}) +
        Do(Call("draw_set_font", {Var("fd")})) + Say("m", {Call("string_width", {S("0x1")})}) + SetVar("made", N(1));
    const std::string scene = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_set_font", {Var("fp")})) +
                              Do(Call("draw_text", {N(10), N(20), S("0120 2")})) +
                              Do(Call("draw_set_font", {Var("fm")})) + Do(Call("draw_text", {N(10), N(40), S("ba b")}));
    Picture model;
    // Proportional with separation 1: each glyph's ink starts at the pen,
    // which moves by the ink's width plus 1; the space by the widest step.
    const std::pair<int32_t, int32_t> proportional[] = {{0, 10}, {1, 13}, {2, 19}, {0, 23}, {2, 32}};
    for (const auto& [f, x] : proportional)
        model.Draw(x, 20, kInk[f][1] - kInk[f][0] + 1, kGlyphH, [f = f](int32_t i, int32_t j) { return Glyph(f, i + kInk[f][0], j); });
    // Monospaced with separation 2: every step is the frame's width plus 2.
    const std::pair<int32_t, int32_t> mono[] = {{1, 10}, {0, 18}, {1, 34}};
    for (const auto& [f, x] : mono)
        model.Draw(x, 40, kGlyphW, kGlyphH, [f = f](int32_t i, int32_t j) { return Glyph(f, i, j); });
    const std::string out = ExpectCaptures("sprite spr 4 4 frames=1\n", make, scene, model.Rgba(), CaptureMatch::Exact);
    EXPECT_EQ((std::vector<std::string>{"26", "32", "9", "1", "27"}), Marked(out)) << out;
}

// --- Fonts added from font files --------------------------------------------------------------------

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

int32_t Ceil64(FT_Pos v) { return static_cast<int32_t>(std::ceil(static_cast<double>(v) / 64.0)); }

// What the face gives for `text` drawn at (x, y) at size 12: each glyph's
// coverage, white over black, its rows starting ceil((ascender - bearing y)
// / 64) below the line's top and its columns ceil(bearing x / 64) right of
// the pen, which moves by the rounded-up advance and kerning.
void PaintText(Picture* picture, FT_Face face, int32_t x, int32_t y, const std::string& text)
{
    FT_UInt previous = 0;
    for (char c : text) {
        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        FT_Vector kerning{};
        if (previous && !FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning)) x += Ceil64(kerning.x);
        ASSERT_EQ(0, FT_Load_Glyph(face, index, FT_LOAD_DEFAULT));
        const FT_Glyph_Metrics metrics = face->glyph->metrics;
        const int32_t advance = Ceil64(face->glyph->advance.x);
        const int32_t top = y + Ceil64(face->size->metrics.ascender - metrics.horiBearingY);
        ASSERT_EQ(0, FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL));
        const FT_Bitmap& b = face->glyph->bitmap;
        picture->Draw(x + Ceil64(metrics.horiBearingX), top, static_cast<int32_t>(b.width), static_cast<int32_t>(b.rows),
                      [&b](int32_t i, int32_t j) { return uint32_t(b.buffer[j * b.pitch + i]) << 24 | 0xFFFFFFu; });
        x += advance;
        previous = index;
    }
}

TEST_F(RuntimeSpriteGamesTest, FontFileGlyphsDrawAsTheFaceRendersThem)
{
    std::ifstream face(kFace, std::ios::binary);
    File("face.ttf", std::vector<uint8_t>((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>()));
    const std::string make =
        SetVar("ft", Call("font_add", {S("face.ttf"), N(12), N(0), N(0), N(32), N(1000)})) +
        Say("m", {Call("font_get_fontname", {Var("ft")}), Call("font_get_size", {Var("ft")}),
                  Call("font_get_first", {Var("ft")}), Call("font_get_last", {Var("ft")}),
                  Call("font_get_name", {Var("ft")}),
                  Real(Call("font_add", {S("nothere.ttf"), N(12), N(0), N(0), N(32), N(127)}))}) +
        SetVar("made", N(1));
    const std::string scene = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_set_font", {Var("ft")})) +
                              Do(Call("draw_text", {N(10), N(20), S("Hg")})) +
                              Do(Call("draw_text", {N(40), N(60), S("AVAT")}));
    Picture model;
    FT_Library library;
    FT_Face ft;
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    ASSERT_EQ(0, FT_New_Face(library, kFace, 0, &ft));
    FT_Set_Char_Size(ft, 0, 12 * 64, 96, 96);
    PaintText(&model, ft, 10, 20, "Hg");
    PaintText(&model, ft, 40, 60, "AVAT");
    FT_Done_Face(ft);
    FT_Done_FreeType(library);
    const std::string out = ExpectCaptures("", make, scene, model.Rgba(), CaptureMatch::Blended);
    EXPECT_EQ(std::vector<std::string>{"face.ttf 12 32 255 __newfont0 -1"}, Marked(out)) << out;
    EXPECT_NE(std::string::npos, out.find("FreeType :: unable to find font file nothere.ttf\n")) << out;
}

// --- Vector sprites -------------------------------------------------------------------------------

// A second-layout sprite's tiles start on the grid through the point less
// its origin, one tile every sprite width and height (16 x 8 here: the
// widest and tallest of its shapes).
TEST_F(RuntimeSpriteGamesTest, VectorTilesRepeatOverTheView)
{
    const std::string sprites = "vector-sprite spr_v kind=3 version=4 ox=2 oy=2\n"
                                "vector-rect 0 0 8 6 0xFFFF0000\nvector-rect 0 0 16 8 0xFF00FFFF frame=1\n";
    const std::string scene = Do(Call("draw_clear", {N(0)})) + Do(Call("draw_sprite_tiled", {N(0), N(0), N(3), N(5)}));
    // The anti-aliasing levels are kept within 0 to 1.
    const std::string make = Do(Call("draw_set_swf_aa_level", {N(2)})) + Do(Call("draw_set_svg_aa_level", {N(-1)})) +
                             Say("m", {Call("draw_get_swf_aa_level"), Call("draw_get_svg_aa_level")}) + SetVar("made", N(1));
    Picture model;
    for (int32_t y = 0; y < kShotH; ++y)
        for (int32_t x = 0; x < kShotW; ++x)
            if ((x + 15) % 16 < 8 && (y + 5) % 8 < 6) model.px[size_t(y) * kShotW + x] = 0xFFFF0000u;
    const std::string out = ExpectCaptures(sprites, make, scene, model.Rgba(), CaptureMatch::Exact);
    EXPECT_EQ(std::vector<std::string>{"1 0"}, Marked(out)) << out;
}

// A ".qzs" file added by sprite_add: its size and box from the timeline,
// drawn with its origin, the mask object clipping the object above it and
// leaving the next one alone, its own colour never written; first-layout
// white is 254; the last object's colour transform zeroes and adds red,
// inverts green and keeps blue.
VecItem PixelRect(uint32_t id, float l, float t, float r, float b, uint32_t colour)
{
    VecItem item;
    item.id = id;
    const float bounds[4] = {l * 20, r * 20, t * 20, b * 20};
    std::copy(bounds, bounds + 4, item.bounds);
    item.subshapes = {Vector_FilledRectangle(l * 20, t * 20, r * 20, b * 20, Vector_Solid(colour))};
    return item;
}

TEST_F(RuntimeSpriteGamesTest, AVectorFileDrawsItsFrameClippedByItsMask)
{
    VectorDesc d;
    d.items = {PixelRect(0, 0, 0, 8, 8, 0xFFFFFFFFu), PixelRect(1, 0, 0, 16, 16, 0xFF0000FFu),
               PixelRect(2, 12, 0, 16, 4, 0xFF00FF00u), PixelRect(3, 0, 12, 4, 16, 0xFF804020u)};
    VecFrame frame;
    for (int32_t i = 0; i < 4; ++i) {
        VecObject o;
        o.item = i;
        o.depth = i + 1;
        o.clipDepth = i == 0 ? 2 : 0;
        frame.objects.push_back(o);
    }
    const int32_t multiply[4] = {0, -256, 256, 256}, add[4] = {255, 255, 0, 0};
    std::copy(multiply, multiply + 4, frame.objects[3].multiply);
    std::copy(add, add + 4, frame.objects[3].add);
    d.frames = {frame};
    const float bounds[4] = {0, 16 * 20, 0, 17 * 20};
    std::copy(bounds, bounds + 4, d.bounds);
    ASSERT_TRUE(Vector_WriteFile(Path("v.qzs"), d));
    const std::string make =
        SetVar("v", Call("sprite_add", {S("v.qzs"), N(1), N(0), N(0), N(2), N(3)})) +
        SetVar("i", Call("sprite_get_info", {Var("v")})) +
        Say("m", {Call("sprite_get_width", {Var("v")}), Call("sprite_get_height", {Var("v")}),
                  Call("sprite_get_bbox_left", {Var("v")}), Call("sprite_get_bbox_top", {Var("v")}),
                  Call("sprite_get_bbox_right", {Var("v")}), Call("sprite_get_bbox_bottom", {Var("v")}),
                  Get(Var("i"), "type"), Real(Get(Var("i"), "use_mask")), Get(Var("i"), "xoffset")}) +
        SetVar("made", N(1));
    const std::string scene = Do(Call("draw_clear", {N(0)})) + DrawAt(Var("v"), 0, 20, 30) +
                              Do(Call("draw_sprite_ext", {Var("v"), N(0), N(80), N(30), N(2), N(1), N(0), N(0xFFFFFF), N(1)}));
    Picture model;
    for (const auto& [x, y, xs] : {std::tuple{18, 27, 1}, std::tuple{76, 27, 2}}) {
        model.Draw(x, y, 8 * xs, 8, [](int32_t, int32_t) { return 0xFE0000FEu; });
        model.Draw(x + 12 * xs, y, 4 * xs, 4, [](int32_t, int32_t) { return 0xFE00FE00u; });
        // Red 255, green 255 - 63, blue 127 (0x80 times 255 / 256), alpha 254.
        model.Draw(x, y + 12, 4 * xs, 4, [](int32_t, int32_t) { return 0xFE7FC0FFu; });
    }
    const std::string out = ExpectCaptures("sprite spr 4 4 frames=1\n", make, scene, model.Rgba(), CaptureMatch::Blended);
    EXPECT_EQ(std::vector<std::string>{"16 17 0 0 16 17 1 0 2"}, Marked(out)) << out;
}

}  // namespace
}  // namespace runtime_sprite_games_test
}  // namespace program_test
