// Sequence elements playing in a room through the real program, counted in
// frames: the head's advance under each playback type, the broadcast
// messages and moments the heads cross with their event_data maps, the
// sequences' own event members, and the order of one frame's steps.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "sequences/SequenceGames.h"

#include <sstream>

namespace program_test {
namespace sequence_playback_program_test {
namespace {

std::string Element(const char* name) { return "push.v $" + std::string(name) + "$ {global}\nconv.v.v\n"; }
std::string SetGlobal(const char* name, const std::string& v) { return v + "pop.v.v $" + std::string(name) + "$ {global}\n"; }
std::string Create(const char* name, int sequence)
{
    return SetGlobal(name, Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(sequence)}));
}
std::string EventData(const char* key)
{
    return Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S(key)});
}

// The lines the program printed that start with one of the tags, in order.
std::string Lines(const std::string& out, std::initializer_list<const char*> tags)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        for (const char* tag : tags)
            if (line.rfind(std::string(tag) + " ", 0) == 0 || line == tag) kept += line + "\n";
    return kept;
}

// A controller whose Step prints the frame's line and ends the game after
// `frames` frames; its create event runs `create`.
std::string Controller(const std::string& create, const std::string& step, int frames)
{
    return "code ctl_create\n" + SetGlobal("f", N(0)) + create + "end\ncode ctl_step\n" +
           SetGlobal("f", Add("push.v $f$ {global}\n", N(1))) + step +
           If("push.v $f$ {global}\n", N(frames), Do(Call("game_end"))) +
           "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n";
}

std::string Head(const char* e) { return Call("layer_sequence_get_headpos", {Element(e)}); }

TEST_F(ProgramTest, HeadsAdvanceUnderTheirPlaybackTypes)
{
    const std::string create =
        Create("e0", 0) + Create("e1", 1) + Create("e2", 2) + Create("e3", 3) + Create("e4", 4) +
        Do(Call("layer_sequence_headpos", {Element("e2"), N(10)})) +
        Do(Call("layer_sequence_headdir", {Element("e2"), N(-1)}));
    const std::string step =
        Say("h", {"push.v $f$ {global}\n", Head("e0"), Head("e1"), Head("e2"),
                  Call("layer_sequence_is_finished", {Element("e2")}), Head("e3"),
                  Call("layer_sequence_get_headdir", {Element("e3")}), Head("e4"), "push.v $event_data$ {builtin}\n"}) +
        If("push.v $f$ {global}\n", N(1),
           Say("room", {Call("array_length", {Call("layer_get_all_elements", {Call("layer_get_id", {S("Sequence")})})})}));
    const std::string game =
        "project Test\nspeed 60\n"
        "sequence s_second 60 speed=30 speedtype=0\n"
        "sequence s_frame 60 speed=30 speedtype=1\n"
        "sequence s_back 60 speed=4 speedtype=1\nsequence-message 1 back\n"
        "sequence s_pong 10 loopmode=2 speed=12 speedtype=1\n"
        "sequence s_loop 10 loopmode=1 speed=4 speedtype=1\nsequence-message 1 start\nsequence-message 9 end\n"
        "code hear\n" +
        Say("msg", {EventData("message"), EventData("event_type"), EventData("element_id") + Element("e0") + "sub.v.v\n"}) +
        "end\nobject o_hear\nevent 7 76 hear\n" + Controller(create, step, 3) +
        "room r0\ninstance 0 100001\ninstance 1 100002\nlayer Ctl 1 depth=0 instances=100001,100002\n"
        "room-sequences 0 1 99\nroom-order 0\n";
    Write("g.win", game);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("msg start sequence event 4\n"
              "h 1 0.50 30 6 0 8 -1 4 ref ds_map -1\n"
              "room 2\n"
              "h 2 1 60 2 0 4 1 8 ref ds_map -1\n"
              "msg back sequence event 2\n"
              "msg end sequence event 4\n"
              "msg start sequence event 4\n"
              "h 3 1.50 60 0 1 4 -1 2 ref ds_map -1\n",
              Lines(run.out, {"h", "msg", "room"}))
        << run.out << run.err;
}

// One frame's order: the sequences' begin-step member, Begin Step, the
// crossed messages (three strings of one keyframe, each its own round; an
// instance made by the first round misses it), the moment with the
// sequence instance as self, the step member (a sequence whose step member
// holds a number runs nothing), Step, the end-step member and End Step.
TEST_F(ProgramTest, OneFrameRunsTheSequenceEventsInOrder)
{
    const std::string create =
        Create("e0", 0) + Create("e1", 1) +
        Do(Call("variable_struct_set", {Call("layer_sequence_get_sequence", {Element("e0")}),
                                        S("event_broadcast_message"),
                                        Call("method", {"push.v $undefined$ {builtin}\n" , Call("asset_get_index", {S("seq_heard")})})})) +
        Do(Call("variable_struct_set", {Call("layer_sequence_get_sequence", {Element("e1")}), S("event_step"), N(5)}));
    const std::string game =
        "project Test\nspeed 60\n"
        "script seq_begin\n" + Say("sequence step_begin") + "end\n"
        "script seq_step\n" + Say("sequence step") + "end\n"
        "script seq_end\n" + Say("sequence step_end") + "end\n"
        "script seq_heard\n" + Say("sequence heard", {EventData("message")}) + "end\n"
        "script seq_moment\n" + Say("moment", {Var("elementID") + Element("e0") + "sub.v.v\n", Var("headPosition")}) +
        "end\n"
        "sequence s_events 100 loopmode=1 speed=1 speedtype=1\n"
        "sequence-message 0 a b c\nsequence-moment 0 vxl_Script_seq_moment\n"
        "sequence-event 4 vxl_Script_seq_begin\nsequence-event 3 vxl_Script_seq_step\n"
        "sequence-event 5 vxl_Script_seq_end\n"
        "sequence s_quiet 100 speed=1 speedtype=1\nsequence-event 3 vxl_Script_seq_step\n"
        "code hear\n" + Say("message", {EventData("message"), EventData("event_type")}) +
        If("push.v $made$ {global}\n", N(0), SetGlobal("made", N(1)) +
           Do(Call("instance_create_depth", {N(0), N(0), N(0), N(0)}))) +
        "end\ncode begin\n" + Say("Begin Step") + "end\ncode endstep\n" + Say("End Step") + Do(Call("game_end")) +
        "end\nobject o_hear\nevent 7 76 hear\nevent 3 1 begin\nevent 3 2 endstep\n" +
        Controller(SetGlobal("made", N(0)) + create, Say("Step"), 99) +
        "room r0\ninstance 0 100001\ninstance 1 100002\nlayer Ctl 1 depth=0 instances=100001,100002\nroom-order 0\n";
    Write("g.win", game);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("sequence step_begin\n"
              "Begin Step\n"
              "sequence heard a\n"
              "message a sequence event\n"
              "sequence heard b\n"
              "message b sequence event\n"
              "message b sequence event\n"
              "sequence heard c\n"
              "message c sequence event\n"
              "message c sequence event\n"
              "moment 0 1\n"
              "sequence step\n"
              "Step\n"
              "sequence step_end\n"
              "End Step\n",
              Lines(run.out, {"sequence", "Begin", "message", "moment", "Step", "End"}))
        << run.out << run.err;
}

}  // namespace
}  // namespace sequence_playback_program_test
}  // namespace program_test

namespace program_test {
namespace sequence_playback_program_test {
namespace {

// A sprite that plays its own sequence: image speed 1 moves the head by the
// sequence's step and the image index follows the frames track; an index a
// script sets moves the head with it; a crossed message keyframe is sent
// as a sprite event after the Step events.
TEST_F(ProgramTest, SpritesAnimateByTheirOwnSequence)
{
    const std::string game =
        "project Test\nspeed 60\n"
        "sprite spr_seq 4 4 frames=4\nsprite-sequence 1 1 0 0\nsprite-message 2 hello\n"
        "sprite-frame-info 0 1 0\nsprite-frame-info 1 1 1\nsprite-frame-info 2 1 2\nsprite-frame-info 3 1 3\n"
        "code hear\n" + Say("msg", {EventData("message"), EventData("event_type")}) + "end\n"
        "code spr_step\n" + Say("i", {"push.v $f$ {global}\n", Var("image_index")}) +
        If("push.v $f$ {global}\n", N(1), SetVar("image_index", N(0))) + "end\n"
        "object o_spr sprite=spr_seq\nevent 7 76 hear\nevent 3 0 spr_step\n" +
        Controller("", "", 6) +
        "room r0\ninstance 0 100001\ninstance 1 100002\nlayer Ctl 1 depth=0 instances=100001,100002\nroom-order 0\n";
    Write("g.win", game);
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string lines = Lines(run.out, {"i", "msg"});
    EXPECT_EQ("i 0 1\ni 1 2\ni 2 1\ni 3 2\ni 4 3\nmsg hello sprite event\n", lines.substr(0, lines.find("i 5")))
        << "the index set to 0 took the head back: the message waits for the head to cross again\n"
        << run.out;
}


// Sprite elements of a layer whose sprite plays its own (looping) sequence,
// which shows frames 3, 2, 1, 0: each step moves the element's head, and
// the frame shown is the frames track's at the head; the head leaving the
// message keyframe at 2 sends it with the element's id after the Step
// events. layer_sprite_index
// wraps the frame into the keyframes and puts the head on it (-1.5 is 2.5:
// half-way into the third keyframe); on a sprite without a sequence it
// stores the frame as given.
TEST_F(ProgramTest, LayerSpriteElementsPlayTheirSpritesSequence)
{
    const std::string e = "push.v $e$ {global}\n", e2 = "push.v $e2$ {global}\n", plain = "push.v $p$ {global}\n";
    const auto index = [](const std::string& element) { return Call("layer_sprite_get_index", {element}); };
    const auto make = [](const char* name, int sprite) {
        return SetGlobal(name, Call("layer_sprite_create", {S("Ctl"), N(0), N(0), N(sprite)}));
    };
    const std::string create = make("e", 0) + make("e2", 0) + make("p", 1) +
                               Do(Call("layer_sprite_index", {e2, N(7)})) + Say("seven", {index(e2)}) +
                               Do(Call("layer_sprite_index", {e2, N(-1.5)})) + Say("back", {index(e2)}) +
                               Do(Call("layer_sprite_index", {plain, N(7.5)})) + Say("plain", {index(plain)});
    const std::string game =
        "project Test\nspeed 60\n"
        "sprite spr_rev 4 4 frames=4 playback=1 playback-type=1\nsprite-sequence 1 1 0 0\nsprite-message 2 hello\n"
        "sprite-frame-info 0 1 3\nsprite-frame-info 1 1 2\nsprite-frame-info 2 1 1\nsprite-frame-info 3 1 0\n"
        "sprite spr_plain 4 4 frames=4\n"
        "code hear\n" +
        Say("msg", {"push.v $f$ {global}\n", EventData("message"),
                    Call("ds_map_find_value", {"push.v $event_data$ {builtin}\n", S("element_id")}) + e + "sub.v.v\n"}) +
        "end\nobject o_ear\nevent 7 76 hear\n" +
        Controller(create, Say("i", {"push.v $f$ {global}\n", index(e), index(e2)}), 5) +
        "room r0\ninstance 1 100001\ninstance 0 100002\nlayer Ctl 1 depth=0 instances=100001,100002\nroom-order 0\n";
    SequenceGames_Write(Path("g.win"), game, [](GameDescription& g) { g.sprites[0].sequence->playbackType = 1; });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("seven 3\nback 2.50\nplain 7.50\n", Lines(run.out, {"seven", "back", "plain"})) << run.out;
    EXPECT_EQ("i 1 2 0\ni 2 1 3\ni 3 0 2\nmsg 3 hello 0\ni 4 3 1\nmsg 4 hello 1\ni 5 2 0\n",
              Lines(run.out, {"i", "msg"}))
        << run.out;
}

// Scripts moving a sprite sequence's head: an image index set ahead of a
// message keyframe moves the head quietly past it (the message comes when
// the head crosses it again); a sprite set back from one whose frames the
// index overran starts its sequence from the first frame's time; a copy
// takes the head with it. Frames 0 and 2 of spr_dup both show image 0, so
// only the head tells where the sequence stands.
TEST_F(ProgramTest, ScriptsMoveSpriteSequenceHeads)
{
    const std::string frame = "push.v $f$ {global}\n";
    const std::string game =
        "project Test\nspeed 60\n"
        "sprite spr_msg 4 4 frames=6\nsprite-sequence 1 1 0 0\nsprite-message 3 hello\n"
        "sprite-frame-info 0 1 0\nsprite-frame-info 1 1 1\nsprite-frame-info 2 1 2\nsprite-frame-info 3 1 3\n"
        "sprite-frame-info 4 1 4\nsprite-frame-info 5 1 5\n"
        "sprite spr_dup 4 4 frames=4\nsprite-sequence 1 1 0 0\n"
        "sprite-frame-info 0 1 0\nsprite-frame-info 1 1 1\nsprite-frame-info 2 1 0\nsprite-frame-info 3 1 1\n"
        "sprite spr_four 4 4 frames=4\nsprite-sequence 1 1 0 0\n"
        "sprite-frame-info 0 1 0\nsprite-frame-info 1 1 1\nsprite-frame-info 2 1 2\nsprite-frame-info 3 1 3\n"
        "sprite spr_plain 4 4 frames=8\n"
        "code hear\n" + Say("msg", {frame}) + "end\n"
        "code quiet_step\n" + Say("q", {frame, Var("image_index")}) +
        If(frame, N(0), SetVar("image_index", N(4))) + "end\n"
        "code half\n" + SetVar("image_speed", N(0.5)) + SetVar("tag", S("o")) + "end\n"
        "code swap_step\n" + Say("s", {frame, Var("image_index")}) +
        If(frame, N(4), SetVar("sprite_index", N(3)) + SetVar("image_index", N(6)) + SetVar("sprite_index", N(1))) +
        "end\n"
        "code copy_step\n" + Say("c", {Var("tag"), frame, Var("image_index")}) +
        If(frame, N(4), If(Var("tag"), S("o"),
                           Do(Call("variable_instance_set", {Call("instance_copy", {N(0)}), S("tag"), S("c")})))) +
        "end\n"
        "object o_quiet sprite=0\nevent 7 76 hear\nevent 3 0 quiet_step\n"
        "object o_swap sprite=1\nevent 0 0 half\nevent 3 0 swap_step\n"
        "object o_copy sprite=2\nevent 0 0 half\nevent 3 0 copy_step\n" +
        Controller("", "", 8) +
        "room r0\ninstance 0 100001\ninstance 1 100002\ninstance 2 100003\ninstance 3 100004\n"
        "layer Ctl 1 depth=0 instances=100001,100002,100003,100004\nroom-order 0\n";
    SequenceGames_Write(Path("g.win"), game, [](GameDescription& g) {
        for (GameSpriteDesc& s : g.sprites)
            if (s.sequence) s.sequence->playbackType = 1;
    });
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("q 0 1\nq 1 5\nq 2 0\nq 3 1\nq 4 2\nq 5 3\nq 6 4\nmsg 7\nq 7 5\n", Lines(run.out, {"q", "msg"}))
        << "the jump from 1 to 4 crossed the message quietly\n" << run.out;
    EXPECT_EQ("s 0 0\ns 1 1\ns 2 1\ns 3 0\ns 4 0\ns 5 0\ns 6 1\ns 7 1\n", Lines(run.out, {"s"}))
        << "set back to spr_dup, the head starts at 0: images 0, 1 follow, not 1, 1\n" << run.out;
    const std::string copies = Lines(run.out, {"c"});
    EXPECT_NE(std::string::npos, copies.find("c o 5 3\n")) << copies;
    EXPECT_NE(std::string::npos, copies.find("c c 5 3\n")) << "the copy's head is the original's\n" << copies;
}

}  // namespace
}  // namespace sequence_playback_program_test
}  // namespace program_test
