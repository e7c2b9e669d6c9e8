// Sequence elements drawn by the real program, captured with screen_save:
// graphic tracks placed by the element and the sequence's origin (a nested
// sequence's origin not applied to its tracks), the image-index channel's
// frame, a hidden track that keeps its node, an instance track's instance
// drawing itself, a particle track's system, a text track in a font that
// names none, and clip masks (a subject
// outside its mask, a partly covered one, clip masks nested in a subject
// and in a mask with tracks after them); a stencil probe drawn after the
// elements finds the stencil back at 0 everywhere.
#include "program/RunProgram.h"
#include "program/ScriptText.h"
#include "sequences/SequenceGames.h"

#include "support/CaptureCompare.h"

#include <array>

namespace program_test {
namespace sequence_draw_program_test {
namespace {

std::string Global(const char* name) { return "push.v $" + std::string(name) + "$ {global}\nconv.v.v\n"; }

// Counts the frames; saves the first frame's picture and then the second's,
// over which the draw-end event drew magenta where the stencil reads 0.
std::string Controller(const std::string& first, const std::string& second)
{
    const std::string probe = Do(Call("gpu_set_stencil_enable", {N(1)})) + Do(Call("gpu_set_stencil_func", {N(3)})) +
                              Do(Call("gpu_set_stencil_ref", {N(0)})) +
                              Do(Call("draw_rectangle_colour", {N(0), N(0), N(640), N(480), N(0xFF00FF),
                                                                N(0xFF00FF), N(0xFF00FF), N(0xFF00FF), N(0)})) +
                              Do(Call("gpu_set_stencil_enable", {N(0)}));
    return "code ctl_create\n" + SetVar("z", N(0)) + "push.d 0\nconv.d.v\npop.v.v $f$ {global}\nend\n"
           "code ctl_step\npush.v $f$ {global}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {global}\n" +
           If(Global("f"), N(2), Do(Call("screen_save", {S(first)}))) +
           If(Global("f"), N(3), Do(Call("screen_save", {S(second)})) + Do(Call("game_end"))) + "end\n" +
           "code ctl_drawend\n" + If(Global("f"), N(2), probe) + "end\n"
           "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nevent 8 73 ctl_drawend\n";
}

// Sprites: 0 red, 1 green (4 x 4), 2 four 4 x 4 frames (red, green, blue,
// yellow), 3 an 8 x 8 and 5 a 32 x 32 white mask, 4 a 16 x 16 blue.
const char* kSprites =
    "sprite spr_red 4 4 frames=1 colour=0xFF0000FF\n"
    "sprite spr_green 4 4 frames=1 colour=0xFF00FF00\n"
    "sprite spr_four 4 4\n"
    "row rrrr\nrow rrrr\nrow rrrr\nrow rrrr\nrow gggg\nrow gggg\nrow gggg\nrow gggg\n"
    "row bbbb\nrow bbbb\nrow bbbb\nrow bbbb\nrow yyyy\nrow yyyy\nrow yyyy\nrow yyyy\n"
    "sprite spr_mask 8 8 frames=1 colour=0xFFFFFFFF\n"
    "sprite spr_blue 16 16 frames=1 colour=0xFFFF0000\n"
    "sprite spr_big 32 32 frames=1 colour=0xFFFFFFFF\n";

// A graphic track of the sprite over the whole sequence, at a position.
std::string Graphic(int depth, int sprite, int x = 0, int y = 0)
{
    std::string t = "sequence-track " + std::to_string(depth) + " VXGraphicTrack g\nsequence-key 0 60 0=" +
                    std::to_string(sprite) + "\n";
    if (x != 0 || y != 0)
        t += "sequence-track " + std::to_string(depth + 1) + " VXRealTrack position param=14\nsequence-key 0 60 0=" +
             std::to_string(x) + ".0,0,-1 1=" + std::to_string(y) + ".0,0,-1\n";
    return t;
}

std::string Sequence(const char* name, const std::string& tracks, const char* keys = "")
{
    return std::string("sequence ") + name + " 60 speed=1 speedtype=1 " + keys + "\n" + tracks;
}

// A clip mask at the depth: its mask and subject, each holding tracks one
// level deeper.
std::string ClipMask(int depth, const std::string& mask, const std::string& subject)
{
    const std::string d = std::to_string(depth), d1 = std::to_string(depth + 1);
    return "sequence-track " + d + " VXClipMaskTrack clip\nsequence-track " + d1 + " VXClipMask_Mask mask\n" + mask +
           "sequence-track " + d1 + " VXClipMask_Subject subject\n" + subject;
}

const char* kSequences[] = {
    "s_origin", "s_inner", "s_outer", "s_index", "s_hidden", "s_clip", "s_nested", "s_inmask", "s_actor", "s_fx", "s_text",
};

std::string Game(const std::string& first, const std::string& second)
{
    std::string text = std::string("project Test\nspeed 60\n") + kSprites + Controller(first, second);
    text += Sequence(kSequences[0], Graphic(0, 0), "xorigin=10 yorigin=20");
    text += Sequence(kSequences[1], Graphic(0, 1), "xorigin=5 yorigin=5");
    text += Sequence(kSequences[2], "sequence-track 0 VXSequenceTrack n\nsequence-key 0 60 0=1\n");
    text += Sequence(kSequences[3], Graphic(0, 2) + "sequence-track 1 VXRealTrack image_index param=18\n"
                                                    "sequence-key 0 60 0=7.6,0,-1\n");
    // Tracks are listed in reverse: the hidden one comes first.
    text += Sequence(kSequences[4], Graphic(0, 1, 40, 0) + "sequence-track 0 VXGraphicTrack h hidden\n"
                                                           "sequence-key 0 60 0=0\n");
    text += Sequence(kSequences[5], ClipMask(0, Graphic(2, 3), Graphic(2, 0, 20, 0) + Graphic(2, 4, 4, 0)));
    // The subject's green track is listed after the inner clip mask.
    text += Sequence(kSequences[6],
                     ClipMask(0, Graphic(2, 5), Graphic(2, 1, 20, 20) + ClipMask(2, Graphic(4, 3), Graphic(4, 4))));
    // A clip mask in the mask, listed before the mask's square at (20, 20).
    text += Sequence(kSequences[7], ClipMask(0, Graphic(2, 3, 20, 20) + ClipMask(2, Graphic(4, 3), Graphic(4, 4)),
                                             Graphic(2, 5)));
    // An instance track's instance of o_actor (the green sprite), 30 along.
    text += Sequence(kSequences[8], "sequence-track 0 VXInstanceTrack actor\nsequence-key 0 60 0=1\n"
                                    "sequence-track 1 VXRealTrack position param=14\n"
                                    "sequence-key 0 60 0=30.0,0,-1 1=0.0,0,-1\n");
    text += "object o_actor sprite=1\n";
    // A particle track's system: a burst of yellow particles round its origin.
    text += "particle-template spray mode=1 number=20 w=20 h=20 life=100 colour=0xFF00FFFF\n"
            "particle-system ps_spray templates=0\n";
    text += Sequence(kSequences[9], "sequence-track 0 VXParticleTrack fx\nsequence-key 0 60 0=0\n");
    text += Sequence(kSequences[10], "");  // its text track comes from the test
    text += "room r0 width=640 height=480\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\n"
            "layer Seqs 2 type=3 depth=-10\n"
            "layer-sequence e0 0 100 50\nlayer-sequence e1 2 200 50\nlayer-sequence e2 3 300 50\n"
            "layer-sequence e3 4 400 50\nlayer-sequence e4 5 100 200\nlayer-sequence e5 6 300 200\n"
            "layer-sequence e6 7 500 200\nlayer-sequence e7 8 100 300\nlayer-sequence e8 9 500 400\n"
            "layer-sequence e9 10 300 400\n"
            "room-order 0\n";
    return text;
}

std::array<int, 3> At(const RgbaPicture& p, int x, int y)
{
    const uint8_t* c = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    return {c[0], c[1], c[2]};
}

TEST_F(ProgramTest, SequenceElementsDrawTheirTracks)
{
    SequenceGames_Write(Path("g.win"), Game("first.png", "second.png"), [](GameDescription& game) {
        // "AAAA" in font 999, which names none: the built-in font draws it.
        GameSequenceTrackDesc t;
        t.model = "VXTextTrack", t.name = "words";
        GameSequenceTrackDesc::Channel c;
        c.words = {0u};
        c.text = "AAAA";
        c.wordsAfterText = {0u, 0u, 999u};
        t.keyframes.push_back({0, 60, false, {c}});
        game.sequences[10].tracks.push_back(t);
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const RgbaPicture shot = LoadPngPicture(InSaveArea("first.png"));
    ASSERT_EQ(640, shot.width) << run.out;
    constexpr std::array<int, 3> kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
        kYellow{0xF0, 0xE0, 0x40}, kWhite{255, 255, 255};
    struct Case {
        const char* what;
        int x, y;
        std::array<int, 3> colour;
    } cases[] = {
        {"element (100, 50) less the origin (10, 20): the top-left", 90, 30, kRed},
        {"... and the bottom-right", 93, 33, kRed},
        {"... nothing left of it", 89, 30, kBlack},
        {"a nested sequence's origin is not applied to its tracks", 200, 50, kGreen},
        {"... nor twice", 196, 46, kBlack},
        {"image index 7.6 on four frames: the last", 301, 51, kYellow},
        {"the track after a hidden one at its own position", 440, 50, kGreen},
        {"the hidden track draws nothing", 401, 51, kBlack},
        {"the subject inside its mask", 104, 200, kBlue},
        {"... clipped at the mask's edge", 108, 200, kBlack},
        {"a subject outside its mask draws nothing", 121, 201, kBlack},
        {"the mask draws no colour", 101, 201, kBlack},
        {"a nested clip mask's subject inside both masks", 301, 201, kBlue},
        {"... clipped by the inner mask", 309, 201, kBlack},
        {"the outer subject's track after the nested clip mask", 321, 221, kGreen},
        {"the mask's square drawn after a clip mask inside the mask", 521, 221, kWhite},
        {"... and only there", 529, 221, kBlack},
        {"an instance track's instance draws itself where the track put it", 131, 301, kGreen},
    };
    for (const Case& c : cases) EXPECT_EQ(c.colour, At(shot, c.x, c.y)) << c.what;
    int yellow = 0;
    for (int y = 360; y < 440; ++y)
        for (int x = 460; x < 540; ++x) yellow += At(shot, x, y)[0] > 0 && At(shot, x, y)[2] == 0;
    EXPECT_GT(yellow, 0) << "a particle track's system is drawn";
    int white = 0;
    for (int y = 400; y < 450; ++y)
        for (int x = 300; x < 360; ++x) white += At(shot, x, y) == kWhite;
    EXPECT_GT(white, 20) << "a text track's text in the built-in font";

    // Everything the elements drew is covered: the stencil is 0 everywhere.
    const RgbaPicture probed = LoadPngPicture(InSaveArea("second.png"));
    ASSERT_EQ(640, probed.width);
    size_t unprobed = 0;
    for (int y = 0; y < probed.height; ++y)
        for (int x = 0; x < probed.width; ++x) unprobed += At(probed, x, y) != std::array<int, 3>{255, 0, 255};
    EXPECT_EQ(0u, unprobed);
}

}  // namespace
}  // namespace sequence_draw_program_test
}  // namespace program_test
