// Builder-made games with sounds run by the real program on SDL's disk
// driver: one game plays its stages one after the other (each started a few
// frames after the previous one's end event, so that silence separates
// them in the capture), prints what the scripts see, and the capture is
// measured sound by sound by the numpy script beside the test support.
#include "program/RunProgram.h"
#include "program/ScriptText.h"

#include "audio/OggFixture.h"

#include "audio-fixtures/AudioFixtures.h"

#include "audio/lib/BufferQueue.h"
#include "audio/lib/StreamClasses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace program_test {
namespace audio_games_test {
namespace {

std::string Play(int sound, double priority = 1, bool loop = false)
{
    return SetVar("snd", Call("audio_play_sound", {N(sound), N(priority), N(loop ? 1 : 0)}));
}

std::string Position() { return Call("audio_sound_get_track_position", {Var("snd")}); }
// A looping play between loop points, stopped by LoopAndCut once its
// position wrapped three times: what was rendered decides, not frames.
std::string Looping() { return SetVar("looping", N(1)) + SetVar("wraps", N(0)) + SetVar("last", N(0)); }
// A play stopped once its position reached `seconds`.
std::string CutAt(double seconds) { return SetVar("cutAt", N(seconds)); }
// Per frame: the stops of Looping and CutAt; `each` while looping.
std::string LoopAndCut(const std::string& each)
{
    const std::string stop = Do(Call("audio_stop_sound", {Var("snd")}));
    const std::string wrap = SetVar("pos", Position()) + each +
                             If(Add(Var("pos"), N(1e-3)), Var("last"), SetVar("wraps", Add(Var("wraps"), N(1))), "lt") +
                             SetVar("last", Var("pos")) + If(Var("wraps"), N(3), SetVar("looping", N(0)) + stop, "ge");
    const std::string cut = If(Position(), Var("cutAt"), SetVar("cutAt", N(-1)) + stop, "ge");
    return If(Var("looping"), N(1), wrap) + If(Var("cutAt"), N(0), cut, "gt");
}

// --- The game -----------------------------------------------------------------------------------

enum Sound { RAMP = 0, UNUSED = 1, TONE = 2, LONG_TONE = 3, OGG = 4 };
constexpr int kGapFrames = 8;  // between one sound's end event and the next play
constexpr int kLastStage = 10;
// The last stage's sounds that end: the first (stolen), the second and the fourth.
constexpr int kLastStageEnds = 3;
constexpr int kTailFrames = 8;  // after the last end event, before the game ends

std::string Counters()
{
    return SetVar("f", N(0)) + SetVar("stage", N(0)) + SetVar("next", N(-1)) + SetVar("endAt", N(-1)) +
           SetVar("looping", N(0)) + SetVar("cutAt", N(-1)) + SetVar("gap", N(-1));
}

std::string Create()
{
    std::string c = Counters();
    c += Say("name1", {Call("audio_get_name", {N(UNUSED)})});
    c += Try(Do(Call("audio_play_sound", {N(RAMP), N(1)})), "raised");
    c += Try(Do(Call("audio_play_sound_ext", {N(5)})), "raised");
    c += Do(Call("audio_sound_gain", {N(99999), N(0.5), N(0)}));
    c += Do(Call("audio_throw_on_error", {N(1)}));
    c += Try(Do(Call("audio_sound_gain", {N(99999), N(0.5), N(0)})), "raised");
    c += Try(Say("loop", {Call("audio_sound_get_loop", {N(400999)})}), "raised");
    c += Do(Call("audio_throw_on_error", {N(0)}));
    return c + Play(RAMP) + Say("play", {Var("snd")});
}

// Prints the map. Without a gap sound the next stage starts kGapFrames
// frames later. With one (`gapSound`, played silent) the next stage starts
// when the gap sound has ended, so that the silence between two stages is
// measured in rendered frames, as the capture measures it, however the
// machine's load paces the game against the audio; and the game ends
// kTailFrames after the last stage's `lastEnds` sounds have ended.
std::string Ended(int lastStage, int gapSound = -1, int lastEnds = 0)
{
    std::string e = Say("ended", {Loaded("sound_id"), Loaded("asset_id"), Loaded("was_stopped")});
    e += SetVar("stage", Add(Var("stage"), N(1)));
    if (gapSound < 0) return e + If(Var("stage"), N(lastStage + 1), SetVar("next", Add(Var("f"), N(kGapFrames))), "lt");
    // Played at a point, as stage 8's sound is, so that stage 9's plain play
    // still follows an at-point play on its voice.
    const std::string gap = SetVar(
        "gap", Call("audio_play_sound_at", {N(gapSound), N(0), N(0), N(0), N(1), N(100), N(0.5), N(0), N(0), N(0)}));
    e += If(Var("stage"), N(lastStage + 1), gap, "lt");
    e += If(Var("stage"), N(lastStage + lastEnds), SetVar("endAt", Add(Var("f"), N(kTailFrames))));
    const std::string gapOver = SetVar("gap", N(-1)) + SetVar("next", Add(Var("f"), N(1)));
    return If(Loaded("sound_id"), Var("gap"), e, "ne") + If(Loaded("sound_id"), Var("gap"), gapOver);
}

std::string Stages()
{
    std::string s;
    s += When("stage", 1, Play(TONE));
    s += When("stage", 2, Play(TONE) + Do(Call("audio_sound_gain", {Var("snd"), N(0.5), N(0)})));
    s += When("stage", 3, Play(LONG_TONE) + Do(Call("audio_sound_gain", {Var("snd"), N(0), N(500)})));
    s += When("stage", 4, Play(TONE) + Do(Call("audio_sound_pitch", {Var("snd"), N(2)})));
    s += When("stage", 5, Play(LONG_TONE) + CutAt(0.25));
    s += When("stage", 6, Play(RAMP, 1, true) + Do(Call("audio_sound_loop_start", {Var("snd"), N(0.1)})) +
                              Do(Call("audio_sound_loop_end", {Var("snd"), N(0.2)})) + Looping());
    s += When("stage", 7, Play(OGG));
    // An at-point play with inverse distance and rolloff 0.5, then a plain
    // play on the same voice.
    s += When("stage", 8,
              Do(Call("audio_falloff_set_model", {N(1)})) +
                  SetVar("snd", Call("audio_play_sound_at",
                                    {N(TONE), N(0), N(0), N(0), N(1), N(100), N(0.5), N(0), N(1)})));
    s += When("stage", 9, Play(TONE));
    s += When("stage", kLastStage,
              Do(Call("audio_channel_num", {N(2)})) + Play(TONE, 5) + Say("first", {Var("snd")}) + Play(TONE, 5) +
                  Play(TONE, 5) + Say("third", {Var("snd")}) + Play(TONE, 6) + Say("fourth", {Var("snd")}));
    return s;
}

// Counts frames and starts the next stage when it is due.
std::string Frame(const std::string& stages)
{
    return SetVar("f", Add(Var("f"), N(1))) + If(Var("f"), Var("next"), SetVar("next", N(-1)) + stages);
}

std::string Step()
{
    std::string s = Frame(Stages());
    s += LoopAndCut(Say("pos", {Var("pos")}));
    s += If(Var("f"), Var("endAt"), Do(Call("game_end")));
    // Without audio nothing ends: the game stops by itself; and a game
    // whose audio is stuck ends too.
    s += When("f", 4, If(Call("audio_system_is_available"), N(0), Do(Call("game_end"))));
    return s + When("f", 6000, Do(Call("game_end")));
}

std::string Description(const std::string& create, const std::string& step, int lastStage, int gapSound = -1,
                        int lastEnds = 0)
{
    std::string d = "project Test\nspeed 60\n";
    const std::pair<const char*, std::string> events[] = {
        {"0 0", create}, {"3 0", step}, {"7 80", Ended(lastStage, gapSound, lastEnds)},
        {"7 75", Say("system", {Loaded("event_type"), Loaded("status")})}};
    std::string object = "object o_ctl\n";
    int n = 0;
    for (const auto& [key, text] : events) {
        const std::string name = "e" + std::to_string(n++);
        d += "code " + name + "\n" + text + "end\n";
        object += "event " + std::string(key) + " " + name + "\n";
    }
    return d + object + "room r0\ninstance 0 100001 x=0 y=0\nroom-order 0\n";
}

// --- The streams game ---------------------------------------------------------------------------

// Ogg tones decoded while they play (in memory and from files beside the
// game), and sounds that cannot play.
enum StreamSound { MEM_TONE = 0, FILE_TONE = 1, FILE_LONG = 2, MISSING = 3, CUT_103 = 4, CUT_102 = 5, OTHER = 6,
                   FLOAT_WAV = 7 };
constexpr int kStreamStages = 5;
constexpr double kSeekTo = 0.5;

std::string StreamCreate()
{
    std::string c = Counters() + SetVar("seekAt", N(-1));
    c += Say("length", {Call("audio_sound_length", {N(MEM_TONE)}), Call("audio_sound_length", {N(FILE_TONE)})});
    for (const int sound : {MISSING, CUT_103, OTHER, FLOAT_WAV})
        c += Say("refused", {Call("audio_play_sound", {N(sound), N(1), N(0)})});
    return c + Play(MEM_TONE);
}

std::string StreamStages()
{
    std::string s;
    s += When("stage", 1, Play(FILE_TONE));
    s += When("stage", 2, Play(FILE_LONG) + Do(Call("audio_sound_pitch", {Var("snd"), N(8)})));
    s += When("stage", 3, Play(FILE_LONG, 1, true) + Do(Call("audio_sound_loop_start", {Var("snd"), N(0.1)})) +
                              Do(Call("audio_sound_loop_end", {Var("snd"), N(0.2)})) + Looping());
    s += When("stage", 4, Play(FILE_LONG) + SetVar("seekAt", Add(Var("f"), N(6))));
    s += When("stage", 5, Play(CUT_102) + Say("cut", {Var("snd")}));
    return s;
}

std::string StreamStep()
{
    const std::string position = Position();
    std::string s = Frame(StreamStages());
    s += LoopAndCut(Say("pos", {Var("pos")}));
    // The seek, with the position before it, read back at once and over
    // the next frames.
    s += If(Var("f"), Var("seekAt"),
            Say("before", {position}) + Do(Call("audio_sound_set_track_position", {Var("snd"), N(kSeekTo)})));
    s += When("stage", 4,
              If(Var("f"), Var("seekAt"), If(Var("f"), Add(Var("seekAt"), N(4)), Say("sought", {position}), "le"),
                 "ge"));
    s += When("stage", kStreamStages + 1, Do(Call("game_end")));
    return s + When("f", 6000, Do(Call("game_end")));
}

// --- Sounds -------------------------------------------------------------------------------------

fixtures::ToneSpec Spec(fixtures::ToneShape shape, int frames)
{
    fixtures::ToneSpec t;
    t.shape = shape;
    t.frequency = 440;
    t.frames = frames;
    return t;
}

GameSoundDesc Entry(const char* name, int32_t kind, int32_t index, float seconds)
{
    GameSoundDesc s;
    s.name = name, s.kind = kind, s.index = index, s.duration = seconds;
    return s;
}

struct Segment {
    long first = 0, length = 0;
    double hz = 0, db = 0, spread = 0, quarter = 0, half = 0, threeQuarters = 0, tail = 0;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class AudioGames : public ProgramTest {
protected:
    std::string Script() const { return "/usr/bin/python3 " RAVLIN_SOURCE_DIR "/tests/support/audio_signal.py "; }

    // A 440 Hz tone as Ogg Vorbis, also kept in the folder as `name`.
    std::vector<uint8_t> Ogg(int frames, int rate = 44100, const std::string& name = "tone.ogg",
                             const std::string& variant = "")
    {
        const std::vector<uint8_t> bytes = ogg_fixture::Tone(frames, rate, 1, variant);
        WriteBytes(Path(name), bytes);
        return bytes;
    }

    void Save(const BuiltGame& built)
    {
        std::filesystem::create_directory(Path("game"));
        WriteBytes(Path("game/g.win"), built.bytes);
        for (const auto& [name, bytes] : built.files)
            WriteBytes(Path("game/" + name), bytes);
    }

    void Build()
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(Description(Create(), Step(), kLastStage, TONE, kLastStageEnds), &game, &error)) << error;
        ramp = fixtures::Tone(Spec(fixtures::ToneShape::Ramp, 12000));
        WriteBytes(Path("ramp.raw"), ramp);
        const fixtures::WavSpec wav;
        game.sounds = {Entry("snd_ramp", 101, 0, 0.25f), {}, Entry("snd_tone", 101, 1, 0.25f),
                       Entry("snd_long", 101, 2, 1.0f), Entry("snd_ogg", 103, 3, 0.25f)};
        game.sounds[UNUSED].unused = true;
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        game.audioData = {{false, fixtures::WavImage(ramp, wav)},
                          {false, fixtures::WavImage(fixtures::Tone(Spec(fixtures::ToneShape::Sine, 12000)), wav)},
                          {false, fixtures::WavImage(fixtures::Tone(Spec(fixtures::ToneShape::Sine, 48000)), wav)},
                          {false, Ogg(11025)}};
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        WriteBytes(Path("g.win"), built.bytes);
    }

    // The streams game in the folder "game", its streamed files beside it.
    void BuildStreams()
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(Description(StreamCreate(), StreamStep(), kStreamStages), &game, &error))
            << error;
        const std::vector<uint8_t> tone = Ogg(12000, 48000, "made-tone.ogg"), longTone = Ogg(48000, 48000, "made-long.ogg");
        ASSERT_FALSE(tone.empty() || longTone.empty());
        StreamInfo info;
        ASSERT_TRUE(Vorbis_ProbeMemory(tone.data(), tone.size(), &info));
        const auto seconds = static_cast<float>(info.duration);
        auto streamed = [&](const char* name, const char* file, const std::vector<uint8_t>& bytes) {
            GameSoundDesc s = Entry(name, 100, -1, seconds);
            s.fileName = file, s.file = bytes;
            return s;
        };
        game.sounds = {Entry("snd_mem", 102, 0, seconds),          streamed("snd_file", "tone.ogg", tone),
                       streamed("snd_long", "long.ogg", longTone), streamed("snd_missing", "missing.ogg", {}),
                       Entry("snd_cut103", 103, 1, 0.1f),          Entry("snd_cut102", 102, 2, 0.1f),
                       Entry("snd_other", 103, 3, 0.1f),           Entry("snd_float", 101, 4, 0.25f)};
        fixtures::WavSpec floats;
        floats.formatTag = 3, floats.bits = 32;
        fixtures::ToneSpec floatTone = Spec(fixtures::ToneShape::Sine, 12000);
        floatTone.kind = fixtures::SampleKind::F32;
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        game.audioData = {{false, tone},
                          {false, Ogg(4800, 48000, "made-cut.ogg", "cut")},
                          {false, Ogg(4800, 48000, "made-cut.ogg", "cut")},
                          {false, Ogg(4800, 48000, "made-other.ogg", "other")},
                          {false, fixtures::WavImage(fixtures::Tone(floatTone), floats)}};
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        Save(built);
        for (const char* name : {"tone", "long"}) {
            const std::string command = std::string("oggdec -Q -R -o ") + Path(std::string(name) + ".raw") + " " +
                                        Path("made-" + std::string(name) + ".ogg");
            ASSERT_EQ(0, std::system(command.c_str())) << command;
        }
    }

    // The length ogginfo reports for a file, in seconds.
    double OggInfoLength(const std::string& path) const
    {
        for (const std::string& line : Lines("ogginfo " + path)) {
            int minutes = 0;
            double seconds = 0;
            if (sscanf(line.c_str(), " Playback length: %dm:%lfs", &minutes, &seconds) == 2) return minutes * 60 + seconds;
        }
        return -1;
    }

    // The RMS difference in dB between `length` captured frames from about
    // `first` on and a decoded reference at the plain play's pan gain.
    double RmsDifference(long first, long length, const std::string& reference, const std::string& loop = "") const
    {
        const std::vector<std::string> lines = Lines(Script() + "rms " + Path("capture.raw") + " 2 " +
                                                     std::to_string(first) + " " + std::to_string(length) + " " +
                                                     Path(reference) + " 0.70710677 " + loop);
        return lines.empty() ? INFINITY : std::stod(lines[0]);
    }

    std::vector<std::string> Lines(const std::string& command) const
    {
        std::vector<std::string> out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        char line[512];
        while (fgets(line, sizeof line, pipe)) out.emplace_back(line);
        pclose(pipe);
        return out;
    }

    std::vector<Segment> Segments() const
    {
        std::vector<Segment> out;
        for (const std::string& line : Lines(Script() + "segments " + Path("capture.raw") + " 48000 2 2000")) {
            Segment s;
            std::istringstream(line) >> s.first >> s.length >> s.hz >> s.db >> s.spread >> s.quarter >> s.half >>
                s.threeQuarters >> s.tail;
            out.push_back(s);
        }
        return out;
    }

    // The largest difference between the capture from `first` on and the
    // ramp at the plain play's pan gain, optionally looping.
    double RampError(long first, long length, const std::string& loop = "") const
    {
        const std::vector<std::string> lines =
            Lines(Script() + "match " + Path("capture.raw") + " 2 " + std::to_string(first) + " " +
                  std::to_string(length) + " " + Path("ramp.raw") + " 0.70710677 " + loop);
        return lines.empty() ? INFINITY : std::stod(lines[0]);
    }

    std::vector<uint8_t> ramp;
};

// The printed lines that start with `tag`.
std::vector<std::string> Said(const std::string& out, const std::string& tag)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
    return lines;
}

TEST_F(AudioGames, StagesOfPlaybackAsScriptsSeeThemAndAsTheyAreHeard)
{
    Build();
    const ProgramRun run = Run({"-game", "g.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string& out = run.out;
    EXPECT_EQ(Said(out, "name1"), std::vector<std::string>{"unused"});
    EXPECT_EQ(Said(out, "system"), std::vector<std::string>{"audio_system_status available"});
    EXPECT_EQ(Said(out, "play"), std::vector<std::string>{"400001"});
    EXPECT_NE(std::string::npos, out.find("Decoding snd_ogg...\n")) << out;

    // Errors: argument errors raise; a bad asset prints, and raises once
    // asked to; a bad instance only ever prints.
    ASSERT_EQ(3u, Said(out, "raised").size()) << out;
    // Each printed exception, all its lines (the struct's members print in
    // an order that depends on the game's variable names).
    std::vector<std::string> raised;
    for (size_t at = out.find("raised "); at != std::string::npos;) {
        const size_t next = std::min(out.find("\nraised ", at), out.find("\nloop ", at));
        raised.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? next : out.find("raised ", next);
    }
    EXPECT_NE(std::string::npos, raised[0].find("audio_play_sound requires at least 3 arguments")) << raised[0];
    EXPECT_NE(std::string::npos, raised[1].find("Error: audio_play_sound_ext -> argument must be a struct"));
    EXPECT_NE(std::string::npos, raised[2].find("Index did not map to an existing audio asset")) << raised[2];
    EXPECT_NE(std::string::npos, out.find("Error: Index did not map to an existing audio asset\n"));
    const size_t badInstance = out.find("Error: Index did not map to an existing sound instance\n");
    EXPECT_NE(std::string::npos, badInstance) << out;
    EXPECT_EQ(Said(out, "loop"), std::vector<std::string>{"0"});

    // End events: the ramp after its 0.25 s; the stopped ones say so.
    const std::vector<std::string> ended = Said(out, "ended");
    ASSERT_GE(ended.size(), 11u) << out;
    long id, asset, stopped;
    std::istringstream(ended[0]) >> id >> asset >> stopped;
    EXPECT_EQ(400001, id);
    EXPECT_EQ(0, asset);
    EXPECT_EQ(0, stopped);
    for (size_t stage : {5u, 6u}) EXPECT_EQ(ended[stage].size() - 2, ended[stage].rfind(" 1")) << ended[stage];

    // Voices: with two, a third play at the same priority is refused and a
    // higher one steals the first, whose end says it was stopped.
    EXPECT_NE(std::string::npos, out.find("Setting audio channel count to 2\n"));
    EXPECT_EQ(Said(out, "third"), std::vector<std::string>{"-1"});
    ASSERT_EQ(1u, Said(out, "first").size());
    const std::string first = Said(out, "first")[0];
    bool stolenReported = false;
    for (const std::string& e : ended) stolenReported = stolenReported || e == first + " 2 1";
    EXPECT_TRUE(stolenReported) << out;

    // The looping ramp's position wraps inside the loop.
    double last = 0, wraps = 0;
    for (const std::string& p : Said(out, "pos")) {
        const double at = std::stod(p);
        EXPECT_LE(at, 0.2 + 1e-3);
        wraps += at + 1e-3 < last;
        last = at;
    }
    EXPECT_GE(wraps, 1);

    const std::vector<Segment> s = Segments();
    ASSERT_GE(s.size(), 11u);
    for (size_t i = 0; i < 10; ++i) EXPECT_LT(s[i].spread, 1e-6) << "both channels alike in sound " << i;
    // The ramp, sample for sample (the mixer never counts a sound's last frame).
    EXPECT_EQ(11999, s[0].length);
    EXPECT_LT(RampError(s[0].first, 11999), 1e-6);
    // Gain 0.5 from the start: -6.02 dB against the same tone at 1.
    EXPECT_NEAR(440, s[1].hz, 1);
    EXPECT_NEAR(-6.02, s[2].db - s[1].db, 0.01);
    // A ramp to 0 over 500 ms, silent after it, well before the 1 s tone's
    // end. The ramp runs on the game's clock and the capture on the
    // driver's pace, so its shape in rendered frames is only "falling".
    EXPECT_LT(s[3].length, 48000 - 4800);
    EXPECT_GT(s[3].quarter, s[3].half);
    EXPECT_GT(s[3].half, s[3].threeQuarters);
    EXPECT_LT(s[3].threeQuarters, 0.5);
    // Pitch 2: an octave up, over in half the time.
    EXPECT_NEAR(880, s[4].hz, 2);
    EXPECT_NEAR(6000, s[4].length, 50);
    // A stop fades out instead of cutting the wave.
    EXPECT_LT(s[5].length, 48000);
    EXPECT_LT(s[5].tail, 0.5);
    // Loop points 0.1 s and 0.2 s repeat frames 4800 to 9599 exactly.
    EXPECT_GT(s[6].length, 9600 + 2 * 4800) << "two passes through the loop before the stop";
    EXPECT_LT(RampError(s[6].first, s[6].length - 4096, "4800 9600"), 1e-6);
    // The Ogg decoded at load.
    EXPECT_NEAR(440, s[7].hz, 1);
    // A plain play after an at-point one with inverse distance is not
    // attenuated (or amplified) by the voice's earlier distance model.
    EXPECT_NEAR(s[1].db, s[9].db, 0.05);
}

TEST_F(AudioGames, OggStreamsInMemoryAndBesideTheGameAsScriptsSeeThemAndAsTheyAreHeard)
{
    BuildStreams();
    const ProgramRun run =
        Run({"-game", "game/g.win"}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string& out = run.out;

    // The length the game declares, as the encoded stream has it.
    const double length = OggInfoLength(Path("made-tone.ogg"));
    ASSERT_GT(length, 0);
    ASSERT_EQ(1u, Said(out, "length").size()) << out;
    double memory = 0, file = 0;
    std::istringstream(Said(out, "length")[0]) >> memory >> file;
    EXPECT_NEAR(length, memory, 5e-4);
    EXPECT_NEAR(length, file, 5e-4);

    // Sounds that cannot play: each says why, once, and gets no instance.
    EXPECT_EQ(Said(out, "refused"), std::vector<std::string>(4, "-1")) << out;
    // (The path is the one resolved beside the game at load.)
    const std::string missing = "Failed to find streamed sound with path '" + Path("game/missing.ogg") + "'\n";
    EXPECT_NE(std::string::npos, out.find(missing)) << out;
    EXPECT_NE(std::string::npos, out.find("Decoding snd_cut103...\nBitstream/page/packet is not Vorbis data.\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Decoding snd_other...\nBitstream/page/packet is not Vorbis data.\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Error: Failed to create AL buffer from file image\n")) << out;
    // A stream that cannot open ends, stopped, from the tick.
    ASSERT_EQ(1u, Said(out, "cut").size()) << out;
    const std::string cut = Said(out, "cut")[0];
    EXPECT_NE(std::string::npos, out.find("Error: Bitstream/page/packet is not Vorbis data.\n")) << out;
    const std::vector<std::string> ended = Said(out, "ended");
    ASSERT_EQ(6u, ended.size()) << out;
    EXPECT_EQ(cut + " 5 1", ended[5]);

    // Pitch 8 on a stream is clipped to 4: two octaves up, a quarter long.
    EXPECT_NE(std::string::npos, out.find("Warning: Source pitch was clipped to 4.000000\n"
                                          "Note: Compressed sounds have a lower pitch limit than uncompressed sounds\n"))
        << out;

    // The looping stream's position wraps inside the loop.
    double last = 0, wraps = 0;
    for (const std::string& p : Said(out, "pos")) {
        const double at = std::stod(p);
        EXPECT_LE(at, 0.2 + 1e-3);
        wraps += at + 1e-3 < last;
        last = at;
    }
    EXPECT_GE(wraps, 1) << out;

    // A seek reads back its target at once, and then the target plus what
    // has played since (however much the driver rendered between frames).
    const std::vector<std::string> sought = Said(out, "sought");
    ASSERT_EQ(5u, sought.size()) << out;
    const double block = BufferQueue::kBlockBytes / 2 / 48000.0;
    EXPECT_NEAR(kSeekTo, std::stod(sought[0]), block) << sought[0];
    for (size_t i = 1; i < sought.size(); ++i) EXPECT_GE(std::stod(sought[i]), std::stod(sought[i - 1]) - 1e-6);
    ASSERT_EQ(1u, Said(out, "before").size()) << out;
    const double before = std::stod(Said(out, "before")[0]);

    const std::vector<Segment> s = Segments();
    ASSERT_EQ(5u, s.size()) << out;
    // Decoded while playing, in memory and from the file: what the
    // reference decoder makes of the same stream.
    for (size_t i : {0u, 1u}) {
        EXPECT_NEAR(440, s[i].hz, 1) << "sound " << i;
        EXPECT_NEAR(11999, s[i].length, 32) << "sound " << i;
        EXPECT_LT(RmsDifference(s[i].first, 11900, "tone.raw"), -60) << "sound " << i;
    }
    EXPECT_NEAR(1760, s[2].hz, 4);
    EXPECT_NEAR(12000, s[2].length, 64);
    // The loop repeats 0.1 s to 0.2 s of the stream.
    EXPECT_GT(s[3].length, 9600 + 2 * 4800) << "two passes through the loop before the stop";
    EXPECT_LT(RmsDifference(s[3].first, s[3].length - 4096, "long.raw", "4800 9600"), -60);
    // The seek skipped half the tone: what is left of it, and what played
    // before the seek (up to a block more, rendered while it took effect).
    EXPECT_GT(s[4].length, 24000 + before * 48000 - 1024);
    EXPECT_LT(s[4].length, 24000 + before * 48000 + 8192);
}

// --- A stream and a WAV sound, played at once ---------------------------------------------------

enum PairSound { PAIR_STREAM = 0, PAIR_WAV = 1 };

// Plays both and ends once neither plays (or, when stuck, after 600 frames).
std::string PairDescription()
{
    std::string create = Counters();
    create += Say("play", {Call("audio_play_sound", {N(PAIR_STREAM), N(1), N(0)}),
                           Call("audio_play_sound", {N(PAIR_WAV), N(1), N(0)})});
    const std::string end = Do(Call("game_end"));
    const std::string playing =
        Add(Call("audio_is_playing", {N(PAIR_STREAM)}), Call("audio_is_playing", {N(PAIR_WAV)}));
    std::string step = SetVar("f", Add(Var("f"), N(1)));
    step += If(playing, N(0), If(Var("f"), N(3), end, "ge"));
    step += If(Var("f"), N(600), end, "ge");
    return Description(create, step, 0);
}

// Games of two sounds: a 440 Hz Ogg streamed from "tone.ogg" beside the
// game, and a 1 kHz WAV sound whose data is the AUDO chunk's entry 0.
class StreamAndWavGames : public AudioGames {
protected:
    void SetUp() override
    {
        AudioGames::SetUp();
        char name[] = "/tmp/ravlin-elsewhere-XXXXXX";
        elsewhere = mkdtemp(name);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(elsewhere);
        AudioGames::TearDown();
    }

    // The game and its streamed file in `folder`; `streamIndex` is what the
    // streamed sound's entry declares as its AUDO index.
    void BuildPair(const std::string& folder, int32_t streamIndex)
    {
        GameDescription game;
        BuiltGame built;
        std::string error;
        ASSERT_TRUE(Game_ParseDescription(PairDescription(), &game, &error)) << error;
        GameSoundDesc stream = Entry("snd_stream", 100, streamIndex, 0.25f);
        stream.fileName = "tone.ogg", stream.file = Ogg(12000, 48000, "made-tone.ogg");
        fixtures::ToneSpec wav = Spec(fixtures::ToneShape::Sine, 12000);
        wav.frequency = 1000;
        game.sounds = {stream, Entry("snd_wav", 101, 0, 0.25f)};
        game.audioGroups = {{false, "audiogroup_default", "audiogroup_default.dat"}};
        game.audioData = {{false, fixtures::WavImage(fixtures::Tone(wav), fixtures::WavSpec())}};
        ASSERT_TRUE(Game_Build(game, &built, &error)) << error;
        WriteBytes(folder + "/g.win", built.bytes);
        for (const auto& [file, bytes] : built.files) WriteBytes(folder + "/" + file, bytes);
    }

    // Runs the game and expects both sounds to have played and been heard.
    void ExpectBothHeard(const std::string& game)
    {
        const ProgramRun run =
            Run({"-game", game}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("capture.raw")});
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("Failed to find streamed sound")) << run.out;
        const std::vector<std::string> played = Said(run.out, "play");
        ASSERT_EQ(1u, played.size()) << run.out;
        double stream = -1, wav = -1;
        std::istringstream(played[0]) >> stream >> wav;
        EXPECT_GE(stream, 0) << run.out;
        EXPECT_GE(wav, 0) << run.out;
        // The loudest 0.1 s window of each tone.
        double loudest[2] = {-INFINITY, -INFINITY};
        for (const std::string& line : Lines(Script() + "tones " + Path("capture.raw") + " 48000 2 4800 440 1000")) {
            double levels[4] = {};
            std::istringstream(line) >> levels[0] >> levels[1] >> levels[2] >> levels[3];
            for (int tone = 0; tone < 2; ++tone) loudest[tone] = std::max(loudest[tone], levels[2 * tone]);
        }
        EXPECT_GT(loudest[0], -30) << "the stream is heard";
        EXPECT_GT(loudest[1], -30) << "the WAV sound is heard";
    }

    std::string elsewhere;
};

// The streamed file's path is resolved into the game's folder once; a game
// outside the working directory plays its stream, however it was named.
TEST_F(StreamAndWavGames, AStreamBesideAGameOutsideTheWorkingDirectoryPlays)
{
    BuildPair(elsewhere, -1);
    const std::string relative = std::filesystem::path(elsewhere).lexically_relative(dir).string();
    for (const std::string& game : {elsewhere + "/g.win", relative + "/g.win"}) {
        SCOPED_TRACE(game);
        ExpectBothHeard(game);
    }
}

// A streamed sound has no data in the AUDO chunk: its index, 0 here as
// well as the WAV sound's, must not take the WAV sound's data.
TEST_F(StreamAndWavGames, AStreamedSoundsIndexHidesNoOtherSound)
{
    BuildPair(dir, 0);
    ExpectBothHeard("g.win");
}

TEST_F(AudioGames, WithoutAudioEveryBuiltInIsNeutralAndSilent)
{
    Build();
    const ProgramRun run = Run({"-game", "g.win", "-noaudio"});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_EQ(Said(run.out, "system"), std::vector<std::string>{"audio_system_status unavailable"});
    EXPECT_EQ(Said(run.out, "play"), std::vector<std::string>{"-1"});
    EXPECT_EQ(Said(run.out, "loop"), std::vector<std::string>{"0"});
    // Argument errors are still raised; nothing else is said.
    EXPECT_EQ(2u, Said(run.out, "raised").size()) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Index did not map")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Prevented call")) << run.out;
    EXPECT_TRUE(Said(run.out, "ended").empty());
}

}  // namespace
}  // namespace audio_games_test
}  // namespace program_test
