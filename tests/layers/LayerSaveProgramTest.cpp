// Elements made and changed by the layer built-ins in a game run by the
// real program come back from a saved game: a background, a sprite
// element, a tilemap (a cell set by tilemap_set, its mask) and a tile,
// read again by the game after the load and by the save reader of tools/.
#include "games/GameScript.h"
#include "program/RunProgram.h"
#include "support/PythonCheck.h"

namespace program_test {
namespace layer_save_program_test {
namespace {

std::string Num(double value) { return "push.d " + std::to_string(value) + "\nconv.d.v\n"; }
std::string Made() { return "push.s \"Made\"\nconv.s.v\n"; }
// name(args...), leaving its result; the arguments are pushed last first.
std::string Fn(const std::string& name, const std::vector<std::string>& args)
{
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += *it;
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Do(const std::string& name, const std::vector<std::string>& args) { return Fn(name, args) + "popz.v\n"; }
std::string Own(const std::string& v) { return "push.v $" + v + "$ {self}\n"; }
std::string Keep(const std::string& v, const std::string& value) { return value + "pop.v.v $" + v + "$ {self}\n"; }
// Runs the body when the two values are equal.
std::string When(const std::string& a, const std::string& b, const std::string& body)
{
    static int label = 0;
    const std::string skip = "skip" + std::to_string(++label);
    return a + b + "set.v.v {eq}\nbf " + skip + "\n" + body + skip + ": push.d 0\nconv.d.v\npopz.v\n";
}
std::string AtFrame(int frame, const std::string& body) { return When(Own("frame"), Num(frame), body); }

// Frame 2 saves, frame 3 shows and changes the cell, frame 4 loads once (a ds_list,
// which saves do not hold, remembers it); the frame counter comes back as
// 2 with the load, so frame 3 shows the cell again and frame 5 ends.
std::string Game()
{
    const std::string map = Fn("layer_tilemap_get_id", {Made()});
    const std::string create =
        Keep("frame", Num(0)) + "call.i ds_list_create {argc=0}\npop.v.v $loads$ {global}\n" +
        Do("layer_background_blend", {Fn("layer_background_create", {Made(), Num(-1)}), Num(0x123456)}) +
        Do("layer_sprite_angle", {Fn("layer_sprite_create", {Made(), Num(10), Num(20), Num(-1)}), Num(30)}) +
        Keep("m", Fn("layer_tilemap_create", {Made(), Num(0), Num(0), Num(-1), Num(3), Num(2)})) +
        Do("tilemap_set_mask", {Own("m"), Num(7)}) + Do("tilemap_set", {Own("m"), Num(0x2000000A), Num(2), Num(1)}) +
        Do("layer_tile_blend",
           {Fn("layer_tile_create", {Made(), Num(1), Num(2), Num(-1), Num(0), Num(0), Num(4), Num(4)}), Num(-1)});
    const std::string show = "push.s \"cell \"\nconv.s.v\n" + Fn("tilemap_get", {map, Num(2), Num(1)}) +
                             "call.i string {argc=1}\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\n" +
                             Fn("tilemap_get_mask", {map}) + "call.i string {argc=1}\nadd.v.v\n" +
                             "call.i show_debug_message {argc=1}\npopz.v\n";
    const std::string step =
        Keep("frame", Own("frame") + Num(1) + "add.v.v\n") +
        AtFrame(2, Do("game_save", {"push.s \"s.dat\"\nconv.s.v\n"})) +
        AtFrame(3, show + Do("tilemap_set", {map, Num(1), Num(2), Num(1)})) +
        AtFrame(4, When(Fn("ds_list_size", {"push.v $loads$ {global}\n"}), Num(0),
                        Do("ds_list_add", {"push.v $loads$ {global}\n", Num(1)}) +
                            Do("game_load", {"push.s \"s.dat\"\nconv.s.v\n"}))) +
        AtFrame(5, Do("game_end", {}));
    return "project Test\nspeed 60\nglobal loads\n" + Code("ctl_create", create) + Code("ctl_step", step) +
           "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n"
           "room r0\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nlayer Made 2 type=3 depth=10\n"
           "room-order 0\n";
}

TEST_F(ProgramTest, ElementsMadeByBuiltInsComeBackFromASavedGame)
{
    Write("g.win", Game());
    const ProgramRun run = Run({"-game", Path("g.win")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Frame 3 shows the cell, then changes it; the loaded game's frame 3
    // finds it as saved.
    EXPECT_EQ((std::vector<std::string>{"536870922 7", "536870922 7"}), Tagged(run.out, "cell")) << run.out;
    EXPECT_TRUE(PythonCheckPasses("tests/layers/layer_save_fields.py",
                                  Path("save/Test/s.dat") + " Made 0x123456 30 5 0x2000000A 7 0xFFFFFFFF", 5));
}

}  // namespace
}  // namespace layer_save_program_test
}  // namespace program_test
