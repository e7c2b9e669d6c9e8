// Games that run frame by frame through the real program (not headless):
// the order of the update phases, alarms, destruction, room changes,
// motion, the boundary events, the game speed and the frame pacing.
#include "RunProgram.h"

#include <map>
#include <sstream>

namespace program_test {
namespace frame_program_test {
namespace {

// A test sees the line through Said(), which drops text that neither starts with one of its words
// nor is a number.
std::string Print(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"; }
// The variable is pushed in the type the call takes, so no conversion is needed. A number stands
// alone on its line, which is how Said() recognises it.
std::string PrintVar(const std::string& name)
{
    return "push.v $" + name + "$ {self}\ncall.i show_debug_message {argc=1}\npopz.v\n";
}
std::string Set(const std::string& name, double value)
{
    return "push.d " + std::to_string(value) + "\nconv.d.v\npop.v.v $" + name + "$ {self}\n";
}
// Counts frames in the instance's `f` and ends the game in frame n.
std::string EndInFrame(int n)
{
    // Needs `f` to hold a number already, which With() arranges. The label carries n so that it
    // differs from the other labels in the same code. Both paths reach the final Print, also after
    // game_end, so each run of this text prints exactly one "-".
    return "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\npush.i.e " +
           std::to_string(n) + "\nconv.i.v\nset.v.v {eq}\nbf go" + std::to_string(n) + "\n" + Call("game_end", {}) +
           "go" + std::to_string(n) + ": " + Print("-");
}

// One object o_log with events {kind, number} -> assembler text, placed once
// in room r0 (and r1 empty) at x, y.
std::string Game(const std::map<std::pair<int, int>, std::string>& events, int x = 10, int y = 10,
                 const std::string& extra = "")
{
    // The map is sorted, so code blocks and event lines follow the kind and number, not the order
    // in which a test lists them. Key {3, 1} gives the block e3_1, which the object's event line
    // then names.
    std::string d = "project Test\nspeed 60\n";
    std::string object = "object o_log\n";
    for (const auto& [key, text] : events) {
        const std::string name = "e" + std::to_string(key.first) + "_" + std::to_string(key.second);
        d += "code " + name + "\n" + text + "end\n";
        object += "event " + std::to_string(key.first) + " " + std::to_string(key.second) + " " + name + "\n";
    }
    return d + extra + object + "room r0\ninstance 0 100001 x=" + std::to_string(x) + " y=" + std::to_string(y) +
           "\nroom r1\nroom-order 0 1\n";
}

// The lines the events printed, "|"-joined.
std::string Said(const ProgramRun& run)
{
    // These are prefixes: "out" keeps both "outside" and "out boundary". A test that prints a new
    // kind of line has to have its first word here, or the line is missing from the result.
    static const char* const kWords[] = {"create", "begin", "step", "end", "alarm", "room ", "game end", "Room switch",
                                         "###game_end", "out", "r1 ", "destroy"};
    std::string picked;
    size_t at = 0;
    while (at < run.out.size()) {
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos) end = run.out.size();
        const std::string line = run.out.substr(at, end - at);
        at = end + 1;
        // The "-" markers of EndInFrame and InFrame consist of allowed characters too, so they are
        // excluded by name; "-1" and "0.30" count as numbers.
        const bool number = !line.empty() && line != "-" && line.find_first_not_of("-.0123456789") == std::string::npos;
        if (number) picked += line + "|";
        for (const char* w : kWords)
            if (line.rfind(w, 0) == 0) {
                picked += line + "|";
                break;
            }
    }
    return picked;
}

const std::map<std::pair<int, int>, std::string> kEnds = {{{7, 5}, Print("room end")}, {{7, 3}, Print("game end")}};

// Adds the Room End and Game End lines and a Pre-Create that starts the
// frame count.
std::map<std::pair<int, int>, std::string> With(std::map<std::pair<int, int>, std::string> events)
{
    // insert keeps an entry that the test has already given for the same event, whereas the
    // assignment below replaces any Pre-Create of its own.
    events.insert(kEnds.begin(), kEnds.end());
    events[{14, 0}] = Set("f", 0);
    return events;
}

// Adds object `name` (index 1) with its events to the game text, placed
// once in r0 when `placed`.
std::string WithObject(std::string game, const std::string& name,
                       const std::map<std::pair<int, int>, std::string>& events, bool placed)
{
    // o_log stays the first object of the text with index 0, which makes this one index 1, the
    // number used by instance_create_depth and by the instance line below.
    std::string text;
    std::string object = "object " + name + "\n";
    for (const auto& [key, code] : events) {
        const std::string label = name + std::to_string(key.first) + "_" + std::to_string(key.second);
        text += "code " + label + "\n" + code + "end\n";
        object += "event " + std::to_string(key.first) + " " + std::to_string(key.second) + " " + label + "\n";
    }
    game.replace(game.find("room r0"), 0, text + object);
    // 7 is the length of "room r0", so the new line lands right after the room's name and ahead of
    // o_log's instance.
    if (placed) game.replace(game.find("room r0") + 7, 0, "\ninstance 1 100002");
    return game;
}

// Runs `code` only in the frame whose count `f` is n.
std::string InFrame(int n, const std::string& code)
{
    // This reads `f` without changing it. Placed after EndInFrame in the same Step it sees the
    // current frame's number; in an event before the Step it would see the previous one.
    const std::string skip = "skip" + std::to_string(n);
    return "push.v $f$ {self}\npush.i.e " + std::to_string(n) + "\nconv.i.v\nset.v.v {eq}\nbf " + skip + "\n" +
           code + skip + ": " + Print("-");
}

TEST_F(ProgramTest, FramesRunBeginStepAlarmsStepAndEndStepInOrderUntilGameEnd)
{
    // Alarm 0 is set to 2 and counts down once a frame, so it fires in frame 2, between Begin Step
    // and Step.
    Write("t.win", Game(With({{{0, 0}, Print("create") + Call("alarm_set", {0, 2})},
                              {{3, 1}, Print("begin")},
                              {{2, 0}, Print("alarm 0")},
                              {{3, 0}, Print("step") + EndInFrame(3)},
                              {{3, 2}, Print("end")}})));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // Frame 3 has no "end": after game_end in its Step the End Step is skipped, and Room End and
    // Game End follow.
    EXPECT_EQ("create|begin|step|end|begin|alarm 0|step|end|begin|step|###game_end###0|room end|game end|", Said(run));
}

TEST_F(ProgramTest, AlarmsFireInTheirFrameBeforeStepAndAnAlarmSetToZeroNeverFires)
{
    // Alarms 0 to 2 are set to 1, 2 and 3 and fire in the frames of those numbers. Alarm 3 is set
    // to 0, and the End Step prints its value to show that it reads -1 from the first frame on.
    Write("t.win", Game(With({{{0, 0}, Call("alarm_set", {0, 1}) + Call("alarm_set", {1, 2}) +
                                           Call("alarm_set", {2, 3}) + Call("alarm_set", {3, 0})},
                              {{2, 0}, Print("alarm0")},
                              {{2, 1}, Print("alarm1")},
                              {{2, 2}, Print("alarm2")},
                              {{2, 3}, Print("alarm3")},
                              {{3, 0}, Print("step") + EndInFrame(4)},
                              {{3, 2}, "push.i.e 3\nconv.i.v\ncall.i alarm_get {argc=1}\ncall.i show_debug_message {argc=1}\npopz.v\n"}})));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ("alarm0|step|-1|alarm1|step|-1|alarm2|step|-1|step|###game_end###0|room end|game end|", Said(run));
}

TEST_F(ProgramTest, AnInstanceDestroyingItselfInItsStepGetsNoEndStepAndNoLaterFrame)
{
    // o_timer marks each frame with "begin" and ends the game in frame 3.
    const std::string game = Game(With({{{3, 0}, Print("step") + Call("instance_destroy", {})},
                                        {{1, 0}, Print("destroy")},
                                        {{3, 1}, Print("begin log")},
                                        {{3, 2}, Print("end")}}));
    // o_timer needs its own Pre-Create for `f`, since its events don't pass through With(). It
    // must outlive o_log, whose Step destroys it in frame 1, or nothing would end the game.
    Write("t.win", WithObject(game, "o_timer",
                              {{{14, 0}, Set("f", 0)}, {{3, 1}, Print("begin")}, {{3, 0}, EndInFrame(3)}}, true));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // The Room End and Game End lines are missing because they belong to o_log, which is gone by
    // then.
    EXPECT_EQ("begin log|begin|step|destroy|begin|begin|###game_end###0|", Said(run));
}

TEST_F(ProgramTest, AnInstanceMadeDuringAPhaseSkipsThatPhaseButGetsTheLaterOnesOfTheFrame)
{
    const std::string create = Call("instance_create_depth", {0, 0, 0, 1});
    // Made in Alarm 0: its own alarm 0 is not counted down in that phase, so
    // it fires a frame later; the Step of the same frame runs.
    const std::string fromAlarm = Game(With({{{0, 0}, Call("alarm_set", {0, 1})},
                                             {{2, 0}, Print("alarm 0") + create},
                                             {{3, 0}, Print("step") + EndInFrame(3)}}));
    // o_kid isn't placed in the room, so every line it prints comes from the instance that o_log's
    // alarm creates in frame 1.
    Write("a.win", WithObject(fromAlarm, "o_kid",
                              {{{0, 0}, Print("create kid") + Call("alarm_set", {0, 1})},
                               {{2, 0}, Print("alarm kid")},
                               {{3, 0}, Print("step kid")}},
                              false));
    const ProgramRun alarm = Run({"-game", "a.win"});
    EXPECT_EQ(0, alarm.exitCode) << alarm.out << alarm.err;
    // rfind with position 0 tests for a prefix, so the lines after the game_end mark don't matter.
    // Frame 1 ends with "step kid"; the kid's alarm, set to 1, is counted down in frame 2 and
    // fires before that frame's steps.
    EXPECT_EQ(0u, Said(alarm).rfind("alarm 0|create kid|step|step kid|alarm kid|step|step kid|step|###", 0)) << Said(alarm);

    // Made in a Step: that frame's End Step, not its Step.
    const std::string fromStep = Game(With({{{3, 0}, Print("step") + EndInFrame(3) + InFrame(1, create)}}));
    // InFrame(1) stands after EndInFrame(3), which has already raised `f` to 1, so the kid is made
    // in the first frame and just once.
    Write("s.win", WithObject(fromStep, "o_kid", {{{3, 0}, Print("step kid")}, {{3, 2}, Print("end kid")}}, false));
    const ProgramRun step = Run({"-game", "s.win"});
    EXPECT_EQ(0, step.exitCode) << step.out << step.err;
    EXPECT_EQ(0u, Said(step).rfind("step|end kid|step|step kid|end kid|step|###", 0)) << Said(step);
}

TEST_F(ProgramTest, RoomGotoInBeginStepSkipsTheRestOfTheFrameAndChangesRoomAfterIt)
{
    // Frame 2's Begin Step asks for r1, where o_next runs frame 3 and ends the game.
    const std::string begin = Print("begin") + "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nset.v.v {eq}\nbf nogo\n" +
                              Call("room_goto", {1}) + "nogo: " + Print("-");
    // `f` is raised in the Step, so it is still 1 during frame 2's Begin Step, which is the value
    // `begin` compares with. EndInFrame(9) ends the game if the room change doesn't happen.
    std::string game = Game(With({{{0, 0}, Print("create") + Call("alarm_set", {0, 2})},
                                  {{3, 1}, begin},
                                  {{2, 0}, Print("alarm 0")},
                                  {{3, 0}, Print("step") + EndInFrame(9)},
                                  {{3, 2}, Print("end")}}));
    game.replace(game.find("room r0"), 0,
                 "code n_create\n" + Print("r1 create") + "end\ncode n_start\n" + Print("r1 room start") +
                     "end\ncode n_step\n" + Print("r1 step") + Call("game_end", {}) +
                     "end\nobject o_next\nevent 0 0 n_create\nevent 7 4 n_start\nevent 3 0 n_step\n");
    game.replace(game.find("room r1") + 7, 0, "\ninstance 1 100002");
    Write("t.win", game);
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // Alarm 0 is due in frame 2, yet neither it nor that frame's Step and End Step appears. "game
    // end" is absent because o_next, the instance in r1, has no such event.
    EXPECT_EQ("create|begin|step|end|begin|Room switch from r0 to r1|room end|r1 create|r1 room start|r1 step|"
              "###game_end###0|",
              Said(run));
}

TEST_F(ProgramTest, MotionMovesByHspeedFrictionStopsAndOutsideRoomFiresOnceOnLeaving)
{
    Write("t.win", Game(With({{{0, 0}, Set("hspeed", -4)},
                              {{3, 0}, EndInFrame(3)},
                              {{3, 2}, PrintVar("x")},
                              {{7, 0}, Print("outside")},
                              {{7, 1}, Print("out boundary")}}),
                        2));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // From x = 2 the first move leads to -2 and out of the room, so both events run, before the
    // End Step prints x. In frame 2 the instance is outside already: the boundary event comes
    // again, "outside" doesn't.
    EXPECT_EQ("outside|out boundary|-2|out boundary|-6|###game_end###0|room end|game end|", Said(run));

    Write("m.win", Game(With({{{0, 0}, Set("hspeed", 2) + Set("n", 0)},
                              {{3, 0}, EndInFrame(4)},
                              {{3, 2}, PrintVar("x")}})));
    const ProgramRun moved = Run({"-game", "m.win"});
    EXPECT_EQ("12|14|16|###game_end###0|room end|game end|", Said(moved));

    // The friction of 0.5 is larger than the speed of 0.3. The speed has to stop at 0 instead of
    // turning into -0.2.
    Write("f.win", Game(With({{{0, 0}, Set("speed", 0.3) + Set("friction", 0.5)},
                              {{3, 0}, EndInFrame(2)},
                              {{3, 2}, PrintVar("speed")}})));
    const ProgramRun rubbed = Run({"-game", "f.win"});
    EXPECT_EQ("0|###game_end###0|room end|game end|", Said(rubbed));
}

TEST_F(ProgramTest, GameSpeedIsSetAndReadInFramesPerSecondOrMicrosecondsPerFrame)
{
    const std::string show = "call.i show_debug_message {argc=1}\npopz.v\n";
    // Each speed is set in one unit and read in the other: 60 frames per second are 1000000 / 60 =
    // 16666.67 microseconds, and 20000 microseconds are 50 frames per second. The negative speed
    // comes after game_end, which doesn't cut off the rest of the event.
    Write("t.win", Game(With({{{0, 0}, Call("game_set_speed", {60, 0}) + "push.i.e 1\nconv.i.v\npush.i.e 1\nconv.i.v\n"
                                           "call.i game_get_speed {argc=2}\n" + show +
                                           Call("game_set_speed", {20000, 1}) + "push.i.e 0\nconv.i.v\npush.i.e 0\n"
                                           "conv.i.v\ncall.i game_get_speed {argc=2}\n" + show +
                                           Call("game_end", {}) + Call("game_set_speed", {-1, 0})}})));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_NE(std::string::npos, run.out.find("16666.67\n50\n")) << run.out;
    EXPECT_NE(std::string::npos, (run.out + run.err).find("game_set_speed() - game time can't run backwards"));
}

TEST_F(ProgramTest, AnErrorInAnAlarmEndsTheGameNamingTheAlarmEvent)
{
    // Adding a real and a text is an error in the game's code, raised here in the alarm's event in
    // frame 1.
    Write("t.win", Game(With({{{0, 0}, Call("alarm_set", {0, 1})},
                              {{2, 0}, "push.i.e 1\nconv.i.v\npush.s \"a\"\nconv.s.v\nadd.v.v\npopz.v\n"}})));
    const ProgramRun run = Run({"-game", "t.win", "-noerrors"});
    EXPECT_NE(0, run.exitCode);
    EXPECT_NE(std::string::npos, (run.out + run.err).find("of Alarm Event for alarm 0 for object o_log")) << run.out << run.err;
}

TEST_F(ProgramTest, AGameThatEndsItselfAfter120FramesRunsExactly120Steps)
{
    // Pacing is the frame timer's, tested on the virtual clock; through the
    // program what counts is the frames, not the time they took.
    Write("t.win", Game(With({{{3, 0}, EndInFrame(120)}})));
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    std::istringstream out(run.out);
    size_t steps = 0;
    // EndInFrame prints one "-" in every Step, the last one included, so counting these lines
    // counts the frames.
    for (std::string line; std::getline(out, line);) steps += line == "-";
    EXPECT_EQ(120u, steps) << run.out;
}

}  // namespace
}  // namespace frame_program_test
}  // namespace program_test
