// A surface left bound as an extra target (surface_set_target_ext) when the
// game ends, restarts or restarts its room: the real program releases the
// targets first, ends with exit 0, and the surface can be freed afterwards.
#include "program/RunProgram.h"

namespace program_test {
namespace surface_target_end_test {
namespace {

// Create event: on the first run s = surface_create(8, 8) is set as target
// 1 and then `first` runs; on the later run (global `again` exists) `later`.
std::string Game(const std::string& first, const std::string& later)
{
    const std::string setTarget =
        "push.d 8\nconv.d.v\npush.d 8\nconv.d.v\ncall.i surface_create {argc=2}\npop.v.v $s$ {global}\n"
        "push.v $s$ {global}\npush.d 1\nconv.d.v\ncall.i surface_set_target_ext {argc=2}\npopz.v\n"
        "push.d 1\nconv.d.v\npop.v.v $again$ {global}\n";
    return "version 17\nproject Test\nspeed 60\nwindow 64 48 0\nglobal s\nglobal again\n"
           "code c_create\npush.s \"again\"\nconv.s.v\ncall.i variable_global_exists {argc=1}\n"
           "push.d 1\nconv.d.v\nset.v.v {eq}\nbf FIRST\n" +
           later + "b DONE\nFIRST: " + setTarget + first + "DONE: push.d 0\nconv.d.v\npopz.v\nend\n"
           "object o_ctl\nevent 0 0 c_create\nroom r0 width=64 height=48\ninstance o_ctl 100001\nroom-order 0\n";
}

const std::string kEnd = "call.i game_end {argc=0}\npopz.v\n";
// surface_free(s), then "freed" is shown and the game ends.
const std::string kFreeAndEnd = "push.v $s$ {global}\ncall.i surface_free {argc=1}\npopz.v\n"
                                "push.s \"freed\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n" +
                                kEnd;

struct EndPath {
    const char* what;
    std::string first, later;
    bool freed;  // the later run frees the surface
};

TEST_F(ProgramTest, ASurfaceLeftAsAnExtraTargetNeverAbortsTheEnd)
{
    const EndPath paths[] = {
        {"game_end", kEnd, "", false},
        {"game_restart then game_end", "call.i game_restart {argc=0}\npopz.v\n", kEnd, false},
        {"room_restart then surface_free", "call.i room_restart {argc=0}\npopz.v\n", kFreeAndEnd, true},
    };
    for (const EndPath& p : paths) {
        SCOPED_TRACE(p.what);
        Write("g.win", Game(p.first, p.later));
        const ProgramRun run = Run({"-game", "g.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("terminate")) << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("in use")) << run.out;
        if (p.freed) {
            EXPECT_NE(std::string::npos, run.out.find("freed\n")) << run.out << run.err;
        }
    }
}

}  // namespace
}  // namespace surface_target_end_test
}  // namespace program_test
