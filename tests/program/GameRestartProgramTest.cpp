// game_restart through the real program: each run of the game starts from
// what the data file makes, whatever the run before left.
#include "ScriptText.h"

#include <sstream>

namespace program_test {
namespace game_restart_program_test {
namespace {

std::string G(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
std::string SetG(const std::string& name, const std::string& value) { return value + "pop.v.v $" + name + "$ {global}\n"; }

// What the lines "tag ..." printed after the tag, one per line.
std::vector<std::string> Tagged(const std::string& out, const std::string& tag)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
    return lines;
}

// A controller that runs `look` in the second frame of every run of the
// game, then restarts it, twice; the third run ends the game.
std::string Game(const std::string& look, const std::string& more)
{
    const std::string second =
        look + If(G("runs"), N(2), Do(Call("game_end"))) +
        If(G("runs"), N(2), SetG("runs", Add(G("runs"), N(1))) + Do(Call("game_restart")), "lt");
    return "project Test\nspeed 60\ncode init\n" + SetG("runs", N(0)) + SetG("sys", N(-1)) + "end\nglobal-script init\ncode c_create\n" +
           SetVar("f", N(0)) + "end\ncode c_step\n" + SetVar("f", Add(Var("f"), N(1))) + When("f", 2, second) +
           "end\nobject o_run\nevent 0 0 c_create\nevent 3 0 c_step\n" + more +
           "room r0 width=64 height=64\ninstance 0 100001\nroom-order 0\n";
}

// An instance of a UI layer is made once per run: the layers the run
// before had go before the restart's room end could carry their instances.
TEST_F(ProgramTest, UILayerInstancesAreMadeOncePerRun)
{
    Write("g.win", Game(Say("ui", {Call("instance_number", {N(1)})}), "object o_ui\nui-layer UI mode=1\nui-instance 1\n"));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>({"1", "1", "1"}), Tagged(run.out, "ui")) << run.out;
}

// A UI layer's room layer goes with the game also after a load, which
// leaves a layer of the same id in the loaded room (the sanitizer build's
// leak check sees its name otherwise).
TEST_F(ProgramTest, UILayersOfALoadedGameGoWithIt)
{
    const std::string loadOnce = If(Call("file_exists", {S("loaded")}), N(0),
                                    Do(Call("file_text_close", {Call("file_text_open_write", {S("loaded")})})) +
                                        Do(Call("game_load", {S("ui.sav")})));
    const std::string step = SetVar("t", Add(Var("t"), N(1))) + When("t", 3, Do(Call("game_save", {S("ui.sav")}))) +
                             When("t", 5, loadOnce) + When("t", 9, Say("ui", {Call("instance_number", {N(1)})})) +
                             When("t", 9, Do(Call("game_end")));
    Write("g.win", "project Test\nspeed 60\ncode c\n" + SetVar("t", N(0)) + "end\ncode s\n" + step +
                       "end\nobject o\nevent 0 0 c\nevent 3 0 s\nobject o_ui\nui-layer UI mode=1\nui-instance 1\n"
                       "room r0 width=64 height=64\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>({"1"}), Tagged(run.out, "ui")) << run.out;
}

// Each run starts with the particle type the data file's template makes
// (index 0, so a script's first type is 1) and without the systems of the
// run before.
TEST_F(ProgramTest, ParticleTablesStartAfreshInEachRun)
{
    const std::string look = Say("particles", {Call("part_type_exists", {N(0)}), Call("part_type_create"),
                                               Call("part_system_exists", {G("sys")})}) +
                             SetG("sys", Call("part_system_create"));
    Write("g.win", Game(look, "particle-template spray mode=1 number=20 w=20 h=20 life=100\n"
                              "particle-system ps_spray templates=0\n"));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>({"1 ref particle_type 1 0", "1 ref particle_type 1 0", "1 ref particle_type 1 0"}), Tagged(run.out, "particles")) << run.out;
}

// Each run begins drawing with the game's default draw colour at full
// alpha, the first text alignment and the render states the first run began
// with, whatever the run before set.
TEST_F(ProgramTest, EachRunBeginsWithTheDefaultDrawingState)
{
    const std::string look =
        Say("drawing", {Call("draw_get_colour"), Call("draw_get_alpha"), Call("draw_get_halign"),
                        Call("draw_get_valign"), Call("gpu_get_blendmode")}) +
        Do(Call("draw_set_colour", {N(255)})) + Do(Call("draw_set_alpha", {N(0.5)})) +
        Do(Call("draw_set_halign", {N(1)})) + Do(Call("draw_set_valign", {N(2)})) +
        Do(Call("gpu_set_blendmode", {N(1)}));
    Write("g.win", Game(look, "constant @@DrawColour 0xFF00\n"));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>(3, "65280 1 0 0 0"), Tagged(run.out, "drawing")) << run.out;
}

// Each run begins without the text typed in the run before.
TEST_F(ProgramTest, EachRunBeginsWithoutTheTypedText)
{
    const std::string look = Say("typed", {"push.v $keyboard_string$ {builtin}\n"}) +
                             S("abc") + "pop.v.v $keyboard_string$ {builtin}\n";
    Write("g.win", Game(look, ""));
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>(3, ""), Tagged(run.out, "typed")) << run.out;
}

// A persistent instance goes from room to room and back, then the game
// restarts, twice: the instance carried into each restart goes with the run
// it belongs to, not at exit after its object type, and each run has one of
// it again. Both kinds of first room: a kept one and one made anew.
TEST_F(ProgramTest, CarriedPersistentInstancesGoWithEachRun)
{
    const std::string restart = SetG("runs", Add(G("runs"), N(1))) + Do(Call("game_restart"));
    const std::string counts = Say("n", {Call("instance_number", {N(0)}), Call("instance_number", {N(1)})});
    const std::string step = SetVar("f", Add(Var("f"), N(1))) + When("f", 2, Do(Call("room_goto", {N(1)}))) +
                             When("f", 4, Do(Call("room_goto", {N(0)}))) +
                             When("f", 6, counts + If(G("runs"), N(2), Do(Call("game_end"))) +
                                              If(G("runs"), N(2), restart, "lt"));
    for (const char* keptRoom : {"1", "0"}) {
        SCOPED_TRACE(keptRoom);
        Write("g.win", "project Test\nspeed 60\ncode init\n" + SetG("runs", N(0)) +
                           "end\nglobal-script init\ncode c_create\n" + SetVar("f", N(0)) + "end\ncode c_step\n" +
                           step + "end\nobject o_run persistent=1\nevent 0 0 c_create\nevent 3 0 c_step\nobject o_b\n" +
                           "room r0 width=64 height=64 persistent=" + keptRoom +
                           "\ninstance 0 100001\ninstance 1 100002\nroom r1 width=64 height=64\nroom-order 0 1\n");
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::vector<std::string>({"1 1", "1 1", "1 1"}), Tagged(run.out, "n")) << run.out;
    }
}

}  // namespace
}  // namespace game_restart_program_test
}  // namespace program_test
