// Timelines run by the real program: the frames their moments print in,
// after Begin Step and before alarms, backwards and looping, and moments
// that clear or delete the timeline they belong to.
#include "RunProgram.h"

namespace program_test {
namespace timeline_program_test {
namespace {

std::string Print(const std::string& text) { return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"; }
std::string Set(const std::string& name, double value)
{
    return "push.d " + std::to_string(value) + "\nconv.d.v\npop.v.v $" + name + "$ {self}\n";
}

class TimelineGame : public ProgramTest {
protected:
    // One instance runs timeline 0 (moments at `times`, each printing "m<time>"
    // and then running `extra` when given) from its Create event; Begin Step
    // prints "begin", alarm 0 fires every frame; the game ends in frame 10, at its Begin Step.
    ProgramRun Play(const std::vector<int32_t>& times, double speed, bool loop, const std::string& extra = "")
    {
        std::string d = "project Test\nspeed 60\ncode create\n" + Set("f", 0) + Set("timeline_index", 0) + Set("timeline_speed", speed) +
                        Set("timeline_loop", loop) + Set("timeline_running", 1) + Call("alarm_set", {0, 1}) +
                        "end\ncode begin\n" + Print("begin") +
                        "push.v $f$ {self}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $f$ {self}\npush.v $f$ {self}\n"
                        "push.i.e 10\nconv.i.v\nset.v.v {eq}\nbf go\n" + Call("game_end", {}) + "go: " + Print("-") +
                        "end\ncode alarm\n" + Print("alarm") + Call("alarm_set", {0, 1}) + "end\n";
        GameTimelineDesc timeline{false, "tl", {}};
        for (int32_t t : times) {
            d += "code m" + std::to_string(t) + "\n" + Print("m" + std::to_string(t)) + extra + "end\n";
            timeline.moments.push_back({t, "m" + std::to_string(t)});
        }
        d += "object o\nevent 0 0 create\nevent 3 1 begin\nevent 2 0 alarm\nroom r0\ninstance 0 100001\nroom-order 0\n";
        GameDescription game;
        BuiltGame built;
        std::string error;
        EXPECT_TRUE(Game_ParseDescription(d, &game, &error)) << error;
        game.timelines.push_back(timeline);
        EXPECT_TRUE(Game_Build(game, &built, &error)) << error;
        std::ofstream(Path("t.win"), std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()), static_cast<std::streamsize>(built.bytes.size()));
        return Run({"-game", "t.win"});
    }

    // The moments by frame: "1:m0 3:m2 ..." (a moment printed before the
    // frame's "begin" or after its "alarm" shows as out of place).
    static std::string Moments(const ProgramRun& run)
    {
        std::string said;
        int32_t frame = 0;
        bool alarmed = false;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line == "begin") ++frame, alarmed = false;
            if (line == "alarm") alarmed = true;
            if (line.size() > 1 && line[0] == 'm' && isdigit(static_cast<unsigned char>(line[1])))
                said += (said.empty() ? "" : " ") + std::to_string(frame) + ":" + line + (alarmed ? "(after alarm)" : "");
        }
        return said;
    }
};

TEST_F(TimelineGame, MomentsRunInTheirFramesBetweenBeginStepAndAlarms)
{
    struct Case {
        double speed;
        bool loop;
        const char* moments;
    } cases[] = {
        {1, false, "1:m0 3:m2 6:m5"},
        {1, true, "1:m0 3:m2 6:m5 7:m0 9:m2"},
        {-1, false, "1:m0"},
        {-1, true, "1:m0 2:m5 5:m2 7:m0 8:m5"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Play({0, 2, 5}, c.speed, c.loop);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(c.moments, Moments(run)) << "speed " << c.speed << " loop " << c.loop;
    }
}

// Speed 3 passes all three moments in the first frame; the first one
// empties or deletes its own timeline, so the others never run.
TEST_F(TimelineGame, AMomentThatClearsOrDeletesItsTimelineEndsTheStepSafely)
{
    for (const char* call : {"timeline_clear", "timeline_delete"}) {
        const ProgramRun run = Play({0, 1, 2}, 3, true, Call(call, {0}));
        ASSERT_EQ(0, run.exitCode) << call << run.out << run.err;
        EXPECT_EQ("1:m0", Moments(run)) << call;
        EXPECT_NE(std::string::npos, run.out.find("begin\n-\nalarm\nbegin\n-\nalarm\n")) << call << run.out;
    }
}

}  // namespace
}  // namespace timeline_program_test
}  // namespace program_test
