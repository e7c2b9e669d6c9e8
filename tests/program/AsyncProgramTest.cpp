// A builder-made game that posts its own asynchronous events: both arrive
// in the next frame, in the order posted, each with its map as async_load.
#include "RunProgram.h"

#include <sstream>

namespace program_test {
namespace async_program_test {
namespace {

std::string PushText(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string PushInt(int i) { return "push.i.e " + std::to_string(i) + "\nconv.i.v\n"; }
// Code for the arguments is joined in reverse, leaving the first argument on top of the stack for
// the call. The result is left there as well, so a statement needs popz.v after it.
std::string CallWith(const char* name, const std::vector<std::string>& args)
{
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\n";
}
std::string Print(const std::string& pushValue) { return pushValue + "call.i show_debug_message {argc=1}\npopz.v\n"; }

// Both posts reuse the variable m, so the second overwrites it while the first event is still
// waiting. The first event must then find 7 through the map it was posted with, not through m. The
// number 62 has to match the event the object declares in AsyncGame.
std::string Post(int value)
{
    std::string code = CallWith("ds_map_create", {}) + "pop.v.v $m$ {self}\n";
    code += CallWith("ds_map_add", {"push.v $m$ {self}\n", PushText("k"), PushInt(value)}) + "popz.v\n";
    return code + CallWith("event_perform_async", {PushInt(62), "push.v $m$ {self}\n"}) + "popz.v\n";
}

std::string AsyncGame()
{
    // "posted" is printed after both posts, so a value found behind it shows that the events did
    // not run inside the posting calls.
    const std::string create = Post(7) + Post(8) + Print(PushText("posted"));
    // The first event already calls game_end, and the test still expects the second one's 8:
    // events due in the same frame are delivered before the game stops.
    const std::string async =
        Print(CallWith("ds_map_find_value", {"push.v $async_load$ {builtin}\n", PushText("k")})) +
        CallWith("game_end", {}) + "popz.v\n";
    return "project Test\nspeed 60\ncode c\n" + create + "end\ncode a\n" + async +
           "end\nobject o\nevent 0 0 c\nevent 7 62 a\nroom r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

TEST_F(ProgramTest, PostedAsynchronousEventsArriveInOrderWithTheirMaps)
{
    Write("async.win", AsyncGame());
    const ProgramRun run = Run({"-game", "async.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    const size_t posted = run.out.find("posted\n");
    // The searches overlap by one line break: the one ending "posted" may open "\n7\n", and the
    // one after 7 may open "\n8\n". Starting each search at the previous hit is what checks the
    // order.
    const size_t first = run.out.find("\n7\n", posted);
    ASSERT_NE(std::string::npos, posted) << run.out;
    EXPECT_NE(std::string::npos, first) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\n8\n", first)) << run.out;
}

// An Async 70 event that posts another each time gets one a frame, and the
// frames go on to the alarm that ends the game in the fifth.
TEST_F(ProgramTest, AnAsynchronousEventThatPostsAgainRunsOnceAFrame)
{
    // The same code runs in Create and in the event itself, with a new map for each post.
    const std::string post = CallWith("event_perform_async", {PushInt(70), CallWith("ds_map_create", {})}) + "popz.v\n";
    Write("again.win", "project Test\nspeed 60\ncode c\n" + post + CallWith("alarm_set", {PushInt(0), PushInt(5)}) +
                           "popz.v\nend\ncode a\n" + Print(PushText("async")) + post + "end\ncode s\n" +
                           Print(PushText("step")) + "end\ncode q\n" + CallWith("game_end", {}) +
                           "popz.v\nend\nobject o\nevent 0 0 c\nevent 7 70 a\nevent 3 1 s\nevent 2 0 q\nroom r0\n"
                           "instance 0 100001 x=0 y=0\nroom-order 0\n");
    const ProgramRun run = Run({"-game", "again.win"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    std::string order;
    std::istringstream lines(run.out);
    // Other output is dropped, so only the interleaving of the two words is compared.
    for (std::string line; std::getline(lines, line);)
        if (line == "step" || line == "async") order += line + " ";
    // Five steps with exactly one async between neighbours. Were a new post handled in the round
    // that posted it, async would repeat without a step in between.
    EXPECT_EQ("step async step async step async step async step ", order);
}

}  // namespace
}  // namespace async_program_test
}  // namespace program_test
