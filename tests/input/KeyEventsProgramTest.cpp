// Keyboard, Key Press and Key Release events through the real program: the
// driver's Step injects keys that the next frame latches, and every event
// says what it is, so the printed order is the dispatch order.
#include "program/RunProgram.h"

#include <sstream>

namespace program_test {
namespace key_events_program_test {
namespace {

std::string Print(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}
std::string CallWith(const std::string& name, std::initializer_list<int> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// The driver's Step: `inFrame[f]` runs in frame f, then "@f"; game_end
// after the last.
std::string DriverStep(const std::vector<std::string>& inFrame)
{
    std::string s = "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\n";
    for (size_t f = 1; f < inFrame.size(); ++f) {
        const std::string skip = "not" + std::to_string(f);
        s += "push.v $f$ {self}\npush.i.e " + std::to_string(f) + "\nconv.i.v\nset.v.v {eq}\nbf " + skip + "\n" +
             inFrame[f] + Print("@" + std::to_string(f)) + skip + ": ";
    }
    return s + "push.v $f$ {self}\npush.i.e " + std::to_string(inFrame.size()) + "\nconv.i.v\nset.v.v {eq}\nbf go\n" +
           CallWith("game_end", {}) + "go: push.i.e 0\nconv.i.v\npopz.v\n";
}

// An event of the last object that prints "KIND/NUMBER" and runs `more`.
std::string Event(int kind, int number, const std::string& more = "")
{
    static int made = 0;
    const std::string name = "e" + std::to_string(++made);
    return "code " + name + "\n" + Print(std::to_string(kind) + "/" + std::to_string(number)) + more + "end\nevent " +
           std::to_string(kind) + " " + std::to_string(number) + " " + name + "\n";
}

// The printed lines from the first event on, "|"-joined, without the
// program's own lines (which have blanks).
std::string Printed(const std::string& out)
{
    std::istringstream in(out);
    std::string line, result;
    while (std::getline(in, line))
        if (line.find(' ') == std::string::npos && (line.find('/') != std::string::npos || line[0] == '@'))
            result += line + "|";
    return result;
}

TEST_F(ProgramTest, KeyEventsFollowTheKeyTablesInKeyOrderWithAnyKeyAndNoKeyLast)
{
    constexpr int kA = 65, kB = 66, kC = 67, kD = 68, kG = 71, kSemicolon = 186;
    const auto press = [](int key) { return CallWith("keyboard_key_press", {key}); };
    const auto release = [](int key) { return CallWith("keyboard_key_release", {key}); };
    std::vector<std::string> frames(12);
    frames[1] = press(kA);
    frames[2] = press(kB);
    frames[3] = release(kA) + release(kB);
    frames[5] = press(kSemicolon);
    frames[6] = release(kSemicolon);
    frames[7] = press(kC);
    frames[8] = release(kC) + press(kD);
    frames[9] = release(kD) + press(kG);
    std::string game = "project Keys\nspeed 60\nsprite s 16 16 frames=1 colour=0xFFFFFFFF\n";
    // 0 listens to keys; 1 destroys 2 in the same Key Press event; 3 makes
    // another 3 in its Keyboard event; 4 changes room in a Keyboard event; 5 lies
    // under the cursor; 6 (persistent) drives.
    game += "object o_keys\n" + Event(5, kA) + Event(5, kB) + Event(5, 0) + Event(5, 1) + Event(9, kB) + Event(9, 0) +
            Event(9, 1) + Event(9, kSemicolon) + Event(10, kA) + Event(10, 0) + Event(10, 1);
    game += "object o_killer\n" + Event(9, kD, CallWith("instance_destroy", {100003}));
    game += "object o_victim\n" + Event(9, kD);
    game += "object o_spawner\n" +
            Event(5, kC, CallWith("instance_create_depth", {0, 0, 0, 3}));
    game += "object o_leaver\n" + Event(5, kG, CallWith("room_goto", {1}));
    game += "object o_pointed sprite=0\n" + Event(6, 3);
    game += "code create\npush.i.e 0\nconv.i.v\npop.v.v $f$ {self}\nend\ncode step\n" + DriverStep(frames) +
            "end\nobject o_driver persistent=1\nevent 0 0 create\nevent 3 0 step\n";
    game += "room r0\n";
    for (int o = 0; o <= 6; ++o) game += "instance " + std::to_string(o) + " " + std::to_string(100001 + o) + "\n";
    game += "room r1\nroom-order 0 1\n";
    Write("t.win", game);
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string expected =
        "5/0|9/0|10/0|6/3|@1|"                  // nothing held
        "5/65|5/1|9/1|10/0|6/3|@2|"             // A pressed (no Key Press listener for A)
        "5/65|5/66|9/66|5/1|9/1|10/0|6/3|@3|"   // A held, B pressed
        "10/65|5/0|9/0|10/1|6/3|@4|"            // both released (B has no Key Release listener)
        "5/0|9/0|10/0|6/3|@5|"                  // a step without activity
        "9/186|5/1|9/1|10/0|6/3|@6|"            // a key past 128
        "5/0|9/0|10/1|6/3|@7|"
        "5/67|5/1|9/1|10/0|6/3|@8|"             // the new spawner gets no event of this pass
        "9/68|5/1|9/1|10/1|6/3|@9|"             // the victim, destroyed earlier in the pass, gets none
        "5/71|"                                 // room_goto: no more key events, no mouse, no Step
        "@10|@11|";                             // the driver's next Steps, in the next room
    EXPECT_EQ(expected, Printed(run.out)) << run.out << run.err;
}

}  // namespace
}  // namespace key_events_program_test
}  // namespace program_test
