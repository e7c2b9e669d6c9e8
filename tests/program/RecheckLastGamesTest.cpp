// What a game sees of the last built-ins checked through the real program:
// a sprite's origin, name, playback speed and nine-slice; instances at a
// point destroyed or changed into another object; a font rebuilt from
// another sprite; a recorded GIF read back from its buffer; keyframes
// crossed under ping-pong playback; the key map and input clears; the
// system information map and the clipboard.
#include "program/PrintedRows.h"
#include "support/XServer.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_last_games_test {
namespace {

std::string Get(const std::string& s, const char* key) { return Call("struct_get", {s, S(key)}); }

class RecheckLastGames : public ProgramTest {
protected:
    // Runs a game whose one instance prints the rows in its Create event;
    // `assets` come before the code, `more` after the controller's object.
    ProgramRun Play(const std::string& assets, const std::vector<PrintedRow>& rows, const std::string& more = "",
                    const std::string& room = "instance o_ctl 100001\n")
    {
        Write("t.win", "project Test\n" + assets + "code create\n" + PrintRows(rows) + Do(Call("game_end")) +
                           "end\nobject o_ctl\nevent 0 0 create\n" + more + "room r0\n" + room + "room-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        return run;
    }
};

// --- Sprite origin, name, playback and nine-slice -----------------------------------------------

// Origins, names and playback come from the data file; sprite_set_speed
// changes both members; a nine-slice made apart is attached, a value that
// is neither a nine-slice nor -1 is refused with a line, and -1 detaches
// it (the next read makes a fresh one). A missing sprite's name is
// "<undefined>" while its origin raises the reference error.
TEST_F(RecheckLastGames, SpriteOriginNameSpeedAndNineSlice)
{
    const std::string slice = Call("sprite_get_nineslice", {N(1)});
    const std::vector<PrintedRow> rows = {
        {"origin", Add(Add(Str(Call("sprite_get_xoffset", {N(0)})), S(",")), Str(Call("sprite_get_yoffset", {N(0)}))),
         "3,5"},
        {"names", Add(Add(Call("sprite_get_name", {N(1)}), S(",")), Call("sprite_get_name", {N(7)})), "s_b,<undefined>"},
        {"speed", Add(Add(Str(Call("sprite_get_speed", {N(0)})), S(",")), Str(Call("sprite_get_speed_type", {N(0)}))),
         "12,1"},
        {"default speed", Add(Add(Str(Call("sprite_get_speed", {N(1)})), S(",")), Str(Call("sprite_get_speed_type", {N(1)}))),
         "30,0"},
        Step(Do(Call("sprite_set_speed", {N(1), N(2.5), N(1)}))),
        {"set speed", Add(Add(Str(Call("sprite_get_speed", {N(1)})), S(",")), Str(Call("sprite_get_speed_type", {N(1)}))),
         "2.50,1"},
        Step(SetVar("ns", Call("sprite_nineslice_create")) + Do(Call("variable_struct_set", {Var("ns"), S("left"), N(6)}))),
        {"attach result", Call("sprite_set_nineslice", {N(1), Var("ns")}), "-1"},
        {"attached", Get(slice, "left"), "6"},
        {"refused result", Call("sprite_set_nineslice", {N(1), N(5)}), "-1"},
        {"kept", Get(slice, "left"), "6"},
        Step(Do(Call("sprite_set_nineslice", {N(1), N(-1)}))),
        {"detached", Get(slice, "left"), "0"},
        Step(Try(Say("origin of missing", {Call("sprite_get_xoffset", {N(7)})}), "missing")),
        Step(Try(Do(Call("sprite_set_nineslice", {N(1)})), "count")),
    };
    const ProgramRun run = Play("sprite s_a 8 8 ox=3 oy=5 playback=12 playback-type=1 frames=1\nsprite s_b 4 4 frames=1\n", rows);
    ExpectPrinted(run, rows,
                  {"Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n",
                   "sprite_get_xoffset argument 1 invalid reference to (sprite) - requested 7 max is 2",
                   "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments"});
    EXPECT_EQ(std::string::npos, run.out.find("origin of missing")) << run.out;
}

// --- Instances at a point -----------------------------------------------------------------------

// Three 16-pixel instances, two of them over (20, 20): position_destroy
// runs the Destroy and Clean Up events of exactly those; position_change
// turns the one over (100, 100) into o_b quietly, and back into o_a with
// the events (o_b's Destroy, o_a's Create). An object that does not exist
// is refused.
TEST_F(RecheckLastGames, InstancesAtAPointAreDestroyedOrChanged)
{
    const std::string count = Add(Add(Str(Call("instance_number", {N(1)})), S(",")), Str(Call("instance_number", {N(2)})));
    const std::vector<PrintedRow> rows = {
        {"before", count, "2,1"},
        Step(Do(Call("position_destroy", {N(20), N(20)}))),
        {"destroyed", count, "1,0"},
        Step(Do(Call("position_change", {N(100), N(100), N(2), N(0)}))),
        {"changed quietly", count, "0,1"},
        Step(Do(Call("position_change", {N(100), N(100), N(1), N(1)}))),
        {"changed back", count, "1,0"},
        Step(Try(Do(Call("position_change", {N(100), N(100), N(9), N(1)})), "no object")),
        {"after refusal", count, "1,0"},
    };
    const std::string objects =
        "object o_a sprite=0\nevent 1 0 a_destroy\nevent 12 0 a_clean\nevent 0 0 a_create\n"
        "object o_b sprite=0\nevent 1 0 b_destroy\nevent 0 0 b_create\n"
        "code a_destroy\n" + Say("a destroy", {Var("x")}) + "end\ncode a_clean\n" + Say("a clean", {Var("x")}) +
        "end\ncode b_destroy\n" + Say("b destroy", {Var("x")}) + "end\ncode a_create\n" + Say("a create", {Var("x")}) +
        "end\ncode b_create\n" + Say("b create", {Var("x")}) + "end\n";
    const ProgramRun run = Play("sprite s 16 16 frames=1\n", rows, objects,
                                "instance o_a 100001 x=10 y=10\ninstance o_b 100002 x=14 y=14\n"
                                "instance o_a 100003 x=95 y=95\ninstance o_ctl 100004\n");
    ExpectPrinted(run, rows,
                  {"a destroy 10\n", "a clean 10\n", "b destroy 14\n", "a create 95\n",
                   "b destroy 95\n", "no object {", "Asking to change into non-existing object: 9"});
    EXPECT_EQ(std::string::npos, run.out.find("a destroy 95")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("b create 95")) << run.out;
    // The placed instances' own Create events, and the one run by the change.
    EXPECT_EQ(3u, [&] {
        size_t n = 0;
        for (size_t at = run.out.find("a create"); at != std::string::npos; at = run.out.find("a create", at + 1)) ++n;
        return n;
    }()) << run.out;
}

// With the game's options not allowing deprecated functions,
// position_change is refused and nothing changes.
TEST_F(RecheckLastGames, PositionChangeIsRefusedWhenDeprecatedFunctionsAreNot)
{
    const std::vector<PrintedRow> rows = {
        Step(Try(Do(Call("position_change", {N(20), N(20), N(1), N(0)})), "refused")),
        {"count", Str(Call("instance_number", {N(0)})), "1"},
    };
    const ProgramRun run = Play("options 0 0\nsprite s 16 16 frames=1\n", rows, "object o_a sprite=0\n",
                                "instance o_a 100001 x=10 y=10\ninstance o_ctl 100002\n");
    ExpectPrinted(run, rows, {"refused {", "Calling position_change when it is marked as deprecated"});
}

// --- Fonts rebuilt from sprites -----------------------------------------------------------------

// A font made from a sprite is rebuilt from another sprite in place: its
// glyphs are the new sprite's frames (the width of a text and its height
// follow), its index and name stay. A sprite that does not exist is
// refused and leaves the font as it was; a font that does not exist
// raises the reference error.
TEST_F(RecheckLastGames, FontsAreReplacedFromSprites)
{
    const std::string width = Call("string_width", {S("abc")}), height = Call("string_height", {S("abc")});
    const std::string measured = Add(Add(Str(width), S(",")), Str(height));
    const std::vector<PrintedRow> rows = {
        Step(SetVar("f", Call("font_add_sprite", {N(1), N('a'), N(0), N(1)})) + Do(Call("draw_set_font", {Var("f")})) +
             SetVar("name", Call("font_get_name", {Var("f")}))),
        {"added", measured, "27,8"},
        {"replaced", Call("font_replace_sprite", {Var("f"), N(2), N('a'), N(0), N(2)}), "1"},
        {"new glyphs", measured, "18,6"},
        {"same name", Call("font_get_name", {Var("f")}) + Var("name") + "set.v.v {eq}\nconv.b.v\n", "1"},
        Step(Try(Say("refused result", {Call("font_replace_sprite", {Var("f"), N(9), N('a'), N(0), N(2)})}), "no sprite")),
        {"kept", measured, "18,6"},
        {"replaced by mapping", Call("font_replace_sprite_ext", {Var("f"), N(1), S("cab"), N(0), N(0)}), "1"},
        {"mapped glyphs", measured, "24,8"},
        Step(Try(Say("refused ext", {Call("font_replace_sprite_ext", {Var("f"), N(9), S("a"), N(0), N(0)})}), "ext no sprite")),
        Step(Try(Say("refused font", {Call("font_replace_sprite", {N(40), N(1), N('a'), N(0), N(0)})}), "no font")),
    };
    const ProgramRun run = Play("sprite s0 4 4 frames=1\nsprite s_wide 8 8 frames=3\nsprite s_narrow 4 6 frames=3\n", rows);
    ExpectPrinted(run, rows,
                  {"no sprite {", "ext no sprite {", "Trying to replace font from non-existing sprite.",
                   "font_replace_sprite argument 1 invalid reference to (font) - requested 40 max is 1"});
    EXPECT_EQ(std::string::npos, run.out.find("refused")) << run.out;
}

// --- GIFs finished into a buffer ----------------------------------------------------------------

std::vector<uint8_t> Base64Decode(const std::string& text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int32_t count = 0;
    for (char c : text) {
        const size_t v = kDigits.find(c);
        if (v == std::string::npos) continue;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if ((count += 6) >= 8) bytes.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
    }
    return bytes;
}

// What the blocks of a GIF stream hold: its frames' delays and the first
// entry of each frame's local colour table, the extensions seen before
// each frame, and whether the trailer ends the stream.
struct GifBlocks {
    std::vector<int32_t> delays;
    std::vector<uint32_t> firstColours;
    std::vector<std::string> extensions;  // per frame, e.g. "NETSCAPE2.0,F9"
    bool trailerLast = false;
};

size_t SkipSubBlocks(const std::vector<uint8_t>& g, size_t at)
{
    while (at < g.size() && g[at]) at += g[at] + 1u;
    return at + 1;
}

GifBlocks WalkGif(const std::vector<uint8_t>& g)
{
    GifBlocks blocks;
    if (g.size() < 13) return blocks;
    size_t at = 13 + ((g[10] & 0x80) ? 3u << ((g[10] & 7) + 1) : 0u);
    std::string seen;
    while (at < g.size()) {
        if (g[at] == 0x3B) {
            blocks.trailerLast = at + 1 == g.size();
            break;
        }
        if (g[at] == 0x21 && at + 2 < g.size()) {
            const uint8_t label = g[at + 1];
            if (label == 0xFF) seen += std::string(reinterpret_cast<const char*>(&g[at + 3]), 11) + ",";
            if (label == 0xF9) {
                seen += "F9";
                blocks.delays.push_back(g[at + 4] | g[at + 5] << 8);
            }
            at = SkipSubBlocks(g, at + 2);
        } else if (g[at] == 0x2C && at + 10 < g.size()) {
            const uint8_t flags = g[at + 9];
            at += 10;
            blocks.firstColours.push_back(static_cast<uint32_t>(g[at] << 16 | g[at + 1] << 8 | g[at + 2]));
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            at = SkipSubBlocks(g, at + 1);
            blocks.extensions.push_back(seen);
            seen.clear();
        } else {
            break;
        }
    }
    return blocks;
}

// Two frames in the fixed palette, a red surface with a delay of 300 and
// a blue one with 7, finished into a buffer: the buffer holds a whole
// GIF89a stream of the open size, each frame with its looping block and
// delay, and outlives the GIF (saving it again gives -1).
TEST_F(RecheckLastGames, AGifFinishedIntoABufferHoldsEveryFrame)
{
    const std::string buf = Var("buf");
    const auto byte = [&](int32_t at) { return Call("buffer_peek", {buf, N(at), N(1)}); };
    const auto u16 = [&](int32_t at) { return Call("buffer_peek", {buf, N(at), N(3)}); };
    std::string header = Call("chr", {byte(0)});
    for (int32_t i = 1; i < 6; ++i) header = Add(header, Call("chr", {byte(i)}));
    const auto fill = [](double colour) {
        return Do(Call("surface_set_target", {Var("s")})) + Do(Call("draw_clear", {N(colour)})) + Do(Call("surface_reset_target"));
    };
    const std::vector<PrintedRow> rows = {
        Step(SetVar("s", Call("surface_create", {N(24), N(16)})) + SetVar("gif", Call("gif_open", {N(24), N(16)}))),
        Step(fill(0x0000FF)),
        {"red frame", Call("gif_add_surface", {Var("gif"), Var("s"), N(300), N(0), N(0), N(0)}), "0"},
        Step(fill(0xFF0000)),
        {"blue frame", Call("gif_add_surface", {Var("gif"), Var("s"), N(7), N(0), N(0), N(0)}), "0"},
        Step(SetVar("buf", Call("gif_save_buffer", {Var("gif")}))),
        {"exists", Call("buffer_exists", {buf}), "1"},
        {"header", header, "GIF89a"},
        {"screen", Add(Add(Str(u16(6)), S("x")), Str(u16(8))), "24x16"},
        {"again", Call("gif_save_buffer", {Var("gif")}), "-1"},
        {"unknown", Call("gif_save_buffer", {N(5)}), "-1"},
        Step(Say("bytes", {Call("buffer_tell", {buf})}) +
             Say("stream", {Call("buffer_base64_encode", {buf, N(0), Call("buffer_tell", {buf})})})),
    };
    const ProgramRun run = Play("", rows);
    ExpectPrinted(run, rows, {});
    const size_t at = run.out.find("stream ");
    ASSERT_NE(std::string::npos, at) << run.out;
    const std::vector<uint8_t> gif = Base64Decode(run.out.substr(at + 7, run.out.find('\n', at) - at - 7));
    EXPECT_NE(std::string::npos, run.out.find("bytes " + std::to_string(gif.size()) + "\n")) << run.out;
    const GifBlocks blocks = WalkGif(gif);
    EXPECT_EQ((std::vector<int32_t>{300, 7}), blocks.delays);
    // Red is entry 224 of the fixed palette, blue entry 3: each frame's
    // local table is the fixed palette, whose entry 0 is (15, 15, 31).
    EXPECT_EQ((std::vector<uint32_t>{0x0F0F1F, 0x0F0F1F}), blocks.firstColours);
    EXPECT_EQ((std::vector<std::string>{"NETSCAPE2.0,F9", "NETSCAPE2.0,F9"}), blocks.extensions);
    EXPECT_TRUE(blocks.trailerLast) << run.out;
}

// --- Messages and moments under ping-pong playback ---------------------------------------------

// A sequence of 10 frames played back and forth, 3 frames a step, with
// message keyframes at 0.5, 4.5 and 9.5 and a moment at 9.5 (each lasting
// no time): each step sends what the head crossed, in the order of
// travel, once; at the turn at the end the keyframe near the end is
// crossed going out and again coming back, and at the turn at the start
// likewise.
TEST_F(RecheckLastGames, PingPongPlaybackSendsTheKeyframesItCrosses)
{
    const std::string element = "push.v $e$ {global}\nconv.v.v\n", frame = "push.v $f$ {global}\n";
    const std::string create =
        Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(0)}) + "pop.v.v $e$ {global}\n" + N(0) +
        "pop.v.v $f$ {global}\n";
    const std::string step = Add(frame, N(1)) + "pop.v.v $f$ {global}\n" +
                             Say("h", {frame, Call("layer_sequence_get_headpos", {element}),
                                       Call("layer_sequence_get_headdir", {element})}) +
                             If(frame, N(9), Do(Call("game_end")));
    Write("t.win", "project Test\nspeed 60\nsequence s_pong 10 loopmode=2 speed=3 speedtype=1\n"
                   "sequence-message 0.5 a\nsequence-message 4.5 b\nsequence-message 9.5 c\n"
                   "sequence-moment 9.5 vxl_Script_at_end\n"
                   "script at_end\n" + Say("moment", {Var("headPosition")}) +
                   "end\ncode hear\n" + Say("msg", {Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("message")})}) +
                   "end\ncode ctl_create\n" + create + "end\ncode ctl_step\n" + step +
                   "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nevent 7 76 hear\n"
                   "room r0\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("msg a\nh 1 3 1\n"
              "msg b\nh 2 6 1\n"
              "h 3 9 1\n"
              // 9 to the end and back to 8: c going out, c coming back.
              "msg c\nmsg c\nmoment 8\nmoment 8\nh 4 8 -1\n"
              "h 5 5 -1\n"
              "msg b\nh 6 2 -1\n"
              // 2 to the start and back to 1: a both ways.
              "msg a\nmsg a\nh 7 1 1\n"
              "h 8 4 1\n"
              "msg b\nh 9 7 1\n",
              PrintedLines(run.out, {"h", "msg", "moment"}))
        << run.out;
}

// --- Key map, clears and devices without a device ----------------------------------------------

// With A mapped to B, an A pressed is seen as B (held, pressed and as the
// last key); the map reads back, a key outside 0-255 reads as itself, and
// unsetting restores A. keyboard_clear forgets one held key, io_clear every
// one. Devices beyond the ten report no button held, button 0 ("none")
// held, and a raw position of 0.
TEST_F(RecheckLastGames, KeyMapClearsAndDevicesWithoutADevice)
{
    const auto keys = [](double a, double b) {
        return Add(Add(Str(Call("keyboard_check", {N(a)})), S(",")), Str(Call("keyboard_check", {N(b)})));
    };
    const std::vector<PrintedRow> frame1 = {
        Step(Do(Call("keyboard_set_map", {N(65), N(66)})) + Do(Call("keyboard_set_map", {N(300), N(67)}))),
        {"map", Add(Add(Str(Call("keyboard_get_map", {N(65)})), S(",")), Str(Call("keyboard_get_map", {N(300)}))), "66,300"},
        Step(Do(Call("keyboard_key_press", {N(67)})) + Do(Call("keyboard_key_press", {N(65)}))),
        {"devices", Add(Add(Str(Call("device_mouse_check_button", {N(12), N(0)})), S(",")),
                        Add(Add(Str(Call("device_mouse_check_button", {N(12), N(-1)})), S(",")),
                            Add(Add(Str(Call("device_mouse_raw_x", {N(12)})), S(",")), Str(Call("mouse_check_button", {N(0)}))))),
         "1,0,0,1"},
    };
    const std::vector<PrintedRow> frame2 = {
        {"mapped", Add(Add(keys(65, 66), S(",")), Str(Call("keyboard_check_pressed", {N(66)}))), "0,1,1"},
        {"last", "push.v $keyboard_lastkey$ {builtin}\n", "66"},
        {"unmapped C", keys(67, 68), "1,0"},
        Step(Do(Call("keyboard_clear", {N(66)}))),
        {"cleared one", keys(66, 67), "0,1"},
        Step(Do(Call("io_clear"))),
        {"cleared all", Add(Add(keys(66, 67), S(",")), Str(Call("keyboard_check", {N(1)}))), "0,0,0"},
        Step(Do(Call("keyboard_unset_map")) + Do(Call("keyboard_key_release", {N(65)})) +
             Do(Call("keyboard_key_release", {N(67)}))),
        {"unset", Call("keyboard_get_map", {N(65)}), "65"},
    };
    Write("t.win", "project Test\nspeed 60\ncode ctl_create\n" + SetVar("f", N(0)) + "end\ncode ctl_step\n" +
                       SetVar("f", Add(Var("f"), N(1))) + When("f", 1, PrintRows(frame1)) +
                       When("f", 2, PrintRows(frame2) + Do(Call("game_end"))) +
                       "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, frame1, {});
    ExpectPrinted(run, frame2, {});
}

// --- System information and the clipboard ------------------------------------------------------

// os_get_info gives a map the script owns: the adapter's keys, "is64bit"
// 1 and "udid", the machine's id.
TEST_F(RecheckLastGames, SystemInformationMapHasItsKeys)
{
    std::string id = ReadFile("/etc/machine-id");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (id.empty()) GTEST_SKIP() << "no machine id here";
    const std::string info = Var("info");
    const auto at = [&](const char* key) { return Call("ds_map_find_value", {info, S(key)}); };
    const std::vector<PrintedRow> rows = {
        Step(SetVar("info", Call("os_get_info"))),
        {"is64bit", at("is64bit"), "1"},
        {"udid", at("udid"), id},
        {"vendor", Call("typeof", {at("video_adapter_vendorid")}), "number"},
        {"description", Call("typeof", {at("video_adapter_description")}), "string"},
        {"owned", Add(Str(Call("ds_map_destroy", {info})), Str(Call("ds_exists", {info, N(1)}))), "undefined0"},
    };
    const ProgramRun run = Play("", rows);
    ExpectPrinted(run, rows, {});
}

// Under an X server the clipboard holds what the game put there (text
// beyond ASCII included); setting an empty text leaves it empty.
TEST_F(RecheckLastGames, UnderAnXServerTheClipboardHoldsTheText)
{
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << server.Why();
    const std::string both = Add(Add(Str(Call("clipboard_has_text")), S(",")), Call("clipboard_get_text"));
    const std::vector<PrintedRow> rows = {
        Step(Do(Call("clipboard_set_text", {S("d\u00e9j\u00e0 vu")}))),
        {"set", both, "1,d\u00e9j\u00e0 vu"},
        Step(Do(Call("clipboard_set_text", {S("")}))),
        {"emptied", both, "0,"},
    };
    Write("t.win", "project Test\ncode create\n" + PrintRows(rows) + Do(Call("game_end")) +
                       "end\nobject o_ctl\nevent 0 0 create\nroom r0\ninstance o_ctl 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.Display()});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows, {});
}

}  // namespace
}  // namespace recheck_last_games_test
}  // namespace program_test
