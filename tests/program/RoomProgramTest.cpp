// Games with rooms through the real program: the order of the start, room
// changes, the game end and destruction, as the events print them.
#include "RunProgram.h"

namespace program_test {
namespace room_program_test {
namespace {

// Code entry NAME printing TEXT.
std::string Say(const std::string& name, const std::string& text, const std::string& more = "")
{
    // The text in more is placed after the print and before the end of the entry, so an event
    // prints its own line first and then makes its request.
    return "code " + name + "\npush.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n" +
           more + "end\n";
}
// Builds a call whose result is dropped by popz.v, which keeps the stack level. Arguments are
// pushed from last to first, so the first one is on top at the call: {0, 0, 0, 7} pushes 7 before
// the three zeros. An empty list gives argc=0.
std::string Call(const std::string& name, std::initializer_list<int> args)
{
    std::string text;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) text += "push.i " + std::to_string(*it) + "\nconv.i.v\n";
    return text + "call.i " + name + " {argc=" + std::to_string(args.size()) + "}\npopz.v\n";
}

// Two objects whose events print "<event> a" / "<event> b".
std::string TwoObjects(const std::string& extraB = "", const std::string& roomStartA = "")
{
    std::string d = "project Test\nspeed 60\n";
    for (const char* o : {"a", "b"}) {
        const std::string s = o;
        // extraB goes into b's Create alone and roomStartA into a's Room Start alone, so a test
        // can steer the game from one known point. The precode and code entries are not tied to
        // the objects; the instance records in Rooms name them.
        d += Say("pre_" + s, "pre " + s) + Say("precode_" + s, "precode " + s) +
             Say("create_" + s, "create " + s, s == "b" ? extraB : "") + Say("code_" + s, "code " + s) +
             Say("gs_" + s, "game start " + s) + Say("rs_" + s, "room start " + s, s == "a" ? roomStartA : "") +
             Say("re_" + s, "room end " + s) + Say("ge_" + s, "game end " + s) + Say("cu_" + s, "clean up " + s);
    }
    d += Say("room_code", "room code");
    // The objects come in a second loop, after the code entries they name. o_a gets index 0 and
    // o_b index 1, the numbers used by the instance records. The text ends inside o_b, so an event
    // line added later belongs to o_b.
    for (const char* o : {"a", "b"}) {
        const std::string s = o;
        d += "object o_" + s + "\nevent 14 0 pre_" + s + "\nevent 0 0 create_" + s + "\nevent 7 2 gs_" + s +
             "\nevent 7 4 rs_" + s + "\nevent 7 5 re_" + s + "\nevent 7 3 ge_" + s + "\nevent 12 0 cu_" + s + "\n";
    }
    return d;
}

// Picks the lines of out that begin with one of the prefixes in keep, in their original order, and
// ends each with a bar. With kEvents, "pre a", "other" and "create a" on three lines become "pre
// a|create a|", so a whole run can be compared as one string.
std::string Lines(const std::string& out, const std::vector<std::string>& keep)
{
    std::string picked;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a newline is taken up to the end of the text; at then becomes size +
        // 1 and the loop stops.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        // rfind with position 0 can match at the start of the line and nowhere else, which makes
        // it a prefix test.
        for (const std::string& k : keep)
            if (line.rfind(k, 0) == 0) {
                picked += line + "|";
                // Without the break, a line that fits two prefixes would be added twice.
                break;
            }
        at = end + 1;
    }
    return picked;
}

// Besides the event lines, the list holds the beginnings of room switch, refusal and error
// messages, so an unexpected one breaks an exact comparison. The trailing spaces matter: "room "
// keeps "room start a" but not "room_goto ...", which has its own prefix.
const std::vector<std::string> kEvents = {"pre ", "precode ", "create ", "code ", "game ", "room ", "clean ",
                                          "Room switch", "###game_end", "destroy", "rest", "Damaged", "room_goto",
                                          "Moving", "Unable", "Creating", "argument"};

// Room r0 with i1 (o_a) and i2 (o_b), created i2 first; r1 empty.
std::string Rooms(const std::string& order = "creation-order 100002 100001\n")
{
    // The order text sits between r0's instances and r1, so it applies to r0; an empty string
    // leaves r0 without a creation order. The room-order line comes last, and one test relies on
    // that to cut it off.
    return "room r0 code=room_code\ninstance 0 100001 code=code_a precode=precode_a\n"
           "instance 1 100002 code=code_b precode=precode_b\n" + order + "room r1\nroom-order 0 1\n";
}

// The creation order puts b first for everything up to its instance code. The later events run a
// before b all the same, so the two orders must not be mixed up when this string is changed.
TEST_F(ProgramTest, TheFirstRoomStartsInCreationOrderThenGameStartRoomCodeAndRoomStart)
{
    Write("t.win", TwoObjects() + Rooms());
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // Then the end of a run without frames, as after frames.
    EXPECT_EQ("pre b|precode b|create b|code b|pre a|precode a|create a|code a|game start a|game start b|"
              "room code|room start a|room start b|room end a|room end b|game end a|game end b|clean up a|clean up b|",
              Lines(run.out, kEvents));
}

// Room creation code runs outside any event: an error there is unhandled,
// reported, and ends the program with exit code 1 (not a crash).
TEST_F(ProgramTest, AnErrorInRoomCodeIsReportedAsUnhandled)
{
    std::string d = TwoObjects();
    // 15 is the length of "code room_code" with its newline. The added lines read a global that
    // nothing sets, before the entry's own print. If the entry were renamed, find would return
    // npos and replace would throw instead of leaving the game unchanged.
    d.replace(d.find("code room_code\n"), 15, "code room_code\npush.v $nowhere$ {global}\npopz.v\n");
    Write("t.win", d + Rooms());
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("nowhere")) << run.out;
    // Room Start follows the room code, so its absence shows that the start stopped at the error.
    EXPECT_EQ(std::string::npos, run.out.find("room start a")) << run.out;
    EXPECT_EQ(std::string::npos, (run.out + run.err).find("Exception detected")) << run.err;
}

TEST_F(ProgramTest, ARoomWithoutCreationOrderCreatesItsInstancesInRecordOrder)
{
    Write("t.win", TwoObjects() + Rooms(""));
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // Position 0 means that the output begins with this string; what follows is left open.
    // Instance 100001, an o_a, now comes first because its record does.
    EXPECT_EQ(0u, Lines(run.out, kEvents).find("pre a|precode a|create a|code a|pre b|")) << run.out;
}

TEST_F(ProgramTest, RoomGotoInACreateEventHoldsBackTheRestOfTheRoomStart)
{
    Write("t.win", TwoObjects(Call("room_goto", {1})) + Rooms());
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // b asks for r1 in its Create, and its instance code still runs. After that a gets its precode
    // and code but no pre or create line, and Game Start and Room Start are left out. Room End and
    // Clean Up run for both, even for a. No game end line follows, because r1 has no instance to
    // print one.
    EXPECT_EQ("pre b|precode b|create b|code b|precode a|code a|room code|Room switch from r0 to r1|"
              "room end a|room end b|clean up a|clean up b|",
              Lines(run.out, kEvents));
}

TEST_F(ProgramTest, GameEndInRoomStartEndsTheRoomThenTheGame)
{
    Write("t.win", TwoObjects("", Call("game_end", {3})) + Rooms());
    // The game ends itself through game_end, so this run doesn't need -headless to finish. The
    // argument 3 comes back as the exit code.
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(3, run.exitCode) << run.out << run.err;
    const std::string lines = Lines(run.out, kEvents);
    // b's Room Start is missing between a's and the room's end: the request holds back the events
    // still due in the start, but not those of the end.
    EXPECT_NE(std::string::npos, lines.find("room start a|###game_end###3|room end a|room end b|game end a|game end b|"
                                            "clean up a|clean up b|"))
        << lines;
}


TEST_F(ProgramTest, InstanceDestroyTwiceInItsOwnCreateRunsDestroyAndCleanUpOnceThenTheRest)
{
    const std::string rest = Call("instance_destroy", {}) + Call("instance_destroy", {}) +
                             "push.s \"rest\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
    // The event line attaches to o_b, the last object TwoObjects opened, even with the code entry
    // de_b in between. In another place it would go to another object.
    Write("t.win", TwoObjects(rest) + Say("de_b", "destroy b") + "event 1 0 de_b\n" + Rooms());
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // Destroy and Clean Up run inside the first call, before "rest" is printed, and the second
    // call adds nothing. The Create runs to its end and the instance code follows, but b gets no
    // event after that.
    EXPECT_EQ("pre b|precode b|create b|destroy b|clean up b|rest|code b|pre a|precode a|create a|code a|"
              "game start a|room code|room start a|room end a|game end a|clean up a|",
              Lines(run.out, kEvents));
}

TEST_F(ProgramTest, RoomRequestsThatNameNoRoomOrComeAfterGameEndAreRefused)
{
    struct Case {
        const char* what;
        std::string create;
        const char* message;
    };
    // There are two rooms, so 0 and 1 are valid, and the "max is 2" in the message is their
    // number, not the highest index. In the second row both calls stand in the same Create:
    // game_end doesn't stop the event, so room_goto is still reached and has to be refused.
    const Case cases[] = {
        {"out of range", Call("room_goto", {99}), "room_goto argument 1 invalid reference to (room) - requested 99 max is 2"},
        {"after game end", Call("game_end", {}) + Call("room_goto", {1}), "Unable to change room when exiting the game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("t.win", TwoObjects(c.create) + Rooms());
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("Room switch from r0 to r1")) << run.out;
    }
}

TEST_F(ProgramTest, RoomGotoNextInTheLastRoomIsRefused)
{
    std::string d = TwoObjects("", Call("room_goto_next", {})) + Rooms();
    // 14 is the length of "room-order 0 1". r1 still exists but is no longer in the order, which
    // makes r0 the last room: next is decided by the order, not by the room list.
    d.replace(d.find("room-order 0 1"), 14, "room-order 0");
    Write("t.win", d);
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_NE(std::string::npos, (run.out + run.err).find("Moving to next room after the last room.")) << run.out;
}

// Room Start of a asks for `restart` the first time and ends the game the
// second time (counted in a global).
std::string RestartOnce(const std::string& restart)
{
    // Wraps code so that it runs when the counter equals n: bf jumps to the label, placed after
    // the code, when the comparison is false. Each use within one entry needs its own label.
    auto when = [](int n, const std::string& label, const std::string& code) {
        return "push.v $n$ {global}\npush.i.e " + std::to_string(n) + "\nconv.i.v\nset.v.v {eq}\nbf " + label + "\n" +
               code + label + ":\n";
    };
    // The counter is raised before it is tested. The first Room Start makes it 1 and asks for the
    // restart; the second makes it 2 and ends the game.
    const std::string count = "push.v $n$ {global}\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v $n$ {global}\n";
    // init sets the counter to 0 as a global script. The test relies on the value surviving
    // game_restart: if it went back to 0, the second Room Start would count 1 again and restart
    // without end.
    return TwoObjects("", count + when(1, "first", Call(restart, {})) + when(2, "second", Call("game_end", {}))) +
           "code init\npush.i.e 0\nconv.i.v\npop.v.v $n$ {global}\nend\nglobal-script init\n" + Rooms();
}

TEST_F(ProgramTest, RoomRestartAndGameRestartStartTheRoomOrTheGameAgain)
{
    // The request in a's Room Start holds back b's. The room's creation
    // order holds only for the first room's first start in a run.
    const std::string start = "pre b|precode b|create b|code b|pre a|precode a|create a|code a|";
    const std::string firstHalf = start + "game start a|game start b|room code|room start a|";
    const std::string end = "room code|room start a|###game_end###0|room end a|room end b|game end a|game end b|"
                            "clean up a|clean up b|";
    struct Case {
        const char* restart;
        std::string lines;
    };
    // room_restart leaves and enters r0 again, with a switch line but no Game End or second Game
    // Start, and creates the instances in record order, a first. game_restart has no switch line,
    // runs Game End and Game Start, and uses the creation order again.
    const Case cases[] = {
        {"room_restart", firstHalf + "Room switch from r0 to r0|room end a|room end b|clean up a|clean up b|"
                                     "pre a|precode a|create a|code a|pre b|precode b|create b|code b|" + end},
        {"game_restart", firstHalf + "room end a|room end b|game end a|game end b|clean up a|clean up b|" + start +
                             "game start a|game start b|" + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restart);
        Write("t.win", RestartOnce(c.restart));
        const ProgramRun run = Run({"-game", "t.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(c.lines, Lines(run.out, kEvents));
    }
}

TEST_F(ProgramTest, AnEmptyRoomOrderEndsTheStartLikeADamagedFile)
{
    std::string d = TwoObjects() + Rooms();
    // Cuts the text from the room-order line to its end, so both rooms remain but none is named as
    // the first.
    d = d.substr(0, d.find("room-order"));
    Write("t.win", d);
    const ProgramRun run = Run({"-game", "t.win", "-headless"});
    EXPECT_NE(0, run.exitCode);
    EXPECT_NE(std::string::npos, run.out.find("the room order names no first room")) << run.out;
    // No create line may appear: the start has to end before any instance is made.
    EXPECT_EQ(std::string::npos, run.out.find("create")) << run.out;
}

}  // namespace
}  // namespace room_program_test
}  // namespace program_test

namespace program_test {
namespace room_program_test {
namespace {

// Takes the description by value and returns the changed copy. 11 is the length of "object o_a"
// with its newline, which keeps the match on the object line itself.
std::string PersistentA(std::string d)
{
    d.replace(d.find("object o_a\n"), 11, "object o_a persistent=1\n");
    return d;
}
// Room code for r0 that moves on to room 1 at once. Because the request comes before Room Start,
// a's first Room Start is held back until a later room start.
const std::string kLeaveR0 = Say("r0_code", "room code", Call("room_goto", {1}));

TEST_F(ProgramTest, APersistentRoomRevisitedStartsWithoutCreateOrRoomCode)
{
    Write("t.win", TwoObjects(Call("room_goto", {0}), Call("game_end", {})) + kLeaveR0 +
                       "room r0 persistent=1 code=r0_code\ninstance 0 100001\nroom r1\ninstance 1 100002\n"
                       "room-order 0 1\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // On leaving the persistent r0, a gets Room End but no Clean Up, while b in r1 gets both. Back
    // in r0, a goes straight to Room Start, its first one, which ends the game. There are no
    // precode or code lines because these instance records name no code.
    EXPECT_EQ(0u, Lines(run.out, kEvents).find("pre a|create a|game start a|room code|Room switch from r0 to r1|"
                                                "room end a|pre b|create b|Room switch from r1 to r0|room end b|"
                                                "clean up b|room start a|###game_end###0|"))
        << run.out;
}

// r1 places o_b under the carried instance's id too: that record is skipped.
TEST_F(ProgramTest, APersistentInstanceIsCreatedOnceAndCarriedAcrossRooms)
{
    Write("t.win", PersistentA(TwoObjects("", Call("game_end", {}))) + kLeaveR0 +
                       "room r0 code=r0_code\ninstance 0 100001\nroom r1\ninstance 1 100002\ninstance 1 100001\n"
                       "room-order 0 1\n");
    const ProgramRun run = Run({"-game", "t.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    // a has no clean up line when r0 ends, and its Room Start runs in r1, so it was carried over.
    // "pre b" and "create b" appear once although r1 has two o_b records: the second, with id
    // 100001, created nothing.
    EXPECT_EQ(0u, Lines(run.out, kEvents).find("pre a|create a|game start a|room code|Room switch from r0 to r1|"
                                                "room end a|pre b|create b|room start a|"
                                                "###game_end###0|"))
        << run.out;
}

TEST_F(ProgramTest, InstanceCreateDepthRefusesAMissingObjectAndANonStructFifthArgument)
{
    struct Case {
        std::string create;
        const char* message;
    };
    // The fourth argument is the object index. The game has objects 0 and 1, so 7 names none. The
    // second row uses the valid object 0, so the refusal comes from the number 3 given as fifth
    // argument.
    const Case cases[] = {
        {Call("instance_create_depth", {0, 0, 0, 7}), "Creating instance for non-existing object: 7"},
        {Call("instance_create_depth", {0, 0, 0, 0, 3}), "argument 5 needs to be a struct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Write("t.win", TwoObjects(c.create) + Rooms());
        const ProgramRun run = Run({"-game", "t.win", "-headless"});
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.message)) << run.out << run.err;
    }
}

}  // namespace
}  // namespace room_program_test
}  // namespace program_test
