// What the player is told when the game file cannot be played, and paths
// that reach the program as they were typed.
#include "RunProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace game_file_messages_test {
namespace {

using program_test::ProgramRun;

constexpr const char* kGame = "project Test\nspeed 60\ncode init\n"
                              "push.s \"played\"\nconv.s.v\ncall.i show_debug_message {argc=1}\npopz.v\n"
                              "call.i game_end {argc=0}\npopz.v\nend\nglobal-script init\n";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string U32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

class GameFileMessagesTest : public program_test::ProgramTest {};

// Each bad file gets one line on standard error that names it and says what
// is wrong in the player's terms; the exit code stays 1.
TEST_F(GameFileMessagesTest, EachBadFileIsNamedWithItsCause)
{
    Write("ok.win", kGame);
    const std::string good = program_test::ReadFile(Path("ok.win"));
    std::filesystem::create_directory(Path("a-folder.win"));
    Put(Path("empty.win"), "");
    Put(Path("half.win"), good.substr(0, good.size() / 2));
    std::string noise(100000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    Put(Path("random.win"), noise);
    Put(Path("form-random.win"), "FORM" + U32(99992) + "\x83\x92xv" + U32(0xB1CAB44Fu) + noise.substr(0, 99984));
    Put(Path("escape-tag.win"), "FORM" + U32(12) + "\x1b[2J" + U32(4) + std::string(4, '\0'));
    Put(Path("locked.win"), good);
    chmod(Path("locked.win").c_str(), 0);
    const std::string half = std::to_string(good.size() / 2) + " bytes of " + std::to_string(good.size());
    const struct {
        const char* file;
        std::string cause;
    } cases[] = {
        {"a-folder.win", "is a folder"},
        {"locked.win", "permission denied"},
        {"empty.win", "is empty"},
        {"half.win", "is shorter than its header says (" + half + ")"},
        {"random.win", "is not a game data file"},
        {"form-random.win", "damaged: chunk ??xv runs past the end of the file (at 8, size 2982851663)"},
        {"escape-tag.win", "is not a game data file this program plays (unknown chunk \\x1b[2J)"},
    };
    for (const auto& c : cases) {
        // Root reads a file whatever its mode.
        if (std::string(c.file) == "locked.win" && geteuid() == 0) continue;
        const ProgramRun run = Run({"-game", Path(c.file)});
        EXPECT_EQ(1, run.exitCode) << c.file;
        EXPECT_EQ(std::vector<std::string>{"Unable to load game " + Path(c.file) + ": " + c.cause}, Lines(run.err))
            << c.file;
        // The audio never started: its shutdown has nothing to complain of.
        EXPECT_EQ(std::string::npos, run.out.find("Prevented call")) << c.file;
    }
    const ProgramRun played = Run({"-game", Path("ok.win")});
    EXPECT_EQ(0, played.exitCode);
    EXPECT_EQ("", played.err);
}

// Arguments reach the options as typed: quotes and blanks in a path are
// part of the name.
TEST_F(GameFileMessagesTest, APathWithQuotesAndBlanksIsOpened)
{
    const std::string folder = "say \"hi\" to\tit";
    std::filesystem::create_directory(Path(folder));
    Write(folder + "/game \".win", kGame);
    const ProgramRun run = Run({"-game", Path(folder + "/game \".win")});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("played\n")) << run.out;
}

// Without a display the game plays offscreen and says so once; without a
// sound card the sound libraries' complaints stay off the terminal (standard
// output and error) and go to the -debugoutput log.
TEST_F(GameFileMessagesTest, NoDisplayIsSaidOnceAndNoSoundCardIsNotNoise)
{
    Write("g.win", kGame);
    const struct {
        const char* display;
        std::string said;
    } cases[] = {
        {"DISPLAY=", "No display found (DISPLAY is not set): the game runs offscreen and nothing will be shown."},
        {"DISPLAY=:97", "No display could be opened at DISPLAY=:97: the game runs offscreen and nothing will be shown."},
    };
    for (const auto& c : cases) {
        // A server on display 97 would be reached.
        if (std::string(c.display) == "DISPLAY=:97" && std::filesystem::exists("/tmp/.X11-unix/X97")) continue;
        const ProgramRun run = Run({"-game", Path("g.win")}, {"SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", c.display});
        EXPECT_EQ(0, run.exitCode) << c.display;
        EXPECT_NE(std::string::npos, run.out.find("played\n")) << c.display;
        EXPECT_EQ(std::vector<std::string>{c.said}, Lines(run.err)) << c.display;
    }
    // The sound library's lines go to the -debugoutput log alone: with the
    // driver SDL picks for itself (on a machine without a sound card the
    // ALSA library complains), and with ALSA made to complain on any
    // machine (a configuration that names no device).
    Put(Path("alsa.conf"), "");
    const struct {
        const char* title;
        std::vector<std::string> env;
        bool complains;
    } sound[] = {
        {"the driver SDL picks", {"SDL_AUDIODRIVER="}, false},
        {"ALSA without a device", {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + Path("alsa.conf")}, true},
    };
    for (const auto& c : sound) {
        SCOPED_TRACE(c.title);
        std::filesystem::remove(Path("log.txt"));
        const ProgramRun run = Run({"-game", Path("g.win"), "-debugoutput", Path("log.txt")}, c.env);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_NE(std::string::npos, run.out.find("played\n")) << run.out;
        EXPECT_EQ("", run.err);
        EXPECT_EQ(std::string::npos, run.out.find("ALSA")) << run.out;
        if (c.complains) {
            EXPECT_NE(std::string::npos, program_test::ReadFile(Path("log.txt")).find("ALSA lib ")) << "in the log";
        }
    }
}

}  // namespace
}  // namespace game_file_messages_test
