// What a game run shows of the program's start-up and shutdown: command-line
// options, the options file, the shutdown's log and files, and the return
// game, run through the real program.
#include "program/ScriptText.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace program_test {
namespace recheck_startup_games_test {
namespace {

// A game with one script, called once by its global script; `extra` runs after it.
std::string Game(const std::string& extra = "")
{
    return "project Test\nspeed 60\nscript noisy 0\npush.i.e 1\nconv.i.v\nret.v\nend\n"
           "code init\ncall.i vxl_Script_noisy {argc=0}\npopz.v\n" + extra + "end\nglobal-script init\n";
}

struct Row {
    std::string name;
    std::vector<std::string> args;  // after "-game t.win -headless"
    std::string ini;                // options.ini beside the game, none when empty
    std::string extra;              // more of the global script
    std::string present;            // printed
    std::string absent;             // not printed
};

class RecheckStartupGames : public ProgramTest {};

TEST_F(RecheckStartupGames, OptionsAndTheOptionsFile)
{
    const std::string trace = "script call = vxl_Script_noisy";
    const std::vector<Row> rows = {
        {"trace option", {"-trace"}, "", "", trace, ""},
        {"trace names the code run", {"-trace"}, "", "", "script = init\n", ""},
        {"no trace", {}, "", "", "", trace},
        {"trace key", {}, "[DEFAULT]\nTrace=1\n", "", trace, ""},
        {"trace key is a number", {}, "[DEFAULT]\nTrace=True\n", "", "", trace},
        {"trace key after the option", {"-trace"}, "[DEFAULT]\nTrace=0\n", "", "", trace},
        {"debugger address", {}, "[DEFAULT]\ndebugIP=10.1.2.3:6510\n", "", "debugIP=10.1.2.3 Port=6510\n", ""},
        {"shutdown log", {}, "", "", "Script_Free called with 1 and global 1\n", ""},
        {"speed 0", {}, "", Do(Call("game_set_speed", {N(0), N(0)})) + Say("speed", {Call("game_get_speed", {N(1)})}),
         "speed 0\n", ""},
        {"speed as set", {}, "", Do(Call("game_set_speed", {N(45), N(0)})) + Say("speed", {Call("game_get_speed", {N(0)})}),
         "speed 45\n", ""},
    };
    for (const Row& r : rows) {
        std::filesystem::remove(Path("options.ini"));
        if (!r.ini.empty()) std::ofstream(Path("options.ini")) << r.ini;
        Write("t.win", Game(r.extra));
        std::vector<std::string> args = {"-game", "t.win", "-headless"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const ProgramRun run = Run(args);
        EXPECT_EQ(0, run.exitCode) << r.name << "\n" << run.out;
        if (!r.present.empty()) {
            EXPECT_NE(std::string::npos, run.out.find(r.present)) << r.name << "\n" << run.out;
        }
        if (!r.absent.empty()) {
            EXPECT_EQ(std::string::npos, run.out.find(r.absent)) << r.name << "\n" << run.out;
        }
    }
}

// The high-score table is written at shutdown only when the game changed it.
TEST_F(RecheckStartupGames, TheHighScoreFileIsWrittenOnlyWhenChanged)
{
    Write("t.win", Game());
    ASSERT_EQ(0, Run({"-game", "t.win", "-headless"}).exitCode);
    EXPECT_FALSE(std::filesystem::exists(InSaveArea("hiscore.dat")));
    Write("t.win", Game(Do(Call("highscore_add", {S("ann"), N(50)}))));
    ASSERT_EQ(0, Run({"-game", "t.win", "-headless"}).exitCode);
    EXPECT_TRUE(std::filesystem::exists(InSaveArea("hiscore.dat")));
}

// With a return game, the end of the first starts the second in the same run.
TEST_F(RecheckStartupGames, TheReturnGameRunsAfterTheFirst)
{
    Write("a.win", Game(Say("first") + Do(Call("game_end"))));
    Write("b.win", "project Other\nspeed 60\ncode init\n" + Say("second", {Call("parameter_string", {N(1)})}) +
                       Do(Call("game_end")) + "end\nglobal-script init\n");
    const ProgramRun run = Run({"-game", "a.win", "-exit", "b.win"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    const size_t first = run.out.find("first\n"), second = run.out.find("second -game\n");
    EXPECT_NE(std::string::npos, first) << run.out;
    EXPECT_NE(std::string::npos, second) << run.out;
    EXPECT_LT(first, second) << run.out;
}

}  // namespace
}  // namespace recheck_startup_games_test
}  // namespace program_test
