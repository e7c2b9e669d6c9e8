// What a game sees of the changes the room applies between event phases and
// of the boxes its collision queries search, run through the real program:
// one controller prints rows from its Step event, a different part each frame.
#include "program/PrintedRows.h"

#include <sstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_room_games_test {
namespace {

using Row = PrintedRow;

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetG(const std::string& name, const std::string& value)
{
    return value + "pop.v.v $" + name + "$ {global}\n";
}
std::string Eq(const std::string& a, const std::string& b) { return a + b + "set.v.v {eq}\nconv.b.v\n"; }
// The instance at a point, or noone: looked for in every collision space
// without the trees (At), or in the asker's space through its tree (In).
std::string At(double x, double y, const std::string& object)
{
    return Call("collision_point", {N(x), N(y), object, N(0), N(0)});
}
std::string In(double x, double y, const std::string& object)
{
    return Call("collision_rectangle", {N(x), N(y), N(x + 1), N(y + 1), object, N(0), N(0)});
}
std::string Id(int n) { return Call("ds_list_find_value", {G("ids"), N(n)}); }
// Runs body with the variable counting from 0 below n.
std::string Loop(const std::string& counter, int n, const std::string& body)
{
    const std::string again = Label(), done = Label();
    return SetVar(counter, N(0)) + again + ": " + Var(counter) + N(n) + "set.v.v {lt}\nbf " + done + "\n" + body +
           SetVar(counter, Add(Var(counter), N(1))) + "b " + again + "\n" + done + ": " + SetVar("z", N(0));
}

class RecheckRoomGames : public ProgramTest {
protected:
    // The controller (object 0, depth 100, sprite s_box, placed first) runs
    // frame k's rows in its k-th Step; the game ends after the last.
    std::string CheckFrames(const std::vector<std::vector<Row>>& frames, const std::string& assets,
                            const std::string& placed = "")
    {
        std::string step = SetG("t", Add(G("t"), N(1)));
        for (size_t k = 0; k < frames.size(); ++k)
            step += If(G("t"), N(static_cast<double>(k + 1)), PrintRows(frames[k]));
        step += If(G("t"), N(static_cast<double>(frames.size())), Do(Call("game_end")));
        Write("t.win", "project Test\nwindow 320 240 0\nspeed 60\nsprite s_box 4 4 frames=1\ncode ctl_create\n" +
                           SetG("t", N(0)) + SetG("ids", Call("ds_list_create")) +
                           "end\ncode ctl_step\n" + step +
                           "end\nobject o_ctl sprite=s_box depth=100\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n" +
                           assets + "room r0 width=320 height=240\ninstance o_ctl 100001 x=10 y=200\n" + placed +
                           "room-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        std::vector<Row> all;
        for (const std::vector<Row>& f : frames) all.insert(all.end(), f.begin(), f.end());
        ExpectPrinted(run, all, {});
        return run.out;
    }
};

// Changes a Step makes wait for the end of the phase where the room's lists
// are concerned: an instance deactivated there misses the rest of the
// phase at once, one activated there steps from the next frame; a depth
// set there orders that frame's drawing. (The managed layers that carry
// instances by depth are hidden from scripts.)
TEST_F(RecheckRoomGames, ChangesInAStepApplyBetweenPhases)
{
    const std::string pixel = Call("surface_getpixel", {"push.v $application_surface$ {builtin}\n", N(2), N(2)});
    const std::string out = CheckFrames(
        {
            {Step(Do(Call("instance_deactivate_object", {N(1)}))),
             {"gone-at-once", Call("instance_exists", {N(1)}), "0"}},
            {Step(Do(Call("instance_activate_object", {N(1)})))},
            {{"red-on-top", pixel, "255"}},
            {{"blue-on-top", pixel, "16711680"}},
        },
        "sprite s_red 8 8 frames=1 colour=0xFF0000FF\nsprite s_blue 8 8 frames=1 colour=0xFFFF0000\n"
        "code late_step\n" + Say("late", {G("t")}) + "end\ncode blue_step\n" +
            If(G("t"), N(3), SetVar("depth", N(10))) +
        "end\nobject o_late\nevent 3 0 late_step\nobject o_red sprite=s_red depth=50\n"
        "object o_blue sprite=s_blue depth=100\nevent 3 0 blue_step\n",
        "instance o_late 100002\ninstance o_red 100003\ninstance o_blue 100004\n");
    std::vector<std::string> steps;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("late ", 0) == 0) steps.push_back(line.substr(5));
    EXPECT_EQ((std::vector<std::string>{"3"}), steps) << out;
}

// The collision trees as rectangle queries see them: an object type enters
// at its first query, a box follows its instance's move within the event,
// a mass destruction is swept (the trees rebuilt) before the next frame's
// queries, and a deactivated instance is out of them until activated.
TEST_F(RecheckRoomGames, CollisionQueriesFollowMovesSweepsAndActivation)
{
    // 310 boxes in rows of 30, 10 pixels apart, from (0, 0); object 1.
    const std::string i = Var("i");
    const std::string x = i + N(30) + "mod.v.v\n" + N(10) + "mul.v.v\n";
    const std::string y = Call("floor", {i + N(30) + "div.v.v\n"}) + N(10) + "mul.v.v\n";
    const std::string create = Do(Call("ds_list_add", {G("ids"), Call("instance_create_depth", {x, y, N(0), N(1)})}));
    const std::string destroy = Do(Call("instance_destroy", {Call("ds_list_find_value", {G("ids"), i})}));
    CheckFrames(
        {
            {{"self-first-query", In(11, 201, N(0)), "ref instance 100001"},
             Step(SetVar("x", N(250))),
             {"self-moved", In(251, 201, N(0)), "ref instance 100001"},
             {"self-old-spot", In(11, 201, N(0)), "ref instance -4"},
             Step(Loop("i", 310, create)),
             {"made", Call("instance_number", {N(1)}), "310"},
             {"box-found", In(1, 1, N(1)), "ref instance 100002"}},
            {Step(Loop("i", 300, destroy)),
             {"left-at-once", Call("instance_number", {N(1)}), "10"},
             {"dead-not-found", In(1, 1, N(1)), "ref instance -4"}},
            {{"swept-not-found", In(1, 1, N(1)), "ref instance -4"},
             {"survivor-found", Eq(In(51, 101, N(1)), Id(305)), "1"},
             Step(Do(Call("instance_deactivate_object", {Id(305)})))},
            {{"deactivated", In(51, 101, N(1)), "ref instance -4"},
             Step(Do(Call("instance_activate_object", {Id(305)})))},
            {{"activated", Eq(In(51, 101, N(1)), Id(305)), "1"}},
        },
        "object o_box sprite=s_box\n");
}

// An instance that moves in its collision event (while the collision pass
// searches the tree) is found at its new place by the next query, and no
// longer at the old one.
TEST_F(RecheckRoomGames, AnInstanceMovedInItsCollisionEventIsFoundWhereItWent)
{
    CheckFrames({{},
                 {{"moved-to", In(251, 61, N(1)), "ref instance 100002"},
                  {"moved-from", In(51, 61, N(1)), "ref instance -4"}}},
                "code bump\n" + SetVar("x", Add(Var("x"), N(200))) +
                    "end\nobject o_mover sprite=s_box\nevent 4 2 bump\nobject o_wall sprite=s_box\n",
                "instance o_mover 100002 x=50 y=60\ninstance o_wall 100003 x=52 y=60\n");
}

// An instance made by a UI layer lives in a collision space of its own: a
// rectangle query finds only instances of the asker's space (a point query
// looks at every space).
TEST_F(RecheckRoomGames, UILayerInstancesCollideInASpaceOfTheirOwn)
{
    const std::string seen = Add(Add(Str(In(5, 5, N(1))), S(",")), Str(In(305, 15, N(1))));
    const std::string thingStep = If(G("t"), N(3), Say("sees", {"push.v $id$ {self}\n", seen}));
    const std::string out = CheckFrames(
        {{},
         {},
         {{"room-asks", seen, "ref instance -4,ref instance 100002"},
          {"point-any-space", At(5, 5, N(1)), "ref instance 100500"}},
         {}},
        "sprite s_thing 32 16 frames=1\ncode thing_step\n" + thingStep +
            "end\nobject o_thing sprite=s_thing\nevent 3 0 thing_step\n",
        "instance o_thing 100002 x=300 y=10\nui-layer UI mode=1\nui-container width=100 height=40\n"
        "ui-instance o_thing depth=1 id=100500\n");
    EXPECT_NE(std::string::npos, out.find("sees ref instance 100500 ref instance 100500,ref instance -4\n")) << out;
    EXPECT_NE(std::string::npos, out.find("sees ref instance 100002 ref instance -4,ref instance 100002\n")) << out;
}

}  // namespace
}  // namespace recheck_room_games_test
}  // namespace program_test
