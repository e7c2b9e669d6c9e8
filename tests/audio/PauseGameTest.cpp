// Pausing a tone through the real program on SDL's disk driver: a tone
// paused in the frame it was played (before its data reached the mixer)
// stays silent until resumed, and a tone paused while playing goes on from
// where it stopped, so that what is heard adds up to the whole tone once.
#include "audio/ToneGame.h"
#include "program/ScriptText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace program_test {
namespace pause_game_test {
namespace {

constexpr double kHold = 0.5;  // seconds of silence each pause lasts

// The sounds of a capture apart by more than `gap` frames: first frame and
// length of each.
std::vector<std::pair<long, long>> Segments(const std::string& path, long gap)
{
    const std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/audio_signal.py segments " +
                                path + " 48000 2 " + std::to_string(gap);
    std::vector<std::pair<long, long>> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        long first = 0, length = 0;
        std::istringstream(line) >> first >> length;
        out.emplace_back(first, length);
    }
    pclose(pipe);
    return out;
}

std::string Position(const char* sound) { return Call("audio_sound_get_track_position", {Var(sound)}); }

// The silence (sound 1) times the pauses in rendered frames.
std::string Create()
{
    return SetVar("snd", Call("audio_play_sound", {N(0), N(1), N(0)})) + Do(Call("audio_pause_sound", {Var("snd")})) +
           Say("waiting", {Call("audio_is_paused", {Var("snd")})}) +
           SetVar("quiet", Call("audio_play_sound", {N(1), N(0), N(0)})) + SetVar("phase", N(0)) + SetVar("f", N(0)) +
           SetVar("mark", N(0));
}

std::string Step()
{
    const std::string resume = Do(Call("audio_resume_sound", {Var("snd")}));
    const std::string first = If(Position("quiet"), N(kHold), resume + SetVar("phase", N(1)), "ge");
    const std::string pause = Do(Call("audio_pause_sound", {Var("snd")})) + SetVar("mark", Position("quiet")) +
                              Say("paused", {Call("audio_is_paused", {Var("snd")})}) + SetVar("phase", N(2));
    const std::string second = If(Position("snd"), N(0.25), pause, "ge");
    const std::string third = If(Position("quiet"), Add(Var("mark"), N(kHold)), resume + SetVar("phase", N(3)), "ge");
    return SetVar("f", Add(Var("f"), N(1))) + When("phase", 0, first) + When("phase", 1, second) +
           When("phase", 2, third) + When("f", 6000, Do(Call("game_end")));
}

class PauseGame : public ToneGame {};

TEST_F(PauseGame, APausedToneIsHeldUntilResumedAndGoesOnFromWhereItStopped)
{
    // The game ends when the tone does.
    BuildGame(Create(), Step(), 1, If(Loaded("sound_id"), Var("snd"), Do(Call("game_end"))));
    const ProgramRun run = Run({"-game", "t.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("waiting 1\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("paused 1\n")) << run.out;
    const std::vector<std::pair<long, long>> heard = Segments(Path("out.raw"), 4800);
    ASSERT_EQ(2u, heard.size()) << "the tone was heard in two parts";
    // Nothing before the first resume; the two parts are the whole tone.
    EXPECT_GE(heard[0].first, static_cast<long>(kHold * 48000));
    EXPECT_GE(heard[1].first - (heard[0].first + heard[0].second), static_cast<long>(kHold * 48000) - 2048);
    EXPECT_NEAR(48000, heard[0].second + heard[1].second, 48);
}

}  // namespace
}  // namespace pause_game_test
}  // namespace program_test
