// Track evaluation through the real program, counted in frames: the
// element's blend and a node's colour multiply on an instance track's
// instance, an override by an existing instance (driven, not owned), a
// nested sequence's keyframe span and local head, particle tracks (a
// keyframe change re-creates the system, a loop wrap bursts again), a NaN
// rotation refused, a long instance track showing one instance a frame, and
// tracks changed by game code between two elements' updates.
#include "program/PrintedRows.h"
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "sequences/SequenceGames.h"

#include <array>
#include <cstring>
#include <sstream>

namespace program_test {
namespace sequence_evaluation_program_test {
namespace {

using Track = GameSequenceTrackDesc;

std::string Global(const char* name) { return "push.v $" + std::string(name) + "$ {global}\nconv.v.v\n"; }
std::string SetGlobal(const char* name, const std::string& v) { return v + "pop.v.v $" + std::string(name) + "$ {global}\n"; }
std::string Member(const std::string& value, const char* name) { return Call("variable_struct_get", {value, S(name)}); }
std::string Instance(const char* element) { return Call("layer_sequence_get_instance", {Global(element)}); }
// The element's n-th top-level node.
std::string Node(const char* element, int n = 0)
{
    return Call("array_get", {Member(Instance(element), "activeTracks"), N(n)});
}
std::string Of(const std::string& instance, const char* variable)
{
    return Call("variable_instance_get", {instance, S(variable)});
}
std::string Frame() { return Global("f"); }

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

Track Keyed(const char* model, std::vector<std::array<float, 3>> keys)  // frame, length, index
{
    Track t{.model = model, .name = "t"};
    for (const auto& [frame, length, index] : keys)
        t.keyframes.push_back({frame, length, false, {{{0u, static_cast<uint32_t>(index)}}}});
    return t;
}

// A linear "position" track from (0, 0) at frame 0 to (x, 0) at `at`.
Track Position(float at, float x)
{
    Track t{.model = "VXRealTrack", .name = "position", .interpolated = true, .interpolation = 1};
    t.paramId = 14;
    for (const auto& [frame, v] : {std::pair{0.0f, 0.0f}, std::pair{at, x}})
        t.keyframes.push_back({frame, 1, false, {{{0u, Bits(v), 0u, 0xFFFFFFFFu}}, {{1u, 0u, 0u, 0xFFFFFFFFu}}}});
    return t;
}

// Objects: 0 o_actor, 1 o_stand (never placed), 2 o_target, 3 o_ctl.
// Sequences: 0 s_actor, 1 s_override, 2 s_outer, 3 s_inner, 4 s_adjacent,
// 5 s_wrap, 6 s_many.
constexpr int kManyKeyframes = 70;
void AddTracks(GameDescription& game)
{
    game.sequences[0].tracks.push_back(Keyed("VXInstanceTrack", {{{0, 60, 0}}}));
    Track stand = Keyed("VXInstanceTrack", {{{0, 60, 1}}});
    stand.subTracks.push_back(Position(60, 60));
    game.sequences[1].tracks.push_back(stand);
    game.sequences[2].tracks.push_back(Keyed("VXSequenceTrack", {{{10, 5, 3}}}));
    Track group{.model = "VXGroupTrack", .name = "g"};
    group.keyframeSection = false;
    group.subTracks.push_back(Position(10, 100));
    game.sequences[3].tracks.push_back(group);
    game.sequences[4].tracks.push_back(Keyed("VXParticleTrack", {{{0, 10, 1}}, {{10, 10, 1}}}));
    game.sequences[5].tracks.push_back(Keyed("VXParticleTrack", {{{0, 5, 0}}}));
    std::vector<std::array<float, 3>> many;
    for (int k = 0; k < kManyKeyframes; ++k) many.push_back({static_cast<float>(k), 1, 0});
    game.sequences[6].tracks.push_back(Keyed("VXInstanceTrack", many));
}

std::string Controller(const std::string& create, const std::string& step, int frames)
{
    return "code ctl_create\n" + SetGlobal("f", N(0)) + create + "end\ncode ctl_step\n" + step +
           SetGlobal("f", Add(Frame(), N(1))) + If(Frame(), N(frames), Do(Call("game_end"))) +
           "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n";
}

// Frames 0 to 2 set the nested element's next head; frames 1 to 3 print
// the nested node's sequence and its child's position.
std::string NestedSteps(const std::string& nested, const std::string& local)
{
    std::string text;
    const double next[] = {11, 11.9, 13};
    for (int f = 0; f < 3; ++f) {
        text += If(Frame(), N(f), Do(Call("layer_sequence_headpos", {Global("en"), N(next[f])})));
        text += If(Frame(), N(f + 1), Say("nest", {Frame(), nested, local}));
    }
    return text;
}

const std::string kAssets = "project Test\nspeed 60\n"
                            "particle-template t_burst mode=1 number=5 life=1000\n"
                            "particle-template t_stream mode=0 number=2 life=1000\n"
                            "particle-system p_burst templates=0\nparticle-system p_stream templates=1\n"
                            "sequence s_actor 60 loopmode=1 speed=1 speedtype=1\n"
                            "sequence s_override 60 speed=1 speedtype=1\n"
                            "sequence s_outer 60 speed=60 speedtype=0\n"
                            "sequence s_inner 10 loopmode=1 speed=60 speedtype=0\n"
                            "sequence s_adjacent 20 speed=1 speedtype=1\n"
                            "sequence s_wrap 5 loopmode=1 speed=1 speedtype=1\n"
                            "sequence s_many 70 speed=1 speedtype=1\n"
                            "object o_actor\nobject o_stand\nobject o_target\n";
const char* kRoom = "room r0\ninstance 2 100002\ninstance 3 100003\nlayer Ctl 1 depth=0 instances=100002,100003\n"
                    "layer Seq 2 type=3 depth=10\nlayer-sequence a 0 0 0 colour=0xFFFF0000\nroom-order 0\n";

TEST_F(ProgramTest, TracksDriveInstancesNestedSequencesAndParticles)
{
    const std::string create =
        SetGlobal("ea", Call("array_get", {Call("layer_get_all_elements", {Call("layer_get_id", {S("Seq")})}), N(0)})) +
        SetGlobal("eb", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(0)})) +
        Do(Call("layer_sequence_pause", {Global("eb")})) +
        SetGlobal("ec", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(1)})) +
        Do(Call("sequence_instance_override_object", {Instance("ec"), N(1), N(100002)})) +
        SetGlobal("en", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(2)})) +
        Do(Call("layer_sequence_headdir", {Global("en"), N(-1)})) +
        Do(Call("layer_sequence_headpos", {Global("en"), N(10.99)})) +
        SetGlobal("ep", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(4)})) +
        SetGlobal("ew", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(5)})) +
        SetGlobal("cm", Call("array_create", {N(4), N(1)})) + Do(Call("array_set", {"push.v $cm$ {global}\n", N(1), N(2)}));
    const std::string blends = Say("blend", {Frame(), Of(Member(Node("ea"), "instanceID"), "image_blend"),
                                             Of(Member(Node("eb"), "instanceID"), "image_blend")});
    const std::string target = N(100002);
    const std::string linked = Of(target, "sequence_instance") + Instance("ec") + "set.v.v {eq}\nconv.b.v\n";
    const std::string nested = Member(Node("en"), "sequenceID");
    const std::string local = Member(Call("array_get", {Member(Node("en"), "activeTracks"), N(0)}), "posx");
    const std::string count = "part_particles_count";
    const std::string step =
        // The multiply set on the paused element's node, applied when a
        // change to the element makes it evaluate again.
        If(Frame(), N(0), blends + Do(Call("variable_struct_set", {Node("eb"), S("colormultiply"), "push.v $cm$ {global}\n"})) +
                              Do(Call("layer_sequence_x", {Global("eb"), N(0)}))) +
        If(Frame(), N(1), blends) +
        If(Frame(), N(2),
           Say("override", {Call("instance_number", {N(1)}), linked, Of(target, "x"), Of(target, "visible")}) +
               Do(Call("layer_sequence_destroy", {Global("ec")}))) +
        If(Frame(), N(4), Say("kept", {Call("instance_exists", {target})})) +
        // The nested element's head, moving back one frame a frame (so the
        // keyframe at 10 is among those passed): 9.99, 10, 10.9, then 12,
        // each set one frame ahead.
        If(Frame(), N(0), Say("nest", {Frame(), nested})) + NestedSteps(nested, local);
    const std::string particles =
        Say("p", {Frame(), Call(count, {Member(Node("ep"), "particleSystemID")}),
                  Call(count, {Member(Node("ew"), "particleSystemID")})});
    const std::string text = kAssets + Controller(create, step + particles, 13) + kRoom;
    SequenceGames_Write(Path("g.win"), text, AddTracks);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("blend 0 16711680 16777215\nblend 1 16711680 16777214\n", PrintedLines(run.out, {"blend"}))
        << "blue element: 0xFF0000; a red multiply of 2 wraps to 254\n" << run.out;
    EXPECT_EQ("override 0 1 3 1\nkept 1\n", PrintedLines(run.out, {"override", "kept"}))
        << "an id above 9999 is an existing instance: driven, never created nor destroyed\n" << run.out;
    EXPECT_EQ("nest 0 -1\nnest 1 3 0\nnest 2 3 9.00\nnest 3 3 20\n", PrintedLines(run.out, {"nest"})) << run.out;
    // Streams of 2 a step; at 10 the next keyframe (the same asset) makes
    // a new system. Bursts of 5 when made, and again at each wrap.
    EXPECT_EQ("p 0 2 5\np 1 4 5\np 2 6 5\np 3 8 5\np 4 10 10\np 5 12 10\np 6 14 10\np 7 16 10\np 8 18 10\n"
              "p 9 2 15\np 10 4 15\np 11 6 15\np 12 8 15\n",
              PrintedLines(run.out, {"p"}))
        << run.out;
}

// An element turned by a NaN angle: its instance track's instance refuses
// the rotation with the error, which ends the game.
TEST_F(ProgramTest, ANaNRotationIsRefused)
{
    const std::string create = SetGlobal("e", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(0)}));
    const std::string nan = Call("real", {S("nan")});
    const std::string step = If(Frame(), N(1), Say("turning") + Do(Call("layer_sequence_angle", {Global("e"), nan})));
    const std::string text = kAssets + Controller(create, step, 5) + kRoom;
    SequenceGames_Write(Path("g.win"), text, AddTracks);
    const ProgramRun run = Run({"-game", "g.win"});
    EXPECT_NE(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("turning")) << run.out;
    EXPECT_NE(std::string::npos, (run.out + run.err).find("Attempting to set image angle to NaN")) << run.out << run.err;
}

// One instance per keyframe, many more than the evaluation takes at once:
// each frame the keyframe under the head shows its own instance and the
// one shown before is hidden.
TEST_F(ProgramTest, ALongInstanceTrackShowsOneInstanceAFrame)
{
    const std::string create = SetGlobal("e", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(6)})) +
                               SetGlobal("shown", N(-4));
    const std::string shown = Member(Node("e"), "instanceID");
    const std::string changed = shown + Global("shown") + "set.v.v {ne}\nconv.b.v\n";
    const std::string step = If(Frame(), N(0),
                                Say("one", {Call("instance_number", {N(0)}), Of(Global("shown"), "visible"),
                                            Of(shown, "visible"), changed}),
                                "gt") +
                             SetGlobal("shown", shown);
    const std::string text = kAssets + Controller(create, step, kManyKeyframes - 2) + kRoom;
    SequenceGames_Write(Path("g.win"), text, AddTracks);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string lines = PrintedLines(run.out, {"one"});
    std::istringstream in(lines);
    std::string line;
    int frames = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line.substr(4));
        int count = 0, before = -1, now = -1, changed = 0;
        fields >> count >> before >> now >> changed;
        EXPECT_EQ(kManyKeyframes + 1, count) << "one instance per keyframe, and the one placed\n" << line;
        EXPECT_EQ(0, before) << "the instance shown the frame before is hidden\n" << line;
        EXPECT_EQ(1, now) << line;
        EXPECT_EQ(1, changed) << line;
        ++frames;
    }
    EXPECT_GE(frames, kManyKeyframes - 4) << run.out;
}

// Three elements start in one frame: the first and third play s_gap (an
// instance track whose keyframe covers the head at 0, under it a position
// track holding x 7), the second s_edit, whose instance's create event, run
// as the second element sets up, moves that keyframe past the head and
// turns the position track off. The third element, updated after that,
// must find no keyframe there and no position, though the first found both
// at the same head.
TEST_F(ProgramTest, TracksChangedBetweenTwoElementsUpdatesAreSeenByTheLater)
{
    const std::string gap = "sequence s_gap 20 speed=0 speedtype=1\nsequence s_edit 20 speed=0 speedtype=1\n";
    const std::string track = Call("array_get", {Member(Call("sequence_get", {N(7)}), "tracks"), N(0)});
    const std::string keyframe = Call("array_get", {Member(track, "keyframes"), N(0)});
    const std::string position = Call("array_get", {Member(track, "tracks"), N(0)});
    const std::string editor = "code edit_create\n" + Do(Call("variable_struct_set", {keyframe, S("frame"), N(5)})) +
                               Do(Call("variable_struct_set", {position, S("enabled"), N(0)})) +
                               "end\nobject o_edit\nevent 0 0 edit_create\n";
    std::string create;
    for (const auto& [name, sequence] : {std::pair{"e1", 7}, std::pair{"e2", 8}, std::pair{"e3", 7}})
        create += SetGlobal(name, Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(sequence)}));
    const std::string step =
        If(Frame(), N(0),
           Say("gap", {Member(Node("e1"), "instanceID"), Member(Node("e3"), "instanceID")}) +
               Say("posx", {Member(Node("e1"), "posx"), Member(Node("e3"), "posx")}));
    const std::string text = kAssets + gap + Controller(create, step, 2) + editor + kRoom;
    SequenceGames_Write(Path("g.win"), text, [](GameDescription& game) {
        AddTracks(game);
        Track held{.model = "VXRealTrack", .name = "position", .interpolated = true, .interpolation = 1};
        held.paramId = 14;
        held.keyframes.push_back({0, 1, false, {{{0u, Bits(7), 0u, 0xFFFFFFFFu}}, {{1u, 0u, 0u, 0xFFFFFFFFu}}}});
        Track shown = Keyed("VXInstanceTrack", {{{0, 10, 0}}});
        shown.subTracks.push_back(held);
        game.sequences[7].tracks.push_back(shown);
        game.sequences[8].tracks.push_back(Keyed("VXInstanceTrack", {{{0, 10, 4}}}));
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    std::istringstream fields(PrintedLines(run.out, {"gap"}).substr(4));  // "ref instance <id>" twice
    std::string word;
    int first = 0, third = 0;
    fields >> word >> word >> first >> word >> word >> third;
    EXPECT_GT(first, 0) << "the first element showed its keyframe's instance\n" << run.out;
    EXPECT_EQ(-4, third) << "the moved keyframe no longer covers the head\n" << run.out;
    EXPECT_EQ("posx 7 0\n", PrintedLines(run.out, {"posx"})) << "the position track was turned off in between\n" << run.out;
}

}  // namespace
}  // namespace sequence_evaluation_program_test
}  // namespace program_test
