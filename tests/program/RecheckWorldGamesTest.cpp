// What a game sees of its instances' state, motion, events and iteration,
// run through the real program: one printed line per row, from the Create
// event of one placed instance.
#include "program/PrintedRows.h"

#include <string>
#include <vector>

namespace program_test {
namespace recheck_world_games_test {
namespace {

using Row = PrintedRow;
// Gives the assembly text that pushes a global's value. Nothing is read until the game runs it, so
// naming a global that was never set fails in the game and not here.
std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }

// The rows of one Check run as a single Create event of a single instance, so they share its state
// from the first row to the last.
class RecheckWorldGames : public ProgramTest {
protected:
    // Also expects each of `lines` somewhere in what the game printed.
    void Check(const std::vector<Row>& rows, const std::vector<std::string>& lines = {})
    {
        // Row order matters: a Step changes what later rows read. For example path_scale reads 1
        // at first and 0 once a Step has set path_speed, so moving a row can change its expected
        // value.
        const std::string create = PrintRows(rows);
        // The rows rely on this layout. Object 0 is o_ctl and room 0 is r0, the only ones there
        // are, so the rows can pass plain 0 for either, and the room before and after r0 is -1.
        // The script sum is here for the script_execute rows. The closing game_end ends the run
        // without any input.
        Write("t.win", "project Test\nwindow 320 240 0\nspeed 60\ncode ctl_create\n" + create + Do(Call("game_end")) +
                           "end\nscript sum 2\npush.v $argument0$ {builtin}\npush.v $argument1$ {builtin}\nadd.v.v\nret.v\nend\n"
                           "object o_ctl\nevent 0 0 ctl_create\nroom r0 width=320 height=240\ninstance 0 100001\n"
                           "room-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        ExpectPrinted(run, rows, lines);
    }
};

TEST_F(RecheckWorldGames, InstanceStateAndMotion)
{
    // The y axis points down, so a vspeed of -4 moves up: with hspeed 3 the speed is 5 and the
    // direction about 53.13, rounded to 53, while a vspeed of 2 alone gives 270. Directions wrap
    // into one turn, -90 becoming 270 and 725 becoming 5. A path_position of 1.5 is held at 1.
    Check({
        // A new instance's defaults.
        {"alarm-11", Call("alarm_get", {N(11)}), "-1"},
        {"gravity-direction", Var("gravity_direction"), "270"},
        {"path-scale", Var("path_scale"), "1"},
        Step(SetVar("path_speed", N(2))),
        {"path-scale-after-speed", Var("path_scale"), "0"},
        Step(SetVar("path_position", N(1.5))),
        {"path-position-clamped", Var("path_position"), "1"},
        // Motion: speed and direction from the two components and back.
        Step(SetVar("hspeed", N(3)) + SetVar("vspeed", N(-4))),
        {"speed", Var("speed"), "5"},
        {"direction", Call("round", {Var("direction")}), "53"},
        Step(SetVar("hspeed", N(0)) + SetVar("vspeed", N(2))),
        {"direction-down", Var("direction"), "270"},
        Step(SetVar("direction", N(90)) + SetVar("speed", N(2))),
        {"components", Add(Add(Call("string", {Var("hspeed")}), S(",")), Call("string", {Var("vspeed")})), "0,-2"},
        Step(SetVar("direction", N(-90))),
        {"direction-negative", Var("direction"), "270"},
        Step(SetVar("direction", N(725))),
        {"direction-wrapped", Var("direction"), "5"},
        // Iteration: no instance for -4, one for all.
        {"count-all", Call("instance_number", {N(-3)}), "1"},
        {"exists-noone", Call("instance_exists", {N(-4)}), "0"},
        // Layers found by name and id past the growth of their map.
        Step([] {
            // The lambda is called on the spot, so that the nine layer_create calls become one
            // Step. Layer i gets depth 100 + i and the name L followed by i, and its id is kept in
            // the variable layer followed by i, which the lookup rows below compare with or pass
            // on.
            std::string made;
            for (int i = 0; i < 9; ++i)
                made += SetVar("layer" + std::to_string(i), Call("layer_create", {N(100 + i), S("L" + std::to_string(i))}));
            return made;
        }()),
        {"layer-by-name", Call("layer_get_id", {S("L7")}) + Var("layer7") + "set.v.v {eq}\nconv.b.v\n", "1"},
        {"layer-by-id", Call("layer_get_name", {Var("layer8")}), "L8"},
        {"layer-depth", Call("layer_get_depth", {Call("layer_get_id", {S("L0")})}), "100"},
        {"nearest-of-an-id", Call("instance_nearest", {N(0), N(0), Var("id")}), "ref instance -4"},
        Step(SetVar("hits", Call("ds_list_create"))),
        {"position-list-none", Call("instance_position_list", {N(5000), N(5000), N(-3), Var("hits"), N(0)}), "0"},
        {"position-list-left", Call("ds_list_size", {Var("hits")}), "0"},
        {"exists-undefined", Call("instance_exists", {Call("variable_global_get", {S("__none__")})}), "0"},
    });
}

TEST_F(RecheckWorldGames, PlacesQueriesAndRooms)
{
    // The rectangle tests give 0 for apart, 1 for the first shape inside the second and 2 for
    // other overlaps, so a rectangle that surrounds the triangle or circle gives 2, and two equal
    // rectangles give 1. On the grid of 16-pixel cells, (40, 40) and (41, 42) both lie in cell (2,
    // 2), whose centre is (40, 40). The path's last y of 42 therefore shows that it ends at the
    // goal itself and not at the cell's centre.
    Check({
        // Snapping rounds half to even; a grid of 0 leaves the coordinate.
        Step(SetVar("x", N(2.5)) + SetVar("y", N(3.5)) + Do(Call("move_snap", {N(1), N(1)}))),
        {"snap", Add(Add(Call("string", {Var("x")}), S(",")), Call("string", {Var("y")})), "2,4"},
        Step(SetVar("x", N(7.25)) + Do(Call("move_snap", {N(0), N(1)}))),
        {"snap-zero-grid", Var("x"), "7.25"},
        {"snapped-zero", Call("place_snapped", {N(0), N(0)}), "1"},
        Step(SetVar("x", N(10)) + SetVar("y", N(10)) + Do(Call("move_towards_point", {N(10), N(10), N(3)}))),
        {"towards-self", Var("speed"), "3"},
        // Rooms at the ends of the order.
        {"room-previous", Call("room_previous", {N(0)}), "ref room -1"},
        {"room-next", Call("room_next", {N(0)}), "ref room -1"},
        // Point and rectangle tests.
        {"in-rectangle-reversed", Call("point_in_rectangle", {N(5), N(5), N(10), N(0), N(0), N(10)}), "0"},
        {"in-triangle-p1", Call("point_in_triangle", {N(0), N(0), N(0), N(0), N(10), N(0), N(0), N(10)}), "1"},
        {"in-triangle-p2", Call("point_in_triangle", {N(10), N(0), N(0), N(0), N(10), N(0), N(0), N(10)}), "0"},
        {"rect-same", Call("rectangle_in_rectangle", {N(0), N(0), N(10), N(10), N(0), N(0), N(10), N(10)}), "1"},
        {"rect-plus", Call("rectangle_in_rectangle", {N(4), N(0), N(6), N(10), N(0), N(4), N(10), N(6)}), "2"},
        {"rect-around-triangle", Call("rectangle_in_triangle", {N(-10), N(-10), N(20), N(20), N(0), N(0), N(10), N(0), N(0), N(10)}), "2"},
        {"rect-far-triangle", Call("rectangle_in_triangle", {N(100), N(100), N(120), N(120), N(0), N(0), N(10), N(0), N(0), N(10)}), "0"},
        {"rect-in-circle", Call("rectangle_in_circle", {N(-1), N(-1), N(1), N(1), N(0), N(0), N(10)}), "1"},
        {"rect-around-circle", Call("rectangle_in_circle", {N(-20), N(-20), N(20), N(20), N(0), N(0), N(10)}), "2"},
        // A grid path from a cell to itself: the start and the goal.
        Step(SetVar("g", Call("mp_grid_create", {N(0), N(0), N(10), N(10), N(16), N(16)})) +
             SetVar("pth", Call("path_add")) +
             SetVar("found", Call("mp_grid_path", {Var("g"), Var("pth"), N(40), N(40), N(41), N(42), N(1)}))),
        {"grid-path-same-cell", Add(Add(Call("string", {Var("found")}), S(",")), Call("string", {Call("path_get_number", {Var("pth")})})),
         "1,2"},
        {"grid-path-goal", Call("path_get_point_y", {Var("pth"), N(1)}), "42"},
        {"grid-cell-outside", Call("mp_grid_get_cell", {Var("g"), N(-1), N(0)}), "-1"},
    });
}

// Builds the call that makes a game array holding the numbers of v in order, each written as its
// own push. The script_execute_ext rows need their arguments in this form.
std::string Arr(const std::vector<double>& v)
{
    std::vector<std::string> items;
    for (double d : v) items.push_back(N(d));
    return Call("@@NewVXLArray@@", items);
}

TEST_F(RecheckWorldGames, ResourceBuiltins)
{
    // The info-parts row turns each result into a string before adding, so the three answers stay
    // apart as 001 instead of summing to 1. With offset 1 into 10, 20, 30 the script sum gets 20
    // and 30, hence 50. Calls that must fail are wrapped in Try, which lets the game go on to the
    // later rows and to game_end. Their messages are checked through the second argument.
    Check({
        {"parent-none", Call("object_get_parent", {N(0)}), "ref object -1"},
        {"ancestor-self", Call("object_is_ancestor", {N(0), N(0)}), "0"},
        {"object-name-none", Call("object_get_name", {N(12345)}), "<undefined>"},
        {"room-name-none", Call("room_get_name", {N(-1)}), "<undefined>"},
        Step(Do(Call("room_set_viewport", {N(0), N(8), N(1), N(0), N(0), N(10), N(10)})) +
             SetVar("info", Call("room_get_info", {N(0), N(0), N(0), N(1), N(0)}))),
        {"info-parts", Add(Add(Call("string", {Call("struct_exists", {Var("info"), S("views")})}),
                               Call("string", {Call("struct_exists", {Var("info"), S("instances")})})),
                           Call("string", {Call("struct_exists", {Var("info"), S("layers")})})),
         "001"},
        {"info-full", Call("struct_exists", {Call("room_get_info", {N(0)}), S("instances")}), "1"},
        {"script-exists", Add(Call("script_exists", {Call("asset_get_index", {S("sum")})}), Call("script_exists", {N(-7)})), "1"},
        {"script-execute", Call("script_execute", {Call("asset_get_index", {S("sum")}), N(1), N(2)}), "3"},
        {"script-execute-ext", Call("script_execute_ext", {Call("asset_get_index", {S("sum")}), Arr({10, 20, 30}), N(1)}), "50"},
        Step(Try(Do(Call("script_execute", {N(9999)})), "missing-script")),
        Step(Try(Do(Call("script_execute_ext", {Call("asset_get_index", {S("sum")}), Arr({10}), N(2)})), "offset")),
        {"sprite-exists-undefined", Call("sprite_exists", {Call("variable_global_get", {S("__none__")})}), "0"},
        {"font-aa-default", Call("font_add_get_enable_aa"), "1"},
        {"hull-of-nothing", Call("array_length", {Call("sprite_get_convex_hull", {N(-1)})}), "0"},
        Step(Try(Do(Call("sprite_get_convex_hull", {N(0), N(0), N(0), N(0)})), "hull-arity")),
    },
          {"missing-script ", "Trying to execute non-existing script.", "offset ", "array base offset 2 is out of range 0..1",
           "hull-arity ", "sprite_get_convex_hull takes 1,2 or 3 parameters, called with 4"});
}

// A 16 x 16 box at (100, 100): its right edge is outside a point test unless
// the game asks for the compatible collisions, which count it in.
TEST_F(RecheckWorldGames, TheBoxEdgeOfPointTests)
{
    // The -4 is pushed first, as the left side of the comparison: collision_point answers -4 when
    // it finds nothing, so this gives 1 on a hit. Object 1 is o_box, and y 108 is half way down
    // the box, so only x is at an edge.
    const std::string hit = "push.d -4\nconv.d.v\n" + Call("collision_point", {"push.v $br$ {global}\n", N(108), N(1), N(0), N(0)}) +
                            "set.v.v {ne}\nconv.b.v\n";
    // The same query half a pixel to the left, which must hit with either option. Without it, a
    // query that could never hit would pass for an edge left out.
    const std::string inside = "push.d -4\nconv.d.v\n" +
                               Call("collision_point", {Add("push.v $br$ {global}\n", N(-0.5)), N(108), N(1), N(0), N(0)}) +
                               "set.v.v {ne}\nconv.b.v\n";
    const std::string create = Say("edge", {hit}) + Say("inside", {inside}) + Do(Call("game_end"));
    // The box's Create stores its right edge in a global because the query runs in another
    // instance. o_box is placed before o_ctl so that br is set by the time ctl_create reads it.
    const std::string game = "sprite s_box 16 16 frames=1\ncode box_create\n" +
                             std::string("push.v $bbox_right$ {self}\npop.v.v $br$ {global}\n") + "end\ncode ctl_create\n" +
                             create + "end\nobject o_ctl\nevent 0 0 ctl_create\nobject o_box sprite=s_box\nevent 0 0 box_create\n"
                             "room r0 width=320 height=240\ninstance o_box 100001 x=100 y=100\ninstance o_ctl 100002\n"
                             "room-order 0\n";
    // The two games differ only in the options line, and only the edge result may change with it.
    // The option is made a std::string before joining because two character pointers cannot be
    // added.
    for (const auto& [options, edge] : {std::pair{"", "0"}, {"options 134217728 0\n", "1"}}) {
        Write("t.win", "project Test\nwindow 320 240 0\nspeed 60\n" + std::string(options) + game);
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        // Both lines are sought as one piece of text, so they must come one right after the other.
        EXPECT_NE(std::string::npos, run.out.find("edge " + std::string(edge) + "\ninside 1\n")) << options << run.out;
    }
}

// A child without its own Create runs its parent's, where event_object is
// the parent; an event that performs itself stops at the depth limit, and an
// error no code of the event catches ends the game with a report that names
// the event (the user event's, or the alarm's).
TEST_F(RecheckWorldGames, InheritedEventsNestingAndEventNames)
{
    // Besides printing the two objects, this sets started to 0, which the child's step code tests.
    // The child has no Create of its own, so its step depends on the inherited one having run.
    const std::string parentCreate =
        Say("create", {Var("object_index"), "push.v $event_object$ {builtin}\n"}) + SetVar("started", N(0));
    // Reads a global that no code sets. The error is raised while the argument is evaluated,
    // outside any try block, and so ends the game.
    const std::string fail = Do(Call("show_debug_message", {G("nosuchvar")}));
    // Runs one game with the given step code and user event and returns both output streams
    // joined, so the checks need not know which of them carries the report. The exit code is left
    // unchecked, as these games are meant to end in an error.
    const auto play = [&](const std::string& step, const std::string& user0) {
        // Instance 100001 is of object 1, the child. The step code sets started to 1 before
        // running the given step, so that step runs once and not on every frame. Event 7 10 is the
        // one event_user(0) performs, and 2 3 is alarm 3.
        Write("t.win", "project Test\nwindow 320 240 0\nspeed 60\ncode parent_create\n" + parentCreate +
                           "end\ncode run\n" + When("started", 0, SetVar("started", N(1)) + step) + "end\ncode user0\n" +
                           user0 + "end\ncode alarm3\n" + fail +
                           "end\nobject o_parent\nevent 0 0 parent_create\nobject o_child parent=o_parent\n"
                           "event 3 0 run\nevent 7 10 user0\nevent 2 3 alarm3\n"
                           "room r0 width=320 height=240\ninstance 1 100001\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        return run.out + run.err;
    };
    // The step performs user event 0, whose code performs the same event again, and so on until
    // the depth limit turns it into an error.
    std::string all = play(Do(Call("event_user", {N(0)})), Do(Call("event_user", {N(0)})));
    EXPECT_NE(std::string::npos, all.find("create ref object o_child ref object o_parent\n")) << all;
    EXPECT_NE(std::string::npos, all.find("of Other Event: User Defined 0 for object o_child:\n"
                                          "PerformEvent recursion depth failure - check for infinite loops, check objects "
                                          "for parenting"))
        << all;
    // Here the user event is empty and alarm 3 is set to 1, so the failing read in alarm3 is what
    // ends the game. Only the report's heading is checked, since the point is that it names the
    // alarm and its number.
    all = play(Do(Call("alarm_set", {N(3), N(1)})), "");
    EXPECT_NE(std::string::npos, all.find("of Alarm Event for alarm 3 for object o_child:\n")) << all;
}

}  // namespace
}  // namespace recheck_world_games_test
}  // namespace program_test
