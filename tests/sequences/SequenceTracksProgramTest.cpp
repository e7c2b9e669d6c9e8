// Track evaluation through the real program: a position parameter track
// sampled into its node, and an instance track whose instance the first
// update makes, which the track shows, moves and hides by its keyframe,
// linked to the element's sequence instance.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "sequences/SequenceGames.h"

#include <array>
#include <cstring>

namespace program_test {
namespace sequence_tracks_program_test {
namespace {

using Track = GameSequenceTrackDesc;

// Runs the real program on a generated game whose step code prints what a sequence's tracks have
// done at chosen frames. The script text builds a controller, an actor object and an empty
// sequence; a callback then adds the tracks before the file is written. The global f counts steps
// in line with the sequence's frames, and each printed line starts with a tag by which the test
// finds it.
uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// A linear real track driving the parameter, one keyframe per (frame, x, y).
Track Parameter(const char* name, int32_t paramId, std::vector<std::array<float, 3>> keys)
{
    // Channel 0 holds x and channel 1 holds y, both as float bits.
    Track t{.model = "VXRealTrack", .name = name, .interpolated = true, .interpolation = 1};
    t.paramId = paramId;
    for (const auto& [frame, x, y] : keys)
        t.keyframes.push_back({frame, 1, false, {{{0u, Bits(x), 0u, 0xFFFFFFFFu}}, {{1u, Bits(y), 0u, 0xFFFFFFFFu}}}});
    return t;
}

std::string Global(const char* name) { return "push.v $" + std::string(name) + "$ {global}\nconv.v.v\n"; }
std::string Member(const std::string& value, const char* name) { return Call("variable_struct_get", {value, S(name)}); }
std::string Actor(const char* variable)
{
    // Object 1 is o_actor, the second object declared in the game text. The code looks up its
    // first instance each time, because that instance is made by the sequence rather than by the
    // room.
    return Call("variable_instance_get", {Call("instance_find", {N(1), N(0)}), S(variable)});
}

TEST_F(ProgramTest, InstanceTracksShowMoveAndHideTheirInstance)
{
    // This is code text, not a value, so every place that inserts it fetches the sequence instance
    // again from the element in e.
    const std::string instance = Call("layer_sequence_get_instance", {Global("e")});
    // The position goes from 0 to 200 over 20 frames, 10 per frame, so posx is 50 at frame 5.
    const std::string step =
        If(Global("f"), N(5), Say("posx", {Member(Call("array_get", {Member(instance, "activeTracks"), N(0)}), "posx")})) +
        If(Global("f"), N(15), Say("shown", {Actor("x"), Actor("y"), Actor("visible")})) +
        If(Global("f"), N(15), Say("linked", {Actor("sequence_instance") + instance + "set.v.v {eq}\nconv.b.v\n"})) +
        If(Global("f"), N(25), Say("hidden", {Actor("x"), Actor("visible")}));
    // The create code zeroes f before the sequence is made. The step code raises f before the
    // checks, so the first step sees 1.
    const std::string text =
        "project Test\nspeed 60\n"
        "sequence s_tracks 60 speed=1 speedtype=1\n"
        "code ctl_create\n" + SetVar("z", N(0)) + "push.d 0\nconv.d.v\npop.v.v $f$ {global}\n" +
        Call("layer_sequence_create", {S("Ctl"), N(10), N(20), N(0)}) + "pop.v.v $e$ {global}\nend\n"
        "code ctl_step\npush.v $f$ {global}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {global}\n" + step +
        If(Global("f"), N(25), Do(Call("game_end"))) +
        "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nobject o_actor\n"
        "room r0\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom-order 0\n";
    SequenceGames_Write(Path("g.win"), text, [](GameDescription& game) {
        Track actor{.model = "VXInstanceTrack", .name = "actor"};
        // Starts at frame 10 and lasts 10 frames, so the instance is shown at 15 and hidden by 25.
        // The channel names object 1.
        actor.keyframes.push_back({10, 10, false, {{{0u, 1u}}}});
        actor.subTracks.push_back(Parameter("position", 14, {{0, 0, 0}, {20, 200, 0}}));
        game.sequences[0].tracks.push_back(actor);
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const auto said = [&](const std::string& tag) {
        // The newline put in front lets a tag on the very first line match. It also makes the
        // match position equal to the tag's own position in run.out: for "posx 50" at the start,
        // at is 0 and the value begins at 5.
        const size_t at = ("\n" + run.out).find("\n" + tag + " ");
        return at == std::string::npos ? std::string() : run.out.substr(at + tag.size() + 1, run.out.find('\n', at) - at - tag.size() - 1);
    };
    EXPECT_EQ("50", said("posx")) << run.out;
    // The element stands at 10, 20 and the track gives 150 at frame 15, so x is 160.
    EXPECT_EQ("160 20 1", said("shown")) << "the track's position under the element's" << run.out;
    EXPECT_EQ("1", said("linked")) << run.out;
    // The last frame shown is 19, where the track gives 190; with the element's 10 that leaves x
    // at 200.
    EXPECT_EQ("200 0", said("hidden")) << "hidden with its last properties" << run.out;
}

}  // namespace
}  // namespace sequence_tracks_program_test
}  // namespace program_test
