// The gamepad setters refuse values outside 0-1 with their errors.
#include "RunProgram.h"

namespace program_test {
namespace gamepad_program_test {
namespace {

// Each setter is called with 0 and 1.5, a value above the upper limit, from the Create event of
// the room's one instance.
TEST_F(ProgramTest, GamepadSettersRefuseValuesOutsideTheirRange)
{
    const struct {
        const char* setter;
        const char* error;
    } cases[] = {
        {"gamepad_set_button_threshold", "Button threshold is outside the accepted range"},
        {"gamepad_set_axis_deadzone", "Axis dead zone is outside the accepted range"},
    };
    // One game per setter keeps the two apart: the first error can neither stop the second call
    // nor pass for its message.
    for (const auto& c : cases) {
        Write("t.win", "project Test\nspeed 60\ncode c\n" + Call(c.setter, {0, 1.5}) +
                           "end\nobject o\nevent 0 0 c\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n");
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_NE(std::string::npos, run.out.find(c.error)) << run.out;
    }
}

}  // namespace
}  // namespace gamepad_program_test
}  // namespace program_test
