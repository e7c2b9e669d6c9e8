// The demo's crates' room (P leads there from the demo room), started
// directly: the crates fall, three stack and all come to rest on the ground,
// on each other or on the bridge of planks, and a small dam of liquid
// breaks, frames counted.
#include "demo/DemoWatcher.h"

#include <cmath>
#include <sstream>

namespace program_test {
namespace physics_demo_test {
namespace {

constexpr int32_t kCrates[] = {100962, 100963, 100964, 100965, 100966, 100967, 101107, 101108};
// The liquid keeps pushing the crates it flows against awake, and the
// bridge's planks still sway a little under theirs.
constexpr bool kAsleep[] = {false, false, false, true, false, true, false, false};

// In frame 300 of the watcher: "crate <id> <y> <sleeping>" for each crate,
// then the game ends.
std::string WatcherStep()
{
    std::string text = "push.v $f$ {self}\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v $f$ {self}\n"
                       "push.v $f$ {self}\npush.d 300\nconv.d.v\nset.v.v {eq}\nbf wait\n";
    for (int32_t id : kCrates) {
        const std::string of = "push.i " + std::to_string(id) + "\npush.v $";
        text += "push.s \"crate " + std::to_string(id) + " \"\nconv.s.v\n" + of + "y$ {stack}\ncall.i string {argc=1}\n" +
                "add.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\n" + of + "phy_sleeping$ {stack}\ncall.i string {argc=1}\n" +
                "add.v.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
    }
    // "liquid <count> <centre y>" of the dam's group.
    text += "push.s \"liquid \"\nconv.s.v\ncall.i physics_particle_count {argc=0}\ncall.i string {argc=1}\n"
            "add.v.v\npush.s \" \"\nconv.s.v\nadd.v.v\npush.d 0\nconv.d.v\n"
            "call.i physics_particle_group_get_centre_y {argc=1}\ncall.i string {argc=1}\nadd.v.v\n"
            "call.i show_debug_message {argc=1}\npopz.v\n";
    return text + "call.i game_end {argc=0}\npopz.v\nwait: push.d 0\nconv.d.v\npopz.v\n";
}

class PhysicsDemo : public ProgramTest {};

TEST_F(PhysicsDemo, CratesFallStackAndRestInThePhysicsRoom)
{
    std::string error;
    ASSERT_TRUE(WriteDemoWithWatcher(dir, 1, WatcherStep(), 100999, &error)) << error;
    const ProgramRun run = Run({"-game", "demo.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // Ground top 220: crates of 16 rest at 204, the stack's at 188 and 172
    // (less the shapes' skins, a fifth of a pixel each contact); the last
    // two on the bridge, whose planks' tops are at 90, sag a little.
    const double expected[] = {204, 188, 172, 204, 204, 204, 76, 76};
    for (size_t k = 0; k < std::size(kCrates); ++k) {
        const std::string tag = "crate " + std::to_string(kCrates[k]) + " ";
        const size_t at = run.out.find(tag);
        ASSERT_NE(std::string::npos, at) << run.out;
        std::istringstream values(run.out.substr(at + tag.size()));
        double y = 0;
        int sleeping = 0;
        values >> y >> sleeping;
        EXPECT_NEAR(expected[k], y, k < 6 ? 1.5 : 4.0) << tag;
        if (kAsleep[k]) {
            EXPECT_EQ(1, sleeping) << tag;
        }
    }
    // The dam, a block from 173 to 203 pixels high, has broken and spread
    // along the ground.
    const size_t at = run.out.find("liquid ");
    ASSERT_NE(std::string::npos, at) << run.out;
    std::istringstream liquid(run.out.substr(at + 7));
    double count = 0, centre = 0;
    liquid >> count >> centre;
    EXPECT_GT(count, 50);
    EXPECT_GT(centre, 205);
}

}  // namespace
}  // namespace physics_demo_test
}  // namespace program_test
