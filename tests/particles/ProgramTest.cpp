// Particles through the real program (offscreen): one seed gives the same
// frames in two runs, the draw order decides which particle lies on top,
// a room's particle element starts its asset's system, and a persistent
// system reappears on the layer of its name in the next room, and additive
// runs change GL's blend factors only at their edges.
#include "program/RunProgram.h"
#include "support/PreloadEnv.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace program_test {
namespace program_test {
namespace {

std::string Number(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
std::string Global(const std::string& name) { return "push.v $" + name + "$ {global}\n"; }
// A call of the built-in with the pushed arguments (given in argument order).
std::string CallWith(const std::string& name, std::vector<std::string> args, bool keep = false)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n" + (keep ? "" : "popz.v\n");
}
std::string Store(const std::string& name) { return "pop.v.v $" + name + "$ {global}\n"; }

// A stream of disks over an ellipse from seed 42 on the left; on the right
// two squares at one spot per system, red made first, blue second: drawn
// old to new (blue on top) and new to old (red on top).
std::string SeededGame(const std::string& shot)
{
    std::string create = Number(0) + Store("frame") + CallWith("random_set_seed", {Number(42)});
    create += CallWith("part_system_create", {}, true) + Store("ps");
    create += CallWith("part_type_create", {}, true) + Store("disk");
    create += CallWith("part_type_shape", {Global("disk"), Number(1)});
    create += CallWith("part_type_size", {Global("disk"), Number(0.1), Number(0.3), Number(0), Number(0)});
    create += CallWith("part_type_speed", {Global("disk"), Number(1), Number(3), Number(0), Number(0.5)});
    create += CallWith("part_type_direction", {Global("disk"), Number(0), Number(360), Number(0), Number(0)});
    create += CallWith("part_type_colour_mix", {Global("disk"), Number(0x2080FF), Number(0xFF8020)});
    create += CallWith("part_type_life", {Global("disk"), Number(40), Number(80)});
    create += CallWith("part_emitter_create", {Global("ps")}, true) + Store("em");
    create += CallWith("part_emitter_region",
                       {Global("ps"), Global("em"), Number(60), Number(260), Number(140), Number(340), Number(1), Number(1)});
    create += CallWith("part_emitter_stream", {Global("ps"), Global("em"), Global("disk"), Number(4)});
    create += CallWith("part_type_create", {}, true) + Store("square");
    create += CallWith("part_type_shape", {Global("square"), Number(2)});
    create += CallWith("part_type_size", {Global("square"), Number(0.5), Number(0.5), Number(0), Number(0)});
    create += CallWith("part_type_life", {Global("square"), Number(100000), Number(100000)});
    for (const auto& [system, x, newFirst] : {std::tuple{"old", 400, 0}, std::tuple{"new", 500, 1}}) {
        create += CallWith("part_system_create", {}, true) + Store(system);
        create += CallWith("part_system_draw_order", {Global(system), Number(!newFirst)});
        for (double colour : {0x0000FF, 0xFF0000})
            create += CallWith("part_particles_create_colour",
                               {Global(system), Number(x), Number(200), Global("square"), Number(colour), Number(1)});
    }
    std::string step = Global("frame") + Number(1) + "add.v.v\n" + Store("frame");
    step += Global("frame") + Number(40) + "set.v.v {eq}\nbf done\n";
    step += "push.s \"" + shot + "\"\nconv.s.v\ncall.i screen_save {argc=1}\npopz.v\n" + Call("game_end", {});
    step += "done: " + Number(0) + "popz.v\n";
    return "project Test\nspeed 60\nglobal frame\nglobal ps\nglobal disk\nglobal em\nglobal square\nglobal old\n"
           "global new\ncode e0_0\n" + create + "end\ncode e3_0\n" + step +
           "end\nobject o_run\nevent 0 0 e0_0\nevent 3 0 e3_0\nroom r0 width=640 height=480\ninstance 0 100001\n"
           "room-order 0\n";
}

std::string RunPython(const std::string& code)
{
    const std::string command = "/usr/bin/python3 -c '" + code + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe)) out += line;
    if (pipe) pclose(pipe);
    return out;
}

TEST_F(ProgramTest, OneSeedGivesTheSameFramesAndTheDrawOrderPicksTheTop)
{
    std::vector<std::string> shots;
    for (const char* name : {"one.png", "two.png"}) {
        Write("g.win", SeededGame(name));
        const ProgramRun run = Run({"-game", "g.win"});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        shots.push_back(InSaveArea(name));
    }
    const std::string command = "compare -metric AE " + shots[0] + " " + shots[1] + " null: 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char line[128] = {};
    const std::string differing = pipe && fgets(line, sizeof line, pipe) ? line : "";
    if (pipe) pclose(pipe);
    EXPECT_EQ(differing, "0");
    // Particles were drawn (the stream's area is not plain), and the spots
    // show blue on top when drawn old to new, red when new to old.
    const std::string pixels = RunPython(
        "from PIL import Image\n"
        "im = Image.open(\"" + shots[0] + "\").convert(\"RGB\")\n"
        "lit = sum(1 for x in range(60, 260) for y in range(140, 340) if im.getpixel((x, y)) != (0, 0, 0))\n"
        "print(lit > 200, im.getpixel((400, 200)), im.getpixel((500, 200)))\n");
    EXPECT_EQ(pixels, "True (0, 0, 255) (255, 0, 0)\n");
}

// Room 0 holds a particle element of a two-template asset on layer "Fx"
// and a persistent system of the script's own on that layer; room 1 has a
// layer "fx". The element's system goes with its room, the persistent one
// comes along.
TEST_F(ProgramTest, RoomElementsStartTheirAssetAndPersistentSystemsFollowTheirLayer)
{
    std::string create = "push.v $room$ {builtin}\n" + Number(0) + "set.v.v {eq}\nbf second\n";
    create += CallWith("part_system_create_layer", {"push.s \"Fx\"\nconv.s.v\n", Number(1)}, true) + Store("kept");
    create += "push.s \"first \"\nconv.s.v\n" + CallWith("part_system_exists", {Number(0)}, true) +
              "call.i string {argc=1}\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\n" +
              CallWith("part_particles_count", {Number(0)}, true) + "call.i string {argc=1}\nadd.v.v\n" +
              "call.i show_debug_message {argc=1}\npopz.v\n" + CallWith("room_goto_next", {}) + "b done\n";
    create += "second: push.s \"second \"\nconv.s.v\n" + CallWith("part_system_exists", {Number(0)}, true) +
              "call.i string {argc=1}\nadd.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\n" +
              CallWith("layer_get_name", {CallWith("part_system_get_layer", {Global("kept")}, true)}, true) +
              "add.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n" + Call("game_end", {});
    create += "done: " + Number(0) + "popz.v\n";
    Write("g.win",
          "project Test\nspeed 60\nglobal kept\n"
          "particle-template spray mode=1 number=5 w=20 h=20 life=100\n"
          "particle-template drizzle mode=0 number=1 life=100\n"
          "particle-system ps_two templates=0,1\n"
          "code e7_4\n" + create + "end\nobject o_run persistent=1\nevent 7 4 e7_4\n"
          "room r0 width=640 height=480\nlayer Fx 1 type=3 depth=100\nlayer-particle sparks 0 50 60\n"
          "layer inst 2 type=2 depth=0 instances=100001\ninstance 0 100001\n"
          "room r1 width=640 height=480\nlayer fx 3 type=3 depth=20\nroom-order 0 1\n");
    const ProgramRun run = Run({"-game", "g.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // The element's system (index 0) burst its five in its creation; in the
    // next room it is gone and the persistent system sits on "fx".
    EXPECT_NE(run.out.find("first 1 5\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("second 0 fx\n"), std::string::npos) << run.out;
}


// Seven particles of one system at one spot, of a plain type A and a type B,
// in the order given; B blends additively when `additive`. The object below
// the system ends the game in its twelfth draw.
std::string BlendGame(const std::string& order, bool additive)
{
    std::string create = CallWith("part_system_create", {}, true) + Store("ps");
    for (const char* t : {"a", "b"}) {
        create += CallWith("part_type_create", {}, true) + Store(t);
        create += CallWith("part_type_shape", {Global(t), Number(2)});
        create += CallWith("part_type_life", {Global(t), Number(100000), Number(100000)});
    }
    create += CallWith("part_type_blend", {Global("b"), Number(additive)});
    for (char c : order)
        create += CallWith("part_particles_create",
                           {Global("ps"), Number(320), Number(240), Global(std::string(1, c)), Number(1)});
    std::string draw = Global("draws") + Number(1) + "add.v.v\n" + Store("draws");
    draw += Global("draws") + Number(12) + "set.v.v {eq}\nbf done\n" + Call("game_end", {});
    draw += "done: " + Number(0) + "popz.v\n";
    return "project Test\nspeed 60\nglobal ps\nglobal a\nglobal b\nglobal draws\ncode e0_0\n" + Number(0) +
           Store("draws") + create + "end\ncode e8_0\n" + draw +
           "end\nobject o_run depth=-100\nevent 0 0 e0_0\nevent 8 0 e8_0\n"
           "room r0 width=640 height=480\ninstance 0 100001\nroom-order 0\n";
}

// The blend-factor calls GL received beyond those of the same game without
// additive particles: in each of the twelve frames, one run goes into
// additive blending and back once, two runs twice.
TEST_F(ProgramTest, AdditiveRunsChangeTheBlendOnlyAtTheirEdges)
{
    const auto extraCalls = [&](const std::string& order) {
        long counts[2] = {};
        for (bool additive : {false, true}) {
            Write("g.win", BlendGame(order, additive));
            const std::string out = Path(additive ? "with.txt" : "without.txt");
            const ProgramRun run =
                Run({"-game", "g.win"}, {"LD_PRELOAD=" RAVLIN_GLCOUNT_LIB, "RAVLIN_GLCOUNT_OUT=" + out, PreloadAllowed()});
            EXPECT_EQ(0, run.exitCode) << run.out << run.err;
            std::ifstream(out) >> counts[additive];
        }
        EXPECT_GT(counts[0], 0) << "the library counted nothing";
        return counts[1] - counts[0];
    };
    EXPECT_EQ(extraCalls("abbbbba"), 2 * 12);
    EXPECT_EQ(extraCalls("abbabbb"), 4 * 12);
}

}  // namespace
}  // namespace program_test
}  // namespace program_test
