// Particles in games run by the real program: group ids, angles, the data
// export read back from a saved buffer, and liquid falling in a room.
#include "games/GameScript.h"
#include "games/ModelPictures.h"
#include "program/RunProgram.h"
#include "support/PythonCheck.h"

#include <cstdlib>
#include <filesystem>

namespace program_test {
namespace particle_games_test {
namespace {

using Lines = std::vector<std::string>;

// variable = name(numbers...)
std::string Store(const std::string& variable, const std::string& name, const std::vector<std::string>& args)
{
    // The arguments are pushed last to first, so the first one ends on top of the stack, where the
    // call expects it. For {"1024", "0", "1"} the pushes are 1, 0, 1024.
    std::string text;
    for (auto it = args.rbegin(); it != args.rend(); ++it) text += "push.d " + *it + "\nconv.d.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npop.v.v $" + variable +
           "$ {self}\n";
}

// physics_particle_group_begin with a 16 x 16 pixel box at (x, y).
std::string BoxGroup(const std::string& x, const std::string& y, const std::string& angle)
{
    // The box takes half extents, so 8 gives 16 pixels; 16777215 is 0xFFFFFF, white. The group is
    // only pending after this, and the caller has to add physics_particle_group_end.
    return Call("physics_particle_group_begin", {"0", "0", x, y, angle, "0", "0", "0", "16777215", "1", "1", "0"}) +
           Call("physics_particle_group_box", {"8", "8", "0"});
}

// Runs scripts in a physics room and looks for sanitizer reports in the error output, since a
// report does not always change the exit code. The exit code itself is left to the test.
class ParticleGames : public ProgramTest {
protected:
    ProgramRun Play(const std::string& create, const std::string& step)
    {
        // Event 0 is create and event 3 is step, so the first script runs once and the second on
        // each frame, 60 a second.
        Write("t.win", "project Test\nspeed 60\nroom-order 0\n" + Code("ctl_create", create) +
                           Code("ctl_step", step) + "object o_ctl\nevent 0 0 ctl_create\nevent 3 0 ctl_step\n" +
                           "room r0 physics=1 pixtometres=0.1 gravityy=10\ninstance 0 100001\n");
        ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
        return run;
    }
};

TEST_F(ParticleGames, GroupsAreBuiltNumberedReadAndFall)
{
    // Two ends give ids 0 and 1, and deleting 0 lets the third take 0 again. The count n is read
    // before the two loose particles are made, so they sit at indices n and n + 1; no step comes
    // between to move them. Mask 10 is 2 | 8, position and colour, 12 bytes each. The export
    // leaves the buffer's position alone, so the script seeks to 12 itself before the second
    // record, and buffer_tell still answers 12 afterwards.
    const std::string create =
        Call("physics_particle_set_radius", {"2"}) + BoxGroup("100", "50", "0") +
        Store("a", "physics_particle_group_end", {}) + Store("b", "physics_particle_group_end", {}) +
        Call("physics_particle_group_delete", {"0"}) + Store("c", "physics_particle_group_end", {}) +
        Show("ids", {"a", "b", "c"}) + BoxGroup("300", "50", "30") + Store("g", "physics_particle_group_end", {}) +
        "push.v $g$ {self}\ncall.i physics_particle_group_get_angle {argc=1}\npop.v.v $angle$ {self}\n" +
        Show("angle", {"angle"}) +
        Store("y0", "physics_particle_group_get_centre_y", {"0"}) +
        Store("buf", "buffer_create", {"1024", "0", "1"}) + Store("n", "physics_particle_count", {}) +
        // Two loose particles after the groups, read one by one.
        Call("physics_particle_create", {"0", "400", "20", "0", "0", "255", "1", "0"}) +
        Call("physics_particle_create", {"0", "410", "30", "0", "0", "16711680", "0.5", "0"}) +
        "push.d 10\nconv.d.v\npush.v $buf$ {self}\npush.v $n$ {self}\ncall.i physics_particle_get_data_particle "
        "{argc=3}\npop.v.v $r$ {self}\n" +
        "push.d 12\nconv.d.v\npush.d 0\nconv.d.v\npush.v $buf$ {self}\ncall.i buffer_seek {argc=3}\npopz.v\n" +
        "push.d 10\nconv.d.v\npush.v $buf$ {self}\npush.v $n$ {self}\npush.d 1\nconv.d.v\nadd.v.v\n"
        "call.i physics_particle_get_data_particle {argc=3}\npopz.v\n" +
        "push.v $buf$ {self}\ncall.i buffer_tell {argc=1}\npop.v.v $t$ {self}\n" + Show("data", {"r", "t"}) +
        "push.s \"data.bin\"\nconv.s.v\npush.v $buf$ {self}\ncall.i buffer_save {argc=2}\npopz.v\n" +
        SetSelf("f", "0");
    // f counts the steps, and the branch skips the report until it reaches 30, half a second into
    // the game. The push and pop after the label do nothing; they give the branch somewhere to
    // land.
    const std::string step = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
                             "push.v $f$ {self}\npush.d 30\nconv.d.v\nset.v.v {eq}\nbf later\n" +
                             Store("y1", "physics_particle_group_get_centre_y", {"0"}) + Show("fell", {"y0", "y1"}) +
                             Call("game_end", {}) + "later: push.d 0\nconv.d.v\npopz.v\n";
    const ProgramRun run = Play(create, step);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Lines{"0 1 0"}, Tagged(run.out, "ids")) << run.out;
    EXPECT_EQ(Lines{"-30"}, Tagged(run.out, "angle")) << run.out;
    // -1 is what the export returned and 12 the position after the second one, which shows that
    // writing did not advance it.
    EXPECT_EQ(Lines{"-1 12"}, Tagged(run.out, "data")) << run.out;
    // The game's save area is under the run's folder.
    std::string saved;
    // Searches the whole run folder, so the test does not depend on how the save area is laid out
    // below it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().filename() == "data.bin") saved = entry.path().string();
    ASSERT_FALSE(saved.empty());
    // 0.5 × 255 truncates to 127; the colour word is a, r, g, b from the top.
    EXPECT_TRUE(PythonCheckPasses("tests/physics/particle_data.py", saved + " 400,20,4294901760 410,30,2130706687",
                                  2));
    const Lines fell = Tagged(run.out, "fell");
    // The report is printed on one step only, so exactly one line is expected.
    ASSERT_EQ(1u, fell.size()) << run.out;
    std::istringstream values(fell[0]);
    double y0 = 0, y1 = 0;
    values >> y0 >> y1;
    // y grows downwards, so a falling group has the larger value. The margin of 5 pixels asks for
    // real movement, not just settling.
    EXPECT_GT(y1, y0 + 5) << run.out;
}

// A white 4 x 4 sprite drawn at three resting particles: red with flags 0
// at (20, 20), blue with flags 4 at (40, 20), yellow with flags 8 and
// category 3 at (60, 20). The plain draw asks for mask 4; the extended
// one for category 3, twice the size, in green.
TEST_F(ParticleGames, ParticlesDrawAsTintedSpriteQuads)
{
    // These match the 80 and 40 given to the reference script below and have to change together
    // with them.
    constexpr int32_t kW = 80, kH = 40;
    std::string frame = "sprite s_dot 4 4\nframe";
    // 4294967295 is 0xFFFFFFFF, opaque white, so each quad shows exactly its tint.
    for (int i = 0; i < 16; ++i) frame += " 4294967295";
    const std::string create =
        Call("physics_particle_create", {"0", "20", "20", "0", "0", "255", "1", "0"}) +
        Call("physics_particle_create", {"4", "40", "20", "0", "0", "16711680", "1", "0"}) +
        Call("physics_particle_create", {"8", "60", "20", "0", "0", "65535", "1", "3"});
    // The plain draw with mask 4 takes blue by its flag and red because flags 0 match any mask;
    // yellow has flags 8 and is left out. In the extended draw red passes mask 8 as well, but its
    // category is 0 and not 3, so yellow alone is drawn, in green (65280 is 0x00FF00).
    const std::string draw = Call("physics_particle_draw", {"4", "0", "0", "0"}) +
                             Call("physics_particle_draw_ext", {"8", "3", "0", "0", "2", "2", "0", "65280", "1"});
    // Zero gravity keeps the particles at the positions where they were created, so the picture
    // does not depend on when it is taken.
    Write("d.win", "project Test\nspeed 60\nroom-order 0\n" + frame + "\n" + ShotObject("shot.png", kW, kH) +
                       Code("create", create) + Code("drawing", draw) +
                       "object o_particles\nevent 0 0 create\nevent 8 0 drawing\n"
                       "room r0 physics=1 pixtometres=0.1 gravityy=0\ninstance 0 100001\ninstance 1 100002\n");
    const ProgramRun run = Run({"-game", "d.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string model = Path("model.png");
    // The reference is black with three rectangles given as x, y, width, height and colour. The
    // last is 8 by 8 because the extended draw doubles the 4 by 4 sprite from its top left corner.
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/games/reference/make_reference.py " +
                                model + " 80 40 000000 20,20,4,4,FF0000 40,20,4,4,0000FF 60,20,8,8,00FF00";
    // The model picture has to exist before the comparison loads it, so a failed script stops the
    // test here.
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ("", CompareCapture(LoadPngPicture(InSaveArea("shot.png")), LoadPngPicture(model), CaptureMatch::Filtered))
        << run.out;
}

}  // namespace
}  // namespace particle_games_test
}  // namespace program_test
