// Sprites made at run time in games run by the real program: strips,
// "data:" URLs, copies, merges, alpha, frames from surfaces, saving and the
// refusals, with captures compared pixel by pixel.
#include "draw/PNGReader.h"
#include "draw/PNGWriter.h"

#include "support/CaptureCompare.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "skeleton/SkeletonGame.h"
#include "stdlib/Base64.h"

#include "support/WaitFor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>

namespace program_test {
namespace sprite_runtime_test {
namespace {

using Pixels = std::vector<uint32_t>;
using Painter = std::function<uint32_t(int32_t x, int32_t y)>;

// Lays the pixels out row by row from the top, the order that both the PNG encoder and the
// captures use, so a painted picture compares directly with a loaded one.
Pixels Paint(int32_t w, int32_t h, const Painter& paint)
{
    Pixels px(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = paint(x, y);
    return px;
}

// In a 32 by 32 frame no channel overflows: the largest are 31 * 5 = 155, 31 * 7 = 217 and 62 * 3
// = 186. On wider strips x * 5 passes 255 and its high bits are ORed into the next channel; the
// result is still fixed for each (x, y), and alpha stays 0xFF.
uint32_t Gradient(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>((x + y) * 3) << 16 | (y * 7) << 8 | (x * 5); }

std::vector<uint8_t> Png(int32_t w, int32_t h, const Painter& paint)
{
    const Pixels px = Paint(w, h, paint);
    std::vector<uint8_t> png;
    PNG_EncodeRGBA(px.data(), w, h, &png, nullptr);
    return png;
}

// Writes the pixels as decimal numbers on one line, the form a sprite in the text data file takes,
// so such a sprite can be compared with the same painter's output.
std::string Frame(int32_t w, int32_t h, const Painter& paint)
{
    std::string frame = "frame";
    for (uint32_t p : Paint(w, h, paint)) frame += " " + std::to_string(p);
    return frame;
}

// Turns a sprite reference into its plain index, so tests can expect output such as "three 1" and
// "-1" for a failure.
std::string Ref(const std::string& value) { return Call("real", {value}); }
std::string App() { return "push.v $application_surface$ {builtin}\n"; }

class SpriteRuntimeTest : public ProgramTest {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // any game is started.
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // Runs a game whose draw event is `draw` (then game_end) with the data
    // file sprites given; returns what it printed.
    std::string RunDraw(const std::string& sprites, const std::string& draw, const std::string& more = "")
    {
        // game_end follows `draw` inside the same event, so the captures and messages come from a
        // single pass. `more` goes after the code block and before the object, for additional data
        // file lines.
        Write("g.win", "project Test\nspeed 60\n" + sprites + "code e8_0\n" + draw + Do(Call("game_end")) + "end\n" +
                           more + "object o\nevent 8 0 e8_0\nroom r0\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "g.win"});
        // This must be EXPECT rather than ASSERT, since ASSERT returns without a value and the
        // function returns a string.
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        return run.out + run.err;
    }

    // The saved PNG's pixels (save area), empty when there is none.
    Pixels Saved(const std::string& name, int32_t* w, int32_t* h)
    {
        const RgbaPicture picture = LoadPngPicture(Path("save/Test/" + name));
        *w = picture.width;
        *h = picture.height;
        // Four bytes make one pixel. The emptiness test keeps memcpy away from null pointers when
        // no picture was loaded.
        Pixels px(picture.rgba.size() / 4);
        if (!px.empty()) memcpy(px.data(), picture.rgba.data(), picture.rgba.size());
        return px;
    }
};

// The added newline pins the end of the line, so "missing -1" does not match "missing -10". The
// start is not pinned.
bool Has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST_F(SpriteRuntimeTest, AddsStripsAndDataURLs)
{
    const std::vector<uint8_t> strip = Png(96, 32, Gradient);
    File("strip.png", strip);
    // A frame of 9-bit samples, which libjpeg refuses with a fatal error.
    File("bad.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 9, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9});
    // One byte beyond the encoded length is reserved for the terminator, and the string is then
    // cut at that terminator so no NUL ends up inside the script's URL.
    std::string b64(static_cast<size_t>(Base64_EncodedLength(static_cast<int32_t>(strip.size()))) + 1, '\0');
    base64_encode(strip.data(), static_cast<int32_t>(strip.size()), b64.data(), static_cast<int32_t>(b64.size()));
    b64.resize(strlen(b64.c_str()));
    auto add = [](const std::string& file, int frames) {
        return Call("sprite_add", {S(file), N(frames), N(0), N(0), N(0), N(0)});
    };
    // Prints the index, frame count, width and height in that order, after keeping the sprite in
    // `s` so that the file is loaded only once per tag.
    auto sizes = [&](const std::string& tag, const std::string& file, int frames) {
        return SetVar("s", add(file, frames)) +
               Say(tag, {Ref(Var("s")), Call("sprite_get_number", {Var("s")}), Call("sprite_get_width", {Var("s")}),
                         Call("sprite_get_height", {Var("s")})});
    };
    // The order decides the indexes: sprite 0 comes from the data file, and the two failing adds
    // run before the first good one, which shows whether they used up a slot.
    const std::string out = RunDraw(
        "sprite spr 4 4 frames=1\n",
        Say("missing", {Ref(add("missing.png", 1))}) + Try(Do(add("bad.jpg", 1)), "bad") +
            sizes("three", "strip.png", 3) + sizes("five", "strip.png", 5) +
            sizes("zero", "strip.png", 0) + Say("nocomma", {Ref(add("data:image/png;base64", 1))}) +
            sizes("data", "data:image/png;base64," + b64, 3) + Say("toomany", {Ref(add("strip.png", 97))}) +
            Say("replaced", {Ref(Call("sprite_replace", {N(0), S("strip.png"), N(2), N(0), N(0), N(0), N(0)})),
                             Call("sprite_get_width", {N(0)}),
                             Ref(Call("sprite_replace", {N(0), S("missing.png"), N(2), N(0), N(0), N(0), N(0)}))}));
    EXPECT_TRUE(Has(out, "missing -1")) << out;
    EXPECT_LT(out.find("bad "), out.find("Unsupported JPEG data precision 9")) << out;
    EXPECT_TRUE(Has(out, "three 1 3 32 32")) << out;  // the failed adds gave their slots back
    // 96 columns in 5 frames give 19 each, and the one column left over is dropped.
    EXPECT_TRUE(Has(out, "five 2 5 19 32")) << out;
    // A frame count of 0 is taken as 1, so the whole strip becomes a single frame.
    EXPECT_TRUE(Has(out, "zero 3 1 96 32")) << out;
    EXPECT_TRUE(Has(out, "nocomma -1")) << out;
    EXPECT_TRUE(Has(out, "data 4 3 32 32")) << out;
    EXPECT_TRUE(Has(out, "CSprite::LoadStrip :: Unable to load sprite data")) << out;
    // 97 frames cannot be cut from 96 columns, because each would be 96 / 97 = 0 wide.
    EXPECT_TRUE(Has(out, "toomany -1")) << out;
    // sprite_replace answers 1 or 0, not the sprite's index.
    EXPECT_TRUE(Has(out, "replaced 1 48 0")) << out;
}

// Sprite 0 is a gradient from the data file, sprite 1 a vector sprite.
const std::string kSprites = "sprite spr 32 32\n" + Frame(32, 32, Gradient) + "\nsprite spr_v 4 4 version=1 kind=1\n";

TEST_F(SpriteRuntimeTest, CopiesMergesAndSavesFrames)
{
    File("three.png", Png(96, 32, Gradient));
    // Two 64 by 64 frames, one red and one green, since the lowest byte is red. Their size differs
    // from the 32 by 32 frames merged in later, which shows whose size the merged sprite keeps.
    File("two.png", Png(128, 64, [](int32_t x, int32_t) { return x < 64 ? 0xFF0000FFu : 0xFF00FF00u; }));
    // Four coloured frames, and a black frame beside a white one.
    File("four.png", Png(16, 4, [](int32_t x, int32_t) { return 0xFF000000u | (0x40u * static_cast<uint32_t>(x / 4 + 1)); }));
    File("bw.png", Png(8, 4, [](int32_t x, int32_t) { return x < 4 ? 0xFF000000u : 0xFFFFFFFFu; }));
    auto add = [](const std::string& file, int frames) {
        return Call("sprite_add", {S(file), N(frames), N(0), N(0), N(0), N(0)});
    };
    // The draws at x = 0, 40 and 80 show sprite 0, its duplicate, and sprite 0 again once its
    // assigned copy has been deleted. The captures come last: area.png takes only the first of the
    // three, and shot.png needs 80 + 32 = 112 columns to hold them all.
    const std::string draw =
        Do(Call("draw_clear", {N(0)})) + SetVar("d", Call("sprite_duplicate", {N(0)})) +
        Do(Call("draw_sprite", {N(0), N(0), N(0), N(0)})) + Do(Call("draw_sprite", {Var("d"), N(0), N(40), N(0)})) +
        Do(Call("sprite_save", {Var("d"), N(0), S("dup.png")})) + Do(Call("sprite_save", {N(0), N(0), S("none.png")})) +
        Do(Call("sprite_save_strip", {N(0), S("nostrip.png")})) +
        // Deleting a destination assigned from the data file leaves the source.
        SetVar("a", add("three.png", 3)) + Do(Call("sprite_assign", {Var("a"), N(0)})) +
        Do(Call("sprite_delete", {Var("a")})) + Do(Call("draw_sprite", {N(0), N(0), N(80), N(0)})) +
        SetVar("m", add("two.png", 2)) + Do(Call("sprite_merge", {Var("m"), add("three.png", 3)})) +
        Say("merged", {Call("sprite_get_number", {Var("m")}), Call("sprite_get_width", {Var("m")})}) +
        Try(Do(Call("sprite_merge", {N(0), Var("m")})), "intofile") +
        SetVar("f", add("four.png", 4)) + Do(Call("sprite_set_alpha_from_sprite", {Var("f"), add("bw.png", 2)})) +
        Do(Call("sprite_save_strip", {Var("f"), S("alpha.png")})) +
        SetVar("c", Call("sprite_create_from_surface", {App(), N(0), N(0), N(32), N(32), N(0), N(0), N(0), N(0)})) +
        Do(Call("sprite_save", {Var("c"), N(0), S("area.png")})) +
        Say("zerowide", {Ref(Call("sprite_create_from_surface", {App(), N(0), N(0), N(0), N(32), N(0), N(0), N(0), N(0)}))}) +
        Do(Call("sprite_save", {Call("sprite_create_from_surface", {App(), N(0), N(0), N(112), N(32), N(0), N(0), N(0), N(0)}), N(0), S("shot.png")}));
    const std::string out = RunDraw(kSprites, draw);
    // The 2 frames of the destination and the 3 merged ones make 5, and the width stays the
    // destination's 64.
    EXPECT_TRUE(Has(out, "merged 5 64")) << out;
    EXPECT_LT(out.find("intofile "), out.find("sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically")) << out;
    // Sprite 0 lives in the data file and has no bitmap to save, whereas its duplicate does, which
    // is why dup.png is written and none.png is refused.
    EXPECT_TRUE(Has(out, "sprite_save() failed - no bitmap data available")) << out;
    EXPECT_TRUE(Has(out, "sprite_save_strip() failed - Missing bitmap data")) << out;
    EXPECT_TRUE(Has(out, "zerowide -1")) << out;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Saved("nostrip.png", &w, &h).empty());
    EXPECT_EQ(Paint(32, 32, Gradient), Saved("dup.png", &w, &h));
    EXPECT_EQ(Paint(32, 32, Gradient), Saved("area.png", &w, &h));
    const Pixels alpha = Saved("alpha.png", &w, &h);
    ASSERT_EQ(64u, alpha.size());
    // The two alpha frames repeat over the four destination frames: black clears frames 0 and 2,
    // white makes 1 and 3 opaque. With frames 4 wide, index frame * 4 is the first pixel of each
    // frame in the strip's top row.
    for (int32_t frame = 0; frame < 4; ++frame) EXPECT_EQ(frame % 2 ? 0xFFu : 0u, alpha[frame * 4] >> 24) << frame;
    // The duplicate and the source after the assigned copy's deletion draw the same.
    const Pixels px = Saved("shot.png", &w, &h);
    ASSERT_EQ(112 * 32, static_cast<int32_t>(px.size()));
    // Mismatches are counted and checked once, so a broken draw gives one failure instead of up to
    // 1024.
    int32_t wrong = 0;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            wrong += px[y * w + x] != Gradient(x, y) || px[y * w + 40 + x] != Gradient(x, y) || px[y * w + 80 + x] != Gradient(x, y);
    EXPECT_EQ(0, wrong);
}

TEST_F(SpriteRuntimeTest, RefusalsNameTheirReason)
{
    // In the calls below, index 0 is the bitmap sprite from the data file, 1 the vector sprite and
    // 2 the skeletal one. The rows are numbered by position, so they can be reordered freely as
    // long as the sprite indexes hold.
    struct Case {
        std::string call;
        const char* message;
    } cases[] = {
        {Call("sprite_assign", {N(1), N(0)}), "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {Call("sprite_assign", {N(0), N(1)}), "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {Call("sprite_merge", {N(1), N(0)}), "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite"},
        {Call("sprite_merge", {N(0), N(1)}), "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {Call("sprite_add_from_surface", {N(1), App(), N(0), N(0), N(4), N(4), N(0), N(0)}), "sprite_add_from_surface: not supported with vector sprites"},
        {Call("sprite_add_from_surface", {N(0), App(), N(0), N(0), N(4), N(4), N(0), N(0)}), "sprite_add_from_surface() requires the destination sprite to have been duplicated"},
        // Any kind but bitmap is refused with the vector message, a skeletal sprite too.
        {Call("sprite_add_from_surface", {N(2), App(), N(0), N(0), N(4), N(4), N(0), N(0)}), "sprite_add_from_surface: not supported with vector sprites"},
        {Call("sprite_set_alpha_from_sprite", {N(1), N(0)}), "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {Call("sprite_set_alpha_from_sprite", {N(0), N(1)}), "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite"},
        {Call("sprite_set_alpha_from_sprite", {N(0), Call("sprite_duplicate", {N(0)})}), "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated"},
        {Call("sprite_duplicate", {N(1)}), "sprite_duplicate: not supported for vector sprites"},
    };
    std::string draw;
    // Each call has its own Try, so a refusal is printed under its tag and the following calls
    // still run in the same game.
    for (size_t i = 0; i < std::size(cases); ++i) draw += Try(Do(cases[i].call), "case" + std::to_string(i));
    // Sprite 2 is skeletal.
    const std::string out = RunDraw(kSprites + skeleton_game::SpriteLine(dir), draw);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The trailing space matters: without it "case1" would also match "case10". Searching for
        // the message from this point on keeps an earlier case's identical text from counting.
        const size_t at = out.find("case" + std::to_string(i) + " ");
        EXPECT_NE(std::string::npos, at) << i << out;
        EXPECT_NE(std::string::npos, out.find(cases[i].message, at)) << i << out;
    }
}

// Each 32 by 32 frame is opaque only in columns and rows 2 to 29, leaving a transparent border of
// 2 that a trimming loader can cut. The gradient uses the strip's x, not `fx`, so the frames
// differ: column 2 of frame 1 is painted as x = 34.
uint32_t Bordered(int32_t x, int32_t y)
{
    const int32_t fx = x % 32;
    const bool inside = fx >= 2 && fx < 30 && y >= 2 && y < 30;
    return inside ? Gradient(x, y) : 0;
}

// The map behind async_load describes the event being handled, so this belongs in the code passed
// as `loaded`.
std::string Loaded(const char* key) { return Call("ds_map_find_value", {"push.v $async_load$ {builtin}\n", S(key)}); }

// A game with create, image-load (60), step and draw code; it ends itself
// after 600 frames when the draw code has not ended it before.
std::string AsyncGame(const std::string& create, const std::string& loaded, const std::string& draw)
{
    // At speed 60 this limit is about ten seconds. A load whose event never comes therefore ends
    // in missing output lines rather than a game that runs forever.
    const std::string step = SetVar("frames", Add(Var("frames"), N(1))) + When("frames", 600, Do(Call("game_end")));
    return "project Test\nspeed 60\nsprite spr 4 4 frames=1\ncode e0\n" + SetVar("frames", N(0)) + SetVar("ready", N(0)) +
           create + "end\ncode e60\n" + loaded + "end\ncode e3\n" + step + "end\ncode e8\n" + draw +
           "end\nobject o\nevent 0 0 e0\nevent 7 60 e60\nevent 3 0 e3\nevent 8 0 e8\nroom r0\ninstance 0 100001\n"
           "room-order 0\n";
}

std::string SayEvent()
{
    // Prints "event", the sprite's index, the load status and the HTTP status on one line, the
    // form which the tests below look for.
    return Say("event", {Loaded("id"), Loaded("status"), Loaded("http_status")});
}

TEST_F(SpriteRuntimeTest, BackgroundLoadsTrimTheirFramesAndReportByEvent)
{
    File("border.png", Png(128, 32, Bordered));
    auto addExt = [](const std::string& file) { return Call("sprite_add_ext", {S(file), N(4), N(0), N(0), N(0)}); };
    // The missing file takes no slot, so `b` is 1 and `x` is 2. `x` is deleted in the same event
    // that starts its load, so the load finishes for a sprite that is already gone. `u` loads the
    // same strip with sprite_add as the reference for the drawing.
    const std::string create =
        Say("missing", {Ref(addExt("missing.png"))}) + SetVar("b", addExt("border.png")) + Say("started", {Ref(Var("b"))}) +
        SetVar("x", addExt("border.png")) + Do(Call("sprite_delete", {Var("x")})) +
        SetVar("u", Call("sprite_add", {S("border.png"), N(4), N(0), N(0), N(0), N(0)}));
    // `ready` reaches 2 only after the events of both `b` and `x`; the missing file's event
    // carries id -1 and matches neither. The order of the two events does not matter.
    const std::string loaded =
        // The draw waits for both the loaded sprite and the deleted one's event.
        SayEvent() + If(Loaded("id"), Ref(Var("x")), SetVar("ready", Add(Var("ready"), N(1)))) +
        If(Loaded("id"), Ref(Var("b")),
                        SetVar("ready", Add(Var("ready"), N(1))) +
                            Say("box", {Call("sprite_get_bbox_left", {Var("b")}), Call("sprite_get_bbox_top", {Var("b")}),
                                        Call("sprite_get_bbox_right", {Var("b")}), Call("sprite_get_bbox_bottom", {Var("b")}),
                                        Call("sprite_get_number", {Var("b")}), Call("sprite_get_width", {Var("b")}),
                                        Call("sprite_exists", {Var("x")})}));
    std::string draw = Do(Call("draw_clear", {N(0)}));
    // Frames of `b` go on the top row and those of `u` 40 rows lower, each 40 columns apart. That
    // needs a capture of 4 * 40 = 160 by 40 + 32 = 72.
    for (int frame = 0; frame < 4; ++frame)
        draw += Do(Call("draw_sprite", {Var("b"), N(frame), N(frame * 40), N(0)})) +
                Do(Call("draw_sprite", {Var("u"), N(frame), N(frame * 40), N(40)}));
    draw += Do(Call("sprite_save", {Call("sprite_create_from_surface", {App(), N(0), N(0), N(160), N(72), N(0), N(0), N(0), N(0)}), N(0), S("shot.png")})) +
            Do(Call("game_end"));
    Write("g.win", AsyncGame(create, loaded, When("ready", 2, draw)));
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    EXPECT_TRUE(Has(out, "missing -1")) << out;
    EXPECT_TRUE(Has(out, "event -1 -3 0")) << out;
    EXPECT_TRUE(Has(out, "started 1")) << out;
    // The deleted sprite still gets its event, with status -2 although the file itself was read.
    EXPECT_TRUE(Has(out, "event 2 -2 200")) << out;
    EXPECT_TRUE(Has(out, "event 1 0 200")) << out;
    // The box is the frame without its border of 2, the width is still the untrimmed 32, and the
    // final 0 says the deleted sprite does not exist.
    EXPECT_TRUE(Has(out, "box 2 2 29 29 4 32 0")) << out;
    int32_t w = 0, h = 0;
    const Pixels shot = Saved("shot.png", &w, &h);
    ASSERT_EQ(160 * 72, static_cast<int32_t>(shot.size()));
    int32_t wrong = 0;
    // Every row of the trimmed sprite must equal the row 40 below it, gaps included, which proves
    // that the trimmed frames are drawn back at their original offset.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 160; ++x) wrong += shot[y * 160 + x] != shot[(y + 40) * 160 + x];
    EXPECT_EQ(0, wrong);
    // Equal halves could both be empty, so the first pixel inside the border is checked against
    // its known colour.
    EXPECT_EQ(Gradient(2, 2), shot[2 * 160 + 2]);
}

TEST_F(SpriteRuntimeTest, ABackgroundFrameWithoutOpaquePixelsDrawsNothing)
{
    // Two 16 by 16 frames: the first is fully transparent, the second solid red.
    File("blank.png", Png(32, 16, [](int32_t x, int32_t) { return x < 16 ? 0u : 0xFF0000FFu; }));
    const std::string create = SetVar("b", Call("sprite_add_ext", {S("blank.png"), N(2), N(0), N(0), N(0)}));
    const std::string loaded =
        SetVar("ready", N(1)) + Say("box", {Call("sprite_get_bbox_left", {Var("b")}), Call("sprite_get_bbox_top", {Var("b")}),
                                            Call("sprite_get_bbox_right", {Var("b")}), Call("sprite_get_bbox_bottom", {Var("b")})});
    const std::string draw =
        Do(Call("draw_clear", {N(0)})) + Do(Call("draw_sprite", {Var("b"), N(0), N(0), N(0)})) +
        Do(Call("draw_sprite", {Var("b"), N(1), N(20), N(0)})) +
        Do(Call("sprite_save", {Call("sprite_create_from_surface", {App(), N(0), N(0), N(40), N(16), N(0), N(0), N(0), N(0)}), N(0), S("shot.png")})) +
        Do(Call("game_end"));
    Write("g.win", AsyncGame(create, loaded, When("ready", 1, draw)));
    const ProgramRun run = Run({"-game", "g.win"});
    // The box comes from the solid second frame, 0 to 15 on both axes; the empty frame neither
    // shrinks nor widens it.
    EXPECT_TRUE(Has(run.out, "box 0 0 15 15")) << run.out;
    int32_t w = 0, h = 0;
    const Pixels shot = Saved("shot.png", &w, &h);
    ASSERT_EQ(40 * 16, static_cast<int32_t>(shot.size()));
    // The empty frame at x = 0 leaves the cleared black, and only the second frame, at 20 to 35,
    // shows red.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(x >= 20 && x < 36 ? 0xFF0000FFu : 0xFF000000u, shot[y * 40 + x]) << x << "," << y;
}

// A static file server on 127.0.0.1 serving the test's folder; stopped with the test.
class FileServer {
public:
    // Finds a free port, starts the server on it, and returns once the server answers, so a test
    // can use `port` straight away.
    explicit FileServer(const std::string& dir)
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The address was zeroed, so its port is 0 and the system picks a free one; getsockname
        // then writes the chosen port back into `a`.
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        // The probe has to let go of the port before the server can bind it.
        close(probe);
        const std::string portText = std::to_string(port);
        // The array holds pointers into `portText` and `dir`, which both outlive the spawn call,
        // and it must end with a null pointer.
        const char* argv[] = {"/usr/bin/python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
                              "--directory", dir.c_str(), nullptr};
        posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
        // Spawning returns before the server listens. Without this wait the game's first request
        // could be refused.
        WaitFor([&] { return Accepts(a); });
    }
    ~FileServer()
    {
        kill(pid, SIGTERM);
        // Waiting after the signal reaps the child, so no process is left behind and the server is
        // gone before the test continues.
        waitpid(pid, nullptr, 0);
    }
    int port = 0;

private:
    static bool Accepts(sockaddr_in a)
    {
        // Each attempt uses a new socket, because one whose connect has failed cannot be relied on
        // for another try, and closes it whatever the outcome.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }
    pid_t pid = -1;
};

TEST_F(SpriteRuntimeTest, DownloadsReportTheirHttpStatus)
{
    File("border.png", Png(128, 32, Bordered));
    // Declared in the test body, so the server runs until the test returns, even when a check
    // fails.
    FileServer server(dir);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    const std::string create =
        SetVar("seen", N(0)) + SetVar("b", Call("sprite_add_ext", {S(base + "border.png"), N(4), N(0), N(0), N(0)})) +
        SetVar("n", Call("sprite_add_ext", {S(base + "nothere.png"), N(1), N(0), N(0), N(0)})) +
        SetVar("a", Call("sprite_add", {S(base + "border.png"), N(4), N(0), N(0), N(0), N(0)})) +
        Say("ids", {Ref(Var("b")), Ref(Var("n")), Ref(Var("a"))});
    // The three downloads can finish in any order, so the events are counted, and the third prints
    // the widths and ends the game. The draw code is therefore left empty.
    const std::string loaded = SayEvent() + SetVar("seen", Add(Var("seen"), N(1))) +
                               When("seen", 3, Say("widths", {Call("sprite_get_width", {Var("b")}), Call("sprite_get_width", {Var("a")})}) +
                                                   Do(Call("game_end")));
    Write("g.win", AsyncGame(create, loaded, ""));
    const ProgramRun run = Run({"-game", "g.win"});
    const std::string out = run.out + run.err;
    EXPECT_TRUE(Has(out, "ids 1 2 3")) << out;
    EXPECT_TRUE(Has(out, "event 1 0 200")) << out;
    // A file the server does not have gives status -4 with the server's 404, unlike the missing
    // local file above, which gives -3 and 0. The sprite still received index 2 when the download
    // started.
    EXPECT_TRUE(Has(out, "event 2 -4 404")) << out;
    EXPECT_TRUE(Has(out, "event 3 0 200")) << out;
    // 128 columns in 4 frames give 32 for both, so sprite_add with a URL also splits its strip
    // once the download is done.
    EXPECT_TRUE(Has(out, "widths 32 32")) << out;
}

}  // namespace
}  // namespace sprite_runtime_test
}  // namespace program_test
