// A game run without frames (-headless) meets what a run with frames meets:
// its end runs the Game End events and the extensions' final functions,
// the game run next (-exit) starts without what the first left pending, and
// the matrices read before anything has started the graphics device are
// the ones a started device has.
#include "GameScript.h"
#include "program/RunProgram.h"

#include <algorithm>
#include <filesystem>

namespace program_test {
namespace headless_games_test {
namespace {

std::string Say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n";
}

class HeadlessGames : public ProgramTest {
protected:
    ProgramRun RunGame(const std::string& file, bool headless, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> args = {"-game", file};
        if (headless) args.push_back("-headless");
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }
};

// The lines the game printed that a test looks for, in their order.
std::vector<std::string> Seen(const std::string& out, const std::vector<std::string>& wanted)
{
    std::vector<std::string> seen;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) seen.push_back(line);
    return seen;
}

// The game's end, asked for in the first Create or not asked for at all
// (a run without frames ends at once): the instance's Room End and Game End
// events, then the extension's final function, each once.
TEST_F(HeadlessGames, TheGameEndsTheSameWayWithOrWithoutFrames)
{
    std::filesystem::copy_file(RAVLIN_EXT_FIXTURE_DIR "/extfixture.so", Path("extfixture.so"));
    auto game = [](bool ends) {
        return "project Test\nspeed 60\nextension Fix fix 1.0\nextension-file extfixture.so final=Teardown\n"
               "script Teardown\n" +
               Say("final function") + "end\n" + Code("create", ends ? Call("game_end", {}) : "") +
               Code("on_room_end", Say("room end")) + Code("on_game_end", Say("game end")) +
               "object o\nevent 0 0 create\nevent 7 5 on_room_end\nevent 7 3 on_game_end\nroom r0\ninstance 0 100001\n"
               "room-order 0\n";
    };
    Write("ends.win", game(true));
    Write("runs.win", game(false));
    const std::vector<std::string> ending = {"room end", "game end", "final function"};
    const std::pair<const char*, bool> runs[] = {{"ends.win", false}, {"ends.win", true}, {"runs.win", true}};
    for (const auto& [file, headless] : runs) {
        SCOPED_TRACE(std::string(file) + (headless ? " -headless" : ""));
        const ProgramRun run = RunGame(file, headless);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(ending, Seen(run.out, ending)) << run.out;
    }
}

std::string File(const char* call, const char* name)
{
    return std::string("push.s \"") + name + "\"\nconv.s.v\ncall.i " + call + " {argc=1}\npopz.v\n";
}

// The first game asks, while it starts, for its end or for a load of its
// save; the game run next (with frames, and its own end) starts, runs its
// Create and tries no load of the first one's.
TEST_F(HeadlessGames, TheNextGameStartsWithoutWhatTheFirstLeftPending)
{
    Write("next.win", "project Next\nspeed 60\n" + Code("create", Say("next game created") + Call("game_end", {})) +
                          "object o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const std::pair<const char*, std::string> firsts[] = {
        {"game_end", Call("game_end", {})},
        {"game_load", File("game_save", "s.sav") + File("game_load", "s.sav")},
    };
    for (const auto& [what, ask] : firsts) {
        SCOPED_TRACE(what);
        Write("first.win", "project First\nspeed 60\n" + Code("create", ask) +
                               "object o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun run = RunGame("first.win", true, {"-exit", "next.win"});
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("Game ended before loading first room")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find("next game created\n")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("No buffer available")) << run.out;
    }
}

// The gesture settings a first game changed are not the next game's.
TEST_F(HeadlessGames, TheNextGameStartsWithTheGestureSettingsAGameStartsWith)
{
    auto shown = [](const char* getter) {
        return std::string("call.i ") + getter + " {argc=0}\ncall.i string {argc=1}\ncall.i show_debug_message {argc=1}\npopz.v\n";
    };
    Write("next.win", "project Next\nspeed 60\n" +
                          Code("create", shown("gesture_get_tap_count") + shown("gesture_get_drag_time") + Call("game_end", {})) +
                          "object o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    Write("first.win", "project First\nspeed 60\n" +
                           Code("create", Call("gesture_tap_count", {"0"}) + Call("gesture_drag_time", {"3"}) +
                                              shown("gesture_get_tap_count") + Call("game_end", {})) +
                           "object o\nevent 0 0 create\nroom r0\ninstance 0 100001\nroom-order 0\n");
    const ProgramRun run = RunGame("first.win", true, {"-exit", "next.win"});
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\n0\n###game_end###")) << run.out;  // the first game's tap count
    EXPECT_NE(std::string::npos, run.out.find("\n1\n0.16\n")) << run.out;          // the next game's
}

// matrix_get of the view, the projection and the world in the first
// Create, at two window sizes: what a run with frames reads, a run without
// reads too, the view centred on the window.
TEST_F(HeadlessGames, TheMatricesAreTheDevicesBeforeItStarts)
{
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{200, 100}}) {
        std::string show;
        for (const char* kind : {"0", "1", "2"})
            show += "push.s \"matrix \"\nconv.s.v\npush.d " + std::string(kind) +
                    "\nconv.d.v\ncall.i matrix_get {argc=1}\ncall.i string {argc=1}\nadd.v.v\n"
                    "call.i show_debug_message {argc=1}\npopz.v\n";
        const std::string size = std::to_string(width) + " " + std::to_string(height);
        Write("m.win", "project Test\nwindow " + size + " 0\nspeed 60\n" + Code("create", show + Call("game_end", {})) +
                           "object o\nevent 0 0 create\nroom r0 width=" + std::to_string(width) +
                           " height=" + std::to_string(height) + "\ninstance 0 100001\nroom-order 0\n");
        const ProgramRun framed = RunGame("m.win", false), headless = RunGame("m.win", true);
        ASSERT_EQ(0, framed.exitCode) << framed.out << framed.err;
        ASSERT_EQ(0, headless.exitCode) << headless.out << headless.err;
        const std::vector<std::string> matrices = Tagged(framed.out, "matrix");
        ASSERT_EQ(3u, matrices.size()) << framed.out;
        const std::string centred = std::to_string(-width / 2) + "," + std::to_string(-height / 2) + ",16000,1 ]";
        EXPECT_TRUE(matrices[0].ends_with(centred)) << size << ": " << matrices[0];
        EXPECT_EQ("[ 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 ]", matrices[2]) << size;
        EXPECT_EQ(matrices, Tagged(headless.out, "matrix")) << size;
    }
}

}  // namespace
}  // namespace headless_games_test
}  // namespace program_test
