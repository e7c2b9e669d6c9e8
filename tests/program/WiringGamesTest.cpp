// Games that reach what the program wires between its subsystems: static
// inheritance, dispose methods, the names in error headers (and the header
// of an error raised outside any event), the objects instance lines name, tilemaps in the
// instance queries, asset references, the start-up log and the run's
// temporary folder.
#include "program/ScriptText.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace program_test {
namespace wiring_games_test {
namespace {

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }
// A member of the struct in a global.
std::string Member(const std::string& global, const std::string& name)
{
    return G(global) + "push.v $" + name + "$ {stacktop}\n";
}
std::string AssetIndex(const std::string& name) { return Call("asset_get_index", {S(name)}); }

// One controller instance in room r0 running `create` (and `step`).
std::string Controller(const std::string& create, const std::string& step = "")
{
    std::string text = "code ctl_create\n" + create + "end\n";
    if (!step.empty()) text += "code ctl_step\n" + step + "end\n";
    text += "object o_ctl\nevent 0 0 ctl_create\n";
    if (!step.empty()) text += "event 3 0 ctl_step\n";
    return text + "room r0 width=320 height=240\ninstance 0 100001\nroom-order 0\n";
}

const char* kHeader = "project Wiring\nwindow 320 240 0\nspeed 60\n";

class WiringGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& description, std::vector<std::string> args = {})
    {
        Write("t.win", description);
        args.insert(args.begin(), {"-game", "t.win"});
        return Run(args);
    }
};

// B : A. A's constructor keeps a static; B inherits A's statics and makes
// them its instances' prototype chain.
TEST_F(WiringGames, ConstructorsInheritStatics)
{
    const std::string a = "constructor A 0\ncall.i @@SetStatic@@ {argc=0}\npopz.v\nisstaticok\nbt inited\n" +
                          N(5) + "pop.v.v $s$ {static}\nsetstatic\ninited: " + SetVar("x", N(1)) + N(0) +
                          "ret.v\nend\n";
    const std::string b = "constructor B 0\n" + AssetIndex("A") + "call.i @@CopyStatic@@ {argc=1}\npopz.v\n" +
                          "call.i vxl_Script_A {argc=0}\npopz.v\ncall.i @@SetStatic@@ {argc=0}\npopz.v\n" +
                          SetVar("y", N(2)) + N(0) + "ret.v\nend\n";
    const std::string create =
        SetG("o", Call("@@NewVXLObject@@", {AssetIndex("B")})) +
        Say("is", {Call("is_instanceof", {G("o"), AssetIndex("A")}), Call("is_instanceof", {G("o"), AssetIndex("B")})}) +
        Say("members", {Member("o", "x"), Member("o", "y"), Member("o", "s")}) + Do(Call("game_end"));
    const ProgramRun run = Play(kHeader + a + b + Controller(create));
    EXPECT_NE(std::string::npos, run.out.find("is 1 1\nmembers 1 2 5\n")) << run.out << run.err;
}

// A struct whose "@@Dispose@@" member is a method: dropped and collected,
// the method runs once.
TEST_F(WiringGames, DroppedStructsAreDisposed)
{
    const std::string c = "constructor C 0\n" + AssetIndex("bye") + G("nothing") + "call.i method {argc=2}\n" +
                          "pop.v.v $@@Dispose@@$ {self}\n" + N(0) + "ret.v\nend\n";
    const std::string bye = "script bye 0\n" + Say("disposed") + N(0) + "ret.v\nend\n";
    const std::string create = SetVar("f", N(0)) + SetG("nothing", Call("variable_global_get", {S("__none__")})) +
                               SetG("s", Call("@@NewVXLObject@@", {AssetIndex("C")})) + SetG("s", N(0));
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + Do(Call("gc_collect")) +
                             When("f", 5, Do(Call("game_end")));
    const ProgramRun run = Play(kHeader + c + bye + Controller(create, step));
    EXPECT_NE(std::string::npos, run.out.find("disposed\n")) << run.out << run.err;
    EXPECT_EQ(run.out.find("disposed\n"), run.out.rfind("disposed\n")) << run.out;
}

// A collection the game asks for runs at the next frame also after the
// collector has finished passes of its own, however small the heap.
TEST_F(WiringGames, EveryRequestedCollectionRuns)
{
    const std::string c = "constructor C 0\n" + AssetIndex("bye") + G("nothing") + "call.i method {argc=2}\n" +
                          "pop.v.v $@@Dispose@@$ {self}\n" + N(0) + "ret.v\nend\n";
    const std::string bye = "script bye 0\n" + Say("disposed") + N(0) + "ret.v\nend\n";
    const std::string create = SetVar("f", N(0)) + SetG("nothing", Call("variable_global_get", {S("__none__")}));
    const std::string drop = SetG("s", Call("@@NewVXLObject@@", {AssetIndex("C")})) + SetG("s", N(0)) +
                             Do(Call("gc_collect"));
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("f", 1, Do(Call("gc_collect"))) +
                             When("f", 3, drop) + When("f", 6, Do(Call("game_end")));
    const ProgramRun run = Play(kHeader + c + bye + Controller(create, step));
    EXPECT_NE(std::string::npos, run.out.find("disposed\n")) << run.out << run.err;
}

// A fatal error names the room of the room's creation code and the time
// line of a moment, as the game knows them.
TEST_F(WiringGames, ErrorHeadersNameRoomAndTimeLine)
{
    const std::string fail = Do(Call("show_debug_message", {G("nosuchvar")}));
    ProgramRun run = Play(std::string(kHeader) + "code rc\n" + fail + "end\nroom r_first code=rc\nroom-order 0\n");
    EXPECT_NE(std::string::npos, (run.out + run.err).find("Room Creation Code for room r_first\n")) << run.out;

    const std::string create =
        SetG("t", Call("timeline_add")) +
        Do(Call("timeline_moment_add_script", {G("t"), N(0), AssetIndex("bad")})) +
        SetVar("timeline_index", G("t")) + "push.d 1\nconv.d.v\npop.v.v $timeline_running$ {self}\n";
    const std::string bad = "script bad 0\n" + fail + N(0) + "ret.v\nend\n";
    run = Play(kHeader + bad + Controller(create));
    EXPECT_NE(std::string::npos, (run.out + run.err).find("of time line __newtimeline0:\n")) << run.out;
}

// An error the room draw raises after its events (a surface target left
// set in the Draw GUI End event) runs in no event: the header names the
// resting event state, the Create event of no object.
TEST_F(WiringGames, ADrawErrorOutsideEventsNamesTheRestingEvent)
{
    const std::string gui = "code gui_end\n" + Do(Call("surface_set_target", {G("s")})) + "end\n";
    const std::string game = std::string(kHeader) + gui + "code ctl_create\n" +
                             SetG("s", Call("surface_create", {N(16), N(16)})) +
                             "end\nobject o_ctl\nevent 0 0 ctl_create\nevent 8 75 gui_end\n"
                             "room r0 width=320 height=240\ninstance 0 100001\nroom-order 0\n";
    const ProgramRun run = Play(game);
    EXPECT_NE(std::string::npos,
              run.out.find("ERROR in action number 1\nof Create Event for object <undefined>:\n"
                           "Unbalanced surface stack. You MUST use surface_reset_target() for each set. {1}\n"))
        << run.out << run.err;
}

// The builder places the object an instance line names, the second here;
// and refuses a name it does not know, naming the line.
TEST_F(WiringGames, InstanceLinesPlaceTheObjectTheyName)
{
    const std::string objects = std::string(kHeader) + "code first\n" + Say("first") + "end\ncode second\n" +
                                Say("second") + Do(Call("game_end")) +
                                "end\nobject o_first\nevent 0 0 first\nobject o_second\nevent 0 0 second\n";
    const ProgramRun run = Play(objects + "room r0\ninstance o_second 100001\nroom-order 0\n");
    EXPECT_NE(std::string::npos, run.out.find("second\n")) << run.out << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("first\n")) << run.out;

    GameDescription game;
    std::string error;
    EXPECT_FALSE(Game_ParseDescription(objects + "room r0\ninstance o_third 100001\n", &game, &error));
    const std::string line = std::to_string(std::count(objects.begin(), objects.end(), '\n') + 2);
    EXPECT_EQ("line " + line + ": no object named 'o_third' before this line", error);
}

// Tile 1 covers (16..31, 0..15): every query that takes a tilemap hits it.
TEST_F(WiringGames, InstanceQueriesHitTiles)
{
    const std::string tm = Call("layer_tilemap_get_id", {Call("layer_get_id", {S("tiles")})});
    const std::string list = Call("ds_list_create");
    const std::string create =
        SetG("tm", tm) +
        Say("point", {Call("position_meeting", {N(20), N(5), G("tm")}),
                      Call("collision_point", {N(20), N(5), G("tm"), N(0), N(0)}),
                      Call("instance_position", {N(20), N(5), G("tm")}),
                      Call("instance_position_list", {N(20), N(5), G("tm"), list, N(1)})}) +
        Say("place", {Call("place_meeting", {N(10), N(0), G("tm")}), Call("instance_place", {N(10), N(0), G("tm")}),
                      Call("instance_place_list", {N(10), N(0), G("tm"), list, N(1)})}) +
        Say("miss", {Call("position_meeting", {N(5), N(5), G("tm")}), Call("instance_position", {N(5), N(5), G("tm")})}) +
        Do(Call("game_end"));
    const std::string game = std::string(kHeader) + "sprite s_box 16 16 frames=1\nsprite s_tiles 32 16 frames=1\n" +
                             "code ctl_create\n" + create +
                             "end\nobject o_ctl sprite=0\nevent 0 0 ctl_create\n" +
                             "tileset ts 1 16 16 tiles=2 columns=2\nroom r0 width=320 height=240\n" +
                             "layer inst 1 type=2\nlayer tiles 2 type=4\nlayer-tiles 0 4 2\ntile-row 0 1 0 1\n" +
                             "tile-row 0 0 0 0\ninstance 0 100001 x=100 y=100\nroom-order 0\n";
    const ProgramRun run = Play(game);
    EXPECT_NE(std::string::npos, run.out.find("point 1 ref tilemap 0 ref tilemap 0 1\n")) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("place 1 ref tilemap 0 1\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("miss 0 ref instance -4\n")) << run.out;
}

// Asset references of the game's assets are live: they parse back, survive
// JSON and are counted.
TEST_F(WiringGames, AssetReferencesAreLive)
{
    const std::string create =
        SetG("r", AssetIndex("s_box")) +
        Say("parse", {Call("handle_parse", {Str(G("r"))}), Call("handle_parse", {S("ref sprite 0")}),
                      Call("handle_parse", {S("ref sprite s_box")})}) +
        Say("json", {Call("json_parse", {Call("json_stringify", {G("r")})})}) +
        Say("counts", {Call("debug_event", {S("ResourceCounts"), N(1)})}) + Do(Call("game_end"));
    const ProgramRun run = Play(std::string(kHeader) + "sprite s_box 16 16 frames=1\n" + Controller(create));
    EXPECT_NE(std::string::npos, run.out.find("parse ref sprite s_box ref sprite s_box ref sprite s_box\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("json ref sprite s_box\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("spriteCount : 1")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("roomCount : 1")) << run.out;
}

TEST_F(WiringGames, StartUpLogCountsObjects)
{
    const ProgramRun run = Play(std::string(kHeader) + Controller(Do(Call("game_end"))) +
                                "object o_two\nobject o_three\n", {"-headless"});
    EXPECT_NE(std::string::npos, run.out.find("Preparing 3 objects:\n")) << run.out;
}

// The run's temporary folder ($TMPDIR/Wiring.N) goes however the game ends:
// normally, by an uncaught script error, or by a stop signal, whose game
// ends at its next frame with the exit status the shells give a run the
// signal ended (128 + its number) and without its return game (-exit).
template <int kSignal>
void StopWhenRunning(pid_t pid, const std::string& dir)
{
    WaitFor([&] { return ChildEnded(pid) || ReadFile(dir + "/.stdout").find("running\n") != std::string::npos; });
    kill(pid, kSignal);
}

TEST_F(WiringGames, TempFolderGoesOnEveryEnd)
{
    struct Case {
        const char* name;
        std::string create;
        void (*started)(pid_t, const std::string&);
        int exitCode;
        bool returns;  // the return game runs
    };
    const std::vector<Case> cases = {
        {"normal end", Say("running") + Do(Call("game_end")), nullptr, 0, true},
        {"script error", Say("running") + Do(Call("show_debug_message", {G("nosuchvar")})), nullptr, 1, false},
        {"SIGTERM", Say("running"), StopWhenRunning<SIGTERM>, 128 + SIGTERM, false},
        {"SIGINT", Say("running"), StopWhenRunning<SIGINT>, 128 + SIGINT, false},
    };
    Write("back.win", kHeader + Controller(Say("returned") + Do(Call("game_end"))));
    for (const Case& c : cases) {
        const std::string tmp = Path("tmp");
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
        Write("t.win", kHeader + Controller(c.create));
        const ProgramRun run = Run({"-game", "t.win", "-exit", "back.win"}, {"TMPDIR=" + tmp}, c.started);
        EXPECT_NE(std::string::npos, run.out.find("running\n")) << c.name << run.out << run.err;
        EXPECT_EQ(c.exitCode, run.exitCode) << c.name;
        EXPECT_EQ(c.returns, run.out.find("returned\n") != std::string::npos) << c.name;
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.name << ": " << std::filesystem::directory_iterator(tmp)->path();
    }
}

// Accesses through a target that names nothing raise until the game asks
// for them to be ignored ("VMBadRefsIgnore"): then a read gives undefined
// and a write stores nothing, until "VMBadRefsCrash". Both interpreter loops.
TEST_F(WiringGames, BadReferencesAreIgnoredOnlyWhileAsked)
{
    const auto probes = [](const std::string& phase) {
        const std::string keyed = S("abc") + N(0) + "push.v $@@keyed@@$ {keyed}\n";
        return Try(Say(phase + " read", {Member("nothing", "x")}), phase + " read raised") +
               Try(N(5) + G("nothing") + "pop.v.v $x$ {stacktop}\n" + Say(phase + " write done"), phase + " write raised") +
               Try(Say(phase + " keyed", {keyed}), phase + " keyed raised");
    };
    const std::string create = SetG("nothing", Call("variable_global_get", {S("__none__")})) + probes("raise") +
                               Do(Call("debug_event", {S("VMBadRefsIgnore")})) + probes("ignore") +
                               Do(Call("debug_event", {S("VMBadRefsCrash")})) + probes("again") + Do(Call("game_end"));
    Write("t.win", kHeader + Controller(create));
    for (const char* loop : {"RAVLIN_NO_REGISTER_VM=0", "RAVLIN_NO_REGISTER_VM=1"}) {
        const ProgramRun run = Run({"-game", "t.win", "-headless"}, {loop});
        for (const char* line : {"raise read raised { message : Variable <unknown_object>.x(", "raise write raised {",
                                 "raise keyed raised { message : Variable <unknown_object>[@@keyed@@]",
                                 "ignore read undefined\n", "ignore write done\n", "ignore keyed undefined\n",
                                 "again read raised {", "again write raised {", "again keyed raised {"})
            EXPECT_NE(std::string::npos, run.out.find(line)) << loop << ": " << line << "\n" << run.out;
    }
}

// The memory pools are on in the program: the memory report counts their
// free cells, printed and in the struct the debug event returns.
TEST_F(WiringGames, TheMemoryReportCountsThePoolsFreeCells)
{
    const std::string create = SetG("m", Call("debug_event", {S("DumpMemory")})) +
                               Say("has free", {Call("variable_struct_exists", {G("m"), S("free")})}) +
                               If(Member("m", "free"), N(0), Say("free cells counted"), "gt") + Do(Call("game_end"));
    const ProgramRun run = Play(kHeader + Controller(create), {"-headless"});
    EXPECT_NE(std::string::npos, run.out.find("Free memory = ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("has free 1\nfree cells counted\n")) << run.out;
}

}  // namespace
}  // namespace wiring_games_test
}  // namespace program_test
