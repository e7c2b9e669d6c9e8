// Audio tracks through the real program on SDL's disk driver. A marker
// sound (1 kHz, then 2 kHz from 0.5 s on) tells from where in the sound
// playback started: the capture is cut into 10 ms blocks and the blocks
// where each tone is heard are counted, so what is heard decides, never
// when. Also: a low-pass effect track heard at its response, and the ways a
// track's sound is stopped (hidden track, destroyed element, room end) or
// paused.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "audio-fixtures/AudioFixtures.h"
#include "sequences/SequenceGames.h"
#include "support/SignalChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace program_test {
namespace sequence_audio_program_test {
namespace {

using Track = GameSequenceTrackDesc;

constexpr int kRate = 48000, kBlock = 480;

std::string Element() { return Var("e"); }
std::string Node()
{
    const std::string instance = Call("layer_sequence_get_instance", {Element()});
    return Call("array_get", {Call("variable_struct_get", {instance, S("activeTracks")}), N(0)});
}
std::string SoundOfTrack() { return Call("variable_struct_get", {Node(), S("soundIndex")}); }
std::string FirstTrack()
{
    const std::string sequence = Call("layer_sequence_get_sequence", {Element()});
    return Call("array_get", {Call("variable_struct_get", {sequence, S("tracks")}), N(0)});
}

Track Effect(const char* name, int32_t paramId)
{
    Track t;
    t.model = "VXAudioEffectTrack";
    t.name = name;
    t.interpolated = true;
    t.paramId = paramId;
    return t;
}

// An audio track: one keyframe over frames 30..90 playing sound 0, with
// effect sub-tracks at their effects' defaults.
Track AudioTrack(std::vector<Track> effects = {})
{
    Track t;
    t.model = "VXAudioTrack";
    t.name = "sound";
    Track::Channel sound;
    sound.words = {0u, 0u, 0xFFFFFFFFu, 0u};  // channel 0: sound 0, no emitter, played once
    t.keyframes.push_back({30, 60, false, {sound}});
    t.subTracks = std::move(effects);
    return t;
}

// A controller that plays sequence 0 (30 frames a second at game speed
// 60: half a frame a game frame) from the head in the direction, runs
// `step` after each frame's sequence update with f counting frames, and
// prints the sound-ended events. Sound 0 is two seconds of the marker.
void WriteGame(const std::string& path, double head, int direction, const std::string& step,
               const std::vector<Track>& tracks, bool persistent)
{
    const std::string create = SetVar("f", N(0)) +
                               SetVar("e", Call("layer_sequence_create", {S("Ctl"), N(0), N(0), N(0)})) +
                               Do(Call("layer_sequence_headpos", {Element(), N(head)})) +
                               Do(Call("layer_sequence_headdir", {Element(), N(direction)}));
    const std::string ended = Say("ended", {Call("ds_map_find_value", {"push.v $async_load$ {builtin}\n",
                                                                       S("sound_id")}) + Var("snd") + "set.v.v {eq}\nconv.b.v\n",
                                            Loaded("was_stopped")});
    const std::string text =
        "project Test\nspeed 60\nsequence s_audio 120 speed=30 speedtype=0\n"
        "code ctl_create\n" + create + "end\n"
        "code ctl_step\n" + SetVar("f", Add(Var("f"), N(1))) + step + When("f", 3000, Do(Call("game_end"))) +
        "end\ncode ctl_ended\n" + ended + If(Var("snd"), Loaded("sound_id"), Do(Call("game_end"))) + "end\n"
        "object o_ctl" + (persistent ? " persistent=1" : "") +
        "\nevent 0 0 ctl_create\nevent 3 0 ctl_step\nevent 7 80 ctl_ended\n"
        "room r0\ninstance 0 100001\nlayer Ctl 1 depth=0 instances=100001\nroom r1\nroom-order 0 1\n";
    SequenceGames_Write(path, text, [&tracks](GameDescription& game) {
        game.sequences[0].tracks = tracks;
        GameSoundDesc marker;
        marker.name = "marker";
        marker.kind = 101;
        marker.duration = 2;
        game.sounds = {marker};
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        const fixtures::ToneSpec spec{fixtures::ToneShape::Marker, 0, 0.5, kRate, 1, 2 * kRate};
        game.audioData = {{false, fixtures::WavImage(fixtures::Tone(spec), fixtures::WavSpec{})}};
    });
}

// In the frame, the head stops (the sound plays on) and its sound is kept;
// the game ends once 1.2 s of the sound were played.
std::string HoldAndListen(int frame)
{
    const std::string hold = Do(Call("layer_sequence_speedscale", {Element(), N(0)})) + SetVar("snd", SoundOfTrack()) +
                             Say("started", {Var("snd")});
    const std::string done =
        If(Call("audio_sound_get_track_position", {Var("snd")}), N(1.2), Do(Call("game_end")), "ge");
    return When("f", frame, hold) + If(Var("f"), N(frame), done, "gt");
}

struct Heard {
    int lowBlocks = 0, highBlocks = 0;  // 1 kHz and 2 kHz blocks
    double lowLevel = 0, highLevel = 0;  // their median amplitudes
};

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

Heard Listen(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), samples.size() * sizeof(float), reinterpret_cast<char*>(samples.data()));
    const SignalView left = Channel(samples, 2, 0);
    std::vector<double> low, high;
    for (size_t at = 0; at + kBlock <= left.frames; at += kBlock) {
        const SignalView block{left.samples + at * 2, kBlock, 2, 0};
        const double a = GoertzelAmplitude(block, 1000, kRate), b = GoertzelAmplitude(block, 2000, kRate);
        if (std::max(a, b) < 0.005) continue;
        (a > b ? low : high).push_back(a > b ? a : b);
    }
    return {static_cast<int>(low.size()), static_cast<int>(high.size()), Median(low), Median(high)};
}

class SequenceAudioGame : public ProgramTest {
protected:
    ProgramRun Play(double head, int direction, const std::string& step,
                    const std::vector<Track>& tracks = {AudioTrack()}, bool persistent = false)
    {
        WriteGame(Path("g.win"), head, direction, step, tracks, persistent);
        return Run({"-game", "g.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("out.raw")});
    }
};

TEST_F(SequenceAudioGame, TheSoundStartsWhereTheHeadEnteredItsKeyframe)
{
    struct Case {
        const char* name;
        double head;
        int direction;
        std::string step;
        int lowBlocks;  // 10 ms blocks of the marker's first half heard
    };
    const Case cases[] = {
        // Evaluated at 45: 15 frames in, 0.5 s: only the second half.
        {"forwards at 45", 44.5, 1, HoldAndListen(1), 0},
        // At 80 backwards: 90 - 1 - 80 = 9 frames, 0.3 s: 0.2 s of 1 kHz.
        {"backwards at 80", 80.5, -1, HoldAndListen(1), 20},
        // Started at 85 (1.83 s in), turned at 84.5: restarted 4.5 frames,
        // 0.15 s, in: 0.35 s of 1 kHz.
        {"reversed at 84.5", 84.5, 1,
         When("f", 1, Do(Call("layer_sequence_headdir", {Element(), N(-1)}))) + HoldAndListen(2), 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = Play(c.head, c.direction, c.step);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        ASSERT_EQ(std::string::npos, run.out.find("started -1")) << run.out;
        const Heard heard = Listen(Path("out.raw"));
        EXPECT_NEAR(c.lowBlocks, heard.lowBlocks, c.lowBlocks ? 2 : 0);
        EXPECT_GE(heard.highBlocks, 50) << "the second half was heard";
    }
}

// freqz's level in dB of the low-pass at its defaults (500 Hz, q 1.5) at
// 48 kHz, at each frequency.
std::vector<double> LowPassResponse(const std::vector<int>& hz)
{
    std::string command = "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/effects_model.py freqz lpf 48000 500 1.5 1";
    for (int f : hz) command += " " + std::to_string(f);
    std::vector<double> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    double db = 0;
    while (fscanf(pipe, "%lf", &db) == 1) out.push_back(db);
    pclose(pipe);
    return out;
}

TEST_F(SequenceAudioGame, ALowPassEffectTrackFiltersTheTrackSound)
{
    Heard plain, filtered;
    for (const bool lowPass : {false, true}) {
        const std::vector<Track> tracks = {lowPass ? AudioTrack({Effect("audioEffect_lpf2", 42)}) : AudioTrack()};
        const ProgramRun run = Play(29.5, 1, HoldAndListen(1), tracks);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        (lowPass ? filtered : plain) = Listen(Path("out.raw"));
    }
    const std::vector<double> want = LowPassResponse({1000, 2000});
    ASSERT_EQ(2u, want.size());
    ASSERT_GT(plain.lowBlocks, 40);
    ASSERT_GT(filtered.lowBlocks, 40);
    EXPECT_NEAR(want[0], 20 * std::log10(filtered.lowLevel / plain.lowLevel), 0.2) << "at 1 kHz";
    EXPECT_NEAR(want[1], 20 * std::log10(filtered.highLevel / plain.highLevel), 0.2) << "at 2 kHz";
}

TEST_F(SequenceAudioGame, HidingDestroyingLeavingTheRoomAndPausing)
{
    const std::string keep = When("f", 1, SetVar("snd", SoundOfTrack()) + Say("started", {Var("snd")}));
    const std::string isPaused = Call("audio_is_paused", {Var("snd")});
    struct Case {
        const char* name;
        std::string step;
        std::string said;
        bool persistent;
    };
    const Case cases[] = {
        {"hidden", When("f", 2, Do(Call("variable_struct_set", {FirstTrack(), S("visible"), N(0)}))), "ended 1 1", false},
        {"destroyed", When("f", 2, Do(Call("layer_sequence_destroy", {Element()}))), "ended 1 1", false},
        {"room end", When("f", 2, Do(Call("room_goto", {N(1)}))), "ended 1 1", true},
        {"paused twice, resumed once",
         When("f", 2,
              Do(Call("layer_sequence_pause", {Element()})) + Do(Call("layer_sequence_pause", {Element()})) +
                  Say("paused", {isPaused}) + Do(Call("layer_sequence_play", {Element()})) +
                  Say("resumed", {isPaused, Call("audio_is_playing", {Var("snd")})}) + Do(Call("game_end"))),
         "paused 1\nresumed 0 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each stop is awaited (the ended event ends the game), however slowly
        // the library renders. The sound plays on in real time while frames
        // may stall: one that ran out (was not stopped) before its second
        // frame came is tried again.
        const std::string end = When("f", 1200, Do(Call("game_end")));
        ProgramRun run;
        for (int attempt = 0; attempt < 3; ++attempt) {
            run = Play(44.5, 1, keep + c.step + end, {AudioTrack()}, c.persistent);
            if (run.out.find("ended 1 0") == std::string::npos) break;
        }
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        ASSERT_EQ(std::string::npos, run.out.find("started -1")) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(c.said)) << run.out;
    }
}

// Eight gain effects fill one track's bus; a ninth, made under a second
// audio track, is moved under the first by the script: its bus has no slot
// left for it.
TEST_F(SequenceAudioGame, ANinthEffectTrackFindsNoSlot)
{
    const std::string sequence = Call("layer_sequence_get_sequence", {Element()});
    const std::string tracksOf = Call("variable_struct_get", {Var("t"), S("tracks")});
    const std::string move =
        SetVar("all", Call("variable_struct_get", {sequence, S("tracks")})) +
        SetVar("t", Call("array_get", {Var("all"), N(0)})) + SetVar("ninth", Call("array_get", {tracksOf, N(0)})) +
        Do(Call("variable_struct_set", {Var("t"), S("tracks"), Call("array_create", {N(0)})})) +
        SetVar("t", Call("array_get", {Var("all"), N(1)})) + SetVar("list", tracksOf) +
        Do(Call("array_push", {Var("list"), Var("ninth")})) +
        Do(Call("variable_struct_set", {Var("t"), S("tracks"), Var("list")})) + Say("moved");
    std::vector<Track> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(Effect("audioEffect_gain", 38));
    // The sequence lists its tracks in the reverse of the file's order.
    const ProgramRun run = Play(44.5, 1, When("f", 2, move), {AudioTrack(eight), AudioTrack({Effect("audioEffect_gain", 38)})});
    EXPECT_EQ(1, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("moved\n")) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("Failed to assign effect to bus. Audio tracks cannot hold more than 8 audio effect tracks\n"))
        << run.out;
}

}  // namespace
}  // namespace sequence_audio_program_test
}  // namespace program_test
