// What a game sees of sequence tracks, run through the real program: the
// tracks' script properties with their rules and messages, links and tags
// read from the data file, and the values parameter tracks give a playing
// element's nodes (step and linear channels, colours, a disabled track).
#include "program/PrintedRows.h"
#include "support/CaptureCompare.h"
#include "sequences/SequenceGames.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_sequence_games_test {
namespace {

using Track = GameSequenceTrackDesc;

std::string M(const std::string& value, const char* name) { return Call("variable_struct_get", {value, S(name)}); }
std::string SetM(const std::string& value, const char* name, const std::string& v)
{
    return Do(Call("variable_struct_set", {value, S(name), v}));
}
std::string Arr(const std::vector<std::string>& items) { return Call("@@NewVXLArray@@", items); }
std::string At(const std::string& array, int32_t i) { return Call("array_get", {array, N(i)}); }
std::string Len(const std::string& array) { return Call("array_length", {array}); }
std::string Same(const std::string& a, const std::string& b) { return a + b + "set.v.v {eq}\nconv.b.v\n"; }
std::string Cat(const std::vector<std::string>& values)
{
    std::string text = S("");
    for (size_t i = 0; i < values.size(); ++i) text = Add(i ? Add(text, S(" ")) : text, Str(values[i]));
    return text;
}
std::string NewTrack(int32_t type) { return Call("sequence_track_new", {N(type)}); }
// value.name[index] read, and value.name[index] = v written.
std::string MAt(const std::string& value, const char* name, int32_t index)
{
    return value + "push.i.e " + std::to_string(index) + "\npush.v $" + name + "$ {stacktop, indexed}\n";
}
std::string SetMAt(const std::string& value, const char* name, int32_t index, const std::string& v)
{
    return v + value + "push.i.e " + std::to_string(index) + "\npop.v.v $" + name + "$ {stacktop, indexed}\n";
}

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// A keyframe of a real or colour track: one word per channel.
Track::Keyframe Key(float frame, float length, const std::vector<uint32_t>& channelWords)
{
    Track::Keyframe k{frame, length, false, {}};
    for (size_t c = 0; c < channelWords.size(); ++c)
        k.channels.push_back({{static_cast<uint32_t>(c), channelWords[c], 0u, 0xFFFFFFFFu}});
    return k;
}

Track Parameter(const char* model, const char* name, int32_t paramId, uint32_t interpolation,
                std::vector<Track::Keyframe> keys)
{
    Track t{.model = model, .name = name, .interpolated = true, .interpolation = interpolation};
    t.paramId = paramId;
    t.keyframes = std::move(keys);
    return t;
}

class RecheckSequenceGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& create, const std::string& step, const std::function<void(GameDescription&)>& tweak)
    {
        SequenceGames_Write(Path("g.win"),
                            "project Test\nspeed 60\nsprite spr 4 4 frames=1\nsequence s_tracks 60 speed=1 speedtype=1\n"
                            "code ctl_create\n" + SetVar("f", N(0)) + create + "end\ncode ctl_step\n" +
                                SetVar("f", Add(Var("f"), N(1))) + step +
                                "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n"
                                "room r0\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom-order 0\n",
                            tweak);
        return Run({"-game", "g.win"});
    }
};

// The properties of tracks made by script, and of two read from the data
// file: the second links to the first (track ids count the tracks made, in
// order, from 0) and is disabled by its tag.
TEST_F(RecheckSequenceGames, TrackPropertiesFollowTheirRules)
{
    const std::string r = Var("r"), g = Var("g"), c = Var("c"), kept = M(Call("sequence_get", {N(0)}), "tracks");
    std::vector<std::string> types;
    for (int32_t t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 17, 18, 19}) types.push_back(M(NewTrack(t), "type"));
    const std::vector<PrintedRow> rows = {
        {"types", Cat(types), "1 2 3 4 5 6 7 8 9 10 11 13 14 17 18 19"},
        // Only the interpolated classes have "interpolation", only the clip mask "mask".
        {"class-members", Cat({Call("typeof", {M(NewTrack(1), "interpolation")}), M(NewTrack(3), "interpolation"),
                               M(NewTrack(4), "interpolation"), M(NewTrack(19), "interpolation"), M(NewTrack(8), "mask"),
                               Call("typeof", {M(NewTrack(3), "mask")})}),
         "undefined 0 0 0 -1 undefined"},
        Step(SetVar("r", NewTrack(3)) + SetVar("g", NewTrack(11)) + SetVar("c", NewTrack(8))),
        {"fresh", Cat({Add(S("'"), Add(M(r, "name"), S("'"))), M(r, "subType"), M(r, "traits"), M(r, "visible"),
                       M(r, "enabled"), M(r, "linked"), M(r, "linkedTrack"), M(r, "interpolation")}),
         "'' 0 0 1 1 0 -1 0"},
        Step(SetM(r, "name", S("scale"))),
        {"name-scale", M(r, "subType"), "15"},
        Step(SetM(r, "name", S("Position"))),
        {"name-position", Cat({M(r, "name"), M(r, "subType")}), "Position 14"},
        Step(SetM(r, "name", S("image_angle")) + SetM(r, "traits", N(5))),
        {"name-angle", Cat({M(r, "subType"), M(r, "traits")}), "8 5"},
        Step(SetM(r, "visible", N(0)) + SetM(r, "visible", N(0))),
        {"hidden", M(r, "visible"), "0"},
        Step(SetM(r, "visible", N(1)) + SetM(r, "enabled", N(0))),
        {"shown-disabled", Cat({M(r, "visible"), M(r, "enabled")}), "1 0"},
        Step(SetM(r, "interpolation", N(1)) + SetM(r, "interpolation", N(2)) + SetM(r, "interpolation", N(-1))),
        {"interpolation", M(r, "interpolation"), "1"},
        {"keyframes", Cat({M(g, "keyframes"), Len(M(r, "keyframes"))}), "-1 0"},
        Step(SetM(g, "tracks", Arr({r, c}))),
        {"tracks", Cat({Len(M(g, "tracks")), Same(At(M(g, "tracks"), 0), r), Same(At(M(g, "tracks"), 1), c)}), "2 1 1"},
        Step(Try(SetM(g, "tracks", Arr({r, N(5)})), "not-a-track") + SetM(g, "tracks", N(5))),
        {"tracks-kept", Len(M(g, "tracks")), "2"},
        Step(SetVar("m1", NewTrack(9)) + SetVar("m2", NewTrack(9)) + SetVar("s", NewTrack(10))),
        {"no-mask", Cat({M(c, "mask"), M(c, "subject")}), "-1 -1"},
        Step(Try(SetM(c, "mask", Var("s")), "mask-refused") + Try(SetM(c, "subject", Var("m1")), "subject-refused") +
             SetM(c, "mask", Var("m1")) + SetM(c, "mask", Var("m2")) + SetM(c, "subject", Var("s"))),
        // A second mask takes the first one's place; a new subject goes first.
        {"roles", Cat({Same(M(c, "mask"), Var("m2")), Same(M(c, "subject"), Var("s")), Len(M(c, "tracks")),
                       Same(At(M(c, "tracks"), 0), Var("s")), Same(At(M(c, "tracks"), 1), Var("m2"))}),
         "1 1 2 1 1"},
        Step(Try(SetM(g, "keyframes", Arr({})), "no-store") + Try(SetM(r, "keyframes", Arr({N(5)})), "not-a-keyframe") +
             SetM(r, "keyframes", Arr({Call("sequence_keyframe_new", {N(3)}), Call("sequence_keyframe_new", {N(3)})}))),
        {"keyframes-set", Len(M(r, "keyframes")), "2"},
        // One element by index: read, but never written.
        {"indexed", Cat({Same(MAt(g, "tracks", 1), c), Same(MAt(r, "keyframes", 1), At(M(r, "keyframes"), 1))}), "1 1"},
        Step(Try(Do(MAt(g, "tracks", 5)), "track-index") + Try(Do(MAt(r, "keyframes", 2)), "keyframe-index") +
             Try(Do(MAt(r, "type", 0)), "not-an-array") + Try(SetMAt(g, "tracks", 0, r), "set-track") +
             Try(SetMAt(r, "keyframes", 0, N(1)), "set-keyframe")),
        // The list runs against the file's order: the second track first.
        {"data-link", Cat({M(At(kept, 0), "linked"), Same(M(At(kept, 0), "linkedTrack"), At(kept, 1)),
                           Len(M(At(kept, 0), "keyframes")), M(At(kept, 0), "enabled"), M(At(kept, 1), "linked")}),
         "1 1 2 0 0"},
    };
    const ProgramRun run = Play(PrintRows(rows) + Do(Call("game_end")), "", [](GameDescription& game) {
        Track first = Parameter("VXRealTrack", "position", 14, 0, {Key(0, 1, {Bits(1)}), Key(10, 1, {Bits(2)})});
        Track second = Parameter("VXRealTrack", "position", 14, 0, {});
        second.tags = {{0u, 0u}, {2u, 0u}};
        game.sequences[0].tracks = {first, second};
    });
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    ExpectPrinted(run, rows,
                  {"Trying to set interpolation property of track to out-of-bounds value 2.000000\n",
                   "Trying to set interpolation property of track to out-of-bounds value -1.000000\n",
                   "not-a-track ", "Entry 1 in array passed to tracks property is not a track",
                   "mask-refused ", "Attempting to set mask track to an invalid value",
                   "subject-refused ", "Attempting to set subject track to an invalid value",
                   "no-store ", "Track data is corrupted",
                   "not-a-keyframe ", "Invalid value found in keyframe array passed to keyframes property",
                   "track-index ", "trying to access index 5 from an array with 2 elements",
                   "keyframe-index ", "trying to access index 2 from an array with 2 elements",
                   "not-an-array ", "trying to index a property which is not an array",
                   "set-track ", "Can't currently set an individual element of the tracks property",
                   "set-keyframe ", "Can't currently set an individual element of the keyframes property"});
}

// An element held at head 10 of a graphic track with parameter tracks: a
// step position track holds its earlier keyframe's value, a linear rotation
// track gives the value between its keyframes, a colour track's packed
// colour (alpha and red full) becomes the multiply [1, 1, 0, 0], and a
// disabled scale track leaves the scale at 1; on a linear origin track a
// keyframe stretched to the next one holds its value up to it.
TEST_F(RecheckSequenceGames, ParameterTracksGiveTheirChannelsValues)
{
    const std::string node = At(M(Call("layer_sequence_get_instance", {Var("e")}), "activeTracks"), 0);
    const std::string step =
        When("f", 3, Say("m", {Cat({M(node, "posx"), M(node, "posy"), M(node, "rotation"), M(node, "scalex"),
                                    M(node, "xorigin"), Cat({At(M(node, "colourmultiply"), 0), At(M(node, "colourmultiply"), 1),
                                                          At(M(node, "colourmultiply"), 2), At(M(node, "colourmultiply"), 3)})})}) +
                         Do(Call("game_end")));
    const std::string create = SetVar("e", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(0)})) +
                               Do(Call("layer_sequence_headpos", {Var("e"), N(10)})) +
                               Do(Call("layer_sequence_pause", {Var("e")}));
    const ProgramRun run = Play(create, step, [](GameDescription& game) {
        Track graphic{.model = "VXGraphicTrack", .name = "g"};
        graphic.keyframes.push_back({0, 60, false, {{{0u, 0u}}}});
        Track scale = Parameter("VXRealTrack", "scale", 15, 1, {Key(0, 1, {Bits(5), Bits(5)})});
        scale.tags = {{2u, 0u}};
        Track origin = Parameter("VXRealTrack", "origin", 16, 1, {Key(0, 1, {Bits(7), Bits(7)}), Key(30, 1, {Bits(9), Bits(9)})});
        origin.keyframes[0].stretch = true;
        graphic.subTracks = {
            Parameter("VXRealTrack", "position", 14, 0, {Key(0, 1, {Bits(10), Bits(1)}), Key(20, 1, {Bits(30), Bits(3)})}),
            Parameter("VXRealTrack", "rotation", 8, 1, {Key(0, 1, {Bits(0)}), Key(20, 1, {Bits(40)})}),
            Parameter("VXColourTrack", "blend_multiply", 10, 0, {Key(0, 1, {0xFF0000FFu})}),
            scale,
            origin,
        };
        game.sequences[0].tracks = {graphic};
    });
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("m 10 1 20 1 7 1 1 0 0\n")) << run.out;
}

// --- Text tracks ------------------------------------------------------------------------------

// A text track's keyframe: the text, then wrap, alignment and font.
Track TextTrack(const char* name, const char* text, bool wrap, float x, float y)
{
    Track t{.model = "VXTextTrack", .name = name};
    Track::Channel c;
    c.words = {0u};
    c.text = text;
    c.wordsAfterText = {wrap ? 1u : 0u, 0u, 0u};
    t.keyframes.push_back({0, 60, false, {c}});
    t.subTracks = {Parameter("VXRealTrack", "position", 14, 0, {Key(0, 1, {Bits(x), Bits(y)})}),
                   Parameter("VXRealTrack", "frameSize", 20, 0, {Key(0, 1, {Bits(10), Bits(10)})})};
    return t;
}

constexpr int32_t kShotW = 80, kShotH = 80;

// Text tracks of an element at (40, 30) in a font of 6 x 8 block glyphs
// that advance 8 (a space 4) and lines 8 high, with a 10 x 10 frame. A
// track's lines are placed a line height below their top (the font has no
// ascender). Without wrapping "AA" is drawn whole past the frame; wrapped,
// "A A A" falls into lines cut at the frame's edge plus one (rows 0 to 10
// of the track, 30 lower); a wrapped "A", whose one line fits the frame,
// is not clipped though its glyph reaches past the frame. The game's draw
// font, colour and alpha are as it set them afterwards. At two window
// sizes.
TEST_F(RecheckSequenceGames, TextTracksPlaceTheirGlyphsAndClipToTheirFrame)
{
    RgbaPicture model{kShotW, kShotH, std::vector<uint8_t>(size_t(kShotW) * kShotH * 4)};
    const auto glyph = [](int32_t x, int32_t y, int32_t left, int32_t top, int32_t bottom) {
        return x >= left && x < left + 6 && y >= top && y < bottom;
    };
    for (int32_t y = 0; y < kShotH; ++y)
        for (int32_t x = 0; x < kShotW; ++x) {
            const bool lit = glyph(x, y, 40, 38, 46) || glyph(x, y, 48, 38, 46) || glyph(x, y, 40, 68, 71) ||
                             glyph(x, y, 60, 68, 76);
            for (int c = 0; c < 4; ++c) model.rgba[(size_t(y) * kShotW + x) * 4 + c] = lit || c == 3 ? 255 : 0;
        }
    const std::string state = Say("state", {Call("draw_get_colour"), Call("draw_get_alpha"), Call("draw_get_font")});
    for (const auto& [w, h] : {std::pair{160, 120}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string width = std::to_string(w), height = std::to_string(h);
        const std::string create = Do(Call("layer_sequence_create", {S("Ctl"), N(40), N(30), N(0)})) +
                                   Do(Call("draw_set_colour", {N(255)})) + Do(Call("draw_set_alpha", {N(0.5)})) +
                                   Do(Call("draw_set_font", {N(-1)}));
        const std::string step =
            When("f", 3, Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(kShotW), N(kShotH)})) + state +
                             Do(Call("game_end")));
        SequenceGames_Write(
            Path("g.win"),
            "project Test\nspeed 60\nwindow " + width + " " + height +
                " 0\nfont f_block line=8 image=32x16\nglyph 65 1 1 6 8 8\nglyph 32 0 0 0 0 4\n"
                "sequence s_text 60\ncode ctl_create\n" + SetVar("f", N(0)) + create + "end\ncode ctl_step\n" +
                SetVar("f", Add(Var("f"), N(1))) + step +
                "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nroom r0 width=" + width + " height=" + height +
                "\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom-order 0\n",
            [](GameDescription& game) {
                game.sequences[0].tracks = {TextTrack("plain", "AA", false, 0, 0), TextTrack("wrapped", "A A A", true, 0, 30),
                                            TextTrack("fitting", "A", true, 20, 30)};
            });
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), model, CaptureMatch::Exact)) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("state 255 0.50 ref font -1\n")) << run.out;
        std::remove(InSaveArea("shot.png").c_str());
    }
}

// A graphic track of a four-frame sprite (red, green, blue, yellow; one
// frame a sequence frame) held at head 10: without an image-speed track it
// shows frame 10 mod 4 (blue); with a linear image-speed track rising from
// 0 at frame 0 to 1 at frame 10 it shows the frames the speed added up to,
// 5 (green); with the same keyframes stepped, 0 (red). At two window sizes.
TEST_F(RecheckSequenceGames, ImageSpeedTracksAddUpTheirFrames)
{
    const uint32_t colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
    std::string sprite = "sprite spr4 4 4 playback=1 playback-type=1\n";
    for (uint32_t c : colours) {
        sprite += "frame";
        for (int i = 0; i < 16; ++i) sprite += " " + std::to_string(c);
        sprite += "\n";
    }
    struct Case {
        const char* what;
        int32_t speedTrack;  // -1 none, else its interpolation
        uint32_t colour;
    } const cases[] = {{"no speed track", -1, colours[2]}, {"linear", 1, colours[1]}, {"stepped", 0, colours[0]}};
    for (const Case& c : cases) {
        for (const auto& [w, h] : {std::pair{160, 120}, std::pair{400, 300}}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(w) + " x " + std::to_string(h));
            const std::string width = std::to_string(w), height = std::to_string(h);
            const std::string create = SetVar("e", Call("layer_sequence_create", {S("Ctl"), N(20), N(20), N(0)})) +
                                       Do(Call("layer_sequence_headpos", {Var("e"), N(10)})) +
                                       Do(Call("layer_sequence_pause", {Var("e")}));
            const std::string step =
                When("f", 3, Do(Call("screen_save_part", {S("shot.png"), N(0), N(0), N(40), N(40)})) + Do(Call("game_end")));
            SequenceGames_Write(
                Path("g.win"),
                "project Test\nspeed 60\nwindow " + width + " " + height + " 0\n" + sprite +
                    "sequence s_speed 60 speed=1 speedtype=1\ncode ctl_create\n" + SetVar("f", N(0)) + create +
                    "end\ncode ctl_step\n" + SetVar("f", Add(Var("f"), N(1))) + step +
                    "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nroom r0 width=" + width +
                    " height=" + height + "\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom-order 0\n",
                [&c](GameDescription& game) {
                    Track graphic{.model = "VXGraphicTrack", .name = "g"};
                    graphic.keyframes.push_back({0, 60, false, {{{0u, 0u}}}});
                    if (c.speedTrack >= 0)
                        graphic.subTracks = {Parameter("VXRealTrack", "image_speed", 17, uint32_t(c.speedTrack),
                                                       {Key(0, 1, {Bits(0)}), Key(10, 1, {Bits(1)})})};
                    game.sequences[0].tracks = {graphic};
                });
            const ProgramRun run = Run({"-game", "g.win"});
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            const RgbaPicture shot = LoadPngPicture(InSaveArea("shot.png"));
            ASSERT_EQ(40, shot.width) << run.out;
            EXPECT_EQ(c.colour, shot.At(21, 21));
            EXPECT_EQ(0xFF000000u, shot.At(25, 21));
            std::remove(InSaveArea("shot.png").c_str());
        }
    }
}

}  // namespace
}  // namespace recheck_sequence_games_test
}  // namespace program_test
