// Virtual-key handles outside 1 to the key count raise their error.
#include "RunProgram.h"

namespace program_test {
namespace virtual_key_program_test {
namespace {

TEST_F(ProgramTest, VirtualKeyHandlesOutsideTheTableRaiseTheirError)
{
    // Each function meets a handle below the range and one above it.
    for (const char* name : {"virtual_key_show", "virtual_key_hide", "virtual_key_delete"}) {
        for (double handle : {0.0, 129.0}) {
            // Every pair rewrites the game and gets its own run, so one error cannot hide another.
            // The script has no game_end; the raised error is what ends it.
            Write("t.win", "project Test\nspeed 60\ncode c\n" + Call(name, {handle}) +
                               "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n");
            const ProgramRun run = Run({"-game", "t.win"});
            EXPECT_NE(std::string::npos, run.out.find("Illegal virtual key handle")) << name << " " << run.out;
        }
    }
}

}  // namespace
}  // namespace virtual_key_program_test
}  // namespace program_test
