// The game's options (the OPTN chunk's flag word) as the program obeys
// them: each option is read from the options, never from the header's own
// option word, which a header older than version 12 fills with ones.
#include "program/ScriptText.h"
#include "support/WallpaperPortLock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace program_test {
namespace game_options_test {
namespace {

// Option bits of the OPTN flag word that one game can show in one run.
constexpr uint64_t kShowCursor = 1ull << 4;
constexpr uint64_t kNoSandbox = 1ull << 28;
constexpr uint64_t kArrayCopyOnWrite = 1ull << 29;
constexpr uint64_t kJsonTrailing = 1ull << 30;
constexpr uint64_t kNumberTrailing = 1ull << 31;
constexpr uint64_t kAudioErrorsLogged = 1ull << 33;
constexpr uint64_t kInstanceChange = 1ull << 34;
constexpr uint64_t kEveryOption =
    kShowCursor | kNoSandbox | kArrayCopyOnWrite | kJsonTrailing | kNumberTrailing | kAudioErrorsLogged | kInstanceChange;

// b = a, then code of another owner writes b[1]: with copy on write b
// becomes a copy and a keeps 1.
std::string CopyOnWriteProbe()
{
    std::string a;
    for (int i = 2; i >= 0; --i) a += N(i) + "push.i.e " + std::to_string(i) + "\npop.v.v $a$ {self, indexed}\n";
    return "push.i.e 1\nsetowner\n" + a + Var("a") + "pop.v.v $b$ {self}\npush.i.e 2\nsetowner\n" + N(9) +
           "push.i.e 1\npop.v.v $b$ {self, indexed}\n" + Say("cow", {Var("a")});
}

// One line per option; a raised error is printed with its tag.
std::string Probes()
{
    return Say("cursor", {Call("window_get_cursor")}) + Say("outside", {Call("file_exists", {S("/etc/passwd")})}) +
           CopyOnWriteProbe() + Try(Say("json", {Call("json_stringify", {Call("json_parse", {S("[1] x")})})}), "json") +
           Try(Say("number", {Call("real", {S("12abc")})}), "number") +
           Try(Say("audio", {Call("audio_create_play_queue", {N(1), N(44100), N(9)})}), "audio") +
           Try(Do(Call("instance_change", {N(0), N(0)})) + Say("change done"), "change") + Do(Call("game_end"));
}

// version, the header's option word, the options line ("" for none) and
// the code of the one instance's Create event.
std::string Game(int version, uint64_t headerWord, const std::string& options, const std::string& create = Probes())
{
    return "version " + std::to_string(version) + "\nproject Options\nwindow 320 240 32\nspeed 60\noption-flags " +
           std::to_string(headerWord) + "\n" + options + "code create\n" + create +
           "end\nobject o_probe\nevent 0 0 create\nroom r0 width=320 height=240\ninstance 0 100001\nroom-order 0\n";
}

std::string OptionsLine(uint64_t flags) { return "options " + std::to_string(flags) + " 0\n"; }

bool Has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

class GameOptions : public ProgramTest {
protected:
    // The game lies in its own folder, game/, below the test's.
    std::string Play(const std::string& description, const std::vector<std::string>& more = {})
    {
        std::filesystem::create_directories(Path("game"));
        Write("game/t.win", description);
        std::vector<std::string> args = {"-game", "game/t.win"};
        args.insert(args.end(), more.begin(), more.end());
        const ProgramRun run = Run(args);
        EXPECT_EQ(0, run.exitCode) << run.out << run.err;
        return run.out + run.err;
    }
};

// Every option set in the options while the header's word is clear, and
// every option clear while the header's word is all ones (as a header
// older than version 12 reads): each game gets what its options say.
TEST_F(GameOptions, EachOptionIsReadFromTheOptionsNotFromTheHeader)
{
    const std::string set = Play(Game(17, 0, OptionsLine(kEveryOption)));
    const std::string clear = Play(Game(17, ~0ull, OptionsLine(0)));
    struct Row {
        const char* option;
        std::string whenSet, whenClear;
    } const rows[] = {
        {"show the cursor", "cursor 0", "cursor -1"},
        {"no file sandbox", "outside 1", "outside 0"},
        {"arrays copied on write", "cow [ 0,1,2 ]", "cow [ 0,9,2 ]"},
        {"text after JSON", "json [1.0]", "json { message : JSON parse error : extra characters at the end of JSON"},
        {"text after a number", "number 12", "number { message : unable to convert string \"12abc\" to number"},
        {"audio errors logged", "audio -1", "audio { message : audio_create_play_queue: channels should be"},
        {"instance_change allowed", "change done", "change { message : Calling instance_change when it is marked as deprecated"},
    };
    for (const Row& row : rows) {
        EXPECT_NE(std::string::npos, set.find(row.whenSet)) << row.option << "\n" << set;
        EXPECT_NE(std::string::npos, clear.find(row.whenClear)) << row.option << "\n" << clear;
    }
}

// Without options the game runs with their defaults, whatever the header's
// word holds: the sandbox stays on and audio errors are only logged.
TEST_F(GameOptions, WithoutOptionsTheDefaultsHold)
{
    const std::string out = Play(Game(17, ~0ull, ""));
    for (const char* line : {"cursor 0", "outside 0", "cow [ 0,1,2 ]", "audio -1", "change done"})
        EXPECT_TRUE(Has(out, line)) << line << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("json { message : JSON parse error : extra characters")) << out;
    EXPECT_NE(std::string::npos, out.find("number { message : unable to convert")) << out;
}

// A header older than version 12 reads its option word as all ones: its
// game stays in the sandbox all the same, with options or without.
TEST_F(GameOptions, GamesWithOldHeadersStayInTheSandbox)
{
    const std::string escape = Add("push.v $working_directory$ {builtin}\n", S("../escaped.txt"));
    const std::string write = SetVar("f", Call("file_text_open_write", {escape})) +
                              If(Var("f"), N(0), Do(Call("file_text_write_string", {Var("f"), S("out")})) +
                                                     Do(Call("file_text_close", {Var("f")})), "ge");
    const std::string create =
        Say("outside", {Call("file_exists", {S("/etc/passwd")})}) + write + Do(Call("game_end"));
    for (const std::string& options : {std::string(), OptionsLine(0)}) {
        const std::string out = Play(Game(11, 0, options, WithoutPopz(create)));
        EXPECT_TRUE(Has(out, "outside 0")) << options << out;
        EXPECT_FALSE(std::filesystem::exists(Path("escaped.txt"))) << options;
    }
}

// A live wallpaper keeps the sandbox even when its options switch it off.
TEST_F(GameOptions, ALiveWallpaperStaysInTheSandbox)
{
    const WallpaperPortLock portLock;
    const std::string create = Say("outside", {Call("file_exists", {S("/etc/passwd")})}) + Do(Call("game_end"));
    EXPECT_TRUE(Has(Play(Game(17, ~0ull, OptionsLine(kNoSandbox), create), {"-wallpaper"}), "outside 0"));
}

}  // namespace
}  // namespace game_options_test
}  // namespace program_test
