// The game-wide variables through the real program: score, lives and
// health with their events, the room speed and the transition, the clock,
// the event being performed and the measured frame rate.
#include "RunProgram.h"

#include <cmath>
#include <map>
#include <sstream>
#include <cstdlib>

namespace program_test {
namespace variable_games_test {
namespace {

std::string Print(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}
// Reads from the built-in scope, not from the instance as {self} would.
std::string PrintVar(const std::string& name)
{
    return "push.v $" + name + "$ {builtin}\ncall.i show_debug_message {argc=1}\npopz.v\n";
}
// The value is passed as text, so it reaches the assembly exactly as written, for example 59.94.
std::string Set(const std::string& name, const std::string& value)
{
    return "push.d " + value + "\nconv.d.v\npop.v.v $" + name + "$ {builtin}\n";
}
// Sets the variable, then prints "name=<value read back>".
std::string SetAndShow(const std::string& name, const std::string& value)
{
    // The variable is set before its name is printed, so the output of an event that the write
    // triggers comes before "name=": lives going to 0 gives no-lives, lives=, 0.
    return Set(name, value) + Print(name + "=") + PrintVar(name);
}

// The lines after the first "@", "|"-joined.
std::string Said(const std::string& out)
{
    // The create code prints "@" first, so whatever the program prints while starting is left out.
    const size_t at = out.find("@\n");
    if (at == std::string::npos) return "";
    std::string lines = out.substr(at + 2);
    std::string joined;
    size_t from = 0;
    // Only lines closed by a line break are taken; an unfinished last line is dropped.
    for (size_t end; (end = lines.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = lines.substr(from, end - from);
        // Lines with a space are dropped as the program's own messages, except the BUG: one, which
        // the test expects. What a test prints must therefore hold no space if it is to show up
        // here.
        if (line.find(' ') == std::string::npos || line.rfind("BUG:", 0) == 0) joined += line + "|";
    }
    return joined;
}

// The number a printed line holds; NaN when it holds none.
double Number(const std::string& line)
{
    char* end = nullptr;
    const double d = std::strtod(line.c_str(), &end);
    // strtod leaves end at the start when it reads nothing, which tells a line without a number
    // from a real 0. Text after a number is ignored.
    return end == line.c_str() ? std::nan("") : d;
}

// Create prints the "@" that Said looks for. The two other events print a marker when lives or
// health run out. Further code blocks can go in through more, ahead of the object that could use
// them.
std::string Game(const std::string& create, const std::string& more = "")
{
    return "project Test\nspeed 60\ncode create\n" + Print("@") + create + "end\ncode lives\n" + Print("no-lives") +
           "end\ncode health\n" + Print("no-health") + "end\n" + more +
           "object o_a\nevent 0 0 create\nevent 7 6 lives\nevent 7 9 health\nroom r0\ninstance 0 100001\nroom-order 0\n";
}

TEST_F(ProgramTest, ScoreLivesHealthRoomSpeedAndTransitionFollowTheirRules)
{
    // Score rounds halves to even: 2.5 gives 2 and 3.5 gives 4. The no-lives event runs when lives
    // drop from above zero to zero or less, so 1 to 0 runs it and 0 to -1 does not. Setting 3 arms
    // it again, and 0.4 then counts as 0. The last write is refused with an error, which must end
    // the code before the final print.
    const std::string create = SetAndShow("score", "2.5") + SetAndShow("score", "3.5") +  //
                               Set("lives", "1") + SetAndShow("lives", "0") + SetAndShow("lives", "-1") +
                               Set("lives", "3") + SetAndShow("lives", "0.4") +  //
                               Set("health", "10") + SetAndShow("health", "0") + SetAndShow("health", "12.5") +
                               SetAndShow("room_speed", "59.94") + SetAndShow("transition_kind", "5") +
                               Set("room_speed", "0.4") + Print("not reached");
    Write("t.win", Game(create));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    // The result is cut at the first "#", so only what was printed before that mark is compared.
    // Without a "#" the whole text is compared.
    EXPECT_EQ("score=|2|score=|4|"
              "no-lives|lives=|0|lives=|-1|no-lives|lives=|0|"
              "no-health|health=|0|health=|12.50|room_speed=|59.94|"
              "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .|"
              "transition_kind=|0|",
              Said(run.out).substr(0, Said(run.out).find("#"))) << run.out;
    // The message may come out on either stream, so both are searched.
    EXPECT_NE(std::string::npos, (run.out + run.err).find("Trying to set the room speed to a value <= 0.")) << run.out;
    // Searches the raw output, because Said would have dropped this text for its space.
    EXPECT_EQ(std::string::npos, run.out.find("not reached"));
}

// Frames 1 to 3 of object index 3 print the clock, the event's object and
// action and the frame rate, each after its name; frame 3 ends the game.
TEST_F(ProgramTest, ClockEventObjectAndFrameRateDuringFrames)
{
    // The counter goes up before it is tested or printed from, so the first step sees 1.
    const std::string count = "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n";
    std::string prints;
    for (const char* name : {"current_time", "event_object", "event_action", "fps_real"})
        prints += Print(name) + PrintVar(name);
    // In steps 1 and 2 the comparison fails and bf jumps to go. In step 3 game_end is called, but
    // the code runs on into the prints, so the last frame reports its values too.
    const std::string step = count + "push.v $f$ {self}\npush.i.e 3\nconv.i.v\nset.v.v {eq}\nbf go\n" +
                             "push.i 0\nconv.i.v\ncall.i game_end {argc=1}\npopz.v\ngo: " + prints + "end\n";
    // The three empty objects take indices 0 to 2, so that o_three, the one with the events, gets
    // index 3.
    const std::string game = "project Test\nspeed 60\ncode create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\nend\n"
                             "code step\n" + step +
                             "object o_zero\nobject o_one\nobject o_two\nobject o_three\nevent 0 0 create\nevent 3 0 step\nroom r0\n"
                             "instance 3 100001\nroom-order 0\n";
    Write("t.win", game);
    const ProgramRun run = Run({"-game", "t.win"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    // name -> the lines printed after it, frame by frame.
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream in(run.out);
    // name outlives each turn of the loop: it holds the label read on the line before, or nothing.
    // A line after a label is stored as its value before being checked as a label itself.
    for (std::string line, name; std::getline(in, line);) {
        if (!name.empty()) values[name].push_back(line);
        name = values.count(line) || line == "current_time" || line == "event_object" || line == "event_action" ||
                       line == "fps_real"
                   ? line
                   : "";
    }
    // The loop below indexes by frame, so a wrong count has to stop the test here.
    ASSERT_EQ(3u, values["current_time"].size()) << run.out;
    double lastTime = -1;
    for (size_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame + 1);
        const double time = Number(values["current_time"][frame]);
        EXPECT_EQ(time, std::floor(time));  // whole milliseconds
        // Equal times are allowed, since the clock counts whole milliseconds. Number gives NaN for
        // a line without a number, and that fails both comparisons.
        EXPECT_GE(time, lastTime);
        lastTime = time;
        EXPECT_EQ("ref object o_three", values["event_object"][frame]);  // object index 3, by name
        EXPECT_EQ("0", values["event_action"][frame]);
        // The rate is checked from the second frame on; the first frame's value may be anything.
        if (frame > 0) {
            EXPECT_GT(Number(values["fps_real"][frame]), 0) << values["fps_real"][frame];
        }
    }
}

}  // namespace
}  // namespace variable_games_test
}  // namespace program_test
