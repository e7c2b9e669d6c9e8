// The sequence_* built-ins and the SequenceInstance properties through the
// real program: their refusals, the objects of instance tracks, existence
// and lookup, and the head's clamps.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "sequences/SequenceGames.h"

namespace program_test {
namespace sequence_builtins_program_test {
namespace {

// Script text that leaves the global's value on the stack, so it can serve as an argument inside
// another call's text.
std::string Global(const char* name) { return "push.v $" + std::string(name) + "$ {global}\nconv.v.v\n"; }
std::string Member(const std::string& value, const char* name) { return Call("variable_struct_get", {value, S(name)}); }
// Both value and v are script text, evaluated when the game runs, not when the test builds the
// string.
std::string SetMember(const std::string& value, const char* name, const std::string& v)
{
    return Do(Call("variable_struct_set", {value, S(name), v}));
}

// One game runs every row's script in the controller's create event and then ends itself; the rows
// are judged afterwards from the printed output.
TEST_F(ProgramTest, SequenceBuiltinsAndInstanceProperties)
{
    // Only text: each row that embeds it looks the instance up again through global e, so e must
    // be set before the first row runs.
    const std::string instance = Call("layer_sequence_get_instance", {Global("e")});
    // The head rows rest on s_objects being 60 frames long: 1000 is read back as 60, and -3 as 0.
    struct Row {
        const char* tag;
        std::string body;
        // Null leaves the row out of the loop over the output; the messages of setseq and noseq
        // are looked for after it.
        const char* expected;  // a text the printed line holds
    } const rows[] = {
        {"ide", Do(Call("sequence_destroy", {N(0)})), "can't delete a sequence created in the IDE"},
        {"tracktype", Do(Call("sequence_track_new")), "sequencetrack_new() - requires a type parameter"},
        {"track12", Do(Call("sequence_track_new", {N(12)})), "Unsupported track type"},
        {"key8", Do(Call("sequence_keyframe_new", {N(8)})), "Unsupported keyframe type"},
        {"objects", Say("objects", {Call("array_length", {Call("sequence_get_objects", {N(0)})}),
                                    Call("array_get", {Call("sequence_get_objects", {N(0)}), N(0)})}),
         "objects 1 ref object o_actor"},
        {"curve", Say("curve", {Call("sequence_exists", {Call("animcurve_create")})}), "curve 0"},
        {"byname", Say("byname", {Member(Call("sequence_get", {S("s_objects")}), "length")}), "byname 60"},
        {"made", Say("made", {Call("sequence_exists", {Call("sequence_create")}),
                              Call("typeof", {Call("sequence_track_new", {N(14)})})}),
         "made 1 struct"},
        {"far", SetMember(instance, "headPosition", N(1000)) + Say("far", {Member(instance, "headPosition")}),
         "far 60"},
        {"below", SetMember(instance, "headPosition", N(-3)) + Say("below", {Member(instance, "headPosition")}),
         "below 0"},
        {"element", Say("element", {Member(instance, "elementID") + Global("e") + "sub.v.v\n"}), "element 0"},
        {"setseq", SetMember(instance, "sequence", N(0)), nullptr},
        {"noseq", SetMember(instance, "sequence", N(77)), nullptr},
    };
    // Comes before the rows because they read the element from global e.
    std::string create = Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(0)}) + "pop.v.v $e$ {global}\n";
    // Each row gets its own Try and tag, so a refusal in one doesn't keep the later rows from
    // running.
    for (const Row& r : rows) create += Try(r.body, std::string("caught ") + r.tag);
    const std::string text = "project Test\nspeed 60\nsequence s_objects 60\ncode ctl_create\n" + create +
                             Do(Call("game_end")) +
                             "end\nobject o_ctl\nevent 0 0 ctl_create\nobject o_actor\n"
                             "room r0\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom-order 0\n";
    // Two instance tracks using object 1, one inside the other.
    SequenceGames_Write(Path("g.win"), text, [](GameDescription& game) {
        GameSequenceTrackDesc inner{.model = "VXInstanceTrack", .name = "b"};
        // Channel 0 holds object 1, which is o_actor because it is declared second in the text;
        // reordering the objects would break the "objects" row.
        inner.keyframes.push_back({0, 10, false, {{{0u, 1u}}}});
        // Copied before the nesting, so both tracks name object 1. The expected length of 1 thus
        // shows that a repeated object is listed once, nested tracks included.
        GameSequenceTrackDesc outer = inner;
        outer.name = "a";
        outer.subTracks.push_back(inner);
        game.sequences[0].tracks.push_back(outer);
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    for (const Row& r : rows) {
        if (!r.expected) continue;
        // Searches the whole output, not just this row's line, so each expected text must be one
        // that no other row prints.
        EXPECT_NE(std::string::npos, run.out.find(r.expected)) << r.tag << "\n" << run.out;
    }
    EXPECT_EQ(std::string::npos, run.out.find("caught objects")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("setting sequence ID 0!!!\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("sequence property - specified sequence does not exist\n")) << run.out;
}

}  // namespace
}  // namespace sequence_builtins_program_test
}  // namespace program_test
