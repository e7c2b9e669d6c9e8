// Rollback games run by the real ravlin program: creation and its kinds,
// the refusals, players and events, determinism checks with their diff,
// collisions of managed instances, the synchronised room change,
// preferences and leaving.
#include "rollback/RollbackGameText.h"
#include "support/PreloadEnv.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

namespace program_test {
namespace rollback_games_test {
namespace {

// What Try prints for a raised message: the tag, then the exception struct.
bool Raised(const std::string& out, const std::string& tag, const std::string& message)
{
    // The message is searched for from the tag onward, so an exception printed earlier under
    // another tag cannot satisfy the check. It is matched as a prefix: a test may give just the
    // beginning of a long message.
    const size_t at = out.find(tag + " { ");
    return at != std::string::npos && out.find("message : " + message, at) != std::string::npos;
}

// These three return script text, not values; nothing runs until Play starts the program. Struct
// stays an expression, to be placed among a call's arguments, while the other two go through Do
// and can be joined with + as statements of a create event.
std::string Struct(const std::string& json) { return Call("json_parse", {S(json)}); }
std::string DefinePlayer() { return Do(Call("rollback_define_player", {N(1)})); }
std::string Create(const std::vector<std::string>& args) { return Do(Call("rollback_create_game", args)); }

// Creation with the player count alone selects the local synctest, which runs each frame a second
// time and compares the two results. The order is checked by positions in the output: the start
// event, then player 0, then player 1.
TEST_F(RollbackGames, SyncTestStartsThenMakesPlayersInOrderAndStepsTwicePerFrame)
{
    RollbackGameText g;
    g.create = DefinePlayer() + Create({N(2)});
    g.playerStep = Say("step", {Var("player_id"), Builtin("rollback_current_frame")});
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Starting in local synctest mode, all events will fire twice.\n"));
    const size_t start = run.out.find("event 0 {");
    const size_t first = run.out.find("player 0 1 player 0 User\n"), second = run.out.find("player 1 0 player 1 Guest\n");
    ASSERT_NE(std::string::npos, start) << run.out;
    // The search begins at the start event, so the flag has to appear at or after it and not in
    // earlier output.
    EXPECT_NE(std::string::npos, run.out.find("\"first_start\":true", start)) << run.out;
    EXPECT_EQ(1u, Count(run.out, "event 0 {")) << run.out;
    EXPECT_LT(start, first) << run.out;
    EXPECT_LT(first, second) << run.out;
    // Frame 3 is printed twice by each player, once in the first run and once in the re-run. The
    // line break in the pattern keeps frames such as 30 from being counted.
    EXPECT_EQ(2u, Count(run.out, "step 0 3\n")) << run.out;
    EXPECT_EQ(2u, Count(run.out, "step 1 3\n")) << run.out;
    // No checksum line means that the re-run frames ended in the same state as their first run.
    EXPECT_EQ(std::string::npos, run.err.find("Checksum for frame")) << run.err;
}

TEST_F(RollbackGames, CreationKindsAndJoiningAnswerAsTheyMust)
{
    // Each case checks one piece of text, so a script with two things to show is listed twice. The
    // pair with two players and a second argument of 0 shows that even this creation, which only
    // reports that multiplayer is unsupported, ends the time for configuration: the
    // rollback_define_input after it is refused. The bounds of the player count are tried from
    // just outside, with 0 and 5.
    struct Case {
        std::string create;
        std::string expected;
    } cases[] = {
        {Create({N(1), N(0)}), "Starting in single player mode.\n"},
        {Try(Create({N(2), N(0)}), "refused") + Try(Do(Call("rollback_define_input", {Struct("{\"a\":65}")})), "later"),
         "Multiplayer rollback is only supported in the selvanekq target."},
        {Try(Create({N(2), N(0)}), "refused") + Try(Do(Call("rollback_define_input", {Struct("{\"a\":65}")})), "later"),
         "message : rollback_define_input must be called before rollback_create_game and rollback_join_game."},
        {Try(Create({N(0)}), "refused"), "rollback_create_game, number of players set to 0 but must be in the range 1 to 4."},
        {Try(Create({N(5)}), "refused"), "rollback_create_game, number of players set to 5 but must be in the range 1 to 4."},
        {Say("joined", {Call("rollback_join_game")}), "Warning: You can only join multiplayer games in the selvanekq target.\n"},
        {Say("joined", {Call("rollback_join_game")}), "joined 0\n"},
    };
    // Each case is a run of the program of its own, so a game made or refused in one case leaves
    // nothing behind for the next.
    for (const Case& c : cases) {
        RollbackGameText g;
        g.create = DefinePlayer() + c.create;
        g.frames = 3;
        const ProgramRun run = Play(g);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.expected)) << c.expected << "\n" << run.out;
    }
}

// Before any game nothing is confirmed or synchronised; the service address
// follows the first "api_env=" token of the command line, a bare "api_env"
// being passed over. A game made from an unmanaged instance is warned about.
TEST_F(RollbackGames, ReadersBeforeAnyGameAndTheServiceAddress)
{
    RollbackGameText g;
    // The readers are printed before the player is defined and the game created, since creation
    // would change what they answer. Say puts the values on one line in the order given: the frame
    // of the last synchronisation, the confirmed frame, then the address.
    g.create = Say("before", {Call("rollback_sync_on_frame"), Builtin("rollback_confirmed_frame"),
                              Builtin("rollback_api_server")}) +
               DefinePlayer() + Create({N(1), N(0)});
    g.frames = 2;
    const struct {
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {{"api_env", "api_env=games.example", "api_env=other.example"}, "before 0 -1 https://games.example\n"},
        {{}, "before 0 -1 https://rollback.invalid\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = Play(g, c.args);
        EXPECT_EQ(0, run.exitCode) << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.expected)) << c.expected << "\n" << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("Warning: Function rollback_create_game is called from an unmanaged instance.\n"))
            << run.out;
    }
}

// The game is created first, so each configuration call after it comes too late. Try catches each
// refusal and prints it under its own tag, which lets the rest of the script run and the program
// still exit with 0.
TEST_F(RollbackGames, ConfigurationAndReadersRefuseOutOfTurn)
{
    const std::string after = "must be called before rollback_create_game and rollback_join_game.";
    RollbackGameText g;
    // Naming object 0 as the player is refused under r5, yet repeating the definition of object 1,
    // already in use, is accepted. The plain "same-ok" line shows that the script went on past
    // that repeated call.
    g.create = DefinePlayer() + Create({N(2)}) + Try(Do(Call("rollback_use_manual_start")), "r1") +
               Try(Do(Call("rollback_use_late_join")), "r2") +
               Try(Do(Call("rollback_define_input", {Struct("{\"a\":65}")})), "r3") +
               Try(Do(Call("rollback_define_mock_input", {N(1), Struct("{\"a\":65}")})), "r4") +
               Try(Do(Call("rollback_define_player", {N(0)})), "r5") + Try(DefinePlayer(), "same") + Say("same-ok") +
               Try(Do(Call("rollback_use_player_prefs")), "r6") + Try(Do(Call("rollback_get_input", {N(0)})), "early");
    // A game for two has the player ids 0 and 1, so 2 is the first one out of range. The call
    // waits until f is 2 and so runs from the step event, not from the creation code.
    g.step = If(Var("f"), N(2), Try(Do(Call("rollback_get_info", {N(2)})), "info"));
    g.frames = 4;
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Each name ends in a space, so that the name and the shared ending in "after" join into the
    // full message.
    const std::pair<const char*, const char*> refusals[] = {
        {"r1", "rollback_use_manual_start "},     {"r2", "rollback_use_late_join "},
        {"r3", "rollback_define_input "},         {"r4", "rollback_define_mock_input "},
        {"r5", "rollback_define_player "},        {"r6", "rollback_use_player_prefs "}};
    for (const auto& [tag, name] : refusals) EXPECT_TRUE(Raised(run.out, tag, name + after)) << tag << "\n" << run.out;
    // Try prints the tag with a brace only when something was raised, so its absence means the
    // repeated definition passed.
    EXPECT_EQ(std::string::npos, run.out.find("same { ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("same-ok")) << run.out;
    EXPECT_TRUE(Raised(run.out, "early", "Do not read player input before the game has started. Call to rollback_get_input()."))
        << run.out;
    EXPECT_TRUE(Raised(run.out, "info", "Info player_id 2 is out of range.")) << run.out;
}

TEST_F(RollbackGames, PlayerObjectsNeedTheirLayerManagedObjectsAndAStartedGame)
{
    // The first two cases each take away one thing a player object needs, the layer or the managed
    // mark. The third keeps both and holds the game back with a manual start, so that a managed
    // object's write meets a game that has not started.
    struct Case {
        bool layer, managed;
        std::string create, expected;
    } cases[] = {
        {false, true, "",
         "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
         "function or create Instances layer."},
        {true, false, "", "Player objects must be managed when running multiplayer games."},
        // A placed managed instance writes its own variable while the game waits for its start
        // (the refusal ends the game).
        {true, true, Do(Call("rollback_use_manual_start")),
         "Writing to variable 'v' in managed object 'a' which is read-only. Managed object can't be "
         "changed before the game has started"},
    };
    for (const Case& c : cases) {
        RollbackGameText g;
        g.instancesLayer = c.layer;
        g.playerManaged = c.managed;
        // The case's own call goes first because rollback_use_manual_start is refused once the
        // game has been created.
        g.create = c.create + DefinePlayer() + Create({N(2)});
        // Object a assigns v = 1 in its step event. Its placed instance has to be named twice, in
        // roomExtra to exist and in layerExtra to belong to the layer.
        g.code = "code aw\n" + SetVar("v", N(1)) + "end\n";
        g.objects = "object a managed=1\nevent 3 0 aw\n";
        g.roomExtra = "instance 2 100002\n";
        g.layerExtra = ",100002";
        g.frames = 4;
        const ProgramRun run = Play(g);
        // The two streams are searched as one and the exit code is left unchecked, because a
        // refusal here may end the program.
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.expected)) << c.expected << "\n" << run.out << run.err;
    }
}

// The players move by their inputs; the leaky one also keeps the clock.
RollbackGameText MovingGame(int players, bool leaky, int frames)
{
    // With leaky set, each player stores get_timer in its variable "seen". The clock has moved on
    // by the time a frame is re-run, so the saved states differ and the checksum fails. Without it
    // the state depends on the inputs alone and both runs agree.
    RollbackGameText g;
    g.create = DefinePlayer() + Create({N(players)});
    // Yields the code that reads one member of the struct in the variable "in", so the step has to
    // store the input there before it uses this.
    const auto member = [](const char* name) {
        return Call("variable_struct_get", {Var("in"), S(name)});
    };
    // The text is stack code: x is pushed, "right" is added, then "left" is subtracted. With x at
    // 100, right 1 and left 0 the result is 101; with both held it stays 100. The "at" line comes
    // last and so shows the position after the move.
    g.playerStep = SetVar("in", Call("rollback_get_input")) +
                   SetVar("x", Var("x") + member("right") + "add.v.v\n" + member("left") + "sub.v.v\n") +
                   SetVar("y", Add(Var("y"), member("down"))) + (leaky ? SetVar("seen", Call("get_timer")) : "") +
                   Say("at", {Var("player_id"), Builtin("rollback_current_frame"), Var("x"), Var("y")});
    g.frames = frames;
    return g;
}

TEST_F(RollbackGames, DeterministicGamePassesItsChecksAndALeakyOneShowsItsDiff)
{
    // A long run gives a rare difference the chance to appear. The line for frame 300 proves that
    // the game really advanced, since a game that never started would print no checksum failure
    // either.
    const ProgramRun clean = Play(MovingGame(2, false, 640));
    EXPECT_EQ(0, clean.exitCode) << clean.err;
    EXPECT_NE(std::string::npos, clean.out.find("at 0 300 ")) << clean.out.substr(0, 2000);
    EXPECT_EQ(std::string::npos, clean.err.find("Checksum for frame")) << clean.err;
    // Twenty frames are enough here, as the clock spoils the state from the first steps on. The
    // exit code is not looked at, because this run is meant to fail its check.
    const ProgramRun leaky = Play(MovingGame(2, true, 20));
    EXPECT_NE(std::string::npos, leaky.err.find("Checksum for frame")) << leaky.err;
    // The diff is looked for in both streams joined, so the test does not depend on which one
    // carries it. It has to name "seen", the variable that holds the clock.
    const std::string both = leaky.out + leaky.err;
    EXPECT_NE(std::string::npos, both.find("============= Diff =============")) << both.substr(0, 3000);
    EXPECT_NE(std::string::npos, both.find("seen")) << both.substr(0, 3000);
}

// A failed check logs each state whole, however large: the dump after the
// summary holds every byte its "size" line counts.
TEST_F(RollbackGames, AMismatchedStateIsDumpedWhole)
{
    // One leaky player is enough for a failed check. The string of 3000 characters makes the state
    // larger than 3000 bytes, so a dump cut at some fixed length would be noticed.
    RollbackGameText g = MovingGame(1, true, 6);
    g.playerCreate = SetVar("long", Call("string_repeat", {S("x"), N(3000)}));
    const ProgramRun run = Play(g);
    EXPECT_NE(std::string::npos, run.err.find("Checksum for frame")) << run.err;
    const size_t size = run.out.find("size: ");
    ASSERT_NE(std::string::npos, size) << run.out.substr(0, 2000);
    // The 6 skips the text "size: " itself; atoi then reads digits up to the first other
    // character.
    const int bytes = std::atoi(run.out.c_str() + size + 6);
    EXPECT_GT(bytes, 3000);
    const size_t words = run.out.find("\nstate: ", size);
    ASSERT_NE(std::string::npos, words);
    // The position in "words" is the line break before "state: ", so the search starts one further
    // on; otherwise it would find that same break again. The dump therefore begins after the
    // "state: " line and ends at the dashed one.
    const size_t from = run.out.find('\n', words + 1);
    const size_t to = run.out.find("\n--------------------------\n", from);
    ASSERT_NE(std::string::npos, to);
    std::istringstream dump(run.out.substr(from, to - from));
    int dumped = 0;
    // Only words of exactly two hexadecimal digits count as bytes: "3f" adds 1, while a longer
    // word or a punctuation mark adds 0.
    for (std::string word; dump >> word;) dumped += word.size() == 2 && isxdigit(word[0]) && isxdigit(word[1]);
    EXPECT_EQ(bytes, dumped);
}

// The "at" lines of a run.
std::string Positions(const std::string& out)
{
    std::string lines;
    // The leading line break is part of the pattern, so "at " inside another line is not taken.
    // The length includes the closing break: with "at" 10 and the next break at 25, 15 characters
    // from 11 are copied, 11 to 25. The next search may start on that closing break, which also
    // opens the line after it. On a last line without a break, substr stops at the end of the
    // text.
    for (size_t at = out.find("\nat "); at != std::string::npos; at = out.find("\nat ", at + 1))
        lines += out.substr(at + 1, out.find('\n', at + 1) - at);
    return lines;
}

// Runs the game twice at once: the program seeds the C generator with the
// wall-clock second at start, so both read a wall clock held still at one
// second (a preloaded library) and draw the same random input.
class RollbackTwinGames : public RollbackGames {
protected:
    // StartTwin is handed to Run as a plain function and has no object of its own, so the fixture
    // and the twin's result pass through these statics. PlayTwice has to set s_self before the
    // first Run.
    static RollbackTwinGames* s_self;
    static ProgramRun s_twin;
    std::string twinDir;

    // Both processes get this same environment; a different fixed second would seed their
    // generators differently. The library macro must be a string literal, since it is joined to
    // "LD_PRELOAD=" by adjacency.
    static std::vector<std::string> FixedClock()
    {
        return {"LD_PRELOAD=" RAVLIN_FIXEDCLOCK_LIB, "RAVLIN_FIXED_REALTIME=1765000000", PreloadAllowed()};
    }

    // Runs as the callback of the first Run, which makes the second process start while the first
    // Run is still in progress. The nested Run works in the fixture's "dir", so that is pointed at
    // the twin's directory for its duration and then put back for the outer Run and whatever
    // follows it.
    static void StartTwin(pid_t, const std::string&)
    {
        const std::string own = s_self->dir;
        s_self->dir = s_self->twinDir;
        s_twin = s_self->Run({"-game", "rollback.win"}, FixedClock());
        s_self->dir = own;
    }

    // Each process gets its own directory with its own copy of the game. The copy has to be in
    // place before Run is called, because the twin is started from inside that call. s_twin is
    // read only after the call has returned, when the callback has filled it.
    std::pair<ProgramRun, ProgramRun> PlayTwice(const RollbackGameText& game)
    {
        Write("rollback.win", RollbackGameDescription(game));
        twinDir = Path("twin");
        std::filesystem::create_directories(twinDir);
        std::filesystem::copy_file(Path("rollback.win"), twinDir + "/rollback.win",
                                   std::filesystem::copy_options::overwrite_existing);
        s_self = this;
        ProgramRun first = Run({"-game", "rollback.win"}, FixedClock(), StartTwin);
        return {first, s_twin};
    }
};
RollbackTwinGames* RollbackTwinGames::s_self = nullptr;
ProgramRun RollbackTwinGames::s_twin;

TEST_F(RollbackTwinGames, RandomInputOfASyncTestIsTheSameInBothProcesses)
{
    const std::pair<ProgramRun, ProgramRun> runs = PlayTwice(MovingGame(3, false, 60));
    EXPECT_EQ(0, runs.first.exitCode) << runs.first.err;
    EXPECT_EQ(0, runs.second.exitCode) << runs.second.err;
    // This shows that the third player reached frame 20, so the comparison below is not one of two
    // empty texts.
    EXPECT_NE(std::string::npos, Positions(runs.first.out).find("at 2 20 ")) << runs.first.out.substr(0, 2000);
    EXPECT_EQ(Positions(runs.first.out), Positions(runs.second.out));
}

TEST_F(RollbackGames, OverlappingManagedInstancesCollideEveryFrame)
{
    // The boxes are 16 wide and stand at x 50 and 58 on the same y, so they overlap by 8. Object a
    // is number 2 and b number 3, as the room's instance lines show; event 4 3 is therefore a's
    // collision with b.
    RollbackGameText g;
    g.create = DefinePlayer() + Create({N(1), N(0)});
    g.objects = "sprite box 16 16 frames=1\nobject a managed=1 sprite=0\nevent 4 3 hit\nobject b managed=1 sprite=0\n";
    g.roomExtra = "instance 2 100002 x=50 y=50\ninstance 3 100003 x=58 y=50\n";
    g.code = "code hit\n" + Say("hit", {Builtin("rollback_current_frame")}) + "end\n";
    g.frames = 12;
    g.layerExtra = ",100002,100003";
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    // Neither instance moves, so the event has to come again on later frames and not just on the
    // first contact. The line break keeps "hit 2" from matching a longer number.
    for (const char* frame : {"hit 2\n", "hit 3\n", "hit 8\n"})
        EXPECT_NE(std::string::npos, run.out.find(frame)) << frame << "\n" << run.out;
}

// A managed instance whose sprite plays its own sequence, half a frame a
// step: a re-run frame starts from the saved head, so it shows what the
// first run showed and the image moves on every second frame, not every one.
TEST_F(RollbackGames, ASpriteSequencesHeadIsPartOfTheSavedState)
{
    RollbackGameText g;
    // The second argument is left out, which keeps the synctest on. Without re-run frames this
    // test would show nothing about the saved head.
    g.create = DefinePlayer() + Create({N(1)});
    g.objects = "sprite spr_seq 4 4 frames=4\nsprite-sequence 0.5 1 0 0\nsprite-frame-info 0 1 0\n"
                "sprite-frame-info 1 1 1\nsprite-frame-info 2 1 2\nsprite-frame-info 3 1 3\n"
                "object a managed=1 sprite=0\nevent 8 0 shown\n";
    g.code = "code shown\n" + Say("shown", {Builtin("rollback_current_frame"), Var("image_index")}) + "end\n";
    g.roomExtra = "instance 2 100002 x=50 y=50\n";
    g.layerExtra = ",100002";
    g.frames = 16;
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Checksum for frame")) << run.err;
    // At half an image a step, frame 2 shows image 1, frame 4 image 2 and frame 6 image 3. A head
    // that was not restored would advance once more with each re-run and be ahead of these
    // numbers.
    for (const char* shown : {"shown 2 1\n", "shown 4 2\n", "shown 6 3\n"})
        EXPECT_NE(std::string::npos, run.out.find(shown)) << shown << "\n" << run.out;
}

TEST_F(RollbackGames, SynchronisedRoomChangeMakesThePlayersAgain)
{
    RollbackGameText g;
    g.create = DefinePlayer() + Create({N(1), N(0)});
    g.playerStep = If(Builtin("rollback_current_frame"), N(3), Do(Call("room_goto", {N(1)})));
    // The second room brings its own Instances layer, because the players are made again there and
    // creating them needs that layer.
    g.rooms = "room r1 width=320 height=240\nlayer Instances 1 type=2\n";
    g.frames = 12;
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Success sync_on_frame: 3, change room to 1.")) << run.out;
    // The same creation line appears once for each room. The start event is repeated too, this
    // time with first_start false, and it has to come after the message about the change.
    EXPECT_EQ(2u, Count(run.out, "player 0 1 player 0 User\n")) << run.out;
    const size_t again = run.out.find("\"first_start\":false");
    ASSERT_NE(std::string::npos, again) << run.out;
    EXPECT_LT(run.out.find("Success sync_on_frame"), again);
}

TEST_F(RollbackGames, PreferencesReachEveryPlayerAndAreRefusedOutOfTurn)
{
    RollbackGameText g;
    // The order matters: reading the preferences is refused until rollback_use_player_prefs has
    // been called, that call has to precede the creation, and rollback_start_game comes last. The
    // attempt at f 3 is therefore too late to set them.
    g.create = DefinePlayer() + Try(Do(Call("rollback_get_player_prefs")), "before") +
               Do(Call("rollback_use_player_prefs", {Struct("{\"hue\":3}")})) + Create({N(2)}) +
               Do(Call("rollback_start_game"));
    g.playerCreate = Say("prefs", {Var("player_id"), Json(Var("player_prefs"))});
    g.step = If(Var("f"), N(3), Try(Do(Call("rollback_set_player_prefs", {Struct("{\"hue\":4}")})), "late"));
    g.frames = 5;
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_TRUE(Raised(run.out, "before", "rollback_use_player_prefs must be called before rollback_get_player_prefs."));
    // The event comes once for each player, and the two checks below make sure that it names both
    // ids and not one of them twice.
    EXPECT_EQ(2u, Count(run.out, "event 1014 ")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\"player_id\":0")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\"player_id\":1")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("prefs 0 {\"hue\":3")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("prefs 1 {\"hue\":3")) << run.out;
    EXPECT_TRUE(Raised(run.out, "late", "rollback_set_player_prefs has to be called before rollback_start_game.")) << run.out;

    // A second game, never created, tries the refusal that depends on the value: a string of 801
    // characters passed while setting is still in turn.
    RollbackGameText big;
    std::string text(801, 'x');
    big.create = Do(Call("rollback_use_player_prefs")) +
                 Try(Do(Call("rollback_set_player_prefs", {S(text)})), "big") + Say("after");
    big.frames = 2;
    const ProgramRun refused = Play(big);
    EXPECT_TRUE(Raised(refused.out, "big", "rollback_set_player_prefs failed to set the preferences.")) << refused.out;
}

TEST_F(RollbackGames, LeavingResetsThenRunsNormalFramesAndKeepsTheInputDefinition)
{
    RollbackGameText g;
    g.create = Do(Call("rollback_define_input", {Struct("{\"fire\":70}")})) + DefinePlayer() + Create({N(1), N(0)});
    // The game is left at f 4 and a new one is made at f 8, which leaves normal frames in between.
    // The "normal" line prints rollback_game_running before the second creation and so has to show
    // 0.
    g.step = If(Var("f"), N(4), Do(Call("rollback_leave_game"))) +
             If(Var("f"), N(8), Say("normal", {Builtin("rollback_game_running")}) + Create({N(1), N(0)}));
    // The input is read only while a game is running, so the normal frames print no "input" line.
    g.playerStep = If(Builtin("rollback_game_running"), N(1), Say("input", {Json(Call("rollback_get_input"))}));
    g.frames = 14;
    const ProgramRun run = Play(g);
    EXPECT_EQ(0, run.exitCode) << run.err;
    const size_t reset = run.out.find("Resetting the game state\n");
    ASSERT_NE(std::string::npos, reset) << run.out;
    EXPECT_LT(reset, run.out.find("normal 0")) << run.out;
    EXPECT_EQ(2u, Count(run.out, "Starting in single player mode.\n")) << run.out;
    // The search starts at "normal 0" because the first game prints the same input lines. Finding
    // "fire" after that point shows that the second game uses the old definition, which the script
    // never gives again.
    EXPECT_NE(std::string::npos, run.out.find("input {\"fire\":0", run.out.find("normal 0"))) << run.out;
}

}  // namespace
}  // namespace rollback_games_test
}  // namespace program_test
