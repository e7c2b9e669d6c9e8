// instance_number in a game run by the real program, within the step in
// which instances change object or come back from deactivation, before the
// world's upkeep has moved them between its lists.
#include "program/ScriptText.h"

#include <string>

namespace program_test {
namespace instance_count_games_test {
namespace {

std::string Count(const std::string& tag, int32_t object) { return Say(tag, {Call("instance_number", {N(object)})}); }

class InstanceCountGames : public ProgramTest {};

// Objects: o_a (0) changes itself into o_b (1) in its Create; o_b's parent
// is o_p (2); o_c (3); the controller (4) counts after them in its Create.
TEST_F(InstanceCountGames, CountsFollowChangesAndReactivationsOfTheSameStep)
{
    const std::string changeSelf = Do(Call("instance_change", {N(1), N(0)}));
    const std::string count =
        Count("changed-from", 0) + Count("changed-into", 1) + Count("parent", 2) +
        Do(Call("instance_deactivate_object", {N(3)})) + Count("deactivated", 3) +
        Do(Call("instance_activate_object", {N(3)})) + Count("reactivated", 3) + Count("all", -3) +
        Do(Call("game_end"));
    Write("t.win", "project Count\nwindow 320 240 0\nspeed 60\n"
                   "code a_create\n" + changeSelf + "end\ncode ctl_create\n" + count + "end\n"
                   "object o_a\nevent 0 0 a_create\nobject o_b parent=2\nobject o_p\nobject o_c\n"
                   "object o_ctl\nevent 0 0 ctl_create\n"
                   "room r0 width=320 height=240\ninstance 0 100001\ninstance 3 100002\ninstance 4 100003\n"
                   "room-order 0\n");
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    ASSERT_EQ(0, run.exitCode) << run.out;
    for (const char* line : {"changed-from 0\n", "changed-into 1\n", "parent 1\n", "deactivated 0\n",
                             "reactivated 1\n", "all 3\n"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << run.out;
}

}  // namespace
}  // namespace instance_count_games_test
}  // namespace program_test
