// Sequence elements playing in a room through the real program, counted in
// frames: the head's advance under each playback type, the broadcast
// messages and moments the heads cross with their event_data maps, the
// sequences' own event members, and the order of one frame's steps.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include <sstream>

namespace program_test {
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
           Say("room", {Call("array_length", {Call("layer_get_all_elements", {S("Sequence")})})}));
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
              "h 1 0.5 30 6 0 8 -1 4 -1\n"
              "room 2\n"
              "h 2 1 60 2 0 4 1 8 -1\n"
              "msg back sequence event 2\n"
              "msg end sequence event 4\n"
              "msg start sequence event 4\n"
              "h 3 1.5 60 0 1 4 -1 2 -1\n",
              Lines(run.out, {"h", "msg", "room"}))
        << run.out << run.err;
}

}  // namespace
}  // namespace program_test
